#pragma once

// The Pixel Data element (7FE0,0010) at the top level of a data set: a
// CDicomTag that also owns the frame buffers, one malloc'ed block per frame,
// with their byte lengths (native frames read from the file, or frames the
// decoders produced from the fragments).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dicom/CDicomTag.h"
#include "platform/Memory.h"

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
    // Hands frame i over to the caller (its slot stays, empty, with length 0).
    MMallocPtr<uint8_t> TakeFrame(size_t nIndex);
    // Releases all frames.
    void ReleaseFrames();
    // Releases this element's frames, CopyFrom the source, then copies the
    // source's frames one by one; stops at the first one that cannot be
    // allocated (the frames copied so far stay) and returns false then.
    bool CopyFrames(const CDicomTag7FE0* pSource);

    std::vector<MMallocPtr<uint8_t>> m_frames;
    std::vector<uint32_t> m_frameLengths;
};
