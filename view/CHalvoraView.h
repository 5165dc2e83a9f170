#pragma once

// The study view: the one widget in which the loaded series is shown. It
// divides its area into cells by the current ViewMode (one frame, the six
// cells of the edit mode, a page of four frames), keeps per cell a zoom and
// the mapping between image and client pixels (MCViewLayoutSet), owns the
// panoramic and paraxial images it asked the study volume for with their
// display bitmaps, and paints every cell's image with its corner texts and,
// over it, the annotations, measurements and dental lines.
//
// The cell model, the mapping, the zoom rules, the display bitmaps and the
// pictures of annotations and lines are plain code (MCViewLayout, ViewMapping,
// ViewZoom, DisplayBitmap, AnnotationPainter, LinePainter); the view applies
// them to its document and repaints.
//
// Zoom changes are announced through ZoomChanged (the main frame shows them
// in its Zoom combo). The class lives in these files, by concern:
//   CHalvoraView.cpp                  object, series loaded, layouts, view mode,
//                                     hit tests and mapping
//   CHalvoraViewZoom.cpp              zoom computations and commands, panning
//   CHalvoraViewImages.cpp            display bitmaps, reformatted images,
//                                     deleting the current lines
//   CHalvoraViewDraw.cpp              painting the cells and their captions
//   CHalvoraViewOverlays.cpp          annotations, measurements and lines over
//                                     the cells
//   CHalvoraViewDrag.cpp              drag snapshot, marching ants, tool reset
//   CHalvoraViewInput.cpp             mouse and keyboard dispatch, cursors
//   CHalvoraViewNavigate.cpp          pan, window/level and zoom tools
//   CHalvoraViewMeasure.cpp           arrow, distance, angle, text and erase
//                                     tools
//   CHalvoraViewMove.cpp              the move tool and its point drags
//   CHalvoraViewAnnotationCommands.cpp  commands on the selected annotation
//   CHalvoraViewLines.cpp             panoramic and paraxial line tools,
//                                     edit-lines drags, live paraxials
//   CHalvoraViewLineCommands.cpp      the panoramic popup's commands, Save and
//                                     Load MPR Lines
//   CHalvoraViewParaxials.cpp         Panoramic and Paraxial menu commands
//   CHalvoraView3D.cpp                the 3D pane of the edit mode
//   CHalvoraViewPrintImages.cpp       the print page's 3D, coronal and
//                                     sagittal images
// What the mouse tools do from one event to the next is one value, the
// gesture in progress (MCViewGesture): a drag, which the tools step through
// MCDragState, or a shape placed click by click. Every interruption (the
// series closed or loaded, a tool or view-mode change, the focus or the mouse
// grab lost, Escape) goes through CancelGesture.

#include "imaging/DistanceLabel.h"
#include "imaging/MCImage.h"
#include "platform/PlatformTypes.h"
#include "study/MCDocView.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/OrthoCentreDrag.h"
#include "view/DisplayBitmap.h"
#include "view/MC3DPane.h"
#include "view/MCViewGesture.h"
#include "view/MCViewLayoutSet.h"
#include "view/ViewMode.h"
#include "view/ViewZoom.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CDicomHeader;
class CHalvoraDoc;
class MCAnnotation;
class MCAnnotationList;
class MCBitmap;
class MCDlgAddAnnotation;
class QPainter;
class QDialog;
class QSlider;
class MCStatic;
struct MCLineDrawState;

// Image indices of DrawCellImage: a display position (0 and up) or a
// reformatted image.
enum CellImage : int {
    kCellImageParaxial = -1,
    kCellImagePanoramic = -2,
    kCellImageSagittal = -3,
    kCellImageCoronal = -4,
    kCellImage3D = -5, // and below: nothing is drawn
};

// Period of the marching ants of the zoom-window drag.
inline constexpr int kAntsIntervalMs = 50;

class CHalvoraView : public QWidget, public MCDocView {
    Q_OBJECT
public:
    // Builds the three layouts (single frame 1 x 1, four frames 2 x 2, the
    // edit mode's six cells) and starts in the edit mode.
    explicit CHalvoraView(QWidget* parent = nullptr);
    ~CHalvoraView() override;
    CHalvoraView(const CHalvoraView&) = delete;
    CHalvoraView& operator=(const CHalvoraView&) = delete;

    // The document shown (not owned); null for none. Setting it lays the
    // cells out again.
    void SetDocument(CHalvoraDoc* pDoc);
    CHalvoraDoc* GetDocument() const { return m_pDocument; }

    // ---- the document's calls (MCDocView) -----------------------------------
    // A new series is loaded into doc (which becomes the view's document):
    // reformatted images rebuilt, the OrthoMPR state reset, every layout laid
    // out again with the frame count, the edit mode's first cell active, the
    // tool state reset and the zoom policy applied to every cell.
    void OnSeriesLoaded(CHalvoraDoc& doc) override;
    // The series is about to close: its 3D pane, the shape being drawn, the
    // tool state and the reformatted images go, and the view repaints.
    void OnSeriesClosed() override;
    void Repaint() override { update(); }
    bool GetFourFramePage(int32_t& nFirst, int32_t& nCells) const override;
    void SetFourFramePageFirst(int32_t nFirst) override;
    void ResetCurrentLayoutFirst() override;

