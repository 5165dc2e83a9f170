#pragma once

// The frames of the loaded series as a source for reformatting, shared by the
// samplers of one build (the two OrthoMPR workers, or one sampler on the
// user-interface thread).
//
// A frame whose layer fetches its pixels on demand (memory-saving mode) and
// had none when the lease was made is decoded for the build only: once every
// sampler of the build is done with it, its pixels are released again, so a
// memory-saving series never ends up decoded whole. Frames that were in memory
// already (those the view shows) keep their pixels.
//
// Make the lease on the thread that starts the samplers, before it starts them.

#include "study/ReformatSampler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MCFrame;

class MCFrameImageLease : public MCReformatSource {
public:
    // The frames in display order (null entries allowed); nUsers samplers will
    // each acquire and release every position once.
    MCFrameImageLease(std::vector<MCFrame*> frames, int nUsers);
    ~MCFrameImageLease() override;
    MCFrameImageLease(const MCFrameImageLease&) = delete;
    MCFrameImageLease& operator=(const MCFrameImageLease&) = delete;

    uint32_t GetFrameCount() const override { return static_cast<uint32_t>(m_frames.size()); }
    const MCImage* AcquireImage(uint32_t nPosition) override;
    void ReleaseImage(uint32_t nPosition) override;

    // One more user of a position, made before the samplers start: the image
    // is acquired at once and stays valid until the matching ReleaseImage.
    const MCImage* Hold(uint32_t nPosition);

    // A sampler that will not run (its build was given up before sampling)
    // takes its share off every position, releasing what it no longer waits for.
    void Withdraw();

private:
    std::vector<MCFrame*> m_frames;
    std::vector<uint8_t> m_bTransient; // 1: decoded for this build only
    std::unique_ptr<std::atomic<int>[]> m_pPending; // samplers still to release each position
};
