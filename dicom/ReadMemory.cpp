#include "dicom/ReadMemory.h"

#include <atomic>

#include "platform/AvailableMemory.h"

namespace {

std::optional<uint64_t> MachineAvailableMemory()
{
    return ReadMemoryFigures().available;
}

std::atomic<MMemoryQuery> g_query{&MachineAvailableMemory};

} // namespace

MMemoryQuery SetReadMemoryQuery(MMemoryQuery query)
{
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
    if (!available || nBytes <= *available)
        return true;
    if (pnAvailable != nullptr)
        *pnAvailable = *available;
    return false;
}

QString MegabytesText(uint64_t nBytes)
{
    const uint64_t nMegabytes = (nBytes >> 20) + ((nBytes >> 19) & 1); // rounded
    return QString::number(nMegabytes) + QStringLiteral(" MB");
}

QString FramesNeedText(uint64_t nFrames, uint64_t nFrameBytes, uint64_t nNeeded, uint64_t nAvailable)
{
    return QStringLiteral("%1 frame(s) of %2 need %3, %4 are available")
        .arg(nFrames)
        .arg(MegabytesText(nFrameBytes), MegabytesText(nNeeded), MegabytesText(nAvailable));
}
