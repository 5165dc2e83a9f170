/*
 * Maps a study-view cell to the annotation list it edits and routes each edit by the list's owner.
 * Frame lists go through the document, which applies its own apply-to-all flag; panoramic and
 * paraxial line lists are edited directly. CellListId names the list, and the constructor resolves
 * it once. ForEachListToAll widens text adds, restyles and copies to every list of that owner. An
 * object without an id does nothing.
 */
#include "paint/CellAnnotations.h"

#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"

std::optional<MCAnnotationListId> CellListId(
    const MCSeriesVolume& series, int32_t nCell, uint32_t nFramePosition)
{
    // Cells outside the edit mode's annotated roles get no id at all, so every edit through them
    // does nothing.
    if (!EditCellHasAnnotations(nCell))
        return std::nullopt;
    const MCPanoramicLineList& lines = series.GetPanoramicLines();
    const MCPanoramicLine* line = lines.GetCurrent();
    switch (EditCellImage(nCell, nFramePosition).kind) {
    case kCellShowsFrame: {
        const auto& order = series.GetFrameOrder();
        // A display position beyond the frame order gives frame index -1.
        const int64_t index = nFramePosition < order.size() ? order[nFramePosition].m_nFrameIndex : -1;
        return MCAnnotationListId{AnnotationListOwner::kFrame, index, -1, -1};
    }
    case kCellShowsParaxial:
        // With no current panoramic line the paraxial index is -1.
        return MCAnnotationListId{AnnotationListOwner::kParaxial, -1, lines.GetCurrentIndex(),
            line ? line->Paraxials().GetCurrentIndex() : -1};
    case kCellShowsPanoramic:
        return MCAnnotationListId{AnnotationListOwner::kPanoramic, -1, lines.GetCurrentIndex(), -1};
    default:
        return std::nullopt;
    }
}

void ListPixelSpacing(const CHalvoraDoc& doc, const std::optional<MCAnnotationListId>& id,
    double& dRowSpacing, double& dColumnSpacing)
{
    if (id && id->owner == AnnotationListOwner::kFrame)
        doc.GetPixelSpacing(dRowSpacing, dColumnSpacing);
    else
        doc.GetReformatPixelSpacing(dRowSpacing, dColumnSpacing);
}

MCCellAnnotations::MCCellAnnotations(CHalvoraDoc* pDoc, int32_t nCell)
    : m_pDoc(pDoc)
{
    // With no document m_id stays empty, so every method returns before m_pDoc is used.
    if (!pDoc)
        return;
    m_id = CellListId(pDoc->GetSeries(), nCell, pDoc->GetCurrentFrame());
    m_pList = m_id ? FindAnnotationList(pDoc->GetSeries(), *m_id) : nullptr;
}

template <typename Visit> void MCCellAnnotations::ForEachListToAll(Visit visit) const
{
    if (!m_id)
        return;
    MCSeriesVolume& series = m_pDoc->GetSeries();
    switch (m_id->owner) {
    case AnnotationListOwner::kFrame:
        // Frames are visited by display position, and missing frames are skipped.
        for (uint32_t p = 0; p < series.GetFrameCount(); ++p)
            if (MCFrame* frame = series.GetFrame(p))
                visit(frame->Annotations());
        break;
    case AnnotationListOwner::kParaxial:
        if (const MCPanoramicLine* line = series.GetPanoramicLines().GetCurrent())
            for (const auto& paraxial : line->Paraxials().Items())
                visit(paraxial->Annotations());
        break;
    case AnnotationListOwner::kPanoramic:
        for (const auto& line : series.GetPanoramicLines().Items())
            visit(line->Annotations());
        break;
    }
}

bool MCCellAnnotations::Select(MCAnnotation* pAnnotation) const
{
    if (!m_id)
        return false;
    // Returns true even when a line's list is missing and nothing is selected.
    if (IsFrame())
        m_pDoc->SelectFrameAnnotation(m_pDoc->GetCurrentFrameObject(), pAnnotation);
    else if (m_pList)
        m_pList->SelectAnnotation(pAnnotation);
    return true;
}

bool MCCellAnnotations::Reselect(int32_t nId) const
{
    return Select(m_pList ? m_pList->FindAnnotation(nId) : nullptr);
}

void MCCellAnnotations::AddShape(const MCAnnotation& shape) const
{
    if (IsFrame())
        m_pDoc->AddShapeAnnotation(m_pDoc->GetCurrentFrameObject(), shape);
    else if (m_pList)
        m_pList->AddFittedCopy(shape);
}

void MCCellAnnotations::AddText(const MCAnnotation& text, bool bToAll) const
{
    if (IsFrame())
        m_pDoc->AddTextAnnotation(text, bToAll);
    else if (bToAll)
        ForEachListToAll([&](MCAnnotationList& list) { list.AddFittedCopy(text); });
    else if (m_pList)
        m_pList->AddFittedCopy(text);
}

void MCCellAnnotations::Delete(int32_t nId) const
{
    if (IsFrame())
        m_pDoc->DeleteFrameAnnotation(m_pDoc->GetCurrentFrameObject(), nId);
    else if (m_pList)
        m_pList->DeleteById(nId);
}

void MCCellAnnotations::Restyle(const MCAnnotation& edited, int32_t nId, bool bToAll) const
{
    if (IsFrame()) {
        // The flag is set first because the document's restyle and reselect read it to reach the
        // other frames.
        m_pDoc->SetApplyAnnotationsToAll(bToAll);
        m_pDoc->RestyleSelectedAnnotations(edited);
        Reselect(nId);
        return;
    }
    // Each list replaces its selected texts and selects the edited one again.
    const MSize extent = edited.GetTextExtent();
    auto restyle = [&](MCAnnotationList& list) {
        list.ReplaceSelected(edited, extent.cx, extent.cy);
        // A list without a record of id nId gets a null selection.
        list.SelectAnnotation(list.FindAnnotation(nId));
    };
    if (bToAll)
        ForEachListToAll(restyle);
    else if (m_pList)
        restyle(*m_pList);
}

bool MCCellAnnotations::CanAddToAll() const
{
    if (!m_id)
        return false;
    const MCSeriesVolume& series = m_pDoc->GetSeries();
    switch (m_id->owner) {
    case AnnotationListOwner::kFrame:
        // More than one list of the owner is needed, since AddToAll skips the cell's own list.
        return series.GetFrameCount() > 1;
    case AnnotationListOwner::kParaxial: {
        const MCPanoramicLine* line = series.GetPanoramicLines().GetCurrent();
        return line && line->Paraxials().GetCount() > 1;
    }
    case AnnotationListOwner::kPanoramic:
        return series.GetPanoramicLines().GetCount() > 1;
    }
    // Reached only for an owner value outside the enumerators.
    return false;
}

void MCCellAnnotations::AddToAll(const MCAnnotation& copy) const
{
    ForEachListToAll([&](MCAnnotationList& list) {
        // The cell's own list is skipped by pointer; with m_pList null, every list receives the
        // copy.
        if (&list != m_pList)
            list.AddCopy(copy);
    });
}
