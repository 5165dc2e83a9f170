#pragma once

// One drag of a mouse tool of the study view through the three steps its
// handler is called with: 0 the button goes down, 1 the mouse moves, 2 the
// button comes up. A button-down that the tool accepts starts the drag and
// records where it happened; moves and the button-up belong to the drag only
// while it runs, and the button-up ends it. A step that is not the drag's is
// left to the next tool (the handler returns false).
//
// The drag is the view's gesture (MCViewGesture) while it holds a Drag: only
// an idle view starts one, so no two run at once, and a drag the view
// cancelled in between has no moves and no button-up any more. Each tool only
// supplies what it does at the start, on a move and at the end.

#include "platform/PlatformTypes.h"
#include "view/MCViewGesture.h"

template <typename Drag> class MCDragState {
public:
    explicit MCDragState(MCViewGesture& gesture)
        : m_gesture(gesture)
    {
    }

    bool IsRunning() const { return m_gesture.Is<Drag>(); }

    // Runs step nStep at pt; returns whether the step was this drag's.
    // start(pt) decides on a button-down whether the drag starts and then
    // begins it (m_gesture.Begin(Drag{...})); the last point is pt by then,
    // and start may move it. A drag that runs already is not started again,
    // nor one while another gesture runs. move(drag, pt) runs on a move,
    // end(drag, pt) on the button-up after the gesture has become idle.
    template <typename Start, typename Move, typename End>
    bool Step(int nStep, MPoint pt, Start start, Move move, End end)
    {
        switch (nStep) {
        case 0:
            if (m_gesture.IsIdle()) {
                const MPoint previous = m_gesture.m_ptLast;
                m_gesture.m_ptLast = pt;
                if (!start(pt) || !IsRunning())
                    m_gesture.m_ptLast = previous;
            }
            return IsRunning();
        case 1:
            if (Drag* drag = m_gesture.Get<Drag>()) {
                move(*drag, pt);
                return true;
            }
            return false;
        default:
            if (!IsRunning())
                return false;
            Drag ended = std::get<Drag>(m_gesture.Take());
            end(ended, pt);
            return true;
        }
    }

private:
    MCViewGesture& m_gesture;
};
