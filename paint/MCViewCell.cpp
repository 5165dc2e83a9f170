/*
 * Computes the two rectangles that map a cell's image onto the client. SetZoom and SetZoomForSize
 * differ only in the per-axis scale they hand to SetZoomWithScales: the pixel aspect, or shown
 * size over stored size. SetZoomWithScales then runs ComputeAxis once for the columns and once for
 * the rows. Zooms and pixel sizes are cleaned before use, so a bad value becomes kMinCellZoom or 1
 * rather than a division by zero. OffsetSource and SetFixedMapping change the rectangles directly,
 * and their effect lasts only until the next zoom call.
 */
#include "paint/MCViewCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double SaneZoom(double zoom)
{
    // NaN fails the comparison, so it too gives kMinCellZoom.
    return (zoom > 0.0 && std::isfinite(zoom)) ? zoom : kMinCellZoom;
}

int32_t ToInt32(double v)
{
    // Truncation toward zero, kept inside the 32-bit range.
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

// One axis: the image of nStored pixels at zoom, each pixel drawn scale
// pixels wide at zoom 1 (1 for an image drawn as stored), in the cell span
// [nLow, nHigh]. Writes the destination and source spans.
void ComputeAxis(int64_t nStored, double scale, double zoom, int32_t nLow, int32_t nHigh, int32_t& nDestLow,
    int32_t& nDestHigh, int32_t& nSrcLow, int32_t& nSrcHigh)
{
    const int64_t span = int64_t(nHigh) - nLow;
    // shown is the image's rounded size on screen. Example: 512 stored pixels at zoom 0.5 and
    // scale 1 give 256, which in a span of 400 is centred at nLow + 72 .. nLow + 328. A shown size
    // exactly equal to the span takes the branch below.
    const int64_t shown = ToInt32(double(nStored) * zoom * scale + 0.5);
    if (shown < span) {
        // The image fits: centred, every column shown.
        nDestLow = int32_t(nLow + (span - shown) / 2);
        nDestHigh = int32_t(nDestLow + shown);
        nSrcLow = 0;
        nSrcHigh = int32_t(std::min<int64_t>(nStored, std::numeric_limits<int32_t>::max()));
        return;
    }
    nDestLow = nLow;
    nDestHigh = nHigh;
    // The source is the count of image pixels that fill the span, centred on the image. Example:
    // span 400, zoom 1, scale 1 and 512 stored give visible 400 and source 56 .. 456.
    const int64_t visible = std::max<int64_t>(0, ToInt32(double(span) / (scale * zoom) + 0.5));
    nSrcLow = visible < nStored ? int32_t((nStored - visible) / 2) : 0;
    nSrcHigh = ToInt32(double(nSrcLow) + double(visible));
}

} // namespace

void MCViewCell::SetZoom(double dZoomX, double dZoomY)
{
    SetZoomWithScales(dZoomX, dZoomY, m_dPixelWidth, m_dPixelHeight);
}

void MCViewCell::SetZoomForSize(double dZoomX, double dZoomY, int32_t nShownWidth, int32_t nShownHeight)
{
    const int64_t w = m_nImageWidth, h = m_nImageHeight;
    const auto scale = [](int64_t nShown, int64_t nStored) {
        // Example: an image stored 256 wide and shown 512 wide gets scale 2, so the destination
        // doubles while the source stays in stored columns.
        return nShown > 0 && nStored > 0 ? double(nShown) / double(nStored) : 1.0;
    };
    SetZoomWithScales(dZoomX, dZoomY, scale(nShownWidth, w), scale(nShownHeight, h));
}

void MCViewCell::SetZoomWithScales(double dZoomX, double dZoomY, double dScaleX, double dScaleY)
{
    m_dZoomX = SaneZoom(dZoomX);
    m_dZoomY = SaneZoom(dZoomY);
    if (!HasImage()) {
        m_rcSource = m_rcCell;
        m_rcDest = m_rcCell;
        return;
    }
    const int64_t w = m_nImageWidth, h = m_nImageHeight;
    ComputeAxis(w, dScaleX, m_dZoomX, m_rcCell.left, m_rcCell.right, m_rcDest.left, m_rcDest.right,
        m_rcSource.left, m_rcSource.right);
    ComputeAxis(h, dScaleY, m_dZoomY, m_rcCell.top, m_rcCell.bottom, m_rcDest.top, m_rcDest.bottom,
        m_rcSource.top, m_rcSource.bottom);
}

void MCViewCell::OffsetSource(int64_t dx, int64_t dy)
{
    m_rcSource.left = int32_t(m_rcSource.left + dx);
    m_rcSource.right = int32_t(m_rcSource.right + dx);
    m_rcSource.top = int32_t(m_rcSource.top + dy);
    m_rcSource.bottom = int32_t(m_rcSource.bottom + dy);
}

void MCViewCell::SetFixedMapping(double dZoom, const MRect& rcSource, const MRect& rcDest)
{
    m_dZoomX = m_dZoomY = SaneZoom(dZoom);
    m_rcSource = rcSource;
    m_rcDest = rcDest;
}

void MCViewCell::SetPixelAspect(double dPixelWidth, double dPixelHeight)
{
    const auto sane = [](double v) { return v > 0.0 && std::isfinite(v) ? v : 1.0; };
    m_dPixelWidth = sane(dPixelWidth);
    m_dPixelHeight = sane(dPixelHeight);
}

void MCViewCell::SetFramePixelAspect(double dColumnScale)
{
    // Both branches keep width / height equal to dColumnScale: 0.5 gives 1 x 2, and 2 gives 2 x 1.
    // A zero, negative or non-finite value passes through to SetPixelAspect, which turns it into
    // 1.
    if (!(dColumnScale > 0.0) || !std::isfinite(dColumnScale) || dColumnScale >= 1.0)
        SetPixelAspect(dColumnScale, 1.0);
    else
        SetPixelAspect(1.0, 1.0 / dColumnScale);
}

namespace {

uint32_t ShownSize(uint32_t nStored, double dPixelSize)
{
    // The exact test for 1 keeps square pixels at the stored size with no rounding. Otherwise the
    // size is rounded to nearest, kept at least 1 for a non-empty image and capped at UINT32_MAX:
    // 512 at 1.25 gives 640.
    if (dPixelSize == 1.0)
        return nStored;
    const double v = std::trunc(double(nStored) * dPixelSize + 0.5);
    return v >= double(UINT32_MAX) ? UINT32_MAX : std::max<uint32_t>(uint32_t(v), nStored > 0 ? 1 : 0);
}

} // namespace

uint32_t MCViewCell::GetShownWidth() const
{
    return ShownSize(m_nImageWidth, m_dPixelWidth);
}

uint32_t MCViewCell::GetShownHeight() const
{
    return ShownSize(m_nImageHeight, m_dPixelHeight);
}
