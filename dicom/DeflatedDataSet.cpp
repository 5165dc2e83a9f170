#include "dicom/DeflatedDataSet.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "dicom/CDicomByteSource.h"
#include "dicom/ReadMemory.h"

namespace {

// Compressed bytes taken from the source per step.
constexpr std::size_t kInputChunk = 64 * 1024;
// The first buffer: the bytes before the stream, then room for this many
// inflated bytes per compressed byte (at least kFirstRoom).
constexpr uint64_t kFirstRatio = 4;
constexpr uint64_t kFirstRoom = 64 * 1024;

struct InflateStream {
    z_stream stream{};
    bool bStarted = false;
    ~InflateStream()
    {
        if (bStarted)
            inflateEnd(&stream);
    }
};

QString NotInflatedText(const char* pszWhy)
{
    return QStringLiteral("the deflated data set does not inflate: ") + QString::fromLatin1(pszWhy);
}

MInflatedDataSet Refused(const QString& strReason)
{
    MInflatedDataSet result;
    result.strError = strReason;
    return result;
}

// Grows the block to nCapacity bytes; false when the memory is not there.
bool Grow(MMallocPtr<unsigned char>& pBlock, uint64_t nCapacity)
{
    if (nCapacity > std::numeric_limits<std::size_t>::max())
        return false;
    void* pGrown = std::realloc(pBlock.get(), static_cast<std::size_t>(nCapacity));
    if (pGrown == nullptr)
        return false;
    (void)pBlock.release();
    pBlock.reset(static_cast<unsigned char*>(pGrown));
    return true;
}

} // namespace

MInflatedDataSet InflateDataSet(CDicomByteSource& source, uint64_t nStart)
{
    const uint64_t nFileSize = source.GetSize();
    if (nStart > nFileSize)
        return Refused(NotInflatedText("the stream starts past the end of the file"));
    const uint64_t nCompressed = nFileSize - nStart;

    uint64_t nCapacity
        = nStart + std::max(kFirstRoom, std::min(nCompressed, uint64_t(1) << 32) * kFirstRatio);
    uint64_t nAvailable = 0;
    if (!FitsReadMemory(nCapacity, &nAvailable))
        nCapacity = std::max(nAvailable, nStart + 1);
    MMallocPtr<unsigned char> pBytes = MallocBlock(static_cast<std::size_t>(nCapacity));
    if (!pBytes)
        return Refused(QStringLiteral("the deflated data set does not fit the memory"));
    if (nStart > 0 && !source.ReadAt(0, pBytes.get(), static_cast<std::size_t>(nStart)))
        return Refused(NotInflatedText("the file read came up short"));

    InflateStream z;
    // Negative window bits: a raw deflate stream, without header or trailer.
    if (inflateInit2(&z.stream, -MAX_WBITS) != Z_OK)
        return Refused(NotInflatedText("the inflater cannot be set up"));
    z.bStarted = true;

    auto pInput = std::make_unique<unsigned char[]>(kInputChunk);
    uint64_t nInputOffset = nStart;
    uint64_t nSize = nStart;
    for (;;) {
        if (z.stream.avail_in == 0) {
            if (nInputOffset == nFileSize)
                return Refused(NotInflatedText("the stream ends before its last block"));
            const std::size_t nChunk
                = static_cast<std::size_t>(std::min<uint64_t>(kInputChunk, nFileSize - nInputOffset));
            if (!source.ReadAt(nInputOffset, pInput.get(), nChunk))
                return Refused(NotInflatedText("the file read came up short"));
            nInputOffset += nChunk;
            z.stream.next_in = pInput.get();
            z.stream.avail_in = static_cast<uInt>(nChunk);
        }
        if (nSize == nCapacity) {
            // Doubled, or up to what is available when that is less.
            uint64_t nGrown = nCapacity * 2;
            if (!FitsReadMemory(nGrown, &nAvailable)) {
                if (nAvailable <= nCapacity)
                    return Refused(
                        QStringLiteral("the deflated data set inflates to more than %1, %2 are available")
                            .arg(MegabytesText(nCapacity), MegabytesText(nAvailable)));
                nGrown = nAvailable;
            }
            if (!Grow(pBytes, nGrown))
                return Refused(QStringLiteral("the deflated data set does not fit the memory"));
            nCapacity = nGrown;
        }
        const uint64_t nRoom = std::min<uint64_t>(nCapacity - nSize, std::numeric_limits<uInt>::max());
        z.stream.next_out = pBytes.get() + nSize;
        z.stream.avail_out = static_cast<uInt>(nRoom);
        const int nResult = inflate(&z.stream, Z_NO_FLUSH);
        nSize += nRoom - z.stream.avail_out;
        if (nResult == Z_STREAM_END)
            break;
        if (nResult == Z_OK
            || (nResult == Z_BUF_ERROR && (z.stream.avail_in == 0 || z.stream.avail_out == 0)))
            continue;
        if (nResult == Z_MEM_ERROR)
            return Refused(QStringLiteral("the deflated data set does not fit the memory"));
        return Refused(NotInflatedText(z.stream.msg != nullptr ? z.stream.msg : "the stream is damaged"));
    }

    MInflatedDataSet result;
    result.pBytes = std::move(pBytes);
    result.nSize = nSize;
    return result;
}
