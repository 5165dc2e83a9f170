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
    // Zero-based frame the plane belongs to ((g,0051) - 1) when bHasFrameOrigin;
    // without it the plane belongs to every frame.
    bool bHasFrameOrigin = false;
    int64_t nFrameOrigin = 0;
    bool bHasData = false; // (g,3000) is present
    const uint8_t* pData = nullptr; // its value, not owned
    size_t nDataLength = 0;

    // Whether the plane is shown on frame k of its file.
    bool IsOnFrame(uint32_t k) const { return !bHasFrameOrigin || nFrameOrigin == int64_t(k); }
};

// The graphics planes of a data set's top level, in group order: groups 6000,
// 6002, ... are looked at while (g,0040) Overlay Type is present, up to 6096; a
// plane whose type (upper-cased) is not "G" is passed over. The planes point
// into the data set's values.
std::vector<MOverlayPlane> FindOverlayPlanes(const CTagArray& tags);

// Paints the plane into a Format_BGR888 bitmap (other formats are left alone).
// Bits beyond the data count as clear.
void PaintOverlayPlane(QImage& bitmap, const MOverlayPlane& plane);
