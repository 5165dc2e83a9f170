/*
 * Builds a palette of at most k bins from bin counts, then maps every used bin to its nearest
 * palette entry. ChoosePopularBins runs first, and its sorted result is passed to MapBinsToChosen.
 * The indices that MapBinsToChosen returns point into that sorted vector, not at the bins
 * themselves.
 */
#include "imaging/PopularityQuantizer.h"

#include <algorithm>
#include <cstdlib>

std::vector<int> ChoosePopularBins(const MBinCounts& counts, int k)
{
    std::vector<int> listed;
    for (int bin = 0; bin < 4096; ++bin)
        if (counts[size_t(bin)])
            listed.push_back(bin);
    // Highest count first, lowest bin among equal counts.
    std::stable_sort(
        listed.begin(), listed.end(), [&](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
    std::vector<int> chosen(size_t(k), 0);
    for (int i = 0; i < k && size_t(i) < listed.size(); ++i)
        chosen[size_t(i)] = listed[size_t(i)];
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

std::array<uint8_t, 4096> MapBinsToChosen(const MBinCounts& counts, const std::vector<int>& chosen)
{
    std::array<uint8_t, 4096> entryOf{};
    for (int bin = 0; bin < 4096; ++bin) {
        // Empty bins keep entry 0, so the caller must only look up bins that occur.
        if (!counts[size_t(bin)])
            continue;
        // The starting distance is far above the largest possible one (15 * 3 = 45), so the first
        // chosen entry always becomes a candidate. With an empty chosen vector, every bin maps to
        // 0.
        int best = 0, bestDistance = 1 << 30;
        for (size_t i = 0; i < chosen.size(); ++i) {
            const int c = chosen[i];
            // Example: bins 0x123 and 0x321 differ by 2 + 0 + 2 = 4.
            const int d = std::abs((c >> 8) - (bin >> 8)) + std::abs(((c >> 4) & 15) - ((bin >> 4) & 15))
                + std::abs((c & 15) - (bin & 15));
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        entryOf[size_t(bin)] = uint8_t(best);
    }
    return entryOf;
}