    // ---- layouts and cells ------------------------------------------------
    ViewMode GetViewMode() const { return ViewMode(m_nViewMode); }
    // Shows or hides the 3D pane with the mode, stores it, repaints, and
    // announces the zoom of the new mode's active cell.
    void SetViewMode(ViewMode mode);
    // The active cell of the current mode / of a mode; -1 without a document
    // or layout.
    int GetActiveCell() const;
    int GetActiveCellOfMode(ViewMode mode) const;
    MCViewLayout* GetLayout(ViewMode mode) const { return m_layouts.GetLayout(mode); }
    MCViewCell* GetCell(ViewMode mode, uint32_t nIndex) const { return m_layouts.GetCell(mode, nIndex); }
    uint32_t GetCellCount() const { return GetCellCountOfMode(GetViewMode()); }
    uint32_t GetCellCountOfMode(ViewMode mode) const;
    // The cell's zoom; 1.0 for a missing cell.
    double GetCellZoom(ViewMode mode, uint32_t nIndex) const;
    // The zoom of the current mode's active cell (cell 0 when the layout has
    // no such cell); 1.0 without a document.
    double GetActiveCellZoom() const;
    // Sets the image size of every cell and lays the layouts out over the
    // client area: Init keeps the cells' zoom, Update fits it again (at most 1).
    // Nothing without a document.
    void InitCellLayouts();
    void UpdateCellLayouts();

    // ---- hit tests and mapping (client <-> image pixels) -------------------
    // 1 + the index of the current mode's cell whose destination rectangle
    // holds the point (edges included); 0 for none or without a document.
    int CellFromPoint(MPoint pt) const;
    int CellFromCursor() const;
    // The index of the cell whose cell rectangle holds the point strictly; -1
    // for none or without a document.
    int CellIndexFromPoint(MPoint pt) const;
    void ScreenToImageUnclamped(uint32_t nCell, MPoint* pPt) const;
    // Mapped and limited to the cell's image; true when the cell exists.
    bool ScreenToImage(uint32_t nCell, MPoint* pPt) const;
    void ImageToScreen(uint32_t nCell, int* pX, int* pY) const;
    // With the cell under the point (destination rectangles); false and the
    // point unchanged when there is none.
    bool ScreenToImageAtPoint(MPoint* pPt) const;
    // The cursor's position, mapped in the cell under it (cell rectangles).
    bool ScreenToImageAtCursor(MPoint* pPt) const;
    // Keeps the end of a line from anchor inside the image of the active cell
    // (the current frame, the paraxial or the panoramic image); false without
    // such an image.
    bool ClipLineEndToImage(MPoint anchor, MPoint* pEnd) const;

    // ---- zoom ----------------------------------------------------------------
    double GetFitZoom(ViewMode mode, uint32_t nIndex) const;
    double GetFitWidthZoom(ViewMode mode, uint32_t nIndex) const;
    double GetFitHeightZoom(ViewMode mode, uint32_t nIndex) const;
    // Gives the cell this zoom (no limits), announces the active cell's zoom
    // and, with bRepaint, repaints. Nothing for a missing cell.
    void SetCellZoom(ViewMode mode, uint32_t nIndex, double zoom, bool bRepaint);
    // Every cell of the current mode (the Zoom combo); nothing without a document.
    void SetZoomAllCells(double zoom);
    // Pans a cell's image by (dx, dy) image pixels within the image's edges.
    void ScrollCell(ViewMode mode, uint32_t nIndex, int dx, int dy);
    void ScrollActiveCell(int dx, int dy);
    // Pans the active cell so that the image point lies at its centre, as far
    // as the edges allow.
    void CentreOnImagePoint(MPoint pt);
    // Zooms the active cell to a rectangle in client coordinates (the
    // zoom-window drag's).
    void ZoomToWindowRect(const MRect& rc);
    // One of the View > Zoom commands for every cell of the current mode.
    void ApplyZoomCommand(ZoomCommand command);
    void OnZoomActualSize() { ApplyZoomCommand(ZoomCommand::kActualSize); }
    void OnZoomIn() { ApplyZoomCommand(ZoomCommand::kZoomIn); }
    void OnZoomOut() { ApplyZoomCommand(ZoomCommand::kZoomOut); }
    void OnZoomFitOnScreen() { ApplyZoomCommand(ZoomCommand::kFitOnScreen); }
    void OnZoomFitWidth() { ApplyZoomCommand(ZoomCommand::kFitWidth); }
    void OnZoomFitHeight() { ApplyZoomCommand(ZoomCommand::kFitHeight); }
    // The update rule of the zoom, print and Load MPR Lines commands: a
    // document whose current frame image can be obtained.
    bool OnUpdateNeedsImage() const;

