#include "imaging/DicomOverlay.h"

#include <algorithm>

void PaintOverlayPlane(QImage& bitmap, const MOverlayPlane& plane)
{
    if (bitmap.format() != QImage::Format_BGR888 || !plane.pData || plane.nRows <= 0 || plane.nColumns <= 0)
        return;
    const int64_t width = bitmap.width(), height = bitmap.height();
    const int64_t rows = plane.nRows, columns = plane.nColumns;
    const int64_t dx = int64_t(plane.nOriginColumn) - 1, dy = int64_t(plane.nOriginRow) - 1;
    const int64_t bits = int64_t(plane.nDataLength) * 8;
    // Only the overlay rows and columns that land inside the picture.
    const int64_t r0 = std::max<int64_t>(0, -dy), r1 = std::min(rows, height - dy);
    const int64_t c0 = std::max<int64_t>(0, -dx), c1 = std::min(columns, width - dx);
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* line = bitmap.scanLine(int(r + dy));
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t t = r * columns + c;
            if (t >= bits)
                return;
            if (plane.pData[t >> 3] & (1u << (t & 7))) {
                uint8_t* pixel = line + 3 * (c + dx);
                pixel[0] = 255; // blue
                pixel[2] = 255; // red
            }
        }
    }
}
