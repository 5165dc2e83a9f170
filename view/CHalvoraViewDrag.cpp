// The study view's drag buffers: the snapshot of the view taken when a
// zoom-window or annotation drag begins, the marching ants of the zoom window
// on the 50 ms timer, and the reset of every drag when the tool changes.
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

void CHalvoraView::BeginAnnotationDrag()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    ReleaseOverlayDCs();
    doc->SelectAnnotation(doc->GetCurrentFrameObject(), m_pNewAnnotation);
    // Rendered while m_bMovingAnnotation is set: the cells without their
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
    if (m_bWindowLevelDrag || m_bDynamicZoomDrag || !m_pSnapshot)
        return;
    m_nAntsPhase = (m_nAntsPhase + 1) % kAntsPeriod;
    update();
}

void CHalvoraView::ResetToolState()
{
    // A shape being created is not lost with the tool: what the user placed is kept.
    FinishNewAnnotation();
    m_bPanning = false;
    m_bWindowLevelDrag = false;
    m_bZoomWindowDrag = false;
    m_bDynamicZoomDrag = false;
    m_bMovingAnnotation = false;
    m_bCreatingArrow = false;
    m_bCreatingDistance = false;
    m_bCreatingAngle = false;
    m_bDraggingArrowPoint = false;
    m_bDraggingDistancePoint = false;
    m_bDraggingAnglePoint = false;
    m_nClickCount = 0;
    m_nAntsPhase = 0;
    m_pNewAnnotation = nullptr;
    m_nGrabbedPoint = -1;

    // A zoom-window drag cut short by a tool change takes its timer along.
    KillAntsTimer();
    ReleaseOverlayDCs();
    if (QWidget::mouseGrabber() == this)
        releaseMouse();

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
    m_drawnLine.RemoveAllSegments();
    m_drawnSegment.ClearPath();
    m_bDrawingPanoramic = false;
    m_bDrawingParaxial = false;
    m_bDrawingAngularParaxial = false;
    m_bShiftDown = false;
    if (RestoreContinuedLine())
        RefreshReformattedImages();
    update();
}
