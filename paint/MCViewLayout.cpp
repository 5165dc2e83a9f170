/*
 * Describes the edit mode's six cells in one role table, checked at compile time against EditCell
 * and the OrthoMPR planes. Caption, image, annotation, plane and colour lookups are answered from
 * that table, each with its own fallback for an index outside it. ComputeEditCellRects and
 * ComputeGridRects set each cell's rectangle from the layout size. ComputeCellRects then gives
 * each cell a zoom: its current one, or the fit from ComputeLayoutZoom. CreateCells and
 * ComputeGridRects walk the grid row by row with the same skip rule, so cell index k always meets
 * the k-th kept position.
 */
#include "paint/MCViewLayout.h"

#include "study/MCSeriesVolume.h"

#include <algorithm>
#include <iterator>

namespace {

// What each edit cell is: its caption, what it shows (an OrthoMPR cell also
// its plane, and the colour that marks the plane), and whether it shows an
// annotation list of its own. One row per EditCell, in its order.
struct EditCellRole {
    EditCell cell;
    const char* caption;
    CellImageKind image;
    int32_t nPlane;
    QRgb planeColor;
    bool bHasAnnotations;
};

constexpr EditCellRole kEditCellRoles[] = {
    {kEditCellAxial, "Axial View", kCellShowsFrame, -1, 0, true},
    {kEditCellParaxial, "Paraxial View", kCellShowsParaxial, -1, 0, true},
    {kEditCellPanoramic, "Panoramic View", kCellShowsPanoramic, -1, 0, true},
    {kEditCellCoronal, "Coronal View", kCellShowsOrthoPlane, kOrthoCoronal, qRgb(0, 208, 0), false},
    {kEditCellSagittal, "Sagittal View", kCellShowsOrthoPlane, kOrthoSagittal, qRgb(0, 208, 208), false},
    {kEditCell3D, "3D View", kCellShows3D, -1, 0, false},
};

// Fails unless there is one row per edit cell and row i is EditCell i; this is what lets RoleOf
// index the table by cell number.
constexpr bool EveryEditCellHasItsRole()
{
    if (std::size(kEditCellRoles) != size_t(kEditCellCount))
        return false;
    for (size_t i = 0; i < std::size(kEditCellRoles); ++i)
        if (kEditCellRoles[i].cell != EditCell(i))
            return false;
    return true;
}
static_assert(EveryEditCellHasItsRole(), "each edit cell needs its row in kEditCellRoles, in EditCell order");

// The cells that show a plane name one, and every plane is shown by exactly
// one cell.
constexpr bool EveryOrthoPlaneHasOneCell()
{
    int shown[kOrthoPlaneCount] = {};
    for (const EditCellRole& role : kEditCellRoles) {
        // A plane number without the ortho image kind fails, and so does that kind without a
        // plane; a plane past the table of counts fails too.
        if ((role.image == kCellShowsOrthoPlane) != (role.nPlane >= 0))
            return false;
        if (role.nPlane >= kOrthoPlaneCount)
            return false;
        if (role.nPlane >= 0)
            ++shown[role.nPlane];
    }
    return std::all_of(std::begin(shown), std::end(shown), [](int n) { return n == 1; });
}
static_assert(EveryOrthoPlaneHasOneCell(), "each OrthoMPR plane needs one edit cell that shows it");

const EditCellRole* RoleOf(int32_t nCell)
{
    // Negative and too-large indices give null, which each lookup below turns into its own
    // fallback.
    return nCell >= 0 && nCell < kEditCellCount ? &kEditCellRoles[nCell] : nullptr;
}

} // namespace

const char* EditCellCaption(int32_t nCell)
{
    const EditCellRole* role = RoleOf(nCell);
    return role ? role->caption : "";
}

CellImage EditCellImage(int32_t nCell, uint32_t nCurrentFrame)
{
    const EditCellRole* role = RoleOf(nCell);
    // An index outside the table is drawn as the 3D pane with a payload of 0.
    if (!role)
        return {kCellShows3D, 0};
    switch (role->image) {
    case kCellShowsFrame:
        // The display position is narrowed to int32_t; the other kinds carry the plane or 0.
        return {kCellShowsFrame, int32_t(nCurrentFrame)};
    case kCellShowsOrthoPlane:
        return {kCellShowsOrthoPlane, role->nPlane};
    default:
        return {role->image, 0};
    }
}

