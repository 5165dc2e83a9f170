#pragma once

// The hit tests and the mapping between client and image pixels in the cells
// of the study view's current mode. The rules are ViewMapping's plain
// functions over one cell; this applies them to the view's current layout,
// and answers nothing without a document. A plain object owned by the view;
// it reads the view's cells, the cursor and the sizes of the reformatted
// images, and answers the tools' roles MCImagePicking and MCAxialMapping.

#include "platform/PlatformTypes.h"
#include "view/ToolRoles.h"

#include <cstdint>

class MCReformattedImages;
class MCViewCells;
class MCViewCursor;

class MCCellMapping final : public MCImagePicking, public MCAxialMapping {
public:
    MCCellMapping(MCViewCells& cells, const MCViewCursor& cursor, const MCReformattedImages& images)
        : m_cells(cells)
        , m_cursor(cursor)
        , m_images(images)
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

    // ---- MCImagePicking -----------------------------------------------------------
    int ActiveCellIndex() const override;
    const MCViewCell* ActiveCellMapping() const override;
    bool IsOnImage(MPoint pt) const override { return CellFromPoint(pt) != 0; }
    bool MapToImage(MPoint* pPt) const override { return ScreenToImageAtPoint(pPt); }
    bool MapCursorToImage(MPoint* pPt) const override { return ScreenToImageAtCursor(pPt); }
    bool MapToActiveCell(MPoint* pPt) const override;
    MPoint MapToActiveImage(MPoint pt) const override;
    bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const override;
    bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const override;

    // ---- MCAxialMapping -------------------------------------------------------------
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const override;
    MPoint AxialToClient(MPoint image) const override;
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const override;
    int CellIndexAt(MPoint pt) const override { return CellIndexFromPoint(pt); }

private:
    MCViewCells& m_cells;
    const MCViewCursor& m_cursor;
    const MCReformattedImages& m_images;
};
