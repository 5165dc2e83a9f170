#pragma once

// What the study view's helpers ask of the view itself, the widget: where the
// cursor is, repaints, the view drawn into a drag snapshot, its zoom
// announced, modal dialogs and screen positions; the one cancel of the
// gesture, the mouse tool chosen and the panoramic line tool's continuation;
// and the view's own steps for the reformatted cells and for deleting the
// current lines. The view implements it privately and hands it to the
// helpers that need it.

#include "paint/MouseTools.h"
#include "platform/PlatformTypes.h"
#include "view/ViewTool.h"

#include <QSize>

#include <cstdint>

class MCLineSegment;
class MCPanoramicLine;
class QDialog;
class QPainter;
class QWidget;

class MCViewWidget {
public:
    // ---- the widget -------------------------------------------------------------
    // The cursor in client coordinates: where the last mouse event put it
    // while the mouse is over the view or captured, else the system's cursor.
    virtual MPoint CursorPosition() const = 0;
    // Repaints now (what follows the mouse) or on the next paint.
    virtual void RepaintNow() = 0;
    virtual void RepaintLater() = 0;
    // The whole view drawn as a paint would draw it now, and the size and
    // device pixel ratio a snapshot of it takes.
    virtual void Render(QPainter& painter) = 0;
    virtual QSize ClientSize() const = 0;
    virtual qreal DevicePixelRatio() const = 0;
    // The zoom of the current mode's active cell, announced (ZoomChanged).
    virtual void AnnounceZoom(double zoom) = 0;
    // Runs a modal dialog (exec, or the runner tests install); its result.
    virtual int RunDialog(QDialog& dialog) = 0;
    // The dialogs' parent (may be null), and the resolution at which the font
    // dialog measures heights in pixels.
    virtual QWidget* DialogParent() const = 0;
    virtual int DialogDpi() const = 0;
    // A client point in screen coordinates, where a popup opens.
    virtual MPoint ClientToGlobal(MPoint pt) const = 0;

    // ---- the gesture and the mouse tools ------------------------------------------
    // Ends the gesture as every interruption does (its tool's Cancel included).
    virtual void CancelGesture(GestureEnd how) = 0;
    virtual MouseTool GetMouseTool() const = 0;
    virtual void SelectMouseTool(MouseTool tool) = 0;
    // The panoramic line tool continues the current line
    // (MCPanoramicLineTool::BeginContinuation); false when it cannot.
    virtual bool BeginContinuation() = 0;

    // ---- the reformatted cells and the current lines ---------------------------------
    // The panoramic cell shows the line's image; the paraxial cell the
    // segment's (a null segment empties it), or the line's live paraxial;
    // fitted or at the cell's zoom.
    virtual void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit) = 0;
    virtual void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit)
        = 0;
    virtual void ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit) = 0;
    // The document's current paraxial or panoramic line deleted, with what
    // shows it and what was drawn on it.
    virtual void DeleteCurrentParaxialLine() = 0;
    virtual void DeleteCurrentPanoramicLine() = 0;

protected:
    ~MCViewWidget() = default;
};
