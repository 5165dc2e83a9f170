// The study view's drag buffers: the snapshot of the view taken when a
// zoom-window or annotation drag begins, the marching ants of the zoom window
// on the 50 ms timer, and the one cancel of the gesture in progress that every
// interruption goes through; what the gesture is placing, and the end of a
// shape being placed when the frame or the cell changes.
//
// The snapshot stands in for the view while the drag lasts: paint shows it
// with the drag's overlay on top (the ants outline, or the annotation passes
// with the grabbed annotation where the mouse put it), so every mouse move or
// timer tick only asks for a repaint.

#include "view/CHalvoraView.h"

#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"

#include "view/MarchingAnts.h"
#include "view/PlacementTool.h"

#include <QPainter>

std::unique_ptr<QPixmap> CHalvoraView::RenderSnapshot()
{
    const qreal ratio = devicePixelRatioF();
    auto snapshot = std::make_unique<QPixmap>(size() * ratio);
    if (snapshot->isNull())
        return nullptr; // the drag goes on without visible feedback
    snapshot->setDevicePixelRatio(ratio);
    QPainter painter(snapshot.get());
    Render(painter);
    return snapshot;
}

void CHalvoraView::BeginZoomWindowDrag()
{
    ReleaseOverlayDCs();
    m_pSnapshot = RenderSnapshot();
    update();
}

void CHalvoraView::BeginAnnotationDrag(MCAnnotation& grabbed)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    ReleaseOverlayDCs();
    doc->SelectAnnotation(doc->GetCurrentFrameObject(), &grabbed);
    // Rendered while the move is the gesture: the cells without their
    // annotation passes, which paint then draws over it.
    m_pSnapshot = RenderSnapshot();
    update();
}

void CHalvoraView::ReleaseOverlayDCs()
{
    if (!m_pSnapshot)
        return;
    m_pSnapshot.reset();
    update();
}

void CHalvoraView::OnTimer()
{
    MCZoomWindowDrag* drag = m_gesture.Get<MCZoomWindowDrag>();
    if (!drag || !m_pSnapshot)
        return;
    drag->nAntsPhase = (drag->nAntsPhase + 1) % kAntsPeriod;
    update();
}

void CHalvoraView::CancelGesture(GestureEnd how)
{
    // Idle from here on, whatever the ending below does.
    MCViewGesture::Kind ended = m_gesture.Take();
    KillAntsTimer();
    ReleaseOverlayDCs();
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
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    switch (AppState().m_nMouseTool) {
    case kToolMeasureDistance:
        doc->SelectFirstAnnotationOfKind(kAnnotationDistance);
        break;
    case kToolMeasureAngle:
        doc->SelectFirstAnnotationOfKind(kAnnotationAngle);
        break;
    case kToolAnnotationText:
        doc->SelectFirstAnnotationOfKind(kAnnotationText);
        break;
    case kToolAnnotationArrow:
        doc->SelectFirstAnnotationOfKind(kAnnotationArrow);
        break;
    default:
        break;
    }
    update();
}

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

int32_t CHalvoraView::GetClickCount() const
{
    if (const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>())
        return placement->nClicks;
    if (const MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>())
        return drawing->nClicks;
    return m_gesture.Is<MCParaxialDrawing>() ? 1 : 0;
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
