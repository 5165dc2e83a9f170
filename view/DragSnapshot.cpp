#include "view/DragSnapshot.h"

#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/MarchingAnts.h"

#include <QPainter>

MCDragSnapshot::MCDragSnapshot(CHalvoraView& view)
    : m_view(view)
{
    m_antsTimer.setInterval(kAntsIntervalMs);
    QObject::connect(&m_antsTimer, &QTimer::timeout, &m_antsTimer, [this] { OnTimer(); });
}

std::unique_ptr<QPixmap> MCDragSnapshot::RenderSnapshot()
{
    const qreal ratio = m_view.devicePixelRatioF();
    auto snapshot = std::make_unique<QPixmap>(m_view.size() * ratio);
    if (snapshot->isNull())
        return nullptr; // the drag goes on without visible feedback
    snapshot->setDevicePixelRatio(ratio);
    QPainter painter(snapshot.get());
    m_view.Render(painter);
    return snapshot;
}

void MCDragSnapshot::BeginZoomWindowDrag()
{
    ReleaseOverlayDCs();
    m_pSnapshot = RenderSnapshot();
    m_view.update();
}

void MCDragSnapshot::BeginAnnotationDrag(MCAnnotation& grabbed)
{
    CHalvoraDoc* doc = m_view.GetDocument();
    if (!doc)
        return;
    ReleaseOverlayDCs();
    doc->SelectAnnotation(doc->GetCurrentFrameObject(), &grabbed);
    // Rendered while the move is the gesture: the cells without their
    // annotation passes, which paint then draws over it.
    m_pSnapshot = RenderSnapshot();
    m_view.update();
}

void MCDragSnapshot::ReleaseOverlayDCs()
{
    if (!m_pSnapshot)
        return;
    m_pSnapshot.reset();
    m_view.update();
}

void MCDragSnapshot::OnTimer()
{
    MCZoomWindowDrag* drag = m_view.Gesture().Get<MCZoomWindowDrag>();
    if (!drag || !m_pSnapshot)
        return;
    drag->nAntsPhase = (drag->nAntsPhase + 1) % kAntsPeriod;
    m_view.update();
}
