#pragma once

// The study view's mouse tools as plain objects, one class per mouse tool. A
// tool gets the button-down, the moves and the button-up of the left button,
// the right button-down and the keys, in client pixels, and works through a
// small context: the document, the gesture in progress, the active cell with
// its mapping between client and image pixels, the active annotation list,
// and the few things it may ask the view to do (zoom, pan, rebuild the
// reformatted images, take or drop the drag snapshot, repaint), each role a
// small interface (ToolRoles.h) that the tool takes only when it calls it. Each tool
// also says which cursor it shows and what choosing it selects. The view
// keeps the event mapping, the current tool (chosen by the mouse tool), the
// one cancel that hands an interrupted gesture to its tool, and the painting;
// the tools need no widget.

#include "paint/CellAnnotations.h"
#include "platform/PlatformTypes.h"
#include "view/MCViewGesture.h"
#include "view/ToolRoles.h"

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

// What every tool sees of the view: the document, the gesture, the cursor,
// the current text styles, the one cancel and repaints. The other roles are in ToolRoles.h.
class MCToolContext {
public:
    // The document shown; null without one.
    virtual CHalvoraDoc* Document() const = 0;
    // The gesture in progress, the only state of the tools that lasts from
    // one event to the next.
    virtual MCViewGesture& Gesture() = 0;
    virtual const MCViewGesture& Gesture() const = 0;
    // The cursor in client pixels: where the last mouse event put it while the
    // mouse is over the view or a drag runs, else the system's cursor.
    virtual MPoint Cursor() const = 0;
    // The current styles of new text annotations and measurements.
    virtual const MCTextStyles& TextStyles() const = 0;
    // Ends the gesture as every interruption does (the tool's Cancel included).
    virtual void CancelGesture(GestureEnd how) = 0;
    // Repaints now (what follows the mouse) or on the next paint.
    virtual void RepaintNow() = 0;
    virtual void RepaintLater() = 0;

protected:
    ~MCToolContext() = default;
};

// The active cell's annotation list now, with the edits whose reach depends
// on its owner (CellAnnotations.h).
MCCellAnnotations ActiveCellAnnotations(const MCToolContext& context, const MCActiveAnnotations& annotations);
// The first annotation of the active cell's list under the cursor (mapped in
// the cell under it); null for none.
const MCAnnotation* AnnotationAtCursor(
    const MCToolContext& context, const MCImagePicking& picking, const MCActiveAnnotations& annotations);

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
    // the right button goes down, each with the key modifiers its event
    // carries; true when the tool took the event.
    virtual bool Press(MPoint pt, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool Move(MPoint pt, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool Release(MPoint pt, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool RightPress(MPoint, Qt::KeyboardModifiers) { return false; }
    // A key goes down or comes up (Qt's key codes) with the modifiers its
    // event carries; true when taken.
    virtual bool Key(int, bool, Qt::KeyboardModifiers) { return false; }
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
    bool Press(MPoint pt, Qt::KeyboardModifiers modifiers) override
    {
        return m_context.Document() && Step(0, pt, modifiers);
    }
    bool Move(MPoint pt, Qt::KeyboardModifiers modifiers) override
    {
        return m_context.Document() && Step(1, pt, modifiers);
    }
    bool Release(MPoint pt, Qt::KeyboardModifiers modifiers) override
    {
        return m_context.Document() && Step(2, pt, modifiers);
    }

protected:
    // One step at the client point with the event's key modifiers; true when
    // one of the tool's drags took it.
    virtual bool Step(int nStep, MPoint pt, Qt::KeyboardModifiers modifiers) = 0;
};
