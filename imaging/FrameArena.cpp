/*
 * Hands out zero-filled blocks from one anonymous mapping aligned to a huge page, moving an atomic
 * offset forward so several threads can take blocks without a lock. A reference count covers the
 * owner and every live block: it starts at one, Allocate adds one per block, and
 * MFrameArenaRelease or a block's MRawImageDeleter drops one through Unref. The last Unref deletes
 * the arena, whose destructor unmaps what is still mapped. Seal moves the offset to the capacity
 * so later allocations fail, and gives back the untouched tail pages; ReleaseBlock gives back a
 * freed block's whole pages with MADV_DONTNEED.
 */
#include "imaging/FrameArena.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uint64_t kHugePage = 2u << 20;
// Blocks start on cache lines, so no two workers write one line.
constexpr uint64_t kBlockAlignment = 64;

uint64_t RoundUp(uint64_t n, uint64_t unit)
{
    // Rounds n up to a multiple of unit: 70 with unit 64 gives 128.
    return (n + unit - 1) / unit * unit;
}

uint64_t PageSize()
{
    static const uint64_t nPage = uint64_t(sysconf(_SC_PAGESIZE));
    return nPage;
}

bool SystemOffersHugePages()
{
    char text[128] = {};
    if (std::FILE* pFile = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        // One byte is held back so the terminator always fits; a file that cannot be opened leaves
        // the text blank, which matches no bracketed mode.
        const size_t n = std::fread(text, 1, sizeof text - 1, pFile);
        text[n] = '\0';
        std::fclose(pFile);
    }
    return HugePagesOffered(text);
}

} // namespace

bool HugePagesOffered(const char* pszEnabled)
{
    return pszEnabled != nullptr
        && (std::strstr(pszEnabled, "[always]") != nullptr
            || std::strstr(pszEnabled, "[madvise]") != nullptr);
}

void MFrameArenaRelease::operator()(MCFrameArena* pArena) const noexcept
{
    if (pArena != nullptr)
        pArena->Unref();
}

void MRawImageDeleter::operator()(_MRAWIMAGE* block) const noexcept
{
    if (pArena != nullptr)
        pArena->ReleaseBlock(block, nBytes);
    else
        std::free(block);
}

MFrameArenaPtr MCFrameArena::Create(uint64_t nBytes)
{
    if (nBytes == 0 || nBytes > (uint64_t(1) << 46))
        return nullptr;
    // Huge pages need a mapping that starts on one: map one huge page more and
    // give back what lies before the first boundary and after the end.
    const uint64_t nCapacity = RoundUp(nBytes, kHugePage);
    // For nBytes of 5 MiB the capacity rounds to 6 MiB and 8 MiB are mapped, so a huge-page
    // boundary with 6 MiB after it lies inside the mapping wherever it is placed.
    const uint64_t nMapped = nCapacity + kHugePage;
    void* pMapped
        = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMapped == MAP_FAILED)
        return nullptr;
    auto* pStart = static_cast<uint8_t*>(pMapped);
    auto* pBase = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(pStart), kHugePage));
    if (pBase > pStart)
        munmap(pStart, size_t(pBase - pStart));
    if (pBase + nCapacity < pStart + nMapped)
        munmap(pBase + nCapacity, size_t(pStart + nMapped - (pBase + nCapacity)));
    if (SystemOffersHugePages())
        madvise(pBase, nCapacity, MADV_HUGEPAGE);
    // nothrow keeps a failed allocation on the path that unmaps the range instead of throwing past
    // it.
    MCFrameArena* pArena = new (std::nothrow) MCFrameArena(pBase, nCapacity);
    if (pArena == nullptr) {
        munmap(pBase, nCapacity);
        return nullptr;
    }
    return MFrameArenaPtr(pArena);
}

MCFrameArena::MCFrameArena(uint8_t* pBase, uint64_t nCapacity)
    : m_pBase(pBase)
    , m_nCapacity(nCapacity)
    , m_nMapped(nCapacity)
{
}

MCFrameArena::~MCFrameArena()
{
    if (const uint64_t nMapped = m_nMapped.load(std::memory_order_relaxed))
        munmap(m_pBase, nMapped);
}

uint64_t MCFrameArena::GetUsed() const
{
    return std::min(m_nUsed.load(std::memory_order_relaxed), m_nCapacity);
}

MRawImagePtr MCFrameArena::Allocate(std::size_t nBytes)
{
    if (nBytes == 0)
        return nullptr;
    const uint64_t nTake = RoundUp(nBytes, kBlockAlignment);
    uint64_t nOffset = m_nUsed.load(std::memory_order_relaxed);
    do {
        // Written as a subtraction so offset plus size cannot overflow; a failed compare-exchange
        // reloads nOffset and the check runs again.
        if (nTake > m_nCapacity || nOffset > m_nCapacity - nTake)
            return nullptr;
    } while (!m_nUsed.compare_exchange_weak(nOffset, nOffset + nTake, std::memory_order_relaxed));
    m_nHolders.fetch_add(1, std::memory_order_relaxed);
    return MRawImagePtr(reinterpret_cast<_MRAWIMAGE*>(m_pBase + nOffset), MRawImageDeleter(this, nBytes));
}

void MCFrameArena::Seal()
{
    // Nothing fits any more; the pages after the last block were never used.
    const uint64_t nUsed = std::min(m_nUsed.exchange(m_nCapacity, std::memory_order_relaxed), m_nCapacity);
    const uint64_t nKeep = RoundUp(nUsed, PageSize());
    uint64_t nMapped = m_nMapped.load(std::memory_order_relaxed);
    // The compare-exchange lets only one of two racing Seal calls unmap the tail.
    if (nKeep < nMapped && m_nMapped.compare_exchange_strong(nMapped, nKeep, std::memory_order_relaxed))
        munmap(m_pBase + nKeep, size_t(nMapped - nKeep));
}

void MCFrameArena::ReleaseBlock(void* p, std::size_t nBytes) noexcept
{
    // Only the pages wholly inside the block: its neighbours share the others.
    const uint64_t nPage = PageSize();
    const auto nStart = RoundUp(reinterpret_cast<uintptr_t>(p), nPage);
    // With 4096-byte pages, a block 100 bytes past a page boundary and 10000 bytes long gives
    // start 4096 and end 8192 from that boundary: one page goes back.
    const auto nEnd = (reinterpret_cast<uintptr_t>(p) + nBytes) / nPage * nPage;
    if (nEnd > nStart)
        madvise(reinterpret_cast<void*>(nStart), size_t(nEnd - nStart), MADV_DONTNEED);
    Unref();
}

void MCFrameArena::Unref() noexcept
{
    // acq_rel makes every holder's writes visible to the thread that deletes.
    if (m_nHolders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}
