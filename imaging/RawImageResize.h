#pragma once

// Resampling of raw image blocks to a new width and height. Results are derived
// from their source (same depth, kind, entry count, window, palette or LUT; signed
// flag kept only at 16 bits; min and max recomputed). 8-, 16-, 24- and 32-bit blocks
// are accepted; a null block, another depth, a non-positive or oversized size give
// null. Sources are never changed; the resizers keep no state and may run on any
// thread (the 8-bit paths read the shared grey table).

#include "imaging/RawImage.h"

#include <cstdint>
#include <vector>

// Pixel (i, j) = source (min(trunc(i * ry + 0.5), h - 1), min(trunc(j * rx + 0.5), w - 1)),
// with rx = source width / width and ry = source height / height.
MRawImagePtr ResizeRawImageNearest(const _MRAWIMAGE* image, int32_t width, int32_t height);
// Bilinear without half-pixel offset, every channel on its own, truncated and clamped
// to the source's min..max. Palette-colour blocks go by nearest neighbour; 8-bit
// grey blocks are interpolated in their palette's grey levels.
MRawImagePtr ResizeRawImageBilinear(const _MRAWIMAGE* image, int32_t width, int32_t height);
// Cubic B-spline weights over the 4 x 4 neighbours inside the source; weights of
// neighbours outside are dropped, so borders come out darker.
MRawImagePtr ResizeRawImageBicubic(const _MRAWIMAGE* image, int32_t width, int32_t height);

// The bilinear resizer's positions along one axis of sourceSize pixels for a
// result of size pixels: source index, next index (clamped to the last) and
// fraction, without half-pixel offset. Code that interpolates as the resizer
// does (the reformatted images stretched while they are sampled) takes them
// from here.
struct MLinearTap {
    int32_t i0;
    int32_t i1;
    double f;
};
std::vector<MLinearTap> LinearResizeTaps(int32_t sourceSize, int32_t size);
// An interpolated value as the interpolating resizers store it: truncated
// toward zero, within lo .. hi (out-of-range doubles never reach the cast).
inline int64_t ClampResizedSample(double value, int64_t lo, int64_t hi)
{
    if (value >= double(hi))
        return hi;
    if (value <= double(lo))
        return lo;
    const int64_t v = int64_t(value);
    return v < lo ? lo : v;
}
// The lo .. hi of a source block: its range, within what a sample can hold.
void GetResizeSampleLimits(const _MRAWIMAGE* image, int64_t& lo, int64_t& hi);

// W(x) = [P(x + 2)^3 - 4 P(x + 1)^3 + 6 P(x)^3 - 4 P(x - 1)^3] / 6, P(t) = max(t, 0).
double CubicBSplineWeight(double x);
