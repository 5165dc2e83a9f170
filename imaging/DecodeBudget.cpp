#include "imaging/DecodeBudget.h"

#include <atomic>
#include <limits>

#include "platform/AvailableMemory.h"

namespace {

// Requests up to this size are not worth a look at /proc.
constexpr uint64_t kAlwaysFits = uint64_t(16) << 20;

uint64_t MachineAvailableMemory()
{
    return ReadMemoryFigures().nAvailable;
}

std::atomic<MDecodeMemoryQuery> g_query{&MachineAvailableMemory};

QString Megabytes(uint64_t nBytes)
{
    const uint64_t nMegabytes = (nBytes >> 20) + ((nBytes >> 19) & 1); // rounded
    return QString::number(nMegabytes) + QStringLiteral(" MB");
}

} // namespace

MDecodeMemoryQuery SetDecodeMemoryQuery(MDecodeMemoryQuery query)
{
    return g_query.exchange(query != nullptr ? query : &MachineAvailableMemory);
}

bool FitsDecodeBudget(uint64_t nFrames, uint64_t nFrameBytes, QString* pReason)
{
    const bool bOverflow = nFrameBytes != 0 && nFrames > std::numeric_limits<uint64_t>::max() / nFrameBytes;
    const uint64_t nNeeded = bOverflow ? std::numeric_limits<uint64_t>::max() : nFrames * nFrameBytes;
    if (nNeeded <= kAlwaysFits)
        return true;
    const uint64_t nAvailable = g_query.load()();
    // Nothing readable about the machine: only what cannot exist is refused.
    if (nAvailable == 0 ? !bOverflow : nNeeded <= nAvailable)
        return true;
    if (pReason != nullptr)
        *pReason = QStringLiteral("%1 frame(s) of %2 need %3, %4 are available")
                       .arg(nFrames)
                       .arg(Megabytes(nFrameBytes), Megabytes(nNeeded), Megabytes(nAvailable));
    return false;
}
