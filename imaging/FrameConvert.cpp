/*
 * Converts stored frame bytes into the buffers images are built from, and measures sample ranges.
 * Colour conversion checks the output size through ConvertedFrameBytes and the input length
 * through InputBytesNeeded, then copies or reorders per photometric model, the YCbCr models going
 * through YbrToRgb and Clamp255. 8-, 12- and 16-bit samples become 16-bit ones through
 * StoredSampleBytes and the 12-bit unpacker. The 16-bit range functions either clamp in place and
 * then scan, or copy and scan in one pass through ScanSampleRange, which picks an AVX2 or baseline
 * build of the same loop at run time; unsigned and 8-bit results go through ApplyRangeRule.
 */
#include "imaging/FrameConvert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Start values of a range: lowest from this and highest from its negation, so any real sample
// replaces both; when a frame has no samples or only padding the range keeps them, and
// ApplyRangeRule then turns an unsigned one into 0..255.
constexpr int32_t kRangeStart = 268435455;

uint8_t Clamp255(double value)
{
    // 254.7 gives 254 and -3.9 gives -3, which then clamps to 0.
    const long v = long(value); // truncation toward zero
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The YCbCr equations with the chroma offsets already removed.
void YbrToRgb(double y, double cb, double cr, uint8_t* pRgb)
{
    pRgb[0] = Clamp255(y + 1.402 * cr);
    pRgb[1] = Clamp255(y - 0.34414 * cb - 0.71414 * cr);
    pRgb[2] = Clamp255(y + 1.772 * cb);
}

size_t InputBytesNeeded(const MColorFrameSpec& shape)
{
    const size_t n = shape.nRows * shape.nColumns;
    // Decoder output is already interleaved: one byte per pixel for grey and palette frames, three
    // for the rest.
    if (shape.order == FrameSampleOrder::kDecodedRgb)
        return shape.photometric == FramePhotometric::kMonochrome
                || shape.photometric == FramePhotometric::kPaletteColor
            ? n
            : 3 * n;
    switch (shape.photometric) {
    case FramePhotometric::kMonochrome:
    case FramePhotometric::kPaletteColor:
        return n;
    case FramePhotometric::kRgb:
    case FramePhotometric::kYbrFull:
    case FramePhotometric::kYbrIct:
        return 3 * n;
    case FramePhotometric::kArgb:
    case FramePhotometric::kCmyk:
        return 4 * n;
    case FramePhotometric::kYbrFull422:
    case FramePhotometric::kYbrPartial422:
        // Planar: Y plane, then Cb and Cr planes of half (rounded up) the columns.
        if (shape.order == FrameSampleOrder::kPlanar)
            return n + 2 * shape.nRows * ((shape.nColumns + 1) / 2);
        return 2 * n;
    case FramePhotometric::kOther:
        break;
    }
    // kOther is turned away earlier by ConvertedFrameBytes unless the frame is decoder output.
    return 0;
}

// YBR_FULL_422 and YBR_PARTIAL_422: two pixels share one Cb and one Cr.
void Convert422(const uint8_t* in, uint8_t* out, const MColorFrameSpec& shape, int yOffset)
{
    const size_t rows = shape.nRows;
    const size_t cols = shape.nColumns;
    // Rounded up: 5 columns give 3 chroma samples per row.
    const size_t halfCols = (cols + 1) / 2;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t j = 0; j < cols; ++j) {
            int y, cb, cr;
            if (shape.order == FrameSampleOrder::kPlanar) {
                y = in[r * cols + j];
                // Pixels j and j+1 (j even) share the chroma at j / 2 of each half-width plane
                // row.
                cb = in[rows * cols + r * halfCols + j / 2];
                cr = in[rows * cols + rows * halfCols + r * halfCols + j / 2];
            } else {
                // Interleaved rows hold two bytes per pixel; each pixel pair is stored as Y, Y,
                // Cb, Cr.
                const uint8_t* row = in + r * 2 * cols;
                const size_t pair = 4 * (j / 2);
                y = row[pair + j % 2];
                // With an odd column count the last pixel has no chroma of its
                // own in the row: it takes its left neighbour's, or none.
                if (pair + 3 < 2 * cols) {
                    cb = row[pair + 2];
                    cr = row[pair + 3];
                } else if (pair >= 4) {
                    cb = row[pair - 2];
                    cr = row[pair - 1];
                } else {
                    cb = cr = 128;
                }
            }
            // Partial-range frames pass yOffset 16; chroma is centred on 128 in both.
            YbrToRgb(double(y - yOffset), double(cb - 128), double(cr - 128), out + 3 * (r * cols + j));
        }
    }
}

} // namespace