bool EditCellHasAnnotations(int32_t nCell)
{
    const EditCellRole* role = RoleOf(nCell);
    return role && role->bHasAnnotations;
}

int32_t EditCellPlane(int32_t nCell)
{
    const EditCellRole* role = RoleOf(nCell);
    return role ? role->nPlane : -1;
}

int32_t EditCellOfPlane(int32_t nPlane)
{
    for (const EditCellRole& role : kEditCellRoles)
        if (role.nPlane >= 0 && role.nPlane == nPlane)
            return role.cell;
    return -1;
}

QRgb OrthoPlaneColor(int32_t nPlane)
{
    // An unknown plane finds no cell, so RoleOf(-1) gives null and the colour is black.
    const EditCellRole* role = RoleOf(EditCellOfPlane(nPlane));
    return role ? role->planeColor : qRgb(0, 0, 0);
}

namespace {

// trunc(1000 x numerator / size) / 1000 in integers: the zoom truncated to three decimals.
double ThousandthsRatio(int64_t nNumerator, int64_t nSize)
{
    // nSize must be non-zero, which ComputeLayoutZoom checks. Example: 401 over 512 gives 401000 /
    // 512 = 783, so 0.783.
    return double(nNumerator * 1000 / nSize) / 1000.0;
}

} // namespace

void ComputeEditCellRects(int32_t nWidth, int32_t nHeight, MRect rects[kEditCellCount])
{
    const int32_t W = nWidth, H = nHeight;
    // H <= 0 picks the wide arrangement without dividing by zero. Example: 1700 x 900 is 1.89, so
    // wide, with half 850, tenth 170, fifth 340, third 300 and two thirds 600. The axial cell is
    // then {4, 29, 848, 896} and the 3D cell {1192, 29, 1698, 598}.
    const bool wide = H <= 0 || double(W) / double(H) >= 1.7;
    if (wide) {
        const int32_t half = W / 2, tenth = W / 10, fifth = W / 5;
        const int32_t third = H / 3, twoThirds = (2 * H) / 3;
        // A top of 29 is 4 + kCellCaptionHeight, and a top of a third + 27 is 2 +
        // kCellCaptionHeight, leaving each cell's caption strip above it.
        rects[kEditCellAxial] = {4, 29, half - 2, H - 4};
        rects[kEditCellParaxial] = {half + 2, twoThirds + 27, half + tenth - 2, H - 4};
        rects[kEditCellPanoramic] = {half + tenth + 2, twoThirds + 27, W - 4, H - 4};
        rects[kEditCellCoronal] = {half + 2, third + 27, half + fifth, twoThirds - 2};
        rects[kEditCellSagittal] = {half + 2, 29, half + fifth - 2, third - 2};
        rects[kEditCell3D] = {half + fifth + 2, 29, W - 2, twoThirds - 2};
        return;
    }
    // In the tall arrangement the axial cell takes three quarters each way. The paraxial cell (S
    // wide, about a sixth) and the panoramic cell share the strip below it, and the other three
    // cells stack in the right quarter.
    const int32_t X = (3 * (W - 4)) / 4, Y = (3 * (H - 4)) / 4, S = (X + 2) / 6;
    const int32_t third = (H - 4) / 3, twoThirds = (2 * (H - 4)) / 3;
    rects[kEditCellAxial] = {4, 29, X, Y - 2};
    rects[kEditCellParaxial] = {4, Y + 29, S - 2, H - 4};
    rects[kEditCellPanoramic] = {S + 2, Y + 29, X, H - 4};
    rects[kEditCellCoronal] = {X + 4, third + 27, W - 4, twoThirds - 2};
    rects[kEditCellSagittal] = {X + 4, 29, W - 4, third - 2};
    rects[kEditCell3D] = {X + 4, twoThirds + 27, W - 4, H - 4};
}

