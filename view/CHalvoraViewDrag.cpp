// The study view's gesture in progress: the one cancel that every
// interruption goes through, the tool reset, and the end of a shape being
// placed when the frame or the cell changes. The drag snapshot and the
// marching ants are MCDragSnapshot's (DragSnapshot.h).

#include "view/CHalvoraView.h"

#include "imaging/MCFrame.h"
#include "paint/MouseTools.h"
#include "study/CHalvoraDoc.h"

#include "view/DragSnapshot.h"
#include "view/LineTool.h"
#include "view/PlacementTool.h"

void CHalvoraView::CancelGesture(GestureEnd how)
{
    // Idle from here on, whatever the ending below does.
    MCViewGesture::Kind ended = m_gesture.Take();
    m_pDragSnapshot->KillAntsTimer();
    m_pDragSnapshot->ReleaseOverlayDCs();
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    if (how != GestureEnd::kSeriesGone) {
        // What the gesture held ends with its tool.
        if (MCViewTool* tool = ToolOfGesture(ended); tool && !std::holds_alternative<std::monostate>(ended))
            tool->Cancel(ended, how);
    }
    update();
}

void CHalvoraView::ResetToolState()
{
    CancelGesture(GestureEnd::kKeep);
    if (!GetDocument())
        return;
    if (MCViewTool* tool = CurrentTool())
        tool->Activate();
    update();
}

void CHalvoraView::OnCurrentFrameChanged()
{
    if (const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
        placement && GetDocument() && !IsOnPlacementFrame(*GetDocument(), *placement))
        CancelGesture(GestureEnd::kDrop);
}

void CHalvoraView::OnReformattedImagesReplaced()
{
    // Nothing a placement does builds these images: whatever did changed the
    // image the shape was picked on.
    const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    const MCParaxialDrawing* drawing = m_gesture.Get<MCParaxialDrawing>();
    if ((placement && placement->list && placement->list->owner != AnnotationListOwner::kFrame)
        || (drawing && GetDocument() && !IsOnItsLine(*GetDocument(), *drawing)))
        CancelGesture(GestureEnd::kDrop);
}

void CHalvoraView::FinishNewAnnotation()
{
    if (!m_gesture.Is<MCShapePlacement>())
        return;
    MCViewGesture::Kind ended = m_gesture.Take();
    if (MCViewTool* tool = ToolOfGesture(ended))
        tool->Cancel(ended, GestureEnd::kKeep);
    update();
}
