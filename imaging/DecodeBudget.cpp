#include "imaging/DecodeBudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>

#include "dicom/ReadMemory.h"

namespace {

// Requests up to this size are not worth a look at /proc.
constexpr uint64_t kAlwaysFits = kAlwaysFitsBytes;

// A thread that waits looks at the memory again after this long even when no
// reservation has ended (memory freed elsewhere counts too).
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// The budget the reservations of every thread share. Bytes held are memory a
// decode will take, most of it not yet allocated: the available figure,
// which falls as they are allocated, is taken once, when the first of the
// reservations now held begins, and what they hold is counted against it;
// when none is held any more, the next request takes the figure anew. What is
// left is never more than the memory there is at the moment either (frames
// that stay in memory, blocks a thread's arena keeps, allocations no
// reservation holds). Reservations of a few megabytes (too few to look at
// /proc for) are counted but take no figure; one taken later finds their
// allocated part in it.
struct MBudget {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<uint64_t> nReserved{0}; // by every thread (changed under the mutex)
    bool bTaken = false; // the figure has been taken for the reservations now held
    std::optional<uint64_t> budget; // that figure; empty: unknown
    std::list<uint64_t> waiting; // the threads that wait, first come first served
    uint64_t nNextTicket = 0;
    uint64_t nHeldByWaiting = 0; // what the threads that wait hold themselves
};
MBudget g_budget;

// This thread's own reservations: all of them, its frames, and those that
// were checked against the budget (more than a few megabytes).
thread_local uint64_t t_nHeld = 0;
thread_local uint64_t t_nHeldFrames = 0;
thread_local uint64_t t_nHeldChecked = 0;

uint64_t Less(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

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
        std::lock_guard lock(g_budget.mutex);
        g_budget.nReserved -= m_nBytes;
        t_nHeld -= m_nBytes;
        if (m_nBytes > kAlwaysFits)
            t_nHeldChecked -= m_nBytes;
        if (m_bFrames)
            t_nHeldFrames -= m_nBytes;
        if (g_budget.nReserved == 0)
            g_budget.bTaken = false;
    }
    g_budget.changed.notify_all();
}

uint64_t GetReservedDecodeBytes()
{
    return g_budget.nReserved.load();
}

