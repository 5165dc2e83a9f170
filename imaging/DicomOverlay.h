#pragma once

// DICOM overlay planes (groups 6000, 6002, ... 6096) painted into a frame's
// display bitmap. A plane is painted when its Overlay Type is "G" (graphics);
// its bits, packed row by row from the least significant bit of each byte, mark
// the pixels that get full blue and full red (magenta over black, the green
// channel of the picture kept). The plane sits at its Overlay Origin (1-based
// row and column; 1\1 is the top-left pixel) and is clipped to the picture.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

class CTagArray;

struct MOverlayPlane {
    uint16_t nGroup = 0x6000;
    int32_t nRows = 0; // (g,0010)
    int32_t nColumns = 0; // (g,0011)
    int32_t nOriginRow = 1; // (g,0050), first value
    int32_t nOriginColumn = 1; // (g,0050), second value
    // Zero-based frame the plane belongs to ((g,0051) - 1), or -1 for every frame.
    int32_t nFrameOrigin = -1;
    const uint8_t* pData = nullptr; // (g,3000), not owned
    size_t nDataLength = 0;
};

// Paints the plane into a Format_BGR888 bitmap (other formats are left alone).
// Bits beyond the data count as clear.
void PaintOverlayPlane(QImage& bitmap, const MOverlayPlane& plane);
