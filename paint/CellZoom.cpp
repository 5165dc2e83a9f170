#include "paint/CellZoom.h"

#include "paint/MCViewCell.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// trunc(span x 1000 / size) / 1000, never below kMinCellZoom.
double Thousandths(int64_t nSpan, uint32_t nSize)
{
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
    if (written.ec != std::errc() || std::from_chars(buffer, written.ptr, result).ec != std::errc())
        return value;
    return result;
}

} // namespace

double GetFitZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return std::min(Thousandths(int64_t(cell.m_rcCell.Width()) - 4, cell.GetShownWidth()),
        Thousandths(int64_t(cell.m_rcCell.Height()) - 4, cell.GetShownHeight()));
}

double GetFitWidthZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return Thousandths(int64_t(cell.m_rcCell.Width()) + 1, cell.GetShownWidth());
}

double GetFitHeightZoom(const MCViewCell& cell)
{
    if (!cell.HasImage())
        return 1.0;
    return Thousandths(int64_t(cell.m_rcCell.Height()) + 1, cell.GetShownHeight());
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
    return 1.0;
}

double ZoomForWindowRect(const MCViewCell& cell, const MRect& rcDrag)
{
    const int64_t dw = int64_t(rcDrag.right) - rcDrag.left, dh = int64_t(rcDrag.bottom) - rcDrag.top;
    if (dw == 0 || dh == 0)
        return 0.0;
    const double u
        = std::min(double(cell.m_rcCell.Width()) / double(dw), double(cell.m_rcCell.Height()) / double(dh))
        * cell.GetZoom();
    return Limit(CutToHundredths(u - 0.005));
}

void ScrollCellSource(MCViewCell& cell, int dx, int dy)
{
    const double z = cell.GetZoom();
    MRect& s = cell.m_rcSource;
    if (GetFitWidthZoom(cell) < z) {
        const int64_t w = cell.m_nImageWidth;
        int64_t d = dx;
        if (s.left - d < 0)
            d = s.left;
        if (s.right - d > w)
            d = s.right - w;
        s.left = int32_t(s.left - d);
        s.right = int32_t(s.right - d);
    }
    if (GetFitHeightZoom(cell) < z) {
        const int64_t h = cell.m_nImageHeight;
        int64_t d = dy;
        if (s.top - d < 0)
            d = s.top;
        if (s.bottom - d > h)
            d = s.bottom - h;
        s.top = int32_t(s.top - d);
        s.bottom = int32_t(s.bottom - d);
    }
}
