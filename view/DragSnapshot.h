#pragma once

// The study view's drag buffers: the snapshot of the view taken when a
// zoom-window drag or an annotation drag (a whole annotation or one of its
// points) begins, and the marching ants of the zoom window on the 50 ms timer.
//
// The snapshot stands in for the view while the drag lasts: paint shows it
// with the drag's overlay on top (the ants outline, or the annotation passes
// with the grabbed annotation where the mouse put it), so every mouse move or
// timer tick only asks for a repaint. A plain object owned by the view; it
// draws the view through the widget (MCSnapshotSurface), steps the
// zoom-window gesture's ants and answers the tools' role MCToolSnapshot.

#include "view/ToolRoles.h"

#include <QPixmap>
#include <QTimer>

#include <memory>

class MCAnnotation;
class MCViewCells;
class MCViewGesture;
class MCSnapshotSurface;

// Period of the marching ants of the zoom-window drag.
inline constexpr int kAntsIntervalMs = 50;

class MCDragSnapshot final : public MCToolSnapshot {
public:
    MCDragSnapshot(MCSnapshotSurface& surface, MCViewGesture& gesture, MCViewCells& cells);
    MCDragSnapshot(const MCDragSnapshot&) = delete;
    MCDragSnapshot& operator=(const MCDragSnapshot&) = delete;

    // The zoom-window drag begins: the view as it is now becomes the snapshot
    // over which the marching ants are drawn.
    void BeginZoomWindowDrag();
    // The move tool grabbed an annotation (the gesture is its MCAnnotationMove):
    // the annotation is selected, the view without its annotation passes
    // becomes the snapshot, and the passes are drawn over it while the drag
    // lasts.
    void BeginAnnotationDrag(MCAnnotation& grabbed);
    // The move tool grabbed a point of an annotation (the gesture is its
    // MCAnnotationPointDrag): the same snapshot, with nothing selected.
    void BeginPointDrag();
    // Drops the snapshot (the drag ends); nothing when there is none.
    void ReleaseOverlayDCs();
    bool HasDragSnapshot() const { return m_pSnapshot != nullptr; }
    // The snapshot for paint; null for none.
    const QPixmap* Snapshot() const { return m_pSnapshot.get(); }
    // One step of the marching ants (the 50 ms timer): the phase moves on and
    // the outline is repainted over the snapshot. Nothing unless the
    // zoom-window drag runs with a snapshot.
    void OnTimer();
    // The ants timer of the zoom-window drag (50 ms).
    void StartAntsTimer() { m_antsTimer.start(); }
    void KillAntsTimer() { m_antsTimer.stop(); }
    bool IsAntsTimerActive() const { return m_antsTimer.isActive(); }

    // ---- the tools' snapshot (MCToolSnapshot) -----------------------------------------
    // The zoom-window snapshot with the ants timer, the annotation drag's, and
    // the snapshot dropped with the timer stopped.
    void BeginZoomWindowSnapshot() override
    {
        BeginZoomWindowDrag();
        StartAntsTimer();
    }
    void BeginAnnotationSnapshot(MCAnnotation& grabbed) override { BeginAnnotationDrag(grabbed); }
    void BeginPointDragSnapshot() override { BeginPointDrag(); }
    void EndSnapshot() override
    {
        ReleaseOverlayDCs();
        KillAntsTimer();
    }

private:
    // The view as drawn now, for a drag snapshot.
    std::unique_ptr<QPixmap> RenderSnapshot();
    // The view as drawn now becomes the snapshot in place of any other.
    void TakeSnapshot();

    MCSnapshotSurface& m_surface;
    MCViewGesture& m_gesture;
    MCViewCells& m_cells;
    // The view as it was when a zoom-window or annotation drag began; paint
    // then shows it with the drag's overlay (ants or annotations) on top.
    std::unique_ptr<QPixmap> m_pSnapshot;
    QTimer m_antsTimer;
};
