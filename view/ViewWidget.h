#pragma once

// What the study view's helpers ask of the view's widget, one small interface
// per helper, each holding only the calls that helper makes. The view
// implements them privately and hands each helper its own:
//
//   MCViewCursor            MCCellMapping: where the cursor is
//   MCZoomDisplay           MCViewZoomCommands: repaints, the zoom announced
//   MCSnapshotSurface       MCDragSnapshot: the view drawn into a snapshot
//   MCReformattedImagesHost MCReformattedImages: the document, cells fitted
//   MC3DCellHost            MCView3DCell: the parent of the 3D pane's widgets
//
// What the tools and the commands ask of the view is in ViewTool.h and
// ToolRoles.h.

#include "platform/PlatformTypes.h"

#include <QSize>

#include <cstdint>

class CHalvoraDoc;
class QImage;
class QPainter;
class QWidget;

class MCViewCursor {
public:
    // The cursor in client coordinates: where the last mouse event put it
    // while the mouse is over the view or captured, else the system's cursor.
    virtual MPoint CursorPosition() const = 0;

protected:
    ~MCViewCursor() = default;
};

class MCZoomDisplay {
public:
    // Repaints on the next paint.
    virtual void RepaintLater() = 0;
    // The zoom of the current mode's active cell, announced (ZoomChanged).
    virtual void AnnounceZoom(double zoom) = 0;

protected:
    ~MCZoomDisplay() = default;
};

class MCSnapshotSurface {
public:
    // The whole view drawn as a paint would draw it now, and the size and
    // device pixel ratio a snapshot of it takes.
    virtual void Render(QPainter& painter) = 0;
    virtual QSize ClientSize() const = 0;
    virtual qreal DevicePixelRatio() const = 0;
    // Repaints on the next paint.
    virtual void RepaintLater() = 0;

protected:
    ~MCSnapshotSurface() = default;
};

class MCReformattedImagesHost {
public:
    // The document shown; null for none.
    virtual CHalvoraDoc* ImagesDocument() = 0;
    // Gives a cell of the edit mode the bitmap's size and fits it; nothing
    // when there is no such cell.
    virtual void FitCellToBitmap(uint32_t nCell, const QImage& bitmap) = 0;
    // The images were built again or dropped (told once an operation is done).
    virtual void OnReformattedImagesReplaced() = 0;
    // Whether the paraxial cell shows the live paraxial (the vertical live
    // paraxial tool is chosen).
    virtual bool ShowsLiveParaxial() const = 0;

protected:
    ~MCReformattedImagesHost() = default;
};

class MC3DCellHost {
public:
    // The widget the pane's widgets are children of (the view).
    virtual QWidget& PaneParent() = 0;
    // Repaints on the next paint; takes the keyboard focus.
    virtual void RepaintLater() = 0;
    virtual void TakeFocus() = 0;

protected:
    ~MC3DCellHost() = default;
};