    // ---- display bitmaps and reformatted images -----------------------------
    // The image rendered through its window (RenderDisplayBitmap), then turned
    // by the view's orientation flags. Null for a null image or when memory
    // runs out.
    std::unique_ptr<QImage> CreateDisplayBitmap(const MCImage* pImage, bool bInvert) const;
    // Whether the current file is MONOCHROME1 (false without one).
    bool IsCurrentFileInverted() const;
    void RefreshPanoramicImage(CHalvoraDoc* pDoc);
    void RefreshParaxialImage(CHalvoraDoc* pDoc);
    void FreeReformattedImages();
    void RefreshReformattedImages();
    // After Invert Frame Order: the reformatted cells are cut across the
    // frames in their new order, and the 3D pane renders the float volume
    // built again in that order (the volume holds the frames in display order).
    void OnFrameOrderInverted();
    void DeleteCurrentParaxialLine();
    void DeleteCurrentPanoramicLine();
    // The current panoramic line's paraxial lines ("none" without a current line).
    // The document's current panoramic line; null without one.
    MCPanoramicLine* GetCurrentPanoramicLine() const;
    int64_t GetParaxialLineCount() const;
    MCLineSegment* GetParaxialLine(int64_t nIndex) const;
    int64_t GetCurrentParaxialIndex() const;
    // Appends a copy of the segment (made current) owned by the current
    // panoramic line's index; the caller keeps the segment.
    void AddParaxialLine(MCLineSegment* pSegment);
    // Gives the cell the bitmap's size, recomputes it for its zoom, then fits it.
    void FitCellToBitmap(uint32_t nCell, const QImage& bitmap);

    // ---- tool state and drag buffers ---------------------------------------
    // How an interrupted gesture ends (CancelGesture).
    enum class GestureEnd {
        kDrop, // Escape: what was placed goes
        kKeep, // a tool or view-mode change, focus or grab lost: a shape with
               // all its points is committed as its last click would commit it
        kSeriesGone, // the series closes or another loads: the document is not touched
    };
    // The one way a gesture is interrupted: the gesture is taken out first (the
    // view is idle from here on), then what it held ends by its kind and how:
    // a shape placed click by click is committed (kKeep, when complete) or
    // dropped; a line being drawn is dropped and the reformatted cells show
    // the document's lines again (a continued line is current again); an
    // OrthoMPR drag gets the full build of both planes in place of its last
    // preview; the drag snapshot, the ants timer and the mouse are released.
    void CancelGesture(GestureEnd how);
    // A tool change (and a load): the gesture is cancelled keeping what was
    // placed, then the first annotation of the new tool's kind is selected in
    // every frame.
    void ResetToolState();
    // What the gesture is placing or drawing, for painting and tests: the
    // arrow, distance or angle being placed, the panoramic line being drawn,
    // the paraxial line or angular live paraxial being drawn; null for none.
    const MCAnnotation* GetNewAnnotation() const;
    const MCPanoramicLine* GetDrawnLine() const;
    const MCLineSegment* GetDrawnSegment() const;
    bool IsDrawingPanoramic() const { return m_gesture.Is<MCPanoramicDrawing>(); }
    // The points the shape or line being placed has so far; 0 for none.
    int32_t GetClickCount() const;
    bool IsDrawingParaxial() const;
    bool IsAngularParaxialLive() const;
    // The zoom-window drag begins: the view as it is now becomes the snapshot
    // over which the marching ants are drawn.
    void BeginZoomWindowDrag();
    // The move tool grabbed an annotation (the gesture is its MCAnnotationMove):
    // the annotation is selected, the view without its annotation passes
    // becomes the snapshot, and the passes are drawn over it while the drag
    // lasts.
    void BeginAnnotationDrag(MCAnnotation& grabbed);
    // Drops the snapshot (the drag ends); nothing when there is none.
    void ReleaseOverlayDCs();
    bool HasDragSnapshot() const { return m_pSnapshot != nullptr; }
    // One step of the marching ants (the 50 ms timer): the phase moves on and
    // the outline is repainted over the snapshot. Nothing unless the
    // zoom-window drag runs with a snapshot.
    void OnTimer();
    // The ants timer of the zoom-window drag (50 ms).
    void StartAntsTimer() { m_antsTimer.start(); }
    void KillAntsTimer() { m_antsTimer.stop(); }
    bool IsAntsTimerActive() const { return m_antsTimer.isActive(); }

    // ---- mouse and keyboard input (CHalvoraViewInput.cpp) ----------------------
    // The dispatch of the mouse messages to the tools, in client coordinates.
    void OnLButtonDown(MPoint pt);
    void OnMouseMove(MPoint pt);
    void OnLButtonUp(MPoint pt);
    void OnRButtonDown(MPoint pt);
    // Key codes are Qt's. Escape abandons a shape being placed; while a
    // panoramic line is drawn Backspace takes its last segment back and Shift
    // (down, then up) adds and removes the last segment's paraxial lines.
    void OnKeyDown(int nKey);
    void OnKeyUp(int nKey);
    // One frame back (positive delta) or on per message, whatever the delta.
    void OnMouseWheel(int nDelta);
    // The cursor of the current tool and drag state; false when the widget's
    // own cursor applies.
    bool SetToolCursor();
    // Makes a cell of the current mode the active one and repaints. On the
    // four-frame page the cell's frame becomes the current frame.
    void ActivateCell(int nIndex);

    // ---- navigation tools (CHalvoraViewNavigate.cpp) ----------------------------
    // Step 0 button down, 1 move, 2 button up; true when the tool took the event.
    bool HandlePanTool(int nStep, MPoint pt);
    bool HandleWindowLevelTool(int nStep, MPoint pt);
    // The zoom in/out tool's left and right click at the cursor.
    bool ZoomInAtCursor();
    bool ZoomOutAtCursor();
    bool HandleZoomWindowTool(int nStep, MPoint pt);
    bool HandleDynamicZoomTool(int nStep, MPoint pt);

