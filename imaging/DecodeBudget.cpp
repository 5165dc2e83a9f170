#include "imaging/DecodeBudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "dicom/ReadMemory.h"

namespace {

// Requests up to this size are not worth a look at /proc.
constexpr uint64_t kAlwaysFits = kAlwaysFitsBytes;

// A thread that waits looks at the memory again after this long even when no
// reservation has ended (memory freed elsewhere counts too).
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// One request as the budget weighs it.
struct MRequest {
    uint64_t nNeeded = 0;
    bool bOverflow = false;
    bool bFrames = false; // frames, which stay in memory after the reservation ends
    uint64_t nDecoder = 0; // frames: the decoder they will want while held
    bool bFirst = false; // a decoder of a thread that holds frames: goes first
};

// A thread that waits, with what it holds itself.
struct MWaiter {
    MRequest request;
    uint64_t nHeld = 0;
};

// The budget the reservations of every thread share. Bytes held are memory a
// decode will take, most of it not yet allocated: the figure is taken when
// the first of the reservations now held begins and follows the memory read
// with each later request (FollowMachine); what they hold is counted against
// it. What is left is never more than the memory there is at the moment
// either (frames that stay in memory, blocks a thread's arena keeps,
// allocations no reservation holds). Reservations of a few megabytes (too
// few to look at /proc for) are counted but read no figure.
struct MBudget {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<uint64_t> nReserved{0}; // by every thread (changed under the mutex)
    bool bTaken = false; // the figure has been taken for the reservations now held
    std::optional<uint64_t> budget; // that figure; empty: unknown
    std::list<MWaiter> waiting; // in the order they came
    uint64_t nHeldByWaiting = 0; // what the threads that wait hold themselves
    // Frames held by loads that named their decoder, and those decoders.
    uint64_t nLoadFrames = 0;
    std::multiset<uint64_t> loadDecoders;
    // A request of a thread that may not wait was turned away: the listeners
    // are told when a reservation or a frame's build ends.
    std::atomic<bool> bListenersOwed{false};
};
MBudget g_budget;

// This thread's own reservations: all of them, and its frames.
thread_local uint64_t t_nHeld = 0;
thread_local uint64_t t_nHeldFrames = 0;
// MDecodeWithoutWaiting objects alive on this thread.
thread_local int t_nWithoutWaiting = 0;

struct MListeners {
    std::mutex mutex; // held while they are called
    std::vector<std::pair<uint64_t, std::function<void()>>> list;
    uint64_t nNextId = 1;
};
MListeners g_listeners;

uint64_t Less(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

// The memory now, read outside the budget's lock (the default query reads
// /proc and cgroup files and takes about half a millisecond). Empty with
// *pbFailed when the query throws: memory is too short to read it.
std::optional<uint64_t> ReadMemoryNow(bool* pbFailed)
{
    *pbFailed = false;
    try {
        return QueryReadMemory();
    } catch (const std::exception&) {
        *pbFailed = true;
        return std::nullopt;
    }
}

// The figure for the reservations held, from the memory read now (budget's
// mutex held). Taken anew when nothing is held; otherwise never below what
// the machine has now (memory freed elsewhere) and never above it with
// every reservation still to be allocated.
void FollowMachine(const std::optional<uint64_t>& now)
{
    MBudget& b = g_budget;
    if (!b.bTaken || b.nReserved == 0 || !b.budget || !now) {
        b.budget = now;
        b.bTaken = true;
        return;
    }
    const uint64_t nHeld = b.nReserved;
    const uint64_t nHighest = *now > std::numeric_limits<uint64_t>::max() - nHeld
        ? std::numeric_limits<uint64_t>::max()
        : *now + nHeld;
    b.budget = std::clamp(*b.budget, *now, nHighest);
}

// What is left of the figure beside all that is held (budget's mutex held,
// the figure known).
uint64_t LeftNow(uint64_t nNow)
{
    return std::min(Less(*g_budget.budget, g_budget.nReserved), nNow);
}

// Whether frames that name a decoder still leave every load that did the
// room for its decoder once the decoders of the others are done. Alone, a
// load is as on one thread: its decoder is checked when it asks.
bool KeepsLoadsGoing(const MRequest& request)
{
    const MBudget& b = g_budget;
    if (!request.bFrames || request.nDecoder == 0 || b.loadDecoders.empty())
        return true;
    const uint64_t nDecoder = std::max(*b.loadDecoders.rbegin(), request.nDecoder);
    const uint64_t nFrames = b.nLoadFrames + request.nNeeded;
    return nFrames >= b.nLoadFrames && nFrames <= Less(*b.budget, nDecoder);
}

// Whether a request is next: a first one waits for the first ones that came
// before it, any other for every first one and for all that came before it.
bool IsNext(const MRequest& request, std::list<MWaiter>::const_iterator self)
{
    bool bBefore = true; // the waiter looked at came before this request
    for (auto it = g_budget.waiting.cbegin(); it != g_budget.waiting.cend(); ++it) {
        if (it == self) {
            bBefore = false;
            continue;
        }
        if (request.bFirst ? it->request.bFirst && bBefore : it->request.bFirst || bBefore)
            return false;
    }
    return true;
}

bool CanGo(const MRequest& request, uint64_t nLeft, std::list<MWaiter>::const_iterator self)
{
    return !request.bOverflow && request.nNeeded <= nLeft && KeepsLoadsGoing(request)
        && IsNext(request, self);
}

// Everything held is held by threads that wait and none of them can go on:
// nothing would ever end.
bool NothingWouldEnd(uint64_t nLeft, uint64_t nHeldBySelfOutside)
{
    const MBudget& b = g_budget;
    if (b.nReserved > b.nHeldByWaiting + nHeldBySelfOutside)
        return false;
    for (auto it = b.waiting.cbegin(); it != b.waiting.cend(); ++it)
        if (CanGo(it->request, nLeft, it))
            return false;
    return true;
}

} // namespace

// Holds a granted request in its reservation (budget's mutex held).
struct MDecodeGrant {
    // Throws bad_alloc before anything is held.
    static void Hold(const MRequest& request, MDecodeReservation* pReservation)
    {
        MBudget& b = g_budget;
        if (request.bFrames && request.nDecoder > 0 && request.nNeeded > 0) {
            b.loadDecoders.insert(request.nDecoder);
            pReservation->m_nDecoder = request.nDecoder;
            b.nLoadFrames += request.nNeeded;
        }
        pReservation->m_nBytes = request.nNeeded;
        pReservation->m_bFrames = request.bFrames;
        b.nReserved += request.nNeeded;
        t_nHeld += request.nNeeded;
        if (request.bFrames)
            t_nHeldFrames += request.nNeeded;
    }
    static void SetGiveBack(MDecodeReservation* pReservation, bool bGiveBack)
    {
        pReservation->m_bGiveBack = bGiveBack;
    }
    static bool HoldsNothing(const MDecodeReservation* pReservation)
    {
        return pReservation != nullptr && pReservation->m_nBytes == 0;
    }
};

namespace {

// Takes a waiting thread out of the line on every way out of the wait,
// exceptions included.
class MPlaceInLine {
public:
    explicit MPlaceInLine(std::unique_lock<std::mutex>& lock)
        : m_lock(lock)
        , m_self(g_budget.waiting.end())
    {
    }
    ~MPlaceInLine()
    {
        if (m_self == g_budget.waiting.end())
            return;
        if (!m_lock.owns_lock())
            m_lock.lock();
        Leave();
    }
    MPlaceInLine(const MPlaceInLine&) = delete;
    MPlaceInLine& operator=(const MPlaceInLine&) = delete;

