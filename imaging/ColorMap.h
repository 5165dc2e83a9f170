#pragma once

// Colour-map index of an image or a frame layer, and the twelve built-in 256-entry
// colour maps that show the 8-bit levels of grey images after window/level. Every
// renderer of the system shares these tables.

#include <array>
#include <cstddef>
#include <cstdint>

enum ColorMap : int32_t {
    kColorMapNone = -1, // an 8-bit image keeps its own palette where the renderer allows it
    kColorMapGray = 7, // the grey ramp, the value every image starts with
};

constexpr int kBuiltInColorMapCount = 12;

// Entry i of a map is R, G, B, 0: the colour of level i.
using MColorMapTable = std::array<uint8_t, 1024>;

extern const std::array<MColorMapTable, kBuiltInColorMapCount> g_builtInColorMaps;

// The table of a colour-map index: the built-in map for 0..11, the grey ramp (map 7)
// for every other value.
const MColorMapTable& GetColorMapTable(int32_t colorMap);

// Entry `level` of a map packed as a 24-bit bitmap's bytes B, G, R in the low
// 24 bits (byte 0 = blue), and those bytes stored at out.
inline uint32_t PackedBgr(const MColorMapTable& map, uint8_t level)
{
    const uint8_t* e = map.data() + 4 * size_t(level);
    return uint32_t(e[2]) | uint32_t(e[1]) << 8 | uint32_t(e[0]) << 16;
}

inline void PutBgr(uint8_t* out, uint32_t bgr)
{
    out[0] = uint8_t(bgr);
    out[1] = uint8_t(bgr >> 8);
    out[2] = uint8_t(bgr >> 16);
}