    // ---- annotation and measurement tools (CHalvoraViewMeasure.cpp) -------------
    // Two clicks place an arrow / a distance on the active cell's image.
    bool HandleArrowTool(int nStep, MPoint pt);
    bool HandleDistanceTool(int nStep, MPoint pt);
    // A click over an annotation of the active cell's list deletes it.
    bool HandleEraseTool(int nStep);
    // The first annotation of the active cell's list hit at the image point /
    // at the cursor; null for none.
    MCAnnotation* HitTestAnnotation(MPoint imagePoint) const;
    MCAnnotation* AnnotationAtCursor() const;
    // The annotation list of the active cell: the current frame's (cell 0),
    // the current paraxial line's (1), the current panoramic line's (2); null
    // for other cells or when there is no such frame or line.
    MCAnnotationList* GetActiveAnnotationList() const;
    // A new arrow (owned by the caller) over the active cell's image with the
    // automatic font size; null without an image.
    MCAnnotation* CreateArrowAnnotation(MPoint a, MPoint b) const;
    // A new distance (owned by the caller) over the active cell's image with
    // the default font size of the current frame's list; null without an image.
    MCAnnotation* CreateDistanceMeasurement(MPoint a, MPoint b) const;
    // The current measurement style (face, size, weight, italic, underline)
    // and a colour (COLORREF) on a new measurement.
    void ApplyMeasurementStyle(MCAnnotation& annotation, MColorRef color) const;
    // Three clicks place an angle: the vertex, the end of the first arm, the
    // end of the second arm; the degrees label sits beside the vertex.
    bool HandleAngleTool(int nStep, MPoint pt);
    // A click on an image opens the annotation dialog; on OK its text goes to
    // the active cell's list (or to every frame or line with its box ticked).
    bool HandleTextTool(int nStep, MPoint pt);
    // Runs the view's modal dialogs; tests replace it so that nothing blocks.
    std::function<int(QDialog&)> m_runDialog;
    // A new angle (owned by the caller) over the active cell's image with the
    // default font size of the current frame's list; null without an image.
    MCAnnotation* CreateAngleMeasurement(MPoint vertex, MPoint p1, MPoint p2) const;
    // The creation of an arrow, distance or angle ends other than by Escape
    // (another tool, another cell, another view mode): an arrow or distance
    // with two distinct points, or an angle with both arms placed, is
    // committed as its last click would commit it; anything less is dropped.
    void FinishNewAnnotation();

    // ---- annotation commands (CHalvoraViewAnnotationCommands.cpp) --------------
    // The first selected annotation of the active cell's list; null for none.
    MCAnnotation* GetSelectedAnnotation() const;
    // Selects the annotation hit at the image point with its owner's
    // selection and repaints; nothing when none is hit.
    void SelectAnnotationAt(MPoint imagePoint);
    // Selects the annotation (null: none) in the list of the active cell; false
    // when that cell holds no annotations.
    bool SelectInActiveCell(MCAnnotation* annotation);
    // Whether the selected annotation can go to the other frames or lines.
    bool CanAddToAll() const;
    // Delete: the selected text(s), arrow or measurement of the active list.
    void OnDeleteAnnotation();
    void OnDeleteArrow();
    void OnDeleteMeasurement();
    // Add to all: a copy (same id) into every other frame, or every other
    // paraxial or panoramic line, by the active cell.
    void OnAddAnnotationToAll();
    void OnAddArrowToAll();
    void OnAddMeasurementToAll();
    // Edit: the annotation dialog on the selected text; on OK the selected
    // texts of the active cell's list (of every frame or line with its box
    // ticked) become the dialog's annotation and are selected again.
    void OnEditAnnotation();
    // Colour and font: the colour or font dialog; on OK the selected arrows or
    // measurements of the active cell's list take it and are selected again.
    void OnArrowColor();
    void OnMeasurementColor();
    void OnMeasurementFont();
    // The right-click popup of the annotation under the point (texts, arrows,
    // measurements) through the prompt service; false when none was shown.
    bool ShowAnnotationPopup(MPoint pt);
    // Runs a command of the annotation popups by its id.
    void OnAnnotationCommand(int nId);

    // ---- the move tool (CHalvoraViewMove.cpp) -----------------------------------
    // Drags a whole annotation of the active cell's list; the release commits
    // the new offset as one undo step.
    bool HandleMoveTool(int nStep, MPoint pt);
    // Drag one end of an arrow or distance, or one point of an angle, in place.
    bool HandleMoveArrowPoint(int nStep, MPoint pt);
    bool HandleMoveDistancePoint(int nStep, MPoint pt);
    bool HandleMoveAnglePoint(int nStep, MPoint pt);
    // Kind of the first annotation of the active list hit at an image point /
    // at the cursor.
    bool IsTextAtPoint(MPoint imagePoint) const;
    bool IsArrowAtPoint(MPoint imagePoint) const;
    bool IsDistanceAtPoint(MPoint imagePoint) const;
    bool IsAngleAtPoint(MPoint imagePoint) const;
    bool IsTextAtCursor() const;
    bool IsArrowAtCursor() const;
    bool IsDistanceAtCursor() const;
    bool IsAngleAtCursor() const;
    // Client point mapped in the active cell: an arrow / distance end (with
    // its offset) or an angle point lies within 3 image pixels on both axes.
    bool IsArrowEndAtPoint(MPoint pt) const;
    bool IsDistanceEndAtPoint(MPoint pt) const;
    bool IsAngleVertexAtPoint(MPoint pt) const;

