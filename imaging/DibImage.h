#pragma once

// Between packed DIBs and the other picture forms: raw images (MCImage) and QImage,
// which stands in for the desktop platform's bitmaps, and drawing a DIB.

#include "imaging/Dib.h"

#include <memory>

class MCImage;
class QImage;
class QPainter;
class QRect;

// The rows of a 24- or 32-bit DIB top-down without padding, as R, G, B (and the
// fourth byte at 32 bits); *size gets the byte count. Null for other depths.
MMallocPtr<uint8_t> GetDibPixelsTopDown(const uint8_t* dib, std::size_t* size = nullptr);

// An MCImage made from a 24- or 32-bit DIB (kind 4 or 5, window 128 / 256); null for
// other depths or when memory runs out.
std::unique_ptr<MCImage> CreateImageFromDib(const uint8_t* dib);

// A deep QImage of the DIB's picture: 4 and 8 bits as Indexed8 with the colour table,
// 16 bits as RGB555, 24 as BGR888, 32 as RGB32 (the fourth byte made opaque).
// A null QImage for anything else.
QImage DibToQImage(const uint8_t* dib);
// The 24-bit bottom-up DIB of any QImage; null for a null image.
MDibPtr QImageToDib24(const QImage& image);

// Draws the source rectangle of the DIB's picture (top-left origin) stretched into the
// target rectangle, without smoothing.
void DrawDib(QPainter& painter, const QRect& target, const uint8_t* dib, const QRect& source);
