/*
 * Converts raw image blocks between pixel depths (8, 16, 24, 32 bits), turns them into 8-bit grey,
 * and reduces colour blocks to a 256-entry palette. Each public converter checks its source, gets
 * an empty result of the target depth, writes every pixel, then calls Finish or
 * ComputeRawImageMinMax so the stored range matches the new pixels. The 16-bit paths share one
 * walk, MapSamples16: LUT blocks are read through their palette, other blocks through a
 * 65536-entry level table built from the block's window. The grey table used by GrayOfRgb must be
 * built before the LUT-to-grey and colour-to-grey loops run. ConvertRawImageTo8Bit picks one of
 * these converters by depth and then overwrites the palette.
 */
#include "imaging/RawImageConvert.h"

#include "imaging/GrayTable.h"
#include "imaging/PopularityQuantizer.h"
#include "imaging/WindowTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Width times height in size_t, so large blocks do not overflow 32-bit arithmetic.
size_t PixelCount(const _MRAWIMAGE* image)
{
    return size_t(image->nWidth) * size_t(image->nHeight);
}

// A LUT is used only for palette kinds with at least one entry; this keeps LutEntry's last index
// at 0 or more.
bool HasLut(const _MRAWIMAGE* image)
{
    return (image->nKind == kRawPalette8 || image->nKind == kRawPalette16) && image->nPaletteEntries > 0;
}

// The LUT entry of a 16-bit index; indices beyond the table take its last entry.
const uint8_t* LutEntry(const _MRAWIMAGE* image, uint16_t index)
{
    // Example: 300 entries and index 1000 give entry 299, read at byte offset 4 * 299 = 1196.
    const int32_t last = image->nPaletteEntries - 1;
    return GetRawImagePalette(image) + 4 * size_t(std::min<int32_t>(index, last));
}

// The 8-bit level of every possible 16-bit sample under the block's window, indexed
// by the raw 16-bit pattern (signed samples are read as two's complement).
std::unique_ptr<uint8_t[]> SampleLevels(const _MRAWIMAGE* image)
{
    // One byte per 16-bit pattern, so a sample indexes the table directly with no range check.
    std::unique_ptr<uint8_t[]> levels(new (std::nothrow) uint8_t[65536]);
    if (!levels)
        return nullptr;
    const MWindowRange range = RawImageWindowRange(image->nWindowCenter, image->nWindowWidth);
    if (image->bSigned) {
        // Patterns 0x8000..0xFFFF are -32768..-1; 0..0x7FFF are themselves.
        BuildWindowTable(levels.get() + 0x8000, -32768, 32768, range, WindowProduct::kSingle, false);
        BuildWindowTable(levels.get(), 0, 32768, range, WindowProduct::kSingle, false);
    } else {
        BuildWindowTable(levels.get(), 0, 65536, range, WindowProduct::kSingle, false);
    }
    return levels;
}

// An empty block of targetBits (8 or 24) and the source's size; null when there is
// no source, it is not of sourceBits, or the block cannot be made.
MRawImagePtr NewTarget(const _MRAWIMAGE* image, int sourceBits, int targetBits)
{
    if (!image || image->nBitsPerPixel != sourceBits)
        return nullptr;
    return CreateRawImage(image->nWidth, image->nHeight, targetBits, 0);
}

// Hands every 16-bit sample of the block to fromLut(i, entry) with its LUT entry
// when the block has a LUT, else to fromLevel(i, level) with its 8-bit level under
// the block's window. False when the level table cannot be made.
template <typename FromLut, typename FromLevel>
bool MapSamples16(const _MRAWIMAGE* image, FromLut fromLut, FromLevel fromLevel)
{
    // Samples are read as unsigned patterns even for signed blocks; SampleLevels has laid out the
    // table to match.
    const uint16_t* in = reinterpret_cast<const uint16_t*>(GetRawImagePixels(image));
    const size_t n = PixelCount(image);
    if (HasLut(image)) {
        // LUT path: no table is built, so it cannot fail.
        for (size_t i = 0; i < n; ++i)
            fromLut(i, LutEntry(image, in[i]));
        return true;
    }
    auto levels = SampleLevels(image);
    if (!levels)
        return false;
    for (size_t i = 0; i < n; ++i)
        fromLevel(i, levels[in[i]]);
    return true;
}

