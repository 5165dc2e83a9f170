/*
 * Resizes packed DIBs in three ways. Resampling works directly on storage rows, and BlankLike
 * gives the result the source's orientation and colour table; depths without a direct path go
 * through 24 bits and back. Canvas placement builds a picture of the requested size, fills it and
 * copies the overlapping rectangle at offsets from PlaceAxis, in picture-row order.
 * CropDibToContent finds the bounding box of non-black pixels in a 24-bit copy and crops the
 * original with a small margin.
 */
#include "imaging/DibResize.h"

#include "imaging/DibConvert.h"
#include "imaging/RawImageResize.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool ResampleSource(const uint8_t* dib, int32_t width, int32_t height, MDibInfo& info)
{
    // Palette depths need the 40-byte info header, where their colour table is read; higher depths
    // accept either header form.
    return width > 0 && height > 0 && GetDibInfo(dib, &info) && info.nStride != 0 && info.nWidth > 0
        && info.nHeight > 0 && (info.nCompression == kDibRgb || info.nCompression == kDibBitfields)
        && (info.nBitCount > 8 || info.nHeaderSize == sizeof(MBitmapInfoHeader));
}

// A blank DIB of the source's depth and orientation with its colour table copied.
MDibPtr BlankLike(const uint8_t* dib, const MDibInfo& info, int32_t width, int32_t height)
{
    auto out = CreateDib(info.nBitCount, width, height);
    if (!out)
        return nullptr;
    if (info.nBitCount <= 8) {
        MDibInfo outInfo;
        GetDibInfo(out.get(), &outInfo);
        // CreateDib gives 16 or 256 entries; a source with fewer has the rest zeroed, one with
        // more is cut to the result's size.
        const size_t entries = std::min(info.nColors, outInfo.nColors);
        std::memcpy(out.get() + sizeof(MBitmapInfoHeader), dib + sizeof(MBitmapInfoHeader), 4 * entries);
        std::memset(out.get() + sizeof(MBitmapInfoHeader) + 4 * entries, 0, 4 * (outInfo.nColors - entries));
    }
    if (info.bTopDown) {
        const int32_t negative = -height;
        // A negative height makes the result top-down, so storage row i of the result corresponds
        // to storage row i of the source.
        std::memcpy(out.get() + offsetof(MBitmapInfoHeader, nHeight), &negative, 4);
    }
    return out;
}

MDibPtr Bilinear8Plus(const uint8_t* dib, const MDibInfo& info, int32_t width, int32_t height)
{
    auto out = BlankLike(dib, info, width, height);
    if (!out)
        return nullptr;
    const int bpp = info.nBitCount / 8;
    // Per axis, each output row and column gets two source indices and a fraction, computed once.
    const auto rows = LinearResizeTaps(info.nHeight, height);
    const auto cols = LinearResizeTaps(info.nWidth, width);
    // Storage rows rather than picture rows are read, which holds for either orientation since the
    // result keeps the source's.
    const uint8_t* in = dib + info.nBitsOffset;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    uint8_t* bits = out.get() + outInfo.nBitsOffset;
    for (int32_t i = 0; i < height; ++i) {
        const MLinearTap& ty = rows[size_t(i)];
        const uint8_t* r0 = in + size_t(ty.i0) * info.nStride;
        const uint8_t* r1 = in + size_t(ty.i1) * info.nStride;
        uint8_t* o = bits + size_t(i) * outInfo.nStride;
        for (int32_t j = 0; j < width; ++j) {
            const MLinearTap& tx = cols[size_t(j)];
            const double fx = tx.f, fy = ty.f;
            for (int c = 0; c < bpp; ++c) {
                const size_t a = size_t(tx.i0) * bpp + c, b = size_t(tx.i1) * bpp + c;
                // Each byte is blended alone, so at 8 bits the palette indices themselves are
                // interpolated.
                const double v = r0[a] * (1 - fy) * (1 - fx) + r0[b] * (1 - fy) * fx + r1[a] * fy * (1 - fx)
                    + r1[b] * fy * fx;
                // Clamped to 0..255 and truncated, not rounded: 127.9 becomes 127.
                o[size_t(j) * bpp + c] = v >= 255 ? 255 : v <= 0 ? 0 : uint8_t(v);
            }
        }
    }
    return out;
}

