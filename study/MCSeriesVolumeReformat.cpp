// Reformatted images along lines drawn on an axial frame: the image along one
// segment (a paraxial line, a live paraxial, a piece of a panoramic line) and
// the panoramic image of a whole panoramic line.

#include "study/MCSeriesVolume.h"

#include "imaging/MCImage.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/MCVolumeSampling.h"
#include "study/ReformatSampler.h"

#include <cstdint>
#include <optional>

namespace {

// Stretches a sampled image to nWidth columns (the segment's length unless
// given) and the stack's height, both in units of the finer in-plane
// spacing, which go into the segment.
void StretchAlongSegment(MCImage& image, MCLineSegment& segment, const MCVolumeSampling& sampling,
    int32_t nShiftX, int32_t nShiftY, std::optional<int32_t> nWidth = std::nullopt)
{
    segment.SetImageSize(nWidth ? *nWidth : segment.GetReformatWidth(sampling.GetPixelScale()),
        GetReformatHeight(sampling.GetFrameCount(), sampling.GetSliceScale(), nShiftX, nShiftY));
    StretchReformatImage(image, segment.GetImageWidth(), segment.GetImageHeight());
}

} // namespace

std::unique_ptr<MCImage> MCSeriesVolume::ReformatAlongSegment(
    MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, MCBuildStatus& status)
{
    if (pSegment == nullptr || m_nFrames == 0)
        return nullptr;
    MCVolumeSampling sampling(*this, 1);
    if (sampling.GetFirstImage() == nullptr || pSegment->GetPath().empty())
        return nullptr;
    const std::span<const MPoint> paths[] = {pSegment->GetPath()};
    int nFailed = 0;
    auto images = sampling.Sample(0, paths, nShiftX, nShiftY, nFailed);
    if (nFailed > 0)
        status.AddNotEnoughMemory();
    std::unique_ptr<MCImage> image = std::move(images.front());
    if (image)
        StretchAlongSegment(*image, *pSegment, sampling, nShiftX, nShiftY);
    return image;
}

std::unique_ptr<MCImage> MCSeriesVolume::BuildPanoramicImage(MCPanoramicLine* pLine, MCBuildStatus& status)
{
    if (pLine == nullptr || pLine->Segments().empty() || m_nFrames == 0)
        return nullptr;
    // All segments are sampled in one pass over the frames.
    MCVolumeSampling sampling(*this, 1);
    if (sampling.GetFirstImage() == nullptr)
        return nullptr;
    std::vector<std::span<const MPoint>> paths;
    for (const auto& segment : pLine->Segments())
        paths.emplace_back(segment->GetPath());
    int nFailed = 0;
    auto images = sampling.Sample(0, paths, pLine->GetShiftX(), pLine->GetShiftY(), nFailed);
    for (int i = 0; i < nFailed; ++i)
        status.AddNotEnoughMemory();

    // The kept images, each with its segment's column scale. The columns
    // follow the length along the line, joints included, so that a place
    // along it (a paraxial's station) lies at its column. An image whose
    // stretch failed has no pixels and contributes no columns.
    const std::vector<int32_t> widths = pLine->PanoramicColumnWidths(sampling.GetPixelScale());
    std::vector<std::unique_ptr<MCImage>> kept;
    int64_t nTotalWidth = 0;
    int32_t nHeight = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        if (!images[i])
            continue;
        MCLineSegment& segment = *pLine->Segments()[i];
        StretchAlongSegment(*images[i], segment, sampling, pLine->GetShiftX(), pLine->GetShiftY(), widths[i]);
        const int32_t width = images[i]->GetRawImage() != nullptr ? images[i]->GetWidth() : 0;
        segment.SetColumnScale(double(width) / double(segment.GetPathCount()));
        if (width <= 0)
            continue;
        nTotalWidth += width;
        if (nHeight == 0)
            nHeight = images[i]->GetHeight();
        kept.push_back(std::move(images[i]));
    }
    if (kept.empty() || nTotalWidth > INT32_MAX || nHeight <= 0)
        return nullptr;

    // The first image on a canvas of the total width (opaque black where
    // nothing is pasted), the others pasted left to right.
    int32_t nColumn = kept.front()->GetWidth();
    std::unique_ptr<MCImage> panoramic = std::move(kept.front());
    if ((panoramic->GetWidth() != nTotalWidth || panoramic->GetHeight() != nHeight)
        && !panoramic->ResizeCanvas(int32_t(nTotalWidth), nHeight, 0xFF000000u)) {
        status.AddNotEnoughMemory();
        return nullptr;
    }
    for (size_t i = 1; i < kept.size(); ++i) {
        panoramic->PasteAt(*kept[i], nColumn);
        nColumn += kept[i]->GetWidth();
    }
    return panoramic;
}
