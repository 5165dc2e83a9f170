#pragma once

// The navigation tools of the study view as one family: pan, window/level and
// the zoom tool in its three modes (in/out clicks, zoom window, dynamic
// zoom). Each drag is a gesture stepped through MCDragState; the arithmetic
// is NavigationTools.

#include "platform/MCAppState.h"
#include "view/ViewTool.h"

class MCNavigationTool : public MCViewTool {
public:
    // tool: kToolPan, kToolWindowLevel or kToolZoom (in its mode, zoom in/out
    // until told otherwise).
    MCNavigationTool(MCToolContext& context, MouseTool tool)
        : MCViewTool(context)
        , m_tool(tool)
    {
    }

    bool Press(MPoint pt) override;
    bool Move(MPoint pt) override;
    bool Release(MPoint pt) override;
    // The zoom in/out tool's right click zooms out at the cursor.
    bool RightPress(MPoint pt) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // A zoom-window drag's snapshot and ants go with it.
    void Cancel(MCViewGesture::Kind& ended, GestureEnd how) override;

    // The zoom tool's mode.
    ZoomMode GetZoomMode() const { return m_nZoomMode; }
    void SetZoomMode(ZoomMode mode) { m_nZoomMode = mode; }

private:
    // Step 0 button down, 1 move, 2 button up of each drag; true when taken.
    bool Pan(int nStep, MPoint pt);
    bool WindowLevel(int nStep, MPoint pt);
    bool ZoomWindow(int nStep, MPoint pt);
    bool DynamicZoom(int nStep, MPoint pt);
    // One zoom click at the cursor: the active cell one step in or out,
    // centred on the image point under the cursor.
    bool ZoomAtCursor(bool bIn);
    // The window/level drag at pt, from where it began: followed by the
    // current frame while the mouse moves, applied by the document's rule
    // (every frame or the current one) at the release.
    void DragWindowTo(const MCWindowLevelDrag& drag, MPoint pt, bool bRelease);
    bool IsZoomMode(ZoomMode mode) const;
    // The steps of the tool's drags in turn.
    bool Step(int nStep, MPoint pt);

    MouseTool m_tool;
    ZoomMode m_nZoomMode = kZoomInOut;
};
