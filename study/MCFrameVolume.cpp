#include "study/MCFrameVolume.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"
#include "platform/MCWorkerPool.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

namespace {

int32_t Luminance(const uint8_t* pRgb)
{
    return (299 * pRgb[0] + 587 * pRgb[1] + 114 * pRgb[2] + 500) / 1000;
}

// One row of a frame as sample values, by the frame's own depth: 16-bit grey
// samples (signed or not), the luminance of palette entries for 8-bit and
// 16-bit palette images, the luminance of 24- and 32-bit pixels. False for
// other depths.
bool ReadRowSamples(const _MRAWIMAGE* pBlock, int32_t nRow, int32_t nCount, int32_t* pSamples)
{
    const int32_t nWidth = pBlock->nWidth;
    const uint8_t* pPixels = GetRawImagePixels(pBlock);
    const uint8_t* pPalette = GetRawImagePalette(pBlock);
    switch (pBlock->nBitsPerPixel) {
    case 8: {
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth);
        for (int32_t x = 0; x < nCount; ++x)
            pSamples[x] = Luminance(pPalette + 4 * size_t(pRow[x]));
        return true;
    }
    case 16: {
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth) * 2;
        if (pBlock->nKind == kRawPalette16 && pBlock->nPaletteEntries > 0) {
            for (int32_t x = 0; x < nCount; ++x) {
                uint16_t nRaw;
                std::memcpy(&nRaw, pRow + 2 * size_t(x), 2);
                const int32_t nEntry = std::min<int32_t>(nRaw, pBlock->nPaletteEntries - 1);
                pSamples[x] = Luminance(pPalette + 4 * size_t(nEntry));
            }
        } else if (pBlock->bSigned) {
            for (int32_t x = 0; x < nCount; ++x) {
                int16_t n;
                std::memcpy(&n, pRow + 2 * size_t(x), 2);
                pSamples[x] = n;
            }
        } else {
            for (int32_t x = 0; x < nCount; ++x) {
                uint16_t n;
                std::memcpy(&n, pRow + 2 * size_t(x), 2);
                pSamples[x] = n;
            }
        }
        return true;
    }
    case 24:
    case 32: {
        const size_t nBytes = pBlock->nBitsPerPixel / 8;
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth) * nBytes;
        for (int32_t x = 0; x < nCount; ++x)
            pSamples[x] = Luminance(pRow + nBytes * size_t(x));
        return true;
    }
    default:
        return false;
    }
}

// A frame's pixels for a reader on any thread: a frame that keeps its pixels
// lends them; a memory-saving frame of a deferred file is decoded for this
// reader alone and let go with it.
class FramePixels {
public:
    explicit FramePixels(MCFrame* pFrame)
    {
        MCLayer* pLayer = pFrame ? pFrame->GetLayer() : nullptr;
        if (pLayer == nullptr)
            return;
        const MCImage* pImage = nullptr;
        if (pLayer->FetchesPixels() && pLayer->GetFile()->IsDeferred()) {
            m_pOwned.reset(pLayer->GetFile()->TakeFrameImage(pLayer->GetFrameIndex()));
            pImage = m_pOwned.get();
        } else {
            pImage = pLayer->GetPixels();
        }
        const _MRAWIMAGE* pBlock = pImage ? pImage->GetRawImage() : nullptr;
        if (pBlock != nullptr && pBlock->nWidth > 0 && pBlock->nHeight > 0)
            m_pBlock = pBlock;
    }
    const _MRAWIMAGE* Block() const { return m_pBlock; }

private:
    std::unique_ptr<MCImage> m_pOwned;
    const _MRAWIMAGE* m_pBlock = nullptr;
};

// Runs work(k, job) for k in [nFirst, nEnd) on the pool's workers (each index
// by one of them, in no set order; on the calling thread without a pool) and
// waits for all of them, calling onWait (when set) every few milliseconds
// meanwhile. work returns false to stop the handing out.
template <typename Work>
void ForEachFrame(MCWorkerPool* pPool, uint32_t nFirst, uint32_t nEnd, size_t nJobs,
    const std::function<void()>& onWait, Work&& work)
{
    std::atomic<uint32_t> nNext{nFirst};
    auto job = [&](size_t i) {
        for (uint32_t k = nNext++; k < nEnd; k = nNext++)
            if (!work(k, i))
                return false;
        return true;
    };
    if (pPool)
        pPool->Run(nJobs, job, nullptr, onWait);
    else
        job(0);
}

// The lowest and highest sample one worker has read.
struct SampleRange {
    int32_t nLowest = std::numeric_limits<int32_t>::max();
    int32_t nHighest = std::numeric_limits<int32_t>::min();
};

} // namespace

