#pragma once

// The study view's mouse tools as plain objects, one class per mouse tool. A
// tool gets the button-down, the moves and the button-up of the left button,
// the right button-down and the keys, in client pixels, and works through a
// small context: the document, the gesture in progress, the active cell with
// its mapping between client and image pixels, the active annotation list,
// and the few things it may ask the view to do (zoom, pan, rebuild the
// reformatted images, take or drop the drag snapshot, repaint). Each tool
// also says which cursor it shows and what choosing it selects. The view
// keeps the event mapping, the current tool (chosen by the mouse tool), the
// one cancel that hands an interrupted gesture to its tool, and the painting;
// the tools need no widget.

#include "platform/PlatformTypes.h"
#include "view/MCViewGesture.h"

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>

struct MCTextStyles;

class CHalvoraDoc;
class MCAnnotation;
class MCAnnotationList;
class MCViewCell;

// How an interrupted gesture ends.
enum class GestureEnd {
    kDrop, // Escape: what was placed goes
    kKeep, // a tool or view-mode change, focus or grab lost: a shape with
           // all its points is committed as its last click would commit it
    kSeriesGone, // the series closes or another loads: the document is not touched
};

// What a tool sees of the view.
class MCToolContext {
public:
    // The document shown; null without one.
    virtual CHalvoraDoc* Document() const = 0;
    // The gesture in progress, the only state of the tools that lasts from
    // one event to the next.
    virtual MCViewGesture& Gesture() = 0;
    virtual const MCViewGesture& Gesture() const = 0;

    // ---- the active cell and its mapping --------------------------------------
    // The active cell's index (-1 for none) and the cell (null for none).
    virtual int ActiveCellIndex() const = 0;
    virtual const MCViewCell* ActiveCellMapping() const = 0;
    // Whether the client point lies on a cell's image (destination rectangle,
    // edges included).
    virtual bool IsOnImage(MPoint pt) const = 0;
    // The client point mapped to image pixels of the cell under it, limited to
    // its image; false (and the point unchanged) without such a cell.
    virtual bool MapToImage(MPoint* pPt) const = 0;
    // The cursor in client pixels: where the last mouse event put it while the
    // mouse is over the view or a drag runs, else the system's cursor.
    virtual MPoint Cursor() const = 0;
    // The cursor mapped in the cell under it; false without one.
    virtual bool MapCursorToImage(MPoint* pPt) const = 0;
    // The client point mapped through the active cell, limited to its image;
    // false without an active cell.
    virtual bool MapToActiveCell(MPoint* pPt) const = 0;
    // The client point mapped through the active cell, not limited to its image.
    virtual MPoint MapToActiveImage(MPoint pt) const = 0;
    // Keeps the end of a line from anchor inside the active cell's image;
    // false without one.
    virtual bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const = 0;
    // The size of the image in the active cell; false without one.
    virtual bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const = 0;
    // The active cell's annotation list (null for none), and whose it is as a
    // cell of the edit mode (kEditCellAxial, kEditCellParaxial,
    // kEditCellPanoramic; -1 for none).
    virtual MCAnnotationList* ActiveAnnotationList() const = 0;
    virtual int ActiveAnnotationCell() const = 0;
    // Selects the annotation (null: none) in the active cell's list with its
    // owner's selection.
    virtual void SelectInActiveList(MCAnnotation* pAnnotation) = 0;
    // The current styles of new text annotations and measurements.
    virtual const MCTextStyles& TextStyles() const = 0;

