#pragma once

// What a read may take: before a value or the frames of a file are allocated,
// their bytes are held against the memory that is available, so a file whose
// header declares a value or frames of gigabytes (a sparse file, a crafted
// length) is refused with a reason instead of exhausting the machine.

#include <QString>

#include <cstdint>
#include <optional>

// The available memory in bytes; by default the machine's (ReadMemoryFigures):
// empty when it is not known, 0 when nothing is left.
using MMemoryQuery = std::optional<uint64_t> (*)();

// Replaces the query (tests); null restores the default. Returns the previous one.
MMemoryQuery SetReadMemoryQuery(MMemoryQuery query);

// The figure of the query in force.
std::optional<uint64_t> QueryReadMemory();

// Requests up to this size are not worth a look at /proc: they always fit.
inline constexpr uint64_t kAlwaysFitsBytes = uint64_t(16) << 20;

// True when nBytes fit the available memory (or are at most
// kAlwaysFitsBytes); when nothing is known about the memory, everything fits.
// Otherwise false with the available figure in *pnAvailable.
bool FitsReadMemory(uint64_t nBytes, uint64_t* pnAvailable = nullptr);

// The heap's block for a request of nBytes: its header, rounded up to the
// allocator's granule and at least its smallest block.
uint64_t HeapBlockBytes(uint64_t nBytes);

// "123 MB": bytes in megabytes, rounded.
QString MegabytesText(uint64_t nBytes);

// "2 frame(s) of 2048 MB need 4096 MB, 900 MB are available".
QString FramesNeedText(uint64_t nFrames, uint64_t nFrameBytes, uint64_t nNeeded, uint64_t nAvailable);
