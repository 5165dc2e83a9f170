/*
 * Turns an image's raw pixel block into a DIB (info header, a 256-entry colour table for 8 bits,
 * pixel rows) and wraps such DIBs in MCBitmap. RenderImageToDib picks a renderer by bits per
 * pixel: 8-bit through a window table plus a palette or colour map, 16-bit grey through a
 * per-pattern lookup into an 8-bit DIB, 16-bit palette images through their table into 24 bits,
 * and 24/32-bit colour per channel. The drawing form ignores the image's own palette and is
 * converted to 32 bits at the end. MCBitmap holds one DIB and its byte size, and SetDib recomputes
 * that size whenever loading, converting or resizing replaces the DIB.
 */
#include "imaging/MCBitmap.h"

#include "imaging/BmpFile.h"
#include "imaging/ColorMap.h"
#include "imaging/DibConvert.h"
#include "imaging/DibImage.h"
#include "imaging/DibResize.h"
#include "imaging/MCImage.h"
#include "imaging/WindowTable.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Writes a colour table of 256 R, G, B, 0 entries as the DIB's B, G, R, 0.
void WriteColorTable(uint8_t* dib, const uint8_t* rgb0)
{
    // The table starts directly after the info header.
    uint8_t* table = dib + sizeof(MBitmapInfoHeader);
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = rgb0[4 * i + 2];
        table[4 * i + 1] = rgb0[4 * i + 1];
        table[4 * i + 2] = rgb0[4 * i];
        table[4 * i + 3] = 0;
    }
}

// The colour table of a windowed grey image: the grey ramp without a colour map,
// else the map (numbers beyond the built-in maps show grey).
const uint8_t* GreyColorTable(int32_t colorMap)
{
    return GetColorMapTable(colorMap < 0 ? kColorMapGray : colorMap).data();
}

MDibPtr Render8(
    const _MRAWIMAGE* block, int32_t colorMap, const MWindowRange& range, bool invert, bool drawing)
{
    const int32_t w = block->nWidth, h = block->nHeight;
    uint8_t table[256];
    // An image with its own palette keeps its pixel values unwindowed (identity table) and lets
    // the palette give the colours; the drawing form windows the values and uses the grey ramp or
    // a colour map.
    const bool ownColors = !drawing && RawImageHasColorPalette(block);
    if (ownColors) {
        for (int i = 0; i < 256; ++i)
            table[i] = uint8_t(i);
    } else {
        BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    }
    auto dib = CreateDib8(w, h);
    if (!dib)
        return nullptr;
    if (drawing) {
        WriteColorTable(dib.get(), GreyColorTable(colorMap));
    } else {
        // The block's palette is written first; a chosen colour map then overwrites it.
        WriteColorTable(dib.get(), GetRawImagePalette(block));
        if (colorMap >= 0)
            WriteColorTable(dib.get(), GetColorMapTable(colorMap).data());
    }
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    const uint8_t* in = GetRawImagePixels(block);
    // Source rows follow each other w bytes apart, while GetDibPictureRow gives the start of
    // picture row y inside the DIB's own row layout.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = GetDibPictureRow(dib.get(), info, y);
        for (int32_t x = 0; x < w; ++x)
            out[x] = table[*in++];
    }
    return dib;
}

