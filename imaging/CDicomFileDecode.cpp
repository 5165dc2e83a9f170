// The decoders of CDicomFile: RLE, JPEG and JPEG 2000 fragments to native frame
// buffers of the expected frame size.

#include <cstring>
#include <limits>
#include <new>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/FrameStreamCheck.h"
#include "imaging/ImageLimits.h"
#include "imaging/Jpeg2000Decoder.h"
#include "imaging/Jpeg2000Footprint.h"
#include "imaging/JpegDecoder.h"
#include "imaging/RleDecoder.h"
#include "platform/ThreadHeap.h"

uint64_t CDicomFile::GetDecodedFrameBytes() const
{
    if (GetRows() <= 0 || GetColumns() <= 0)
        return 0;
    const uint64_t nSamples = GetSampleCount();
    uint64_t nBytes = uint64_t(GetRows()) * uint64_t(GetColumns()) * GetBitsAllocated() * nSamples / 8;
    if (nSamples == 1 && !IsMonochrome1() && !IsMonochrome2() && !IsPaletteColor())
        nBytes *= 3;
    return nBytes;
}

uint32_t CDicomFile::GetExpectedFrameSize() const
{
    const uint64_t nBytes = GetDecodedFrameBytes();
    return nBytes > kMaxImageBytes ? 0 : uint32_t(nBytes);
}

FrameStartMarker CDicomFile::GetFrameStartMarker() const
{
    // JPEG-LS streams start as JPEG's do, though they are not decoded: their
    // frames are still found, and each is told why it is not shown.
    switch (GetCompressionKind()) {
    case CompressionKind::kJpeg:
    case CompressionKind::kJpegLossless:
    case CompressionKind::kJpegLsLossless:
    case CompressionKind::kJpegLsLossy:
        return FrameStartMarker::kJpegSoi;
    case CompressionKind::kJpeg2000Lossless:
    case CompressionKind::kJpeg2000Lossy:
        return FrameStartMarker::kJpeg2000Soc;
    default:
        return FrameStartMarker::kNone;
    }
}

void CDicomFile::MapFragments()
{
    std::lock_guard lock(m_frameMutex);
    m_frameFragments.clear();
    const CDicomTag7FE0* pPixels = GetPixelDataElement();
    if (pPixels != nullptr && pPixels->GetChildCount() > 0) {
        // A count that is no positive number leaves it to the fragments.
        const uint64_t nDeclared
            = GetUnusableNumberOfFrames() || GetNumberOfFrames() <= 0 ? 0 : uint64_t(GetNumberOfFrames());
        try {
            m_frameFragments = MapFrameFragments(
                *pPixels, FindTag(0x7FE0, 0x0001), FindTag(0x7FE0, 0x0002), nDeclared, GetFrameStartMarker());
        } catch (const std::bad_alloc&) {
            m_frameFragments.clear(); // the frames are then missing, and told so
        }
    }
    m_bFragmentsMapped.store(true, std::memory_order_release);
}

void CDicomFile::EnsureFragmentsMapped()
{
    if (m_bFragmentsMapped.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_frameMutex);
    if (!m_bFragmentsMapped.load(std::memory_order_relaxed))
        MapFragments();
}

