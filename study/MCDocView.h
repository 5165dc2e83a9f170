#pragma once

// What the document needs of the study view: the calls after a series was
// loaded and before one is closed, repainting, and the first display position
// of the view's four-frame page and of its current layout. The view implements it; tests use a fake.

#include <cstdint>

class CHalvoraDoc;

class MCDocView {
public:
    virtual ~MCDocView() = default;

    // After a series was opened: resets the layouts and tools, the OrthoMPR
    // state and the reformatted images, applies the zoom policy, has the
    // document build its volume for 3D when it has none (on a thread of its
    // own), and creates the 3D pane.
    virtual void OnSeriesLoaded(CHalvoraDoc& doc) = 0;
    // Before a series is closed (also at the start of every load): the view
    // lets go of everything that shows it, its 3D pane first (the pane renders
    // the document's volume, which goes next), and repaints.
    virtual void OnSeriesClosed() = 0;
    // Repaints the view (invalidated without erasing; drawn on the next paint).
    virtual void Repaint() = 0;
    // The four-frame page: the display position of its first frame and its cell
    // count; false when the view has no such layout.
    virtual bool GetFourFramePage(int32_t& nFirst, int32_t& nCells) const = 0;
    // Moves the four-frame page to start at a display position.
    virtual void SetFourFramePageFirst(int32_t nFirst) = 0;
    // The layout of the current view mode starts at display position 0 again.
    virtual void ResetCurrentLayoutFirst() = 0;
    // The current display position or the frame shown there may have changed
    // (a browse command, the slider, the Frame box, the wheel, Invert Frame
    // Order): called before the repaint that shows it.
    virtual void OnCurrentFrameChanged() { }
};
