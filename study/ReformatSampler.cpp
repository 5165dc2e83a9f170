/*
 * Turns a stack of frames into reformatted images by copying, for each frame, the pixels under a
 * line's raster path into one row of the result. SampleReformatFrames fills targets made by
 * CreateReformatImage in one pass, and FinishReformatImage and StretchReformatImage then set the
 * window and range and give the physical height. SampleStretchedReformatImage does the same work
 * while it samples: it keeps only two sampled rows and writes the stretched rows as each frame
 * arrives. PassReleases pairs the passes' AcquireImage calls with ReleaseImage, also when an
 * exception cuts a pass short.
 */
#include "study/ReformatSampler.h"

#include "imaging/MCImage.h"
#include "imaging/MCWindowLevel.h"
#include "imaging/RawImage.h"
#include "imaging/RawImageResize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The !(v > 0.0) test is also true for NaN, so NaN, zero and negatives all give 0; values at or
// beyond the int32 maximum saturate instead of overflowing the cast.
int32_t SaturatingTrunc(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Copies the pixels of one frame along one path into one output row; points
// outside the frame keep the fill.
template <size_t kBytes>
void SampleRow(const uint8_t* frame, int64_t frameWidth, int64_t frameHeight, std::span<const MPoint> path,
    int64_t dx, int64_t dy, uint8_t* row)
{
    // Column j of the row takes point j of the shifted path. A point that falls outside the frame
    // is skipped and keeps the row's fill: with frameWidth 512, x = 512 is skipped.
    for (size_t j = 0; j < path.size(); ++j) {
        const int64_t x = path[j].x + dx;
        const int64_t y = path[j].y + dy;
        if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight)
            continue;
        // Frame pixels are read row-major at kBytes per pixel with no row padding, so pixel (x, y)
        // starts at byte (y * frameWidth + x) * kBytes.
        std::memcpy(row + j * kBytes, frame + size_t(y * frameWidth + x) * kBytes, kBytes);
    }
}

// Dispatches the runtime byte count to a fixed-size copy; any other count leaves the row
// untouched.
void SampleRow(int bytes, const uint8_t* frame, int64_t frameWidth, int64_t frameHeight,
    std::span<const MPoint> path, int64_t dx, int64_t dy, uint8_t* row)
{
    switch (bytes) {
    case 1:
        SampleRow<1>(frame, frameWidth, frameHeight, path, dx, dy, row);
        break;
    case 2:
        SampleRow<2>(frame, frameWidth, frameHeight, path, dx, dy, row);
        break;
    case 3:
        SampleRow<3>(frame, frameWidth, frameHeight, path, dx, dy, row);
        break;
    case 4:
        SampleRow<4>(frame, frameWidth, frameHeight, path, dx, dy, row);
        break;
    default:
        break;
    }
}

} // namespace

std::unique_ptr<MCImage> CreateReformatImage(const MCImage& first, int32_t nWidth, int32_t nHeight)
{
    const _MRAWIMAGE* source = first.GetRawImage();
    if (source == nullptr || nWidth < 1 || nHeight < 1)
        return nullptr;
    const int bits = source->nBitsPerPixel;
    // At 16 bits the blank image starts at the first frame's minimum, so unsampled points read as
    // its lowest value; other depths start at 0.
    auto image = CreateImage(nWidth, nHeight, bits, bits == 16 ? int32_t(source->nMinValue) : 0);
    if (!image || image->GetRawImage() == nullptr)
        return nullptr;
    _MRAWIMAGE* block = image->GetRawImage();
    if (bits == 8) {
        // The colours of the first image's palette; the fourth byte stays 0.
        const uint8_t* from = GetRawImagePalette(source);
        uint8_t* to = GetRawImagePalette(block);
        for (uint32_t i = 0; i < kRawImagePaletteEntries; ++i) {
            std::memcpy(to + 4 * i, from + 4 * i, 3);
            to[4 * i + 3] = 0;
        }
    } else if (bits == 16) {
        block->bSigned = source->bSigned ? 1 : 0;
    }
    return image;
}

