/*
 * Finds graphics overlay planes in a DICOM tag array and paints their bits onto a 24-bit picture.
 * FindOverlayPlanes reads each repeating overlay group into an MOverlayPlane, which keeps the
 * pointer the data tag returns rather than copying the bytes, and PaintOverlayPlane then sets the
 * picture pixels under each set bit.
 */
#include "imaging/DicomOverlay.h"

#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"

#include <algorithm>

namespace {

// Rows and columns are US: read unsigned, so a large plane is not negative.
int32_t UnsignedValue(const CDicomTag* tag)
{
    if (!tag)
        return 0;
    if (tag->GetVR() == QLatin1String("US") && tag->GetLength() == 2 && tag->GetValueBytes())
        return int32_t(tag->GetValueBytes()[0]) | int32_t(tag->GetValueBytes()[1]) << 8;
    // Any other form falls back to the tag's integer reading.
    return tag->GetInt();
}

// Overlay Origin: two signed 16-bit values, row then column; 1\1 without them.
void ReadOrigin(const CDicomTag* tag, MOverlayPlane& plane)
{
    if (!tag || tag->GetLength() < 4 || !tag->GetValueBytes())
        return;
    const uint8_t* p = tag->GetValueBytes();
    // Row then column, each a signed little-endian 16-bit value; they stay one-based here.
    plane.nOriginRow = int16_t(uint16_t(p[0] | p[1] << 8));
    plane.nOriginColumn = int16_t(uint16_t(p[2] | p[3] << 8));
}

} // namespace

std::vector<MOverlayPlane> FindOverlayPlanes(const CTagArray& tags)
{
    std::vector<MOverlayPlane> planes;
    // Only even groups are visited, and the scan stops at the first group without an Overlay Type
    // tag, so planes in later groups are not found.
    for (uint32_t group = 0x6000; group <= 0x6096; group += 2) {
        const uint16_t g = uint16_t(group);
        const CDicomTag* type = tags.FindTag(g, 0x0040);
        if (!type)
            break;
        const QString text = type->ValueToText(QString()).toUpper();
        // Only graphics overlays are taken; the value may carry one padding space on either side.
        if (text != QLatin1String("G") && text != QLatin1String("G ") && text != QLatin1String(" G"))
            continue;
        MOverlayPlane plane;
        plane.nGroup = g;
        plane.nRows = UnsignedValue(tags.FindTag(g, 0x0010));
        plane.nColumns = UnsignedValue(tags.FindTag(g, 0x0011));
        ReadOrigin(tags.FindTag(g, 0x0050), plane);
        if (const CDicomTag* frame = tags.FindTag(g, 0x0051)) {
            plane.bHasFrameOrigin = true;
            // Stored zero-based: a Frame Origin of 1 becomes 0.
            plane.nFrameOrigin = int64_t(frame->GetInt()) - 1;
        }
        if (const CDicomTag* data = tags.FindTag(g, 0x3000)) {
            plane.bHasData = true;
            // An undefined-length data tag marks the plane as having data but leaves pData null,
            // so PaintOverlayPlane draws nothing for it.
            if (!data->IsUndefinedLength() && data->GetValueBytes()) {
                plane.pData = data->GetValueBytes();
                plane.nDataLength = data->GetLength();
            }
        }
        planes.push_back(plane);
    }
    return planes;
}

void PaintOverlayPlane(QImage& bitmap, const MOverlayPlane& plane)
{
    if (bitmap.format() != QImage::Format_BGR888 || !plane.pData || plane.nRows <= 0 || plane.nColumns <= 0)
        return;
    const int64_t width = bitmap.width(), height = bitmap.height();
    const int64_t rows = plane.nRows, columns = plane.nColumns;
    // Origins are one-based, so 1\1 puts overlay pixel (0, 0) at picture pixel (0, 0); an origin
    // row of 0 gives dy = -1 and skips the first overlay row.
    const int64_t dx = int64_t(plane.nOriginColumn) - 1, dy = int64_t(plane.nOriginRow) - 1;
    const int64_t bits = int64_t(plane.nDataLength) * 8;
    // Only the overlay rows and columns that land inside the picture.
    const int64_t r0 = std::max<int64_t>(0, -dy), r1 = std::min(rows, height - dy);
    const int64_t c0 = std::max<int64_t>(0, -dx), c1 = std::min(columns, width - dx);
    for (int64_t r = r0; r < r1; ++r) {
        uint8_t* line = bitmap.scanLine(int(r + dy));
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t t = r * columns + c;
            // Bits are numbered in row order across the plane and t only grows, so past the end of
            // the data nothing more can be painted.
            if (t >= bits)
                return;
            // Least significant bit first within each byte: bit 9 is bit 1 of byte 1.
            if (plane.pData[t >> 3] & (1u << (t & 7))) {
                uint8_t* pixel = line + 3 * (c + dx);
                // Green is left as it was, so overlay pixels show as full blue plus full red over
                // the picture.
                pixel[0] = 255; // blue
                pixel[2] = 255; // red
            }
        }
    }
}