// Target and source offsets of one axis for a canvas placement: 0 start, 1 centre, 2 end.
void PlaceAxis(int32_t newSize, int32_t size, int where, int32_t& target, int32_t& source)
{
    // Example, centre: a 4-wide picture on a 10-wide canvas gives d = 6, target 3, source 0; a
    // 10-wide picture on a 4-wide canvas gives d = -6, target 0, source 3. The 64-bit difference
    // cannot overflow.
    const int64_t d = int64_t(newSize) - size;
    int64_t shift = 0;
    if (where == 1)
        shift = d / 2;
    else if (where == 2)
        shift = d;
    target = shift >= 0 ? int32_t(shift) : 0;
    source = shift >= 0 ? 0 : int32_t(-shift);
}

MDibPtr Canvas(const uint8_t* dib, int32_t width, int32_t height, int anchor, uint32_t fill)
{
    MDibInfo info;
    // Only 16, 24 and 32 bits are placed directly; ResizeDib takes palette depths through 24 bits
    // first.
    if (!ResampleSource(dib, width, height, info) || (info.nBitCount != 16 && info.nBitCount < 24))
        return nullptr;
    auto out = CreateDib(info.nBitCount, width, height);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    const int bpp = info.nBitCount / 8;
    // A fill whose three low bytes are 0 leaves the zeroed canvas as it is, whatever byte 3 holds.
    if ((fill & 0xFFFFFF) != 0) {
        uint8_t pixel[4] = {uint8_t(fill), uint8_t(fill >> 8), uint8_t(fill >> 16), uint8_t(fill >> 24)};
        if (bpp == 2) {
            // Same 5-5-5 packing as ConvertDib24To16, with byte 2 of the fill as red.
            const uint16_t w = uint16_t((pixel[2] >> 3) * 1024 + (pixel[1] >> 3) * 32 + (pixel[0] >> 3));
            pixel[0] = uint8_t(w);
            pixel[1] = uint8_t(w >> 8);
        }
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* o = GetDibPictureRow(out.get(), outInfo, y);
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(o + size_t(x) * bpp, pixel, size_t(bpp));
        }
    }
    int32_t tx, sx, ty, sy;
    // anchor % 3 is horizontal and anchor / 3 vertical: kAnchorBottomCenter (7) centres
    // horizontally and aligns to the bottom.
    PlaceAxis(width, info.nWidth, anchor % 3, tx, sx);
    PlaceAxis(height, info.nHeight, anchor / 3, ty, sy);
    // Only the overlap of picture and canvas is copied; on each axis one of the target and source
    // offsets is 0.
    const int32_t rows = std::min(height, info.nHeight), cols = std::min(width, info.nWidth);
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(GetDibPictureRow(out.get(), outInfo, ty + r) + size_t(tx) * bpp,
            GetDibPictureRow(dib, info, sy + r) + size_t(sx) * bpp, size_t(cols) * bpp);
    return out;
}

} // namespace

MDibPtr ResizeDibNearest(const uint8_t* dib, int32_t width, int32_t height)
{
    MDibInfo info;
    if (!ResampleSource(dib, width, height, info))
        return nullptr;
    auto out = BlankLike(dib, info, width, height);
    if (!out)
        return nullptr;
    MDibInfo outInfo;
    GetDibInfo(out.get(), &outInfo);
    const double rx = double(info.nWidth) / width, ry = double(info.nHeight) / height;
    std::vector<int32_t> cols(static_cast<size_t>(width));
    for (int32_t j = 0; j < width; ++j)
        cols[size_t(j)] = std::min(int32_t(j * rx + 0.5), info.nWidth - 1);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* in = dib + info.nBitsOffset
            + size_t(std::min(int32_t(i * ry + 0.5), info.nHeight - 1)) * info.nStride;
        uint8_t* o = out.get() + outInfo.nBitsOffset + size_t(i) * outInfo.nStride;
        if (info.nBitCount == 4) {
            for (int32_t j = 0; j < width; ++j) {
                const int32_t sx = cols[size_t(j)];
                const uint8_t nibble = (sx & 1) ? (in[sx / 2] & 0x0F) : (in[sx / 2] >> 4);
                // The result starts zeroed, so OR-ing places each nibble; even j takes the high
                // nibble.
                o[j / 2] |= (j & 1) ? nibble : uint8_t(nibble << 4);
            }
        } else {
            const int bpp = info.nBitCount / 8;
            for (int32_t j = 0; j < width; ++j)
                std::memcpy(o + size_t(j) * bpp, in + size_t(cols[size_t(j)]) * bpp, size_t(bpp));
        }
    }
    return out;
}