MDibPtr RenderGray16(const _MRAWIMAGE* block, int32_t colorMap, const MWindowRange& range, bool invert)
{
    int64_t m0 = block->nMinValue, m1 = block->nMaxValue;
    if (m1 < m0) { // a block without pixels: the window's range stands in
        m0 = range.nLow;
        m1 = range.nHigh;
    }
    // Samples are clamped to m0..m1 before the lookup; the table need only cover the
    // clamped values that samples of this signedness can reach.
    const bool isSigned = block->bSigned != 0;
    const int64_t smin = isSigned ? -32768 : 0, smax = isSigned ? 32767 : 65535;
    // Example: signed samples with m0 = -1024 and m1 = 3071 give first = -1024 and last = 3071, a
    // table of 4096 entries. Unsigned samples with m0 = -100 and m1 = 4000 give first = 0 and last
    // = 4000, since no sample can fall below 0.
    const int64_t first = std::min(std::max(smin, m0), m1), last = std::min(std::max(smax, m0), m1);
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[size_t(last - first + 1)]);
    std::unique_ptr<uint8_t[]> levelOf(new (std::nothrow) uint8_t[65536]);
    if (!table || !levelOf)
        return nullptr;
    BuildWindowTable(table.get(), first, size_t(last - first + 1), range, WindowProduct::kDouble, invert);
    // One level per 16-bit pattern makes the pixel loop a single lookup; signed patterns are read
    // as int16_t, so 0xFFFF is -1. Because v lies between smin and smax, its clamped value lies
    // between first and last, and the index stays inside the table.
    for (int32_t pattern = 0; pattern < 65536; ++pattern) {
        const int64_t v = isSigned ? int64_t(int16_t(uint16_t(pattern))) : pattern;
        levelOf[size_t(pattern)] = table[size_t(std::min(std::max(v, m0), m1) - first)];
    }
    auto dib = CreateDib8(block->nWidth, block->nHeight);
    if (!dib)
        return nullptr;
    WriteColorTable(dib.get(), GreyColorTable(colorMap));
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    const uint16_t* in = reinterpret_cast<const uint16_t*>(GetRawImagePixels(block));
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = GetDibPictureRow(dib.get(), info, y);
        for (int32_t x = 0; x < block->nWidth; ++x)
            out[x] = levelOf[*in++];
    }
    return dib;
}

MDibPtr RenderLut16(const _MRAWIMAGE* block, const MWindowRange& range)
{
    uint8_t table[256];
    // Windowing acts on each 8-bit channel of a table entry and is never inverted here.
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, false);
    auto dib = CreateDib24(block->nWidth, block->nHeight);
    if (!dib)
        return nullptr;
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    const uint8_t* lut = GetRawImagePalette(block);
    const int32_t entries = block->nPaletteEntries;
    const uint16_t* in = reinterpret_cast<const uint16_t*>(GetRawImagePixels(block));
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = GetDibPictureRow(dib.get(), info, y);
        for (int32_t x = 0; x < block->nWidth; ++x, ++in, out += 3) {
            if (entries <= 0) { // no table to look in: black
                out[0] = out[1] = out[2] = table[0];
                continue;
            }
            // Indices at or beyond the table take its last entry.
            const uint8_t* e = lut + 4 * size_t(std::min<int32_t>(*in, entries - 1));
            out[0] = table[e[2]];
            out[1] = table[e[1]];
            out[2] = table[e[0]];
        }
    }
    return dib;
}

MDibPtr RenderColor(const _MRAWIMAGE* block, const MWindowRange& range, bool invert)
{
    uint8_t table[256];
    BuildWindowTable(table, 0, 256, range, WindowProduct::kSingle, invert);
    // bpp is 3 or 4. The first and third bytes swap as each is windowed, and a fourth byte is
    // copied unwindowed.
    const int bpp = block->nBitsPerPixel / 8;
    auto dib = CreateDib(block->nBitsPerPixel, block->nWidth, block->nHeight);
    if (!dib)
        return nullptr;
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    const uint8_t* in = GetRawImagePixels(block);
    for (int32_t y = 0; y < block->nHeight; ++y) {
        uint8_t* out = GetDibPictureRow(dib.get(), info, y);
        for (int32_t x = 0; x < block->nWidth; ++x, in += bpp, out += bpp) {
            out[0] = table[in[2]];
            out[1] = table[in[1]];
            out[2] = table[in[0]];
            if (bpp == 4)
                out[3] = in[3];
        }
    }
    return dib;
}

} // namespace

