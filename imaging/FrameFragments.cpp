#include "imaging/FrameFragments.h"

#include <algorithm>
#include <limits>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

namespace {

// The value bytes of an element, null when it has none.
const uint8_t* ValueOf(const CDicomTag* pTag)
{
    return pTag != nullptr && pTag->HasValueBytes() && pTag->GetLength() > 0 ? pTag->GetValueBytes()
                                                                             : nullptr;
}

uint64_t ReadLittleEndian(const uint8_t* p, size_t nWidth)
{
    uint64_t nValue = 0;
    for (size_t k = nWidth; k > 0; --k)
        nValue = nValue << 8 | p[k - 1];
    return nValue;
}

// A table's entries: its value read as little-endian numbers of nWidth
// bytes. Empty for a table that is absent, empty, or not a whole number of
// entries.
std::vector<uint64_t> TableEntries(const CDicomTag* pTable, size_t nWidth)
{
    const uint8_t* pBytes = ValueOf(pTable);
    if (pBytes == nullptr || pTable->GetLength() % nWidth != 0)
        return {};
    std::vector<uint64_t> entries(pTable->GetLength() / nWidth);
    for (size_t e = 0; e < entries.size(); ++e)
        entries[e] = ReadLittleEndian(pBytes + e * nWidth, nWidth);
    return entries;
}

// Each entry of a table is where a frame's first item starts, counted from
// the first fragment's item: the runs it gives, or none when it does not hold
// (an entry count other than the declared frames', a first offset other than
// 0, an offset that is not past the one before or not the start of an item).
std::vector<MFragmentRun> RunsFromOffsets(
    const CDicomTag7FE0& pixels, const std::vector<uint64_t>& offsets, uint64_t nDeclaredFrames)
{
    const size_t nFragments = pixels.GetChildCount() - 1;
    if (offsets.empty() || offsets.size() > nFragments || offsets[0] != 0
        || (nDeclaredFrames != 0 && offsets.size() != nDeclaredFrames))
        return {};
    std::vector<MFragmentRun> runs;
    runs.reserve(offsets.size());
    // The items are walked once, with the offset of the item at k.
    size_t k = 1;
    uint64_t nAt = 0;
    for (const uint64_t nOffset : offsets) {
        while (k <= nFragments && nAt < nOffset) {
            nAt += 8 + uint64_t(pixels.GetChild(k)->GetLength());
            ++k;
        }
        if (k > nFragments || nAt != nOffset || (!runs.empty() && runs.back().nFirst == k))
            return {};
        runs.push_back(MFragmentRun{uint32_t(k), 0});
    }
    for (size_t j = 0; j < runs.size(); ++j)
        runs[j].nCount
            = (j + 1 < runs.size() ? runs[j + 1].nFirst : uint32_t(nFragments + 1)) - runs[j].nFirst;
    return runs;
}

// The Extended Offset Table with its lengths: one length an offset, each
// frame's stream no longer than the fragments the offsets give it.
std::vector<MFragmentRun> RunsFromExtendedTable(const CDicomTag7FE0& pixels, const CDicomTag* pOffsets,
    const CDicomTag* pLengths, uint64_t nDeclaredFrames)
{
    const std::vector<uint64_t> lengths = TableEntries(pLengths, 8);
    const std::vector<uint64_t> offsets = lengths.empty() ? lengths : TableEntries(pOffsets, 8);
    if (offsets.size() != lengths.size())
        return {};
    std::vector<MFragmentRun> runs = RunsFromOffsets(pixels, offsets, nDeclaredFrames);
    for (size_t j = 0; j < runs.size(); ++j) {
        uint64_t nBytes = 0;
        for (uint32_t k = runs[j].nFirst; k < runs[j].nFirst + runs[j].nCount; ++k)
            nBytes += pixels.GetChild(k)->GetLength();
        if (lengths[j] == 0 || lengths[j] > nBytes)
            return {};
    }
    return runs;
}

bool StartsStream(const CDicomTag* pItem, FrameStartMarker marker)
{
    const uint8_t* p = ValueOf(pItem);
    if (p == nullptr)
        return false;
    switch (marker) {
    case FrameStartMarker::kJpegSoi:
        return pItem->GetLength() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
    case FrameStartMarker::kJpeg2000Soc:
        return pItem->GetLength() >= 4 && p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51;
    case FrameStartMarker::kNone:
        break;
    }
    return false;
}

} // namespace

std::vector<MFragmentRun> MapFrameFragments(const CDicomTag7FE0& pixels, const CDicomTag* pExtendedOffsets,
    const CDicomTag* pExtendedLengths, uint64_t nDeclaredFrames, FrameStartMarker marker)
{
    // Item indices are 32-bit: data of more items is taken as far as they go.
    const size_t nFragments
        = std::min<size_t>(pixels.GetChildCount(), std::numeric_limits<uint32_t>::max()) - 1;
    if (pixels.GetChildCount() < 2)
        return {};
    std::vector<MFragmentRun> runs
        = RunsFromExtendedTable(pixels, pExtendedOffsets, pExtendedLengths, nDeclaredFrames);
    if (runs.empty())
        runs = RunsFromOffsets(pixels, TableEntries(pixels.GetChild(0), 4), nDeclaredFrames);
    if (!runs.empty())
        return runs;
    if (nDeclaredFrames == 1)
        return {MFragmentRun{1, uint32_t(nFragments)}};
    const uint64_t nMost = nDeclaredFrames != 0 ? nDeclaredFrames : nFragments;
    if (nDeclaredFrames == nFragments || marker == FrameStartMarker::kNone) {
        runs.resize(size_t(std::min<uint64_t>(nMost, nFragments)));
        for (size_t j = 0; j < runs.size(); ++j)
            runs[j] = MFragmentRun{uint32_t(j + 1), 1};
        return runs;
    }
    // A frame starts at the first fragment, and at each that starts a stream.
    for (size_t k = 1; k <= nFragments; ++k) {
        if (k == 1 || StartsStream(pixels.GetChild(k), marker)) {
            if (runs.size() == nMost)
                break;
            runs.push_back(MFragmentRun{uint32_t(k), 0});
        }
        ++runs.back().nCount;
    }
    return runs;
}
