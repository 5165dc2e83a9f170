/*
 * Inflates the raw deflate stream of a data set on demand into one growing malloc block that
 * starts with the file's own bytes before the stream. The first InflateTo runs Start. After that,
 * each pass reads compressed input in 64 KiB chunks, grows the block when it is full and calls
 * zlib's inflate into the free room. It stops once the asked size is held or the stream ends.
 * Every growth is checked against FitsReadMemory before allocating. The first failure is kept in
 * m_strError, and every later InflateTo then returns false at once.
 */
#include "dicom/DeflatedDataSet.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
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

// Process-wide total behind InflatedByteCount; atomic so that concurrent inflaters can add to it
// without a lock.
std::atomic<uint64_t> g_nInflated{0};

QString NotInflatedText(const char* pszWhy)
{
    return QStringLiteral("the deflated data set does not inflate: ") + QString::fromLatin1(pszWhy);
}

// Grows the block to nCapacity bytes; false when the memory is not there.
bool Grow(MMallocPtr<unsigned char>& pBlock, uint64_t nCapacity)
{
    // A capacity beyond size_t cannot be passed to realloc, so it is refused before the cast would
    // truncate it.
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

// Ties inflateEnd to the lifetime of the zlib state, so it runs however the inflater is destroyed.
struct CDataSetInflater::Stream {
    z_stream z{};
    ~Stream() { inflateEnd(&z); }
};

CDataSetInflater::CDataSetInflater(CDicomByteSource& source, uint64_t nStart)
    : m_source(source)
    , m_nStart(nStart)
    , m_nInputOffset(nStart)
{
}

CDataSetInflater::~CDataSetInflater() = default;

uint64_t CDataSetInflater::GetMostSize() const
{
    const uint64_t nFileSize = m_source.GetSize();
    // Bytes before the stream count once; each compressed byte may give up to
    // kMostInflatedPerByte. Example: a start of 300 in a 1300-byte file gives 300 + 1032 * 1000 =
    // 1,032,300; a start past the end gives just m_nStart.
    return m_nStart + kMostInflatedPerByte * (nFileSize - std::min(nFileSize, m_nStart));
}

bool CDataSetInflater::Fail(const QString& strReason)
{
    m_strError = strReason;
    return false;
}

bool CDataSetInflater::Start()
{
    const uint64_t nFileSize = m_source.GetSize();
    if (m_nStart > nFileSize)
        return Fail(NotInflatedText("the stream starts past the end of the file"));
    const uint64_t nCompressed = nFileSize - m_nStart;

    // The prefix, then four times the compressed size (input capped at 2^32 bytes), but at least
    // 64 KiB. Example: a start of 1000 with 10000 compressed bytes gives 1000 + max(65536, 40000)
    // = 66536.
    m_nCapacity = m_nStart + std::max(kFirstRoom, std::min(nCompressed, uint64_t(1) << 32) * kFirstRatio);
    uint64_t nAvailable = 0;
    // When memory is short, take what is available, yet at least one byte past the prefix so that
    // inflating has room to begin.
    if (!FitsReadMemory(m_nCapacity, &nAvailable))
        m_nCapacity = std::max(nAvailable, m_nStart + 1);
    m_pBytes = MallocBlock(static_cast<std::size_t>(m_nCapacity));
    if (!m_pBytes)
        return Fail(QStringLiteral("the deflated data set does not fit the memory"));
    // Copies the file bytes before the stream, so offsets in the block match offsets in the file.
    if (m_nStart > 0 && !m_source.ReadAt(0, m_pBytes.get(), static_cast<std::size_t>(m_nStart)))
        return Fail(NotInflatedText("the file read came up short"));
    m_nSize = m_nStart;

    auto pStream = std::make_unique<Stream>();
    // Negative window bits: a raw deflate stream, without header or trailer.
    if (inflateInit2(&pStream->z, -MAX_WBITS) != Z_OK)
        return Fail(NotInflatedText("the inflater cannot be set up"));
    m_pStream = std::move(pStream);
    m_pInput = std::make_unique<unsigned char[]>(kInputChunk);
    return true;
}

bool CDataSetInflater::InflateTo(uint64_t nSize)
{
    // A failed inflater stays failed and keeps its first reason.
    if (!m_strError.isEmpty())
        return false;
    if (!m_pStream && !Start())
        return false;
    z_stream& z = m_pStream->z;
    const uint64_t nFileSize = m_source.GetSize();
    while (!m_bComplete && m_nSize < nSize) {
        // Refills only once zlib has consumed the previous chunk; the last chunk may be shorter
        // than kInputChunk.
        if (z.avail_in == 0 && m_nInputOffset < nFileSize) {
            const std::size_t nChunk
                = static_cast<std::size_t>(std::min<uint64_t>(kInputChunk, nFileSize - m_nInputOffset));
            if (!m_source.ReadAt(m_nInputOffset, m_pInput.get(), nChunk))
                return Fail(NotInflatedText("the file read came up short"));
            m_nInputOffset += nChunk;
            z.next_in = m_pInput.get();
            z.avail_in = static_cast<uInt>(nChunk);
        }
        if (m_nSize == m_nCapacity) {
            // Doubled, or up to what is available when that is less.
            uint64_t nGrown = m_nCapacity * 2;
            uint64_t nAvailable = 0;
            if (!FitsReadMemory(nGrown, &nAvailable)) {
                // When no more than the current capacity can be had, it refuses with both sizes
                // instead of attempting the allocation.
                if (nAvailable <= m_nCapacity)
                    return Fail(
                        QStringLiteral("the deflated data set inflates to more than %1, %2 are available")
                            .arg(MegabytesText(m_nCapacity), MegabytesText(nAvailable)));
                nGrown = nAvailable;
            }
            if (!Grow(m_pBytes, nGrown))
                return Fail(QStringLiteral("the deflated data set does not fit the memory"));
            m_nCapacity = nGrown;
        }
        // No further than asked: the rest of the stream may be gigabytes.
        const uint64_t nRoom
            = std::min({m_nCapacity - m_nSize, nSize - m_nSize, uint64_t(std::numeric_limits<uInt>::max())});
        z.next_out = m_pBytes.get() + m_nSize;
        // The cap at the uInt maximum keeps this cast exact.
        z.avail_out = static_cast<uInt>(nRoom);
        const int nResult = inflate(&z, Z_NO_FLUSH);
        // What inflate wrote is the room given minus the room left.
        const uint64_t nMade = nRoom - z.avail_out;
        m_nSize += nMade;
        g_nInflated += nMade;
        if (nResult == Z_STREAM_END) {
            m_bComplete = true;
            break;
        }
        // Z_BUF_ERROR with no room left only means the asked size was reached or the block is
        // full; the loop condition or the growth step deals with it.
        if (nResult == Z_OK || (nResult == Z_BUF_ERROR && z.avail_out == 0))
            continue;
        if (nResult == Z_BUF_ERROR && z.avail_in == 0) {
            // Nothing more without input (the inflater may still have held
            // output back when the room ran out).
            if (m_nInputOffset == nFileSize)
                return Fail(NotInflatedText("the stream ends before its last block"));
            continue;
        }
        if (nResult == Z_MEM_ERROR)
            return Fail(QStringLiteral("the deflated data set does not fit the memory"));
        // Any other result is a data error; zlib's own message is used when it supplies one.
        return Fail(NotInflatedText(z.msg != nullptr ? z.msg : "the stream is damaged"));
    }
    return true;
}

uint64_t InflatedByteCount()
{
    return g_nInflated.load();
}
