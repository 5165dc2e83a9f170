#include "imaging/DecodeBudget.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "dicom/ReadMemory.h"

namespace {

// Requests up to this size are not worth a look at /proc.
constexpr uint64_t kAlwaysFits = kAlwaysFitsBytes;

// The reservations of every thread, and this thread's own (which its own
// checks of the same frames do not count against it).
std::mutex g_reservationMutex;
std::condition_variable g_reservationEnded;
std::atomic<uint64_t> g_nReserved{0};
thread_local uint64_t t_nHeld = 0;

} // namespace

MDecodeMemoryQuery SetDecodeMemoryQuery(MDecodeMemoryQuery query)
{
    return SetReadMemoryQuery(query);
}

MDecodeReservation::~MDecodeReservation()
{
    if (m_nBytes == 0)
        return;
    {
        std::lock_guard lock(g_reservationMutex);
        g_nReserved -= m_nBytes;
        t_nHeld -= m_nBytes;
    }
    g_reservationEnded.notify_all();
}

uint64_t GetReservedDecodeBytes()
{
    return g_nReserved.load();
}

// Holds nNeeded against the available memory less what other threads hold
// (see FitsDecodeBudget); false with what is left for the request otherwise.
bool ReserveDecodeBytes(uint64_t nNeeded, bool bOverflow, MDecodeReservation* pReservation, uint64_t* pnLeft)
{
    if (nNeeded <= kAlwaysFits)
        return true;
    std::unique_lock lock(g_reservationMutex);
    std::optional<uint64_t> available;
    uint64_t nOthers = 0;
    for (;;) {
        available = QueryReadMemory();
        nOthers = g_nReserved - t_nHeld;
        // Nothing known about the machine: only what cannot exist is refused.
        const bool bFits = !available ? !bOverflow : *available >= nOthers && nNeeded <= *available - nOthers;
        if (bFits) {
            if (pReservation != nullptr && pReservation->m_nBytes == 0) {
                pReservation->m_nBytes = nNeeded;
                g_nReserved += nNeeded;
                t_nHeld += nNeeded;
            }
            return true;
        }
        // Refused by what is there, or by what others hold when nobody waits.
        // A thread that holds bytes itself does not wait: two such threads
        // would wait for each other.
        if (pReservation == nullptr || nOthers == 0 || !available || nNeeded > *available || t_nHeld != 0)
            break;
        g_reservationEnded.wait(lock);
    }
    *pnLeft = available && *available > nOthers ? *available - nOthers : 0;
    return false;
}

bool FitsDecodeBudget(
    uint64_t nFrames, uint64_t nFrameBytes, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = nFrameBytes != 0 && nFrames > std::numeric_limits<uint64_t>::max() / nFrameBytes;
    const uint64_t nNeeded = bOverflow ? std::numeric_limits<uint64_t>::max() : nFrames * nFrameBytes;
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(nNeeded, bOverflow, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = FramesNeedText(nFrames, nFrameBytes, nNeeded, nLeft);
    return false;
}

bool FitsDecoderBudget(
    uint64_t nBytes, const char* pszDecoder, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = nBytes == std::numeric_limits<uint64_t>::max();
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(nBytes, bOverflow, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = QStringLiteral("%1 needs %2 for the frame, %3 are available")
                       .arg(QLatin1String(pszDecoder), MegabytesText(nBytes), MegabytesText(nLeft));
    return false;
}
