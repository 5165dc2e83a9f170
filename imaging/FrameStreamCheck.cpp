#include "imaging/FrameStreamCheck.h"

#include "imaging/JpegDecoder.h"

namespace {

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

bool CheckJpegStreamShape(
    const uint8_t* pStream, size_t nLength, const MFrameShape& shape, std::string* pReason)
{
    const MJpegStreamInfo info = ReadJpegStreamInfo(pStream, nLength);
    if (!info.bFound)
        return Fail(pReason, "the JPEG stream has no frame header");
    if (info.nWidth != shape.nColumns || info.nHeight != shape.nRows || info.nComponents != Samples(shape))
        return Fail(pReason,
            "the JPEG stream is "
                + Size(uint64_t(info.nWidth), uint64_t(info.nHeight), uint64_t(info.nComponents))
                + ", the data set says "
                + Size(uint64_t(shape.nColumns), uint64_t(shape.nRows), uint64_t(Samples(shape))));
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
    if (ReadBe16(pStream + 2) != 0xFF51 || nLength < 2 + kSizFixed)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
    const uint8_t* siz = pStream + 4; // at Lsiz
    const uint32_t nSegment = ReadBe16(siz);
    const uint32_t nComponents = ReadBe16(siz + 36);
    if (nComponents == 0 || nSegment != 38 + 3 * nComponents || 2 + 2 + size_t(nSegment) > nLength)
        return Fail(pReason, "the JPEG 2000 codestream has no image size");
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
        const int nPrecision = (component[0] & 0x7F) + 1;
        if (shape.nBitsAllocated > 0 && nPrecision > shape.nBitsAllocated)
            return Fail(pReason, DescribeJpeg2000PrecisionMismatch(nPrecision, shape));
        if (component[1] != 1 || component[2] != 1)
            return Fail(pReason, "subsampled components are not supported");
    }
    return true;
}
