/*
 * Finds a virtio balloon that reports free pages by scanning sysfs, measures what the first touch
 * of a small page costs, decides whether warming fresh memory before a texture pays, and does the
 * warming. WarmUpPays decides from facts passed in, and FreshMemoryWarmUpPays gathers them for
 * this machine. It checks the process-wide switch first, scans for the balloon only once, and
 * reads the huge-page state and available memory on each call. WarmFreshMemory maps whole huge
 * pages, has a worker pool write each small page once, then unmaps them.
 */
#include "platform/FreshMemory.h"

#include "platform/AvailableMemory.h"
#include "platform/HugePages.h"
#include "platform/MCWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// 2 MiB: one huge page, and the unit of work handed to each worker while warming.
constexpr size_t kHugePage = size_t(2) << 20;
// Of a virtio device: the balloon's id, and the feature bit of free page
// reporting (a "0"/"1" character per bit in its features file).
constexpr char kBalloonDevice[] = "0x0005";
constexpr qsizetype kReportingBit = 5;

// Set by AllowFreshMemoryWarmUp and read by FreshMemoryWarmUpPays; atomic, so one thread may set
// it while another asks.
std::atomic<bool> g_bWarmUpAllowed{true};

// A one-line file of sysfs without its line end.
QByteArray ReadLine(const std::string& strPath)
{
    return ReadSmallFile(QString::fromStdString(strPath)).trimmed();
}

bool IsReportingBalloon(const std::string& strDevice)
{
    if (ReadLine(strDevice + "/device") != kBalloonDevice)
        return false;
    const QByteArray features = ReadLine(strDevice + "/features");
    // Index 5 is the sixth character; a shorter string has no such bit, so the feature counts as
    // absent.
    if (features.size() <= kReportingBit || features[kReportingBit] != '1')
        return false;
    // Bound to its driver: without it nothing reports.
    char target[512];
    // readlink writes no terminator, so one byte is kept free for it; a missing driver link gives
    // -1 and counts as unbound.
    const ssize_t n = readlink((strDevice + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char* pName = std::strrchr(target, '/');
    // Only the last path component is compared, so "…/drivers/virtio_balloon" matches, and so does
    // a bare name.
    return std::strcmp(pName != nullptr ? pName + 1 : target, "virtio_balloon") == 0;
}

} // namespace

bool FreedMemoryGoesToHost(const std::string& strSysRoot)
{
    const std::string devices = strSysRoot + "/bus/virtio/devices";
    DIR* pDir = opendir(devices.c_str());
    if (pDir == nullptr)
        return false;
    bool bFound = false;
    while (const dirent* pEntry = readdir(pDir)) {
        // Skips "." and ".." (and any hidden entry), and stops at the first device that qualifies.
        if (pEntry->d_name[0] != '.' && IsReportingBalloon(devices + '/' + pEntry->d_name)) {
            bFound = true;
            break;
        }
    }
    closedir(pDir);
    return bFound;
}

double SmallPageFaultMicroseconds()
{
    constexpr size_t kBatches = 8;
    constexpr size_t kPagesPerBatch = 8;
    const size_t nPage = size_t(sysconf(_SC_PAGESIZE));
    const size_t nBytes = kBatches * kPagesPerBatch * nPage;
    void* pMapped = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapped == MAP_FAILED)
        return 0.0;
    // Small pages only, so each of the 64 writes takes its own fault.
    madvise(pMapped, nBytes, MADV_NOHUGEPAGE);
    auto* pBytes = static_cast<volatile uint8_t*>(pMapped);
    auto least = std::chrono::steady_clock::duration::max();
    for (size_t b = 0; b < kBatches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t p = 0; p < kPagesPerBatch; ++p)
            pBytes[(b * kPagesPerBatch + p) * nPage] = 1;
        // The minimum over the 8 batches drops a batch slowed by a thread switch. The result is
        // per page: a best batch of 80 µs gives 10. A failed mapping gives 0.0.
        least = std::min(least, std::chrono::steady_clock::now() - start);
    }
    munmap(pMapped, nBytes);
    return std::chrono::duration<double, std::micro>(least).count() / double(kPagesPerBatch);
}

bool WarmUpPays(size_t nBytes, bool bSoftwareRenderer, bool bFreedToHost, bool bHugeBlocks,
    std::optional<uint64_t> available)
{
    // A quarter of what is available: with 1 GiB free, 256 MiB passes and 300 MiB does not; zero
    // bytes or an unknown figure never pass.
    return nBytes > 0 && bSoftwareRenderer && bFreedToHost && bHugeBlocks && available
        && uint64_t(nBytes) <= *available / 4;
}

bool FreshMemoryWarmUpPays(size_t nBytes, bool bSoftwareRenderer)
{
    // Tested before the static below, so a call that is not allowed, or not for a software
    // renderer, never scans sysfs.
    if (!g_bWarmUpAllowed || !bSoftwareRenderer)
        return false;
    // Scanned on the first call that gets this far; the result holds for the life of the process.
    static const bool s_bFreedToHost = FreedMemoryGoesToHost();
    return WarmUpPays(
        nBytes, bSoftwareRenderer, s_bFreedToHost, LargeBlocksInHugePages(), ReadMemoryFigures().available);
}

void AllowFreshMemoryWarmUp(bool bAllow)
{
    g_bWarmUpAllowed = bAllow;
}

void WarmFreshMemory(size_t nBytes, int nThreads)
{
    // Nothing is done for zero bytes or more than 1 TiB.
    if (nBytes == 0 || nBytes > (size_t(1) << 40))
        return;
    // Rounded up to whole huge pages: 5 MiB gives 3 chunks and 6 MiB mapped.
    const size_t nChunks = (nBytes + kHugePage - 1) / kHugePage;
    const size_t nMapped = nChunks * kHugePage;
    void* pMapped
        = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMapped == MAP_FAILED)
        return;
    madvise(pMapped, nMapped, MADV_HUGEPAGE);
    auto* pBytes = static_cast<volatile uint8_t*>(pMapped);
    const size_t nPage = size_t(sysconf(_SC_PAGESIZE));
    // Every page written once, a huge page's worth at a time per thread.
    const auto touch = [pBytes, nPage](size_t nChunk) {
        for (size_t o = nChunk * kHugePage; o < (nChunk + 1) * kHugePage; o += nPage)
            pBytes[o] = 1;
        return true;
    };
    {
        // Workers are capped at the number of chunks (8 threads, 3 chunks: 3), and 0 is passed
        // when nThreads is 1 or less. The pool's scope ends before the mapping is removed.
        MCWorkerPool workers(
            std::max(nThreads, 1) > 1 ? int(std::min<size_t>(size_t(nThreads), nChunks)) : 0);
        workers.Run(nChunks, touch);
    }
    // Unmapping hands the touched pages back so that the next large allocation can get them.
    munmap(pMapped, nMapped);
}
