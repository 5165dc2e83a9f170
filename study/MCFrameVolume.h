#pragma once

// The document's volume for the 3D views: the frames of the loaded series in
// display order as they were when it was built, each sample normalised over
// the whole series, (sample - lowest) / (highest - lowest). A slice reads its
// frame: the level of a sample is sample - lowest, which fits 16 bits for
// every kind of frame (16-bit grey samples, the luminance of palette entries
// and of colour pixels). The part of a slice outside its frame's size is 0.
//
// Slices are read on any thread while the user-interface thread goes on
// using the frames: a frame that keeps its pixels lends them; a memory-saving
// frame is decoded for the reader alone, so the view letting its pixels go
// cannot pull them away. A frame that cannot be read (its file was deleted or
// changed after the load) gives a zero slice and is counted as missing.
//
// Scan builds the volume: it reads every frame once on the workers it is
// given for the lowest and highest sample. Detach ends every use of the
// frames before they go away: it waits for reads in progress, and later
// reads give zero slices.

#include "study/MCVolumeSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

class MCFrame;
class MCImage;
class MCWorkerPool;

class MCFrameVolume final : public MCVolumeSource {
public:
    // What Scan is told: the frames (display order; null entries allowed),
    // the volume's width and height, the workers, a flag that stops it, and
    // what runs on the calling thread before each group of frames is read
    // (first position, end) and, every few milliseconds, while it waits for
    // the workers to read a group.
    struct ScanRequest {
        std::vector<MCFrame*> frames;
        uint32_t nWidth = 0;
        uint32_t nHeight = 0;
        MCWorkerPool* pPool = nullptr;
        size_t nWorkers = 1;
        const std::atomic<bool>* pCancel = nullptr;
        std::function<void(uint32_t, uint32_t)> onGroup;
        std::function<void()> onWait;
        // Tests: runs before each frame is read on its worker (may throw).
        std::function<void(uint32_t)> onFrame;
    };
    // The volume, or null with the reason: stopped, a frame whose reading
    // failed (out of memory), or no frame readable at all.
    static std::unique_ptr<MCFrameVolume> Scan(const ScanRequest& request, QString& strError);

    ~MCFrameVolume() override;

    bool ReadLevels(int32_t z, uint16_t* pLevels) const override;

    // Slices whose frame could not be read, when the volume was built or since.
    uint32_t GetMissingSliceCount() const { return m_nMissing.load(std::memory_order_relaxed); }

    void Detach();

private:
    MCFrameVolume(
        std::vector<MCFrame*> frames, uint32_t nWidth, uint32_t nHeight, int32_t nLowest, int32_t nHighest);
    void NoteMissing(int32_t z) const;

    std::vector<MCFrame*> m_frames;
    int32_t m_nLowest = 0; // the lowest sample over all frames read: level 0
    mutable std::shared_mutex m_frameUse; // readers shared, Detach alone
    bool m_bDetached = false;
    std::unique_ptr<std::atomic<uint8_t>[]> m_pMissing; // per slice
    mutable std::atomic<uint32_t> m_nMissing{0};
};
