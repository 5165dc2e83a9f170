// The normalised float volume of the loaded series for the 3D rendering.

#include "study/CHalvoraDoc.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"
#include "platform/MCWorkerPool.h"
#include "study/MCProgress.h"
#include "study/MCWaitCursor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char kProgressProcessingFrame[] = "Processing frame %d from %d...";
// Worker threads for the volume, at most; each takes a few frames of a group.
constexpr size_t kVolumeMaxWorkers = 16;
constexpr uint32_t kVolumeFramesPerWorker = 4;

int32_t Luminance(const uint8_t* pRgb)
{
    return (299 * pRgb[0] + 587 * pRgb[1] + 114 * pRgb[2] + 500) / 1000;
}

// One row of a frame as sample values, by the frame's own depth: 16-bit grey
// samples (signed or not), the luminance of palette entries for 8-bit and
// 16-bit palette images, the luminance of 24- and 32-bit pixels. False for
// other depths.
bool ReadRowSamples(const _MRAWIMAGE* pBlock, int32_t nRow, int32_t nCount, std::vector<int32_t>& samples)
{
    const int32_t nWidth = pBlock->nWidth;
    const uint8_t* pPixels = GetRawImagePixels(pBlock);
    const uint8_t* pPalette = GetRawImagePalette(pBlock);
    samples.resize(size_t(nCount));
    switch (pBlock->nBitsPerPixel) {
    case 8: {
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth);
        for (int32_t x = 0; x < nCount; ++x)
            samples[size_t(x)] = Luminance(pPalette + 4 * size_t(pRow[x]));
        return true;
    }
    case 16: {
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth) * 2;
        const bool bLut = pBlock->nKind == kRawPalette16 && pBlock->nPaletteEntries > 0;
        for (int32_t x = 0; x < nCount; ++x) {
            uint16_t nRaw;
            std::memcpy(&nRaw, pRow + 2 * size_t(x), 2);
            if (bLut) {
                const int32_t nEntry = std::min<int32_t>(nRaw, pBlock->nPaletteEntries - 1);
                samples[size_t(x)] = Luminance(pPalette + 4 * size_t(nEntry));
            } else {
                samples[size_t(x)] = pBlock->bSigned ? int32_t(int16_t(nRaw)) : int32_t(nRaw);
            }
        }
        return true;
    }
    case 24:
    case 32: {
        const size_t nBytes = pBlock->nBitsPerPixel / 8;
        const uint8_t* pRow = pPixels + size_t(nRow) * size_t(nWidth) * nBytes;
        for (int32_t x = 0; x < nCount; ++x)
            samples[size_t(x)] = Luminance(pRow + nBytes * size_t(x));
        return true;
    }
    default:
        return false;
    }
}

// The common case, 16-bit grey rows, straight into the volume.
template <typename Sample>
void CopyGreyRows(const _MRAWIMAGE* pBlock, int32_t nColumns, int32_t nRows, float* pSlice, size_t nStride,
    int32_t& nLowest, int32_t& nHighest)
{
    const uint8_t* pPixels = GetRawImagePixels(pBlock);
    const size_t nRowBytes = size_t(pBlock->nWidth) * 2;
    int32_t lo = nLowest;
    int32_t hi = nHighest;
    for (int32_t y = 0; y < nRows; ++y) {
        const uint8_t* pRow = pPixels + size_t(y) * nRowBytes;
        float* pOut = pSlice + size_t(y) * nStride;
        for (int32_t x = 0; x < nColumns; ++x) {
            Sample v;
            std::memcpy(&v, pRow + 2 * size_t(x), 2);
            const int32_t n = v;
            lo = std::min(lo, n);
            hi = std::max(hi, n);
            pOut[x] = float(n);
        }
    }
    nLowest = lo;
    nHighest = hi;
}

// The lowest and highest sample one worker has written.
struct SampleRange {
    int32_t nLowest = std::numeric_limits<int32_t>::max();
    int32_t nHighest = std::numeric_limits<int32_t>::min();
};

