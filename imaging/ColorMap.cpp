/*
 * Builds the twelve built-in 256-level colour maps at compile time and hands them out by index.
 * Each map comes from a constexpr builder: some use a formula per level, others interpolate
 * linearly between key rows. RoundedDiv gives every interpolation the same rounding.
 * BuildColorMaps lists the builders in index order, so Gray lands at position 7, which is
 * kColorMapGray. GetColorMapTable maps any index outside 0..11 to that grey ramp.
 */
#include "imaging/ColorMap.h"

#include <cstddef>
#include <iterator>

using std::size_t;

namespace {

struct Key {
    int index;
    int r, g, b;
};

// Rounds num/den to the nearest integer, with halves going away from zero; den must be positive.
// For example, 5/2 gives (10+2)/4 = 3, and -5/2 gives -3.
constexpr int RoundedDiv(int num, int den)
{
    return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

// Writes level i as R, G, B, 0 at bytes 4i..4i+3, so i must lie in 0..255. Values are cast to
// uint8_t, which keeps only their low 8 bits, so builders keep them within 0..255.
constexpr void Put(MColorMapTable& t, int i, int r, int g, int b)
{
    t[size_t(4 * i)] = uint8_t(r);
    t[size_t(4 * i + 1)] = uint8_t(g);
    t[size_t(4 * i + 2)] = uint8_t(b);
    t[size_t(4 * i + 3)] = 0;
}

// Linear interpolation between key rows (first key at 0, last at 255).
template <size_t N> constexpr MColorMapTable FromKeys(const Key (&keys)[N])
{
    MColorMapTable t{};
    // Adjacent segments share their end key, which is written twice with the same colour. Levels
    // before the first key or after the last stay zero. For example, between kTealViolet keys 0
    // and 63, level 32 gets g = RoundedDiv(127*32, 63) = 65.
    for (size_t k = 0; k + 1 < N; ++k) {
        const Key a = keys[k], b = keys[k + 1];
        for (int i = a.index; i <= b.index; ++i) {
            const int d = b.index - a.index, s = i - a.index;
            Put(t, i, a.r + RoundedDiv((b.r - a.r) * s, d), a.g + RoundedDiv((b.g - a.g) * s, d),
                a.b + RoundedDiv((b.b - a.b) * s, d));
        }
    }
    return t;
}

constexpr int Min(int a, int b)
{
    return a < b ? a : b;
}
constexpr int Max(int a, int b)
{
    return a > b ? a : b;
}

constexpr MColorMapTable HotIron()
{
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i)
        Put(t, i, Min(255, 3 * i), i < 85 ? 0 : Min(255, 3 * (i - 85)), i < 170 ? 0 : 3 * (i - 170));
    return t;
}

constexpr MColorMapTable FiveBands()
{
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i) {
        if (i < 51)
            Put(t, i, 0, 0, 5 * i);
        else if (i < 102)
            Put(t, i, 0, 5 * (i - 51), 0);
        else if (i < 153)
            Put(t, i, 5 * (i - 102), 5 * (i - 102), 0);
        else if (i < 204)
            Put(t, i, 5 * (i - 153), 0, 0);
        else
            Put(t, i, Min(255, 5 * (i - 204)), Min(255, 5 * (i - 204)), Min(255, 5 * (i - 204)));
    }
    return t;
}

// Sixteen bands of 16 entries, each rising from black to the colour at its last entry.
constexpr MColorMapTable SixteenBands()
{
    constexpr Key ends[] = {{0, 0, 31, 31}, {1, 0, 63, 63}, {3, 0, 127, 127}, {7, 127, 0, 255},
        {11, 255, 127, 3}, {15, 255, 255, 255}};
    // The table type serves as scratch space here: only entries 0..15 are filled, each holding the
    // end colour of one band.
    MColorMapTable endColors{};
    for (size_t k = 0; k + 1 < std::size(ends); ++k) {
        const Key a = ends[k], b = ends[k + 1];
        for (int band = a.index; band <= b.index; ++band) {
            const int d = b.index - a.index, s = band - a.index;
            Put(endColors, band, a.r + RoundedDiv((b.r - a.r) * s, d), a.g + RoundedDiv((b.g - a.g) * s, d),
                a.b + RoundedDiv((b.b - a.b) * s, d));
        }
    }
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i) {
        const int band = i / 16, j = i % 16;
        // For example, at level 40 the band is 2 and j is 8. Band 2's end green is 63 +
        // RoundedDiv(64, 2) = 95, which scales to RoundedDiv(95*8, 15) = 51. At j = 0 every band
        // is black.
        Put(t, i, RoundedDiv(endColors[size_t(4 * band)] * j, 15),
            RoundedDiv(endColors[size_t(4 * band + 1)] * j, 15),
            RoundedDiv(endColors[size_t(4 * band + 2)] * j, 15));
    }
    return t;
}

