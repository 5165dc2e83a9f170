#include "platform/HugePageMalloc.h"

#include "platform/MCWorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";
constexpr size_t kHugePage = size_t(2) << 20;

// The mode in force, in brackets: "always", "madvise" or "never".
std::string HugePageMode()
{
    char text[128] = {};
    if (std::FILE* pFile = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        const size_t n = std::fread(text, 1, sizeof text - 1, pFile);
        text[n] = '\0';
        std::fclose(pFile);
    }
    const char* pOpen = std::strchr(text, '[');
    const char* pClose = pOpen != nullptr ? std::strchr(pOpen, ']') : nullptr;
    return pClose != nullptr ? std::string(pOpen + 1, pClose) : std::string();
}

bool HugePagesOnRequestOnly()
{
    return HugePageMode() == "madvise";
}

} // namespace

bool NamesHugePageTunable(const char* pszTunables)
{
    if (pszTunables == nullptr)
        return false;
    // Tunables are name=value pairs separated by colons.
    const size_t nName = sizeof kTunable - 1;
    for (const char* p = pszTunables; *p != '\0';) {
        if (std::strncmp(p, kTunable, nName) == 0 && p[nName] == '=')
            return true;
        const char* pNext = std::strchr(p, ':');
        if (pNext == nullptr)
            break;
        p = pNext + 1;
    }
    return false;
}

void RestartWithHugePageMalloc(char** argv)
{
    const char* pszTunables = std::getenv("GLIBC_TUNABLES");
    if (argv == nullptr || NamesHugePageTunable(pszTunables) || !HugePagesOnRequestOnly())
        return;
    std::string tunables
        = pszTunables != nullptr && *pszTunables != '\0' ? std::string(pszTunables) + ':' : std::string();
    tunables += kTunable;
    tunables += "=1";
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    // By its own path, so that the process keeps its name.
    char path[4096];
    const ssize_t nPath = readlink("/proc/self/exe", path, sizeof path - 1);
    if (nPath <= 0 || size_t(nPath) >= sizeof path - 1)
        return;
    path[nPath] = '\0';
    execv(path, argv);
    // Not restarted: on as it is (the variable set does no harm).
}

bool LargeBlocksInHugePages()
{
    const std::string mode = HugePageMode();
    return mode == "always" || (mode == "madvise" && NamesHugePageTunable(std::getenv("GLIBC_TUNABLES")));
}

void WarmFreshMemory(size_t nBytes, int nThreads)
{
    if (nBytes == 0 || nBytes > (size_t(1) << 40))
        return;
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
        MCWorkerPool workers(
            std::max(nThreads, 1) > 1 ? int(std::min<size_t>(size_t(nThreads), nChunks)) : 0);
        workers.Run(nChunks, touch);
    }
    munmap(pMapped, nMapped);
}

void PrepareThreadHeap(size_t nBytes, size_t nTouched)
{
    // The block kept at the top goes with its thread.
    struct KeptBlock {
        void* p = nullptr;
        ~KeptBlock() { std::free(p); }
    };
    thread_local bool t_bPrepared = false;
    thread_local KeptBlock t_kept;
    if (t_bPrepared)
        return;
    t_bPrepared = true;
    // Blocks small enough to come from the thread's arena, never from mappings
    // of their own. The one at the highest address is kept, shrunk to a few
    // bytes; the others, freed, stay below it as free blocks the arena hands
    // out again. The library trims only what lies above the last block in
    // use, so the pages made present stay so, also when later blocks come and
    // go.
    constexpr size_t kPiece = size_t(32) << 10;
    constexpr size_t kMaxPieces = 256;
    void* pieces[kMaxPieces];
    const size_t nPieces = std::min(kMaxPieces, (nBytes + kPiece - 1) / kPiece);
    size_t nMade = 0;
    for (; nMade < nPieces; ++nMade) {
        pieces[nMade] = std::malloc(kPiece);
        if (pieces[nMade] == nullptr)
            break;
        // Not zeros: a page written only with zeros need not stay present
        // (some virtual machines take it back at once).
        if (nMade * kPiece < nTouched)
            std::memset(pieces[nMade], 0x5A, kPiece);
    }
    if (nMade == 0)
        return;
    void** pHighest = std::max_element(pieces, pieces + nMade, std::less<void*>());
    std::swap(*pHighest, pieces[nMade - 1]);
    for (size_t i = 0; i + 1 < nMade; ++i)
        std::free(pieces[i]);
    // Shrinking keeps the block where it is.
    t_kept.p = std::realloc(pieces[nMade - 1], 1);
    if (t_kept.p == nullptr)
        t_kept.p = pieces[nMade - 1];
}
