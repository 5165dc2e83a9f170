#include "study/ReformatSampler.h"

#include "imaging/MCImage.h"
#include "imaging/MCWindowLevel.h"
#include "imaging/RawImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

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
    for (size_t j = 0; j < path.size(); ++j) {
        const int64_t x = path[j].x + dx;
        const int64_t y = path[j].y + dy;
        if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight)
            continue;
        std::memcpy(row + j * kBytes, frame + size_t(y * frameWidth + x) * kBytes, kBytes);
    }
}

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

void SampleReformatFrames(
    MCReformatSource& source, std::span<const ReformatTarget> targets, int32_t nShiftX, int32_t nShiftY)
{
    const uint32_t n = source.GetFrameCount();
    for (uint32_t i = 0; i < n; ++i) {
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
                if (to == nullptr || to->nBitsPerPixel != bits || frameWidth < 1 || frameHeight < 1)
                    continue;
                const int64_t width = to->nWidth;
                if (int64_t(i) >= int64_t(to->nHeight) || size_t(width) < target.path.size())
                    continue;
                const int bytes = bits / 8;
                uint8_t* row = GetRawImagePixels(to) + size_t(i) * size_t(width) * size_t(bytes);
                SampleRow(bytes, pixels, frameWidth, frameHeight, target.path, dx, dy, row);
            }
        }
        source.ReleaseImage(i);
    }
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
    ComputeRawImageMinMax(block);
}

int32_t GetReformatHeight(uint32_t nFrames, double dSliceScale, int32_t nShiftX, int32_t nShiftY)
{
    const double k = std::trunc(double(nFrames) * dSliceScale + 0.5);
    if (nShiftX == 0 && nShiftY == 0)
        return SaturatingTrunc(k);
    const double sx = nShiftX, sy = nShiftY;
    const double m = std::trunc(std::sqrt(sx * sx + sy * sy) + 0.5);
    return SaturatingTrunc(std::sqrt(k * k + m * m) + 0.5);
}

bool StretchReformatImage(MCImage& image, int32_t nWidth, int32_t nHeight)
{
    const _MRAWIMAGE* block = image.GetRawImage();
    if (block != nullptr && block->nWidth == nWidth && block->nHeight == nHeight)
        return true;
    return image.Resize(nWidth, nHeight, kResizeBilinear);
}
