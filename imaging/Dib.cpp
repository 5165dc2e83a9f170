/*
 * Reads and builds bitmaps kept in one memory block: a header (the short core header or the longer
 * info header), a colour table, then rows of pixels each padded to four bytes. GetDibInfo parses
 * the header once into an MDibInfo, from which the row stride, the offset of the pixels and the
 * total size follow. Each getter parses the header again and returns 0 or null when that fails.
 * CreateDib allocates a zeroed block with an info header, and copying, flipping and cropping are
 * built on it. GetDibPictureRow maps a picture row to the row where it is stored, whether rows are
 * stored top down or bottom up.
 */
#include "imaging/Dib.h"

#include "imaging/ImageLimits.h"

#include <algorithm>
#include <cstring>

namespace {

// A header long enough to hold the count of colours used, with that count nonzero, gives the
// count; otherwise depths up to 15 bits get a full table of 2^bits entries (8 bits: 256) and
// deeper ones get none.
uint32_t ColorEntries(uint32_t headerSize, int bits, uint32_t clrUsed)
{
    if (headerSize >= 36 && clrUsed != 0)
        return clrUsed;
    return bits <= 15 ? (1u << bits) : 0;
}

} // namespace

// Returns 0 for a negative or too wide width and for any depth but 4, 8, 16, 24 or 32, so callers
// treat 0 as failure.
uint32_t DibRowStride(int64_t width, int bits)
{
    // Bounding the width first keeps 4 * width far from overflowing int64.
    if (width < 0 || width > int64_t(kMaxImageBytes))
        return 0;
    int64_t bytes;
    switch (bits) {
    case 4:
        bytes = (width + 1) / 2;
        break;
    case 8:
        bytes = width;
        break;
    case 16:
        bytes = 2 * width;
        break;
    case 24:
        bytes = 3 * width;
        break;
    case 32:
        bytes = 4 * width;
        break;
    default:
        return 0;
    }
    // Rounds up to a multiple of four: width 5 at 24 bits is 15 bytes, stored as 16; at 4 bits it
    // is (5 + 1) / 2 = 3 bytes, stored as 4.
    bytes = (bytes + 3) / 4 * 4;
    return bytes > int64_t(kMaxImageBytes) ? 0 : uint32_t(bytes);
}

bool GetDibInfo(const uint8_t* dib, MDibInfo* info)
{
    if (!dib)
        return false;
    MDibInfo out;
    // The header size alone decides which layout the rest is read with.
    std::memcpy(&out.nHeaderSize, dib, 4);
    if (out.nHeaderSize == sizeof(MBitmapCoreHeader)) {
        MBitmapCoreHeader core;
        std::memcpy(&core, dib, sizeof core);
        out.nWidth = core.nWidth;
        out.nHeight = core.nHeight;
        out.nBitCount = core.nBitCount;
        out.nColors = ColorEntries(core.nSize, core.nBitCount, 0);
        // Core headers have no count of colours used, and their table entries are 3 bytes each
        // instead of 4.
        out.nColorBytes = 3 * out.nColors;
    } else if (out.nHeaderSize >= sizeof(MBitmapInfoHeader)) {
        MBitmapInfoHeader h;
        std::memcpy(&h, dib, sizeof h);
        out.nWidth = h.nWidth;
        // A negative height marks rows stored top down; INT32_MIN has no positive counterpart, so
        // it becomes INT32_MAX.
        out.bTopDown = h.nHeight < 0;
        out.nHeight = h.nHeight == INT32_MIN ? INT32_MAX : std::abs(h.nHeight);
        out.nBitCount = h.nBitCount;
        out.nCompression = h.nCompression;
        out.nColors = ColorEntries(h.nSize, h.nBitCount, h.nClrUsed);
        // A huge count of colours saturates the table size instead of wrapping.
        out.nColorBytes = out.nColors > (1u << 28) ? 0xFFFFFFFFu : 4 * out.nColors;
    } else {
        return false;
    }
    out.nStride = DibRowStride(out.nWidth, out.nBitCount);
    // The pixels follow the header and the colour table, plus three 4-byte masks when the
    // compression is bitfields.
    out.nBitsOffset
        = size_t(out.nHeaderSize) + out.nColorBytes + (out.nCompression == kDibBitfields ? 12 : 0);
    if (info)
        *info = out;
    return true;
}

uint32_t GetDibRowStride(const uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? info.nStride : 0;
}

std::size_t GetDibSize(const uint8_t* dib)
{
    MDibInfo info;
    if (!GetDibInfo(dib, &info))
        return 0;
    // For a 40-byte header, 256 colours (1024 bytes) and 10 rows of 8 bytes: 40 + 1024 + 80 = 1144
    // bytes.
    return info.nBitsOffset + size_t(info.nHeight) * info.nStride;
}

uint8_t* GetDibBits(uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? dib + info.nBitsOffset : nullptr;
}

const uint8_t* GetDibBits(const uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? dib + info.nBitsOffset : nullptr;
}

int32_t GetDibWidth(const uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? info.nWidth : 0;
}

int32_t GetDibHeight(const uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? info.nHeight : 0;
}

int GetDibBitCount(const uint8_t* dib)
{
    MDibInfo info;
    return GetDibInfo(dib, &info) ? info.nBitCount : 0;
}

const uint8_t* GetDibPictureRow(const uint8_t* dib, const MDibInfo& info, int32_t y)
{
    // Bottom-up storage keeps picture row 0 last: with height 10, y = 0 reads storage row 9.
    const int32_t storageRow = info.bTopDown ? y : info.nHeight - 1 - y;
    return dib + info.nBitsOffset + size_t(storageRow) * info.nStride;
}

