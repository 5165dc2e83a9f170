/*
 * Computes the zoom of a view cell for fit, step and drag-window commands, and pans the shown
 * source rectangle. The fit helpers share truncation to integer thousandths. The step and window
 * zooms are clamped to the Zoom In/Out limits. Panning uses the fit zooms to decide which axes may
 * move.
 */
#include "paint/CellZoom.h"

#include "paint/MCViewCell.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// trunc(span x 1000 / size) / 1000, never below kMinCellZoom.
double Thousandths(int64_t nSpan, uint32_t nSize)
{
    // Integer division truncates: W - 4 = 800 over w = 512 gives 1562, so 1.562. A negative span,
    // such as -2, gives -0.003, which is raised to kMinCellZoom.
    return std::max(double(nSpan * 1000 / int64_t(nSize)) / 1000.0, kMinCellZoom);
}

double Limit(double zoom)
{
    return std::clamp(zoom, kZoomStepMin, kZoomStepMax);
}

// "%.2f" of the value read back as a float.
double CutToHundredths(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    float result = 0.0f;
    // If formatting or parsing fails, the value is returned uncut.
    if (written.ec != std::errc() || std::from_chars(buffer, written.ptr, result).ec != std::errc())
        return value;
    return result;
}

} // namespace

double GetFitZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return std::min(Thousandths(int64_t(cell.GetCellRect().Width()) - 4, cell.GetShownWidth()),
        Thousandths(int64_t(cell.GetCellRect().Height()) - 4, cell.GetShownHeight()));
}

double GetFitWidthZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return Thousandths(int64_t(cell.GetCellRect().Width()) + 1, cell.GetShownWidth());
}

double GetFitHeightZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return Thousandths(int64_t(cell.GetCellRect().Height()) + 1, cell.GetShownHeight());
}

double ZoomForCommand(const MCViewCell& cell, ZoomCommand command)
{
    switch (command) {
    case ZoomCommand::kActualSize:
        return 1.0;
    case ZoomCommand::kZoomIn:
        return Limit(cell.GetZoom() + kZoomStep);
    case ZoomCommand::kZoomOut:
        return Limit(cell.GetZoom() - kZoomStep);
    case ZoomCommand::kFitOnScreen:
        return GetFitZoom(cell);
    case ZoomCommand::kFitWidth:
        return GetFitWidthZoom(cell);
    case ZoomCommand::kFitHeight:
        return GetFitHeightZoom(cell);
    }
    // Reached only for a value outside the enumerators.
    return 1.0;
}

double ZoomForWindowRect(const MCViewCell& cell, const MRect& rcDrag)
{
    const int64_t dw = int64_t(rcDrag.right) - rcDrag.left, dh = int64_t(rcDrag.bottom) - rcDrag.top;
    if (dw == 0 || dh == 0)
        return 0.0;
    const double u = std::min(double(cell.GetCellRect().Width()) / double(dw),
                         double(cell.GetCellRect().Height()) / double(dh))
        * cell.GetZoom();
    // Subtracting 0.005 turns the two-decimal rounding into a cut: u = 2.509 becomes 2.504 and
    // prints as 2.50, where it would otherwise round to 2.51.
    return Limit(CutToHundredths(u - 0.005));
}

void ScrollCellSource(MCViewCell& cell, int dx, int dy)
{
    // The image moves by d on an axis it does not fit on at this zoom, as far
    // as the source stays within [0, size].
    const auto shift = [](int64_t d, int32_t low, int32_t high, int64_t size) {
        // For example, s.left = 10 and dx = 30 give low - d = -20, so d becomes 10 and the source
        // stops at its left edge, 0.
        if (low - d < 0)
            d = low;
        if (high - d > size)
            d = high - size;
        return d;
    };
    const double z = cell.GetZoom();
    const MRect& s = cell.GetSource();
    // A zoom above the fit-width zoom means the image is wider than the cell; otherwise this axis
    // does not move.
    const int64_t mx = GetFitWidthZoom(cell) < z ? shift(dx, s.left, s.right, cell.GetImageWidth()) : 0;
    const int64_t my = GetFitHeightZoom(cell) < z ? shift(dy, s.top, s.bottom, cell.GetImageHeight()) : 0;
    // The source moves against d, so the image appears to move by +d.
    cell.OffsetSource(-mx, -my);
}
