/*
 * Maps points between screen and image pixels of a view cell using its zoom, pixel spacing and the
 * origins of its source and destination rectangles. It also finds the cell under a screen point,
 * either by image area with edges included or by whole cell with edges excluded. Line ends can be
 * clipped onto an image's edges.
 */
#include "paint/ViewMapping.h"

#include "paint/MCViewCell.h"
#include "paint/MCViewLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t TruncToInt(double v)
{
    // Infinities map to the int32 extremes; NaN fails v > 0 and so maps to the minimum.
    if (!std::isfinite(v))
        return v > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

// The index of the last pixel of an axis of n pixels (0 for none).
int32_t LastIndex(uint32_t n)
{
    // n - 1 is capped at the int32 maximum so very large sizes still fit.
    return n == 0 ? 0 : int32_t(std::min<uint32_t>(n - 1, std::numeric_limits<int32_t>::max()));
}

bool Inclusive(const MRect& rc, MPoint pt)
{
    return pt.x >= rc.left && pt.x <= rc.right && pt.y >= rc.top && pt.y <= rc.bottom;
}

bool Exclusive(const MRect& rc, MPoint pt)
{
    return pt.x > rc.left && pt.x < rc.right && pt.y > rc.top && pt.y < rc.bottom;
}

} // namespace

MPoint ScreenToImageUnclamped(const MCViewCell& cell, MPoint pt)
{
    const double zx = cell.GetZoom() * cell.GetPixelWidth(), zy = cell.GetZoom() * cell.GetPixelHeight();
    // Example: zoom 2, pixel width 1, dest.left 100, source.left 10, x 105 gives trunc(5 / 2 +
    // 0.5) = 3, plus 10, so 13.
    return {TruncToInt(double(pt.x - cell.GetDest().left) / zx + 0.5) + cell.GetSource().left,
        TruncToInt(double(pt.y - cell.GetDest().top) / zy + 0.5) + cell.GetSource().top};
}

MPoint ScreenToImage(const MCViewCell& cell, MPoint pt)
{
    MPoint p = ScreenToImageUnclamped(cell, pt);
    const int32_t maxX = LastIndex(cell.GetImageWidth()), maxY = LastIndex(cell.GetImageHeight());
    // The result is clamped to 0 through the last index; an empty image gives 0.
    p.x = std::min(std::max(p.x, 0), maxX);
    p.y = std::min(std::max(p.y, 0), maxY);
    return p;
}

MPoint ScreenToShownImage(const MCViewCell& cell, MPoint pt, int32_t nShownWidth, int32_t nShownHeight)
{
    // Rescales the source origin from the stored size to the shown size: origin 100 with 512
    // stored and 256 shown gives 50; either size zero keeps the origin.
    auto shown = [](int32_t origin, int32_t nShown, uint32_t nStored) {
        return nShown > 0 && nStored > 0 ? TruncToInt(double(origin) * nShown / nStored + 0.5) : origin;
    };
    // Zoom alone is used here, without the pixel spacing.
    const double z = cell.GetZoom();
    return {TruncToInt(double(pt.x - cell.GetDest().left) / z + 0.5)
            + shown(cell.GetSource().left, nShownWidth, cell.GetImageWidth()),
        TruncToInt(double(pt.y - cell.GetDest().top) / z + 0.5)
            + shown(cell.GetSource().top, nShownHeight, cell.GetImageHeight())};
}

MPoint ImageToScreen(const MCViewCell& cell, MPoint pt)
{
    const double zx = cell.GetZoom() * cell.GetPixelWidth(), zy = cell.GetZoom() * cell.GetPixelHeight();
    return {TruncToInt(double(pt.x - cell.GetSource().left) * zx + 0.5) + cell.GetDest().left,
        TruncToInt(double(pt.y - cell.GetSource().top) * zy + 0.5) + cell.GetDest().top};
}

int CellFromPoint(const MCViewLayout& layout, MPoint pt)
{
    // Returns the first cell in layout order whose destination contains the point, edges included,
    // numbered from 1, or 0 for none.
    for (size_t i = 0; i < layout.GetCellCount(); ++i) {
        const MCViewCell* cell = layout.GetCell(i);
        if (cell && Inclusive(cell->GetDest(), pt))
            return int(i) + 1;
    }
    return 0;
}

int CellIndexFromPoint(const MCViewLayout& layout, MPoint pt)
{
    // Returns the cell rect strictly containing the point, as a 0-based index, or -1; a point on a
    // border matches no cell.
    for (size_t i = 0; i < layout.GetCellCount(); ++i) {
        const MCViewCell* cell = layout.GetCell(i);
        if (cell && Exclusive(cell->GetCellRect(), pt))
            return int(i);
    }
    return -1;
}

MPoint ClipLineEndToImage(MPoint anchor, MPoint end, int32_t nWidth, int32_t nHeight)
{
    const double ax = anchor.x, ay = anchor.y;
    double ex = end.x, ey = end.y;
    const double right = double(nWidth) - 1, bottom = double(nHeight) - 1;
    // Each check uses the end already moved by the checks before it; when the end shares the
    // anchor's coordinate, only that coordinate is clamped.
    if (ex < 0) {
        if (ex != ax)
            ey = std::trunc(ay - (ey - ay) / (ex - ax) * ax);
        ex = 0;
    }
    if (ex > right) {
        if (ex != ax)
            ey = std::trunc((ey - ay) / (ex - ax) * (right - ax) + ay);
        ex = right;
    }
    if (ey < 0) {
        if (ey != ay)
            ex = std::trunc(ax - (ex - ax) / (ey - ay) * ay);
        ey = 0;
    }
    if (ey > bottom) {
        if (ey != ay)
            ex = std::trunc((ex - ax) / (ey - ay) * (bottom - ay) + ax);
        ey = bottom;
    }
    // Intermediate values are already truncated toward zero, so only range limiting remains.
    return {TruncToInt(ex), TruncToInt(ey)};
}
