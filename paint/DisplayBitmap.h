#pragma once

// The 24-bit display bitmap of an image as the study view draws it: window and
// level from the image's block, its colour map for grey images, inversion for
// MONOCHROME1, then the view's orientation flags. The bitmap is a QImage in
// Format_BGR888 (each pixel blue, green, red), rows as in the image.
//
// Window bounds (BitmapWindowRange): lo = min(c - w/2 + 1, c + w/2, max - 1),
// hi = max(c - w/2 + 1, c + w/2), plus 1 when equal to lo, at least min + 1, so
// the mapping never divides by zero. A value v shows as
// trunc(float(v - lo) / float(hi - lo) x 255 + 0.5) within 0..255, or 255 less
// that when inverted.

#include <QImage>

#include <memory>

class MCImage;

// Orientation applied after the pixels are rendered, in this order: flip top
// to bottom, flip left to right, rotate 270 degrees, rotate 90 degrees
// (clockwise on screen).
struct MCDisplayOrientation {
    bool m_bFlipVertical = false;
    bool m_bFlipHorizontal = false;
    bool m_bRotate270 = false;
    bool m_bRotate90 = false;
};

// The image rendered by its depth:
//   8 bits, colour palette  each pixel's palette entry, each component through
//                           the level table (never inverted);
//   8 bits, grey            level of the value (inverted as asked) through the
//                           colour map;
//   16 bits, lookup table   each value's table entry (values beyond the table
//                           take its last entry; no table: black), each
//                           component through the level table, never inverted;
//   16 bits, grey           each sample (signed by the block's flag) limited to
//                           the block's min .. max, its level (inverted as
//                           asked) through the colour map;
//   24, 32 bits             each of R, G, B through the level table (inverted
//                           as asked), the fourth byte ignored;
//   other depths            black.
// A block whose maximum lies below its minimum is taken with the two swapped.
// A null image (no block, or a block smaller than its header says) gives a
// null QImage; null only when memory runs out. With bFlipVertical the rows
// are written bottom-up: the bitmap flipped top to bottom, at no extra cost.
std::unique_ptr<QImage> RenderDisplayBitmap(const MCImage* pImage, bool bInvert, bool bFlipVertical = false);

// The bitmap turned by the orientation flags.
QImage OrientDisplayBitmap(const QImage& bitmap, const MCDisplayOrientation& orientation);
