#pragma once

// Popularity colour quantisation over 4096 bins of three 4-bit channels (bin =
// c0 * 256 + c1 * 16 + c2). Shared by the raw image colour reduction and the DIB
// quantisation, which differ only in the channel order of their bins.

#include <array>
#include <cstdint>
#include <vector>

using MBinCounts = std::array<uint32_t, 4096>;

// The k bins (k <= 256) with the highest counts, the lowest bin winning ties; once
// every non-empty bin is taken, bin 0 fills the remaining places. Sorted ascending.
std::vector<int> ChoosePopularBins(const MBinCounts& counts, int k);

// For every non-empty bin, the index of the chosen bin at the smallest distance
// |d0| + |d1| + |d2| over the nibbles, the lowest index winning ties.
std::array<uint8_t, 4096> MapBinsToChosen(const MBinCounts& counts, const std::vector<int>& chosen);
