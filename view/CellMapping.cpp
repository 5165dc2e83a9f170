#include "view/CellMapping.h"

#include "paint/ViewMapping.h"
#include "view/CHalvoraView.h"

int MCCellMapping::CellFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_view.GetLayout(m_view.GetViewMode());
    return m_view.GetDocument() && layout ? ::CellFromPoint(*layout, pt) : 0;
}

int MCCellMapping::CellFromCursor() const
{
    return CellFromPoint(m_view.CursorPosition());
}

int MCCellMapping::CellIndexFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_view.GetLayout(m_view.GetViewMode());
    return m_view.GetDocument() && layout ? ::CellIndexFromPoint(*layout, pt) : -1;
}

void MCCellMapping::ScreenToImageUnclamped(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_view.GetCell(m_view.GetViewMode(), nCell);
    if (m_view.GetDocument() && cell && pPt)
        *pPt = ::ScreenToImageUnclamped(*cell, *pPt);
}

bool MCCellMapping::ScreenToImage(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_view.GetCell(m_view.GetViewMode(), nCell);
    if (!m_view.GetDocument() || !cell || !pPt)
        return false;
    *pPt = ::ScreenToImage(*cell, *pPt);
    return true;
}

void MCCellMapping::ImageToScreen(uint32_t nCell, int* pX, int* pY) const
{
    const MCViewCell* cell = m_view.GetCell(m_view.GetViewMode(), nCell);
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
    *pPt = m_view.CursorPosition();
    const int cell = CellIndexFromPoint(*pPt);
    return cell >= 0 && ScreenToImage(uint32_t(cell), pPt);
}
