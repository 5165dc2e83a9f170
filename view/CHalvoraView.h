#pragma once

// The study view: the one widget in which the loaded series is shown. It
// divides its area into cells by the current ViewMode (one frame, the
// edit cells, a page of four frames), keeps per cell a zoom and
// the mapping between image and client pixels (MCViewLayoutSet), owns the
// panoramic and paraxial images it asked the study volume for with their
// display bitmaps, and paints every cell's image with its corner texts and,
// over it, the annotations, measurements and dental lines.
//
// The cell model, the mapping, the zoom rules, the display bitmaps and the
// pictures of annotations, lines and overlays are plain code in paint/
// (MCViewLayout, ViewMapping, CellZoom, DisplayBitmap, AnnotationPainter,
// LinePainter, MCOverlayPainter); the view applies them to its document and
// repaints.
//
// The mouse tools are plain objects (ViewTool: NavigationTool, PlacementTool,
// MoveTool, LineTool, OrthoTool), one per mouse tool in a table, each with its
// cursor; the view owns the tool chosen, maps the events and hands them to the
// current tool or to the tool whose gesture runs. What the tools do from one
// event to the next is one value, the gesture in progress (MCViewGesture).
// Every interruption (the series closed or loaded, a tool or view-mode
// change, the focus or the mouse grab lost, Escape) goes through
// CancelGesture, which hands what the gesture held to its tool.
//
// The document, the layouts, the mode and the active cells are one plain
// object, MCViewCells. The helpers the view owns, each reached through one
// accessor, take it and the one small interface of the widget they call
// (ViewWidget.h, implemented privately here): MCCellMapping (hit tests and
// mapping), MCViewZoomCommands (zoom commands, panning), MCDragSnapshot (drag
// snapshot, marching ants), MCAnnotationCommands (the active cell's
// annotations), MCPanoramicCommands (the dental line commands),
// MCReformattedImages, MCView3DCell (the edit mode's 3D pane),
// MCViewPrintImages (the print page's images) and MCOrthoCells (the OrthoMPR
// cells). The tools and the commands get each role they call (ToolRoles.h)
// from the helper that owns it, and from the view what only the widget does:
// the reformatted cells, the mouse tool chosen and the dialogs.
//
// Zoom changes are announced through ZoomChanged (the main frame shows them
// in its Zoom combo), tool changes through MouseToolChanged. The class lives
// in CHalvoraView.cpp (object, series loaded, layouts, view mode, the widget's
// services), CHalvoraViewDraw.cpp (painting the cells), CHalvoraViewInput.cpp
// (mouse and keyboard, cursors), CHalvoraViewTools.cpp (the mouse tool and
// the tool table), CHalvoraViewDrag.cpp (the cancel of the gesture, tool
// reset), CHalvoraViewImages.cpp (the frame order inverted, the current lines
// deleted) and CHalvoraViewLines.cpp (the line tools' cells).

#include "imaging/MCImage.h"
#include "paint/MouseTools.h"
#include "paint/PrintSource.h"
#include "paint/ViewMode.h"
#include "platform/PlatformTypes.h"
#include "study/MCDocView.h"
#include "view/MCReformattedImages.h"
#include "view/MCViewGesture.h"
#include "view/MCViewState.h"
#include "view/OrthoCells.h"
#include "view/ToolRoles.h"
#include "view/View3DCell.h"
#include "view/ViewCells.h"
#include "view/ViewPrintImages.h"
#include "view/ViewTool.h"
#include "view/ViewWidget.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CHalvoraDoc;
class MCAnnotationCommands;
class MCCellMapping;
class MCDragSnapshot;
class MCPanoramicCommands;
class MCPanoramicLineTool;
class QPainter;
class QDialog;
class MCViewTool;
class MCViewZoomCommands;
class MCZoomTool;
struct MCOverlayScene;

