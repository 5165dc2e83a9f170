/*
 * Keeps a rendered copy of the whole client area while a drag runs. A zoom-window drag, an
 * annotation move and a point drag each take a copy, and ReleaseOverlayDCs drops it. While both a
 * copy and a zoom-window drag exist, the timer advances the marching-ants phase and asks for a
 * repaint. The surface renders and repaints, the gesture holds the drag state, and the cells give
 * the document.
 */
#include "view/DragSnapshot.h"

#include "study/CHalvoraDoc.h"
#include "view/MCViewGesture.h"
#include "view/MarchingAnts.h"
#include "view/ViewCells.h"
#include "view/ViewWidget.h"

#include <QPainter>

MCDragSnapshot::MCDragSnapshot(MCSnapshotSurface& surface, MCViewGesture& gesture, MCViewCells& cells)
    : m_surface(surface)
    , m_gesture(gesture)
    , m_cells(cells)
{
    m_antsTimer.setInterval(kAntsIntervalMs);
    // The timer is also the connection's context, so the connection ends when the timer member is
    // destroyed.
    QObject::connect(&m_antsTimer, &QTimer::timeout, &m_antsTimer, [this] { OnTimer(); });
}

std::unique_ptr<QPixmap> MCDragSnapshot::RenderSnapshot()
{
    const qreal ratio = m_surface.DevicePixelRatio();
    // Sized in device pixels (client size times the ratio), then tagged with the ratio so painting
    // in logical coordinates fills it.
    auto snapshot = std::make_unique<QPixmap>(m_surface.ClientSize() * ratio);
    if (snapshot->isNull())
        return nullptr; // the drag goes on without visible feedback
    snapshot->setDevicePixelRatio(ratio);
    QPainter painter(snapshot.get());
    m_surface.Render(painter);
    return snapshot;
}

void MCDragSnapshot::TakeSnapshot()
{
    // Drops any earlier copy before rendering the new one.
    ReleaseOverlayDCs();
    m_pSnapshot = RenderSnapshot();
    m_surface.RepaintLater();
}

void MCDragSnapshot::BeginZoomWindowDrag()
{
    TakeSnapshot();
}

void MCDragSnapshot::BeginAnnotationDrag(MCAnnotation& grabbed)
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return;
    doc->SelectFrameAnnotation(doc->GetCurrentFrameObject(), &grabbed);
    // Rendered while the move is the gesture: the cells without their
    // annotation passes, which paint then draws over it.
    TakeSnapshot();
}

void MCDragSnapshot::BeginPointDrag()
{
    if (m_cells.Document())
        TakeSnapshot();
}

void MCDragSnapshot::ReleaseOverlayDCs()
{
    if (!m_pSnapshot)
        return;
    m_pSnapshot.reset();
    m_surface.RepaintLater();
}

void MCDragSnapshot::OnTimer()
{
    MCZoomWindowDrag* drag = m_gesture.Get<MCZoomWindowDrag>();
    if (!drag || !m_pSnapshot)
        return;
    // The phase counts 0 to kAntsPeriod - 1 and wraps.
    drag->nAntsPhase = (drag->nAntsPhase + 1) % kAntsPeriod;
    m_surface.RepaintLater();
}
