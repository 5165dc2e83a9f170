#pragma once

// Resizing packed DIBs: resampling by nearest neighbour or bilinear interpolation
// (in storage row order; a top-down source gives a top-down result), placing the
// picture on a canvas of a new size by an anchor, and cropping to the non-black
// content. Non-positive or oversized sizes give null.

#include "imaging/Dib.h"

// 4, 8, 16, 24 and 32 bits; pixel (i, j) = source (min(trunc(i * ry + 0.5), h - 1),
// min(trunc(j * rx + 0.5), w - 1)); colour tables copied.
MDibPtr ResizeDibNearest(const uint8_t* dib, int32_t width, int32_t height);
// Bilinear without half-pixel offset, each byte on its own. 8 bits interpolate the
// indices themselves (suits grey tables); 4 and 16 bits go through 24 bits.
MDibPtr ResizeDibBilinear(const uint8_t* dib, int32_t width, int32_t height);

// Anchor codes of ResizeDib: 3 * vertical (0 top, 1 middle, 2 bottom) + horizontal
// (0 left, 1 centre, 2 right).
enum DibAnchor : int {
    kAnchorTopLeft = 0,
    kAnchorTopCenter = 1,
    kAnchorTopRight = 2,
    kAnchorMiddleLeft = 3,
    kAnchorCenter = 4,
    kAnchorMiddleRight = 5,
    kAnchorBottomLeft = 6,
    kAnchorBottomCenter = 7,
    kAnchorBottomRight = 8,
};

// The picture on a canvas of a new size at the anchor (a code outside 0..8 gives a
// plain copy). Added pixels take the fill colour when any of its three low bytes is
// set (byte 0 as the DIB's blue, byte 1 green, byte 2 red, for 32 bits byte 3 as the
// fourth byte; at 16 bits as a 5-5-5 word), else 0. 4 and 8 bits go through 24 bits
// and are quantised again.
MDibPtr ResizeDib(const uint8_t* dib, int32_t width, int32_t height, int anchor, uint32_t fill);

// Crops to the pixels whose B + G + R is not 0, with a margin of 5 where it fits.
// Returns the given DIB itself when there is no content or it cannot be examined.
MDibPtr CropDibToContent(MDibPtr dib);