class CHalvoraView : public QWidget,
                     public MCDocView,
                     public MCPrintSourceView,
                     private MCViewCursor,
                     private MCZoomDisplay,
                     private MCSnapshotSurface,
                     private MCReformattedImagesHost,
                     private MC3DCellHost,
                     private MCReformattedCells,
                     private MCMouseToolChoice,
                     private MCViewDialogs {
    Q_OBJECT
public:
    // Builds the three layouts (single frame 1 x 1, four frames 2 x 2, the
    // edit cells) and starts in the edit mode.
    explicit CHalvoraView(QWidget* parent = nullptr);
    ~CHalvoraView() override;
    CHalvoraView(const CHalvoraView&) = delete;
    CHalvoraView& operator=(const CHalvoraView&) = delete;

    // The document shown (not owned); null for none. Setting it lays the
    // cells out again. The style of each record the document selects becomes
    // the view's current style of its kind.
    void SetDocument(CHalvoraDoc* pDoc);
    CHalvoraDoc* GetDocument() { return m_cells.Document(); }
    const CHalvoraDoc* GetDocument() const { return m_cells.Document(); }

    // What the view shows (the View menu's toggles), its zoom policy and the
    // current text styles. The view repaints when a class of drawn objects is
    // shown or hidden, and builds the frame bitmaps again for the overlays.
    MCViewState& State() { return m_state; }
    const MCViewState& State() const { return m_state; }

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
    // A shape being placed on another frame than the current one ends, as
    // Escape ends it: its points were picked on that frame.
    void OnCurrentFrameChanged() override;
    // The paraxial and panoramic cells show other images (or the same built
    // again): a shape being placed on one of them ends, as does a paraxial
    // line being drawn for a panoramic line that is no longer current, as
    // Escape ends them.
    void OnReformattedImagesReplaced() override;

    // ---- layouts and cells ------------------------------------------------
    ViewMode GetViewMode() const { return m_cells.Mode(); }
    // Shows or hides the 3D pane with the mode, stores it, repaints, and
    // announces the zoom of the new mode's active cell.
    void SetViewMode(ViewMode mode);
    // The active cell of the current mode; -1 without a document or layout.
    int GetActiveCell() const { return m_cells.ActiveCell(); }
    // A mode's layout and a cell of it; null for none.
    MCViewLayout* GetLayout(ViewMode mode) { return m_cells.GetLayout(mode); }
    MCViewCell* GetCell(ViewMode mode, uint32_t nIndex) { return m_cells.GetCell(mode, nIndex); }
    uint32_t GetCellCount() const { return m_cells.CellCount(); }
    uint32_t GetCellCountOfMode(ViewMode mode) const { return m_cells.CellCountOfMode(mode); }
    // Sets the image size of every cell and lays the layouts out over the
    // client area: Init keeps the cells' zoom, Update fits it again (at most 1).
    // Nothing without a document.
    void InitCellLayouts();
    void UpdateCellLayouts();

    // ---- hit tests and mapping (client <-> image pixels) -------------------
    // The cells of the current mode under client points, and the mapping
    // between client and image pixels in them (CellMapping.h).
    const MCCellMapping& Mapping() const { return *m_pMapping; }
    // The cursor in client coordinates: where the last mouse event put it
    // while the mouse is over the view or captured, else the system's cursor.
    MPoint CursorPosition() const override;

    // ---- zoom (ViewZoomCommands.h) -------------------------------------------
    // The cells' fit zooms and zoom, the View > Zoom commands, panning.
    MCViewZoomCommands& Zoom() { return *m_pZoom; }

    // ---- display bitmaps and reformatted images -----------------------------
    // The panoramic and paraxial images of the edit mode's cells, their
    // display bitmaps and the orientation they are turned by.
    MCReformattedImages& Images() { return m_images; }
    // After Invert Frame Order: the reformatted cells are cut across the
    // frames in their new order, and the 3D pane renders the float volume
    // built again in that order (the volume holds the frames in display order).
    void OnFrameOrderInverted();
    // Has the document delete its current paraxial / panoramic line, lets go
    // of what drew on it and shows the lines that are left.
    void DeleteCurrentParaxialLine() override;
    void DeleteCurrentPanoramicLine() override;
    // Gives the cell the bitmap's size, recomputes it for its zoom, then fits it.
    void FitCellToBitmap(uint32_t nCell, const QImage& bitmap) override
    {
        ShowBitmapInCell(nCell, bitmap, true);
    }

    // ---- tool state and drag buffers ---------------------------------------
    // How an interrupted gesture ends (CancelGesture).
    using GestureEnd = ::GestureEnd;
    // The gesture in progress, the only state of the mouse tools that lasts
    // from one event to the next, and what it is placing or drawing. Only the
    // tools (and the commands) change it, through their context.
    const MCViewGesture& Gesture() const { return m_gesture; }
    // The one way a gesture is interrupted: the gesture is taken out first (the
    // view is idle from here on), then what it held ends by its kind and how:
    // a shape placed click by click is committed (kKeep, when complete) or
    // dropped; a line being drawn is dropped and the reformatted cells show
    // the document's lines again (a continued line is current again); an
    // OrthoMPR drag gets the full build of both planes in place of its last
    // preview; the drag snapshot, the ants timer and the mouse are released.
    void CancelGesture(GestureEnd how);
    // The snapshot of a zoom-window or annotation drag and the marching ants
    // (DragSnapshot.h).
    MCDragSnapshot& DragSnapshot() { return *m_pDragSnapshot; }

    // ---- the mouse tool (CHalvoraViewTools.cpp) ---------------------------------
    // The mouse tool the user chose (the panoramic line tool at start) and the
    // zoom tool's mode (zoom in/out at start). The view is their one owner:
    // selecting a tool (also the one already chosen) ends the gesture keeping
    // what was placed, selects the first annotation of the tool's kind in
    // every frame and sends MouseToolChanged. SelectZoomTool chooses the zoom
    // tool in a mode.
    MouseTool GetMouseTool() const override { return m_nMouseTool; }
    // Whether a mouse tool id has its tool object: every id from kToolPan up
    // to kToolCount does.
    bool HasTool(MouseTool tool) const;
    ZoomMode GetZoomMode() const;
    void SelectMouseTool(MouseTool tool) override;
    void SelectZoomTool(ZoomMode mode);

    // ---- mouse and keyboard input (CHalvoraViewInput.cpp) ----------------------
    // The dispatch of the mouse messages to the tools, in client coordinates,
    // with the key modifiers the event carries (the keyboard is never asked).
    void OnLButtonDown(MPoint pt, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void OnMouseMove(MPoint pt, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void OnLButtonUp(MPoint pt, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void OnRButtonDown(MPoint pt, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Key codes are Qt's. Escape abandons a shape being placed; while a
    // panoramic line is drawn Backspace takes its last segment back and Shift
    // (down, then up) adds and removes the last segment's paraxial lines.
    void OnKeyDown(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void OnKeyUp(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // One frame back (positive delta) or on per message, whatever the delta.
    void OnMouseWheel(int nDelta);
    // The cursor of the current tool and drag state; false when the widget's
    // own cursor applies.
    bool SetToolCursor();
    // Makes a cell of the current mode the active one and repaints. On the
    // four-frame page the cell's frame becomes the current frame.
    void ActivateCell(int nIndex);

    // ---- the tools' context (ViewTool.h) --------------------------------------------
    // What the mouse tools see of the view (tests): tests and benchmarks set
    // up gestures and new shapes through it as the tools do.
    MCToolContext& ToolContext();

    // ---- annotations of the active cell (AnnotationCommands.h) ---------------------
    // The active cell's list, its hit tests, the selection and the commands on
    // the selected annotation with their popups.
    MCAnnotationCommands& Annotations();
    // Runs the view's modal dialogs (exec without one); tests install one
    // that does not block.
    void SetDialogRunner(std::function<int(QDialog&)> run) { m_runDialog = std::move(run); }
    // The creation of an arrow, distance or angle ends other than by Escape
    // (another tool, another cell, another view mode): an arrow or distance
    // with two distinct points, or an angle with both arms placed, is
    // committed as its last click would commit it; anything less is dropped.
    void FinishNewAnnotation();

    // ---- the dental line commands (MCPanoramicCommands) ---------------------------
    // The panoramic popup's commands, Save and Load MPR Lines, the Panoramic
    // and Paraxial menus and the paraxial line properties.
    MCPanoramicCommands& PanoramicCommands();

    // ---- the OrthoMPR tool (OrthoTool) ----------------------------------------------
    // Where the centre can be grabbed and the plane cells (MCOrthoCells).
    MCOrthoCells& OrthoCells() { return *m_pOrthoCells; }

    // ---- print page images and the 3D pane ----------------------------------------
    // The study print's 3D, coronal and sagittal images (MCViewPrintImages).
    MCPrintSource& PrintSource() override { return *m_pPrintImages; }
    // The 3D pane of edit cell 5: its window, caption and slider.
    MCView3DCell& Pane3D() { return *m_p3DCell; }

    // ---- painting --------------------------------------------------------------
    // The whole view: black, then the current mode's cells.
    void Render(QPainter& painter) override;
    // A cell's image drawn from the source rectangle into the destination
    // rectangle, with the corner texts of frames when annotations are shown.
    void DrawCellImage(
        QPainter& painter, const CellImage& image, double zoom, const MRect& rcDest, const MRect& rcSource);

signals:
    // A zoom changed: the zoom of the current mode's active cell.
    void ZoomChanged(double zoom);
    // The user's input may have changed what the commands' update rules read
    // (lines, paraxial lines, annotations, the current frame, the selection):
    // sent after every button, key and wheel event the view handled.
    void CommandStatesMayHaveChanged();
    // Another mouse tool or zoom mode was selected (GetMouseTool, GetZoomMode).
    void MouseToolChanged();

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
    // The layouts over the client rectangle with the cells' image sizes.
    void LayOutCells(bool bRecomputeZoom, bool bWithReformatted);

    // ---- what the helpers ask of the widget (ViewWidget.h) --------------------------
    void RepaintLater() override { update(); }
    QSize ClientSize() const override { return size(); }
    qreal DevicePixelRatio() const override { return devicePixelRatioF(); }
    void AnnounceZoom(double zoom) override { emit ZoomChanged(zoom); }
    CHalvoraDoc* ImagesDocument() override { return m_cells.Document(); }
    bool ShowsLiveParaxial() const override { return m_nMouseTool == kToolVerticalLiveParaxial; }
    QWidget& PaneParent() override { return *this; }
    void TakeFocus() override { setFocus(); }

    // ---- the dialogs and the mouse tool chosen (MCViewDialogs, MCMouseToolChoice) ---
    int RunDialog(QDialog& dialog) override;
    QWidget* DialogParent() const override { return parentWidget(); }
    int DialogDpi() const override;
    MPoint ClientToGlobal(MPoint pt) const override;
    bool BeginContinuation() override;

    // ---- the reformatted cells (MCReformattedCells) --------------------------------------
    // The panoramic cell shows the line's image; the paraxial cell the
    // segment's (a null segment empties it).
    void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit) override;
    void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit) override;
    // The line's live paraxial gets its image (none without one), fitted into
    // the paraxial cell with bFit.
    void ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit) override;
    void ClearParaxialImage() override { m_images.FreeParaxialImage(); }
    void RefreshReformattedImages() override { m_images.RefreshReformattedImages(); }
    void RefreshPanoramicCell() override { m_images.RefreshPanoramicImage(m_cells.Document()); }
    void RefreshParaxialCell() override { m_images.RefreshParaxialImage(m_cells.Document()); }
    void RefreshReformattedWindow() override;
    void ShowBitmapInCell(uint32_t nCell, const QImage& bitmap, bool bFit);

    // The cells of a mode with their images and overlays.
    void DrawViewMode(QPainter& painter, ViewMode mode);
    // The view's state as the overlays over the cells are drawn from it
    // (MCOverlayPainter).
    MCOverlayScene OverlayScene();
    // The segment of the current panoramic line that the popup or an
    // edit-lines drag holds; null for none.
    const MCLineSegment* SelectedSegment() const;

    // ---- the tools (CHalvoraViewTools.cpp) --------------------------------------
    // The tool of the current mouse tool, and the tool whose gesture runs (the
    // current tool while the view is idle); null for none.
    MCViewTool* CurrentTool() const;
    MCViewTool* ToolOfGesture(const MCViewGesture::Kind& gesture) const;
    // A tool change (and a load): the gesture is cancelled keeping what was
    // placed, then the new tool selects what it works on (its Activate).
    void ResetToolState();
    // The document's selections reach the view state; from pDoc only.
    void FollowSelections(CHalvoraDoc* pDoc);
    // Follows a change of what is shown.
    void OnShownChanged(MShownLayer layer);
    // Drops the display bitmaps of the series' frames and of its two OrthoMPR
    // images: each is built again when it is next shown, with or without its
    // overlays as the view state now says.
    void DropFrameBitmaps();

    // What is shown, the zoom policy, the current text styles (the helpers
    // below refer to it).
    MCViewState m_state;
    QMetaObject::Connection m_selections;
    // The document, the layouts, the mode and the active cells.
    MCViewCells m_cells;
    MCViewGesture m_gesture;
    MCReformattedImages m_images;
    // Runs the view's modal dialogs; tests replace it so that nothing blocks.
    std::function<int(QDialog&)> m_runDialog;

    // After a load the view is painted a second time, on its own, once the
    // first paint is out: that first one is flushed together with the info
    // bar, its frame slider and the 3D pane's caption strip, and Qt 6.4 can
    // lose most of the view's area when it unites their regions for the flush
    // (the screen then keeps the previous picture until something else
    // paints the view).
    bool m_bPaintAgainAlone = false;
    // The view's listener of the decode budget (AddDecodeMemoryListener).
    uint64_t m_nDecodeListener = 0;

    // The helpers, each given only what it needs of the cells and the widget.
    std::unique_ptr<MCView3DCell> m_p3DCell;
    std::unique_ptr<MCCellMapping> m_pMapping;
    std::unique_ptr<MCViewZoomCommands> m_pZoom;
    std::unique_ptr<MCDragSnapshot> m_pDragSnapshot;
    // What every tool sees of the view (the document, the gesture, the
    // cursor, the cancel and repaints), and the annotation and line commands.
    class ToolCore;
    std::unique_ptr<ToolCore> m_pToolCore;
    std::unique_ptr<MCAnnotationCommands> m_pAnnotations;
    std::unique_ptr<MCPanoramicCommands> m_pPanoramicCommands;
    std::unique_ptr<MCOrthoCells> m_pOrthoCells;
    std::unique_ptr<MCViewPrintImages> m_pPrintImages;

    // The tools by mouse tool (null where the tool has no object yet), the
    // chosen one, and the zoom tool, which keeps its mode, and the panoramic
    // line tool, which continues a line.
    std::unique_ptr<MCViewTool> m_tools[kToolCount];
    MouseTool m_nMouseTool = kToolPanoramicLine;
    MCZoomTool* m_pZoomTool = nullptr;
    MCPanoramicLineTool* m_pPanoramicTool = nullptr;

    // Where the last mouse event put the cursor, while the mouse is over the
    // view or a drag runs.
    std::optional<MPoint> m_eventCursor;
    // The key modifiers of the last mouse or key event, for what a command
    // starts between events (a line continued from the panoramic popup).
    Qt::KeyboardModifiers m_eventModifiers;
};
