#include "study/ExchangeSortOrder.h"

namespace {

// Counts over the slots 0 .. n-1 (a Fenwick tree): add to one, sum a prefix,
// find where a running sum reaches a value.
class SlotCounts {
public:
    // Every slot holding nStart.
    void Reset(size_t n, uint32_t nStart)
    {
        m_sums.assign(n + 1, 0);
        for (size_t i = 1; i <= n; ++i) {
            m_sums[i] += nStart;
            const size_t nUp = i + (i & (~i + 1));
            if (nUp <= n)
                m_sums[nUp] += m_sums[i];
        }
    }
    void Add(size_t nSlot, int32_t nDelta)
    {
        for (size_t i = nSlot + 1; i < m_sums.size(); i += i & (~i + 1))
            m_sums[i] = uint32_t(int64_t(m_sums[i]) + nDelta);
    }
    // The sum over the slots before nSlot.
    uint32_t Before(size_t nSlot) const
    {
        uint32_t nSum = 0;
        for (size_t i = nSlot; i > 0; i -= i & (~i + 1))
            nSum += m_sums[i];
        return nSum;
    }
    // The slot at which the sum from slot 0 on reaches nCount (at least 1,
    // at most the whole sum).
    size_t Reaching(uint32_t nCount) const
    {
        size_t nPos = 0;
        size_t nStep = 1;
        while (nStep * 2 < m_sums.size())
            nStep *= 2;
        for (; nStep > 0; nStep /= 2) {
            if (nPos + nStep < m_sums.size() && m_sums[nPos + nStep] < nCount) {
                nPos += nStep;
                nCount -= m_sums[nPos];
            }
        }
        return nPos; // the 1-based index nPos + 1 is slot nPos
    }

private:
    std::vector<uint32_t> m_sums;
};

} // namespace

std::vector<size_t> ExchangeSortOrderOfRanks(std::span<const uint32_t> ranks, uint32_t nRanks)
{
    const size_t n = ranks.size();
    // For each entry the smaller keys before it in the list.
    std::vector<size_t> smallerBefore(n);
    SlotCounts counts;
    counts.Reset(nRanks, 0);
    for (size_t i = 0; i < n; ++i) {
        smallerBefore[i] = counts.Before(ranks[i]);
        counts.Add(ranks[i], 1);
    }
    // The entries of each key in list order; a key's entries end at the
    // place after every smaller key's.
    std::vector<size_t> keyStart(size_t(nRanks) + 1, 0);
    for (uint32_t nRank : ranks)
        ++keyStart[size_t(nRank) + 1];
    std::partial_sum(keyStart.begin(), keyStart.end(), keyStart.begin());
    std::vector<size_t> members(n);
    {
        std::vector<size_t> next(keyStart.begin(), keyStart.end() - 1);
        for (size_t i = 0; i < n; ++i)
            members[next[ranks[i]]++] = i;
    }

    std::vector<size_t> order(n);
    std::vector<size_t> insertAt;
    std::vector<size_t> cycle;
    for (uint32_t nRank = 0; nRank < nRanks; ++nRank) {
        const size_t nFirst = keyStart[nRank];
        const size_t m = keyStart[size_t(nRank) + 1] - nFirst;
        if (m == 0)
            continue;
        const size_t* pMembers = members.data() + nFirst;
        // The queue held as a cycle with its front at index nFront: an entry
        // joins just before the front; a smaller key moves the front on.
        insertAt.resize(m);
        size_t nFront = 0;
        for (size_t t = 0; t < m; ++t) {
            if (t > 0)
                nFront = (nFront + smallerBefore[pMembers[t]] - smallerBefore[pMembers[t - 1]]) % t;
            insertAt[t] = nFront++;
        }
        nFront = (nFront + nFirst - smallerBefore[pMembers[m - 1]]) % m;
        // Where each insertion ends: the last one takes its index among all
        // slots, each earlier one its index among the slots still free.
        cycle.resize(m);
        counts.Reset(m, 1);
        for (size_t t = m; t-- > 0;) {
            const size_t nSlot = counts.Reaching(uint32_t(insertAt[t] + 1));
            cycle[nSlot] = pMembers[t];
            counts.Add(nSlot, -1);
        }
        for (size_t k = 0; k < m; ++k)
            order[nFirst + k] = cycle[(nFront + k) % m];
    }
    return order;
}