// Holds nNeeded against the shared budget (see FitsDecodeBudget); false with
// what is left for the request otherwise. bFrames: frames, which stay in
// memory after the reservation ends; else a decoder's own bytes, freed by then.
bool ReserveDecodeBytes(
    uint64_t nNeeded, bool bOverflow, bool bFrames, MDecodeReservation* pReservation, uint64_t* pnLeft)
{
    const bool bHold = pReservation != nullptr && pReservation->m_nBytes == 0;
    if (nNeeded <= kAlwaysFits && !bHold)
        return true;
    std::unique_lock lock(g_budget.mutex);
    const auto grant = [&] {
        if (bHold) {
            pReservation->m_nBytes = nNeeded;
            pReservation->m_bFrames = bFrames;
            g_budget.nReserved += nNeeded;
            t_nHeld += nNeeded;
            t_nHeldChecked += nNeeded > kAlwaysFits ? nNeeded : 0;
            t_nHeldFrames += bFrames ? nNeeded : 0;
        }
        return true;
    };
    if (nNeeded <= kAlwaysFits)
        return grant();
    // A thread that holds checked bytes itself does not wait (two such
    // threads would wait for each other); it may go before those that wait.
    const bool bMayWait = bHold && t_nHeldChecked == 0;
    auto ticket = g_budget.waiting.end();
    const auto leave = [&] {
        if (ticket != g_budget.waiting.end()) {
            g_budget.waiting.erase(ticket);
            g_budget.nHeldByWaiting -= t_nHeld;
            g_budget.changed.notify_all();
        }
    };
    for (;;) {
        const std::optional<uint64_t> now = QueryReadMemory();
        // A check of frames this thread holds already.
        if (bFrames && !bOverflow && nNeeded <= t_nHeldFrames)
            return true;
        if (!g_budget.bTaken || g_budget.nReserved == 0) {
            g_budget.budget = now;
            g_budget.bTaken = true;
        }
        // Nothing known about the machine: only what cannot exist is refused.
        if (!g_budget.budget || !now) {
            leave();
            return !bOverflow && grant();
        }
        // What is left: the budget less what is held, and never more than the
        // memory there is now (allocations no reservation holds).
        const uint64_t nLeft = std::min(Less(*g_budget.budget, g_budget.nReserved), *now);
        const bool bFits = !bOverflow && nNeeded <= nLeft;
        const bool bFirst = g_budget.waiting.empty() || ticket == g_budget.waiting.begin();
        if (bFits && (bFirst || !bMayWait)) {
            // Memory is short when it had to wait or another as large would
            // not fit beside it: a decoder then gives its memory back.
            if (bHold)
                pReservation->m_bGiveBack
                    = !bFrames && (ticket != g_budget.waiting.end() || nLeft - nNeeded < nNeeded);
            leave();
            return grant();
        }
        // It waits for others to end their reservations, or (fitting) for
        // those that came first. Refused when it cannot fit even alone, may
        // not wait, or when all that is held is held by threads that wait.
        const uint64_t nHeldByOthersWaiting
            = g_budget.nHeldByWaiting + (ticket == g_budget.waiting.end() ? t_nHeld : 0);
        if (bOverflow || !bMayWait || nNeeded > Less(*g_budget.budget, t_nHeld)
            || (!bFits && g_budget.nReserved <= nHeldByOthersWaiting)) {
            leave();
            *pnLeft = nLeft;
            return false;
        }
        if (ticket == g_budget.waiting.end()) {
            ticket = g_budget.waiting.insert(g_budget.waiting.end(), g_budget.nNextTicket++);
            g_budget.nHeldByWaiting += t_nHeld;
        }
        g_budget.changed.wait_for(lock, kWaitStep);
    }
}

bool FitsDecodeBudget(
    uint64_t nFrames, uint64_t nFrameBytes, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = nFrameBytes != 0 && nFrames > std::numeric_limits<uint64_t>::max() / nFrameBytes;
    const uint64_t nNeeded = bOverflow ? std::numeric_limits<uint64_t>::max() : nFrames * nFrameBytes;
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(nNeeded, bOverflow, true, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = FramesNeedText(nFrames, nFrameBytes, nNeeded, nLeft);
    return false;
}

namespace {

QString DecoderNeedText(const char* pszDecoder, uint64_t nBytes, uint64_t nLeft)
{
    return QStringLiteral("%1 needs %2 for the frame, %3 are available")
        .arg(QLatin1String(pszDecoder), MegabytesText(nBytes), MegabytesText(nLeft));
}

} // namespace

bool FitsDecoderBudget(
    uint64_t nBytes, const char* pszDecoder, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = nBytes == std::numeric_limits<uint64_t>::max();
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(nBytes, bOverflow, false, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = DecoderNeedText(pszDecoder, nBytes, nLeft);
    return false;
}

bool FitsDecoderBudgetAlone(uint64_t nBytes, const char* pszDecoder, QString* pReason)
{
    const bool bOverflow = nBytes == std::numeric_limits<uint64_t>::max();
    if (!bOverflow && nBytes <= kAlwaysFits)
        return true;
    uint64_t nLeft = 0;
    {
        std::lock_guard lock(g_budget.mutex);
        // The budget the reservations now held share, or the memory there is
        // when none is held. What this thread holds is not taken off: they
        // are the frames the request counts in already.
        const std::optional<uint64_t> figure
            = g_budget.bTaken && g_budget.nReserved > 0 ? g_budget.budget : QueryReadMemory();
        if (!figure && !bOverflow)
            return true;
        nLeft = figure ? *figure : 0;
        if (!bOverflow && nBytes <= nLeft)
            return true;
    }
    if (pReason != nullptr)
        *pReason = DecoderNeedText(pszDecoder, nBytes, nLeft);
    return false;
}