MDibPtr ResizeDibBilinear(const uint8_t* dib, int32_t width, int32_t height)
{
    MDibInfo info;
    if (!ResampleSource(dib, width, height, info))
        return nullptr;
    switch (info.nBitCount) {
    case 4: {
        // A null from any step yields null from the next, since each step rejects a null source.
        auto rgb = ConvertDib4To24(dib);
        auto resized = ResizeDibBilinear(rgb.get(), width, height);
        // Quantising again builds a new table from the resized colours instead of keeping the
        // source's.
        return QuantizeDib24To4(resized.get());
    }
    case 16: {
        auto rgb = ConvertDib16To24(dib);
        auto resized = ResizeDibBilinear(rgb.get(), width, height);
        return ConvertDib24To16(resized.get());
    }
    case 8:
    case 24:
    case 32:
        return Bilinear8Plus(dib, info, width, height);
    default:
        return nullptr;
    }
}

MDibPtr ResizeDib(const uint8_t* dib, int32_t width, int32_t height, int anchor, uint32_t fill)
{
    // An out-of-range anchor returns an unchanged copy, whatever the size.
    if (anchor < 0 || anchor > 8)
        return CopyDib(dib);
    switch (GetDibBitCount(dib)) {
    case 4: {
        auto rgb = ConvertDib4To24(dib);
        auto placed = Canvas(rgb.get(), width, height, anchor, fill);
        return QuantizeDib24To4(placed.get());
    }
    case 8: {
        auto rgb = ConvertDib8To24(dib);
        auto placed = Canvas(rgb.get(), width, height, anchor, fill);
        // The 8-bit result gets a popularity table, not the source's table.
        return QuantizeDib24To8(placed.get());
    }
    case 16:
    case 24:
    case 32:
        return Canvas(dib, width, height, anchor, fill);
    default:
        return nullptr;
    }
}

MDibPtr CropDibToContent(MDibPtr dib)
{
    // Converting to 24 bits gives one pixel test for every depth; the crop itself is cut from the
    // original, which keeps its depth.
    auto rgb = ConvertDibTo24(dib.get());
    MDibInfo info;
    if (!rgb || !GetDibInfo(rgb.get(), &info))
        return dib;
    // Bounds start empty: right and bottom at -1 mean no content found.
    int32_t left = info.nWidth, right = -1, top = info.nHeight, bottom = -1;
    for (int32_t y = 0; y < info.nHeight; ++y) {
        const uint8_t* row = GetDibPictureRow(rgb.get(), info, y);
        for (int32_t x = 0; x < info.nWidth; ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            // Only exact black counts as background.
            if (p[0] + p[1] + p[2] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return dib;
    // The margin is applied only where all of it fits: content starting at x = 3 keeps left 3, at
    // x = 8 gets left 3.
    if (left > 5)
        left -= 5;
    if (top > 5)
        top -= 5;
    if (right + 5 <= info.nWidth - 1)
        right += 5;
    if (bottom + 5 <= info.nHeight - 1)
        bottom += 5;
    // Bounds are picture coordinates with top first, which is what CropDib takes.
    auto cropped = CropDib(dib.get(), left, top, right - left + 1, bottom - top + 1);
    // A failed crop hands back the original DIB.
    return cropped ? std::move(cropped) : std::move(dib);
}