    // ---- what a tool asks of the view ----------------------------------------
    // The active cell's zoom (1.0 without one), set without limits.
    virtual double ActiveZoom() const = 0;
    virtual void SetActiveZoom(double zoom) = 0;
    // The screen pixels one image pixel of the active cell covers at zoom 1
    // across and down: a frame with non-square pixels is shown at its
    // spacing's proportions, so a mouse move stands for fewer image pixels
    // along its longer side.
    virtual void ActivePixelSize(double* pdWidth, double* pdHeight) const
    {
        *pdWidth = 1.0;
        *pdHeight = 1.0;
    }
    // Pans the active cell by image pixels within its image's edges; centres
    // it on an image point as far as the edges allow.
    virtual void ScrollActiveCell(int dx, int dy) = 0;
    virtual void CentreOnImagePoint(MPoint pt) = 0;
    // Zooms the active cell to a rectangle in client coordinates.
    virtual void ZoomToWindowRect(const MRect& rc) = 0;
    // The panoramic and paraxial cells follow the document's window.
    virtual void RefreshReformattedWindow() = 0;
    // The drag snapshot of the zoom window (with the ants timer) or of an
    // annotation drag (the annotation selected first); dropped again.
    virtual void BeginZoomWindowSnapshot() = 0;
    virtual void BeginAnnotationSnapshot(MCAnnotation& grabbed) = 0;
    virtual void EndSnapshot() = 0;
    // Ends the gesture as every interruption does (the tool's Cancel included).
    virtual void CancelGesture(GestureEnd how) = 0;
    // Repaints now (what follows the mouse) or on the next paint.
    virtual void RepaintNow() = 0;
    virtual void RepaintLater() = 0;

protected:
    ~MCToolContext() = default;
};

// The key of the active cell's annotation list now (nCell -1 without one).
MCAnnotationListKey ActiveListKey(const MCToolContext& context);
// The first annotation of the active cell's list under the cursor (mapped in
// the cell under it); null for none.
const MCAnnotation* AnnotationAtCursor(const MCToolContext& context);

class MCViewTool {
public:
    explicit MCViewTool(MCToolContext& context)
        : m_context(context)
    {
    }
    virtual ~MCViewTool() = default;
    MCViewTool(const MCViewTool&) = delete;
    MCViewTool& operator=(const MCViewTool&) = delete;

    // The left button goes down, the mouse moves, the left button comes up,
    // the right button goes down; true when the tool took the event.
    virtual bool Press(MPoint pt) = 0;
    virtual bool Move(MPoint pt) = 0;
    virtual bool Release(MPoint pt) = 0;
    virtual bool RightPress(MPoint) { return false; }
    // A key goes down or comes up (Qt's key codes); true when taken.
    virtual bool Key(int, bool) { return false; }
    // Whether the gesture is one this tool runs.
    virtual bool Owns(const MCViewGesture::Kind& gesture) const = 0;
    // The gesture was interrupted and taken out of the view (it is idle); what
    // it held ends by how. Only called with a gesture the tool owns.
    virtual void Cancel(MCViewGesture::Kind&, GestureEnd) { }
    // The cursor over the view while the tool is chosen, the cursor on a
    // cell's image or not; none where the widget's own cursor applies. A
    // cross on the image and the arrow beside it unless the tool has its own.
    virtual std::optional<Qt::CursorShape> Cursor(bool bOnImage) const
    {
        return bOnImage ? Qt::CrossCursor : Qt::ArrowCursor;
    }
    // The tool was chosen (or a series loaded under it), the gesture has
    // ended: what the tool works on is selected.
    virtual void Activate() { }

protected:
    MCToolContext& m_context;
};

// A tool whose events are the steps of its drags: 0 the button goes down, 1
// the mouse moves, 2 the button comes up; none without a document.
class MCDragTool : public MCViewTool {
public:
    using MCViewTool::MCViewTool;
    bool Press(MPoint pt) override { return m_context.Document() && Step(0, pt); }
    bool Move(MPoint pt) override { return m_context.Document() && Step(1, pt); }
    bool Release(MPoint pt) override { return m_context.Document() && Step(2, pt); }

protected:
    // One step at the client point; true when one of the tool's drags took it.
    virtual bool Step(int nStep, MPoint pt) = 0;
};
