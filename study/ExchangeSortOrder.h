#pragma once

// The order an exchange sort leaves a list in, computed in O(n log n).
//
// The exchange sort: for each position p from the first to the last, and for
// each later position q in increasing order, the entries at p and q are
// swapped when the key at q is smaller than the key at p. It ends in
// ascending key order, but it is not stable: equal keys end in an order of
// their own (2, 2', 1 ends as 1, 2', 2). Sorting the list again after each
// entry appended to it gives the same order as one sort of the whole list.
//
// For the entries of one key, in list order, the sort acts as a queue: an
// entry of that key joins at the back, and every smaller key that comes later
// in the list moves the queue's front entry to its back. So each key's order
// follows from the counts of smaller keys between its entries, without the
// n² swaps of the sort itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

// The order for the keys' ranks (0 for the smallest key, equal keys equal
// ranks, every rank below nRanks): entry i of the result is the position in
// the list of the entry the sort puts at i.
std::vector<size_t> ExchangeSortOrderOfRanks(std::span<const uint32_t> ranks, uint32_t nRanks);

// The same for keys compared with <.
template <typename Key> std::vector<size_t> ExchangeSortOrder(std::span<const Key> keys)
{
    std::vector<size_t> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), size_t(0));
    std::stable_sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> ranks(keys.size());
    uint32_t nRank = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && keys[byKey[i - 1]] < keys[byKey[i]])
            ++nRank;
        ranks[byKey[i]] = nRank;
    }
    return ExchangeSortOrderOfRanks(ranks, keys.empty() ? 0 : nRank + 1);
}

// Puts the entries in that order (order as ExchangeSortOrder gives it).
template <typename T> void ApplyOrder(std::vector<T>& entries, const std::vector<size_t>& order)
{
    std::vector<T> ordered;
    ordered.reserve(entries.size());
    for (size_t i : order)
        ordered.push_back(std::move(entries[i]));
    entries = std::move(ordered);
}
