#pragma once

// The arithmetic of the study view's navigation tools, in client pixels and
// image pixels, without a widget: the window/level drag, pan steps, the zoom
// clicks and the dynamic zoom, the zoom-window rectangle and wheel browsing.
// The view maps its mouse events, calls these and repaints.

#include "platform/PlatformTypes.h"

#include <cstdint>

// Zoom limits of the zoom tools and the dynamic zoom per pixel of vertical
// movement.
inline constexpr double kToolZoomMin = 0.2;
inline constexpr double kToolZoomMax = 8.0;
inline constexpr double kToolZoomStep = 0.2;
inline constexpr double kDynamicZoomPerPixel = 0.02;

// What the window/level drag works from: the window at the drag's start and
// the current frame's limits, all in modality units.
struct MCWindowLevelLimits {
    int32_t nStartCenter = 0;
    int32_t nStartWidth = 0;
    int32_t nCenterMin = 0;
    int32_t nCenterMax = 0;
    int32_t nWidthMax = 0;
};

struct MCWindowLevel {
    int32_t nCenter = 0;
    int32_t nWidth = 0;
    friend bool operator==(const MCWindowLevel&, const MCWindowLevel&) = default;
};

// The window for the cursor at pt of a drag that began at origin: each pixel
// moves the window by width maximum x sensitivity / 25600 (down raises the
// centre, right widens it); the centre stays within its limits, the width at
// most the maximum and at least 1.
MCWindowLevel WindowLevelFromDrag(
    MPoint origin, MPoint pt, const MCWindowLevelLimits& limits, int32_t nSensitivity);

// The whole image pixels a pan from last to pt moves where an image pixel
// covers dZoomX x dZoomY screen pixels (truncated toward zero); false when
// both are 0, so slow movements add up.
bool PanStep(MPoint last, MPoint pt, double dZoomX, double dZoomY, int* pDx, int* pDy);

// One click of the zoom tool (+0.2 in, -0.2 out) within 0.2 .. 8.0.
double StepToolZoom(double zoom, bool bIn);
// The dynamic zoom after the cursor moved from lastY to y (up zooms in).
double DynamicZoom(double zoom, int32_t nLastY, int32_t nY);

// The zoom-window rectangle from the anchor to the cursor, kept inside the
// active cell's destination rectangle.
MRect ZoomWindowRect(MPoint anchor, MPoint pt, const MRect& rcCell);

// The display position after one wheel message: one frame back for a positive
// delta, one on for a negative one, within 0 .. count - 1.
uint32_t WheelFramePosition(uint32_t nCurrent, int nDelta, uint32_t nCount);
