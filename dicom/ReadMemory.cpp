/*
 * Decides whether a read's allocation fits the available memory and formats the figures for the
 * messages that refuse a read. The query it asks is held in an atomic function pointer, which can
 * be swapped out.
 */
#include "dicom/ReadMemory.h"

#include <algorithm>
#include <atomic>

#include "platform/AvailableMemory.h"

namespace {

std::optional<uint64_t> MachineAvailableMemory()
{
    return ReadMemoryFigures().available;
}

std::atomic<MMemoryQuery> g_query{&MachineAvailableMemory};

// glibc's malloc on 64-bit systems: an 8-byte size field in front of each
// block, blocks in steps of 16 bytes, at least 32.
constexpr uint64_t kHeapHeader = 8;
constexpr uint64_t kHeapGranule = 16;
constexpr uint64_t kHeapSmallest = 32;

} // namespace

MMemoryQuery SetReadMemoryQuery(MMemoryQuery query)
{
    // Null puts the machine query back, so g_query never holds null.
    return g_query.exchange(query != nullptr ? query : &MachineAvailableMemory);
}

std::optional<uint64_t> QueryReadMemory()
{
    return g_query.load()();
}

bool FitsReadMemory(uint64_t nBytes, uint64_t* pnAvailable)
{
    if (nBytes <= kAlwaysFitsBytes)
        return true;
    const std::optional<uint64_t> available = QueryReadMemory();
    // When the memory is unknown, any size gets through.
    if (!available || nBytes <= *available)
        return true;
    if (pnAvailable != nullptr)
        *pnAvailable = *available;
    return false;
}

uint64_t HeapBlockBytes(uint64_t nBytes)
{
    // E.g. 100 bytes: (100 + 8 + 15) / 16 * 16 = 112; 0 bytes gives 16, which is raised to 32.
    const uint64_t nBlock = (nBytes + kHeapHeader + kHeapGranule - 1) / kHeapGranule * kHeapGranule;
    return std::max(nBlock, kHeapSmallest);
}

QString MegabytesText(uint64_t nBytes)
{
    // Bit 19 is the half megabyte: 1572864 bytes (1.5 MB) gives 1 + 1 = 2 MB.
    const uint64_t nMegabytes = (nBytes >> 20) + ((nBytes >> 19) & 1); // rounded
    return QString::number(nMegabytes) + QStringLiteral(" MB");
}

QString FramesNeedText(uint64_t nFrames, uint64_t nFrameBytes, uint64_t nNeeded, uint64_t nAvailable)
{
    return QStringLiteral("%1 frame(s) of %2 need %3, %4 are available")
        .arg(nFrames)
        .arg(MegabytesText(nFrameBytes), MegabytesText(nNeeded), MegabytesText(nAvailable));
}
