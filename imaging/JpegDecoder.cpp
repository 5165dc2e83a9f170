/*
 * Reads the first SOF of a JPEG stream by walking its markers from SOI, and picks one of three IJG
 * builds from the SOF's precision, or from the data set's precision when no SOF is found. It then
 * decodes through that build with the decompressor the calling thread keeps for it.
 * MThreadDecompressors is thread_local, so each thread makes a build's decompressor on first use
 * and destroys it when the thread ends. DecodeJpegFrame clears the result first so that its reason
 * string is always terminated.
 */
#include "imaging/JpegDecoder.h"

#include <cstring>

namespace {

bool IsSofMarker(uint8_t marker)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsLosslessSof(uint8_t marker)
{
    // The lossless processes of the standard: SOF3, SOF7, SOF11 and SOF15.
    return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
}

bool HasNoLength(uint8_t marker)
{
    // TEM, RST0..RST7 and SOI stand alone, with no length field to skip.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// The decompressors of the current thread, one per build, made on the first
// frame of that build and kept until the thread ends: a loader worker decodes
// all its frames with them.
class MThreadDecompressors {
public:
    MThreadDecompressors() = default;
    MThreadDecompressors(const MThreadDecompressors&) = delete;
    MThreadDecompressors& operator=(const MThreadDecompressors&) = delete;
    ~MThreadDecompressors()
    {
        DestroyJpegDecompressor8(m_p8);
        DestroyJpegDecompressor12(m_p12);
        DestroyJpegDecompressor16(m_p16);
    }
    // Null when it cannot be made (the frame then gets one of its own).
    void* Get(JpegBuild build)
    {
        switch (build) {
        case JpegBuild::k8:
            // A failed create leaves the pointer null, so the next frame of that build tries
            // again.
            return m_p8 != nullptr ? m_p8 : (m_p8 = CreateJpegDecompressor8());
        case JpegBuild::k12:
            return m_p12 != nullptr ? m_p12 : (m_p12 = CreateJpegDecompressor12());
        case JpegBuild::k16:
            return m_p16 != nullptr ? m_p16 : (m_p16 = CreateJpegDecompressor16());
        case JpegBuild::kNone:
            break;
        }
        return nullptr;
    }

private:
    void* m_p8 = nullptr;
    void* m_p12 = nullptr;
    void* m_p16 = nullptr;
};

thread_local MThreadDecompressors t_decompressors;

} // namespace

MJpegStreamInfo ReadJpegStreamInfo(const uint8_t* pStream, size_t nLength)
{
    MJpegStreamInfo info;
    // A stream needs SOI and at least the two bytes of one more marker.
    if (pStream == nullptr || nLength < 4 || pStream[0] != 0xFF || pStream[1] != 0xD8)
        return info;
    size_t pos = 2;
    while (pos + 1 < nLength) {
        if (pStream[pos] != 0xFF)
            return info;
        // Fill bytes: any number of FF before the marker code.
        while (pos + 1 < nLength && pStream[pos + 1] == 0xFF)
            ++pos;
        if (pos + 1 >= nLength)
            return info;
        const uint8_t marker = pStream[pos + 1];
        pos += 2;
        if (HasNoLength(marker))
            continue;
        // The length field needs two bytes; a stream that ends before them stops the walk.
        if (marker == 0xD9 || marker == 0xDA || pos + 2 > nLength)
            return info; // EOI or the first scan before any SOF
        // The big-endian length counts its own two bytes, so less than 2 is malformed. A length of
        // 17 covers those 2 bytes and 15 bytes of payload, and pos += segment lands on the next
        // marker.
        const size_t segment = (size_t(pStream[pos]) << 8) | pStream[pos + 1];
        if (segment < 2 || pos + segment > nLength)
            return info;
        if (IsSofMarker(marker)) {
            // The SOF reads P (1 byte), height (2 bytes), width (2 bytes) and Nf (1 byte) after
            // the length, so 8 bytes are needed.
            if (segment < 8)
                return info;
            info.bFound = true;
            info.nPrecision = pStream[pos + 2];
            info.nHeight = (pStream[pos + 3] << 8) | pStream[pos + 4];
            info.nWidth = (pStream[pos + 5] << 8) | pStream[pos + 6];
            info.nComponents = pStream[pos + 7];
            info.bLossless = IsLosslessSof(marker);
            return info;
        }
        pos += segment;
    }
    return info;
}

int JpegPrecisionFromHeader(int nBitsStored, int nBitsAllocated, bool bLosslessSyntax)
{
    // For example, 10 bits stored in 16 allocated gives 16. Twelve bits under a lossless syntax
    // gives 16, while under a lossy syntax it stays 12.
    int precision = nBitsStored;
    if (precision == 10)
        precision = nBitsAllocated;
    if (bLosslessSyntax && precision == 12)
        precision = 16;
    return precision;
}

JpegBuild JpegBuildForPrecision(int nPrecision)
{
    switch (nPrecision) {
    case 8:
    case 24:
    case 32:
        return JpegBuild::k8;
    case 12:
        return JpegBuild::k12;
    case 14:
    case 16:
        return JpegBuild::k16;
    default:
        return JpegBuild::kNone;
    }
}

JpegBuild ChooseJpegBuild(const MJpegStreamInfo& info, int nHeaderPrecision)
{
    // With no SOF before the first scan, EOI or the end of the data, only the data set's announced
    // precision is left to go by.
    if (!info.bFound)
        return JpegBuildForPrecision(nHeaderPrecision);
    if (info.nPrecision < 2 || info.nPrecision > 16)
        return JpegBuild::kNone;
    if (info.nPrecision <= 8)
        return JpegBuild::k8;
    // Lossless streams above 8 bits go to the 16-bit build: lossless P=12 gives k16, lossy P=12
    // gives k12, and lossy P=14 gives none.
    if (info.bLossless)
        return JpegBuild::k16;
    return info.nPrecision <= 12 ? JpegBuild::k12 : JpegBuild::kNone;
}

bool DecodeJpegFrame(const uint8_t* pStream, size_t nLength, int nHeaderPrecision,
    const MJpegFrameRequest& request, MJpegFrameResult* pResult)
{
    MJpegFrameResult local;
    MJpegFrameResult* result = pResult != nullptr ? pResult : &local;
    // Zeroing the result lets strncpy below copy at most size - 1 bytes and still leave a
    // terminated string.
    std::memset(result, 0, sizeof *result);
    const MJpegStreamInfo info = ReadJpegStreamInfo(pStream, nLength);
    const JpegBuild build = ChooseJpegBuild(info, nHeaderPrecision);
    // kNone yields a null decompressor, but then no decoder is called. For the other builds, a
    // null decompressor makes the build use one of its own for this frame.
    void* pDecompressor = t_decompressors.Get(build);
    switch (build) {
    case JpegBuild::k8:
        return DecodeJpegFrame8(pDecompressor, pStream, nLength, &request, result) != 0;
    case JpegBuild::k12:
        return DecodeJpegFrame12(pDecompressor, pStream, nLength, &request, result) != 0;
    case JpegBuild::k16:
        return DecodeJpegFrame16(pDecompressor, pStream, nLength, &request, result) != 0;
    case JpegBuild::kNone:
        break;
    }
    std::strncpy(result->szReason, "no decoder for this sample precision", sizeof result->szReason - 1);
    return false;
}