// Copies the samples of a frame's image into its slice (nWidth floats a row):
// the part inside both the frame and the volume. Returns the columns and rows
// written, (0, 0) when the frame has no image or its depth cannot be read.
// Pixels decoded on demand are let go again at once, so a memory-saving series
// never holds all its frames decoded.
std::pair<int32_t, int32_t> CopyFrameSamples(MCFrame* pFrame, uint32_t nWidth, uint32_t nHeight,
    float* pSlice, SampleRange& range, std::vector<int32_t>& samples)
{
    if (pFrame == nullptr || !pFrame->m_pLayer)
        return {0, 0};
    MCLayer& layer = *pFrame->m_pLayer;
    const MCImage* pImage = layer.GetPixels();
    const _MRAWIMAGE* pBlock = pImage ? pImage->GetRawImage() : nullptr;
    std::pair<int32_t, int32_t> written{0, 0};
    if (pBlock != nullptr && pBlock->nWidth > 0 && pBlock->nHeight > 0) {
        const int32_t nColumns = std::min<int32_t>(pBlock->nWidth, int32_t(nWidth));
        const int32_t nRows = std::min<int32_t>(pBlock->nHeight, int32_t(nHeight));
        bool bRead = true;
        if (pBlock->nBitsPerPixel == 16 && pBlock->nKind == kRawGray16) {
            if (pBlock->bSigned)
                CopyGreyRows<int16_t>(pBlock, nColumns, nRows, pSlice, nWidth, range.nLowest, range.nHighest);
            else
                CopyGreyRows<uint16_t>(
                    pBlock, nColumns, nRows, pSlice, nWidth, range.nLowest, range.nHighest);
        } else {
            SampleRange frame = range;
            for (int32_t y = 0; y < nRows && bRead; ++y) {
                bRead = ReadRowSamples(pBlock, y, nColumns, samples);
                float* pRow = pSlice + size_t(y) * nWidth;
                for (int32_t x = 0; bRead && x < nColumns; ++x) {
                    const int32_t nSample = samples[size_t(x)];
                    frame.nLowest = std::min(frame.nLowest, nSample);
                    frame.nHighest = std::max(frame.nHighest, nSample);
                    pRow[x] = float(nSample);
                }
            }
            range = frame;
        }
        if (bRead)
            written = {nColumns, nRows};
    }
    if (layer.FetchesPixels())
        layer.ReleasePixels();
    return written;
}

// Runs work(k) for k in [nFirst, nEnd) on the pool's workers (each index by
// one of them, in no set order) and waits for all of them; work also gets the
// number of the job that runs it, below nJobs, which no two workers share.
void ForEachFrame(MCWorkerPool& pool, uint32_t nFirst, uint32_t nEnd, size_t nJobs,
    const std::function<void(uint32_t, size_t)>& work)
{
    std::atomic<uint32_t> nNext{nFirst};
    pool.Run(nJobs, [&](size_t i) {
        for (uint32_t k = nNext++; k < nEnd; k = nNext++)
            work(k, i);
        return true;
    });
}

} // namespace

void CHalvoraDoc::ReleaseVolume()
{
    m_pVolume.reset();
    m_nVolumeWidth = m_nVolumeHeight = m_nVolumeDepth = 0;
}

bool CHalvoraDoc::FailVolume(const QString& strReason)
{
    m_strVolumeError = strReason;
    return false;
}