void YbrFullToRgb(int y, int cb, int cr, uint8_t* pRgb)
{
    YbrToRgb(double(y), double(cb - 128), double(cr - 128), pRgb);
}

int ConvertedBytesPerPixel(FramePhotometric photometric, FrameSampleOrder order)
{
    switch (photometric) {
    case FramePhotometric::kMonochrome:
    case FramePhotometric::kPaletteColor:
        return 1;
    case FramePhotometric::kArgb:
    case FramePhotometric::kCmyk:
        // ARGB and CMYK keep four bytes unless a decoder has already made them RGB.
        return order == FrameSampleOrder::kDecodedRgb ? 3 : 4;
    case FramePhotometric::kOther:
        // Other models are only taken as decoder RGB.
        return order == FrameSampleOrder::kDecodedRgb ? 3 : 0;
    default:
        return 3;
    }
}

size_t ConvertedFrameBytes(const MColorFrameSpec& shape)
{
    const int outPerPixel = ConvertedBytesPerPixel(shape.photometric, shape.order);
    const size_t n = shape.nRows * shape.nColumns;
    // Frames of no pixels or more than UINT32_MAX / 4 pixels give 0, so callers see them as not
    // converted.
    if (outPerPixel == 0 || n == 0 || n > UINT32_MAX / 4)
        return 0;
    return n * size_t(outPerPixel);
}

