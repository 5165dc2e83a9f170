#pragma once

// Decoded frames are held in memory: before frames are decoded, the bytes they
// will take (frames x decoded frame size) are held against the memory that is
// available, so a header that declares a thousand huge frames fails the load
// with a reason instead of exhausting the machine.

#include <QString>

#include <cstdint>

// The available memory in bytes; by default the machine's (MemAvailable,
// lowered to the cgroup's headroom).
using MDecodeMemoryQuery = uint64_t (*)();

// Replaces the query (tests); null restores the default. Returns the previous one.
MDecodeMemoryQuery SetDecodeMemoryQuery(MDecodeMemoryQuery query);

// True when nFrames frames of nFrameBytes each fit into the available memory
// (a request of a few megabytes always fits, without asking). False with a
// reason naming both figures otherwise.
bool FitsDecodeBudget(uint64_t nFrames, uint64_t nFrameBytes, QString* pReason = nullptr);
