// Annotation and measurement operations of the document on the frames of the
// loaded series: adding to one or all frames, selecting with the linked copies,
// restyling and deleting, and keeping the current text and measurement styles
// in step with the last selected record.

#include "study/CHalvoraDoc.h"

#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"

namespace {

// Another record made from the same template: the same linked element when a
// has one, else the same id.
bool IsLinkedCopy(const MCAnnotation* pItem, const MCAnnotation* a)
{
    if (a->GetLinkedElement())
        return pItem->GetLinkedElement() == a->GetLinkedElement();
    return pItem->GetId() == a->GetId();
}

// The style of a record as the current text or measurement style.
void TakeOverStyle(const MCAnnotation& a)
{
    MCAppState& state = AppState();
    const MColorRef crColor = ColorRefFromAnnotationColor(a.GetColor());
    const MCAnnotationFont* pFont = a.GetFont();
    auto takeFont
        = [&](QString& strFace, int32_t& nHeight, int32_t& bBold, int32_t& bItalic, int32_t& bUnderline) {
              if (pFont)
                  strFace = pFont->GetFaceName();
              nHeight = a.GetFontSize();
              bBold = pFont && pFont->GetWeight() > 400 ? 1 : 0;
              bItalic = pFont ? pFont->IsItalic() : 0;
              bUnderline = pFont ? pFont->IsUnderline() : 0;
          };
    switch (a.GetKind()) {
    case kAnnotationText:
        takeFont(state.m_strAnnotationFontFace, state.m_nAnnotationFontHeight, state.m_bAnnotationFontBold,
            state.m_bAnnotationFontItalic, state.m_bAnnotationFontUnderline);
        state.m_crAnnotationColor = crColor;
        break;
    case kAnnotationArrow:
        state.m_crAnnotationColor = crColor;
        break;
    case kAnnotationDistance:
    case kAnnotationAngle:
        takeFont(state.m_strMeasurementFontFace, state.m_nMeasurementFontHeight, state.m_bMeasurementFontBold,
            state.m_bMeasurementFontItalic, state.m_bMeasurementFontUnderline);
        if (a.GetKind() == kAnnotationDistance)
            state.m_crDistanceColor = crColor;
        else
            state.m_crAngleColor = crColor;
        break;
    default:
        break;
    }
}

} // namespace

int32_t GetFrameAnnotationCount(const MCFrame* pFrame)
{
    return pFrame ? pFrame->m_annotations.m_nItems : 0;
}

int32_t CHalvoraDoc::GetAnnotationCount() const
{
    return GetFrameAnnotationCount(GetCurrentFrameObject());
}

MCAnnotation* CHalvoraDoc::FindAnnotation(int32_t nId)
{
    MCFrame* pFrame = GetCurrentFrameObject();
    if (pFrame == nullptr)
        return nullptr;
    for (MCAnnotation* pItem : pFrame->m_annotations.Items()) {
        if (pItem->GetId() == nId)
            return pItem;
    }
    return nullptr;
}

void CHalvoraDoc::AddTextAnnotation(const MCAnnotation& t, bool bToAll)
{
    if (!bToAll) {
        AddTextAnnotationToFrame(GetCurrentFrameObject(), t, true);
        return;
    }
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pFrame = m_series.GetFrame(p);
        if (pFrame != nullptr && pFrame->m_pLayer)
            AddTextAnnotationToFrame(pFrame, t, false);
    }
    Repaint();
}

void CHalvoraDoc::AddTextAnnotationToFrame(MCFrame* pFrame, const MCAnnotation& t, bool bRepaint)
{
    if (pFrame != nullptr && pFrame->m_pLayer) {
        if (MCAnnotation* pAdded = pFrame->m_annotations.AddTextCopy(t))
            SelectAnnotation(pFrame, pAdded);
    }
    if (bRepaint)
        Repaint();
}

void CHalvoraDoc::AddArrowAnnotation(MCFrame* pFrame, const MCAnnotation& t)
{
    if (pFrame == nullptr)
        return;
    if (pFrame->m_pLayer) {
        if (MCAnnotation* pAdded = pFrame->m_annotations.AddArrowCopy(t))
            SelectAnnotation(pFrame, pAdded);
    }
    Repaint();
}

void CHalvoraDoc::AddDistanceMeasurement(MCFrame* pFrame, const MCAnnotation& t)
{
    if (pFrame == nullptr)
        return;
    if (pFrame->m_pLayer) {
        if (MCAnnotation* pAdded = pFrame->m_annotations.AddDistanceCopy(t))
            SelectAnnotation(pFrame, pAdded);
    }
    Repaint();
}

void CHalvoraDoc::AddAngleMeasurement(MCFrame* pFrame, const MCAnnotation& t)
{
    if (pFrame == nullptr)
        return;
    if (pFrame->m_pLayer) {
        if (MCAnnotation* pAdded = pFrame->m_annotations.AddAngleCopy(t))
            SelectAnnotation(pFrame, pAdded);
    }
    Repaint();
}

void CHalvoraDoc::SelectAnnotation(MCFrame* pFrame, MCAnnotation* a)
{
    if (pFrame != nullptr) {
        for (MCAnnotation* pItem : pFrame->m_annotations.Items())
            pItem->SetSelected(pItem == a);
        if (a != nullptr)
            TakeOverStyle(*a);
    }
    if (a == nullptr || !a->IsSelected())
        return;
    // Linked copies on every frame follow when annotations apply to all frames;
    // otherwise nothing else stays selected.
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pOther = m_series.GetFrameByIndex(p);
        if (pOther == nullptr)
            continue;
        for (MCAnnotation* pItem : pOther->m_annotations.Items()) {
            if (pItem != a)
                pItem->SetSelected(m_bApplyAnnotationsToAll && IsLinkedCopy(pItem, a));
        }
    }
}

void CHalvoraDoc::SelectFirstAnnotationOfKind(int32_t nKind)
{
    const uint32_t nCurrent = GetCurrentFrame();
    MCAnnotation* pRemembered = nullptr;
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pFrame = m_series.GetFrame(p);
        if (pFrame == nullptr)
            continue;
        bool bFound = false;
        for (MCAnnotation* pItem : pFrame->m_annotations.Items()) {
            pItem->SetSelected(false);
            if (!bFound && pItem->GetKind() == nKind) {
                pItem->SetSelected(true);
                bFound = true;
                if (p == nCurrent)
                    pRemembered = pItem;
            }
        }
    }
    SelectAnnotation(m_series.GetFrame(nCurrent), pRemembered);
}

void CHalvoraDoc::RestyleSelectedAnnotations(const MCAnnotation& t)
{
    const MSize extent = t.GetTextExtent();
    if (!m_bApplyAnnotationsToAll) {
        if (MCFrame* pFrame = GetCurrentFrameObject())
            pFrame->m_annotations.ReplaceSelected(t, extent.cx, extent.cy);
    } else {
        for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
            if (MCFrame* pFrame = m_series.GetFrame(p))
                pFrame->m_annotations.ReplaceSelected(t, extent.cx, extent.cy);
        }
    }
    Repaint();
}

void CHalvoraDoc::DeleteFrameAnnotation(MCFrame* pFrame, int32_t nId)
{
    if (pFrame == nullptr)
        return;
    pFrame->m_annotations.DeleteById(nId);
    Repaint();
}
