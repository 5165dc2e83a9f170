#pragma once

// Decoded frames are held in memory: before frames are decoded, the bytes they
// will take (frames x decoded frame size) are held against the memory that is
// available, so a header that declares a thousand huge frames fails the load
// with a reason instead of exhausting the machine.
//
// Loads on several threads at once hold their frames' bytes as a reservation
// from the check until the frames are decoded: a check counts what the other
// threads hold, so eight workers cannot together take more than one check
// allowed.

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

// Bytes that a thread holds for frames it is decoding, from a successful
// FitsDecodeBudget until the reservation ends; made, used and ended on one thread.
class MDecodeReservation {
public:
    MDecodeReservation() = default;
    ~MDecodeReservation();
    MDecodeReservation(const MDecodeReservation&) = delete;
    MDecodeReservation& operator=(const MDecodeReservation&) = delete;

    uint64_t GetBytes() const { return m_nBytes; }

private:
    friend bool ReserveDecodeBytes(uint64_t, bool, MDecodeReservation*, uint64_t*);
    uint64_t m_nBytes = 0;
};

// True when nFrames frames of nFrameBytes each fit into the available memory
// less what other threads hold (a request of a few megabytes always fits,
// without asking; a request whose size overflows never). When nothing is
// known about the memory, every other request fits. False with a reason
// naming both figures otherwise.
//
// With a reservation (one that holds nothing yet), a request that fits is
// held in it; a request that would fit but for what other threads hold waits
// until they have placed their frames, and is then checked again.
bool FitsDecodeBudget(uint64_t nFrames, uint64_t nFrameBytes, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// The same for what a decoder takes beside the frames while it decodes one
// (its own structures and buffers): the reason reads "the JPEG 2000 decoder
// needs 2345 MB for the frame, 1000 MB are available" for pszDecoder "the
// JPEG 2000 decoder". A reservation holds the bytes until the frame is decoded;
// a thread that holds frames of its own already (a load decoding them) does
// not wait for other threads, it is refused.
bool FitsDecoderBudget(uint64_t nBytes, const char* pszDecoder, QString* pReason = nullptr,
    MDecodeReservation* pReservation = nullptr);

// What all threads hold at the moment (tests).
uint64_t GetReservedDecodeBytes();
