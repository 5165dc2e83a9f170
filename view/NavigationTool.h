#pragma once

// The navigation tools of the study view: pan, window/level and the zoom tool
// in its three modes (in/out clicks, zoom window, dynamic zoom). Each drag is
// a gesture stepped through MCDragState; the arithmetic is NavigationMath.

#include "paint/MouseTools.h"
#include "view/ViewTool.h"

// The pan tool: the active cell's image follows the mouse while the button
// is held.
class MCPanTool final : public MCDragTool {
public:
    MCPanTool(MCToolContext& context, MCToolZoom& zoom)
        : MCDragTool(context)
        , m_zoom(zoom)
    {
    }
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // A closed hand while dragging.
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

protected:
    bool Step(int nStep, MPoint pt, Qt::KeyboardModifiers) override;

private:
    MCToolZoom& m_zoom;
};

// The window/level tool: the window follows the drag from where it began, on
// the current frame while the mouse moves, by the document's rule (every
// frame or the current one) at the release; Control with the release keeps
// it to the current frame.
class MCWindowLevelTool final : public MCDragTool {
public:
    MCWindowLevelTool(MCToolContext& context, MCReformattedCells& reformatted)
        : MCDragTool(context)
        , m_reformatted(reformatted)
    {
    }
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

protected:
    bool Step(int nStep, MPoint pt, Qt::KeyboardModifiers) override;

private:
    void DragWindowTo(const MCWindowLevelDrag& drag, MPoint pt, bool bRelease, bool bCurrentFrameOnly);

    MCReformattedCells& m_reformatted;
};

// The zoom tool in its mode: zoom in/out clicks at the cursor (the right
// click zooms out), the zoom window dragged over the image, or the dynamic
// zoom around the grabbed point.
class MCZoomTool final : public MCDragTool {
public:
    MCZoomTool(
        MCToolContext& context, const MCImagePicking& picking, MCToolZoom& zoom, MCToolSnapshot& snapshot)
        : MCDragTool(context)
        , m_picking(picking)
        , m_zoom(zoom)
        , m_snapshot(snapshot)
    {
    }
    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool RightPress(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

    // The mode, zoom in/out until told otherwise.
    ZoomMode GetZoomMode() const { return m_nZoomMode; }
    void SetZoomMode(ZoomMode mode) { m_nZoomMode = mode; }

protected:
    bool Step(int nStep, MPoint pt, Qt::KeyboardModifiers) override;

private:
    // One zoom click at the cursor: the active cell one step in or out,
    // centred on the image point under the cursor.
    bool ZoomAtCursor(bool bIn);
    bool ZoomWindow(int nStep, MPoint pt);
    bool DynamicZoom(int nStep, MPoint pt);

    const MCImagePicking& m_picking;
    MCToolZoom& m_zoom;
    MCToolSnapshot& m_snapshot;
    ZoomMode m_nZoomMode = kZoomInOut;
};
