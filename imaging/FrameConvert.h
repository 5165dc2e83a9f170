#pragma once

// Conversions of one stored frame into the samples a frame image is built from:
// colour frames to interleaved RGB (or RGBA), packed 12-bit and 8-bit samples to
// 16-bit ones, the value range of a 16-bit frame, and palettes of any length to
// the entry count an image needs. Every function checks the stored length first:
// a frame shorter than its description gives no buffer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Memory.h"

// The colour model of a frame, from its Photometric Interpretation.
enum class FramePhotometric {
    kMonochrome,
    kPaletteColor,
    kRgb,
    kArgb,
    kYbrFull,
    kYbrFull422,
    kYbrPartial422,
    kYbrIct,
    kCmyk,
    kOther, // YBR_RCT, HSV, RGBA, ...: not converted
};

// Where the samples of a colour frame lie.
enum class FrameSampleOrder {
    kInterleaved, // pixel after pixel
    kPlanar, // plane after plane (Planar Configuration 1, and every RLE frame)
    kDecodedRgb, // a JPEG or JPEG 2000 decoder's output: interleaved RGB already
};

struct MColorFrameSpec {
    size_t nRows = 0;
    size_t nColumns = 0;
    FramePhotometric photometric = FramePhotometric::kMonochrome;
    FrameSampleOrder order = FrameSampleOrder::kInterleaved;
};

// Bytes per pixel of the converted frame: 1 (grey, palette), 3 (RGB) or 4 (RGBA
// from ARGB and CMYK); 0 when the model is not converted.
int ConvertedBytesPerPixel(FramePhotometric photometric, FrameSampleOrder order);

// An 8-bit frame as interleaved bytes into a caller's buffer of
// ConvertedFrameBytes(shape) bytes: grey and palette indices copied, RGB
// interleaved, ARGB reordered to R, G, B, A, YCbCr models through the YCbCr
// equations (truncated, limited to 0..255), CMYK to R, G, B, 0. False (nothing
// written) when the model is not converted or the frame is shorter than its
// description needs.
bool ConvertColorFrameInto(
    const uint8_t* pFrame, size_t nFrameBytes, const MColorFrameSpec& shape, uint8_t* pOut);
// Bytes of a converted frame; 0 when the model is not converted.
size_t ConvertedFrameBytes(const MColorFrameSpec& shape);

// One pixel of the YCbCr equations (full range), as the converter computes it.
void YbrFullToRgb(int y, int cb, int cr, uint8_t* pRgb);

// Packed 12-bit samples: every three bytes b0, b1, b2 give b0 + 256 (b1 mod 16)
// and b1 / 16 + 16 b2. Exactly nValues values; bytes past nPackedBytes count as 0
// and are never read. Null when memory is short.
MMallocPtr<uint16_t> UnpackPacked12Bit(const uint8_t* pPacked, size_t nPackedBytes, size_t nValues);
void UnpackPacked12BitInto(const uint8_t* pPacked, size_t nPackedBytes, size_t nValues, uint16_t* pOut);

// rows x columns 16-bit samples of a frame of 8, 12 (packed) or 16 bits allocated.
// Null for other depths, a frame shorter than the samples need, or short memory.
MMallocPtr<uint16_t> ConvertTo16BitSampleBuffer(
    const uint8_t* pFrame, size_t nFrameBytes, size_t nPixels, int nBitsAllocated);
// The same into a caller's buffer of nPixels samples; false (nothing written)
// where the buffer form gives null for other reasons than memory.
bool ConvertTo16BitSamplesInto(
    const uint8_t* pFrame, size_t nFrameBytes, size_t nPixels, int nBitsAllocated, uint16_t* pOut);

// Limits a 16-bit frame's values may be clamped to and a padding value that does
// not count for the range.
struct MFrameRangeRules {
    bool bSigned = false;
    std::optional<int32_t> padding;
    std::optional<int32_t> smallest;
    std::optional<int32_t> largest;
};

struct MFrameRange {
    int32_t nLowest = 0;
    int32_t nHighest = 0;
};

// Lowest and highest value of a 16-bit frame: padding values left out; without a
// padding value, samples are first clamped in place into [smallest, largest] when
// both limits are given and not both 0. Unsigned frames then take the range
// rule (highest below 255: 0..255; highest 255: lowest 0; highest below lowest:
// lowest 0). pAll, when given, receives in the same pass the lowest and highest
// of all samples (after the clamping, padding included, no range rule).
MFrameRange ComputeFrameRange16Samples(
    uint16_t* pSamples, size_t nCount, const MFrameRangeRules& rules, MFrameRange* pAll = nullptr);

// The same while the samples are copied from pSource (nCount little-endian
// 16-bit samples) to pSamples: one pass over the samples where nothing is
// clamped.
MFrameRange CopyFrameRange16Samples(const uint8_t* pSource, uint16_t* pSamples, size_t nCount,
    const MFrameRangeRules& rules, MFrameRange* pAll = nullptr);

// The same for 8-bit (and colour) bytes: padding bytes left out, then the range rule.
MFrameRange ComputeFrameRange8Bytes(const uint8_t* pBytes, size_t nCount, std::optional<int32_t> padding);

// Applies the range rule of unsigned and 8-bit frames.
MFrameRange ApplyRangeRule(MFrameRange range);

// A palette of exactly nEntries bytes from a decoded 8-bit palette of nHave
// entries (null: none): entries that the source lacks take their own index (low
// 8 bits). Null when memory is short.
MMallocPtr<uint8_t> FitPalette(const uint8_t* pPalette, size_t nHave, size_t nEntries);
