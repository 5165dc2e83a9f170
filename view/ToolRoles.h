#pragma once

// What the study view's mouse tools and its annotation and line commands see
// of the view, one small interface per role. Each tool or command takes only
// the roles it calls, and each role is implemented by the view-side object
// that owns what it answers:
//
//   MCImagePicking      the active cell and the client <-> image mapping
//                       (MCCellMapping)
//   MCActiveAnnotations the active cell's annotation list (MCAnnotationCommands)
//   MCToolZoom          the active cell's zoom and panning (MCViewZoomCommands)
//   MCToolSnapshot      the drag snapshot (MCDragSnapshot)
//   MCAxialMapping      the line tools' mapping on the axial cell (MCCellMapping)
//   MCLineCommands      what the line tools ask of the line commands
//                       (MCPanoramicCommands)
//   MCReformattedCells  the panoramic and paraxial cells (the view)
//   MCMouseToolChoice   the mouse tool chosen (the view)
//   MCViewDialogs       modal dialogs and popups (the view)
//
// The role every tool has, the document, the gesture and repaints, is
// MCToolContext (ViewTool.h).

#include "paint/MouseTools.h"
#include "platform/PlatformTypes.h"

#include <cstdint>

class MCAnnotation;
class MCAnnotationList;
class MCLineSegment;
class MCPanoramicLine;
class MCViewCell;
class QDialog;
class QWidget;

// The active cell and the mapping between client and image pixels.
class MCImagePicking {
public:
    // The active cell's index (-1 for none) and the cell (null for none).
    virtual int ActiveCellIndex() const = 0;
    virtual const MCViewCell* ActiveCellMapping() const = 0;
    // Whether the client point lies on a cell's image (destination rectangle,
    // edges included).
    virtual bool IsOnImage(MPoint pt) const = 0;
    // The client point mapped to image pixels of the cell under it, limited to
    // its image; false (and the point unchanged) without such a cell.
    virtual bool MapToImage(MPoint* pPt) const = 0;
    // The cursor mapped in the cell under it; false without one.
    virtual bool MapCursorToImage(MPoint* pPt) const = 0;
    // The client point mapped through the active cell, limited to its image;
    // false without an active cell.
    virtual bool MapToActiveCell(MPoint* pPt) const = 0;
    // The client point mapped through the active cell, not limited to its image.
    virtual MPoint MapToActiveImage(MPoint pt) const = 0;
    // Keeps the end of a line from anchor inside the active cell's image (the
    // current frame, the paraxial or the panoramic image); false without one.
    virtual bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const = 0;
    // The size of the image in the active cell; false without one.
    virtual bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const = 0;

protected:
    ~MCImagePicking() = default;
};

// The annotation list of the active cell.
class MCActiveAnnotations {
public:
    // The active cell's annotation list (null for none, as in the cells
    // without a list of their own: EditCellHasAnnotations), and whose it is
    // as a cell of the edit mode (MCViewCells::AnnotationCell; -1 for none).
    virtual MCAnnotationList* ActiveAnnotationList() const = 0;
    virtual int ActiveAnnotationCell() const = 0;
    // Selects the annotation (null: none) in the active cell's list with its
    // owner's selection.
    virtual void SelectInActiveList(MCAnnotation* pAnnotation) = 0;

protected:
    ~MCActiveAnnotations() = default;
};

// The zoom and panning of the active cell.
class MCToolZoom {
public:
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

protected:
    ~MCToolZoom() = default;
};

// The drag snapshot.
class MCToolSnapshot {
public:
    // The snapshot of the zoom window (with the ants timer), of an annotation
    // drag (the annotation selected first) or of a point drag (nothing
    // selected); dropped again.
    virtual void BeginZoomWindowSnapshot() = 0;
    virtual void BeginAnnotationSnapshot(MCAnnotation& grabbed) = 0;
    virtual void BeginPointDragSnapshot() = 0;
    virtual void EndSnapshot() = 0;

protected:
    ~MCToolSnapshot() = default;
};

// The line tools' mapping on the axial image of cell 0.
class MCAxialMapping {
public:
    // The client point mapped to the axial image of cell 0 (clamped); false
    // without the cell.
    virtual bool MapToAxialImage(MPoint pt, MPoint* pImage) const = 0;
    // An image point of the axial image mapped to client pixels of cell 0.
    virtual MPoint AxialToClient(MPoint image) const = 0;
    // The rubber band's end from the client anchor toward the cursor kept in
    // the active cell, mapped to the axial image (clamped).
    virtual MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const = 0;
    // The index of the cell whose cell rectangle holds the point strictly.
    virtual int CellIndexAt(MPoint pt) const = 0;

protected:
    ~MCAxialMapping() = default;
};

// What the line tools ask of the line commands: the lines' defaults and the
// steps a drawn line ends with.
class MCLineCommands {
public:
    // Appends a copy of the segment to the current panoramic line's paraxials.
    virtual void AddParaxialLine(MCLineSegment* pSegment) = 0;
    // The current line's vertical live paraxial, once per line.
    virtual void StartVerticalLiveParaxial() = 0;
    // The continued line is current again; false when there was none.
    virtual bool RestoreContinuedLine(int64_t nLine) = 0;
    // The popup of a segment end point at the client point.
    virtual void ShowPanoramicPopup(MPoint pt) = 0;
    // The distance between and the length of generated paraxial lines, pixels.
    virtual int32_t ParaxialDistance() const = 0;
    virtual int32_t ParaxialLength() const = 0;

protected:
    ~MCLineCommands() = default;
};

// The panoramic and paraxial cells of the edit mode, and the current lines
// they show.
class MCReformattedCells {
public:
    // The panoramic cell shows the line's image; the paraxial cell the
    // segment's (a null segment empties it), or the line's live paraxial
    // (none without one); fitted or at the cell's zoom.
    virtual void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit) = 0;
    virtual void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit)
        = 0;
    virtual void ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit) = 0;
    virtual void ClearParaxialImage() = 0;
    // From the document's lines: both cells (fitted), the panoramic one (and
    // its paraxial one), the paraxial one.
    virtual void RefreshReformattedImages() = 0;
    virtual void RefreshPanoramicCell() = 0;
    virtual void RefreshParaxialCell() = 0;
    // Both cells follow the document's window.
    virtual void RefreshReformattedWindow() = 0;
    // The document's current paraxial or panoramic line deleted, with what
    // shows it and what was drawn on it.
    virtual void DeleteCurrentParaxialLine() = 0;
    virtual void DeleteCurrentPanoramicLine() = 0;

protected:
    ~MCReformattedCells() = default;
};

// The mouse tool the user chose.
class MCMouseToolChoice {
public:
    // The mouse tool chosen, and another one chosen as the user would.
    virtual MouseTool GetMouseTool() const = 0;
    virtual void SelectMouseTool(MouseTool tool) = 0;
    // The panoramic line tool continues the current line
    // (MCPanoramicLineTool::BeginContinuation); false when it cannot.
    virtual bool BeginContinuation() = 0;

protected:
    ~MCMouseToolChoice() = default;
};

// Modal dialogs and popups over the view.
class MCViewDialogs {
public:
    // Runs a modal dialog (exec, or the runner tests install); its result.
    virtual int RunDialog(QDialog& dialog) = 0;
    // The dialogs' parent (may be null), and the resolution at which the font
    // dialog measures heights in pixels.
    virtual QWidget* DialogParent() const = 0;
    virtual int DialogDpi() const = 0;
    // A client point in screen coordinates, where a popup opens.
    virtual MPoint ClientToGlobal(MPoint pt) const = 0;

protected:
    ~MCViewDialogs() = default;
};