namespace {

// The positions of a pass over the frames, each released once: in order as the
// pass goes, and those it did not reach when it ends early.
class PassReleases {
public:
    explicit PassReleases(MCReformatSource& source)
        : m_source(source)
    {
    }
    // Releases every position from m_nNext to the end, including positions never acquired, so a
    // pass cut short at frame i still releases i and all later positions. After a complete pass
    // m_nNext equals the count, and nothing more is released.
    ~PassReleases()
    {
        for (const uint32_t n = m_source.GetFrameCount(); m_nNext < n; ++m_nNext)
            m_source.ReleaseImage(m_nNext);
    }
    PassReleases(const PassReleases&) = delete;
    PassReleases& operator=(const PassReleases&) = delete;

    void Release(uint32_t nPosition)
    {
        m_source.ReleaseImage(nPosition);
        // Positions are released in increasing order, so m_nNext marks the first position the
        // destructor still owes.
        m_nNext = nPosition + 1;
    }

private:
    MCReformatSource& m_source;
    uint32_t m_nNext = 0;
};

} // namespace

void SampleReformatFrames(
    MCReformatSource& source, std::span<const ReformatTarget> targets, int32_t nShiftX, int32_t nShiftY)
{
    const uint32_t n = source.GetFrameCount();
    PassReleases releases(source);
    for (uint32_t i = 0; i < n; ++i) {
        // The shift grows linearly with the frame index, using integer division. With n = 5 and
        // nShiftX = 10, frame 2 moves by 2 * 10 / 4 = 5 and the last frame by the full 10. A
        // single frame is never shifted.
        const int64_t dx = n > 1 ? int64_t(i) * nShiftX / int64_t(n - 1) : 0;
        const int64_t dy = n > 1 ? int64_t(i) * nShiftY / int64_t(n - 1) : 0;
        const MCImage* frame = source.AcquireImage(i);
        const _MRAWIMAGE* from = frame != nullptr ? frame->GetRawImage() : nullptr;
        if (from != nullptr) {
            // Each frame is checked on its own: its size and depth decide.
            const int64_t frameWidth = from->nWidth;
            const int64_t frameHeight = from->nHeight;
            const int bits = from->nBitsPerPixel;
            const uint8_t* pixels = GetRawImagePixels(from);
            for (const ReformatTarget& target : targets) {
                _MRAWIMAGE* to = target.pImage != nullptr ? target.pImage->GetRawImage() : nullptr;
                // A target of another depth, or a frame without pixels, is skipped for this frame
                // only; the other targets still take the frame.
                if (to == nullptr || to->nBitsPerPixel != bits || frameWidth < 1 || frameHeight < 1)
                    continue;
                const int64_t width = to->nWidth;
                // Row i must exist and the row must hold the whole path; otherwise the write would
                // run past the target's pixels.
                if (int64_t(i) >= int64_t(to->nHeight) || size_t(width) < target.path.size())
                    continue;
                const int bytes = bits / 8;
                // Row i starts i * width * bytes into the target's pixels, which are laid out one
                // unpadded row after another.
                uint8_t* row = GetRawImagePixels(to) + size_t(i) * size_t(width) * size_t(bytes);
                SampleRow(bytes, pixels, frameWidth, frameHeight, target.path, dx, dy, row);
            }
        }
        // Each frame is released after all targets have read it, so it is fetched once per pass
        // whatever the number of targets.
        releases.Release(i);
    }
}

namespace {

// Interpolates one result row between two sampled rows as the bilinear
// resizer does for an unchanged width (the column fraction is 0, so only the
// two row weights count), truncated and kept within the sample type.
template <typename Sample>
void InterpolateRow(const uint8_t* pRow0, const uint8_t* pRow1, double fy, size_t nValues, uint8_t* pOut)
{
    // Only the two row weights matter. For example, fy = 0.25 with samples 100 (r0) and 200 (r1)
    // gives 100 * 0.75 + 200 * 0.25 = 125.
    const double w00 = (1 - fy) * 1.0, w10 = fy * 1.0;
    constexpr int64_t lo = std::numeric_limits<Sample>::min(), hi = std::numeric_limits<Sample>::max();
    const auto* r0 = reinterpret_cast<const Sample*>(pRow0);
    const auto* r1 = reinterpret_cast<const Sample*>(pRow1);
    auto* out = reinterpret_cast<Sample*>(pOut);
    for (size_t k = 0; k < nValues; ++k)
        out[k] = Sample(ClampResizedSample(double(r0[k]) * w00 + double(r1[k]) * w10, lo, hi));
}

// The sampled image's lowest and highest value as ComputeRawImageMinMax gives
// them, from the raw extremes of its samples.
void SampledRange(bool bSigned, int32_t nLowest, int32_t nHighest, _MRAWIMAGE& header)
{
    // For unsigned samples the highest value is raised to at least 255, and when it ends up
    // exactly 255 the lowest is set to 0. For example, samples within 10..200 give the range
    // 0..255, while a highest value of 300 leaves the lowest as it was.
    if (!bSigned) {
        nHighest = std::max(nHighest, 255);
        if (nHighest == 255)
            nLowest = 0;
    }
    header.nMinValue = nLowest;
    header.nMaxValue = nHighest;
}

} // namespace

