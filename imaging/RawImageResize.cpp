/*
 * Resamples raw image blocks by nearest neighbour, bilinear or cubic B-spline interpolation. Every
 * resizer first checks the source with CanResize, creates a derived block of the new size, fills
 * it, then calls FinishDerivedRawImage with the source. The interpolating paths clamp results to
 * SampleLimits, the source's own value range, so resampling never widens it. Palette-colour blocks
 * fall back to nearest neighbour, and 8-bit grey blocks go through 24-bit RGB and back.
 * LinearResizeTaps and the clamping helper are also exported so other code can sample exactly as
 * the bilinear resizer does.
 */
#include "imaging/RawImageResize.h"

#include "imaging/RawImageConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool CanResize(const _MRAWIMAGE* image, int32_t width, int32_t height)
{
    // Both the requested and the source sizes must be positive.
    if (!image || width <= 0 || height <= 0 || image->nWidth <= 0 || image->nHeight <= 0)
        return false;
    const int bits = image->nBitsPerPixel;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

using Tap = MLinearTap;

template <typename Sample>
void BilinearSamples(const Sample* in, int32_t sw, Sample* out, int32_t w, int32_t h, int channels,
    const std::vector<Tap>& rows, const std::vector<Tap>& cols, int64_t lo, int64_t hi)
{
    for (int32_t i = 0; i < h; ++i) {
        const Tap& ty = rows[size_t(i)];
        // Taps hold row indices within the source, so both row pointers stay inside it.
        const Sample* r0 = in + size_t(ty.i0) * sw * channels;
        const Sample* r1 = in + size_t(ty.i1) * sw * channels;
        const double fy = ty.f;
        Sample* o = out + size_t(i) * w * channels;
        for (int32_t j = 0; j < w; ++j) {
            const Tap& tx = cols[size_t(j)];
            const double fx = tx.f;
            // Weights always sum to 1. Example: fx = 0.25, fy = 0.5 gives 0.375, 0.125, 0.375,
            // 0.125.
            const double w00 = (1 - fy) * (1 - fx), w01 = (1 - fy) * fx, w10 = fy * (1 - fx), w11 = fy * fx;
            const size_t a = size_t(tx.i0) * channels, b = size_t(tx.i1) * channels;
            for (int c = 0; c < channels; ++c) {
                const double v = r0[a + c] * w00 + r0[b + c] * w01 + r1[a + c] * w10 + r1[b + c] * w11;
                *o++ = Sample(ClampResizedSample(v, lo, hi));
            }
        }
    }
}

// The 8-bit grey paths: through 24 bits and back, in the palette's grey levels.
MRawImagePtr ResizeGray8ViaRgb(const _MRAWIMAGE* image, int32_t width, int32_t height,
    MRawImagePtr (*resize)(const _MRAWIMAGE*, int32_t, int32_t))
{
    // The palette turns each index into its grey colour, so interpolation works on levels, not on
    // indices.
    auto rgb = ConvertRawImage8To24(image);
    if (!rgb)
        return nullptr;
    // Called with the 24-bit block, so the 8-bit branch of the resizer is not reached again.
    auto resized = resize(rgb.get(), width, height);
    if (!resized)
        return nullptr;
    auto gray = ConvertRawImageToGray8(resized.get());
    if (!gray)
        return nullptr;
    // The grey block comes from a blank creator; the source's window is put back on it.
    gray->nWindowCenter = image->nWindowCenter;
    gray->nWindowWidth = image->nWindowWidth;
    return gray;
}

// Limits of the interpolated values: the source's range, within what a sample can hold.
void SampleLimits(const _MRAWIMAGE* image, int64_t& lo, int64_t& hi)
{
    if (image->nBitsPerPixel == 16) {
        // Type limits first: signed 16-bit -32768..32767, unsigned 0..65535, other depths 0..255.
        lo = image->bSigned ? -32768 : 0;
        hi = image->bSigned ? 32767 : 65535;
    } else {
        lo = 0;
        hi = 255;
    }
    // Then narrowed to the stored range. Example: a signed source with min -100 and max 4000 gives
    // -100..4000.
    lo = std::max<int64_t>(lo, image->nMinValue);
    hi = std::min<int64_t>(hi, image->nMaxValue);
}

} // namespace

