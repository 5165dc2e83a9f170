/*
 * Places the cells of a view layout and picks the zoom of each cell's image. A layout is either
 * the fixed six-cell arrangement or a grid whose first cell spans m_nSpan rows and columns.
 * CreateCells builds the cell list in the same row-major order, skipping the same spanned
 * positions, that ComputeGridRects walks, so cell i always gets the i-th free position. Both paths
 * end in ComputeCellRects, which sets the rectangles first and the zooms from them.
 */
#include "view/MCViewLayout.h"

#include <algorithm>
#include <iterator>

const char* EditCellCaption(int32_t nCell)
{
    static const char* const kCaptions[]
        = {"Axial View", "Paraxial View", "Panoramic View", "Coronal View", "Sagittal View", "3D View"};
    // A cell number outside the table gives an empty caption instead of reading past it.
    return nCell >= 0 && nCell < int32_t(std::size(kCaptions)) ? kCaptions[nCell] : "";
}

namespace {

// trunc(1000 x numerator / size) / 1000 in integers: the zoom truncated to three decimals.
double ThousandthsRatio(int64_t nNumerator, int64_t nSize)
{
    // Integer division truncates before the conversion: 500 over 768 gives 500000 / 768 = 651, so
    // 0.651.
    return double(nNumerator * 1000 / nSize) / 1000.0;
}

} // namespace

void ComputeSixCellRects(int32_t nWidth, int32_t nHeight, MRect rects[6])
{
    const int32_t W = nWidth, H = nHeight;
    // A height of zero or less counts as wide, so the ratio never divides by zero; 1920 x 1080
    // (1.78) is wide, 1280 x 1024 (1.25) is not.
    const bool wide = H <= 0 || double(W) / double(H) >= 1.7;
    // Wide: cell 0 takes the left half at full height, cells 4 and 3 the top and middle thirds of
    // the next fifth, cell 5 the rest to the right down to two thirds, and cells 1 and 2 share the
    // bottom third, split a tenth of the width past the middle.
    if (wide) {
        const int32_t half = W / 2, tenth = W / 10, fifth = W / 5;
        const int32_t third = H / 3, twoThirds = (2 * H) / 3;
        rects[0] = {4, 29, half - 2, H - 4};
        rects[1] = {half + 2, twoThirds + 27, half + tenth - 2, H - 4};
        rects[2] = {half + tenth + 2, twoThirds + 27, W - 4, H - 4};
        rects[3] = {half + 2, third + 27, half + fifth, twoThirds - 2};
        rects[4] = {half + 2, 29, half + fifth - 2, third - 2};
        rects[5] = {half + fifth + 2, 29, W - 2, twoThirds - 2};
        return;
    }
    // Narrow: cell 0 takes the top-left three quarters, cells 1 and 2 the strip below it split at
    // a sixth of that width, and cells 4, 3 and 5 stack in the right quarter; W = 1284 gives X =
    // 960 and S = 160.
    const int32_t X = (3 * (W - 4)) / 4, Y = (3 * (H - 4)) / 4, S = (X + 2) / 6;
    const int32_t third = (H - 4) / 3, twoThirds = (2 * (H - 4)) / 3;
    rects[0] = {4, 29, X, Y - 2};
    rects[1] = {4, Y + 29, S - 2, H - 4};
    rects[2] = {S + 2, Y + 29, X, H - 4};
    rects[3] = {X + 4, third + 27, W - 4, twoThirds - 2};
    rects[4] = {X + 4, 29, W - 4, third - 2};
    rects[5] = {X + 4, twoThirds + 27, W - 4, H - 4};
}

double ComputeLayoutZoom(const MRect& rcCell, uint32_t nImageWidth, uint32_t nImageHeight)
{
    // An image with no width or height keeps zoom 1, which also avoids dividing by zero.
    if (nImageWidth == 0 || nImageHeight == 0)
        return 1.0;
    const double zx = ThousandthsRatio(int64_t(rcCell.right) - rcCell.left + 1, nImageWidth);
    const double zy = ThousandthsRatio(int64_t(rcCell.bottom) - rcCell.top + 1, nImageHeight);
    // The smaller ratio makes the whole image fit; it is capped at 1 and floored at kMinCellZoom.
    // A 500 x 400 cell with a 768 x 512 image gives 0.651 and 0.781, so 0.651.
    const double zoom = std::min(zx, zy);
    if (zoom >= 1.0)
        return 1.0;
    return std::max(zoom, kMinCellZoom);
}