bool CHalvoraDoc::BuildVolume()
{
    if (IsBusy())
        return FailVolume(QStringLiteral("a series is being loaded"));
    ReleaseVolume();
    ReleaseFramesOutsidePage();
    m_strVolumeError.clear();

    const uint32_t nFrames = m_series.m_nFrames;
    const uint32_t nWidth = GetImageWidth();
    const uint32_t nHeight = GetImageHeight();
    if (nFrames == 0 || nWidth == 0 || nHeight == 0)
        return FailVolume(QStringLiteral("no image to build a volume from"));
    // Sizes in size_t, checked: a volume that does not fit, or does not fit into
    // the available memory, is refused before anything is allocated.
    size_t nSlice = 0;
    size_t nCount = 0;
    size_t nBytes = 0;
    if (__builtin_mul_overflow(size_t(nWidth), size_t(nHeight), &nSlice)
        || __builtin_mul_overflow(nSlice, size_t(nFrames), &nCount)
        || __builtin_mul_overflow(nCount, sizeof(float), &nBytes))
        return FailVolume(QStringLiteral("the volume is too large"));
    // Nothing known about the memory: the allocation decides.
    const std::optional<double> availableMB = m_series.QueryAvailableMemoryMB();
    if (availableMB && double(nBytes) * (1.0 / 1048576.0) > *availableMB)
        return FailVolume(QStringLiteral("the volume does not fit into the available memory"));
    MMallocPtr<float> pVolume = MallocBlock<float>(nBytes);
    if (!pVolume)
        return FailVolume(QStringLiteral("the volume could not be allocated"));

    MCWaitCursor waitCursor;
    m_bBusy = true;
    // The frames are shared out to worker threads; each frame's slice is
    // written by one worker only, and the range is the lowest and highest
    // over all workers, so the volume does not depend on who did what.
    const size_t nWorkers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kVolumeMaxWorkers);
    std::vector<SampleRange> ranges(nWorkers);
    std::vector<std::vector<int32_t>> samples(nWorkers);
    MCWorkerPool pool{int(nWorkers)};
    // First pass: the samples as they are, with the range over every voxel
    // written. Frames without an image, and the part of a frame outside its own
    // size, stay 0. The progress window steps through a group of frames (on
    // this thread), then the workers copy them.
    float* pVoxels = pVolume.get();
    std::vector<std::pair<int32_t, int32_t>> written(nFrames, {0, 0}); // columns, rows per frame
    {
        MCProgressScope progress(m_pProgress, int(nFrames));
        const uint32_t nGroup = uint32_t(nWorkers) * kVolumeFramesPerWorker;
        for (uint32_t k0 = 0; k0 < nFrames; k0 += nGroup) {
            const uint32_t k1 = std::min(nFrames, k0 + nGroup);
            std::vector<MCFrame*> frames;
            for (uint32_t k = k0; k < k1; ++k) {
                progress.Step(QString::asprintf(kProgressProcessingFrame, int(k), int(nFrames)), int(k + 1));
                frames.push_back(m_series.GetFrame(k));
            }
            ForEachFrame(pool, k0, k1, nWorkers, [&](uint32_t k, size_t w) {
                written[k] = CopyFrameSamples(
                    frames[k - k0], nWidth, nHeight, pVoxels + size_t(k) * nSlice, ranges[w], samples[w]);
            });
        }
    }
    int32_t nLowest = std::numeric_limits<int32_t>::max();
    int32_t nHighest = std::numeric_limits<int32_t>::min();
    for (const SampleRange& range : ranges) {
        nLowest = std::min(nLowest, range.nLowest);
        nHighest = std::max(nHighest, range.nHighest);
    }
    // Second pass: (sample - min) / (max - min), 0 everywhere when min equals
    // max; 0 where nothing was written.
    const bool bFlat = nLowest >= nHighest;
    const float fLowest = bFlat ? 0.0f : float(nLowest);
    const float fDivisor = bFlat ? 1.0f : float(int64_t(nHighest) - int64_t(nLowest));
    ForEachFrame(pool, 0, nFrames, nWorkers, [&](uint32_t k, size_t) {
        float* pSlice = pVoxels + size_t(k) * nSlice;
        const auto [nColumns, nRows] = written[k];
        for (int32_t y = 0; y < nRows; ++y) {
            float* pRow = pSlice + size_t(y) * nWidth;
            if (bFlat) {
                std::fill(pRow, pRow + nColumns, 0.0f);
            } else {
                for (int32_t x = 0; x < nColumns; ++x)
                    pRow[x] = (pRow[x] - fLowest) / fDivisor;
            }
            std::fill(pRow + nColumns, pRow + nWidth, 0.0f);
        }
        std::fill(pSlice + size_t(nRows) * nWidth, pSlice + nSlice, 0.0f);
    });
    m_pVolume = std::move(pVolume);
    m_nVolumeWidth = nWidth;
    m_nVolumeHeight = nHeight;
    m_nVolumeDepth = nFrames;
    m_bBusy = false;
    return true;
}
