/*
 * Keeps the frames of pixel data as separate buffers beside the element, with a parallel list of
 * lengths so that frame i and its length share index i. Frames are added as owned blocks
 * (AddFrame) or as placed bytes (AddPlacedFrame), and can be dropped one at a time or all
 * together. CopyFrames copies the element through CopyFrom and then duplicates each frame's bytes.
 */
#include "dicom/CDicomTag7FE0.h"

#include <cstring>

void CDicomTag7FE0::AddFrame(uint8_t* pBuffer, uint32_t nLength)
{
    // The raw block is wrapped in MMallocPtr, and a null buffer is recorded with length 0.
    AddFrame(MMallocPtr<uint8_t>(pBuffer), pBuffer ? nLength : 0);
}

void CDicomTag7FE0::AddFrame(MMallocPtr<uint8_t> pBuffer, uint32_t nLength)
{
    m_frames.push_back(std::move(pBuffer));
    m_frameLengths.push_back(nLength);
}

void CDicomTag7FE0::AddPlacedFrame(uint8_t* pBytes, uint32_t nLength)
{
    m_frames.emplace_back(pBytes, MFrameBytesDeleter(false));
    m_frameLengths.push_back(pBytes ? nLength : 0);
}

void CDicomTag7FE0::DropFrame(size_t nIndex)
{
    if (nIndex >= m_frames.size())
        return;
    // The slot stays in the list, so the indices of later frames do not shift.
    m_frames[nIndex].reset();
    m_frameLengths[nIndex] = 0;
}

void CDicomTag7FE0::ReleaseFrames()
{
    m_frames.clear();
    m_frameLengths.clear();
}

bool CDicomTag7FE0::CopyFrames(const CDicomTag7FE0* pSource)
{
    if (pSource == this)
        return true;
    ReleaseFrames();
    if (!pSource)
        return false;
    CopyFrom(pSource);
    for (size_t i = 0; i < pSource->m_frames.size(); ++i) {
        const uint32_t nLength = pSource->GetFrameLength(i);
        if (!pSource->m_frames[i]) {
            AddFrame(nullptr, 0);
            continue;
        }
        MMallocPtr<uint8_t> pCopy = MallocBlock<uint8_t>(nLength);
        // On failure, the frames copied so far remain and false is returned.
        if (!pCopy)
            return false;
        if (nLength > 0)
            std::memcpy(pCopy.get(), pSource->m_frames[i].get(), nLength);
        AddFrame(std::move(pCopy), nLength);
    }
    return true;
}