uint8_t* GetDibPictureRow(uint8_t* dib, const MDibInfo& info, int32_t y)
{
    return const_cast<uint8_t*>(GetDibPictureRow(static_cast<const uint8_t*>(dib), info, y));
}

void GetDibColor(const uint8_t* dib, const MDibInfo& info, uint32_t index, uint8_t bgr0[4])
{
    // Only an info header of exactly that size is looked up; any other header, or an index past
    // the table, gives black.
    if (index < info.nColors && info.nHeaderSize == sizeof(MBitmapInfoHeader)) {
        std::memcpy(bgr0, dib + sizeof(MBitmapInfoHeader) + 4 * size_t(index), 4);
    } else {
        std::memset(bgr0, 0, 4);
    }
}

MDibPtr CreateDib(int bits, int32_t width, int32_t height)
{
    // Only 4 and 8 bits get a colour table, and it is always full.
    const uint32_t colors = bits == 4 ? 16 : bits == 8 ? 256 : 0;
    const uint32_t stride = DibRowStride(width, bits);
    const uint64_t total = CheckedImageBytes(sizeof(MBitmapInfoHeader) + 4 * colors, stride, height);
    // A zero total from CheckedImageBytes means the size was refused.
    if (width <= 0 || total == 0)
        return nullptr;
    auto dib = MallocBlock(total);
    if (!dib)
        return nullptr;
    // Zeroing leaves the 4-bit table black, and CropDib relies on zeroed pixels to OR nibbles in.
    std::memset(dib.get(), 0, total);
    MBitmapInfoHeader h{};
    h.nSize = sizeof h;
    h.nWidth = width;
    h.nHeight = height;
    h.nPlanes = 1;
    h.nBitCount = uint16_t(bits);
    h.nCompression = kDibRgb;
    h.nClrUsed = colors;
    std::memcpy(dib.get(), &h, sizeof h);
    // An 8-bit bitmap starts with a grey ramp: entry i is (i, i, i, 0).
    if (bits == 8) {
        uint8_t* table = dib.get() + sizeof h;
        for (int i = 0; i < 256; ++i)
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = uint8_t(i);
    }
    return dib;
}

MDibPtr CreateDib4(int32_t width, int32_t height)
{
    return CreateDib(4, width, height);
}
MDibPtr CreateDib8(int32_t width, int32_t height)
{
    return CreateDib(8, width, height);
}
MDibPtr CreateDib16(int32_t width, int32_t height)
{
    return CreateDib(16, width, height);
}
MDibPtr CreateDib24(int32_t width, int32_t height)
{
    return CreateDib(24, width, height);
}
MDibPtr CreateDib32(int32_t width, int32_t height)
{
    return CreateDib(32, width, height);
}

MDibPtr CopyDib(const uint8_t* dib)
{
    const size_t size = GetDibSize(dib);
    if (!size)
        return nullptr;
    auto copy = MallocBlock(size);
    if (copy)
        std::memcpy(copy.get(), dib, size);
    return copy;
}

MDibPtr FlipDib(const uint8_t* dib)
{
    MDibInfo info;
    if (!GetDibInfo(dib, &info))
        return nullptr;
    auto copy = CopyDib(dib);
    if (!copy)
        return nullptr;
    const uint8_t* in = dib + info.nBitsOffset;
    uint8_t* out = copy.get() + info.nBitsOffset;
    // The header is copied unchanged, so swapping rows mirrors the picture vertically.
    for (int32_t r = 0; r < info.nHeight; ++r)
        std::memcpy(
            out + size_t(r) * info.nStride, in + size_t(info.nHeight - 1 - r) * info.nStride, info.nStride);
    return copy;
}

MDibPtr CropDib(const uint8_t* dib, int32_t left, int32_t top, int32_t width, int32_t height)
{
    MDibInfo info;
    if (!GetDibInfo(dib, &info) || info.nStride == 0
        || (info.nCompression != kDibRgb && info.nCompression != kDibBitfields))
        return nullptr;
    if (left < 0 || top < 0 || left >= info.nWidth || top >= info.nHeight || width <= 0 || height <= 0)
        return nullptr;
    // The rectangle is clipped to the source: left 90 and width 20 in a 100-wide image give width
    // 10.
    if (int64_t(left) + width > info.nWidth)
        width = info.nWidth - left;
    if (int64_t(top) + height > info.nHeight)
        height = info.nHeight - top;
    auto out = CreateDib(info.nBitCount, width, height);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    if (info.nBitCount <= 8) {
        // The colour table as far as the source has one (and the new table holds).
        const size_t entries = std::min<size_t>(
            info.nHeaderSize == sizeof(MBitmapInfoHeader) ? info.nColors : 0, outInfo.nColors);
        std::memcpy(out.get() + sizeof(MBitmapInfoHeader), dib + sizeof(MBitmapInfoHeader), 4 * entries);
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = GetDibPictureRow(dib, info, top + y);
        uint8_t* o = GetDibPictureRow(out.get(), outInfo, y);
        // In 4-bit rows the even pixel sits in the high nibble; source pixel 5 is the low nibble
        // of byte 2.
        if (info.nBitCount == 4) {
            for (int32_t x = 0; x < width; ++x) {
                const int32_t sx = left + x;
                const uint8_t nibble = (sx & 1) ? (in[sx / 2] & 0x0F) : (in[sx / 2] >> 4);
                o[x / 2] |= (x & 1) ? nibble : uint8_t(nibble << 4);
            }
        } else {
            const int bpp = info.nBitCount / 8;
            std::memcpy(o, in + size_t(left) * bpp, size_t(width) * bpp);
        }
    }
    return out;
}
