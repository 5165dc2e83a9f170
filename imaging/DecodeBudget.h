#pragma once

// Decoded frames are held in memory: before frames are decoded, the bytes they
// will take are held against the memory that is available, so a header that
// declares a thousand huge frames fails the load with a reason instead of
// exhausting the machine.
//
// Loads and decoders on several threads at once share one budget: an
// available figure, less every reservation held, so eight workers cannot
// together take more than one check allowed. The figure is taken when the
// first of the reservations held at the moment begins and then follows the
// machine: every request of more than a few megabytes reads the memory again
// (outside the budget's lock), and the figure is raised when the machine has
// more than it says (memory freed elsewhere) and lowered when it says more
// than the machine has now with every reservation still to come. Bytes that
// other threads have allocated already are not counted twice that way.
//
// A request that does not fit beside what other threads hold waits for them,
// in turn: a decoder asked for by a thread that holds frames (a load that
// finishes its file) goes before other requests, and among each kind the
// first come goes first. A load's frames that name the decoder they will want
// are held only while every such load can still get its decoder once the
// decoders of the others are done: such loads never wait for each other
// forever, and what they decode does not depend on the number of threads.
//
// A request is refused, false with a reason naming what it needs and what is
// left, in these cases only:
//   - its size overflows;
//   - it cannot fit even alone: it is more than the figure, read anew, less
//     what this thread holds itself;
//   - the memory cannot be read (the query throws: memory is that short);
//   - it does not fit now and may not wait: it has no reservation to be held
//     in (a check), or its thread may not wait (MDecodeWithoutWaiting);
//   - everything held is held by threads that wait and none of them can go on
//     (loads holding frames of a few megabytes, which are not checked, all
//     wanting a decoder that fits beside none of them): nothing would end.
// When nothing is known about the memory, every request fits but one whose
// size overflows.

#include <QString>

#include "dicom/ReadMemory.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

// The available memory in bytes; by default the machine's (ReadMemoryFigures):
// empty when it is not known, 0 when nothing is left.
using MDecodeMemoryQuery = MMemoryQuery;

// Replaces the query (tests); null restores the default. Returns the previous
// one. It is the query the DICOM reader holds values and native frames
// against too (SetReadMemoryQuery).
MDecodeMemoryQuery SetDecodeMemoryQuery(MDecodeMemoryQuery query);

// Bytes that a thread holds for frames it is decoding, or for a decoder while
// it decodes one, from a successful check until the reservation ends; made,
// used and ended on one thread.
class MDecodeReservation {
public:
    MDecodeReservation() = default;
    ~MDecodeReservation();
    MDecodeReservation(const MDecodeReservation&) = delete;
    MDecodeReservation& operator=(const MDecodeReservation&) = delete;

    uint64_t GetBytes() const { return m_nBytes; }
    // A decoder's bytes granted when memory was short (the request had to
    // wait, or what was left beside it would not have held another as large)
    // or while other threads held reservations: the decoder is to give its
    // memory back when it is done, by running on a thread of its own
    // (RunOnPassingThread), instead of leaving it in this thread's arena for
    // the thread's next decoders, where no other thread could use it.
    bool GivesMemoryBack() const { return m_bGiveBack; }

private:
    friend struct MDecodeGrant;
    uint64_t m_nBytes = 0;
    uint64_t m_nDecoder = 0; // frames: the decoder they named (held with them in the budget's account)
    bool m_bFrames = false;
    bool m_bGiveBack = false;
};

// The frames a load decodes and keeps, and what their build takes at its peak.
struct MFramesNeed {
    uint64_t nFrames = 0;
    uint64_t nFrameBytes = 0; // each frame as it is kept
    // The frames with what exists beside them at the build's peak (a frame's
    // original beside its resized copy, a decoder's frame buffer); at least
    // nFrames x nFrameBytes. UINT64_MAX when the size overflows.
    uint64_t nPeakBytes = 0;
    // What the decoder of one of these frames will ask for while the frames
    // are held (FitsDecoderBudget), when that is more than a few megabytes;
    // 0 for none.
    uint64_t nDecoderBytes = 0;
};