double ComputeLayoutZoom(const MRect& rcCell, uint32_t nImageWidth, uint32_t nImageHeight)
{
    if (nImageWidth == 0 || nImageHeight == 0)
        return 1.0;
    // Spans count both edges (right - left + 1). Example: a cell 0 .. 400 by 0 .. 300 with a 512 x
    // 512 image gives 0.783 and 0.587, so 0.587.
    const double zx = ThousandthsRatio(int64_t(rcCell.right) - rcCell.left + 1, nImageWidth);
    const double zy = ThousandthsRatio(int64_t(rcCell.bottom) - rcCell.top + 1, nImageHeight);
    const double zoom = std::min(zx, zy);
    // A fit of 1 or more is held at 1, so the layout never magnifies a small image.
    if (zoom >= 1.0)
        return 1.0;
    return std::max(zoom, kMinCellZoom);
}

void MCViewLayout::CreateCells()
{
    m_cells.clear();
    // Only the value 1 means edit cells, the value SetEditCells stores.
    if (m_bEditCells == 1) {
        for (int i = 0; i < kEditCellCount; ++i)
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
    if (m_bEditCells == 1)
        ComputeEditCellRects();
    else if (!ComputeGridRects())
        return;
    for (auto& cell : m_cells) {
        if (!cell)
            continue;
        const double zoom = bRecomputeZoom
            ? ComputeLayoutZoom(cell->GetCellRect(), cell->GetShownWidth(), cell->GetShownHeight())
            : cell->GetZoom();
        cell->SetZoom(zoom, zoom);
    }
}

void MCViewLayout::ComputeEditCellRects()
{
    MRect rects[kEditCellCount];
    ::ComputeEditCellRects(m_rcLayout.Width(), m_rcLayout.Height(), rects);
    for (size_t i = 0; i < m_cells.size() && i < size_t(kEditCellCount); ++i)
        if (m_cells[i])
            m_cells[i]->SetCellRect(rects[i]);
}

bool MCViewLayout::ComputeGridRects()
{
    const int64_t W = m_rcLayout.Width(), H = m_rcLayout.Height();
    if (m_nRows <= 0 || m_nColumns <= 0 || W <= 0 || H <= 0)
        return false;
    // o and t are the column width and the row height; either being 0, as with more columns than
    // pixels, stops the layout.
    const int64_t o = W / m_nColumns, t = H / m_nRows;
    if (o == 0 || t == 0)
        return false;
    size_t index = 0;
    for (int32_t i = 0; i < m_nRows; ++i) {
        for (int32_t j = 0; j < m_nColumns; ++j) {
            const bool first = i == 0 && j == 0;
            if (!first && j < m_nSpan && i < m_nSpan)
                continue;
            // With fewer cells than kept positions, the remaining positions get no cell.
            if (index >= m_cells.size())
                return true;
            MCViewCell* cell = m_cells[index++].get();
            if (!cell)
                continue;
            // The first cell stretches over nSpan columns and rows, and the last column and row
            // run to W - 4 and H - 4 to take the remainder. Example: 800 x 600 in a 2 x 2 grid
            // with span 1 gives o 400 and t 300, so cell 0 is {4, 4, 400, 300} and cell 1 is {404,
            // 4, 796, 300}.
            cell->SetCellRect({int32_t(o * j + 4), int32_t(t * i + 4),
                int32_t(j == m_nColumns - 1 ? W - 4 : o * (first ? m_nSpan : j + 1)),
                int32_t(i == m_nRows - 1 ? H - 4 : t * (first ? m_nSpan : i + 1))});
        }
    }
    return true;
}

void MCViewLayout::Reset()
{
    m_cells.clear();
    m_rcLayout = {};
    m_nRows = m_nColumns = m_nSpan = 1;
    m_nFirstFrame = 0;
    m_nFrameCount = 0;
    m_nActiveCell = 0;
}

void MCViewLayout::SetEditCells()
{
    m_bEditCells = 1;
    // The cells are not rebuilt here; the arrangement takes effect at the next CreateCells.
    m_nRows = m_nColumns = m_nSpan = 0;
}

void MCViewLayout::SetGrid(int32_t nRows, int32_t nColumns, int32_t nSpan)
{
    // As with SetEditCells, the cells follow only at the next CreateCells.
    m_bEditCells = 0;
    m_nRows = nRows;
    m_nColumns = nColumns;
    m_nSpan = nSpan;
}