std::unique_ptr<MCFrameVolume> MCFrameVolume::Scan(const ScanRequest& request, QString& strError)
{
    const uint32_t nFrames = uint32_t(request.frames.size());
    const size_t nJobs = std::max<size_t>(request.nWorkers, 1);
    std::vector<SampleRange> ranges(nJobs);
    std::vector<std::vector<int32_t>> rows(nJobs, std::vector<int32_t>(request.nWidth));
    std::vector<uint8_t> missing(nFrames, 0);
    std::mutex failure;
    QString strFailure;
    std::atomic<bool> bFailed{false};
    auto stopped = [&] {
        return bFailed.load() || (request.pCancel && request.pCancel->load(std::memory_order_relaxed));
    };
    // A frame is read by one worker only, and the range is the lowest and
    // highest over all workers, so the volume does not depend on who did what.
    auto scanFrame = [&](uint32_t k, size_t w) {
        if (stopped())
            return false;
        try {
            if (request.onFrame)
                request.onFrame(k);
            const FramePixels pixels(request.frames[k]);
            const _MRAWIMAGE* pBlock = pixels.Block();
            bool bRead = pBlock != nullptr;
            if (bRead) {
                const int32_t nColumns = std::min<int32_t>(pBlock->nWidth, int32_t(request.nWidth));
                const int32_t nRows = std::min<int32_t>(pBlock->nHeight, int32_t(request.nHeight));
                SampleRange frame = ranges[w];
                int32_t* pRow = rows[w].data();
                for (int32_t y = 0; y < nRows && bRead; ++y) {
                    bRead = ReadRowSamples(pBlock, y, nColumns, pRow);
                    for (int32_t x = 0; bRead && x < nColumns; ++x) {
                        frame.nLowest = std::min(frame.nLowest, pRow[x]);
                        frame.nHighest = std::max(frame.nHighest, pRow[x]);
                    }
                }
                if (bRead)
                    ranges[w] = frame;
            }
            missing[k] = !bRead;
            return true;
        } catch (const std::exception& e) {
            // A frame that could not be read for want of memory fails the
            // build: it must not become a silent hole.
            std::lock_guard lock(failure);
            if (!bFailed.exchange(true))
                strFailure
                    = QStringLiteral("frame %1 could not be read (%2)")
                          .arg(k + 1)
                          .arg(dynamic_cast<const std::bad_alloc*>(&e) ? QStringLiteral("out of memory")
                                                                       : QString::fromLocal8Bit(e.what()));
            return false;
        }
    };
    const uint32_t nGroup = uint32_t(nJobs) * 4;
    for (uint32_t k0 = 0; k0 < nFrames && !stopped(); k0 += nGroup) {
        const uint32_t k1 = std::min(nFrames, k0 + nGroup);
        if (request.onGroup)
            request.onGroup(k0, k1);
        ForEachFrame(request.pPool, k0, k1, nJobs, request.onWait, scanFrame);
    }
    if (bFailed) {
        strError = strFailure;
        return nullptr;
    }
    if (stopped()) {
        strError = QStringLiteral("the build was stopped");
        return nullptr;
    }
    SampleRange all;
    for (const SampleRange& range : ranges) {
        all.nLowest = std::min(all.nLowest, range.nLowest);
        all.nHighest = std::max(all.nHighest, range.nHighest);
    }
    if (all.nLowest > all.nHighest)
        all = {0, 0}; // nothing read: every slice is 0
    std::unique_ptr<MCFrameVolume> pVolume(
        new MCFrameVolume(request.frames, request.nWidth, request.nHeight, all.nLowest, all.nHighest));
    for (uint32_t k = 0; k < nFrames; ++k)
        if (missing[k])
            pVolume->NoteMissing(int32_t(k));
    return pVolume;
}

MCFrameVolume::MCFrameVolume(
    std::vector<MCFrame*> frames, uint32_t nWidth, uint32_t nHeight, int32_t nLowest, int32_t nHighest)
    : MCVolumeSource(int32_t(nWidth), int32_t(nHeight), int32_t(frames.size()),
        float(int64_t(nHighest) - int64_t(nLowest)))
    , m_frames(std::move(frames))
    , m_nLowest(nLowest)
    , m_pMissing(std::make_unique<std::atomic<uint8_t>[]>(m_frames.size()))
{
}

MCFrameVolume::~MCFrameVolume() = default;

void MCFrameVolume::NoteMissing(int32_t z) const
{
    if (m_pMissing[size_t(z)].exchange(1) == 0)
        m_nMissing.fetch_add(1, std::memory_order_relaxed);
}

void MCFrameVolume::Detach()
{
    std::unique_lock lock(m_frameUse);
    m_bDetached = true;
    m_frames.clear();
}

bool MCFrameVolume::ReadLevels(int32_t z, uint16_t* pLevels) const
{
    const size_t W = size_t(GetWidth());
    std::fill(pLevels, pLevels + GetSliceSize(), uint16_t(0));
    std::shared_lock lock(m_frameUse);
    if (m_bDetached || z < 0 || size_t(z) >= m_frames.size())
        return false;
    try {
        const FramePixels pixels(m_frames[size_t(z)]);
        const _MRAWIMAGE* pBlock = pixels.Block();
        bool bRead = pBlock != nullptr;
        if (bRead) {
            const int32_t nColumns = std::min<int32_t>(pBlock->nWidth, GetWidth());
            const int32_t nRows = std::min<int32_t>(pBlock->nHeight, GetHeight());
            std::vector<int32_t> row(static_cast<size_t>(nColumns));
            const int32_t nTop = int32_t(GetLevelRange());
            for (int32_t y = 0; y < nRows && bRead; ++y) {
                bRead = ReadRowSamples(pBlock, y, nColumns, row.data());
                uint16_t* pOut = pLevels + size_t(y) * W;
                for (int32_t x = 0; bRead && x < nColumns; ++x)
                    pOut[x] = uint16_t(std::clamp(row[size_t(x)] - m_nLowest, 0, nTop));
            }
        }
        if (bRead)
            return true;
    } catch (const std::exception&) {
    }
    std::fill(pLevels, pLevels + GetSliceSize(), uint16_t(0));
    NoteMissing(z);
    return false;
}