void MCViewLayout::CreateCells()
{
    m_cells.clear();
    // The grid keeps the top-left cell and every position outside the span square: 2 x 2 with span
    // 1 gives 4 cells, 3 x 3 with span 2 gives 1 + 5 = 6.
    if (m_bSixCells == 1) {
        for (int i = 0; i < 6; ++i)
            m_cells.push_back(std::make_unique<MCViewCell>());
    } else {
        for (int32_t i = 0; i < m_nRows; ++i)
            for (int32_t j = 0; j < m_nColumns; ++j)
                if ((i == 0 && j == 0) || j >= m_nSpan || i >= m_nSpan)
                    m_cells.push_back(std::make_unique<MCViewCell>());
    }
    ComputeCellRects(true);
}

void MCViewLayout::ComputeCellRects(bool bRecomputeZoom)
{
    // When the grid cannot be laid out, the rectangles and zooms stay as they were.
    if (m_bSixCells == 1)
        ComputeSixCellRects();
    else if (!ComputeGridRects())
        return;
    for (auto& cell : m_cells) {
        if (!cell)
            continue;
        // Without recomputation each cell's current zoom is set again on both axes.
        const double zoom = bRecomputeZoom
            ? ComputeLayoutZoom(cell->m_rcCell, cell->GetShownWidth(), cell->GetShownHeight())
            : cell->GetZoom();
        cell->SetZoom(zoom, zoom);
    }
}

void MCViewLayout::ComputeSixCellRects()
{
    MRect rects[6];
    ::ComputeSixCellRects(m_rcLayout.Width(), m_rcLayout.Height(), rects);
    // Only the first six cells get rectangles, and a list shorter than six is handled.
    for (size_t i = 0; i < m_cells.size() && i < 6; ++i)
        if (m_cells[i])
            m_cells[i]->m_rcCell = rects[i];
}

bool MCViewLayout::ComputeGridRects()
{
    const int64_t W = m_rcLayout.Width(), H = m_rcLayout.Height();
    if (m_nRows <= 0 || m_nColumns <= 0 || W <= 0 || H <= 0)
        return false;
    // Cell width and height; W = 1000 with 2 columns gives cells from 4 to 500 and from 504 to
    // 996, since the last column runs to W - 4.
    const int64_t o = W / m_nColumns, t = H / m_nRows;
    if (o == 0 || t == 0)
        return false;
    size_t index = 0;
    for (int32_t i = 0; i < m_nRows; ++i) {
        for (int32_t j = 0; j < m_nColumns; ++j) {
            const bool first = i == 0 && j == 0;
            if (!first && j < m_nSpan && i < m_nSpan)
                continue;
            // A list with fewer cells than free positions leaves the remaining positions without
            // cells.
            if (index >= m_cells.size())
                return true;
            MCViewCell* cell = m_cells[index++].get();
            if (!cell)
                continue;
            MRect& rc = cell->m_rcCell;
            rc.left = int32_t(o * j + 4);
            rc.top = int32_t(t * i + 4);
            // The first cell reaches the end of its span, every other cell the end of its own
            // column or row.
            rc.right = int32_t(j == m_nColumns - 1 ? W - 4 : o * (first ? m_nSpan : j + 1));
            rc.bottom = int32_t(i == m_nRows - 1 ? H - 4 : t * (first ? m_nSpan : i + 1));
        }
    }
    return true;
}

void MCViewLayout::Reset()
{
    m_cells.clear();
    m_rcLayout = {};
    // The six-cell flag is left as it was.
    m_nRows = m_nColumns = m_nSpan = 1;
    m_nFirstFrame = 0;
    m_nFrameCount = 0;
    m_nActiveCell = 0;
}

void MCViewLayout::SetSixCells()
{
    m_bSixCells = 1;
    // The grid sizes are zeroed; only the flag selects the six-cell arrangement.
    m_nRows = m_nColumns = m_nSpan = 0;
}

void MCViewLayout::SetGrid(int32_t nRows, int32_t nColumns)
{
    m_bSixCells = 0;
    m_nRows = nRows;
    m_nColumns = nColumns;
    // The span goes back to 1; CreateCells must follow to rebuild the cell list for the new grid.
    m_nSpan = 1;
}
