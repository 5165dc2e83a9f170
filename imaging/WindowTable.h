#pragma once

// Window/level mapping of sample values onto 8-bit levels. The level of a value v is
//     trunc(float(v - lo) / float(hi - lo) * 255 + 0.5), limited to 0..255,
// the quotient in single precision, the product by 255 in single or double precision
// and the addition of 0.5 in double precision. The renderers of this system find
// lo and hi each by its own rule (kept on purpose: their results differ by a level
// here and there) and all build their tables with BuildWindowTable.

#include <cstddef>
#include <cstdint>

struct MWindowRange {
    int64_t nLow = 0;
    int64_t nHigh = 0;
};

enum class WindowProduct {
    kSingle, // product by 255 in single precision
    kDouble, // product by 255 in double precision
};

// Level of one value; when lo equals hi the value itself, limited to 0..255.
uint8_t WindowLevel(int64_t value, const MWindowRange& range, WindowProduct product);

// table[i] = level of (first + i) for i < count, or 255 minus it when invert is set.
void BuildWindowTable(uint8_t* table, int64_t first, std::size_t count, const MWindowRange& range,
    WindowProduct product, bool invert);

// Raw-image conversions to 8 and 24 bits: lo = c - floor(w / 2) + 1 and
// hi = c + floor(w / 2), the width taken as an unsigned 32-bit number. Widths 0 and 1
// give hi - lo = -1, an inverted two-step mapping.
MWindowRange RawImageWindowRange(int32_t center, int32_t width);

// Bitmap rendering: lo = c - w / 2 + 1 and hi = c + w / 2 (w / 2 truncating toward zero),
// then lo' = min(lo, hi, max - 1); hi' = max(lo, hi), plus 1 when it equals lo', and at
// least min + 1.
MWindowRange BitmapWindowRange(int32_t center, int32_t width, int32_t minValue, int32_t maxValue);

// Frame layer rendering: a = c - w / 2 + 1 and b = c + w / 2 + 1; lo = min(a, b, max - 1);
// hi = max(a, b), plus 1 when it equals lo, and at least min + 1; when lo and hi are then
// both 0 they become min and max.
MWindowRange LayerWindowRange(int32_t center, int32_t width, int32_t minValue, int32_t maxValue);
