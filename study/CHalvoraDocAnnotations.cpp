// Annotation and measurement operations of the document on the frames of the
// loaded series: adding to one or all frames, selecting with the linked copies,
// restyling and deleting, and telling the view of each record selected (whose
// style the view takes over as its current text or measurement style).

#include "study/CHalvoraDoc.h"

#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"

namespace {

// Another record made from the same template: the same linked element when a
// has one, else the same id.
bool IsLinkedCopy(const MCAnnotation* pItem, const MCAnnotation* a)
{
    if (a->GetLinkedElement())
        return pItem->GetLinkedElement() == a->GetLinkedElement();
    return pItem->GetId() == a->GetId();
}

} // namespace

int32_t GetFrameAnnotationCount(const MCFrame* pFrame)
{
    return pFrame ? pFrame->Annotations().GetItemCount() : 0;
}

int32_t CHalvoraDoc::GetAnnotationCount() const
{
    return GetFrameAnnotationCount(GetCurrentFrameObject());
}

void CHalvoraDoc::AddTextAnnotation(const MCAnnotation& t, bool bToAll)
{
    if (!bToAll) {
        AddTextAnnotationToFrame(GetCurrentFrameObject(), t, true);
        return;
    }
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pFrame = m_series.GetFrame(p);
        if (pFrame != nullptr && pFrame->GetLayer())
            AddTextAnnotationToFrame(pFrame, t, false);
    }
    Repaint();
}

void CHalvoraDoc::AddTextAnnotationToFrame(MCFrame* pFrame, const MCAnnotation& t, bool bRepaint)
{
    if (pFrame != nullptr && pFrame->GetLayer()) {
        if (MCAnnotation* pAdded = pFrame->Annotations().AddFittedCopy(t))
            SelectFrameAnnotation(pFrame, pAdded);
    }
    if (bRepaint)
        Repaint();
}

void CHalvoraDoc::AddShapeAnnotation(MCFrame* pFrame, const MCAnnotation& t)
{
    if (pFrame == nullptr)
        return;
    if (pFrame->GetLayer()) {
        if (MCAnnotation* pAdded = pFrame->Annotations().AddFittedCopy(t))
            SelectFrameAnnotation(pFrame, pAdded);
    }
    Repaint();
}

void CHalvoraDoc::SelectFrameAnnotation(MCFrame* pFrame, MCAnnotation* a)
{
    if (pFrame != nullptr) {
        pFrame->Annotations().SelectAnnotation(a);
        if (a != nullptr)
            emit annotationSelected(*a);
    }
    if (a == nullptr || !a->IsSelected())
        return;
    // Linked copies on every frame follow when annotations apply to all frames;
    // otherwise nothing else stays selected.
    for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
        MCFrame* pOther = m_series.GetFrameByIndex(p);
        if (pOther == nullptr)
            continue;
        for (MCAnnotation* pItem : pOther->Annotations().Items()) {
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
        for (MCAnnotation* pItem : pFrame->Annotations().Items()) {
            pItem->SetSelected(false);
            if (!bFound && pItem->GetKind() == nKind) {
                pItem->SetSelected(true);
                bFound = true;
                if (p == nCurrent)
                    pRemembered = pItem;
            }
        }
    }
    SelectFrameAnnotation(m_series.GetFrame(nCurrent), pRemembered);
}

void CHalvoraDoc::RestyleSelectedAnnotations(const MCAnnotation& t)
{
    const MSize extent = t.GetTextExtent();
    if (!m_bApplyAnnotationsToAll) {
        if (MCFrame* pFrame = GetCurrentFrameObject())
            pFrame->Annotations().ReplaceSelected(t, extent.cx, extent.cy);
    } else {
        for (uint32_t p = 0; p < m_series.GetFrameCount(); ++p) {
            if (MCFrame* pFrame = m_series.GetFrame(p))
                pFrame->Annotations().ReplaceSelected(t, extent.cx, extent.cy);
        }
    }
    Repaint();
}

void CHalvoraDoc::DeleteFrameAnnotation(MCFrame* pFrame, int32_t nId)
{
    if (pFrame == nullptr)
        return;
    pFrame->Annotations().DeleteById(nId);
    Repaint();
}
