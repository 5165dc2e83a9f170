#pragma once

// Mapping between client pixels and image pixels through a cell, with z the
// cell's zoom times its pixel size on that axis (MCViewCell::GetPixelWidth,
// GetPixelHeight; 1 for square pixels) and trunc truncation toward zero:
//   image  = trunc((client - destination origin) / z + 0.5) + source origin
//   client = trunc((image - source origin) x z + 0.5) + destination origin
// plus the hit tests that find a cell under a client point and the clipping of
// a line's end to an image.

#include "platform/PlatformTypes.h"

#include <cstdint>

class MCViewCell;
class MCViewLayout;

MPoint ScreenToImageUnclamped(const MCViewCell& cell, MPoint pt);
// The same, limited to 0 .. image width - 1 and 0 .. image height - 1 (0 for a
// cell without an image).
MPoint ScreenToImage(const MCViewCell& cell, MPoint pt);
MPoint ImageToScreen(const MCViewCell& cell, MPoint pt);
// ScreenToImageUnclamped for an image the cell shows at nShownWidth x
// nShownHeight while it stores another size (MCViewCell::SetZoomForSize): the
// point in pixels of the shown size, the visible part's origin scaled from
// stored to shown pixels too. Shown sizes of 0 or less are the stored size.
MPoint ScreenToShownImage(const MCViewCell& cell, MPoint pt, int32_t nShownWidth, int32_t nShownHeight);

// 1 + the index of the first cell whose destination rectangle holds the point,
// all four edges included; 0 for none.
int CellFromPoint(const MCViewLayout& layout, MPoint pt);
// The index of the first cell whose cell rectangle holds the point strictly
// inside its edges; -1 for none.
int CellIndexFromPoint(const MCViewLayout& layout, MPoint pt);

// The end of a line from anchor kept inside an image of width x height pixels:
// moved along the line onto the left, right, top and bottom edge in turn when
// it lies beyond it. (A line parallel to an edge it crosses only has that
// coordinate limited.)
MPoint ClipLineEndToImage(MPoint anchor, MPoint end, int32_t nWidth, int32_t nHeight);
