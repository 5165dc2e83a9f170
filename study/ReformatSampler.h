#pragma once

// Sampling of reformatted images: every raster point of a line, through every
// frame of the stack in display order, becomes one column and one row of a new
// image. Sampling takes the nearest pixel and copies it whole (1 to 4 bytes);
// there is no interpolation between frames. The image is then stretched to
// physical proportions by a bilinear resize.
//
// Several lines can be sampled in one pass over the frames, so each frame is
// fetched (and, in memory-saving mode, decoded) once per build. The functions
// keep no state and may run on any thread; the frame source decides what
// fetching a frame means.

#include "platform/PlatformTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class MCImage;
struct MCWindowLevel;

// The frames a reformatted image is cut through, in display order.
class MCReformatSource {
public:
    virtual ~MCReformatSource() = default;
    virtual uint32_t GetFrameCount() const = 0;
    // The image of the frame at a display position (decoded when needed), or
    // null; it stays valid until ReleaseImage of the same position.
    virtual const MCImage* AcquireImage(uint32_t nPosition) = 0;
    // The sampler is done with the frame at this position.
    virtual void ReleaseImage(uint32_t nPosition) = 0;
};

// One line to sample: its raster path and the image its samples go to, which
// must be as wide as the path and as high as the source has frames (made by
// CreateReformatImage).
struct ReformatTarget {
    std::span<const MPoint> path;
    MCImage* pImage = nullptr;
};

// A blank image for the samples of a path of nWidth points through nHeight
// frames, in the format of the first frame's image: its depth; at 16 bits
// filled with its minimum value and signed like it; at 8 bits with the colours
// of its palette. Null when the image cannot be made (no memory, a size below
// 1, or a depth other than 8, 16, 24 and 32).
std::unique_ptr<MCImage> CreateReformatImage(const MCImage& first, int32_t nWidth, int32_t nHeight);

// Row i of every target takes, at column j, the pixel of frame i at the path's
// point j moved by (i * shiftX / (n - 1), i * shiftY / (n - 1)) (integer
// division, n the frame count). A point outside a frame's own image, and every
// point of a frame that has no image or an image of another depth than the
// target's, keeps the target's fill. Every position is released once, also
// when an exception (a frame that runs out of memory as it is decoded) ends
// the pass.
void SampleReformatFrames(
    MCReformatSource& source, std::span<const ReformatTarget> targets, int32_t nShiftX, int32_t nShiftY);

// The image along a path as SampleReformatFrames, FinishReformatImage and then
// StretchReformatImage to nHeight rows at the path's own width make it, pixel
// for pixel, but built while the frames are sampled: each result row is
// interpolated from the two sampled rows it lies between, and the image of one
// row per frame is never made. For first images of 16, 24 and 32 bits; null
// for other depths, an empty path or when memory runs out before the first
// frame, and then no frame has been acquired from the source. An exception
// while the frames are sampled leaves after every position was released once.
std::unique_ptr<MCImage> SampleStretchedReformatImage(MCReformatSource& source, const MCImage& first,
    std::span<const MPoint> path, int32_t nHeight, const MCWindowLevel* pWindowLevel, int32_t nShiftX = 0,
    int32_t nShiftY = 0);

// The window of a sampled image (from the current frame, none: left as made),
// then its minimum and maximum recomputed from the samples.
void FinishReformatImage(MCImage& image, const MCWindowLevel* pWindowLevel);

// Rows of a reformatted image of nFrames frames at slice scale dSliceScale
// (frame step in units of the finer in-plane spacing) with shifts: with
// k = trunc(n * S + 0.5) and m = trunc(sqrt(shiftX^2 + shiftY^2) + 0.5),
// trunc(sqrt(k^2 + m^2) + 0.5).
int32_t GetReformatHeight(uint32_t nFrames, double dSliceScale, int32_t nShiftX = 0, int32_t nShiftY = 0);

// Resizes the image bilinearly to nWidth x nHeight unless it has that size
// already. A failed resize leaves the image without pixels (size 0); false then.
bool StretchReformatImage(MCImage& image, int32_t nWidth, int32_t nHeight);