// True when the frames fit into the budget less what all threads hold (a
// request of a few megabytes always fits, without asking; a request whose
// size overflows never; frames this thread holds already fit again). False
// with a reason naming both figures otherwise: "100 frame(s) of 5 MB need
// 451 MB, 60 MB are available".
//
// With a reservation (one that holds nothing yet), a request that fits is
// held in it; one that would fit but for what other threads hold waits (see
// above).
bool FitsFramesBudget(
    const MFramesNeed& need, QString* pReason = nullptr, MDecodeReservation* pReservation = nullptr);

// nFrames frames of nFrameBytes each, nothing beside them.
bool FitsDecodeBudget(uint64_t nFrames, uint64_t nFrameBytes, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// The same for what a decoder takes beside the frames while it decodes one
// (its own structures and buffers): the reason reads "the JPEG 2000 decoder
// needs 2345 MB for the frame, 1000 MB are available" for pszDecoder "the
// JPEG 2000 decoder". A reservation holds the bytes until the frame is decoded.
bool FitsDecoderBudget(uint64_t nBytes, const char* pszDecoder, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// Whether a decoder's nBytes fit at all beside the frame of nFrameBytes it
// decodes into: FitsDecoderBudget's own test of fitting alone (the figure
// read anew less what this thread holds), taken before anything is set up for
// the frame. The frame counts unless this thread holds frames (it is among
// them). The reason names nBytes and what is left beside the frame.
bool FitsDecoderBudgetAlone(
    uint64_t nBytes, uint64_t nFrameBytes, const char* pszDecoder, QString* pReason = nullptr);

// While one lives on a thread, a request of that thread that would have to
// wait is refused at once (the thread that paints must not freeze behind a
// decode of another thread); the decode listeners are told once a reservation
// has ended after such a refusal, so that the request can be made again.
class MDecodeWithoutWaiting {
public:
    MDecodeWithoutWaiting();
    ~MDecodeWithoutWaiting();
    MDecodeWithoutWaiting(const MDecodeWithoutWaiting&) = delete;
    MDecodeWithoutWaiting& operator=(const MDecodeWithoutWaiting&) = delete;
};

// Whether the calling thread may wait for decodes of other threads (no
// MDecodeWithoutWaiting lives on it).
bool MayWaitForDecodes();
// A thread that may not wait found what it asked for being built by another
// thread (a frame or file it would have to wait for): the listeners are told
// once that build, or a reservation, has ended.
void AskAgainWhenADecodeEnds();
// The lock of a frame or file has been let go (after a build, or a look at
// what is built): the listeners are told when a thread was turned away
// meanwhile.
void NoteFrameBuildEnded();

// Takes the lock of a frame or file as the calling thread may: a thread that
// may wait waits for it; one that may not takes it only when it is free
// within a moment (another thread holds it for a look, not for a build) and
// otherwise asks again once a build ends (AskAgainWhenADecodeEnds). False
// when the lock is not taken. Whoever lets such a lock go after a build
// calls NoteFrameBuildEnded.
template <class Lock> bool LockForDecode(Lock& lock)
{
    if (MayWaitForDecodes()) {
        lock.lock();
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) {
            AskAgainWhenADecodeEnds();
            return lock.try_lock();
        }
        std::this_thread::yield();
    }
    return true;
}

// A listener is called on the thread that ends a reservation or a frame's
// build, outside the budget's lock, once that has ended after a request of a
// thread that may not wait was turned away. Returns its id. Removing it
// returns once no call of it runs any more.
uint64_t AddDecodeMemoryListener(std::function<void()> listener);
void RemoveDecodeMemoryListener(uint64_t nId);

// What all threads hold at the moment (tests).
uint64_t GetReservedDecodeBytes();
