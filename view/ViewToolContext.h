/*
 * A single object serves as all four contexts by forwarding each call to a view part it holds by
 * reference, or to MCViewWidget for work only the view does. It also owns the annotation and
 * panoramic commands. These are built from *this and call back into the same object, so a tool, a
 * line command and an annotation command all reach the same view state. Queries that need a
 * document return null or false, or do nothing, when Document() is null.
 */
#pragma once

// What the mouse tools, the line commands and the annotation commands see of
// the study view: the contexts of ViewTool, LineTool, MCPanoramicCommands and
// MCAnnotationCommands over the view's cells, gesture, mapping, zoom,
// reformatted images and drag snapshot, and over the widget (MCViewWidget)
// for what only the view itself does. It holds the annotation and line
// commands, which work through it. Only the view makes one.

#include "study/CHalvoraDoc.h"
#include "view/AnnotationCommands.h"
#include "view/CellMapping.h"
#include "view/DragSnapshot.h"
#include "view/LineTool.h"
#include "view/MCReformattedImages.h"
#include "view/MCViewState.h"
#include "view/PanoramicCommands.h"
#include "view/ViewCells.h"
#include "view/ViewWidget.h"
#include "view/ViewZoomCommands.h"

#include <QGuiApplication>

// Final, so these overrides are the only implementations of the four interfaces the view hands
// out.
class MCViewToolContext final : public MCToolContext,
                                public MCLineToolContext,
                                public MCPanoramicCommandsContext,
                                public MCAnnotationContext {
public:
    MCViewToolContext(MCViewCells& cells, MCViewGesture& gesture, MCViewWidget& widget,
        const MCCellMapping& mapping, MCViewZoomCommands& zoom, MCReformattedImages& images,
        MCDragSnapshot& snapshot, const MCViewState& state);
    // Copying and assignment are deleted; the two command members are created from *this, so each
    // context has its own pair.
    MCViewToolContext(const MCViewToolContext&) = delete;
    MCViewToolContext& operator=(const MCViewToolContext&) = delete;

    // The commands that work through this context.
    MCAnnotationCommands& Annotations() { return m_annotations; }
    // Both accessors return the members themselves, which live as long as the context.
    MCPanoramicCommands& PanoramicCommands() { return m_panoramicCommands; }

    // ---- MCToolContext ----------------------------------------------------------
    CHalvoraDoc* Document() const override { return m_cells.Document(); }
    MCViewGesture& Gesture() override { return m_gesture; }
    const MCViewGesture& Gesture() const override { return m_gesture; }
    int ActiveCellIndex() const override { return m_cells.ActiveCell(); }
    const MCViewCell* ActiveCellMapping() const override { return m_cells.ActiveCellObject(); }
    // CellFromPoint gives a 1-based cell number and 0 for a point on no cell, so any nonzero value
    // means the point is on an image.
    bool IsOnImage(MPoint pt) const override { return m_mapping.CellFromPoint(pt) != 0; }
    bool MapToImage(MPoint* pPt) const override { return m_mapping.ScreenToImageAtPoint(pPt); }
    MPoint Cursor() const override { return m_widget.CursorPosition(); }
    bool MapCursorToImage(MPoint* pPt) const override { return m_mapping.ScreenToImageAtCursor(pPt); }
    bool MapToActiveCell(MPoint* pPt) const override
    {
        // Short-circuits when no cell is active: it returns false without mapping and leaves *pPt
        // unchanged.
        return m_cells.ActiveCell() >= 0 && m_mapping.ScreenToImage(uint32_t(m_cells.ActiveCell()), pPt);
    }
    MPoint MapToActiveImage(MPoint pt) const override;
    // Keeps the end of a line from anchor inside the image of the active cell
    // (the current frame, the paraxial or the panoramic image).
    bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const override;
    bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const override;
    // Which list is active is decided by the annotation commands, not by this context.
    MCAnnotationList* ActiveAnnotationList() const override
    {
        return m_annotations.GetActiveAnnotationList();
    }
    // Text styles come from the view state, which is held read-only.
    const MCTextStyles& TextStyles() const override { return m_state.Styles(); }
    int ActiveAnnotationCell() const override { return m_cells.AnnotationCell(); }
    void SelectInActiveList(MCAnnotation* pAnnotation) override
    {
        m_annotations.SelectInActiveCell(pAnnotation);
    }
    // The zoom calls go to MCViewZoomCommands. SetActiveZoom and ActivePixelSize are implemented
    // again in the .cpp, reading the cell directly.
    double ActiveZoom() const override { return m_zoom.GetActiveCellZoom(); }
    void ActivePixelSize(double* pdWidth, double* pdHeight) const override;
    void SetActiveZoom(double zoom) override;
    void ScrollActiveCell(int dx, int dy) override { m_zoom.ScrollActiveCell(dx, dy); }
    void CentreOnImagePoint(MPoint pt) override { m_zoom.CentreOnImagePoint(pt); }
    void ZoomToWindowRect(const MRect& rc) override { m_zoom.ZoomToWindowRect(rc); }
    void RefreshReformattedWindow() override;
    void BeginZoomWindowSnapshot() override;
    // Starts a snapshot of an annotation drag. EndSnapshot is the single end call the interface
    // offers for both snapshot kinds.
    void BeginAnnotationSnapshot(MCAnnotation& grabbed) override { m_snapshot.BeginAnnotationDrag(grabbed); }
    void EndSnapshot() override;
    // Cancelling a gesture is done by the widget, not by the gesture object held here.
    void CancelGesture(GestureEnd how) override { m_widget.CancelGesture(how); }
    void RepaintNow() override { m_widget.RepaintNow(); }
    void RepaintLater() override { m_widget.RepaintLater(); }

    // ---- MCLineToolContext ------------------------------------------------------
    void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit) override
    {
        m_widget.ShowPanoramicImageOf(pLine, bFit);
    }
    void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit) override
    {
        m_widget.ShowParaxialImageOf(pSegment, nShiftX, nShiftY, bFit);
    }
    // Only the paraxial image is freed; the panoramic one is kept.
    void ClearParaxialImage() override { m_images.FreeParaxialImage(); }
    void RefreshReformattedImages() override { m_images.RefreshReformattedImages(); }
    // Refreshes from the current document, which may be null.
    void RefreshParaxialCell() override { m_images.RefreshParaxialImage(m_cells.Document()); }
    void AddParaxialLine(MCLineSegment* pSegment) override
    {
        // With no document the segment is not added.
        if (CHalvoraDoc* doc = m_cells.Document())
            doc->AddParaxialLine(pSegment);
    }
    void StartVerticalLiveParaxial() override { m_panoramicCommands.StartVerticalLiveParaxial(); }
    bool RestoreContinuedLine(int64_t nLine) override
    {
        return m_panoramicCommands.RestoreContinuedLine(nLine);
    }
    void ShowPanoramicPopup(MPoint pt) override { m_panoramicCommands.ShowPanoramicPopup(pt); }
    int32_t ParaxialDistance() const override { return m_panoramicCommands.ParaxialDistance(); }
    int32_t ParaxialLength() const override { return m_panoramicCommands.ParaxialLength(); }
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const override;
    MPoint AxialToClient(MPoint image) const override;
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const override;
    int CellIndexAt(MPoint pt) const override { return m_mapping.CellIndexFromPoint(pt); }
    // Reads the keyboard state at the time of the call, not the modifiers recorded with the mouse
    // event being handled.
    bool IsShiftHeld() const override { return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier; }

    // ---- MCPanoramicCommandsContext and MCAnnotationContext (besides the
    // above) ----------------------------------------------------------------------
    MCPanoramicLine* CurrentPanoramicLine() const override
    {
        CHalvoraDoc* doc = m_cells.Document();
        // Null when no document is open.
        return doc ? doc->GetCurrentPanoramicLine() : nullptr;
    }
    void DeleteCurrentPanoramicLine() override { m_widget.DeleteCurrentPanoramicLine(); }
    void DeleteCurrentParaxialLine() override { m_widget.DeleteCurrentParaxialLine(); }
    void RefreshPanoramicCell() override { m_images.RefreshPanoramicImage(m_cells.Document()); }
    void ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit) override
    {
        m_widget.ShowLiveParaxialImageOf(line, bFit);
    }
    MouseTool CurrentMouseTool() const override { return m_widget.GetMouseTool(); }
    void SelectMouseTool(MouseTool tool) override { m_widget.SelectMouseTool(tool); }
    bool BeginContinuation() override { return m_widget.BeginContinuation(); }
    int RunDialog(QDialog& dialog) override { return m_widget.RunDialog(dialog); }
    QWidget* DialogParent() const override { return m_widget.DialogParent(); }
    MPoint ClientToGlobal(MPoint pt) const override { return m_widget.ClientToGlobal(pt); }
    MCLineSegment* CurrentParaxialLine() const override
    {
        CHalvoraDoc* doc = m_cells.Document();
        // Looks up the document's current paraxial index; without a document the result is null.
        return doc ? doc->GetParaxialLine(doc->GetCurrentParaxialIndex()) : nullptr;
    }
    int DialogDpi() const override { return m_widget.DialogDpi(); }

private:
    // Non-owning references; the view that builds the context owns these objects.
    MCViewCells& m_cells;
    MCViewGesture& m_gesture;
    MCViewWidget& m_widget;
    const MCCellMapping& m_mapping;
    MCViewZoomCommands& m_zoom;
    MCReformattedImages& m_images;
    MCDragSnapshot& m_snapshot;
    const MCViewState& m_state;
    // Declared after the references, so both commands are built once all references are set. Each
    // is given *this for both of its constructor arguments.
    MCAnnotationCommands m_annotations{*this, *this};
    MCPanoramicCommands m_panoramicCommands{*this, *this};
};
