#include "view/CHalvoraView.h"

#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"

namespace {

// The current panoramic line of the document; null for none.
MCPanoramicLine* CurrentPanoramicLine(const CHalvoraDoc* doc)
{
    return doc ? doc->m_series.m_panoramicLines.GetCurrent() : nullptr;
}

} // namespace

MCPanoramicLine* CHalvoraView::GetCurrentPanoramicLine() const
{
    return CurrentPanoramicLine(GetDocument());
}

void CHalvoraView::OnFrameOrderInverted()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    // A shape being placed was picked on the frames in their old order.
    if (m_gesture.Is<MCShapePlacement>())
        CancelGesture(GestureEnd::kDrop);
    m_images.RefreshReformattedImages();
    m_p3DCell->RebuildVolume();
    update();
}

void CHalvoraView::DeleteCurrentParaxialLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    if (MCPanoramicLine* line = CurrentPanoramicLine(doc)) {
        line->m_paraxials.RemoveAt(line->m_paraxials.m_nCurrent);
        m_images.RefreshParaxialImage(doc);
        if (const QImage* bitmap = m_images.ParaxialBitmap())
            FitCellToBitmap(kEditCellParaxial, *bitmap);
    }
    update();
}

void CHalvoraView::DeleteCurrentPanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    MCPanoramicLineList& lines = doc->m_series.m_panoramicLines;
    // A line being continued that is deleted is not put back; one after it
    // moves up. A paraxial line being drawn for the deleted line goes with it.
    if (MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>()) {
        if (drawing->nContinuedLine == lines.m_nCurrent)
            drawing->nContinuedLine = -1;
        else if (drawing->nContinuedLine > lines.m_nCurrent)
            --drawing->nContinuedLine;
    } else if (m_gesture.Is<MCParaxialDrawing>()) {
        CancelGesture(GestureEnd::kDrop);
    }
    lines.RemoveAt(lines.m_nCurrent);
    // The paraxial line tool needs a panoramic line: back to drawing one.
    if (m_nMouseTool == kToolParaxialLine && lines.GetCount() == 0)
        SelectMouseTool(kToolPanoramicLine);
    m_images.RefreshReformattedImages();
    update();
}

int64_t CHalvoraView::GetParaxialLineCount() const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    return line ? line->m_paraxials.GetCount() : 0;
}

MCLineSegment* CHalvoraView::GetParaxialLine(int64_t nIndex) const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || nIndex < 0 || nIndex >= line->m_paraxials.GetCount())
        return nullptr;
    return line->m_paraxials.m_segments[size_t(nIndex)].get();
}

int64_t CHalvoraView::GetCurrentParaxialIndex() const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    return line ? line->m_paraxials.m_nCurrent : -1;
}

void CHalvoraView::AddParaxialLine(MCLineSegment* pSegment)
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = CurrentPanoramicLine(doc);
    if (!line || !pSegment)
        return;
    pSegment->m_nOwnerSegment = doc->m_series.m_panoramicLines.m_nCurrent;
    line->m_paraxials.AddCopy(*pSegment);
}
