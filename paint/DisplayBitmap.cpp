/*
 * Turns an MCImage's raw pixel block into a 24-bit QImage for display, and orients a finished
 * bitmap. RenderDisplayBitmap checks the block, allocates the bitmap, derives one window range
 * from the block header, then picks one of five renderers by bits per pixel. Each renderer
 * precomputes a level table (and, for the palette and grey cases, a per-value colour table) so its
 * pixel loop only indexes. Input pointers run on across rows, so samples are read as one
 * contiguous run with no row padding. Output rows go through MBitmapRows, which makes a vertical
 * flip a matter of scanline order. OrientDisplayBitmap is independent and works on any finished
 * bitmap.
 */
#include "paint/DisplayBitmap.h"

#include "imaging/ColorMap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"
#include "imaging/WindowTable.h"

#include <QTransform>

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The rows of the bitmap in the order the image's rows are written: top-down,
// or bottom-up for a bitmap flipped top to bottom.
class MBitmapRows {
public:
    MBitmapRows(QImage& bitmap, bool bFlip)
        : m_bitmap(bitmap)
        , m_bFlip(bFlip)
    {
    }
    // When flipped, image row y maps to scanline height - 1 - y: in a 4-row bitmap, row 0 lands on
    // scanline 3 and row 3 on scanline 0.
    uint8_t* operator()(int32_t y) { return m_bitmap.scanLine(m_bFlip ? m_bitmap.height() - 1 - y : y); }

private:
    // Referenced, not owned; every by-value copy handed to a renderer writes into the same QImage.
    QImage& m_bitmap;
    bool m_bFlip;
};

void RenderPalette8(const _MRAWIMAGE* block, const MWindowRange& range, MBitmapRows rows)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, false);
    const uint8_t* palette = GetRawImagePalette(block);
    uint32_t bgr[256];
    // Each palette entry is four bytes; its first three are levelled and packed in reverse order
    // into one value, so each pixel costs a single lookup.
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 * i;
        bgr[i] = uint32_t(table[e[2]]) | uint32_t(table[e[1]]) << 8 | uint32_t(table[e[0]]) << 16;
    }
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = rows(y);
        for (int32_t x = 0; x < block->nWidth; ++x, out += 3)
            PutBgr(out, bgr[*in++]);
    }
}

void RenderGray8(const _MRAWIMAGE* block, const MColorMapTable& map, const MWindowRange& range, bool invert,
    MBitmapRows rows)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    uint32_t bgr[256];
    // Composing the level (inverted if asked) with the colour map gives one 256-entry table, one
    // lookup per pixel.
    for (int i = 0; i < 256; ++i)
        bgr[i] = PackedBgr(map, table[i]);
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = rows(y);
        for (int32_t x = 0; x < block->nWidth; ++x, out += 3)
            PutBgr(out, bgr[*in++]);
    }
}

void RenderLut16(const _MRAWIMAGE* block, const MWindowRange& range, MBitmapRows rows)
{
    const int32_t entries = block->nPaletteEntries;
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, false);
    const uint8_t* lut = GetRawImagePalette(block);
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = rows(y);
        for (int32_t x = 0; x < block->nWidth; ++x, in += 2, out += 3) {
            // Samples are little-endian byte pairs.
            const int32_t value = int32_t(in[0]) | int32_t(in[1]) << 8;
            // Values past the table are pinned to its last entry: with 200 entries, value 300
            // reads entry 199. The caller guarantees entries is positive.
            const uint8_t* e = lut + 4 * size_t(std::min(value, entries - 1));
            out[0] = table[e[2]];
            out[1] = table[e[1]];
            out[2] = table[e[0]];
        }
    }
}

bool RenderGray16(const _MRAWIMAGE* block, int64_t mn, int64_t mx, const MColorMapTable& map,
    const MWindowRange& range, bool invert, MBitmapRows rows)
{
    // Levels of min .. max; samples are limited to that range first, so only
    // the part that samples of this signedness can reach needs a table entry.
    const bool isSigned = block->bSigned != 0;
    // The caller passes mn <= mx, as std::clamp requires. Example: unsigned, mn 100, mx 4095 gives
    // first 100, last 4095; signed, mn -1000, mx 3000 gives -1000 and 3000.
    const int64_t first = std::clamp<int64_t>(isSigned ? -32768 : 0, mn, mx);
    const int64_t last = std::clamp<int64_t>(isSigned ? 32767 : 65535, mn, mx);
    std::vector<uint8_t> table;
    std::vector<uint32_t> bgrOf;
    try {
        // Clamp is monotone and the two start 65535 apart, so the table holds at most 65536
        // entries; a failed allocation is reported as false rather than thrown.
        table.resize(size_t(last - first + 1));
        bgrOf.resize(65536);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BuildWindowTable(table.data(), first, table.size(), range, WindowProduct::kDouble, invert);
    for (int32_t pattern = 0; pattern < 65536; ++pattern) {
        // Every 16-bit pattern is resolved once: read as signed, pattern 65535 is -1; values
        // outside first..last take the level of the nearer end.
        const int64_t v = isSigned ? int64_t(int16_t(uint16_t(pattern))) : int64_t(pattern);
        bgrOf[size_t(pattern)] = PackedBgr(map, table[size_t(std::clamp(v, first, last) - first)]);
    }
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = rows(y);
        for (int32_t x = 0; x < block->nWidth; ++x, in += 2, out += 3)
            PutBgr(out, bgrOf[size_t(in[0]) | size_t(in[1]) << 8]);
    }
    return true;
}

