#pragma once

// The zoom and panning of the study view's cells: the zoom of a cell and of
// the active cell, the fit zooms of a cell, the zoom given to one cell or to
// every cell of the current mode (the Zoom combo), the View > Zoom commands
// with their update rule, the zoom policy applied after a load, the zoom
// window, and the panning of the active cell. The rules are CellZoom's plain
// functions; this applies them to the view's cells and announces the active
// cell's zoom (the view's ZoomChanged). A plain object owned by the view; it
// works on the view's cells, asks the widget for repaints (MCZoomDisplay) and
// answers the tools' role MCToolZoom.

#include "paint/CellZoom.h"
#include "paint/MouseTools.h"
#include "paint/ViewMode.h"
#include "platform/PlatformTypes.h"
#include "view/MCViewState.h"
#include "view/ToolRoles.h"

#include <cstdint>

class MCCellMapping;
class MCViewCells;
class MCZoomDisplay;

class MCViewZoomCommands final : public MCToolZoom {
public:
    MCViewZoomCommands(MCViewCells& cells, const MCCellMapping& mapping, MCZoomDisplay& display)
        : m_cells(cells)
        , m_mapping(mapping)
        , m_display(display)
    {
    }
    MCViewZoomCommands(const MCViewZoomCommands&) = delete;
    MCViewZoomCommands& operator=(const MCViewZoomCommands&) = delete;

    // The cell's zoom; 1.0 for a missing cell.
    double GetCellZoom(ViewMode mode, uint32_t nIndex) const;
    // The zoom of the current mode's active cell (cell 0 when the layout has
    // no such cell); 1.0 without a document.
    double GetActiveCellZoom() const;
    // CellZoom's fit zooms of a cell; 1.0 for a missing cell.
    double GetFitZoom(ViewMode mode, uint32_t nIndex) const;
    double GetFitWidthZoom(ViewMode mode, uint32_t nIndex) const;
    double GetFitHeightZoom(ViewMode mode, uint32_t nIndex) const;
    // Gives the cell this zoom (no limits), announces the active cell's zoom
    // and, with bRepaint, repaints. Nothing for a missing cell.
    void SetCellZoom(ViewMode mode, uint32_t nIndex, double zoom, bool bRepaint);
    // Every cell of the current mode (the Zoom combo); nothing without a document.
    void SetZoomAllCells(double zoom);
    // After a load: every cell of every mode fitted, fitted when the fit zoom
    // is above / below 1, or at 1, by the policy.
    void ApplyZoomPolicy(ZoomPolicy policy);
    // The view's ZoomChanged with the zoom of the current mode's active cell.
    void AnnounceZoom();
    // Pans a cell's image by (dx, dy) image pixels within the image's edges.
    void ScrollCell(ViewMode mode, uint32_t nIndex, int dx, int dy);
    void ScrollActiveCell(int dx, int dy) override;
    // Pans the active cell so that the image point lies at its centre, as far
    // as the edges allow.
    void CentreOnImagePoint(MPoint pt) override;
    // Zooms the active cell to a rectangle in client coordinates (the
    // zoom-window drag's).
    void ZoomToWindowRect(const MRect& rc) override;
    // One of the View > Zoom commands for every cell of the current mode.
    void ApplyZoomCommand(ZoomCommand command);
    void OnZoomActualSize() { ApplyZoomCommand(ZoomCommand::kActualSize); }
    void OnZoomIn() { ApplyZoomCommand(ZoomCommand::kZoomIn); }
    void OnZoomOut() { ApplyZoomCommand(ZoomCommand::kZoomOut); }
    void OnZoomFitOnScreen() { ApplyZoomCommand(ZoomCommand::kFitOnScreen); }
    void OnZoomFitWidth() { ApplyZoomCommand(ZoomCommand::kFitWidth); }
    void OnZoomFitHeight() { ApplyZoomCommand(ZoomCommand::kFitHeight); }
    // The update rule of the zoom commands, which the print and Load MPR Lines
    // commands share: a document whose current frame image can be obtained.
    bool OnUpdateNeedsImage() const;

    // ---- the tools' zoom (MCToolZoom) ---------------------------------------------
    // The active cell's zoom, and set without limits (nothing without an
    // active cell); the screen pixels one image pixel of it covers at zoom 1.
    double ActiveZoom() const override { return GetActiveCellZoom(); }
    void SetActiveZoom(double zoom) override;
    void ActivePixelSize(double* pdWidth, double* pdHeight) const override;

private:
    MCViewCells& m_cells;
    const MCCellMapping& m_mapping;
    MCZoomDisplay& m_display;
};
