/*
 * Holds a compressed frame's own header against the data set's rows, columns, samples and bits
 * before any buffer is sized for the frame. For JPEG, CheckJpegStreamShape first compares the size
 * that ReadJpegStreamInfo reports, then WalkJpegScans makes one pass over the markers to count
 * scans and restart markers. For JPEG 2000, CheckJpeg2000StreamShape reads the SIZ segment
 * directly from the bytes. Every refusal goes through Fail with a message built from Size and the
 * Describe helpers, which the OpenJPEG decoder also uses for mismatches it finds after reading the
 * header.
 */
#include "imaging/FrameStreamCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/JpegDecoder.h"

namespace {

// Stores the reason only when the caller asked for one, and always returns false, so a check can
// end with return Fail(...).
bool Fail(std::string* pReason, std::string text)
{
    if (pReason != nullptr)
        *pReason = std::move(text);
    return false;
}

uint32_t ReadBe16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t ReadBe32(const uint8_t* p)
{
    return ReadBe16(p) << 16 | ReadBe16(p + 2);
}

std::string Size(uint64_t nWidth, uint64_t nHeight, uint64_t nComponents)
{
    return std::to_string(nWidth) + " x " + std::to_string(nHeight) + " with " + std::to_string(nComponents)
        + (nComponents == 1 ? " component" : " components");
}

// A samples-per-pixel value below 1, such as the data set's 0, counts as one component, both in
// comparisons and in messages.
int Samples(const MFrameShape& shape)
{
    return shape.nSamples < 1 ? 1 : shape.nSamples;
}

} // namespace

std::string DescribeJpeg2000Mismatch(
    uint64_t nWidth, uint64_t nHeight, uint64_t nComponents, const MFrameShape& shape)
{
    return "the JPEG 2000 codestream is " + Size(nWidth, nHeight, nComponents) + ", the data set says "
        + Size(uint64_t(shape.nColumns), uint64_t(shape.nRows), uint64_t(Samples(shape)));
}

std::string DescribeJpeg2000PrecisionMismatch(int nPrecision, const MFrameShape& shape)
{
    return "the JPEG 2000 codestream has samples of " + std::to_string(nPrecision)
        + " bits, the data set allocates " + std::to_string(shape.nBitsAllocated);
}

namespace {

// One SOF component: its identifier and its horizontal and vertical sampling factors, each at
// least 1.
struct MJpegComponent {
    int nId = 0;
    int nH = 1;
    int nV = 1;
};

// The frame a scan belongs to: size, sampling, whether it is lossless.
struct MJpegFrameHeader {
    bool bFound = false;
    bool bLossless = false;
    uint64_t nWidth = 0;
    uint64_t nHeight = 0;
    // These are the largest factors of all components; an interleaved MCU spans 8 * nMaxH by 8 *
    // nMaxV samples, or nMaxH by nMaxV when lossless.
    int nMaxH = 1;
    int nMaxV = 1;
    std::vector<MJpegComponent> components;
};

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// MCUs of a scan of the given components: interleaved scans cover the image
// in MCUs of the largest sampling factors, a scan of one component in its own
// blocks (8 x 8, or single samples when lossless).
uint64_t ScanMcus(const MJpegFrameHeader& frame, const std::vector<int>& ids)
{
    const uint64_t nBlock = frame.bLossless ? 1 : 8;
    // For 4:2:0 (Y 2x2, Cb and Cr 1x1) at 100 x 50, an interleaved scan gives ceil(100/16) *
    // ceil(50/16) = 7 * 4 = 28 MCUs, and Y alone gives ceil(100/8) * ceil(50/8) = 13 * 7 = 91.
    if (ids.size() != 1)
        return CeilDiv(frame.nWidth, nBlock * uint64_t(frame.nMaxH))
            * CeilDiv(frame.nHeight, nBlock * uint64_t(frame.nMaxV));
    for (const MJpegComponent& c : frame.components)
        if (c.nId == ids[0])
            return CeilDiv(CeilDiv(frame.nWidth * uint64_t(c.nH), uint64_t(frame.nMaxH)), nBlock)
                * CeilDiv(CeilDiv(frame.nHeight * uint64_t(c.nV), uint64_t(frame.nMaxV)), nBlock);
    // A scan that names a component the frame lacks yields 0, so no restart markers are expected
    // for it.
    return 0;
}

} // namespace

