#pragma once

// What the mouse tools, the line commands and the annotation commands see of
// the study view: the contexts of ViewTool, LineTool, MCPanoramicCommands and
// MCAnnotationCommands over the view's members. Only the view makes one.

#include "view/AnnotationCommands.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/DragSnapshot.h"
#include "view/LineTool.h"
#include "view/LineTools.h"
#include "view/PanoramicCommands.h"
#include "view/ViewZoomCommands.h"

#include <QDialog>
#include <QGuiApplication>

#include <algorithm>

class MCViewToolContext final : public MCToolContext,
                                public MCLineToolContext,
                                public MCPanoramicCommandsContext,
                                public MCAnnotationContext {
public:
    explicit MCViewToolContext(CHalvoraView& view)
        : m_view(view)
    {
    }

    // ---- MCToolContext ----------------------------------------------------------
    CHalvoraDoc* Document() const override { return m_view.m_pDocument; }
    MCViewGesture& Gesture() override { return m_view.m_gesture; }
    const MCViewGesture& Gesture() const override { return m_view.m_gesture; }
    int ActiveCellIndex() const override { return m_view.GetActiveCell(); }
    const MCViewCell* ActiveCellMapping() const override { return m_view.GetActiveCellObject(); }
    bool IsOnImage(MPoint pt) const override { return m_view.Mapping().CellFromPoint(pt) != 0; }
    bool MapToImage(MPoint* pPt) const override { return m_view.Mapping().ScreenToImageAtPoint(pPt); }
    MPoint Cursor() const override { return m_view.CursorPosition(); }
    bool MapCursorToImage(MPoint* pPt) const override { return m_view.Mapping().ScreenToImageAtCursor(pPt); }
    bool MapToActiveCell(MPoint* pPt) const override
    {
        return m_view.GetActiveCell() >= 0
            && m_view.Mapping().ScreenToImage(uint32_t(m_view.GetActiveCell()), pPt);
    }
    MPoint MapToActiveImage(MPoint pt) const override
    {
        if (m_view.GetActiveCell() >= 0)
            m_view.Mapping().ScreenToImageUnclamped(uint32_t(m_view.GetActiveCell()), &pt);
        return pt;
    }
    bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const override
    {
        return m_view.ClipLineEndToImage(anchor, pEnd);
    }
    bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const override
    {
        return m_view.GetActiveImageSize(pWidth, pHeight);
    }
    MCAnnotationList* ActiveAnnotationList() const override
    {
        return m_view.Annotations().GetActiveAnnotationList();
    }
    int ActiveAnnotationCell() const override { return m_view.GetAnnotationCell(); }
    void SelectInActiveList(MCAnnotation* pAnnotation) override
    {
        m_view.Annotations().SelectInActiveCell(pAnnotation);
    }
    double ActiveZoom() const override { return m_view.Zoom().GetActiveCellZoom(); }
    void ActivePixelSize(double* pdWidth, double* pdHeight) const override
    {
        const int active = m_view.GetActiveCell();
        const MCViewCell* cell = m_view.GetCell(m_view.GetViewMode(), uint32_t(active >= 0 ? active : 0));
        *pdWidth = cell ? cell->m_dPixelWidth : 1.0;
        *pdHeight = cell ? cell->m_dPixelHeight : 1.0;
    }
    void SetActiveZoom(double zoom) override
    {
        if (m_view.GetActiveCell() >= 0)
            m_view.Zoom().SetCellZoom(m_view.GetViewMode(), uint32_t(m_view.GetActiveCell()), zoom, false);
    }
    void ScrollActiveCell(int dx, int dy) override { m_view.Zoom().ScrollActiveCell(dx, dy); }
    void CentreOnImagePoint(MPoint pt) override { m_view.Zoom().CentreOnImagePoint(pt); }
    void ZoomToWindowRect(const MRect& rc) override { m_view.Zoom().ZoomToWindowRect(rc); }
    void RefreshReformattedWindow() override
    {
        m_view.Images().RefreshPanoramicImage(m_view.m_pDocument);
        m_view.Images().RefreshParaxialImage(m_view.m_pDocument);
    }
    void BeginZoomWindowSnapshot() override
    {
        m_view.DragSnapshot().BeginZoomWindowDrag();
        m_view.DragSnapshot().StartAntsTimer();
    }
    void BeginAnnotationSnapshot(MCAnnotation& grabbed) override
    {
        m_view.DragSnapshot().BeginAnnotationDrag(grabbed);
    }
    void EndSnapshot() override
    {
        m_view.DragSnapshot().ReleaseOverlayDCs();
        m_view.DragSnapshot().KillAntsTimer();
    }
    void CancelGesture(GestureEnd how) override { m_view.CancelGesture(how); }
    void RepaintNow() override { m_view.repaint(); }
    void RepaintLater() override { m_view.update(); }

    // ---- MCLineToolContext ------------------------------------------------------
    void ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit) override
    {
        m_view.ShowPanoramicImageOf(pLine, bFit);
    }
    void ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit) override
    {
        m_view.ShowParaxialImageOf(pSegment, nShiftX, nShiftY, bFit);
    }
    void ClearParaxialImage() override { m_view.Images().FreeParaxialImage(); }
    void RefreshReformattedImages() override { m_view.Images().RefreshReformattedImages(); }
    void RefreshParaxialCell() override { m_view.Images().RefreshParaxialImage(m_view.m_pDocument); }
    void AddParaxialLine(MCLineSegment* pSegment) override { m_view.AddParaxialLine(pSegment); }
    void StartVerticalLiveParaxial() override { m_view.LineCommands().StartVerticalLiveParaxial(); }
    bool RestoreContinuedLine(int64_t nLine) override
    {
        return m_view.LineCommands().RestoreContinuedLine(nLine);
    }
    void ShowPanoramicPopup(MPoint pt) override { m_view.LineCommands().ShowPanoramicPopup(pt); }
    int32_t ParaxialDistance() const override { return m_view.LineCommands().ParaxialDistance(); }
    int32_t ParaxialLength() const override { return m_view.LineCommands().ParaxialLength(); }
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const override
    {
        *pImage = pt;
        return m_view.Mapping().ScreenToImage(0, pImage);
    }
    MPoint AxialToClient(MPoint image) const override
    {
        m_view.Mapping().ImageToScreen(0, &image.x, &image.y);
        return image;
    }
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const override
    {
        const MCViewCell* cell
            = m_view.GetCell(m_view.GetViewMode(), uint32_t(std::max(m_view.GetActiveCell(), 0)));
        MPoint p = cell ? ClipRubberBandToRect(anchor, cursor, cell->m_rcDest) : cursor;
        m_view.Mapping().ScreenToImage(0, &p);
        return p;
    }
    int CellIndexAt(MPoint pt) const override { return m_view.Mapping().CellIndexFromPoint(pt); }
    bool IsShiftHeld() const override { return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier; }

    // ---- MCPanoramicCommandsContext (Cursor and ShowParaxialImageOf above) and
    // MCAnnotationContext --------------------------------------------------------
    int RunDialog(QDialog& dialog) override
    {
        return m_view.m_runDialog ? m_view.m_runDialog(dialog) : dialog.exec();
    }
    void ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit) override
    {
        m_view.ShowLiveParaxialImageOf(line, bFit);
    }
    MCLineSegment* CurrentParaxialLine() const override
    {
        return m_view.GetParaxialLine(m_view.GetCurrentParaxialIndex());
    }
    MouseTool CurrentMouseTool() const override { return m_view.GetMouseTool(); }
    bool BeginContinuation() override { return m_view.m_pPanoramicTool->BeginContinuation(); }
    QWidget* DialogParent() const override { return m_view.parentWidget(); }
    int DialogDpi() const override
    {
        return (m_view.parentWidget() ? m_view.parentWidget() : &m_view)->logicalDpiY();
    }
    MPoint ClientToGlobal(MPoint pt) const override
    {
        const QPoint global = m_view.mapToGlobal(QPoint(pt.x, pt.y));
        return {global.x(), global.y()};
    }

private:
    CHalvoraView& m_view;
};
