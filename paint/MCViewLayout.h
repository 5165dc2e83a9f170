#pragma once

// The cells of one view mode: a grid of rows x columns over the layout
// rectangle (single-frame and four-frame modes) or the fixed arrangement of
// the edit cells (EditCell), with the first frame of the four-frame page,
// the series' frame count and the active cell.

#include "paint/MCViewCell.h"
#include "paint/ViewMode.h"
#include "platform/PlatformTypes.h"

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The edit mode's cells, in creation order.
enum EditCell : int32_t {
    kEditCellAxial = 0,
    kEditCellParaxial = 1,
    kEditCellPanoramic = 2,
    kEditCellCoronal = 3,
    kEditCellSagittal = 4,
    kEditCell3D = 5,
    kEditCellCount, // the number of edit cells
};

// The cell that shows the current frame in the single-frame and edit modes,
// the one where the panoramic and paraxial lines are drawn and edited: the
// single frame's one cell, the edit mode's axial cell.
inline constexpr int32_t kCurrentFrameCell = kEditCellAxial;

// The caption of an edit-mode cell as its role row spells it ("Axial View" ...
// "3D View"); empty for other indices.
const char* EditCellCaption(int32_t nCell);
// What an edit-mode cell draws (DrawCellImage): the axial cell the frame at
// the current display position nCurrentFrame, the others the image of their
// role; the 3D pane's nothing for other indices.
CellImage EditCellImage(int32_t nCell, uint32_t nCurrentFrame);
// Whether an edit-mode cell shows an annotation list of its own (axial,
// paraxial, panoramic): only those take a right click, which activates the
// cell and opens its annotation menu; false for other indices.
bool EditCellHasAnnotations(int32_t nCell);
// The OrthoMPR plane (an OrthoMprPlane) an edit-mode cell shows; -1 for
// the other cells and indices. Each plane is shown by one edit cell.
int32_t EditCellPlane(int32_t nCell);
// The edit-mode cell that shows an OrthoMPR plane; -1 for other values.
int32_t EditCellOfPlane(int32_t nPlane);
// The colour that marks an OrthoMPR plane: its cut line across the axial
// image and its trace across the other planes' images; black for other
// values.
QRgb OrthoPlaneColor(int32_t nPlane);

// Height of the caption strip above each edit cell.
inline constexpr int32_t kCellCaptionHeight = 25;

class MCViewLayout {
public:
    // Deletes the cells and creates new ones (zoom 1, everything else 0): the
    // edit cells (kEditCellCount) for the edit arrangement, else one per grid
    // position that the first cell's span does not cover, row by row. Then
    // ComputeCellRects(true).
    void CreateCells();
    // Sets every cell's rectangle from the layout rectangle (origin 0, 0), then
    // its zoom: the current zoom kept, or (recomputeZoom) the zoom that fits
    // the cell's image into its rectangle, at most 1 and never below
    // kMinCellZoom (1 without an image); then the cell's SetZoom.
    // A grid whose column width or row height comes out 0 is left unchanged.
    void ComputeCellRects(bool bRecomputeZoom);
    // Deletes the cells; rectangle 0, rows, columns and span 1, first frame 0,
    // frame count 0, active cell 0; the edit-cells flag stays.
    void Reset();
    // Switches to the fixed arrangement of the edit cells (rows, columns, span 0).
    void SetEditCells();
    // A grid of rows x columns whose first cell covers nSpan x nSpan positions.
    void SetGrid(int32_t nRows, int32_t nColumns, int32_t nSpan = 1);

    size_t GetCellCount() const { return m_cells.size(); }
    // Null for an index out of range.
    MCViewCell* GetCell(size_t nIndex) const
    {
        return nIndex < m_cells.size() ? m_cells[nIndex].get() : nullptr;
    }

    // The rectangle the cells share, in client pixels.
    void SetLayoutRect(const MRect& rcLayout) { m_rcLayout = rcLayout; }
    int32_t GetSpan() const { return m_nSpan; }
    // The display position shown in the first cell (the four-frame page).
    int32_t GetFirstFrame() const { return m_nFirstFrame; }
    void SetFirstFrame(int32_t nFirstFrame) { m_nFirstFrame = nFirstFrame; }
    // The series' frame count when the cells were last set up.
    int32_t GetFrameCount() const { return m_nFrameCount; }
    void SetFrameCount(int32_t nFrameCount) { m_nFrameCount = nFrameCount; }
    int32_t GetActiveCell() const { return m_nActiveCell; }
    void SetActiveCell(int32_t nCell) { m_nActiveCell = nCell; }
    // Whether the layout is the fixed arrangement of the edit cells.
    bool HasEditCells() const { return m_bEditCells != 0; }

private:
    void ComputeEditCellRects();
    bool ComputeGridRects();

    MRect m_rcLayout;
    int32_t m_nRows = 1;
    int32_t m_nColumns = 1;
    int32_t m_nSpan = 1;
    int32_t m_nFirstFrame = 0;
    int32_t m_nFrameCount = 0;
    int32_t m_nActiveCell = 0;
    int32_t m_bEditCells = 0;
    std::vector<std::unique_ptr<MCViewCell>> m_cells;
};

// The rectangles of the edit cells, by EditCell, in a layout of W x H
// pixels: the wide arrangement when W / H >= 1.7, else the tall one.
void ComputeEditCellRects(int32_t nWidth, int32_t nHeight, MRect rects[kEditCellCount]);
// The zoom at which an image fits a rectangle: trunc(1000 x (span + 1) / size) / 1000
// on each axis, the smaller, at most 1 and at least kMinCellZoom.
double ComputeLayoutZoom(const MRect& rcCell, uint32_t nImageWidth, uint32_t nImageHeight);
