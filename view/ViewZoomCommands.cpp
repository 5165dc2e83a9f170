/*
 * Applies the zoom and pan rules to the view's cells. Every zoom change goes through SetCellZoom,
 * which sets the same zoom on both axes, announces the active cell's zoom through MCZoomDisplay
 * and can request a repaint. Missing cells are skipped or read as zoom 1.0. Panning also needs a
 * document with a current image.
 */
#include "view/ViewZoomCommands.h"
#include "view/CellMapping.h"

#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "view/ViewCells.h"
#include "view/ViewWidget.h"

double MCViewZoomCommands::GetCellZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    return cell ? cell->GetZoom() : 1.0;
}

double MCViewZoomCommands::GetActiveCellZoom() const
{
    // No document means zoom 1.0, whatever the cells hold.
    if (!m_cells.Document())
        return 1.0;
    const MCViewLayout* layout = m_cells.GetLayout(m_cells.Mode());
    // A missing layout counts as active cell 0. A negative active cell or a missing cell falls
    // back to cell 0, which gives 1.0 when it is missing too.
    const int active = layout ? layout->GetActiveCell() : 0;
    if (active >= 0 && m_cells.GetCell(m_cells.Mode(), uint32_t(active)))
        return GetCellZoom(m_cells.Mode(), uint32_t(active));
    return GetCellZoom(m_cells.Mode(), 0);
}

double MCViewZoomCommands::GetFitZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    // The scope operator reaches CellZoom's free function; inside this member the unqualified name
    // would find the member itself.
    return cell ? ::GetFitZoom(*cell) : 1.0;
}

double MCViewZoomCommands::GetFitWidthZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    return cell ? ::GetFitWidthZoom(*cell) : 1.0;
}

double MCViewZoomCommands::GetFitHeightZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    return cell ? ::GetFitHeightZoom(*cell) : 1.0;
}

void MCViewZoomCommands::SetCellZoom(ViewMode mode, uint32_t nIndex, double zoom, bool bRepaint)
{
    MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    if (!cell)
        return;
    // The same zoom is set for x and y.
    cell->SetZoom(zoom, zoom);
    // The announcement is made after every set, even when the cell set is not the active one, so a
    // loop announces once per cell.
    AnnounceZoom();
    if (bRepaint)
        m_display.RepaintLater();
}

void MCViewZoomCommands::SetZoomAllCells(double zoom)
{
    if (!m_cells.Document())
        return;
    // Each SetCellZoom already requests a repaint; the final call adds one more, which still
    // repaints when there are no cells.
    for (uint32_t i = 0; i < m_cells.CellCount(); ++i)
        SetCellZoom(m_cells.Mode(), i, zoom, true);
    m_display.RepaintLater();
}

void MCViewZoomCommands::ApplyZoomPolicy(ZoomPolicy policy)
{
    // Only these three modes are fitted. For example, a fit zoom of 0.5 becomes 0.5 under
    // FitAlways and ShrinkToFit and stays unchanged under EnlargeToFit. A fit of 2.0 is applied by
    // FitAlways and EnlargeToFit only. Any other policy sets 1.0.
    for (ViewMode mode : {kViewModeSingleFrame, kViewModeEdit, kViewModeFourFrames}) {
        for (uint32_t k = 0; k < m_cells.CellCountOfMode(mode); ++k) {
            const double fit = GetFitZoom(mode, k);
            switch (policy) {
            case kZoomPolicyFitAlways:
                SetCellZoom(mode, k, fit, true);
                break;
            case kZoomPolicyEnlargeToFit:
                if (fit > 1.0)
                    SetCellZoom(mode, k, fit, true);
                break;
            case kZoomPolicyShrinkToFit:
                if (fit < 1.0)
                    SetCellZoom(mode, k, fit, true);
                break;
            default:
                SetCellZoom(mode, k, 1.0, true);
                break;
            }
        }
    }
}

void MCViewZoomCommands::AnnounceZoom()
{
    m_display.AnnounceZoom(GetActiveCellZoom());
}

