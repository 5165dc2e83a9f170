/*
 * Renders a layer image into a BGR888 QImage. RenderLayerBitmap checks that the block and its
 * pixel buffer are complete, fills the bitmap black, works out the window range once and
 * dispatches on bits per pixel. Each renderer first builds a level table with BuildWindowTable.
 * The grey renderers then map each level through the colour map to a packed BGR value, so that
 * every pixel costs one lookup written straight into its scan line.
 */
#include "imaging/LayerBitmap.h"

#include "imaging/ColorMap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"
#include "imaging/WindowTable.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

void Render8(const _MRAWIMAGE* block, const MColorMapTable& map, const MWindowRange& range, bool invert,
    QImage& bitmap)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    uint32_t bgr[256];
    // Each level is packed through the colour map once here instead of once per pixel.
    for (int i = 0; i < 256; ++i)
        bgr[i] = PackedBgr(map, table[i]);
    const int32_t w = block->nWidth, h = block->nHeight;
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap.scanLine(y);
        for (int32_t x = 0; x < w; ++x, out += 3)
            PutBgr(out, bgr[*in++]);
    }
}

bool RenderGray16(const _MRAWIMAGE* block, const MColorMapTable& map, const MWindowRange& range, bool invert,
    std::optional<int32_t> padding, QImage& bitmap)
{
    const int64_t mn = block->nMinValue, mx = block->nMaxValue;
    if (mx < mn)
        return false;
    // Samples are limited to mn..mx before the lookup; the level table need only
    // cover the limited values that samples of this signedness can reach.
    const bool isSigned = block->bSigned != 0;
    // For example, an unsigned block with min 100 and max 4000 gives first 100, last 4000 and 3901
    // entries. A signed block with min -1024 and max 3071 gives 4096 entries starting at -1024.
    const int64_t smin = isSigned ? -32768 : 0, smax = isSigned ? 32767 : 65535;
    const int64_t first = std::clamp(smin, mn, mx), last = std::clamp(smax, mn, mx);
    const size_t count = size_t(last - first + 1);
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[count]);
    // The colour of every raw 16-bit pattern is built up front. A failed allocation returns false,
    // and the caller then returns a null QImage.
    std::unique_ptr<uint32_t[]> bgrOf(new (std::nothrow) uint32_t[65536]);
    if (!table || !bgrOf)
        return false;
    BuildWindowTable(table.get(), first, count, range, WindowProduct::kDouble, invert);
    // The padding value shows black whatever the inversion; a value outside the
    // table's range has no entry to write.
    if (padding && *padding >= first && *padding <= last)
        table[size_t(*padding - first)] = 0;
    for (int32_t pattern = 0; pattern < 65536; ++pattern) {
        // The same bits read by signedness: pattern 0xFFFF is -1 when signed and 65535 when
        // unsigned. The value is then limited to mn..mx and offset by first to index the level
        // table.
        const int64_t v = isSigned ? int64_t(int16_t(uint16_t(pattern))) : int64_t(pattern);
        bgrOf[size_t(pattern)] = PackedBgr(map, table[size_t(std::clamp(v, mn, mx) - first)]);
    }
    const int32_t w = block->nWidth, h = block->nHeight;
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap.scanLine(y);
        for (int32_t x = 0; x < w; ++x, in += 2, out += 3)
            PutBgr(out, bgrOf[size_t(in[0]) | size_t(in[1]) << 8]);
    }
    return true;
}

void RenderLut16(const _MRAWIMAGE* block, const MWindowRange& range, QImage& bitmap)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, false);
    const int32_t entries = block->nPaletteEntries;
    const uint8_t* lut = GetRawImagePalette(block);
    const int32_t w = block->nWidth, h = block->nHeight;
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap.scanLine(y);
        for (int32_t x = 0; x < w; ++x, in += 2, out += 3) {
            // A pixel with no table entry is skipped and keeps the black of the fill.
            if (entries <= 0) { // no table to look in: the bitmap stays black
                continue;
            }
            const int32_t value = int32_t(in[0]) | int32_t(in[1]) << 8;
            // Each entry is 4 bytes: its first three bytes go to red, green and blue, and the
            // fourth is not read. Values past the table take the last entry, so with 256 entries a
            // value of 300 uses entry 255.
            const uint8_t* e = lut + 4 * size_t(std::min(value, entries - 1));
            out[0] = table[e[2]];
            out[1] = table[e[1]];
            out[2] = table[e[0]];
        }
    }
}

void RenderColor(const _MRAWIMAGE* block, const MWindowRange& range, bool invert, QImage& bitmap)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    // Three or four bytes a pixel; the fourth byte of a 32-bit pixel is skipped.
    const size_t step = block->nBitsPerPixel / 8;
    const int32_t w = block->nWidth, h = block->nHeight;
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap.scanLine(y);
        for (int32_t x = 0; x < w; ++x, in += step, out += 3) {
            out[0] = table[in[2]];
            out[1] = table[in[1]];
            out[2] = table[in[0]];
        }
    }
}

} // namespace

QImage RenderLayerBitmap(const MCImage& image, bool invert, std::optional<int32_t> padding)
{
    const _MRAWIMAGE* block = image.GetRawImage();
    // The image must hold at least the size the block declares, so the renderers never read past
    // its pixels.
    if (!block || block->nWidth <= 0 || block->nHeight <= 0 || image.GetSize() < GetRawImageSize(block))
        return {};
    QImage bitmap(block->nWidth, block->nHeight, QImage::Format_BGR888);
    if (bitmap.isNull())
        return {};
    // The black fill is what skipped pixels and unhandled depths show.
    bitmap.fill(Qt::black);
    const MWindowRange range
        = LayerWindowRange(block->nWindowCenter, block->nWindowWidth, block->nMinValue, block->nMaxValue);
    const MColorMapTable& map = GetColorMapTable(image.GetColorMap());
    switch (block->nBitsPerPixel) {
    case 8:
        Render8(block, map, range, invert, bitmap);
        break;
    case 16:
        // A palette image ignores the inversion, the padding and the colour map.
        if (image.HasColorPalette())
            RenderLut16(block, range, bitmap);
        else if (!RenderGray16(block, map, range, invert, padding, bitmap))
            return {};
        break;
    case 24:
    case 32:
        RenderColor(block, range, invert, bitmap);
        break;
    default:
        break; // other depths: nothing drawn
    }
    return bitmap;
}