// The grey ramp with spectral contour marks at 16, 32, ..., 240.
constexpr MColorMapTable GrayWithContours()
{
    constexpr Key marks[]
        = {{16, 175, 0, 255}, {64, 0, 64, 255}, {128, 0, 255, 128}, {192, 192, 255, 0}, {240, 255, 79, 0}};
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i)
        Put(t, i, i, i, i);
    // Every mark index is a multiple of 16, so the steps of 16 land exactly on the marks. Only
    // levels 16, 32, ..., 240 are recoloured; level 0 and levels 241..255 stay grey.
    for (size_t k = 0; k + 1 < std::size(marks); ++k) {
        const Key a = marks[k], b = marks[k + 1];
        for (int i = a.index; i <= b.index; i += 16) {
            const int d = b.index - a.index, s = i - a.index;
            Put(t, i, a.r + RoundedDiv((b.r - a.r) * s, d), a.g + RoundedDiv((b.g - a.g) * s, d),
                a.b + RoundedDiv((b.b - a.b) * s, d));
        }
    }
    return t;
}

constexpr MColorMapTable Gray()
{
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i)
        Put(t, i, i, i, i);
    return t;
}

constexpr MColorMapTable HotMetal()
{
    MColorMapTable t{};
    // Green stays 0 below 128, climbs to 254 at level 254, and jumps to 255 at level 255. Blue
    // starts at 3 at level 192 and reaches 255 at level 255.
    for (int i = 0; i < 256; ++i)
        Put(t, i, i == 0 ? 0 : Min(255, 2 * i - 1),
            i < 128        ? 0
                : i == 255 ? 255
                           : 2 * (i - 128),
            i < 192 ? 0 : Min(255, 4 * (i - 192) + 3));
    return t;
}

constexpr MColorMapTable Rainbow()
{
    MColorMapTable t{};
    for (int i = 0; i < 256; ++i)
        Put(t, i,
            i < 51        ? 255 - 5 * i
                : i < 153 ? 0
                          : Min(255, 5 * (i - 153)),
            i < 51        ? 0
                : i < 204 ? Min(255, 5 * (i - 51))
                          : 255 - 5 * (i - 204),
            i < 102 ? 255 : Max(0, 255 - 5 * (i - 102)));
    return t;
}

constexpr Key kHueWheel[] = {{0, 72, 192, 0}, {32, 0, 227, 255}, {64, 0, 68, 255}, {96, 19, 0, 230},
    {128, 99, 0, 165}, {160, 223, 1, 60}, {192, 235, 104, 0}, {224, 250, 238, 0}, {255, 71, 191, 0}};
constexpr Key kBlueToRed[] = {{0, 32, 200, 255}, {63, 17, 20, 255}, {96, 8, 10, 124}, {127, 0, 0, 0},
    {160, 131, 1, 0}, {191, 255, 2, 0}, {224, 255, 132, 7}, {240, 255, 195, 135}, {255, 255, 255, 255}};
constexpr Key kTealViolet[]
    = {{0, 0, 0, 0}, {63, 0, 127, 126}, {127, 127, 0, 255}, {191, 255, 127, 0}, {255, 255, 255, 255}};
constexpr Key kDarkSpectrum[]
    = {{0, 0, 0, 0}, {16, 80, 0, 165}, {32, 0, 0, 90}, {63, 0, 0, 255}, {96, 0, 175, 170}, {127, 0, 255, 0},
        {160, 255, 251, 0}, {191, 255, 115, 0}, {224, 240, 0, 0}, {255, 171, 0, 0}};
constexpr Key kBlueToRedHeat[] = {{0, 0, 0, 8}, {31, 0, 0, 255}, {63, 0, 255, 255}, {127, 0, 255, 0},
    {159, 255, 255, 0}, {191, 255, 128, 0}, {224, 255, 62, 0}, {255, 255, 0, 0}};

constexpr std::array<MColorMapTable, kBuiltInColorMapCount> BuildColorMaps()
{
    return {HotIron(), FromKeys(kHueWheel), FiveBands(), FromKeys(kBlueToRed), SixteenBands(),
        FromKeys(kTealViolet), GrayWithContours(), Gray(), HotMetal(), FromKeys(kDarkSpectrum), Rainbow(),
        FromKeys(kBlueToRedHeat)};
}

} // namespace

constexpr std::array<MColorMapTable, kBuiltInColorMapCount> g_builtInColorMaps = BuildColorMaps();

const MColorMapTable& GetColorMapTable(int32_t colorMap)
{
    // kColorMapNone (-1) also gets the grey ramp.
    if (colorMap < 0 || colorMap >= kBuiltInColorMapCount)
        return g_builtInColorMaps[kColorMapGray];
    return g_builtInColorMaps[size_t(colorMap)];
}