MDibPtr RenderImageToDib(const MCImage& image, bool invert, BitmapRendering form)
{
    const _MRAWIMAGE* block = image.GetRawImage();
    // A missing block, or one without pixels, gives null, as do bit depths other than 8, 16, 24
    // and 32.
    if (!block || block->nWidth <= 0 || block->nHeight <= 0)
        return nullptr;
    const bool drawing = form == BitmapRendering::kDrawing;
    const MWindowRange range
        = BitmapWindowRange(block->nWindowCenter, block->nWindowWidth, block->nMinValue, block->nMaxValue);
    MDibPtr dib;
    switch (block->nBitsPerPixel) {
    case 8:
        dib = Render8(block, image.GetColorMap(), range, invert, drawing);
        break;
    case 16:
        // 16-bit palette images go through their palette into 24 bits, with neither inversion nor
        // a colour map.
        dib = image.HasColorPalette() ? RenderLut16(block, range)
                                      : RenderGray16(block, image.GetColorMap(), range, invert);
        break;
    case 24:
    case 32:
        dib = RenderColor(block, range, invert);
        break;
    default:
        return nullptr;
    }
    // Whatever depth the renderer produced, the drawing form is converted to 32 bits.
    if (dib && drawing)
        dib = ConvertDibTo32(dib.get());
    return dib;
}

MCBitmap::MCBitmap(const QString& path)
{
    QFile file;
    MDibPtr dib;
    // On a read or flip failure the constructor returns before SetDib, so no DIB is set.
    if (!OpenRegularFileForReading(file, path) || !ReadBmpFile(file, &dib))
        return;
    auto* header = reinterpret_cast<MBitmapInfoHeader*>(dib.get());
    // A negative height marks rows stored top-down; the DIB is flipped and its height made
    // positive.
    if (header->nHeight < 0) {
        auto flipped = FlipDib(dib.get());
        if (!flipped)
            return;
        // header still points into the original DIB, which stays alive until the move below.
        reinterpret_cast<MBitmapInfoHeader*>(flipped.get())->nHeight = -header->nHeight;
        dib = std::move(flipped);
    }
    SetDib(std::move(dib));
}

MCBitmap::MCBitmap(const QImage& image)
{
    SetDib(QImageToDib24(image));
}

MCBitmap::MCBitmap(const MCImage& image, bool invert, BitmapRendering form)
{
    SetDib(RenderImageToDib(image, invert, form));
}

MCBitmap::~MCBitmap() = default;

void MCBitmap::SetDib(MDibPtr dib)
{
    m_pDib = std::move(dib);
    // The size is recomputed on every replacement, so it follows the held DIB.
    m_nSize = static_cast<uint32_t>(GetDibSize(m_pDib.get()));
}

MDibPtr MCBitmap::TakeDib()
{
    // Once taken, the bitmap holds no DIB and reports size 0.
    m_nSize = 0;
    return std::move(m_pDib);
}

uint32_t MCBitmap::ConvertTo24Bit()
{
    const int bits = GetBitCount();
    // An already 24-bit DIB is kept as it is and its size returned. Depths other than 4, 8, 16 and
    // 32 give 0 and leave the DIB unchanged, as does a failed conversion.
    if (bits == 24)
        return m_nSize;
    if (bits != 4 && bits != 8 && bits != 16 && bits != 32)
        return 0;
    auto converted = ConvertDibTo24(m_pDib.get());
    if (!converted)
        return 0;
    SetDib(std::move(converted));
    return m_nSize;
}

uint32_t MCBitmap::ConvertTo32Bit()
{
    const int bits = GetBitCount();
    // Unlike ConvertTo24Bit, this converts a DIB that is already at the target depth too.
    if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    auto converted = ConvertDibTo32(m_pDib.get());
    if (!converted)
        return 0;
    SetDib(std::move(converted));
    return m_nSize;
}

bool MCBitmap::Resize(int32_t width, int32_t height, int anchor, uint32_t fill)
{
    // The result replaces the DIB even when it is null, so a failed resize returns false and
    // leaves no DIB held.
    SetDib(ResizeDib(m_pDib.get(), width, height, anchor, fill));
    return m_pDib != nullptr;
}

uint8_t* MCBitmap::GetBits()
{
    return GetDibBits(m_pDib.get());
}

const uint8_t* MCBitmap::GetBits() const
{
    return GetDibBits(GetDib());
}

int32_t MCBitmap::GetWidth() const
{
    return GetDibWidth(m_pDib.get());
}

int32_t MCBitmap::GetHeight() const
{
    return GetDibHeight(m_pDib.get());
}

int MCBitmap::GetBitCount() const
{
    return GetDibBitCount(m_pDib.get());
}