std::unique_ptr<MCImage> SampleStretchedReformatImage(MCReformatSource& source, const MCImage& first,
    std::span<const MPoint> path, int32_t nHeight, const MCWindowLevel* pWindowLevel, int32_t nShiftX,
    int32_t nShiftY)
{
    const _MRAWIMAGE* pFirst = first.GetRawImage();
    const uint32_t n = source.GetFrameCount();
    // Every early return happens before PassReleases exists, so no frame has been acquired or
    // released.
    if (pFirst == nullptr || n == 0 || path.empty() || nHeight < 1 || path.size() > size_t(INT32_MAX))
        return nullptr;
    const int bits = pFirst->nBitsPerPixel;
    if (bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    const int32_t width = int32_t(path.size());
    const int bytes = bits / 8;
    const size_t rowBytes = path.size() * size_t(bytes);
    // The result, with the header the sampled image would hand to the resizer,
    // and the rows it is made from: all of them before the first frame.
    std::unique_ptr<MCImage> image;
    // The other source row of a result row is taken from the previous frame's buffer, so two
    // sampled rows are all the pass keeps.
    std::vector<uint8_t> rows[2];
    std::vector<MLinearTap> taps;
    try {
        image = CreateImage(width, nHeight, bits, 0);
        if (!image || image->GetRawImage() == nullptr)
            return nullptr;
        rows[0].resize(rowBytes);
        rows[1].resize(rowBytes);
        // One tap per result row: the two source row indices i0 and i1 and the fraction f between
        // them, for n frames stretched to nHeight rows.
        taps = LinearResizeTaps(int32_t(std::min<uint32_t>(n, INT32_MAX)), nHeight);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    _MRAWIMAGE* block = image->GetRawImage();
    const bool bSigned = bits == 16 && pFirst->bSigned;
    block->bSigned = bSigned ? 1 : 0;
    if (pWindowLevel != nullptr) {
        block->nWindowCenter = pWindowLevel->m_nCenter;
        block->nWindowWidth = pWindowLevel->m_nWidth;
    }
    // At 16 bits, points outside a frame read as the first image's minimum, as in
    // CreateReformatImage; at other depths they read as zero bytes.
    const uint16_t fill = bits == 16 ? uint16_t(int32_t(pFirst->nMinValue)) : 0;
    PassReleases releases(source);
    // The start values are beaten by any real sample. 65535 is at or above every 16-bit value, and
    // -65535 is below every signed one; unsigned samples start the highest at 0.
    int32_t nLowest = 65535, nHighest = bSigned ? -65535 : 0;
    uint8_t* out = GetRawImagePixels(block);
    size_t j = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Row i of the sampled image: the fill, then the frame's pixels.
        uint8_t* row = rows[i % 2].data();
        if (bits == 16)
            std::fill_n(reinterpret_cast<uint16_t*>(row), path.size(), fill);
        else
            std::memset(row, 0, rowBytes);
        const int64_t dx = n > 1 ? int64_t(i) * nShiftX / int64_t(n - 1) : 0;
        const int64_t dy = n > 1 ? int64_t(i) * nShiftY / int64_t(n - 1) : 0;
        const MCImage* frame = source.AcquireImage(i);
        const _MRAWIMAGE* from = frame != nullptr ? frame->GetRawImage() : nullptr;
        if (from != nullptr && from->nBitsPerPixel == bits && from->nWidth >= 1 && from->nHeight >= 1)
            SampleRow(bytes, GetRawImagePixels(from), from->nWidth, from->nHeight, path, dx, dy, row);
        releases.Release(i);
        // The extremes come from the raw sampled values, fill included, before any interpolation.
        if (bits == 16) {
            for (size_t k = 0; k < path.size(); ++k) {
                uint16_t s;
                std::memcpy(&s, row + 2 * k, 2);
                const int32_t v = bSigned ? int32_t(int16_t(s)) : int32_t(s);
                nLowest = std::min(nLowest, v);
                nHighest = std::max(nHighest, v);
            }
        }
        // Every result row whose lower source row this is.
        for (; j < taps.size() && uint32_t(taps[j].i1) == i; ++j) {
            // A tap whose i0 equals i uses the current row as both sources; otherwise its lower
            // row is the previous frame's buffer.
            const uint8_t* r0 = uint32_t(taps[j].i0) == i ? row : rows[(i + 1) % 2].data();
            uint8_t* o = out + j * rowBytes;
            // At 24 and 32 bits each byte is interpolated as its own 8-bit value, so rowBytes
            // values are passed here rather than path.size().
            if (bits != 16)
                InterpolateRow<uint8_t>(r0, row, taps[j].f, rowBytes, o);
            else if (bSigned)
                InterpolateRow<int16_t>(r0, row, taps[j].f, path.size(), o);
            else
                InterpolateRow<uint16_t>(r0, row, taps[j].f, path.size(), o);
        }
    }
    // The resizer keeps its results within the sampled image's range.
    _MRAWIMAGE sampled = *block;
    if (bits == 16)
        SampledRange(bSigned, nLowest, nHighest, sampled);
    int64_t lo, hi;
    GetResizeSampleLimits(&sampled, lo, hi);
    // Interpolation kept the values only within the sample type, so the whole 16-bit image is
    // clamped again to the limits of the sampled range.
    if (bits == 16) {
        auto clampAll = [&](auto* samples) {
            for (size_t k = 0, count = size_t(width) * size_t(nHeight); k < count; ++k)
                samples[k]
                    = std::remove_reference_t<decltype(*samples)>(std::clamp<int64_t>(samples[k], lo, hi));
        };
        if (bSigned)
            clampAll(reinterpret_cast<int16_t*>(out));
        else
            clampAll(reinterpret_cast<uint16_t*>(out));
    }
    FinishDerivedRawImage(block, &sampled);
    return image;
}

void FinishReformatImage(MCImage& image, const MCWindowLevel* pWindowLevel)
{
    _MRAWIMAGE* block = image.GetRawImage();
    if (block == nullptr)
        return;
    if (pWindowLevel != nullptr) {
        block->nWindowCenter = pWindowLevel->m_nCenter;
        block->nWindowWidth = pWindowLevel->m_nWidth;
    }
    // The range is recomputed from the samples, so it covers the fill as well as the frames'
    // pixels.
    ComputeRawImageMinMax(block);
}

int32_t GetReformatHeight(uint32_t nFrames, double dSliceScale, int32_t nShiftX, int32_t nShiftY)
{
    // k is the stack height in rows: 40 frames at slice scale 2.5 give trunc(100.5) = 100.
    const double k = std::trunc(double(nFrames) * dSliceScale + 0.5);
    if (nShiftX == 0 && nShiftY == 0)
        return SaturatingTrunc(k);
    const double sx = nShiftX, sy = nShiftY;
    // With shifts, the height is the diagonal. Shifts of 30 and 40 give m = 50, and with k = 100
    // the result is trunc(sqrt(12500) + 0.5) = trunc(112.3) = 112.
    const double m = std::trunc(std::sqrt(sx * sx + sy * sy) + 0.5);
    return SaturatingTrunc(std::sqrt(k * k + m * m) + 0.5);
}

bool StretchReformatImage(MCImage& image, int32_t nWidth, int32_t nHeight)
{
    const _MRAWIMAGE* block = image.GetRawImage();
    // An image that already has the size is returned as it is, without a resize.
    if (block != nullptr && block->nWidth == nWidth && block->nHeight == nHeight)
        return true;
    return image.Resize(nWidth, nHeight, kResizeBilinear);
}
