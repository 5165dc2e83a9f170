#pragma once

// Decoded frames are held in memory: before frames are decoded, the bytes they
// will take (frames x decoded frame size) are held against the memory that is
// available, so a header that declares a thousand huge frames fails the load
// with a reason instead of exhausting the machine.
//
// Loads and decoders on several threads at once share one budget: the
// available figure is taken once, when the first of the reservations held at
// the moment began, and every reservation is counted against it, so eight
// workers cannot together take more than one check allowed, and bytes that
// other threads have allocated already are not counted twice. A request that
// does not fit beside what others hold waits for them to end.

#include <QString>

#include "dicom/ReadMemory.h"

#include <cstdint>
#include <optional>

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
    // wait, or what was left beside it would not have held another as large):
    // the decoder is to give its memory back when it is done, by running on a
    // thread of its own (RunOnPassingThread), instead of leaving it in this
    // thread's arena for the thread's next decoders.
    bool GivesMemoryBack() const { return m_bGiveBack; }

private:
    friend bool ReserveDecodeBytes(uint64_t, bool, bool, MDecodeReservation*, uint64_t*);
    uint64_t m_nBytes = 0;
    bool m_bFrames = false;
    bool m_bGiveBack = false;
};

// True when nFrames frames of nFrameBytes each fit into the budget less what
// all threads hold (a request of a few megabytes always fits, without asking;
// a request whose size overflows never; frames this thread holds already fit
// again). When nothing is known about the memory, every other request fits.
// False with a reason naming both figures otherwise.
//
// With a reservation (one that holds nothing yet), a request that fits is
// held in it. A request that would fit but for what other threads hold waits,
// first come first served, until they have ended theirs, and is then checked
// again; it is refused only when it cannot fit even alone.
bool FitsDecodeBudget(uint64_t nFrames, uint64_t nFrameBytes, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// The same for what a decoder takes beside the frames while it decodes one
// (its own structures and buffers): the reason reads "the JPEG 2000 decoder
// needs 2345 MB for the frame, 1000 MB are available" for pszDecoder "the
// JPEG 2000 decoder". A reservation holds the bytes until the frame is decoded;
// a thread that holds more than a few megabytes of its own already (a load
// decoding its large frames) does not wait for other threads (two such would
// wait for each other), it is refused.
bool FitsDecoderBudget(uint64_t nBytes, const char* pszDecoder, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// Whether a decoder's bytes, with the frame it decodes, fit at all: the same
// check with what all threads hold left out (other threads' reservations end,
// and a reservation waits for that; this thread's are its frames). The check
// before anything is set up for a frame whose decoder will wait.
bool FitsDecoderBudgetAlone(uint64_t nBytes, const char* pszDecoder, QString* pReason = nullptr);

// What all threads hold at the moment (tests).
uint64_t GetReservedDecodeBytes();
