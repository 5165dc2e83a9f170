/*
 * Maps sample values onto 8-bit display levels and fills lookup tables with them, one WindowLevel
 * call per table entry. Each of the three range functions derives lo and hi from a center and
 * width by its own rule; their results go into WindowLevel or BuildWindowTable.
 */
#include "imaging/WindowTable.h"

#include <algorithm>

uint8_t WindowLevel(int64_t value, const MWindowRange& range, WindowProduct product)
{
    double level;
    // Equal limits would divide by zero, so the value is used directly and only the 0..255 limits
    // below apply.
    if (range.nHigh == range.nLow) {
        level = static_cast<double>(value);
    } else {
        const float quotient
            = static_cast<float>(value - range.nLow) / static_cast<float>(range.nHigh - range.nLow);
        // kSingle multiplies in float and widens afterwards; kDouble widens the quotient first.
        // Example: lo 0, hi 255, value 100 gives 100/255*255 = 100.0, +0.5 = 100.5, truncated to
        // 100.
        if (product == WindowProduct::kSingle)
            level = static_cast<double>(quotient * 255.0f) + 0.5;
        else
            level = static_cast<double>(quotient) * 255.0 + 0.5;
    }
    // Truncation toward zero, then the limits: anything below 1 (negative included) is 0.
    if (!(level >= 1.0))
        return 0;
    if (level >= 255.0)
        return 255;
    // Truncation toward zero, e.g. 127.9 becomes 127.
    return static_cast<uint8_t>(level);
}

void BuildWindowTable(uint8_t* table, int64_t first, std::size_t count, const MWindowRange& range,
    WindowProduct product, bool invert)
{
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t level = WindowLevel(first + static_cast<int64_t>(i), range, product);
        table[i] = invert ? static_cast<uint8_t>(255 - level) : level;
    }
}

MWindowRange RawImageWindowRange(int32_t center, int32_t width)
{
    // Unsigned arithmetic wraps instead of overflowing. Example: center 100, width 2 gives half 1,
    // lo 100, hi 101.
    const uint32_t half = static_cast<uint32_t>(width) / 2;
    const uint32_t c = static_cast<uint32_t>(center);
    return {static_cast<int32_t>(c - half + 1), static_cast<int32_t>(c + half)};
}

MWindowRange BitmapWindowRange(int32_t center, int32_t width, int32_t minValue, int32_t maxValue)
{
    // The 64-bit sums cannot overflow for 32-bit inputs.
    const int64_t lo = int64_t(center) - width / 2 + 1;
    const int64_t hi = int64_t(center) + width / 2;
    MWindowRange range;
    range.nLow = std::min({lo, hi, int64_t(maxValue) - 1});
    range.nHigh = std::max(lo, hi);
    if (range.nHigh == range.nLow)
        ++range.nHigh;
    // Example: center 40, width 1 gives lo 41 and hi 40, swapped by min and max to 40 and 41.
    range.nHigh = std::max(range.nHigh, int64_t(minValue) + 1);
    return range;
}

MWindowRange LayerWindowRange(int32_t center, int32_t width, int32_t minValue, int32_t maxValue)
{
    const int64_t a = int64_t(center) - width / 2 + 1;
    // b is one higher than the bitmap rule's hi.
    const int64_t b = int64_t(center) + width / 2 + 1;
    MWindowRange range;
    range.nLow = std::min({a, b, int64_t(maxValue) - 1});
    range.nHigh = std::max(a, b);
    if (range.nHigh == range.nLow)
        ++range.nHigh;
    range.nHigh = std::max(range.nHigh, int64_t(minValue) + 1);
    if (range.nLow == 0 && range.nHigh == 0)
        range = {minValue, maxValue};
    return range;
}
