#pragma once

// One drag of a mouse tool of the study view through the three steps its
// handler is called with: 0 the button goes down, 1 the mouse moves, 2 the
// button comes up. A button-down that the tool accepts starts the drag and
// records where it happened; moves and the button-up belong to the drag only
// while it runs, and the button-up ends it. A step that is not the drag's is
// left to the next tool (the handler returns false).
//
// The flag that says the drag runs and the last point stay members of the
// view (other code reads them while drawing and choosing the cursor); the
// drag state works on them by reference, so each tool only supplies what it
// does at the start, on a move and at the end.

#include "platform/PlatformTypes.h"

class MCDragState {
public:
    MCDragState(bool& bRunning, MPoint& ptLast)
        : m_bRunning(bRunning)
        , m_ptLast(ptLast)
    {
    }

    bool IsRunning() const { return m_bRunning; }

    // Runs step nStep at pt; returns whether the step was this drag's.
    // start(pt) decides on a button-down whether the drag starts (the last
    // point is pt by then, and start may move it); a drag that runs already is
    // not started again. move(pt) runs on a move, end(pt) on the button-up
    // after the drag has stopped running.
    template <typename Start, typename Move, typename End>
    bool Step(int nStep, MPoint pt, Start start, Move move, End end)
    {
        switch (nStep) {
        case 0:
            if (!m_bRunning) {
                const MPoint previous = m_ptLast;
                m_ptLast = pt;
                m_bRunning = start(pt);
                if (!m_bRunning)
                    m_ptLast = previous;
            }
            return m_bRunning;
        case 1:
            if (!m_bRunning)
                return false;
            move(pt);
            return true;
        default:
            if (!m_bRunning)
                return false;
            m_bRunning = false;
            end(pt);
            return true;
        }
    }

private:
    bool& m_bRunning;
    MPoint& m_ptLast;
};