    // ---- dental line tools (CHalvoraViewLines.cpp) ----------------------------
    // All act only with a document and cell 0 active. Step 0 button down, 1
    // move, 2 button up. The panoramic line: clicks add points, the move
    // stretches the last segment (clipped to the cell), the right click
    // finishes it as the document's current line. Returns whether one is drawn.
    bool HandlePanoramicLineTool(int nStep, MPoint pt);
    // A right click: over a segment point of the current line (panoramic or
    // edit-lines tool, nothing being drawn) the point is grabbed for the
    // popup's commands; while drawing the line is finished. True when taken.
    bool OnPanoramicRightClick(MPoint pt);
    // Two clicks (or a click and a right click) add a paraxial line to the
    // current panoramic line. Returns whether one is drawn.
    bool HandleParaxialLineTool(int nStep, MPoint pt);
    bool FinishParaxialOnRightClick(MPoint pt);
    // The edit-lines drags of a panoramic segment point and of a paraxial end.
    bool HandleEditPanoramicPoint(int nStep, MPoint pt);
    bool HandleEditParaxialEnd(int nStep, MPoint pt);
    // An end point of a segment / a paraxial line of the current panoramic
    // line within 3 image pixels of the client point on cell 0.
    bool IsPanoramicPointAt(MPoint pt) const;
    bool IsParaxialEndAt(MPoint pt) const;
    // The live paraxial: its middle raster point (5 pixels) is dragged along
    // the panoramic line (always false); the angular one follows the mouse
    // from its first click until Escape or a tool change.
    bool IsLiveParaxialHandleAt(MPoint pt) const;
    bool HandleVerticalLiveParaxialTool(int nStep, MPoint pt);
    bool HandleAngularLiveParaxialTool(int nStep, MPoint pt);

    // ---- panoramic popup and MPR lines file (CHalvoraViewLineCommands.cpp) -------
    // The popup of a segment end point of the current line, opened by the right
    // click of the panoramic and edit-lines tools, through the prompt service.
    // Its commands find the point again from where it was opened (m_ptPopup).
    void ShowPanoramicPopup(MPoint pt);
    // Runs a command of the popup by its id when its update rule enables it.
    void OnPanoramicCommand(int nId);
    // The update rules: a document with cell 0 active, the panoramic line tool
    // and no line being drawn; Insert and Continue also need a current line
    // that does not open with a circle; Delete Paraxials a selected segment
    // that owns paraxial lines; Duplicate and Save a current line.
    bool OnUpdatePanoramicEditCommand() const;
    bool OnUpdateInsertPoint() const;
    bool OnUpdateDeleteParaxialsInSegment() const;
    bool OnUpdateCurrentLineCommand() const;
    // A line of one segment, or opening with a circle, is deleted whole.
    void OnDeleteSelectedPoint();
    void OnInsertPoint();
    // The current line becomes the line being drawn, from its last point; it
    // stays in the document until the continuation is finished (then replaced
    // by it, last in the list) and is current again when the drawing is
    // abandoned.
    void OnContinuePanoramicLine();
    void OnDuplicatePanoramicLine();
    void OnDeleteParaxialsInSegment();
    void OnGenerateParaxialsInSegment();
    // Every panoramic line with its paraxial lines to a file the user chooses,
    // and the lines of such a file added to the document's.
    void OnSaveMprLines();
    void OnLoadMprLines();
    // ---- the OrthoMPR tool (CHalvoraViewOrtho.cpp) -----------------------------
    // The cursor lies within 10 image pixels of the OrthoMPR centre in cell 0
    // or of the crosshair point in the sagittal or coronal cell.
    bool IsOrthoCentreAtCursor() const;
    bool IsOrthoDragging() const;
    // Grabs the centre there and drags it; both planes follow at preview
    // quality and get their full build on release.
    bool HandleOrthoMprCentre(int nStep, MPoint pt);

    // ---- paraxial navigation and properties (CHalvoraViewParaxials.cpp) --------
    // The Panoramic menu: delete the current or every panoramic line, and make
    // the first, previous, next or last line current (both images rebuilt).
    void OnDeleteCurrentPanoramic() { DeleteCurrentPanoramicLine(); }
    void OnDeleteAllPanoramics();
    void OnFirstPanoramic();
    void OnPreviousPanoramic();
    void OnNextPanoramic();
    void OnLastPanoramic();
    // The Paraxial menu, on the current panoramic line's paraxial lines; the
    // navigation rebuilds the paraxial image only.
    void OnDeleteCurrentParaxial() { DeleteCurrentParaxialLine(); }
    void OnDeleteAllParaxials();
    void OnFirstParaxial();
    void OnPreviousParaxial();
    void OnNextParaxial();
    void OnLastParaxial();
    // Runs the paraxial line properties dialog; on OK the view takes the new
    // distance and length (existing lines stay as they are).
    void OnParaxialProperties();
    // Update rules: at least one panoramic line; and the current one is not the
    // first / not the last.
    bool OnUpdateDeletePanoramics() const;
    bool OnUpdateFirstPanoramic() const;
    bool OnUpdateLastPanoramic() const;
    // The current panoramic line has paraxial lines; and the current one is not
    // the first / not the last.
    bool OnUpdateDeleteAllParaxials() const;
    bool OnUpdateDeleteCurrentParaxial() const { return OnUpdateDeleteAllParaxials(); }
    bool OnUpdateFirstParaxial() const;
    bool OnUpdateLastParaxial() const;
    bool OnUpdateParaxialProperties() const { return GetDocument() != nullptr; }
    // Gives the current panoramic line its vertical live paraxial at the start
    // of its first segment, once per line, with its image.
    void StartVerticalLiveParaxial();