const uint8_t* CDicomFile::GetFrameStream(
    uint32_t nIndex, MMallocPtr<uint8_t>* pJoined, size_t* pLength, QString* pReason) const
{
    *pLength = 0;
    *pReason = QStringLiteral("a fragment is missing");
    const CDicomTag7FE0* pPixels = GetPixelDataElement();
    if (pPixels == nullptr || nIndex >= m_frameFragments.size())
        return nullptr;
    const MFragmentRun run = m_frameFragments[nIndex];
    if (run.nCount == 0 || uint64_t(run.nFirst) + run.nCount > pPixels->GetChildCount())
        return nullptr;
    auto fragment = [&](size_t k) -> const CDicomTag* {
        const CDicomTag* pItem = pPixels->GetChild(k);
        return pItem != nullptr && pItem->HasValueBytes() && pItem->GetLength() > 0 ? pItem : nullptr;
    };
    if (run.nCount == 1) {
        const CDicomTag* pItem = fragment(run.nFirst);
        if (pItem == nullptr)
            return nullptr;
        pReason->clear();
        *pLength = pItem->GetLength();
        return pItem->GetValueBytes();
    }
    // A frame written in several fragments is decoded from one stream: they
    // are joined (the fragments are in memory already, the join is as large).
    uint64_t nTotal = 0;
    for (uint32_t k = run.nFirst; k < run.nFirst + run.nCount; ++k)
        nTotal += fragment(k) != nullptr ? fragment(k)->GetLength() : 0;
    if (nTotal == 0)
        return nullptr;
    if (nTotal > std::numeric_limits<size_t>::max() || !(*pJoined = MallocBlock<uint8_t>(size_t(nTotal)))) {
        *pReason = QStringLiteral("out of memory");
        return nullptr;
    }
    size_t nAt = 0;
    for (uint32_t k = run.nFirst; k < run.nFirst + run.nCount; ++k) {
        if (const CDicomTag* pItem = fragment(k)) {
            std::memcpy(pJoined->get() + nAt, pItem->GetValueBytes(), pItem->GetLength());
            nAt += pItem->GetLength();
        }
    }
    pReason->clear();
    *pLength = nAt;
    return pJoined->get();
}

bool CDicomFile::KeepReason(bool bOk, const std::string& strReason)
{
    if (!bOk)
        LastDecodeError() = QString::fromStdString(strReason);
    return bOk;
}

MFrameShape CDicomFile::GetFrameShape() const
{
    return MFrameShape{GetRows(), GetColumns(), GetSampleCount(), GetBitsAllocated()};
}

bool CDicomFile::CheckOneRle(const uint8_t* pStream, size_t nLength)
{
    if (GetBitsAllocated() % 8 != 0 || GetBitsAllocated() == 0
        || (GetBitsAllocated() > 8 && GetSampleCount() > 1)) {
        LastDecodeError() = QStringLiteral("RLE of this sample depth is not supported");
        return false;
    }
    std::string reason;
    return KeepReason(CheckRleFragment(pStream, nLength, RleLayout(), &reason), reason);
}

bool CDicomFile::CheckOneJpeg(const uint8_t* pStream, size_t nLength)
{
    std::string reason;
    std::string note;
    if (!CheckJpegStreamShape(pStream, nLength, GetFrameShape(), &reason, &note))
        return KeepReason(false, reason);
    // The frame decodes; what it lacks is told with it.
    if (!note.empty())
        NoteFrameError(QString::fromStdString(note));
    return true;
}

namespace {

constexpr const char* kJpeg2000Decoder = "the JPEG 2000 decoder";

// A decoder on a thread other than the program's first (a load worker, or a
// thread of its own) takes more address space than its blocks: the C library
// gives the thread an arena of its own, grown in heaps of 64 MB, and the
// thread has its stack. Measured: a 2048 x 2048 frame of 4 x 4 code-blocks
// (footprint 142 MB) decodes within 125 MB on the first thread, 167 MB on
// another. A decoder of many megabytes is held with this much more.
constexpr uint64_t kOtherThreadBytes = uint64_t(32) << 20;

uint64_t DecoderBytesOnAThread(uint64_t nBytes)
{
    return nBytes > kAlwaysFitsBytes ? nBytes + kOtherThreadBytes : nBytes;
}

} // namespace

bool CDicomFile::CheckOneJpeg2000(const uint8_t* pStream, size_t nLength)
{
    std::string reason;
    if (!CheckJpeg2000StreamShape(pStream, nLength, GetFrameShape(), &reason))
        return KeepReason(false, reason);
    // The decoder's own structures follow the stream's headers, not its data:
    // they must be in proportion to the frame, and fit with it (once other
    // decoders are done: the decoder waits for them).
    MJ2kFootprint footprint;
    if (!EstimateJpeg2000Footprint(pStream, nLength, &footprint, &reason)
        || !IsJpeg2000FootprintInProportion(footprint, &reason))
        return KeepReason(false, reason);
    if (FitsDecoderBudgetAlone(DecoderBytesOnAThread(footprint.GetBytes()), GetDecodedFrameBytes(),
            kJpeg2000Decoder, &LastDecodeError()))
        return true;
    NoteRefusedForMemory();
    return false;
}

