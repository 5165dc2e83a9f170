#pragma once

// Font sizes between points and the character heights the font dialog works
// with: a height is negative pixels at the screen's logical pixels per inch
// (12 points at 96 dpi is -16).

#include <cstdint>

// a x b / c in 64 bits, rounded to the nearest integer (halves away from
// zero); -1 when c is 0.
constexpr int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t product = int64_t(a) * int64_t(b);
    const bool bNegative = (product < 0) != (c < 0);
    const int64_t absProduct = product < 0 ? -product : product;
    const int64_t absDivisor = c < 0 ? -int64_t(c) : int64_t(c);
    const int64_t quotient = (absProduct + absDivisor / 2) / absDivisor;
    return static_cast<int32_t>(bNegative ? -quotient : quotient);
}

// The font dialog's height of a size in points.
constexpr int32_t FontHeightFromPoints(int32_t nPoints, int32_t nDpi)
{
    return -MulDiv(nPoints, nDpi, 72);
}

// The size in points of a font dialog height.
constexpr int32_t FontPointsFromHeight(int32_t nHeight, int32_t nDpi)
{
    return -MulDiv(nHeight, 72, nDpi);
}