void RenderRgb(const _MRAWIMAGE* block, const MWindowRange& range, bool invert, MBitmapRows rows)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    // Three or four bytes per pixel; only the first three are read, written in reverse byte order.
    const size_t step = block->nBitsPerPixel / 8;
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = rows(y);
        for (int32_t x = 0; x < block->nWidth; ++x, in += step, out += 3) {
            out[0] = table[in[2]];
            out[1] = table[in[1]];
            out[2] = table[in[0]];
        }
    }
}

} // namespace

std::unique_ptr<QImage> RenderDisplayBitmap(const MCImage* pImage, bool bInvert, bool bFlipVertical)
{
    if (!pImage)
        return nullptr;
    auto bitmap = std::make_unique<QImage>();
    const _MRAWIMAGE* block = pImage->GetRawImage();
    // An unusable block returns a default-constructed QImage (null but allocated), unlike the
    // nullptr returned on memory failure.
    if (!block || block->nWidth <= 0 || block->nHeight <= 0 || pImage->GetSize() < GetRawImageSize(block))
        return bitmap; // no pixels: an empty bitmap
    *bitmap = QImage(block->nWidth, block->nHeight, QImage::Format_BGR888);
    // A failed pixel allocation leaves the QImage null.
    if (bitmap->isNull())
        return nullptr;
    const MBitmapRows rows(*bitmap, bFlipVertical);
    // A block whose maximum lies below its minimum is taken with the two swapped.
    // (Read into locals: the header is packed, its fields unaligned.)
    const int32_t headerMin = block->nMinValue, headerMax = block->nMaxValue;
    const int32_t mn = std::min(headerMin, headerMax);
    const int32_t mx = std::max(headerMin, headerMax);
    // One range serves every depth; the grey 16-bit path also gets mn and mx to bound its table.
    const MWindowRange range = BitmapWindowRange(block->nWindowCenter, block->nWindowWidth, mn, mx);
    const MColorMapTable& map = GetColorMapTable(pImage->GetColorMap());
    // Every pixel is written, except where a depth or a missing table leaves
    // the bitmap black.
    switch (block->nBitsPerPixel) {
    case 8:
        if (pImage->HasColorPalette())
            RenderPalette8(block, range, rows);
        else
            RenderGray8(block, map, range, bInvert, rows);
        break;
    case 16:
        if (pImage->HasColorPalette()) {
            // With no entries there is nothing to pin values to, so the bitmap is blackened
            // instead.
            if (block->nPaletteEntries <= 0)
                bitmap->fill(Qt::black);
            else
                RenderLut16(block, range, rows);
        } else if (!RenderGray16(block, mn, mx, map, range, bInvert, rows)) {
            // Only the 16-bit grey path allocates, so only it can fail here.
            return nullptr;
        }
        break;
    case 24:
    case 32:
        RenderRgb(block, range, bInvert, rows);
        break;
    default:
        // QImage does not initialise its pixel data, so depths with no renderer must be filled
        // explicitly.
        bitmap->fill(Qt::black);
        break;
    }
    return bitmap;
}

QImage OrientDisplayBitmap(const QImage& bitmap, const MCDisplayOrientation& orientation)
{
    // QImage copies share pixels until changed, so with no flags set no pixel data is copied. With
    // both rotate flags set, the two turns cancel.
    QImage result = bitmap;
    if (orientation.m_bFlipVertical || orientation.m_bFlipHorizontal)
        result = result.mirrored(orientation.m_bFlipHorizontal, orientation.m_bFlipVertical);
    if (orientation.m_bRotate270)
        result = result.transformed(QTransform().rotate(270));
    if (orientation.m_bRotate90)
        result = result.transformed(QTransform().rotate(90));
    return result;
}
