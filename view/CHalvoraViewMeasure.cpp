// The study view's annotation lists as its tools and painting see them: the
// active cell's list, what hits an image point there, and the shape being
// placed (PlacementTool places it).

#include "view/CHalvoraView.h"

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/PlacementTool.h"

// The annotation cell picks the list: axial gives the current frame's, paraxial the current
// paraxial segment's, panoramic the current panoramic line's; any other cell, or a missing frame,
// segment or line, gives null.
MCAnnotationList* CHalvoraView::GetActiveAnnotationList() const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return nullptr;
    switch (GetAnnotationCell()) {
    case kEditCellAxial: {
        MCFrame* frame = doc->GetCurrentFrameObject();
        return frame ? &frame->m_annotations : nullptr;
    }
    case kEditCellParaxial: {
        MCLineSegment* segment = GetParaxialLine(GetCurrentParaxialIndex());
        return segment ? &segment->m_annotations : nullptr;
    }
    case kEditCellPanoramic: {
        MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent();
        return line ? &line->m_annotations : nullptr;
    }
    default:
        return nullptr;
    }
}

// A shape being placed is dropped once the current frame is no longer the frame it was being
// placed on; without a placement or a document nothing happens.
void CHalvoraView::OnCurrentFrameChanged()
{
    if (const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
        placement && m_pDocument && !IsOnPlacementFrame(*m_pDocument, *placement))
        CancelGesture(GestureEnd::kDrop);
}

const MCAnnotation* CHalvoraView::GetNewAnnotation() const
{
    const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    return placement ? placement->pShape.get() : nullptr;
}

// A placement and a panoramic drawing report their own click counts, a paraxial drawing always
// counts as one click, and any other gesture as zero.
int32_t CHalvoraView::GetClickCount() const
{
    if (const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>())
        return placement->nClicks;
    if (const MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>())
        return drawing->nClicks;
    return m_gesture.Is<MCParaxialDrawing>() ? 1 : 0;
}

MCAnnotation* CHalvoraView::HitTestAnnotation(MPoint imagePoint) const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    return list ? list->HitTest(imagePoint) : nullptr;
}

// Null when the cursor does not map to an image point.
MCAnnotation* CHalvoraView::AnnotationAtCursor() const
{
    MPoint p = CursorPosition();
    if (!ScreenToImageAtPoint(&p))
        return nullptr;
    return HitTestAnnotation(p);
}

// The placement is taken out of the gesture before its tool is told, with kKeep, that the gesture
// ended; with no placement running nothing is done.
void CHalvoraView::FinishNewAnnotation()
{
    if (!m_gesture.Is<MCShapePlacement>())
        return;
    MCViewGesture::Kind ended = m_gesture.Take();
    if (MCViewTool* tool = ToolOfGesture(ended))
        tool->Cancel(ended, GestureEnd::kKeep);
    update();
}
