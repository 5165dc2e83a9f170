#include "view/CellMapping.h"

#include "paint/ViewMapping.h"
#include "view/ViewCells.h"
#include "view/ViewWidget.h"

int MCCellMapping::CellFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_cells.GetLayout(m_cells.Mode());
    return m_cells.Document() && layout ? ::CellFromPoint(*layout, pt) : 0;
}

int MCCellMapping::CellFromCursor() const
{
    return CellFromPoint(m_widget.CursorPosition());
}

int MCCellMapping::CellIndexFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_cells.GetLayout(m_cells.Mode());
    return m_cells.Document() && layout ? ::CellIndexFromPoint(*layout, pt) : -1;
}

void MCCellMapping::ScreenToImageUnclamped(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    if (m_cells.Document() && cell && pPt)
        *pPt = ::ScreenToImageUnclamped(*cell, *pPt);
}

bool MCCellMapping::ScreenToImage(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    if (!m_cells.Document() || !cell || !pPt)
        return false;
    *pPt = ::ScreenToImage(*cell, *pPt);
    return true;
}

void MCCellMapping::ImageToScreen(uint32_t nCell, int* pX, int* pY) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    if (!cell || !pX || !pY)
        return;
    const MPoint p = ::ImageToScreen(*cell, {*pX, *pY});
    *pX = p.x;
    *pY = p.y;
}

bool MCCellMapping::ScreenToImageAtPoint(MPoint* pPt) const
{
    if (!pPt)
        return false;
    const int cell = CellFromPoint(*pPt);
    if (cell == 0)
        return false;
    return ScreenToImage(uint32_t(cell - 1), pPt);
}

bool MCCellMapping::ScreenToImageAtCursor(MPoint* pPt) const
{
    if (!pPt)
        return false;
    *pPt = m_widget.CursorPosition();
    const int cell = CellIndexFromPoint(*pPt);
    return cell >= 0 && ScreenToImage(uint32_t(cell), pPt);
}
