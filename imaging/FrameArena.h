#pragma once

// One mapping for the decoded frames of a series loaded whole. The load
// workers take each frame's raw image block from it instead of allocating the
// frames one by one, so the frames fill one stretch of fresh memory (in huge
// pages where the system offers them on request) and the workers do not wait
// on each other's mappings and page faults.
//
// A block handed out is owned by its MRawImagePtr like any other block: when
// it is released its whole pages go back to the system at once, and the
// mapping goes once the arena's owner has let go of it and its last block has
// been released. Blocks are handed out to several threads at once; a block
// that does not fit any more is not handed out (the caller then allocates it
// itself).

#include "imaging/RawImage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class MCFrameArena;

// The owner's hold on an arena: letting go ends it once its blocks are gone.
struct MFrameArenaRelease {
    void operator()(MCFrameArena* pArena) const noexcept;
};
using MFrameArenaPtr = std::unique_ptr<MCFrameArena, MFrameArenaRelease>;

class MCFrameArena {
public:
    // An arena of at least nBytes; null when nBytes is 0 or the mapping cannot
    // be made.
    static MFrameArenaPtr Create(uint64_t nBytes);
    MCFrameArena(const MCFrameArena&) = delete;
    MCFrameArena& operator=(const MCFrameArena&) = delete;

    // A block of nBytes with every byte 0; null when it does not fit (any
    // more) or the arena is sealed.
    MRawImagePtr Allocate(std::size_t nBytes);
    // No more blocks: the part of the mapping never handed out goes back to
    // the system.
    void Seal();

    uint64_t GetCapacity() const { return m_nCapacity; }
    // Bytes handed out so far (block alignment included).
    uint64_t GetUsed() const;

private:
    friend struct MFrameArenaRelease;
    friend struct MRawImageDeleter;

    MCFrameArena(uint8_t* pBase, uint64_t nCapacity);
    ~MCFrameArena();
    // A block of nBytes at p handed back: its whole pages go to the system.
    void ReleaseBlock(void* p, std::size_t nBytes) noexcept;
    // One holder fewer (the owner or a block); the last one unmaps.
    void Unref() noexcept;

    uint8_t* const m_pBase;
    const uint64_t m_nCapacity;
    std::atomic<uint64_t> m_nUsed{0};
    std::atomic<uint64_t> m_nMapped; // the part still mapped after Seal
    std::atomic<uint64_t> m_nHolders{1};
};

// Whether the system offers transparent huge pages to a mapping that asks for
// them, from the text of /sys/kernel/mm/transparent_hugepage/enabled (the mode
// in brackets is the one in force: "always" or "madvise", not "never").
bool HugePagesOffered(const char* pszEnabled);
