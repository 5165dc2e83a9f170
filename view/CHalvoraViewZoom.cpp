/*
 * The study view's zoom and scroll commands: the fit zooms of a cell, setting one cell's or every
 * cell's zoom, applying a zoom command, scrolling a cell and zooming to a dragged rectangle. Each
 * entry point first looks up the cell of the given mode and index, and does nothing, or answers
 * 1.0, when it is missing. The zoom values come from the global functions of the same names.
 * Zooming to a rectangle maps the rectangle's centre to image pixels before the zoom changes, then
 * scrolls that point to the middle of the active cell.
 */
#include "view/CHalvoraView.h"

#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"

// A missing cell answers 1.0, the same fallback as the width and height fits below.
double CHalvoraView::GetFitZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = GetCell(mode, nIndex);
    return cell ? ::GetFitZoom(*cell) : 1.0;
}

double CHalvoraView::GetFitWidthZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = GetCell(mode, nIndex);
    return cell ? ::GetFitWidthZoom(*cell) : 1.0;
}

double CHalvoraView::GetFitHeightZoom(ViewMode mode, uint32_t nIndex) const
{
    const MCViewCell* cell = GetCell(mode, nIndex);
    return cell ? ::GetFitHeightZoom(*cell) : 1.0;
}

void CHalvoraView::SetCellZoom(ViewMode mode, uint32_t nIndex, double zoom, bool bRepaint)
{
    MCViewCell* cell = GetCell(mode, nIndex);
    if (!cell)
        return;
    // The same factor goes to both axes.
    cell->SetZoom(zoom, zoom);
    // The zoom is announced even when the repaint is left to the caller.
    AnnounceZoom();
    if (bRepaint)
        update();
}

void CHalvoraView::SetZoomAllCells(double zoom)
{
    if (!GetDocument())
        return;
    // Each cell asks for a repaint and the loop adds one more; Qt merges repeated update()
    // requests into one paint.
    for (uint32_t i = 0; i < GetCellCount(); ++i)
        SetCellZoom(GetViewMode(), i, zoom, true);
    update();
}

void CHalvoraView::ApplyZoomCommand(ZoomCommand command)
{
    // ZoomForCommand takes each cell's own state, so cells of different sizes can end with
    // different zooms.
    for (uint32_t i = 0; i < GetCellCount(); ++i) {
        const MCViewCell* cell = GetCell(GetViewMode(), i);
        if (cell)
            SetCellZoom(GetViewMode(), i, ZoomForCommand(*cell, command), true);
    }
}

bool CHalvoraView::OnUpdateNeedsImage() const
{
    CHalvoraDoc* doc = GetDocument();
    return doc && doc->GetCurrentImage();
}

void CHalvoraView::ScrollCell(ViewMode mode, uint32_t nIndex, int dx, int dy)
{
    CHalvoraDoc* doc = GetDocument();
    MCViewCell* cell = GetCell(mode, nIndex);
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    ScrollCellSource(*cell, dx, dy);
    update();
}

void CHalvoraView::ScrollActiveCell(int dx, int dy)
{
    const int active = GetActiveCell();
    if (active >= 0)
        ScrollCell(GetViewMode(), uint32_t(active), dx, dy);
}

void CHalvoraView::CentreOnImagePoint(MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    const MCViewCell* cell = GetActiveCellObject();
    if (!doc || !doc->GetCurrentImage() || !cell)
        return;
    // The scroll is the offset from the point to the image's middle: with a 512 by 512 image and
    // the point (300, 100), the cell scrolls by (-44, 156).
    ScrollActiveCell(int(cell->m_nImageWidth / 2) - pt.x, int(cell->m_nImageHeight / 2) - pt.y);
}

void CHalvoraView::ZoomToWindowRect(const MRect& rc)
{
    MCViewCell* cell = GetActiveCellObject();
    if (!GetDocument() || !cell)
        return;
    const double zoom = ZoomForWindowRect(*cell, rc);
    // A zero zoom leaves the zoom as it was and only repaints.
    if (zoom == 0.0) {
        update();
        return;
    }
    // The rectangle's centre in client pixels: (100, 50) to (300, 250) gives (200, 150).
    MPoint centre{
        int(double(rc.right - rc.left) * 0.5 + rc.left), int(double(rc.bottom - rc.top) * 0.5 + rc.top)};
    // CellFromPoint counts from 1 with 0 for none; the centre is mapped while the old zoom still
    // holds.
    const int found = CellFromPoint(centre);
    if (found != 0)
        ScreenToImage(uint32_t(found - 1), &centre);
    // No repaint here, since centring or the update below repaints.
    SetCellZoom(GetViewMode(), uint32_t(GetActiveCell()), zoom, false);
    if (found != 0)
        CentreOnImagePoint(centre);
    else
        update();
}
