#pragma once

// What the load references share, so that each fills the same kind of memory
// the same way: one fresh mapping for the whole series, its files handed out
// to a number of threads in turn, and the line of figures they print.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace bench {

// Fresh memory of nBytes, in huge pages where the system offers them on
// request (as the series' frame arena has them); null when it cannot be had.
inline char* MapFresh(size_t nBytes, bool bHugePages)
{
    void* p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (bHugePages)
        madvise(p, nBytes, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}

// work(i) for i = 0 .. nFiles - 1 on nThreads threads (the calling one among
// them), each taking the next file in turn; false when any work(i) was.
template <typename Work> bool OnThreads(int nThreads, size_t nFiles, const Work& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto run = [&] {
        for (size_t i = next++; i < nFiles; i = next++)
            if (!work(i))
                failed = true;
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < nThreads; ++t)
        threads.emplace_back(run);
    run();
    for (std::thread& thread : threads)
        thread.join();
    return !failed;
}

inline long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// <mode> seconds=<s> bytes=<n> frames=<n> maxrss=<kB> faults=<n> workers=<n>
inline void PrintFigures(
    const char* mode, double seconds, long faults, unsigned long long bytes, long long frames, int workers)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s seconds=%.6f bytes=%llu frames=%lld maxrss=%ld faults=%ld workers=%d\n", mode, seconds,
        bytes, frames, usage.ru_maxrss, faults, workers);
}

} // namespace bench
