/*
 * Converts packed DIBs between depths by building a blank result with CreateDib and filling it
 * pixel by pixel in picture-row order, so each result is bottom-up whatever the source
 * orientation. SourceOf gates every source, ConvertRows walks the rows and hands each pixel to a
 * per-depth lambda, and Quantize makes two passes over a 24-bit source: one to count colour bins,
 * one to write the table indices chosen by the popularity quantiser. The dispatchers at the end
 * pick a converter from the source bit count.
 */
#include "imaging/DibConvert.h"

#include "imaging/PopularityQuantizer.h"

#include <cstring>

namespace {

bool SourceOf(const uint8_t* dib, int bits, MDibInfo& info)
{
    // A zero stride marks a bit count the stride rules do not cover, so such a source is refused
    // before any row is read.
    if (!GetDibInfo(dib, &info) || info.nBitCount != bits || info.nStride == 0)
        return false;
    // Palette sources: the colour table is read right after a 40-byte info header.
    if (bits <= 8 && info.nHeaderSize != sizeof(MBitmapInfoHeader))
        return false;
    // Only uncompressed sources are read; 32-bit BI_BITFIELDS passes, but its masks are never
    // consulted and the first three bytes of each pixel are taken as B, G, R.
    return info.nCompression == kDibRgb || (info.nCompression == kDibBitfields && bits == 32);
}

// A new DIB of `bits` and the source's size; `pixel(in row, x, out pixel)` fills
// each pixel of each picture row.
template <typename PixelFn> MDibPtr ConvertRows(const uint8_t* dib, int fromBits, int toBits, PixelFn pixel)
{
    MDibInfo info;
    if (!SourceOf(dib, fromBits, info))
        return nullptr;
    // CreateDib zeroes every pixel, so converters that write only three bytes into a 32-bit result
    // leave the fourth byte 0.
    auto out = CreateDib(toBits, info.nWidth, info.nHeight);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    // The result has its own stride and bottom-up layout, so its rows are found through its own
    // info rather than the source's.
    GetDibInfo(out.get(), &outInfo);
    const int outBpp = toBits / 8;
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, y);
        uint8_t* o = GetDibPictureRow(out.get(), outInfo, y);
        for (int32_t x = 0; x < info.nWidth; ++x)
            pixel(info, in, x, o + size_t(x) * outBpp);
    }
    return out;
}

MDibPtr Convert4(const uint8_t* dib, int toBits)
{
    return ConvertRows(dib, 4, toBits, [dib](const MDibInfo& info, const uint8_t* in, int32_t x, uint8_t* o) {
        // Even x takes the high nibble, odd x the low one: x = 5 reads the low nibble of byte 2.
        const uint8_t nibble = (x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4);
        uint8_t c[4];
        GetDibColor(dib, info, nibble, c);
        // Three bytes only, so the fourth byte of a 32-bit result stays 0.
        std::memcpy(o, c, 3);
    });
}

MDibPtr Convert16(const uint8_t* dib, int toBits)
{
    return ConvertRows(dib, 16, toBits, [](const MDibInfo&, const uint8_t* in, int32_t x, uint8_t* o) {
        // Little-endian word; each 5-bit field becomes value * 8, so 31 becomes 248, not 255.
        const uint16_t w = uint16_t(in[2 * x] | in[2 * x + 1] << 8);
        o[0] = uint8_t((w & 31) * 8);
        o[1] = uint8_t(((w >> 5) & 31) * 8);
        o[2] = uint8_t(((w >> 10) & 31) * 8);
    });
}

MDibPtr Quantize(const uint8_t* dib, int bits)
{
    MDibInfo info;
    if (!SourceOf(dib, 24, info))
        return nullptr;
    const int k = bits == 4 ? 16 : 256;
    auto out = CreateDib(bits, info.nWidth, info.nHeight);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    // Keeps the top 4 bits of each channel: B 0xF0, G 0x10, R 0x85 gives bin 15 * 256 + 1 * 16 + 8
    // = 3864.
    auto binOf = [](const uint8_t* p) { return (p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4); };
    MBinCounts counts{};
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, y);
        for (int32_t x = 0; x < info.nWidth; ++x)
            ++counts[size_t(binOf(in + 3 * size_t(x)))];
    }
    // k is 16 or 256, matching the colour-table size that CreateDib gives the result.
    const std::vector<int> chosen = ChoosePopularBins(counts, k);
    uint8_t* table = out.get() + sizeof(MBitmapInfoHeader);
    for (int i = 0; i < k; ++i) {
        const int bin = chosen[size_t(i)];
        // Each entry is its bin's low corner: bin 3864 gives B 240, G 16, R 128.
        table[4 * i] = uint8_t((bin >> 8) * 16);
        table[4 * i + 1] = uint8_t(((bin >> 4) & 15) * 16);
        table[4 * i + 2] = uint8_t((bin & 15) * 16);
        table[4 * i + 3] = 0;
    }
    // entryOf maps every bin, including the unchosen ones, to a table index, so the second pass
    // needs no search.
    const auto entryOf = MapBinsToChosen(counts, chosen);
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, y);
        uint8_t* o = GetDibPictureRow(out.get(), outInfo, y);
        for (int32_t x = 0; x < info.nWidth; ++x) {
            const uint8_t index = entryOf[size_t(binOf(in + 3 * size_t(x)))];
            if (bits == 8)
                o[x] = index;
            else
                o[x / 2] |= (x & 1) ? index : uint8_t(index << 4);
        }
    }
    return out;
}

} // namespace