uint64_t CDicomFile::GetJpeg2000DecoderBytes(uint32_t nIndex) const
{
    MMallocPtr<uint8_t> joined;
    size_t nLength = 0;
    QString strReason;
    const uint8_t* pStream = GetFrameStream(nIndex, &joined, &nLength, &strReason);
    MJ2kFootprint footprint;
    std::string reason;
    if (pStream == nullptr || !EstimateJpeg2000Footprint(pStream, nLength, &footprint, &reason))
        return 0;
    return DecoderBytesOnAThread(footprint.GetBytes());
}

MRleFrameLayout CDicomFile::RleLayout() const
{
    return MRleFrameLayout{
        size_t(GetRows()) * size_t(GetColumns()), GetSampleCount(), GetBitsAllocated() / 8};
}

bool CDicomFile::DecodeOneRle(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest)
{
    // CheckOneRle has passed the stream (the codec's check runs first).
    std::string reason;
    return KeepReason(DecodeRleFragment(pStream, nLength, pDest, nDest, RleLayout(), &reason), reason);
}

bool CDicomFile::DecodeOneJpeg(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest)
{
    const int nPrecision = JpegPrecisionFromHeader(GetBitsStored(), GetBitsAllocated(), IsJpegLossless());
    const MJpegFrameRequest request{pDest, nDest, GetBitsAllocated() > 8 ? 2 : 1,
        IsRgb() ? kJpegColorRgbWithoutMarkers : kJpegColorLibraryRule};
    MJpegFrameResult result;
    if (DecodeJpegFrame(pStream, nLength, nPrecision, request, &result)) {
        // The frame is shown as the decoder made it up; what it could not
        // read is told with it.
        if (result.nWarnings > 0)
            NoteFrameError(QStringLiteral("the JPEG stream is damaged or cut short: %1 (%2 warning(s))")
                               .arg(QString::fromLatin1(result.szReason))
                               .arg(result.nWarnings));
        return true;
    }
    LastDecodeError() = QString::fromLatin1(result.szReason);
    return false;
}

bool CDicomFile::DecodeOneJpeg2000(const uint8_t* pStream, size_t nLength, uint8_t* pDest, uint32_t nDest)
{
    const MJ2kFrameLayout layout{
        GetColumns(), GetRows(), GetSampleCount(), GetBitsAllocated() > 8 ? 2 : 1, GetBitsAllocated()};
    std::string reason;
    MJ2kFootprint footprint;
    if (!EstimateJpeg2000Footprint(pStream, nLength, &footprint, &reason))
        return KeepReason(false, reason);
    // Held while it decodes: decoders on other threads wait for it.
    MDecodeReservation reservation;
    if (!FitsDecoderBudget(DecoderBytesOnAThread(footprint.GetBytes()), kJpeg2000Decoder, &LastDecodeError(),
            &reservation)) {
        NoteRefusedForMemory();
        return false;
    }
    bool bDecoded = false;
    const auto decode
        = [&] { bDecoded = DecodeJpeg2000Frame(pStream, nLength, pDest, nDest, layout, &reason); };
    // When memory is short the decoder runs on a thread that ends with the
    // decode, and its memory goes back; otherwise this thread's arena keeps it
    // for the thread's next frame.
    if (reservation.GivesMemoryBack())
        RunOnPassingThread(decode);
    else
        decode();
    return KeepReason(bDecoded, reason);
}

const uint8_t* CDicomFile::CheckedFrameStream(
    const MFrameCodec& codec, uint32_t nIndex, MMallocPtr<uint8_t>* pJoined, size_t* pLength)
{
    LastDecodeError().clear();
    EnsureFragmentsMapped();
    const uint8_t* pStream = GetFrameStream(nIndex, pJoined, pLength, &LastDecodeError());
    if (pStream == nullptr)
        return nullptr;
    if (GetExpectedFrameSize() == 0) {
        LastDecodeError() = QStringLiteral("the frames are too large to be decoded");
        return nullptr;
    }
    // The stream's own header first: only a stream that says what the data
    // set says gets a buffer.
    return (this->*codec.check)(pStream, *pLength) ? pStream : nullptr;
}