    std::list<MWaiter>::const_iterator Self() const { return m_self; }
    bool InLine() const { return m_self != g_budget.waiting.end(); }
    // Joins the line (budget's mutex held); throws bad_alloc.
    void Join(const MRequest& request)
    {
        if (InLine())
            return;
        m_self = g_budget.waiting.insert(g_budget.waiting.end(), MWaiter{request, t_nHeld});
        g_budget.nHeldByWaiting += t_nHeld;
    }
    // Leaves the line (budget's mutex held): the others may be next now.
    void Leave()
    {
        if (!InLine())
            return;
        g_budget.nHeldByWaiting -= m_self->nHeld;
        g_budget.waiting.erase(m_self);
        m_self = g_budget.waiting.end();
        g_budget.changed.notify_all();
    }

private:
    std::unique_lock<std::mutex>& m_lock;
    std::list<MWaiter>::iterator m_self;
};

// Holds the request against the shared budget (see DecodeBudget.h); false
// with what is left for it otherwise.
bool ReserveDecodeBytes(MRequest request, MDecodeReservation* pReservation, uint64_t* pnLeft)
{
    const bool bHold = MDecodeGrant::HoldsNothing(pReservation);
    const bool bChecked
        = request.bOverflow || request.nNeeded > kAlwaysFits || (request.bFrames && request.nDecoder > 0);
    if (!bChecked) {
        if (bHold) {
            std::lock_guard lock(g_budget.mutex);
            MDecodeGrant::Hold(request, pReservation);
        }
        return true;
    }
    const bool bMayWait = bHold && t_nWithoutWaiting == 0;
    request.bFirst = !request.bFrames && t_nHeld > 0;
    std::unique_lock lock(g_budget.mutex, std::defer_lock);
    MPlaceInLine place(lock);
    bool bWaited = false;
    for (;;) {
        bool bFailed = false;
        const std::optional<uint64_t> now = ReadMemoryNow(&bFailed);
        // A check of frames this thread holds already.
        if (request.bFrames && !request.bOverflow && request.nNeeded <= t_nHeldFrames)
            return true;
        lock.lock();
        if (bFailed) {
            *pnLeft = 0;
            return false;
        }
        FollowMachine(now);
        // Nothing known about the machine: only what cannot exist is refused.
        if (!g_budget.budget || !now) {
            if (request.bOverflow)
                return false;
            if (bHold)
                MDecodeGrant::Hold(request, pReservation);
            return true;
        }
        const uint64_t nLeft = LeftNow(*now);
        const bool bFits = !request.bOverflow && request.nNeeded <= nLeft && KeepsLoadsGoing(request);
        if (bFits && (!bMayWait || IsNext(request, place.Self()))) {
            if (bHold) {
                // A decoder gives its memory back when memory is short (it had
                // to wait, or another as large would not fit beside it) or
                // other threads hold memory too: what this thread's arena
                // kept would be lost to them (eight load workers each keeping
                // a decoder's worth took the memory the others waited for).
                const bool bOthersHold = g_budget.nReserved > t_nHeld;
                MDecodeGrant::SetGiveBack(pReservation,
                    !request.bFrames
                        && (bWaited || bOthersHold || nLeft - request.nNeeded < request.nNeeded));
                MDecodeGrant::Hold(request, pReservation);
            }
            place.Leave();
            return true;
        }
        *pnLeft = nLeft;
        if (request.bOverflow || request.nNeeded > Less(*g_budget.budget, t_nHeld))
            return false;
        if (!bMayWait) {
            // A thread that may not wait asks again once a reservation ends.
            if (t_nWithoutWaiting > 0)
                g_budget.bListenersOwed = true;
            return false;
        }
        if (NothingWouldEnd(nLeft, place.InLine() ? 0 : t_nHeld))
            return false;
        place.Join(request);
        bWaited = true;
        g_budget.changed.wait_for(lock, kWaitStep);
        lock.unlock();
    }
}

void TellListeners()
{
    std::lock_guard lock(g_listeners.mutex);
    for (const auto& [nId, listener] : g_listeners.list)
        listener();
}

QString DecoderNeedText(const char* pszDecoder, uint64_t nBytes, uint64_t nLeft)
{
    return QStringLiteral("%1 needs %2 for the frame, %3 are available")
        .arg(QLatin1String(pszDecoder), MegabytesText(nBytes), MegabytesText(nLeft));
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
        MBudget& b = g_budget;
        b.nReserved -= m_nBytes;
        t_nHeld -= m_nBytes;
        if (m_bFrames)
            t_nHeldFrames -= m_nBytes;
        if (m_nDecoder > 0) {
            b.nLoadFrames -= m_nBytes;
            b.loadDecoders.erase(b.loadDecoders.find(m_nDecoder));
        }
        if (b.nReserved == 0)
            b.bTaken = false;
    }
    g_budget.changed.notify_all();
    if (g_budget.bListenersOwed.exchange(false))
        TellListeners();
}

uint64_t GetReservedDecodeBytes()
{
    return g_budget.nReserved.load();
}

bool FitsFramesBudget(const MFramesNeed& need, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = need.nPeakBytes == std::numeric_limits<uint64_t>::max();
    MRequest request;
    request.nNeeded = need.nPeakBytes;
    request.bOverflow = bOverflow;
    request.bFrames = true;
    request.nDecoder = need.nDecoderBytes > kAlwaysFits ? need.nDecoderBytes : 0;
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(request, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = FramesNeedText(need.nFrames, need.nFrameBytes, need.nPeakBytes, nLeft);
    return false;
}

bool FitsDecodeBudget(
    uint64_t nFrames, uint64_t nFrameBytes, QString* pReason, MDecodeReservation* pReservation)
{
    const bool bOverflow = nFrameBytes != 0 && nFrames > std::numeric_limits<uint64_t>::max() / nFrameBytes;
    const uint64_t nNeeded = bOverflow ? std::numeric_limits<uint64_t>::max() : nFrames * nFrameBytes;
    return FitsFramesBudget(MFramesNeed{nFrames, nFrameBytes, nNeeded, 0}, pReason, pReservation);
}

bool FitsDecoderBudget(
    uint64_t nBytes, const char* pszDecoder, QString* pReason, MDecodeReservation* pReservation)
{
    MRequest request;
    request.nNeeded = nBytes;
    request.bOverflow = nBytes == std::numeric_limits<uint64_t>::max();
    uint64_t nLeft = 0;
    if (ReserveDecodeBytes(request, pReservation, &nLeft))
        return true;
    if (pReason != nullptr)
        *pReason = DecoderNeedText(pszDecoder, nBytes, nLeft);
    return false;
}

bool FitsDecoderBudgetAlone(uint64_t nBytes, uint64_t nFrameBytes, const char* pszDecoder, QString* pReason)
{
    const bool bOverflow = nBytes == std::numeric_limits<uint64_t>::max();
    // The frame counts unless this thread holds it among its frames.
    const uint64_t nFrame = t_nHeldFrames > 0 ? 0 : nFrameBytes;
    if (!bOverflow && nBytes <= kAlwaysFits && nFrame <= kAlwaysFits)
        return true;
    bool bFailed = false;
    const std::optional<uint64_t> now = ReadMemoryNow(&bFailed);
    uint64_t nLeft = 0;
    if (!bFailed) {
        std::lock_guard lock(g_budget.mutex);
        // The figure the reservations now held share (or the memory there is
        // when none is held) less what this thread holds itself: the test a
        // reservation of the decoder refuses by.
        FollowMachine(now);
        if (!g_budget.budget && !bOverflow)
            return true;
        nLeft = g_budget.budget ? Less(Less(*g_budget.budget, t_nHeld), nFrame) : 0;
        if (!bOverflow && nBytes <= nLeft)
            return true;
    }
    if (pReason != nullptr)
        *pReason = DecoderNeedText(pszDecoder, nBytes, nLeft);
    return false;
}

MDecodeWithoutWaiting::MDecodeWithoutWaiting()
{
    ++t_nWithoutWaiting;
}

MDecodeWithoutWaiting::~MDecodeWithoutWaiting()
{
    --t_nWithoutWaiting;
}

bool MayWaitForDecodes()
{
    return t_nWithoutWaiting == 0;
}

void AskAgainWhenADecodeEnds()
{
    g_budget.bListenersOwed = true;
}

void NoteFrameBuildEnded()
{
    if (g_budget.bListenersOwed.load(std::memory_order_relaxed) && g_budget.bListenersOwed.exchange(false))
        TellListeners();
}

uint64_t AddDecodeMemoryListener(std::function<void()> listener)
{
    std::lock_guard lock(g_listeners.mutex);
    const uint64_t nId = g_listeners.nNextId++;
    g_listeners.list.emplace_back(nId, std::move(listener));
    return nId;
}

void RemoveDecodeMemoryListener(uint64_t nId)
{
    std::lock_guard lock(g_listeners.mutex);
    auto& list = g_listeners.list;
    list.erase(
        std::remove_if(list.begin(), list.end(), [nId](const auto& entry) { return entry.first == nId; }),
        list.end());
}