    // ---- print page images (CHalvoraViewPrintImages.cpp) ------------------------
    // The study print's images, doubled in width and height; null when there
    // is nothing to show. The 3D pane's rendering (Get3DImage) cropped to its
    // content; the coronal and sagittal OrthoMPR images below a black band
    // that carries their name.
    std::unique_ptr<MCBitmap> GetPrint3DImage();
    std::unique_ptr<MCBitmap> GetPrintCoronalImage() const;
    std::unique_ptr<MCBitmap> GetPrintSagittalImage() const;

    // ---- the 3D pane of edit cell 5 (CHalvoraView3D.cpp) ----------------------
    // Creates the pane over the document's volume: the 3D window (through
    // m_create3DPane; "3D window could not be created   " when that fails), its
    // caption and its slider, shown only in the edit mode. While the volume is
    // being built the caption and slider come first and the window follows
    // (On3DVolumeBuilt). Nothing without the edit layout's sixth cell, or
    // without a volume either built or being built.
    void Create3DPane();
    // The document's build ended: the window gets the new volume, or there is
    // no pane at all when it could not be built.
    void On3DVolumeBuilt(bool bBuilt);
    // The caption's status: how far the volume and the window are until the
    // first frame, then the slices missing from the volume, if any.
    void Update3DStatus();
    // Destroys the 3D window, the caption and the slider.
    void Destroy3DPane();
    // Moves the pane's widgets to the sixth cell (after a resize).
    void Place3DPane();
    // The slider's end of tracking: its position / 100 becomes the threshold.
    void On3DSliderEnd();
    // The current 3D rendering (for the print page), once the volume and the
    // window are ready (it waits for them); a null image without a 3D window.
    QImage Get3DImage();
    MC3DPane* Get3DPane() const { return m_p3DPane.get(); }
    MCStatic* Get3DCaption() const { return m_pCaption3D; }
    QSlider* Get3DSlider() const { return m_pSlider3D; }
    // Makes the 3D window; the application installs it (without it the pane
    // has caption and slider but no window).
    MC3DPaneFactory m_create3DPane;

    // ---- painting --------------------------------------------------------------
    // The whole view: black, then the current mode's cells.
    void Render(QPainter& painter);
    virtual void DrawViewMode(QPainter& painter, ViewMode mode);
    // Image d of a cell (a display position, or a CellImage) drawn from the
    // source rectangle into the destination rectangle, with the corner texts
    // of frames when annotations are shown.
    void DrawCellImage(QPainter& painter, int d, double zoom, const MRect& rcDest, const MRect& rcSource);

    // ---- annotations, measurements and lines over the cells ------------------
    // The list passes: the items of one kind of the list of image kind (0 the
    // frame at display position d, 1 the current paraxial line, 2 the current
    // panoramic line), mapped through cell (-1: the cell of the same number as
    // the kind). The annotation being created comes first when cell is the
    // active cell. Texts and arrows only while shown, distances and angles too.
    void DrawTextAnnotations(QPainter& painter, int d, int kind, int cell = -1);
    void DrawArrows(QPainter& painter, int d, int kind, int cell = -1);
    void DrawDistances(QPainter& painter, int d, int kind, int cell = -1);
    void DrawAngles(QPainter& painter, int d, int kind, int cell = -1);
    // One item through a cell of the current mode.
    void DrawTextAnnotation(QPainter& painter, int cell, const MCAnnotation& a);
    void DrawArrow(QPainter& painter, int cell, const MCAnnotation& a);
    // A distance on a frame (bReformatted false) or on a reformatted image,
    // labelled with the spacing of that image's pixels.
    void DrawDistance(QPainter& painter, int cell, const MCAnnotation& a, bool bReformatted);
    void DrawAngle(QPainter& painter, int cell, const MCAnnotation& a);
    // A pass for the current frame, then (edit mode) the paraxial and
    // panoramic images: what the annotation drag draws over its snapshot.
    void DrawAllTextAnnotations(QPainter& painter);
    void DrawAllArrows(QPainter& painter);
    void DrawAllDistances(QPainter& painter);
    void DrawAllAngles(QPainter& painter);
    // The panoramic and paraxial lines on cell 0.
    void DrawParaxialLines(QPainter& painter);
    void DrawPanoramicLines(QPainter& painter);
    // The crossing of the current paraxial line on cell 0 and its column on
    // the panoramic cell; the OrthoMPR cut lines (OrthoMPR tool only).
    void DrawCurrentPoints(QPainter& painter, int cell);
    void DrawOrthoLines(QPainter& painter, int cell);

