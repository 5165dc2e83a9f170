#pragma once

// One build of reformatted images on the loaded series, shared by its samplers
// (one on the user-interface thread, or the two OrthoMPR workers). Everything
// the samplers read besides the frames is taken on the constructing thread
// before any of them runs: the frames in display order (leased, so frames
// decoded only for this build are released again), the first image (held
// until the build ends; its format is that of every output), the current
// frame's window, the slice scale and the pixel scale.

#include "imaging/MCWindowLevel.h"
#include "platform/PlatformTypes.h"
#include "study/MCFrameImageLease.h"
#include "study/MCPixelScale.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class MCImage;
class MCSeriesVolume;

class MCVolumeSampling {
public:
    // nSamplers samplers, numbered from 0, each call Sample, SampleStretched or
    // Withdraw with their number; the first of these calls is the sampler's
    // turn, later ones do nothing. The destructor withdraws those that had no
    // turn.
    MCVolumeSampling(MCSeriesVolume& volume, int nSamplers);
    ~MCVolumeSampling();
    MCVolumeSampling(const MCVolumeSampling&) = delete;
    MCVolumeSampling& operator=(const MCVolumeSampling&) = delete;

    // The image at display position 0; null without frames, layer or image
    // (then there is nothing to build).
    const MCImage* GetFirstImage() const { return m_pFirst; }
    uint32_t GetFrameCount() const { return m_lease.GetFrameCount(); }
    double GetSliceScale() const { return m_dSliceScale; }
    MCPixelScale GetPixelScale() const { return m_pixelScale; }

    // One sampler's pass over the frames: one image per path, as wide as the
    // path and as high as the stack, in the first image's format, with the
    // current frame's window and its own value range. An empty path gives no
    // image; so does one whose image cannot be made, counted in nFailed (when
    // memory runs out while the frames are sampled, every path's). Only the
    // list of results, made before the turn is taken, may throw.
    std::vector<std::unique_ptr<MCImage>> Sample(int nSampler, std::span<const std::span<const MPoint>> paths,
        int32_t nShiftX, int32_t nShiftY, int& nFailed);
    // One sampler's pass for one path whose image is then stretched to nHeight
    // rows at its own width: the stretched image made while sampling
    // (SampleStretchedReformatImage), with the current frame's window. Null,
    // with bFailed set, when it cannot be made.
    std::unique_ptr<MCImage> SampleStretched(
        int nSampler, std::span<const MPoint> path, int32_t nHeight, bool& bFailed);
    // Whether SampleStretched serves images of the first image's depth.
    bool CanSampleStretched() const;
    // A sampler that will not sample.
    void Withdraw(int nSampler);

private:
    // True for the first call of the sampler.
    bool TakeTurn(int nSampler);

    MCFrameImageLease m_lease;
    const MCImage* m_pFirst = nullptr;
    bool m_bHasWindow = false;
    MCWindowLevel m_window;
    double m_dSliceScale = 1.0;
    MCPixelScale m_pixelScale;
    int m_nSamplers = 0;
    std::unique_ptr<std::atomic<bool>[]> m_pTurnTaken;
};
