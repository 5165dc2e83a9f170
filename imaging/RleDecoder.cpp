/*
 * Checks and decodes RLE-compressed frame fragments made of a 64-byte header followed by PackBits
 * segments. The header holds a little-endian segment count and up to 15 segment offsets;
 * ReadSegmentTable validates them and both public entry points call it first. Decoding clears the
 * destination, then unpacks each segment into its own byte lane: one plane per sample, with byte
 * segments taken from most to least significant.
 */
#include "imaging/RleDecoder.h"

#include <cstring>

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    // Little-endian, regardless of the host's byte order.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Fail(std::string* pReason, const char* text)
{
    // The reason is optional; without it only false is returned.
    if (pReason != nullptr)
        *pReason = text;
    return false;
}

// 4-byte count plus 15 four-byte offsets.
constexpr size_t kHeaderBytes = 64;
constexpr uint32_t kMaxSegments = 15;
// Most bytes one byte of a PackBits segment can stand for.
constexpr size_t kMaxExpansion = 128;

} // namespace

size_t DecodePackBits(const uint8_t* pIn, size_t nIn, uint8_t* pOut, size_t nOut, size_t nStride)
{
    size_t in = 0;
    size_t out = 0;
    // Stops when input runs out or nOut bytes are written; returns the count written, which is
    // short for truncated input.
    while (in < nIn && out < nOut) {
        // Header n from 0 to 127 copies n + 1 literal bytes; -127 to -1 repeats the next byte 1 -
        // n times; -128 is skipped.
        const int header = static_cast<int8_t>(pIn[in++]);
        if (header >= 0) {
            const size_t count = size_t(header) + 1;
            // A literal run that passes the input end ends decoding rather than copying a partial
            // run.
            if (count > nIn - in)
                break;
            // Output is clipped at nOut; the input still moves past the whole run.
            const size_t copy = count < nOut - out ? count : nOut - out;
            if (nStride == 1) {
                std::memcpy(pOut + out, pIn + in, copy);
            } else {
                for (size_t k = 0; k < copy; ++k)
                    pOut[(out + k) * nStride] = pIn[in + k];
            }
            in += count;
            out += copy;
        } else if (header != -128) {
            if (in >= nIn)
                break;
            // Example: header -3 repeats the value 4 times.
            const size_t count = size_t(1 - header);
            const uint8_t value = pIn[in++];
            const size_t fill = count < nOut - out ? count : nOut - out;
            if (nStride == 1) {
                std::memset(pOut + out, value, fill);
            } else {
                for (size_t k = 0; k < fill; ++k)
                    pOut[(out + k) * nStride] = value;
            }
            out += fill;
        }
    }
    return out;
}

namespace {

// The segment offsets of a fragment that CheckRleFragment accepts, with the
// fragment's end behind the last one.
bool ReadSegmentTable(const uint8_t* pFragment, size_t nLength, const MRleFrameLayout& layout,
    size_t (&offsets)[kMaxSegments + 1], std::string* pReason)
{
    if (layout.nSamples < 1 || layout.nBytesPerSample < 1)
        return Fail(pReason, "no samples in the frame");
    const size_t segments = size_t(layout.nSamples) * size_t(layout.nBytesPerSample);
    if (segments > kMaxSegments)
        return Fail(pReason, "the frame needs more than 15 segments");
    if (pFragment == nullptr || nLength < kHeaderBytes)
        return Fail(pReason, "the fragment has no segment table");
    const uint32_t count = ReadLe32(pFragment);
    if (count != segments)
        return Fail(pReason, "the segment count does not match the frame");
    for (size_t s = 0; s < segments; ++s) {
        offsets[s] = ReadLe32(pFragment + 4 + 4 * s);
        // Offsets must lie between the header and the fragment end and must not decrease, so every
        // segment length is non-negative.
        if (offsets[s] < kHeaderBytes || offsets[s] > nLength || (s > 0 && offsets[s] < offsets[s - 1]))
            return Fail(pReason, "a segment offset lies outside the fragment");
    }
    // The last segment ends at the fragment end.
    offsets[segments] = nLength;
    // A run of two bytes gives at most 128: a shorter segment cannot fill its plane.
    for (size_t s = 0; s < segments; ++s) {
        // Example: a 512 x 512 frame has 262144 pixels, so every segment needs at least 2048
        // bytes.
        if ((offsets[s + 1] - offsets[s]) * kMaxExpansion < layout.nPixels)
            return Fail(pReason, "an RLE segment is too short for its share of the frame");
    }
    return true;
}

} // namespace

bool CheckRleFragment(
    const uint8_t* pFragment, size_t nLength, const MRleFrameLayout& layout, std::string* pReason)
{
    size_t offsets[kMaxSegments + 1];
    return ReadSegmentTable(pFragment, nLength, layout, offsets, pReason);
}

bool DecodeRleFragment(const uint8_t* pFragment, size_t nLength, uint8_t* pDest, size_t nDest,
    const MRleFrameLayout& layout, std::string* pReason)
{
    size_t offsets[kMaxSegments + 1];
    if (!ReadSegmentTable(pFragment, nLength, layout, offsets, pReason))
        return false;
    const size_t segments = size_t(layout.nSamples) * size_t(layout.nBytesPerSample);
    // Division avoids overflow in nPixels * segments.
    if (layout.nPixels > nDest / segments)
        return Fail(pReason, "the frame does not fit the buffer");

    const size_t bytes = size_t(layout.nBytesPerSample);
    const size_t plane = layout.nPixels * bytes;
    // Zeroing first means bytes a short segment does not reach stay 0.
    std::memset(pDest, 0, layout.nPixels * segments);
    for (size_t s = 0; s < segments; ++s) {
        // Segments of one sample run from its most to its least significant byte.
        const size_t sample = s / bytes;
        // Example: 2 bytes per sample puts segment 0 in byte 1 and segment 1 in byte 0 of each
        // sample, giving little-endian samples.
        const size_t byteInSample = bytes - 1 - s % bytes;
        // The return value is not used; the zero fill covers short output.
        DecodePackBits(pFragment + offsets[s], offsets[s + 1] - offsets[s],
            pDest + sample * plane + byteInSample, layout.nPixels, bytes);
    }
    return true;
}
