/*
 * Collects the series' frames in display order under one lease and holds the image at position 0,
 * whose format every output copies. Each numbered sampler gets exactly one turn, guarded by an
 * atomic flag, and spends it on a sampling pass or on giving its share of the frames back. Sample
 * and SampleStretched make their images from the first image and hand the lease to the reformat
 * pass. Any early exit before that pass withdraws the sampler. The destructor withdraws every
 * sampler that never took a turn and releases the held first image.
 */
#include "study/MCVolumeSampling.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"
#include "study/MCSeriesVolume.h"
#include "study/ReformatSampler.h"

#include <algorithm>
#include <new>

namespace {

// Positions 0 to count - 1 in order, so entry 0 is the frame whose image becomes m_pFirst.
std::vector<MCFrame*> DisplayOrder(MCSeriesVolume& volume)
{
    std::vector<MCFrame*> frames;
    frames.reserve(volume.GetFrameCount());
    for (uint32_t p = 0; p < volume.GetFrameCount(); ++p)
        frames.push_back(volume.GetFrame(p));
    return frames;
}

} // namespace

MCVolumeSampling::MCVolumeSampling(MCSeriesVolume& volume, int nSamplers)
    : m_lease(DisplayOrder(volume), nSamplers)
    , m_nSamplers(std::max(nSamplers, 0))
    , m_pTurnTaken(std::make_unique<std::atomic<bool>[]>(size_t(m_nSamplers)))
{
    // m_nSamplers is clamped at 0, so a negative count gives an empty flag array and no sampler
    // ever gets a turn.
    if (m_lease.GetFrameCount() > 0) {
        m_pFirst = m_lease.Hold(0);
        // A held frame without raw pixels counts as no first image, so GetFirstImage is null and
        // callers build nothing.
        if (m_pFirst != nullptr && m_pFirst->GetRawImage() == nullptr)
            m_pFirst = nullptr;
    }
    // Without a current frame, m_bHasWindow stays false and outputs are finished with a null
    // window.
    if (const MCFrame* current = volume.GetFrame(volume.GetCurrentFrame())) {
        m_bHasWindow = true;
        m_window = current->GetWindowLevel();
    }
    m_dSliceScale = volume.GetSliceScale();
    m_pixelScale = volume.GetPixelScale();
}

MCVolumeSampling::~MCVolumeSampling()
{
    for (int nSampler = 0; nSampler < m_nSamplers; ++nSampler)
        Withdraw(nSampler);
    // Releases the position-0 image held in the constructor, under the same frame-count condition
    // as the Hold.
    if (m_lease.GetFrameCount() > 0)
        m_lease.ReleaseImage(0);
}

bool MCVolumeSampling::TakeTurn(int nSampler)
{
    // exchange returns the old flag, so only the first caller for a number gets true, even when
    // two threads race. Numbers outside 0..m_nSamplers - 1 never get a turn.
    return nSampler >= 0 && nSampler < m_nSamplers && !m_pTurnTaken[nSampler].exchange(true);
}

void MCVolumeSampling::Withdraw(int nSampler)
{
    if (TakeTurn(nSampler))
        m_lease.Withdraw();
}

std::vector<std::unique_ptr<MCImage>> MCVolumeSampling::Sample(int nSampler,
    std::span<const std::span<const MPoint>> paths, int32_t nShiftX, int32_t nShiftY, int& nFailed)
{
    nFailed = 0;
    std::vector<std::unique_ptr<MCImage>> images(paths.size());
    // A sampler whose turn is spent gets all-null images and nFailed 0.
    if (!TakeTurn(nSampler))
        return images;
    std::vector<ReformatTarget> targets;
    bool bSampling = false;
    try {
        targets.reserve(paths.size());
        const int32_t height = int32_t(m_lease.GetFrameCount());
        for (size_t i = 0; m_pFirst != nullptr && i < paths.size(); ++i) {
            if (paths[i].empty())
                continue;
            images[i] = CreateReformatImage(*m_pFirst, int32_t(paths[i].size()), height);
            if (images[i])
                targets.push_back({paths[i], images[i].get()});
            else
                ++nFailed;
        }
        // Every path was empty or failed to allocate, or there is no first image: no pass runs, so
        // the share goes back here.
        if (targets.empty()) {
            m_lease.Withdraw();
            return images;
        }
        // The pass gives back every frame, however it ends.
        bSampling = true;
        // From here the pass gives the frames back itself, which is why the catch must not
        // withdraw again once bSampling is set.
        SampleReformatFrames(m_lease, targets, nShiftX, nShiftY);
        for (const ReformatTarget& target : targets)
            FinishReformatImage(*target.pImage, m_bHasWindow ? &m_window : nullptr);
    } catch (const std::bad_alloc&) {
        if (!bSampling)
            m_lease.Withdraw(); // this sampler's share of the frames
        // No image of the pass is kept: every path's failed.
        nFailed = 0;
        // Counts every non-empty path as failed when a first image exists. Example: three paths,
        // one empty, gives nFailed 2.
        for (size_t i = 0; i < paths.size(); ++i) {
            images[i].reset();
            nFailed += !paths[i].empty() && m_pFirst != nullptr;
        }
    }
    return images;
}

bool MCVolumeSampling::CanSampleStretched() const
{
    const _MRAWIMAGE* first = m_pFirst != nullptr ? m_pFirst->GetRawImage() : nullptr;
    return first != nullptr
        && (first->nBitsPerPixel == 16 || first->nBitsPerPixel == 24 || first->nBitsPerPixel == 32);
}

std::unique_ptr<MCImage> MCVolumeSampling::SampleStretched(
    int nSampler, std::span<const MPoint> path, int32_t nHeight, bool& bFailed)
{
    bFailed = false;
    if (!TakeTurn(nSampler))
        return nullptr;
    // Nothing to sample is not a failure: bFailed stays false, and the share still goes back.
    if (m_pFirst == nullptr || path.empty()) {
        m_lease.Withdraw();
        return nullptr;
    }
    std::unique_ptr<MCImage> image;
    try {
        image = SampleStretchedReformatImage(
            m_lease, *m_pFirst, path, nHeight, m_bHasWindow ? &m_window : nullptr);
    } catch (const std::bad_alloc&) {
        // Memory ran out while the frames were sampled: the pass gave them back.
        bFailed = true;
        return nullptr;
    }
    if (!image) {
        // Nothing was sampled (the image is made before the first frame is
        // taken): this sampler's share of the frames goes back.
        m_lease.Withdraw();
        bFailed = true;
    }
    return image;
}
