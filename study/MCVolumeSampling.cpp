#include "study/MCVolumeSampling.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"
#include "study/MCSeriesVolume.h"
#include "study/ReformatSampler.h"

#include <new>

namespace {

std::vector<MCFrame*> DisplayOrder(const MCSeriesVolume& volume)
{
    std::vector<MCFrame*> frames;
    frames.reserve(volume.m_nFrames);
    for (uint32_t p = 0; p < volume.m_nFrames; ++p)
        frames.push_back(volume.GetFrame(p));
    return frames;
}

} // namespace

MCVolumeSampling::MCVolumeSampling(MCSeriesVolume& volume, int nSamplers)
    : m_lease(DisplayOrder(volume), nSamplers)
    , m_nTurns(nSamplers)
{
    if (m_lease.GetFrameCount() > 0) {
        m_pFirst = m_lease.Hold(0);
        if (m_pFirst != nullptr && m_pFirst->GetRawImage() == nullptr)
            m_pFirst = nullptr;
    }
    if (const MCFrame* current = volume.GetFrame(volume.m_nCurrentFrame)) {
        m_bHasWindow = true;
        m_window = current->m_windowLevel;
    }
    m_dSliceScale = volume.GetSliceScale();
}

MCVolumeSampling::~MCVolumeSampling()
{
    while (TakeTurn())
        m_lease.Withdraw();
    if (m_lease.GetFrameCount() > 0)
        m_lease.ReleaseImage(0);
}

bool MCVolumeSampling::TakeTurn()
{
    int turns = m_nTurns.load();
    while (turns > 0) {
        if (m_nTurns.compare_exchange_weak(turns, turns - 1))
            return true;
    }
    return false;
}

void MCVolumeSampling::Withdraw()
{
    if (TakeTurn())
        m_lease.Withdraw();
}

std::vector<std::unique_ptr<MCImage>> MCVolumeSampling::Sample(
    std::span<const std::span<const MPoint>> paths, int32_t nShiftX, int32_t nShiftY, int& nFailed)
{
    nFailed = 0;
    if (!TakeTurn())
        return std::vector<std::unique_ptr<MCImage>>(paths.size());
    std::vector<std::unique_ptr<MCImage>> images;
    std::vector<ReformatTarget> targets;
    try {
        images.resize(paths.size());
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
    } catch (const std::bad_alloc&) {
        m_lease.Withdraw(); // this sampler's share of the frames
        throw;
    }
    if (targets.empty()) {
        m_lease.Withdraw();
        return images;
    }
    SampleReformatFrames(m_lease, targets, nShiftX, nShiftY);
    for (const ReformatTarget& target : targets)
        FinishReformatImage(*target.pImage, m_bHasWindow ? &m_window : nullptr);
    return images;
}

bool MCVolumeSampling::CanSampleStretched() const
{
    const _MRAWIMAGE* first = m_pFirst != nullptr ? m_pFirst->GetRawImage() : nullptr;
    return first != nullptr
        && (first->nBitsPerPixel == 16 || first->nBitsPerPixel == 24 || first->nBitsPerPixel == 32);
}

std::unique_ptr<MCImage> MCVolumeSampling::SampleStretched(
    std::span<const MPoint> path, int32_t nHeight, bool& bFailed)
{
    bFailed = false;
    if (!TakeTurn())
        return nullptr;
    if (m_pFirst == nullptr || path.empty()) {
        m_lease.Withdraw();
        return nullptr;
    }
    std::unique_ptr<MCImage> image;
    try {
        image = SampleStretchedReformatImage(
            m_lease, *m_pFirst, path, nHeight, m_bHasWindow ? &m_window : nullptr);
    } catch (const std::bad_alloc&) {
        image.reset();
    }
    if (!image) {
        // Nothing was sampled (the image is made before the first frame is
        // taken): this sampler's share of the frames goes back.
        m_lease.Withdraw();
        bFailed = true;
    }
    return image;
}
