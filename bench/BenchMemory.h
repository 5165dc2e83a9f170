#pragma once

// The memory a benchmark's process takes: the heap's bytes in use and the
// peak resident size.

#include <cstdint>

#include <malloc.h>
#include <sys/resource.h>

// The bytes the heap hands out now, all arenas (mallinfo2).
inline uint64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
}

// The peak resident size of the process so far, in MB.
inline double PeakResidentMB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
