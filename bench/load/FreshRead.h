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
// onStarted runs once every thread is there and waiting, right before they
// begin: a clock started in it leaves the threads' start out, as the
// program's load workers are started before a series is opened.
template <typename Work, typename Started>
bool OnThreads(int nThreads, size_t nFiles, const Work& work, const Started& onStarted)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> go{false};
    const auto run = [&] {
        go.wait(false);
        for (size_t i = next++; i < nFiles; i = next++)
            if (!work(i))
                failed = true;
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < nThreads; ++t)
        threads.emplace_back(run);
    onStarted();
    go = true;
    go.notify_all();
    run();
    for (std::thread& thread : threads)
        thread.join();
    return !failed;
}

template <typename Work> bool OnThreads(int nThreads, size_t nFiles, const Work& work)
{
    return OnThreads(nThreads, nFiles, work, [] {});
}

// What the process has used so far: minor page faults, and processor time of
// all its threads (user and system). Less disturbed than the wall-clock time by
// other work on the machine.
struct Usage {
    long nFaults = 0;
    double dCpuSeconds = 0.0;
};

inline Usage UsageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return Usage{usage.ru_minflt, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// <mode> seconds=<s> bytes=<n> frames=<n> maxrss=<kB> faults=<n> workers=<n> cpu=<s>
// (faults and cpu: since before)
inline void PrintFigures(const char* mode, double seconds, const Usage& before, unsigned long long bytes,
    long long frames, int workers)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const Usage now = UsageNow();
    std::printf("%s seconds=%.6f bytes=%llu frames=%lld maxrss=%ld faults=%ld workers=%d cpu=%.6f\n", mode,
        seconds, bytes, frames, usage.ru_maxrss, now.nFaults - before.nFaults, workers,
        now.dCpuSeconds - before.dCpuSeconds);
}

} // namespace bench
