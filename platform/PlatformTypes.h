#pragma once

// Small value types for geometry and colour used across the modules, in place of
// the desktop platform's own. Layouts are fixed: 32-bit fields in declared order.

#include <cstdint>

struct MPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const MPoint&, const MPoint&) = default;
};

struct MSize {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const MSize&, const MSize&) = default;
};

// Half-open: right and bottom lie outside, as on the desktop platform.
struct MRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const MRect&, const MRect&) = default;
};

static_assert(sizeof(MPoint) == 8 && sizeof(MRect) == 16 && sizeof(MSize) == 8);

// A colour as the user options and the settings keep it: 0x00BBGGRR.
using MColorRef = uint32_t;

constexpr MColorRef MakeColorRef(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<MColorRef>(r) | (static_cast<MColorRef>(g) << 8) | (static_cast<MColorRef>(b) << 16);
}
constexpr uint8_t ColorRefRed(MColorRef c)
{
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t ColorRefGreen(MColorRef c)
{
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t ColorRefBlue(MColorRef c)
{
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}