bool ConvertColorFrameInto(
    const uint8_t* pFrame, size_t nFrameBytes, const MColorFrameSpec& shape, uint8_t* pOut)
{
    const size_t outBytes = ConvertedFrameBytes(shape);
    const size_t n = shape.nRows * shape.nColumns;
    if (pFrame == nullptr || pOut == nullptr || outBytes == 0 || nFrameBytes < InputBytesNeeded(shape))
        return false;
    uint8_t* o = pOut;
    const uint8_t* in = pFrame;
    const bool planar = shape.order == FrameSampleOrder::kPlanar;

    // outBytes equals n only at one byte per pixel, so grey and palette indices are copied as
    // stored.
    if (shape.order == FrameSampleOrder::kDecodedRgb || outBytes == n) {
        std::memcpy(o, in, outBytes);
    } else {
        switch (shape.photometric) {
        case FramePhotometric::kRgb:
            if (planar) {
                for (size_t k = 0; k < n; ++k) {
                    o[3 * k] = in[k];
                    o[3 * k + 1] = in[n + k];
                    o[3 * k + 2] = in[2 * n + k];
                }
            } else {
                std::memcpy(o, in, outBytes);
            }
            break;
        case FramePhotometric::kArgb:
            for (size_t k = 0; k < n; ++k) {
                // Output is R, G, B, A; in planar frames the alpha plane comes first, so colour c
                // is read from plane c + 1.
                const uint8_t a = planar ? in[k] : in[4 * k];
                for (int c = 0; c < 3; ++c)
                    o[4 * k + c] = planar ? in[(c + 1) * n + k] : in[4 * k + c + 1];
                o[4 * k + 3] = a;
            }
            break;
        case FramePhotometric::kYbrFull:
            for (size_t k = 0; k < n; ++k) {
                const int y = planar ? in[k] : in[3 * k];
                const int cb = planar ? in[n + k] : in[3 * k + 1];
                const int cr = planar ? in[2 * n + k] : in[3 * k + 2];
                YbrFullToRgb(y, cb, cr, o + 3 * k);
            }
            break;
        case FramePhotometric::kYbrFull422:
            Convert422(in, o, shape, 0);
            break;
        case FramePhotometric::kYbrPartial422:
            Convert422(in, o, shape, 16);
            break;
        case FramePhotometric::kYbrIct:
            // Chroma as stored; planar frames hold signed bytes.
            for (size_t k = 0; k < n; ++k) {
                // No 128 offset is removed here, unlike the YBR_FULL path.
                const double y = planar ? double(int8_t(in[k])) : double(in[3 * k]);
                const double cb = planar ? double(int8_t(in[n + k])) : double(in[3 * k + 1]);
                const double cr = planar ? double(int8_t(in[2 * n + k])) : double(in[3 * k + 2]);
                YbrToRgb(y, cb, cr, o + 3 * k);
            }
            break;
        case FramePhotometric::kCmyk:
            for (size_t k = 0; k < n; ++k) {
                const int c = planar ? in[k] : in[4 * k];
                const int m = planar ? in[n + k] : in[4 * k + 1];
                const int y = planar ? in[2 * n + k] : in[4 * k + 2];
                const int key = planar ? in[3 * n + k] : in[4 * k + 3];
                // C 100 with K 200 gives max(0, -45) = 0; C 0 with K 0 gives 255.
                o[4 * k] = uint8_t(std::max(0, 255 - c - key));
                o[4 * k + 1] = uint8_t(std::max(0, 255 - m - key));
                o[4 * k + 2] = uint8_t(std::max(0, 255 - y - key));
                o[4 * k + 3] = 0;
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

MMallocPtr<uint16_t> UnpackPacked12Bit(const uint8_t* pPacked, size_t nPackedBytes, size_t nValues)
{
    MMallocPtr<uint16_t> out = MallocBlock<uint16_t>(nValues * sizeof(uint16_t));
    // A null source with zero bytes is allowed and gives all zeros through byteAt.
    if (!out || (pPacked == nullptr && nPackedBytes > 0))
        return nullptr;
    UnpackPacked12BitInto(pPacked, nPackedBytes, nValues, out.get());
    return out;
}

void UnpackPacked12BitInto(const uint8_t* pPacked, size_t nPackedBytes, size_t nValues, uint16_t* o)
{
    auto byteAt = [&](size_t i) -> unsigned { return i < nPackedBytes ? pPacked[i] : 0u; };
    for (size_t v = 0; v < nValues; v += 2) {
        const size_t g = 3 * (v / 2);
        const unsigned b0 = byteAt(g), b1 = byteAt(g + 1), b2 = byteAt(g + 2);
        // Bytes 18, 52, 86 give 18 + 256 x 4 = 1042 and 3 + 16 x 86 = 1379.
        o[v] = uint16_t(b0 + 256 * (b1 % 16));
        // With an odd count the last group yields only its first value.
        if (v + 1 < nValues)
            o[v + 1] = uint16_t(b1 / 16 + 16 * b2);
    }
}

namespace {

// Stored bytes a frame of nPixels samples needs; 0 for a depth not converted.
size_t StoredSampleBytes(size_t nPixels, int nBitsAllocated)
{
    switch (nBitsAllocated) {
    case 8:
        return nPixels;
    case 12:
        // Odd counts truncate: 5 samples get 7 bytes, and the fifth value's second byte, at index
        // 7, lies past them and counts as 0.
        return 3 * nPixels / 2;
    case 16:
        return 2 * nPixels;
    default:
        return 0;
    }
}

} // namespace

bool ConvertTo16BitSamplesInto(
    const uint8_t* pFrame, size_t nFrameBytes, size_t nPixels, int nBitsAllocated, uint16_t* pOut)
{
    const size_t nStored = StoredSampleBytes(nPixels, nBitsAllocated);
    if (pFrame == nullptr || pOut == nullptr || nPixels == 0 || nStored == 0 || nFrameBytes < nStored)
        return false;
    switch (nBitsAllocated) {
    case 8:
        // Each byte widens to one 16-bit sample.
        std::copy(pFrame, pFrame + nPixels, pOut);
        break;
    case 16:
        // Copied as they lie, in the host's byte order.
        std::memcpy(pOut, pFrame, nPixels * 2);
        break;
    default:
        // Only nStored bytes are offered, so bytes past the samples are not read.
        UnpackPacked12BitInto(pFrame, nStored, nPixels, pOut);
        break;
    }
    return true;
}

MMallocPtr<uint16_t> ConvertTo16BitSampleBuffer(
    const uint8_t* pFrame, size_t nFrameBytes, size_t nPixels, int nBitsAllocated)
{
    const size_t nStored = StoredSampleBytes(nPixels, nBitsAllocated);
    if (pFrame == nullptr || nPixels == 0 || nStored == 0 || nFrameBytes < nStored)
        return nullptr;
    if (nBitsAllocated == 12)
        return UnpackPacked12Bit(pFrame, nStored, nPixels);
    MMallocPtr<uint16_t> out = MallocBlock<uint16_t>(nPixels * 2);
    // The checks the Into form makes have passed above, so its result needs no test.
    if (out)
        ConvertTo16BitSamplesInto(pFrame, nFrameBytes, nPixels, nBitsAllocated, out.get());
    return out;
}

MFrameRange ApplyRangeRule(MFrameRange range)
{
    // {3, 200} becomes {0, 255}; {10, 255} becomes {0, 255}; {300, 280} becomes {0, 280}; {100,
    // 300} stays.
    if (range.nHighest < 255) {
        range.nHighest = 255;
        range.nLowest = 0;
    } else if (range.nHighest == 255 || range.nHighest < range.nLowest) {
        range.nLowest = 0;
    }
    return range;
}

namespace {

// Lowest and highest of samples read as T, into all, and of those that are not
// pad (when bPadding) into unpadded. With pCopy the samples are read from there
// and written to pSamples in the same pass. The loops are kept simple enough
// for the compiler to vectorise them; the body is built once for any x86-64
// and once for AVX2 (sixteen samples a step, and unsigned minimum and maximum
// in one instruction), and ScanSampleRange picks the build the processor runs.
template <typename T>
[[gnu::always_inline]] inline void ScanSampleRangeBody(uint16_t* __restrict pSamples, size_t nCount,
    bool bPadding, T pad, MFrameRange& all, MFrameRange& unpadded, const uint8_t* __restrict pCopy)
{
    // lo and hi start at the ends of T so the first sample replaces them.
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::min();
    T keptLo = lo, keptHi = hi;
    size_t nPadding = 0;
    // Without padding the copy and the scan share one loop; each sample is read through memcpy
    // since pCopy need not be 2-byte aligned.
    if (pCopy != nullptr && !bPadding) {
        for (size_t i = 0; i < nCount; ++i) {
            uint16_t s;
            std::memcpy(&s, pCopy + 2 * i, 2);
            pSamples[i] = s;
            lo = std::min(lo, T(s));
            hi = std::max(hi, T(s));
        }
    } else {
        // With padding the block is copied first and scanned in place.
        if (pCopy != nullptr)
            std::memcpy(pSamples, pCopy, nCount * 2);
        if (bPadding) {
            for (size_t i = 0; i < nCount; ++i) {
                const T v = T(pSamples[i]);
                const bool bPad = v == pad;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                // Padding samples count for lo and hi but leave keptLo and keptHi as they were;
                // nPadding counts them.
                keptLo = bPad ? keptLo : std::min(keptLo, v);
                keptHi = bPad ? keptHi : std::max(keptHi, v);
                nPadding += bPad;
            }
        } else {
            for (size_t i = 0; i < nCount; ++i) {
                const T v = T(pSamples[i]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (!bPadding) {
        keptLo = lo;
        keptHi = hi;
    }
    // No samples leave all untouched and only padding leaves unpadded untouched, so the callers'
    // start values survive.
    if (nCount > 0)
        all = {lo, hi};
    if (nPadding < nCount)
        unpadded = {keptLo, keptHi};
}

template <typename T>
void ScanSampleRangeBaseline(uint16_t* __restrict pSamples, size_t nCount, bool bPadding, T pad,
    MFrameRange& all, MFrameRange& unpadded, const uint8_t* __restrict pCopy)
{
    ScanSampleRangeBody<T>(pSamples, nCount, bPadding, pad, all, unpadded, pCopy);
}

template <typename T>
__attribute__((target("avx2"))) void ScanSampleRangeAvx2(uint16_t* __restrict pSamples, size_t nCount,
    bool bPadding, T pad, MFrameRange& all, MFrameRange& unpadded, const uint8_t* __restrict pCopy)
{
    ScanSampleRangeBody<T>(pSamples, nCount, bPadding, pad, all, unpadded, pCopy);
}

// Asked once; the processor does not change while the program runs.
bool HasAvx2()
{
    // A function-local static is initialised once, even with several threads.
    static const bool bAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return bAvx2;
}

template <typename T>
void ScanSampleRange(uint16_t* pSamples, size_t nCount, bool bPadding, T pad, MFrameRange& all,
    MFrameRange& unpadded, const uint8_t* pCopy = nullptr)
{
    if (HasAvx2())
        ScanSampleRangeAvx2<T>(pSamples, nCount, bPadding, pad, all, unpadded, pCopy);
    else
        ScanSampleRangeBaseline<T>(pSamples, nCount, bPadding, pad, all, unpadded, pCopy);
}

} // namespace

namespace {

// Samples are clamped into the limits only without a padding value.
bool ClampsSamples(const MFrameRangeRules& rules)
{
    // Both limits 0 count as no limits.
    return !rules.padding && rules.smallest && rules.largest && (*rules.smallest != 0 || *rules.largest != 0);
}

} // namespace

MFrameRange CopyFrameRange16Samples(const uint8_t* pSource, uint16_t* pSamples, size_t nCount,
    const MFrameRangeRules& rules, MFrameRange* pAll)
{
    // Clamping must come before the scan, so this case copies and then scans in a second pass.
    if (ClampsSamples(rules)) {
        std::memcpy(pSamples, pSource, nCount * 2);
        return ComputeFrameRange16Samples(pSamples, nCount, rules, pAll);
    }
    MFrameRange range{kRangeStart, -kRangeStart};
    MFrameRange all{kRangeStart, -kRangeStart};
    // The padding value is cut to 16 bits: -1 for an unsigned frame matches samples of 65535.
    const uint16_t pad = rules.padding ? uint16_t(*rules.padding) : 0;
    if (rules.bSigned)
        ScanSampleRange<int16_t>(
            pSamples, nCount, rules.padding.has_value(), int16_t(pad), all, range, pSource);
    else
        ScanSampleRange<uint16_t>(pSamples, nCount, rules.padding.has_value(), pad, all, range, pSource);
    if (pAll != nullptr)
        *pAll = all;
    // Signed frames skip the range rule.
    return rules.bSigned ? range : ApplyRangeRule(range);
}

MFrameRange ComputeFrameRange16Samples(
    uint16_t* pSamples, size_t nCount, const MFrameRangeRules& rules, MFrameRange* pAll)
{
    MFrameRange range{kRangeStart, -kRangeStart};
    MFrameRange all{kRangeStart, -kRangeStart};
    // Signed frames read the same 16 bits as int16_t, so 65535 is -1.
    auto value = [&](uint16_t s) -> int32_t { return rules.bSigned ? int32_t(int16_t(s)) : int32_t(s); };
    if (ClampsSamples(rules)) {
        // Without a padding value, samples are first clamped into the limits.
        int32_t lo = *rules.smallest;
        int32_t hi = *rules.largest;
        if (!rules.bSigned) {
            // A negative limit on an unsigned frame is read as its 16-bit pattern: -1 becomes
            // 65535.
            lo = lo < 0 ? int32_t(uint16_t(lo)) : lo;
            hi = hi < 0 ? int32_t(uint16_t(hi)) : hi;
        }
        for (size_t i = 0; i < nCount; ++i) {
            // With limits 0 and 4095 a sample of 5000 becomes 4095, written back in place.
            const int32_t v = std::min(std::max(value(pSamples[i]), lo), hi);
            pSamples[i] = uint16_t(v);
        }
    }
    const uint16_t pad = rules.padding ? uint16_t(*rules.padding) : 0;
    if (rules.bSigned)
        ScanSampleRange<int16_t>(pSamples, nCount, rules.padding.has_value(), int16_t(pad), all, range);
    else
        ScanSampleRange<uint16_t>(pSamples, nCount, rules.padding.has_value(), pad, all, range);
    if (pAll != nullptr)
        *pAll = all;
    return rules.bSigned ? range : ApplyRangeRule(range);
}

MFrameRange ComputeFrameRange8Bytes(const uint8_t* pBytes, size_t nCount, std::optional<int32_t> padding)
{
    // No bytes give {0, 0}, which the rule widens to 0..255.
    if (nCount == 0)
        return ApplyRangeRule(MFrameRange{0, 0});
    MFrameRange range{kRangeStart, -kRangeStart};
    for (size_t i = 0; i < nCount; ++i) {
        const int32_t v = pBytes[i];
        // A padding value outside 0..255 never matches a byte.
        if (padding && v == *padding)
            continue;
        range.nLowest = std::min(range.nLowest, v);
        range.nHighest = std::max(range.nHighest, v);
    }
    return ApplyRangeRule(range);
}

MMallocPtr<uint8_t> FitPalette(const uint8_t* pPalette, size_t nHave, size_t nEntries)
{
    MMallocPtr<uint8_t> out = MallocBlock<uint8_t>(nEntries);
    if (!out)
        return nullptr;
    for (size_t i = 0; i < nEntries; ++i)
        out.get()[i] = pPalette != nullptr && i < nHave ? pPalette[i] : uint8_t(i);
    return out;
}