MJpegScanWalk WalkJpegScans(const uint8_t* pStream, size_t nLength)
{
    MJpegScanWalk walk;
    if (pStream == nullptr || nLength < 4 || pStream[0] != 0xFF || pStream[1] != 0xD8)
        return walk;
    MJpegFrameHeader frame;
    size_t pos = 2;
    while (pos + 1 < nLength) {
        if (pStream[pos] != 0xFF)
            return walk;
        // Repeated 0xFF bytes before a marker code are fill and are skipped.
        while (pos + 1 < nLength && pStream[pos + 1] == 0xFF)
            ++pos;
        if (pos + 1 >= nLength)
            return walk;
        const uint8_t marker = pStream[pos + 1];
        pos += 2;
        if (marker == 0xD9)
            return walk;
        // TEM, RSTn and SOI carry no length field, so only the two marker bytes are passed.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (pos + 2 > nLength)
            return walk;
        const size_t segment = ReadBe16(pStream + pos);
        // The length counts its own two bytes, so a value under 2, or one reaching past the
        // stream, ends the walk.
        if (segment < 2 || pos + segment > nLength)
            return walk;
        const uint8_t* body = pStream + pos + 2;
        const bool bSof
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Only the first SOF is read. C4, C8 and CC lie in the SOFn range but are DHT, JPG and
        // DAC. The 8 + 3 * Nf test keeps the component loop inside the segment.
        if (bSof && !frame.bFound && segment >= 8 && segment >= 8 + 3 * size_t(body[5])) {
            frame.bFound = true;
            // SOF3, SOF7, SOF11 and SOF15 are the lossless processes, which code single samples
            // rather than 8 x 8 blocks.
            frame.bLossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            frame.nHeight = ReadBe16(body + 1);
            frame.nWidth = ReadBe16(body + 3);
            for (int c = 0; c < body[5]; ++c) {
                const uint8_t* p = body + 6 + 3 * c;
                // A sampling factor of 0 is read as 1, which keeps the divisors in ScanMcus above
                // zero.
                const MJpegComponent component{p[0], std::max(p[1] >> 4, 1), std::max(p[1] & 0x0F, 1)};
                frame.nMaxH = std::max(frame.nMaxH, component.nH);
                frame.nMaxV = std::max(frame.nMaxV, component.nV);
                frame.components.push_back(component);
            }
        } else if (marker == 0xDD && segment >= 4) { // DRI
            // The interval carries over to later scans until another DRI replaces it.
            walk.nRestartInterval = ReadBe16(body);
        }
        pos += segment;
        if (marker != 0xDA)
            continue;
        // SOS: count it, then walk its entropy-coded data to the next marker.
        if (++walk.nScans > kMaxJpegScans)
            return walk;
        std::vector<int> ids;
        const size_t nBody = segment - 2;
        // Ns comes first, then a selector and a table byte for each component, read only as far as
        // the segment goes.
        for (int c = 0; nBody > 0 && c < body[0] && 1 + 2 * size_t(c) < nBody; ++c)
            ids.push_back(body[1 + 2 * c]);
        uint64_t nRestarts = 0;
        while (pos + 1 < nLength) {
            // Searching only up to the next-to-last byte keeps pStream[pos + 1] in range.
            const void* pFound = std::memchr(pStream + pos, 0xFF, nLength - pos - 1);
            if (pFound == nullptr) {
                pos = nLength;
                break;
            }
            pos = size_t(static_cast<const uint8_t*>(pFound) - pStream);
            const uint8_t next = pStream[pos + 1];
            if (next == 0x00 || next == 0xFF) {
                pos += next == 0x00 ? 2 : 1; // a stuffed byte, or fill before a marker
            } else if (next >= 0xD0 && next <= 0xD7) {
                ++nRestarts;
                pos += 2;
            } else {
                // pos stays on the marker, so the outer loop reads it next.
                break; // the marker that ends the scan
            }
        }
        // The check is skipped while the SOF height is 0, because the MCU count cannot then be
        // computed.
        if (walk.nRestartInterval > 0 && frame.bFound && frame.nHeight > 0) {
            const uint64_t nMcus = ScanMcus(frame, ids);
            // n MCUs in intervals of R need (n - 1) / R restart markers between them; for example,
            // 100 MCUs at 10 per interval need 9.
            const uint64_t nExpected = nMcus > 0 ? (nMcus - 1) / walk.nRestartInterval : 0;
            if (nRestarts < nExpected)
                walk.nRestartsMissing += nExpected - nRestarts;
        }
    }
    return walk;
}