void Finish(_MRAWIMAGE* block)
{
    // Called only after every pixel is written, because the recomputed min and max come from the
    // new pixels.
    block->bSigned = 0;
    ComputeRawImageMinMax(block);
}

// Exact palette of at most 256 distinct colours, or false when there are more.
// Presence of each 24-bit colour is kept in a private 2 MiB bitset.
bool ExactPalette(const uint8_t* pixels, size_t count, int bpp, std::vector<uint32_t>& colors)
{
    // 2^18 words of 64 bits give one bit for each of the 2^24 RGB colours.
    std::vector<uint64_t> present(size_t(1) << 18, 0);
    size_t distinct = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * bpp;
        // Colour key is R, G, B packed high to low; for example (0x12, 0x34, 0x56) gives 0x123456,
        // kept in word 0x48D1 at bit 0x16.
        const uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        uint64_t& word = present[key >> 6];
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (!(word & bit)) {
            word |= bit;
            // Stops at the 257th distinct colour, so the scan ends early on busy images.
            if (++distinct > 256)
                return false;
        }
    }
    colors.clear();
    // Words are scanned in order and bits from lowest upward, so colors comes out sorted by key;
    // ReduceRawImageColors relies on this for lower_bound.
    for (size_t w = 0; w < present.size() && colors.size() < distinct; ++w) {
        for (uint64_t bits = present[w]; bits; bits &= bits - 1)
            colors.push_back(uint32_t(w << 6) + uint32_t(__builtin_ctzll(bits)));
    }
    return true;
}

} // namespace

// Each 8-bit index selects a 4-byte palette entry; its first three bytes become the output pixel.
MRawImagePtr ConvertRawImage8To24(const _MRAWIMAGE* image)
{
    auto block = NewTarget(image, 8, 24);
    if (!block)
        return nullptr;
    const uint8_t* palette = GetRawImagePalette(image);
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    for (size_t i = 0, n = PixelCount(image); i < n; ++i)
        std::memcpy(out + 3 * i, palette + 4 * size_t(in[i]), 3);
    Finish(block.get());
    return block;
}

MRawImagePtr ConvertRawImage16To24(const _MRAWIMAGE* image)
{
    auto block = NewTarget(image, 16, 24);
    if (!block)
        return nullptr;
    uint8_t* out = GetRawImagePixels(block.get());
    // LUT samples copy their entry's first three bytes; windowed samples put the same level in all
    // three channels.
    const bool mapped = MapSamples16(
        image, [out](size_t i, const uint8_t* entry) { std::memcpy(out + 3 * i, entry, 3); },
        [out](size_t i, uint8_t level) { out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = level; });
    // Only the level-table allocation can fail here; the partly written block is then dropped.
    if (!mapped)
        return nullptr;
    Finish(block.get());
    return block;
}

MRawImagePtr ConvertRawImage32To24(const _MRAWIMAGE* image)
{
    auto block = NewTarget(image, 32, 24);
    if (!block)
        return nullptr;
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    for (size_t i = 0, n = PixelCount(image); i < n; ++i)
        std::memcpy(out + 3 * i, in + 4 * i, 3);
    Finish(block.get());
    return block;
}

MRawImagePtr ConvertRawImage16To8(const _MRAWIMAGE* image)
{
    auto block = NewTarget(image, 16, 8);
    if (!block)
        return nullptr;
    uint8_t* out = GetRawImagePixels(block.get());
    // The grey table is needed only by the LUT lambda, which turns each entry's R, G, B into one
    // level.
    if (HasLut(image))
        BuildGrayTable();
    const bool mapped = MapSamples16(
        image, [out](size_t i, const uint8_t* e) { out[i] = GrayOfRgb(e[0], e[1], e[2]); },
        [out](size_t i, uint8_t level) { out[i] = level; });
    if (!mapped)
        return nullptr;
    Finish(block.get());
    return block;
}

