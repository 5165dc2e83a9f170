#pragma once

// What the load references share, so that each fills the same kind of memory
// the same way: one fresh mapping for the whole series, its files handed out
// to a number of threads in turn, and the line of figures they print.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// A virtual machine that reports its free memory back to the host (free page
// reporting, a balloon) loses the host's pages behind memory that has been
// free for a couple of seconds: the next to touch it waits on the host for
// every page, several times the cost of clearing it. Touching more memory
// than a measured load needs just before it (in a process that then ends, or
// in the measured process itself, the memory given back at once) gives it the
// memory a machine of its own would give it. False when the memory could not
// be had.
inline bool TouchFreshMemory(size_t nMegabytes)
{
    const size_t nBytes = nMegabytes << 20;
    char* pMemory = MapFresh(nBytes, true);
    if (pMemory == nullptr)
        return false;
    const size_t nThreads = std::max(1u, std::thread::hardware_concurrency());
    const size_t nPages = nBytes / 4096;
    OnThreads(int(nThreads), nThreads, [&](size_t t) {
        for (size_t i = nPages * t / nThreads; i < nPages * (t + 1) / nThreads; ++i)
            pMemory[i * 4096] = 1;
        return true;
    });
    munmap(pMemory, nBytes);
    return true;
}

// The warm-up run as a process of its own, for a process that is measured
// later on: its own peak resident size stays its own, and posix_spawn shares
// its memory with the child until the exec (a fork would leave every page of
// the caller to be copied or faulted again on its next write). The program is
// that of HALVORA_WARM_PROGRAM (a halvora-load-bench), run as
// "warm nMegabytes" and HALVORA_WARM_FOLDER when that is set; false when no
// program is set or it did not run.
inline bool TouchFreshMemoryApart(size_t nMegabytes)
{
    const char* pszProgram = std::getenv("HALVORA_WARM_PROGRAM");
    if (pszProgram == nullptr || *pszProgram == 0)
        return false;
    std::string megabytes = std::to_string(nMegabytes);
    std::string program = pszProgram;
    std::string mode = "warm";
    const char* pszFolder = std::getenv("HALVORA_WARM_FOLDER");
    std::string folder = pszFolder != nullptr ? pszFolder : "";
    char* argv[]
        = {program.data(), mode.data(), megabytes.data(), folder.empty() ? nullptr : folder.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, pszProgram, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// <mode> seconds=<s> bytes=<n> frames=<n> maxrss=<kB> faults=<n> workers=<n> cpu=<s> [extra]
// (faults and cpu: since before; extra: more key=value figures)
inline void PrintFigures(const char* mode, double seconds, const Usage& before, unsigned long long bytes,
    long long frames, int workers, const std::string& extra = {})
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const Usage now = UsageNow();
    std::printf("%s seconds=%.6f bytes=%llu frames=%lld maxrss=%ld faults=%ld workers=%d cpu=%.6f%s%s\n",
        mode, seconds, bytes, frames, usage.ru_maxrss, now.nFaults - before.nFaults, workers,
        now.dCpuSeconds - before.dCpuSeconds, extra.empty() ? "" : " ", extra.c_str());
}

} // namespace bench