bool CheckJpegStreamShape(const uint8_t* pStream, size_t nLength, const MFrameShape& shape,
    std::string* pReason, std::string* pNote)
{
    // The scan walk runs only after the size and component count from ReadJpegStreamInfo match the
    // data set.
    const MJpegStreamInfo info = ReadJpegStreamInfo(pStream, nLength);
    if (!info.bFound)
        return Fail(pReason, "the JPEG stream has no frame header");
    if (info.nWidth != shape.nColumns || info.nHeight != shape.nRows || info.nComponents != Samples(shape))
        return Fail(pReason,
            "the JPEG stream is "
                + Size(uint64_t(info.nWidth), uint64_t(info.nHeight), uint64_t(info.nComponents))
                + ", the data set says "
                + Size(uint64_t(shape.nColumns), uint64_t(shape.nRows), uint64_t(Samples(shape))));
    const MJpegScanWalk walk = WalkJpegScans(pStream, nLength);
    if (walk.nScans > kMaxJpegScans)
        return Fail(pReason, "the JPEG stream has more than " + std::to_string(kMaxJpegScans) + " scans");
    // Missing restart markers do not fail the check; the stream still passes, with a note.
    if (walk.nRestartsMissing > 0 && pNote != nullptr)
        *pNote = "the JPEG stream lacks " + std::to_string(walk.nRestartsMissing)
            + " of the restart markers it declares (one every " + std::to_string(walk.nRestartInterval)
            + " MCU(s))";
    return true;
}

bool CheckJpeg2000StreamShape(
    const uint8_t* pStream, size_t nLength, const MFrameShape& shape, std::string* pReason)
{
    // SOC (FF4F), then SIZ (FF51): Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz,
    // YTsiz, XTOsiz, YTOsiz, Csiz, then Ssiz, XRsiz, YRsiz per component.
    constexpr size_t kSizFixed = 2 + 2 + 2 + 8 * 4 + 2;
    if (pStream == nullptr || nLength < 4 || ReadBe16(pStream) != 0xFF4F)
        return Fail(pReason, "the fragment is not a JPEG 2000 codestream");
    // The 2 + kSizFixed = 42 bytes are SOC, the SIZ marker, Lsiz, Rsiz, the eight 32-bit sizes and
    // Csiz.
    if (ReadBe16(pStream + 2) != 0xFF51 || nLength < 2 + kSizFixed)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
    const uint8_t* siz = pStream + 4; // at Lsiz
    const uint32_t nSegment = ReadBe16(siz);
    const uint32_t nComponents = ReadBe16(siz + 36);
    // Lsiz must be exactly 38 + 3 * Csiz (41 for one component), and the whole segment must lie
    // within the stream before any component entry is read.
    if (nComponents == 0 || nSegment != 38 + 3 * nComponents || 2 + 2 + size_t(nSegment) > nLength)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
    // Widened to 64 bits before subtracting; an offset larger than the size is refused by the test
    // below.
    const uint64_t nWidth = uint64_t(ReadBe32(siz + 4)) - ReadBe32(siz + 12);
    const uint64_t nHeight = uint64_t(ReadBe32(siz + 8)) - ReadBe32(siz + 16);
    // Every component is decoded: a stream of more components than the frame
    // has samples would take memory for all of them.
    if (ReadBe32(siz + 4) < ReadBe32(siz + 12) || ReadBe32(siz + 8) < ReadBe32(siz + 16)
        || nWidth != uint64_t(shape.nColumns) || nHeight != uint64_t(shape.nRows)
        || nComponents != uint32_t(Samples(shape)))
        return Fail(pReason, DescribeJpeg2000Mismatch(nWidth, nHeight, nComponents, shape));
    for (uint32_t c = 0; c < nComponents; ++c) {
        const uint8_t* component = siz + 38 + 3 * c;
        // Ssiz keeps the precision minus 1 in its low seven bits (the top bit marks signed
        // samples), so 0x0F means 16 bits.
        const int nPrecision = (component[0] & 0x7F) + 1;
        if (shape.nBitsAllocated > 0 && nPrecision > shape.nBitsAllocated)
            return Fail(pReason, DescribeJpeg2000PrecisionMismatch(nPrecision, shape));
        // An XRsiz or YRsiz other than 1 means the component is subsampled.
        if (component[1] != 1 || component[2] != 1)
            return Fail(pReason, "subsampled components are not supported");
    }
    return true;
}
