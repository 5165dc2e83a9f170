/*
 * Stateless arithmetic for the navigation tools: each function maps mouse positions, zoom factors
 * or counts to a window, a pan step, a zoom factor, a clipped rectangle or a frame index, so
 * callers may use them in any order.
 */
#include "view/NavigationMath.h"

#include <algorithm>
#include <cmath>

MCWindowLevel WindowLevelFromDrag(
    MPoint origin, MPoint pt, const MCWindowLevelLimits& limits, int32_t nSensitivity)
{
    // The divisor 100 / sensitivity x 256 in double: a sensitivity of 0 gives
    // a scale of 0 and leaves the window as it was.
    const double scale = nSensitivity == 0 ? 0.0 : double(limits.nWidthMax) / (100.0 / nSensitivity * 256.0);
    // Example: a width maximum of 4096 at sensitivity 50 gives 4096 / 512 = 8 per pixel, so 3
    // pixels down raise the centre by 24; each product is truncated toward zero.
    int64_t centre = int64_t(std::trunc(double(pt.y - origin.y) * scale)) + limits.nStartCenter;
    int64_t width = int64_t(std::trunc(double(pt.x - origin.x) * scale)) + limits.nStartWidth;
    centre = std::max<int64_t>(centre, limits.nCenterMin);
    centre = std::min<int64_t>(centre, limits.nCenterMax);
    width = std::min<int64_t>(width, limits.nWidthMax);
    // The floor of 1 comes last, so it holds even where the width maximum is below 1.
    width = std::max<int64_t>(width, 1);
    return {int32_t(centre), int32_t(width)};
}

bool PanStep(MPoint last, MPoint pt, double dZoomX, double dZoomY, int* pDx, int* pDy)
{
    if (pt == last || dZoomX <= 0.0 || dZoomY <= 0.0)
        return false;
    *pDx = int(double(pt.x - last.x) / dZoomX);
    *pDy = int(double(pt.y - last.y) / dZoomY);
    return *pDx != 0 || *pDy != 0;
}

double StepToolZoom(double zoom, bool bIn)
{
    // Steps of 0.2 from 0.3 land on 0.1 in binary; keep them at the limits.
    return std::clamp(zoom + (bIn ? kToolZoomStep : -kToolZoomStep), kToolZoomMin, kToolZoomMax);
}

double DynamicZoom(double zoom, int32_t nLastY, int32_t nY)
{
    return std::clamp(zoom + double(nLastY - nY) * kDynamicZoomPerPixel, kToolZoomMin, kToolZoomMax);
}

MRect ZoomWindowRect(MPoint anchor, MPoint pt, const MRect& rcCell)
{
    MRect rc{std::min(anchor.x, pt.x), std::min(anchor.y, pt.y), std::max(anchor.x, pt.x),
        std::max(anchor.y, pt.y)};
    rc.left = std::max(rc.left, rcCell.left);
    rc.top = std::max(rc.top, rcCell.top);
    rc.right = std::min(rc.right, rcCell.right);
    rc.bottom = std::min(rc.bottom, rcCell.bottom);
    return rc;
}

uint32_t WheelFramePosition(uint32_t nCurrent, int nDelta, uint32_t nCount)
{
    // With no frames, return before the clamp, whose upper bound would otherwise be -1.
    if (nCount == 0)
        return 0;
    int64_t position = int64_t(nCurrent) - (nDelta > 0 ? 1 : nDelta < 0 ? -1 : 0);
    return uint32_t(std::clamp<int64_t>(position, 0, int64_t(nCount) - 1));
}