    // ---- members ---------------------------------------------------------------
    std::unique_ptr<MCImage> m_pParaxialImage;
    std::unique_ptr<MCImage> m_pLiveParaxialImage;
    std::unique_ptr<MCImage> m_pPanoramicImage;
    std::unique_ptr<QImage> m_pParaxialBitmap;
    std::unique_ptr<QImage> m_pLiveParaxialBitmap;
    std::unique_ptr<QImage> m_pPanoramicBitmap;
    // How display bitmaps are turned; flipped top to bottom by the user option
    // "UpsideDown".
    MCDisplayOrientation m_orientation;
    int32_t m_nParaxialDistance = 0;
    int32_t m_nParaxialLength = 0;
    int32_t m_nViewMode = kViewModeEdit;
    int32_t m_nDistanceUnit = kUnitMillimetre;
    // The gesture in progress, the only state of the mouse tools that lasts
    // from one event to the next.
    MCViewGesture m_gesture;
    // Client point of the last panoramic popup: its commands find the segment
    // end point there again.
    MPoint m_ptPopup;
    MCViewLayoutSet m_layouts;

signals:
    // A zoom changed: the zoom of the current mode's active cell.
    void ZoomChanged(double zoom);
    // The user's input may have changed what the commands' update rules read
    // (lines, paraxial lines, annotations, the current frame, the selection):
    // sent after every button, key and wheel event the view handled.
    void CommandStatesMayHaveChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The keyboard focus goes elsewhere (a modal dialog opens, another window
    // is activated): a drag ends, since its button-up will not come here.
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Whose annotations the active cell shows, as a cell of the edit mode:
    // kEditCellAxial for the current frame, kEditCellParaxial or
    // kEditCellPanoramic for the lines' lists, -1 for none. Every cell of the
    // four-frame page shows a frame; the active one is the current frame's.
    int GetAnnotationCell() const;
    // The four-frame page's active cell follows the current frame.
    void SyncFourFrameActiveCell();
    // The selected annotation when it is of one of the kinds (b may be 0).
    MCAnnotation* SelectedOfKind(int32_t a, int32_t b = 0) const;
    void DeleteSelectedOfKind(int32_t a, int32_t b, bool bAllSelected);
    void AddSelectedToAll(int32_t a, int32_t b);
    void ColorSelectedOfKind(int32_t a, int32_t b);
    // Selects the record with the id in the active cell's list again, with
    // the selection of its owner (the document, the paraxial or panoramic line).
    void ReselectAnnotation(int32_t nId);
    // Runs the annotation dialog through m_runDialog (or exec); its result.
    int RunAnnotationDialog(MCDlgAddAnnotation& dialog);
    // The shape of a kind being placed; null when none is.
    MCShapePlacement* ShapeBeingPlaced(int32_t nKind);
    // The last click of a creation: the placement ends and a copy of its
    // arrow, distance or angle goes to the active cell's list (a distance only
    // with a length).
    void CommitNewAnnotation();
    // The placement ends and its shape goes.
    void DropNewAnnotation();
    // An arrow or distance with two distinct points, an angle with both arms.
    static bool IsPlacementComplete(const MCShapePlacement& placement);
    // The arrow and distance end drags share their steps.
    bool HandleMoveLinePoint(int nStep, MPoint pt, int32_t nKind);
    // The release of a whole-annotation move: the new offset as one undo step.
    void CommitAnnotationMove(const MCAnnotationMove& move);
    // The release of a point drag: the annotation stays as dragged.
    void EndPointDrag();
    // The list the active cell's annotations are in, by its key, and the list
    // and annotation a key and id name now; null when gone.
    MCAnnotationListKey ActiveAnnotationListKey() const;
    MCAnnotationList* AnnotationListOf(const MCAnnotationListKey& key) const;
    MCAnnotation* FindAnnotation(const MCAnnotationListKey& key, int32_t nId) const;
    bool IsLineEndAtPoint(MPoint pt, int32_t nKind) const;
    int32_t KindAtPoint(MPoint imagePoint) const;
    int32_t KindAtCursor() const;
    // The layouts over the client rectangle with the cells' image sizes.
    void LayOutCells(bool bRecomputeZoom, bool bWithReformatted);
    void AnnounceZoom();
    MCViewCell* GetActiveCellObject() const;
    // The size of the image in the active cell (frame, paraxial or panoramic).
    bool GetActiveImageSize(int32_t* pWidth, int32_t* pHeight) const;
    // The cursor in client coordinates: where the last mouse event put it
    // while the mouse is over the view or captured, else the system's cursor.
    MPoint CursorPosition() const;
    void ZoomAtCursor(bool bIn);
    // The window/level drag at pt, from where it began: followed by the
    // current frame while the mouse moves, applied by the document's rule
    // (every frame or the current one) at the release.
    void DragWindowTo(const MCWindowLevelDrag& drag, MPoint pt, bool bRelease);

    // Helpers of the line tools.
    bool IsLineToolCellActive() const;
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const;
    // The rubber band's end from the client anchor toward the cursor kept in
    // the active cell, mapped to the axial image (clamped).
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const;
    void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit);
    // The paraxial cell shows the segment's image; a null segment empties it.
    void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit);
    void ShowBitmapInCell(uint32_t nCell, const QImage& bitmap, bool bFit);
    // The paraxials of the drawn line's last segment, regenerated while Shift is held.
    void UpdateShiftParaxials(MCPanoramicLine& drawn, bool bShift);
    // Step 1 of the panoramic line tool with Shift as given.
    void StretchPanoramicLine(MPoint pt, bool bShift);
    // The drawing of a panoramic or paraxial line, or the angular live
    // paraxial, ends without a line: the cells show the document's lines
    // again (a continued line is current again).
    void EndLineDrawing(MCViewGesture::Kind& ended);
    // Makes a panoramic line current (nothing for an index outside the list)
    // and rebuilds both images; makes a paraxial line of the current line
    // current and shows its image fitted (the old image stays when there is
    // none). Both repaint.
    void SelectPanoramicLine(int64_t nIndex);
    void SelectParaxialLine(int64_t nIndex);
    void FinishPanoramicLine();
    void FinishParaxialLine();
    // The continued line (an index into the document's lines) is current
    // again (the continuation is abandoned); false when there was none.
    bool RestoreContinuedLine(int64_t nLine);
    // The edit-lines drags of a segment end point (through MCDragState): the
    // end under the client point (segments in order, start before end, 3
    // pixels) as *pSegment and *pEnd, the segment a drag holds (null when it
    // is gone), the cursor's point for the grabbed end kept in the image along
    // the line from the other end (*pOther), and the release.
    bool GrabSegmentEnd(const std::vector<std::unique_ptr<MCLineSegment>>& segments, MPoint pt,
        int64_t* pSegment, int32_t* pEnd) const;
    MCLineSegment* SegmentOf(const MCSegmentEndDrag& drag) const;
    MPoint DraggedSegmentEnd(const MCLineSegment& segment, int32_t nEnd, MPoint pt, MPoint* pOther) const;
    void EndSegmentDrag();
    // The segment of the current line with an end point at the client point
    // where the panoramic popup was opened; *pWhich 0 start, 1 end.
    MCLineSegment* FindSelectedSegment(int32_t* pWhich) const;
    bool IsPanoramicCommandEnabled(int nId) const;
    // The OrthoMPR drag's client point in the image being dragged in: the
    // axial image (clamped), or a plane image at the size of its full build,
    // also while the cell shows a preview; false without its cell.
    bool MapOrthoDragPoint(OrthoDragImage image, MPoint* pPt) const;
    // The full build of both planes through the centre, in place of a
    // preview, and the plane cells showing full builds: their image sizes,
    // both axes at the x zoom.
    void BuildOrthoPlanesInFull();
    void ShowOrthoPlanes();
    // The plane cells after a preview build: the preview's pixels shown at the
    // size of the full image.
    void ShowOrthoPreview();

    // What one cell shows over its image: the lines (cell 0), the crossing,
    // the OrthoMPR lines and, unless an annotation is being moved, the four
    // list passes of image kind for display position d.
    void DrawCellOverlays(QPainter& painter, ViewMode mode, int cell, int d, int kind);
    // The annotation list of an image kind (null when it has none or is hidden).
    const MCAnnotationList* GetAnnotationList(int d, int kind) const;
    // One list pass: kind of annotation, the painter of one item.
    template <typename PaintItem>
    void DrawListPass(
        QPainter& painter, int d, int kind, int cell, int32_t annotationKind, PaintItem paintItem);
    using ListPass = void (CHalvoraView::*)(QPainter&, int, int, int);
    void DrawAllPasses(QPainter& painter, ListPass pass);
    // The cell that shows the current frame in the current mode (-1 for none).
    int CurrentFrameCell() const;
    MCLineDrawState LineDrawState() const;
    // The segment of the current panoramic line that the popup or an
    // edit-lines drag holds; null for none.
    const MCLineSegment* SelectedSegment() const;
    // The view as drawn now, for a drag snapshot.
    std::unique_ptr<QPixmap> RenderSnapshot();

    CHalvoraDoc* m_pDocument = nullptr;
    // The 3D window of the pane, over the document's volume or, while that is
    // being built, without one yet.
    void Create3DWindow();

    // After the first paint that follows a load: the volume build starts and
    // the new 3D window is shown (Start3D, from the event loop).
    void Start3DAfterPaint();
    void Start3D();

    // After a load the view is painted a second time, on its own, once the
    // first paint is out: that first one is flushed together with the info
    // bar, its frame slider and the 3D pane's caption strip, and Qt 6.4 can
    // lose most of the view's area when it unites their regions for the flush
    // (the screen then keeps the previous picture until something else
    // paints the view).
    bool m_bPaintAgainAlone = false;

    std::unique_ptr<MC3DPane> m_p3DPane;
    bool m_b3DWindowHeld = false;
    bool m_b3DBuildPending = false;
    QTimer m_3DStatusTimer; // the caption follows the preparation
    MCStatic* m_pCaption3D = nullptr;
    QSlider* m_pSlider3D = nullptr;
    // The view as it was when a zoom-window or annotation drag began; paint
    // then shows it with the drag's overlay (ants or annotations) on top.
    std::unique_ptr<QPixmap> m_pSnapshot;
    QTimer m_antsTimer;
    // Where the last mouse event put the cursor, while the mouse is over the
    // view or a drag runs.
    std::optional<MPoint> m_eventCursor;
};

// A frame bitmap's source rectangle drawn into a destination rectangle
// without smoothing, then, with bShowTexts, the corner texts of the file.
void DrawFrameImage(QPainter& painter, int d, const CDicomHeader* pFile, int windowCentre, int windowWidth,
    const MRect& rcDest, const MRect& rcSource, const QImage* pBitmap, bool bShowTexts, double zoom);
