#pragma once

// Zoom computations and panning of view cells, in plain functions over the
// cell model. W and H are the cell rectangle's width and height, w and h the
// image's shown size (MCViewCell::GetShownWidth, the stored size for square
// pixels); every fit zoom is truncated to three decimals, is 1.0 for a cell
// without an image, and is never below kMinCellZoom (a cell too small for its
// image still gets a small positive zoom).

#include "platform/PlatformTypes.h"

class MCViewCell;
class MCViewLayout;

// Limits and step of the Zoom In and Zoom Out commands and of a zoom window.
inline constexpr double kZoomStepMin = 0.2;
inline constexpr double kZoomStepMax = 8.0;
inline constexpr double kZoomStep = 0.2;

// min(trunc((W - 4) x 1000 / w), trunc((H - 4) x 1000 / h)) / 1000: the image
// inside the cell less 2 pixels on every side.
double GetFitZoom(const MCViewCell& cell);
// trunc((W + 1) x 1000 / w) / 1000.
double GetFitWidthZoom(const MCViewCell& cell);
// trunc((H + 1) x 1000 / h) / 1000.
double GetFitHeightZoom(const MCViewCell& cell);

// The zoom commands of the View > Zoom menu, each giving every cell of a
// layout a zoom.
enum class ZoomCommand {
    kActualSize, // 1.0
    kZoomIn, // the cell's zoom + 0.2, within 0.2 .. 8.0
    kZoomOut, // the cell's zoom - 0.2, within 0.2 .. 8.0
    kFitOnScreen, // GetFitZoom
    kFitWidth, // GetFitWidthZoom
    kFitHeight, // GetFitHeightZoom
};

// The zoom a command gives a cell.
double ZoomForCommand(const MCViewCell& cell, ZoomCommand command);

// The zoom that shows the client rectangle rcDrag (ordered, inside the cell's
// destination) over the whole cell: min(W / dragged width, H / dragged height)
// x the cell's zoom, cut to two decimals ("%.2f" of it less 0.005, read back in
// single precision), within 0.2 .. 8.0. 0 when the rectangle has no width or
// no height.
double ZoomForWindowRect(const MCViewCell& cell, const MRect& rcDrag);

// Pans the visible part of the cell's image by (dx, dy) image pixels (the image
// moves right and down), on an axis only while the image does not fit the
// cell on that axis, and never beyond the image's edges. The destination
// rectangle stays.
void ScrollCellSource(MCViewCell& cell, int dx, int dy);