MRawImagePtr ConvertRawImageToGray8(const _MRAWIMAGE* image)
{
    if (!image)
        return nullptr;
    const int bits = image->nBitsPerPixel;
    // 16-bit blocks are returned as an unchanged copy.
    if (bits == 16)
        return CopyRawImage(image);
    if (bits == 8) {
        auto copy = CopyRawImage(image);
        if (copy && RawImageHasColorPalette(copy.get())) {
            uint8_t* palette = GetRawImagePalette(copy.get());
            // Identity ramp: entry i becomes (i, i, i, 0), so each index is shown as its own grey
            // level.
            for (int i = 0; i < 256; ++i) {
                palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
                palette[4 * i + 3] = 0;
            }
        }
        return copy;
    }
    // Depths other than 8, 16, 24 and 32 give null.
    if (bits != 24 && bits != 32)
        return nullptr;
    auto block = CreateRawImage8(image->nWidth, image->nHeight);
    if (!block)
        return nullptr;
    BuildGrayTable();
    const int bpp = bits / 8;
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    // Reads the first three bytes of each pixel; with 32 bits the pointer moves 4 bytes so the
    // fourth is skipped.
    for (size_t i = 0, n = PixelCount(image); i < n; ++i, in += bpp)
        out[i] = GrayOfRgb(in[0], in[1], in[2]);
    Finish(block.get());
    return block;
}

MRawImagePtr ReduceRawImageColors(const _MRAWIMAGE* image)
{
    if (!image || (image->nBitsPerPixel != 24 && image->nBitsPerPixel != 32))
        return nullptr;
    auto block = CreateRawImage8(image->nWidth, image->nHeight);
    if (!block)
        return nullptr;
    // The blank 8-bit block's kind is set to palette, and signed is cleared before any pixel is
    // written.
    block->nKind = kRawPalette8;
    block->bSigned = 0;
    const int bpp = image->nBitsPerPixel / 8;
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    uint8_t* palette = GetRawImagePalette(block.get());
    const size_t n = PixelCount(image);

    std::vector<uint32_t> colors;
    // Room for the 257th colour at which ExactPalette gives up.
    colors.reserve(257);
    if (ExactPalette(in, n, bpp, colors)) {
        // Entries past colors.size() keep whatever the new block already held.
        for (size_t i = 0; i < colors.size(); ++i) {
            palette[4 * i] = uint8_t(colors[i] >> 16);
            palette[4 * i + 1] = uint8_t(colors[i] >> 8);
            palette[4 * i + 2] = uint8_t(colors[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = in + i * bpp;
            const uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            // colors is sorted and holds every key in the image, so lower_bound finds the exact
            // position, which is below 256.
            out[i] = uint8_t(std::lower_bound(colors.begin(), colors.end(), key) - colors.begin());
        }
        ComputeRawImageMinMax(block.get());
        return block;
    }

    // Popularity over 4096 bins of 4 bits per channel.
    auto binOf = [](const uint8_t* p) { return (p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4); };
    MBinCounts counts{};
    for (size_t i = 0; i < n; ++i)
        ++counts[size_t(binOf(in + i * bpp))];
    const std::vector<int> chosen = ChoosePopularBins(counts, 256);
    for (int i = 0; i < 256; ++i) {
        // Bin back to colour at the low corner of its cell: 3171 gives (192, 96, 48).
        palette[4 * i] = uint8_t((chosen[size_t(i)] >> 8) * 16);
        palette[4 * i + 1] = uint8_t(((chosen[size_t(i)] >> 4) & 15) * 16);
        palette[4 * i + 2] = uint8_t((chosen[size_t(i)] & 15) * 16);
    }
    // Each bin's palette index comes from MapBinsToChosen, so pixels of bins that were not chosen
    // still get an entry.
    const auto entryOfBin = MapBinsToChosen(counts, chosen);
    for (size_t i = 0; i < n; ++i)
        out[i] = entryOfBin[binOf(in + i * bpp)];
    ComputeRawImageMinMax(block.get());
    return block;
}

MRawImagePtr ConvertRawImageTo8Bit(const _MRAWIMAGE* image, const uint8_t* palette)
{
    if (!image || !palette)
        return nullptr;
    MRawImagePtr block;
    switch (image->nBitsPerPixel) {
    case 8:
        // 8-bit blocks are copied unchanged before the palette is replaced.
        block = CopyRawImage(image);
        break;
    case 16:
        block = ConvertRawImage16To8(image);
        break;
    case 24:
    case 32:
        block = ReduceRawImageColors(image);
        break;
    default:
        return nullptr;
    }
    // The given palette replaces whatever the converter stored, including an exact or popularity
    // palette.
    if (block)
        std::memcpy(GetRawImagePalette(block.get()), palette, kRawImagePaletteBytes);
    return block;
}
