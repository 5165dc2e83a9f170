#pragma once

// The shared RGB-to-grey table: 16 MiB indexed by R * 65536 + G * 256 + B, each
// entry trunc(0.587 G + 0.299 R + 0.114 B + 0.5). It is filled once, on first use,
// thread-safely, by the conversions of colour images that need it; afterwards it
// is only read (also by the reformatting workers).

#include <cstdint>

constexpr uint32_t kGrayTableSize = 16777216;

extern uint8_t g_rgbToGray[kGrayTableSize];

// Fills g_rgbToGray once; later calls (from any thread) return at once.
void BuildGrayTable();
// Whether the table has been filled (grey images never need it; tests).
bool IsGrayTableBuilt();

// Grey level of a colour. The table must have been built (BuildGrayTable).
inline uint8_t GrayOfRgb(uint8_t r, uint8_t g, uint8_t b)
{
    return g_rgbToGray[(uint32_t(r) << 16) | (uint32_t(g) << 8) | b];
}