std::vector<MLinearTap> LinearResizeTaps(int32_t sourceSize, int32_t size)
{
    // No half-pixel offset: result pixel i samples source position i * ratio.
    const double ratio = double(sourceSize) / double(size);
    std::vector<MLinearTap> taps(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        const double s = i * ratio;
        const int32_t i0 = std::min(int32_t(s), sourceSize - 1);
        // Example: 4 source pixels to 8 gives ratio 0.5; i = 7 has s = 3.5, i0 = 3, i1 clamped to
        // 3, f = 0.5.
        taps[size_t(i)] = {i0, i0 + 1 >= sourceSize ? sourceSize - 1 : i0 + 1, s - i0};
    }
    return taps;
}

void GetResizeSampleLimits(const _MRAWIMAGE* image, int64_t& lo, int64_t& hi)
{
    SampleLimits(image, lo, hi);
}

double CubicBSplineWeight(double x)
{
    auto p3 = [](double t) { return t > 0 ? t * t * t : 0.0; };
    // Example values: W(0) = 4/6, W(1) = W(-1) = 1/6, W(2) = 0.
    return (p3(x + 2) - 4 * p3(x + 1) + 6 * p3(x) - 4 * p3(x - 1)) / 6;
}

MRawImagePtr ResizeRawImageNearest(const _MRAWIMAGE* image, int32_t width, int32_t height)
{
    if (!CanResize(image, width, height))
        return nullptr;
    auto block = CreateDerivedRawImage(image, width, height);
    if (!block)
        return nullptr;
    const int bpp = image->nBitsPerPixel / 8;
    const int32_t sw = image->nWidth, sh = image->nHeight;
    // Example: a width of 5 to 2 gives rx = 2.5; column 1 takes source column trunc(3.0) = 3.
    const double rx = double(sw) / width, ry = double(sh) / height;
    std::vector<int32_t> cols(static_cast<size_t>(width));
    for (int32_t j = 0; j < width; ++j)
        cols[size_t(j)] = std::min(int32_t(j * rx + 0.5), sw - 1);
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    for (int32_t i = 0; i < height; ++i) {
        // Each result row copies whole pixels of bpp bytes from one source row, so channels are
        // never mixed.
        const uint8_t* row = in + size_t(std::min(int32_t(i * ry + 0.5), sh - 1)) * sw * bpp;
        for (int32_t j = 0; j < width; ++j, out += bpp)
            std::memcpy(out, row + size_t(cols[size_t(j)]) * bpp, size_t(bpp));
    }
    FinishDerivedRawImage(block.get(), image);
    return block;
}

MRawImagePtr ResizeRawImageBilinear(const _MRAWIMAGE* image, int32_t width, int32_t height)
{
    if (!CanResize(image, width, height))
        return nullptr;
    // Palette-colour blocks must keep exact indices, so they are not interpolated.
    if (RawImageIsPaletteColor(image))
        return ResizeRawImageNearest(image, width, height);
    if (image->nBitsPerPixel == 8)
        return ResizeGray8ViaRgb(image, width, height, ResizeRawImageBilinear);
    auto block = CreateDerivedRawImage(image, width, height);
    if (!block)
        return nullptr;
    const auto rows = LinearResizeTaps(image->nHeight, height);
    const auto cols = LinearResizeTaps(image->nWidth, width);
    int64_t lo, hi;
    SampleLimits(image, lo, hi);
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    if (image->nBitsPerPixel == 16) {
        // Signed blocks are read and written as int16_t so negative samples interpolate correctly.
        if (image->bSigned)
            BilinearSamples(reinterpret_cast<const int16_t*>(in), image->nWidth,
                reinterpret_cast<int16_t*>(out), width, height, 1, rows, cols, lo, hi);
        else
            BilinearSamples(reinterpret_cast<const uint16_t*>(in), image->nWidth,
                reinterpret_cast<uint16_t*>(out), width, height, 1, rows, cols, lo, hi);
    } else {
        // 8-, 24- and 32-bit blocks interpolate byte by byte, one channel each.
        BilinearSamples(in, image->nWidth, out, width, height, image->nBitsPerPixel / 8, rows, cols, lo, hi);
    }
    FinishDerivedRawImage(block.get(), image);
    return block;
}