void MCViewZoomCommands::ApplyZoomCommand(ZoomCommand command)
{
    // Each present cell of the current mode gets the zoom that ZoomForCommand computes from that
    // cell; missing cells are skipped.
    for (uint32_t i = 0; i < m_cells.CellCount(); ++i) {
        const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), i);
        if (cell)
            SetCellZoom(m_cells.Mode(), i, ZoomForCommand(*cell, command), true);
    }
}

bool MCViewZoomCommands::OnUpdateNeedsImage() const
{
    CHalvoraDoc* doc = m_cells.Document();
    // True only when there is a document and its current image is non-null.
    return doc && doc->GetCurrentImage();
}

void MCViewZoomCommands::ScrollCell(ViewMode mode, uint32_t nIndex, int dx, int dy)
{
    CHalvoraDoc* doc = m_cells.Document();
    MCViewCell* cell = m_cells.GetCell(mode, nIndex);
    // Without a document, a current image and the cell, there is neither a pan nor a repaint.
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    ScrollCellSource(*cell, dx, dy);
    m_display.RepaintLater();
}

void MCViewZoomCommands::ScrollActiveCell(int dx, int dy)
{
    const int active = m_cells.ActiveCell();
    if (active >= 0)
        ScrollCell(m_cells.Mode(), uint32_t(active), dx, dy);
}

void MCViewZoomCommands::CentreOnImagePoint(MPoint pt)
{
    CHalvoraDoc* doc = m_cells.Document();
    const MCViewCell* cell = m_cells.ActiveCellObject();
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    // Pans by the gap from the point to the image's centre: for a 512 by 400 image and point (100,
    // 50), that is dx 256 - 100 = 156 and dy 200 - 50 = 150.
    ScrollActiveCell(int(cell->GetImageWidth() / 2) - pt.x, int(cell->GetImageHeight() / 2) - pt.y);
}

void MCViewZoomCommands::ZoomToWindowRect(const MRect& rc)
{
    MCViewCell* cell = m_cells.ActiveCellObject();
    if (!m_cells.Document() || !cell)
        return;
    const double zoom = ZoomForWindowRect(*cell, rc);
    // A zero zoom from ZoomForWindowRect leaves the zoom unchanged and only repaints.
    if (zoom == 0.0) {
        m_display.RepaintLater();
        return;
    }
    // Truncated centre of the rectangle: (10, 20)-(110, 220) gives (60, 120).
    MPoint centre{
        int(double(rc.right - rc.left) * 0.5 + rc.left), int(double(rc.bottom - rc.top) * 0.5 + rc.top)};
    // The 1-based number from CellFromPoint, minus one, is the index of the cell under the centre,
    // which need not be the active cell.
    const int found = m_mapping.CellFromPoint(centre);
    if (found != 0)
        m_mapping.ScreenToImage(uint32_t(found - 1), &centre);
    // No repaint here: CentreOnImagePoint's ScrollCell repaints when it pans, and the else branch
    // repaints otherwise.
    SetCellZoom(m_cells.Mode(), uint32_t(m_cells.ActiveCell()), zoom, false);
    if (found != 0)
        CentreOnImagePoint(centre);
    else
        m_display.RepaintLater();
}

void MCViewZoomCommands::SetActiveZoom(double zoom)
{
    // Does nothing when no cell is active; the zoom is announced but not repainted.
    if (m_cells.ActiveCell() >= 0)
        SetCellZoom(m_cells.Mode(), uint32_t(m_cells.ActiveCell()), zoom, false);
}

void MCViewZoomCommands::ActivePixelSize(double* pdWidth, double* pdHeight) const
{
    const int active = m_cells.ActiveCell();
    // Uses cell 0 when no cell is active; a missing cell gives 1.0 for both sizes.
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), uint32_t(active >= 0 ? active : 0));
    *pdWidth = cell ? cell->GetPixelWidth() : 1.0;
    *pdHeight = cell ? cell->GetPixelHeight() : 1.0;
}