MDibPtr ConvertDib4To24(const uint8_t* dib)
{
    return Convert4(dib, 24);
}

MDibPtr ConvertDib4To32(const uint8_t* dib)
{
    return Convert4(dib, 32);
}

MDibPtr ConvertDib8To24(const uint8_t* dib)
{
    return ConvertRows(dib, 8, 24, [dib](const MDibInfo& info, const uint8_t* in, int32_t x, uint8_t* o) {
        uint8_t c[4];
        GetDibColor(dib, info, in[x], c);
        std::memcpy(o, c, 3);
    });
}

MDibPtr ConvertDib8To32(const uint8_t* dib)
{
    return ConvertRows(dib, 8, 32, [dib](const MDibInfo& info, const uint8_t* in, int32_t x, uint8_t* o) {
        // GetDibColor writes all four bytes, so the fourth byte of each result pixel is the fourth
        // byte of its table entry.
        GetDibColor(dib, info, in[x], o);
    });
}

MDibPtr ConvertDib16To24(const uint8_t* dib)
{
    return Convert16(dib, 24);
}

MDibPtr ConvertDib16To32(const uint8_t* dib)
{
    return Convert16(dib, 32);
}

MDibPtr ConvertDib24To16(const uint8_t* dib)
{
    return ConvertRows(dib, 24, 16, [](const MDibInfo&, const uint8_t* in, int32_t x, uint8_t* o) {
        const uint8_t* p = in + 3 * size_t(x);
        // Example: R 255, G 128, B 8 gives 31 * 1024 + 16 * 32 + 1 = 32257, stored low byte first.
        const uint16_t w = uint16_t((p[2] >> 3) * 1024 + (p[1] >> 3) * 32 + (p[0] >> 3));
        o[0] = uint8_t(w);
        o[1] = uint8_t(w >> 8);
    });
}

MDibPtr ConvertDib24To32(const uint8_t* dib)
{
    return ConvertRows(dib, 24, 32, [](const MDibInfo&, const uint8_t* in, int32_t x, uint8_t* o) {
        std::memcpy(o, in + 3 * size_t(x), 3);
    });
}

MDibPtr ConvertDib32To24(const uint8_t* dib)
{
    return ConvertRows(dib, 32, 24, [](const MDibInfo&, const uint8_t* in, int32_t x, uint8_t* o) {
        std::memcpy(o, in + 4 * size_t(x), 3);
    });
}

MDibPtr NormalizeDib32(const uint8_t* dib)
{
    MDibInfo info;
    if (!GetDibInfo(dib, &info) || info.nBitCount != 32)
        return nullptr;
    // A plain 32-bit source needs no per-pixel work.
    if (info.nCompression == kDibRgb)
        return CopyDib(dib);
    return ConvertRows(dib, 32, 32, [](const MDibInfo&, const uint8_t* in, int32_t x, uint8_t* o) {
        std::memcpy(o, in + 4 * size_t(x), 3);
        o[3] = 0;
    });
}

MDibPtr QuantizeDib24To4(const uint8_t* dib)
{
    return Quantize(dib, 4);
}

MDibPtr QuantizeDib24To8(const uint8_t* dib)
{
    return Quantize(dib, 8);
}

MDibPtr ConvertDibTo24(const uint8_t* dib)
{
    // GetDibBitCount gives 0 for null, which lands in the default case.
    switch (GetDibBitCount(dib)) {
    case 4:
        return ConvertDib4To24(dib);
    case 8:
        return ConvertDib8To24(dib);
    case 16:
        return ConvertDib16To24(dib);
    case 24:
        return CopyDib(dib);
    case 32:
        return ConvertDib32To24(dib);
    default:
        return nullptr;
    }
}

MDibPtr ConvertDibTo32(const uint8_t* dib)
{
    switch (GetDibBitCount(dib)) {
    case 4:
        return ConvertDib4To32(dib);
    case 8:
        return ConvertDib8To32(dib);
    case 16:
        return ConvertDib16To32(dib);
    case 24:
        return ConvertDib24To32(dib);
    case 32:
        return NormalizeDib32(dib);
    default:
        return nullptr;
    }
}
