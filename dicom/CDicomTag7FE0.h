#pragma once

// The Pixel Data element (7FE0,0010) at the top level of a data set: a
// CDicomTag that also holds the frame buffers, one per frame, with their byte
// lengths (native frames read from the file, or frames the decoders produced
// from the fragments). A buffer is a malloc'ed block the element owns, or a
// frame placed in memory its data set keeps for it (a native frame read
// straight into the block of its image), which the element only points to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dicom/CDicomTag.h"
#include "platform/Memory.h"

// Frees a frame buffer the element owns; leaves a placed frame alone.
struct MFrameBytesDeleter {
    bool bOwned = true;

    MFrameBytesDeleter() = default;
    MFrameBytesDeleter(MFreeDeleter) noexcept { }
    explicit MFrameBytesDeleter(bool bOwns) noexcept
        : bOwned(bOwns)
    {
    }
    void operator()(uint8_t* p) const noexcept
    {
        if (bOwned)
            std::free(p);
    }
};

using MFrameBytesPtr = std::unique_ptr<uint8_t, MFrameBytesDeleter>;

class CDicomTag7FE0 : public CDicomTag {
public:
    CDicomTag7FE0() = default;
    CDicomTag7FE0(uint16_t nGroup, uint16_t nElement)
        : CDicomTag(nGroup, nElement)
    {
    }
    ~CDicomTag7FE0() override = default;

    // Appends a frame; the element takes the malloc'ed buffer.
    void AddFrame(uint8_t* pBuffer, uint32_t nLength);
    void AddFrame(MMallocPtr<uint8_t> pBuffer, uint32_t nLength);
    // Appends a frame whose bytes the data set keeps elsewhere, alive while the
    // element holds the frame (until DropFrame or the element's end).
    void AddPlacedFrame(uint8_t* pBytes, uint32_t nLength);
    size_t GetFrameCount() const { return m_frames.size(); }
    // Frame i, null when out of range.
    const uint8_t* GetFrame(size_t nIndex) const
    {
        return nIndex < m_frames.size() ? m_frames[nIndex].get() : nullptr;
    }
    uint8_t* GetFrame(size_t nIndex) { return nIndex < m_frames.size() ? m_frames[nIndex].get() : nullptr; }
    // Byte length of frame i, 0 when out of range.
    uint32_t GetFrameLength(size_t nIndex) const
    {
        return nIndex < m_frameLengths.size() ? m_frameLengths[nIndex] : 0;
    }
    // Lets go of frame i (its slot stays, empty, with length 0).
    void DropFrame(size_t nIndex);
    // Releases all frames.
    void ReleaseFrames();
    // Releases this element's frames, copies the source's element (CopyFrom),
    // then copies the source's frames one by one; stops at the first one that
    // cannot be allocated (the frames copied so far stay) and returns false
    // then.
    bool CopyFrames(const CDicomTag7FE0* pSource);

private:
    std::vector<MFrameBytesPtr> m_frames;
    std::vector<uint32_t> m_frameLengths;
};