MRawImagePtr ResizeRawImageBicubic(const _MRAWIMAGE* image, int32_t width, int32_t height)
{
    if (!CanResize(image, width, height))
        return nullptr;
    // This check uses RawImageHasColorPalette, the bilinear resizer uses RawImageIsPaletteColor.
    if (RawImageHasColorPalette(image))
        return ResizeRawImageNearest(image, width, height);
    if (image->nBitsPerPixel == 8)
        return ResizeGray8ViaRgb(image, width, height, ResizeRawImageBicubic);
    auto block = CreateDerivedRawImage(image, width, height);
    if (!block)
        return nullptr;
    const int32_t sw = image->nWidth, sh = image->nHeight;
    const double rx = double(sw) / width, ry = double(sh) / height;
    const bool isLut
        = image->nBitsPerPixel == 16 && (image->nKind == kRawPalette8 || image->nKind == kRawPalette16);
    int64_t lo, hi;
    SampleLimits(image, lo, hi);
    // LUT indices are limited to the table's entries: 0 .. entries - 1, or 0 when it has none.
    if (isLut) {
        lo = 0;
        hi = std::max<int64_t>(image->nPaletteEntries - 1, 0);
    }
    // Weights of the four neighbours -1..2 of each result column and row.
    struct Weights {
        int32_t origin;
        double w[4];
    };
    // Columns weigh W(m - (gx - x0)), rows W(gy - y0 - k).
    auto weightsOf = [](int32_t size, double ratio, bool rows) {
        std::vector<Weights> all(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
            const double g = i * ratio;
            const int32_t origin = int32_t(g);
            all[size_t(i)].origin = origin;
            for (int k = -1; k <= 2; ++k)
                all[size_t(i)].w[k + 1] = CubicBSplineWeight(rows ? (g - origin) - k : k - (g - origin));
        }
        return all;
    };
    const auto colWeights = weightsOf(width, rx, false);
    const auto rowWeights = weightsOf(height, ry, true);

    // 16-bit blocks have one channel; 8-bit ones reach here only without a colour palette.
    const int channels = image->nBitsPerPixel == 16 ? 1 : image->nBitsPerPixel / 8;
    const uint8_t* in = GetRawImagePixels(image);
    uint8_t* out = GetRawImagePixels(block.get());
    auto sampleAt = [&](int32_t y, int32_t x, int c) -> double {
        const size_t index = (size_t(y) * sw + x) * channels + c;
        if (image->nBitsPerPixel != 16)
            return in[index];
        // Signed samples are read as int16_t so negatives keep their value in the sum.
        return image->bSigned ? double(reinterpret_cast<const int16_t*>(in)[index])
                              : double(reinterpret_cast<const uint16_t*>(in)[index]);
    };
    for (int32_t i = 0; i < height; ++i) {
        const Weights& wy = rowWeights[size_t(i)];
        for (int32_t j = 0; j < width; ++j) {
            const Weights& wx = colWeights[size_t(j)];
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (int k = -1; k <= 2; ++k) {
                    const int32_t y = wy.origin + k;
                    // Neighbours outside the source are skipped, not clamped to the edge.
                    if (y < 0 || y >= sh)
                        continue;
                    for (int m = -1; m <= 2; ++m) {
                        const int32_t x = wx.origin + m;
                        if (x < 0 || x >= sw)
                            continue;
                        sum += sampleAt(y, x, c) * wx.w[m + 1] * wy.w[k + 1];
                    }
                }
                const int64_t v = ClampResizedSample(sum, lo, hi);
                const size_t index = (size_t(i) * width + j) * channels + c;
                if (image->nBitsPerPixel == 16)
                    reinterpret_cast<uint16_t*>(out)[index] = uint16_t(v);
                else
                    out[index] = uint8_t(v);
            }
        }
    }
    FinishDerivedRawImage(block.get(), image);
    return block;
}
