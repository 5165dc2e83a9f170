/*
 * Lends the images of a fixed list of frames to samplers running on several threads, each frame
 * with an atomic count of users still pending that starts at nUsers. Frames whose layer fetches
 * pixels and held no image when the lease was made are transient: when ReleaseImage takes their
 * count to zero, the layer releases its pixels. Hold adds a user before acquiring; Withdraw gives
 * up one count for every frame.
 */
#include "study/MCFrameImageLease.h"

#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"

MCFrameImageLease::MCFrameImageLease(std::vector<MCFrame*> frames, int nUsers)
    : m_frames(std::move(frames))
    , m_bTransient(m_frames.size(), 0)
    , m_pPending(std::make_unique<std::atomic<int>[]>(m_frames.size()))
{
    for (size_t i = 0; i < m_frames.size(); ++i) {
        // Relaxed is enough here, since no sampler runs while the lease is being made.
        m_pPending[i].store(nUsers, std::memory_order_relaxed);
        const MCFrame* frame = m_frames[i];
        const MCLayer* layer = frame != nullptr ? frame->GetLayer() : nullptr;
        // No sampler runs yet: the layer's image pointer can be read unlocked.
        m_bTransient[i] = layer != nullptr && layer->FetchesPixels() && layer->GetImage() == nullptr;
    }
}

MCFrameImageLease::~MCFrameImageLease() = default;

const MCImage* MCFrameImageLease::AcquireImage(uint32_t nPosition)
{
    if (nPosition >= m_frames.size())
        return nullptr;
    MCFrame* frame = m_frames[nPosition];
    if (frame == nullptr || !frame->GetLayer())
        return nullptr;
    return frame->GetLayer()->GetPixels();
}

const MCImage* MCFrameImageLease::Hold(uint32_t nPosition)
{
    if (nPosition >= m_frames.size())
        return nullptr;
    m_pPending[nPosition].fetch_add(1, std::memory_order_relaxed);
    return AcquireImage(nPosition);
}

void MCFrameImageLease::ReleaseImage(uint32_t nPosition)
{
    if (nPosition >= m_frames.size())
        return;
    // The last sampler done with a transient frame releases its pixels; the
    // others cannot be reading them any more.
    if (m_pPending[nPosition].fetch_sub(1, std::memory_order_acq_rel) == 1 && m_bTransient[nPosition])
        m_frames[nPosition]->GetLayer()->ReleasePixels();
}

void MCFrameImageLease::Withdraw()
{
    for (uint32_t i = 0; i < m_frames.size(); ++i)
        ReleaseImage(i);
}
