#pragma once

// The hit tests and the mapping between client and image pixels in the cells
// of the study view's current mode. The rules are ViewMapping's plain
// functions over one cell; this applies them to the view's current layout,
// and answers nothing without a document. A plain object owned by the view;
// it reads the view's cells and the cursor.

#include "platform/PlatformTypes.h"

#include <cstdint>

class MCViewCells;
class MCViewWidget;

class MCCellMapping {
public:
    MCCellMapping(const MCViewCells& cells, const MCViewWidget& widget)
        : m_cells(cells)
        , m_widget(widget)
    {
    }
    MCCellMapping(const MCCellMapping&) = delete;
    MCCellMapping& operator=(const MCCellMapping&) = delete;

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

private:
    const MCViewCells& m_cells;
    const MCViewWidget& m_widget;
};