bool CDicomFile::DecodeSingleFrame(
    const MFrameCodec& codec, uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength)
{
    const uint32_t nExpected = GetExpectedFrameSize();
    *pLength = nExpected;
    pBuffer->reset();
    MMallocPtr<uint8_t> joined;
    size_t nLength = 0;
    const uint8_t* pStream = CheckedFrameStream(codec, nIndex, &joined, &nLength);
    if (pStream == nullptr)
        return false;
    MMallocPtr<uint8_t> pFrame = MallocBlock<uint8_t>(nExpected);
    if (!pFrame) {
        LastDecodeError() = QStringLiteral("out of memory");
        return false;
    }
    std::memset(pFrame.get(), 0, nExpected);
    if (!(this->*codec.decode)(pStream, nLength, pFrame.get(), nExpected))
        return false;
    *pBuffer = std::move(pFrame);
    return true;
}

bool CDicomFile::DecodesIntoImage(FrameSource source) const
{
    // Grey frames and the colour frames the JPEG and JPEG 2000 decoders deliver
    // as RGB come out of the decoder in the layout of their image: they are
    // decoded straight into its block. Others go through a frame buffer.
    const int nDepth = GetOutputDepth();
    const bool bGrey = GetSampleCount() == 1 && (IsMonochrome1() || IsMonochrome2());
    const bool bRgb = source == FrameSource::kDecoded && GetSampleCount() == 3 && nDepth == 24;
    return GetExpectedFrameSize() != 0 && GetBitsAllocated() == nDepth / (bRgb ? 3 : 1)
        && ((bGrey && (nDepth == 8 || nDepth == 16)) || bRgb);
}

bool CDicomFile::BuildDecodedFrame(uint32_t nIndex, const MFrameCodec& codec, FrameSource source)
{
    if (nIndex >= m_nFrameImages)
        return false;
    const int nDepth = GetOutputDepth();
    const uint32_t nExpected = GetExpectedFrameSize();
    if (!DecodesIntoImage(source)) {
        MMallocPtr<uint8_t> pBuffer;
        uint32_t nLength = 0;
        if (!(this->*codec.decodeFrame)(nIndex, &pBuffer, &nLength) || !pBuffer) {
            NoteFrameError(LastDecodeError());
            return false;
        }
        return BuildFromFrameBytes(nIndex, pBuffer.get(), nLength, source, true);
    }
    // Only a stream that says what the data set says gets a block, and the
    // decoders then write every byte of it (RLE clears its frame itself).
    MMallocPtr<uint8_t> joined;
    size_t nLength = 0;
    const uint8_t* pStream = CheckedFrameStream(codec, nIndex, &joined, &nLength);
    if (pStream == nullptr) {
        NoteFrameError(LastDecodeError());
        return false;
    }
    MRawImagePtr block = CreateRawImageForFrame(GetColumns(), GetRows(), nDepth, m_pFrameArena);
    if (!block || GetRawImageSize(block.get()) - GetRawImageDataOffset(block.get()) != nExpected) {
        NoteFrameError(
            block ? QStringLiteral("the frame does not fit its image") : QStringLiteral("out of memory"));
        return false;
    }
    uint8_t* pPixels = GetRawImagePixels(block.get());
    if (!(this->*codec.decode)(pStream, nLength, pPixels, nExpected)) {
        NoteFrameError(LastDecodeError());
        return false;
    }
    return StoreFrameImage(nIndex,
        nDepth == 16 ? FinishSixteenBitImage(std::move(block))
                     : FinishEightBitImage(std::move(block), nExpected, nDepth, true));
}

bool CDicomFile::DecodeRleSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength)
{
    return DecodeSingleFrame(kRleCodec, nIndex, pBuffer, pLength);
}

bool CDicomFile::DecodeJpegSingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength)
{
    return DecodeSingleFrame(kJpegCodec, nIndex, pBuffer, pLength);
}

bool CDicomFile::DecodeJpeg2000SingleFrame(uint32_t nIndex, MMallocPtr<uint8_t>* pBuffer, uint32_t* pLength)
{
    return DecodeSingleFrame(kJpeg2000Codec, nIndex, pBuffer, pLength);
}
