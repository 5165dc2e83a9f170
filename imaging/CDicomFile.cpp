/*
 * Loads a DICOM file's pixel data and turns its frames into images kept in a malloc'd table of
 * MCImage pointers (m_frameImages, m_nFrameImages slots), guarded by m_frameMutex. A load can
 * build every frame at once (serially, or split so that LoadFileFramesApart, then BuildFrameApart
 * for each index, then EndFramesApart can run frames side by side). It can instead leave the slots
 * empty for GetFrameImage to fill on first request, or read only the first frame. Each build
 * estimates its memory with GetFramesNeed and checks it against a budget. It then goes through
 * FindFrameRoute either to a codec (BuildDecodedFrame) or to native bytes (BuildFromFrameBytes),
 * which picks an 8-bit/colour or 16-bit path and stores the result with StoreFrameImage. Reasons,
 * ranges and windows go to the file's own fields or, during a split build, to that frame's
 * MFrameApart slot, which EndFramesApart merges back.
 */
#include "imaging/CDicomFile.h"

#include <QScopeGuard>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/ColorMap.h"
#include "imaging/DecodeBudget.h"
#include "imaging/ImageLimits.h"

// While BuildFrameApart runs on a thread, these point to the file and the frame's note slot; its
// scope guard clears both on every exit. NoteFrameError, LastDecodeError, NoteRefusedForMemory,
// KeepFrameRange and KeepFrameWindow write into the slot FrameApart() gives whenever it is
// non-null, so concurrent builds never touch the shared fields.
thread_local const CDicomFile* CDicomFile::t_pApartFile = nullptr;
thread_local CDicomFile::MFrameApart* CDicomFile::t_pApart = nullptr;

CDicomFile::CDicomFile() = default;

// Builds a copy without pixel data: every tag whose group is not 7FE0 is copied, the pixel module
// is read again from those tags, and the source's encoding, window, range and load flags are
// carried over. A null source leaves a default object.
CDicomFile::CDicomFile(const CDicomFile* pSource)
{
    if (pSource == nullptr)
        return;
    for (const auto& pTag : pSource->GetTags()) {
        if (pTag && pTag->GetGroup() != 0x7FE0)
            AddTag(std::make_unique<CDicomTag>(pTag.get()));
    }
    SetCompression(CompressionKind::kNone);
    for (const auto& pTag : GetTags()) {
        if (!pTag)
            continue;
        // Stops at the first tag past group 0028 in the list's order, so only tags met before it
        // feed CPixelModule::ReadTag.
        if (pTag->GetGroup() > 0x0028)
            break;
        CPixelModule::ReadTag(pTag.get());
    }
    // A copy with rows but no usable Number of Frames gets one frame; for example, a single-frame
    // image without that element would otherwise report 0 frames and get no table slot.
    if (GetNumberOfFrames() == 0 && GetRows() != 0)
        SetNumberOfFrames(1);
    CopyEncodingFrom(*pSource);
    TakeEncodingFromTransferSyntax();
    CopyWindowFrom(*pSource);
    m_bDecodeAtLoad = pSource->m_bDecodeAtLoad;
    m_bDeferred = pSource->m_bDeferred;
    m_nFileMin = pSource->m_nFileMin;
    m_nFileMax = pSource->m_nFileMax;
}

CDicomFile::~CDicomFile()
{
    ReleaseFrames();
}

// ---------------------------------------------------------------------------
// Loading

bool CDicomFile::LoadFile(const QString& strPath, bool bDecodeNow, MCFrameArena* pArena)
{
    // Runs the split pipeline serially on the calling thread. When LoadFileFramesApart decided not
    // to split, m_framesApart is empty, so each BuildFrameApart returns at its size check and
    // EndFramesApart returns at once.
    if (bDecodeNow) {
        // The series load's own steps, on this thread: the frames of a file
        // that a codec decodes are built one after the other as the load's
        // workers build them side by side.
        if (!LoadFileFramesApart(strPath, pArena))
            return false;
        for (uint32_t i = 0; i < GetFramesApart(); ++i)
            BuildFrameApart(i);
        EndFramesApart();
        return true;
    }
    // The arena is set only for the length of this load; the scope guard resets it on every
    // return, including failure.
    std::lock_guard lock(m_frameMutex);
    ReleaseFrames();
    m_pFrameArena = pArena;
    const auto forgetArena = qScopeGuard([this] { m_pFrameArena = nullptr; });
    // With this flag off, frames are built only when asked for, KeepOrDropPixelData does nothing
    // and PlaceNativeFrame never places a frame.
    m_bDecodeAtLoad = false;
    if (!OpenAllFrames(strPath)) {
        // The read error is taken before ReleaseFrames, which calls Clear() and empties
        // m_strLoadError, and it is stored after it, so the reason survives the release.
        const QString strReason = GetReadError();
        ReleaseFrames();
        m_strLoadError = strReason;
        return false;
    }
    // Lowers Number of Frames to what the pixel data really holds before DetectKind, so no slot is
    // made for a frame that is absent.
    CapFramesToPixelData();
    DetectKind();
    return true;
}

bool CDicomFile::DecodeAllAtLoad()
{
    // Every frame is decoded and kept: they must all fit, as they are kept and
    // with what their build takes beside them, next to what other loads hold
    // until their frames are decoded.
    MDecodeReservation reservation;
    QString strReason;
    // The reservation lives until this function returns, so the budget stays held across
    // BuildFrameImages. A refusal releases everything loaded and fails the load with the budget's
    // reason.
    if (!FitsFramesBudget(GetFramesNeed(GetFramesToDecode()), &strReason, &reservation)) {
        ReleaseFrames();
        m_strLoadError = strReason;
        return false;
    }
    BuildFrameImages();
    return true;
}

bool CDicomFile::LoadFileFramesApart(const QString& strPath, MCFrameArena* pArena)
{
    std::lock_guard lock(m_frameMutex);
    ReleaseFrames();
    m_pFrameArena = pArena;
    auto forgetArena = qScopeGuard([this] { m_pFrameArena = nullptr; });
    // Turned on before OpenAllFrames, which lets PlaceNativeFrame hand out arena blocks while
    // frames are read and lets KeepOrDropPixelData drop the pixel data once every frame has its
    // image.
    m_bDecodeAtLoad = true;
    if (!OpenAllFrames(strPath)) {
        const QString strReason = GetReadError();
        ReleaseFrames();
        m_strLoadError = strReason;
        return false;
    }
    CapFramesToPixelData();
    // Native frames are only copied, and a single frame has nothing to share:
    // they are built here.
    const uint32_t nFrames = GetFramesToDecode();
    const MFrameRoute* pRoute = FindFrameRoute();
    // Fewer than two frames, no route, a native route (no codec) or no pixel data element: nothing
    // gains from a split, so every frame is built here instead.
    if (nFrames < 2 || pRoute == nullptr || pRoute->pCodec == nullptr || GetPixelDataElement() == nullptr) {
        if (!DecodeAllAtLoad())
            return false;
        DetectKind();
        return true;
    }
    {
        // The frames must all fit as they will be kept; while they are built
        // each frame holds its own share.
        MDecodeReservation reservation;
        QString strReason;
        // The reservation's scope ends at the closing brace, so this whole-file check releases its
        // share before the per-frame builds each reserve their own in BuildFrameApart.
        if (!FitsFramesBudget(GetFramesNeed(nFrames), &strReason, &reservation)) {
            ReleaseFrames();
            m_strLoadError = strReason;
            return false;
        }
    }
    // Both the slot table and the per-frame notes must be allocated; if either fails, bApart turns
    // false and the frames are built serially through DecodeAllAtLoad, which allocates the table
    // again.
    bool bApart = AllocateTable(nFrames);
    if (bApart) {
        try {
            m_framesApart.resize(nFrames);
        } catch (const std::bad_alloc&) {
            bApart = false;
        }
    }
    // Without room for the frames' notes they are built here, one after the other.
    if (!bApart && !DecodeAllAtLoad())
        return false;
    // Only on the split path does the arena outlive this call: the frames built later still need
    // it, and EndFramesApart resets it. On the serial path the guard resets it here.
    if (bApart)
        forgetArena.dismiss(); // EndFramesApart forgets it
    DetectKind();
    return true;
}

// Called once per index after LoadFileFramesApart and before EndFramesApart. The shown body takes
// no lock; each call writes only its own note slot and its own table entry.
void CDicomFile::BuildFrameApart(uint32_t nIndex)
{
    const MFrameRoute* pRoute = FindFrameRoute();
    // Both bounds are checked because the notes and the table are sized separately. A route
    // without a codec never reaches a split build, so returning here is enough.
    if (nIndex >= m_framesApart.size() || nIndex >= m_nFrameImages || pRoute == nullptr
        || pRoute->pCodec == nullptr)
        return;
    // What the build notes down is kept with the frame until EndFramesApart.
    t_pApartFile = this;
    t_pApart = &m_framesApart[nIndex];
    const auto leave = qScopeGuard([] {
        t_pApartFile = nullptr;
        t_pApart = nullptr;
    });
    // The frame holds its share of the memory while it is built, as the one
    // frame of a file does, and asks for its decoder as such.
    MDecodeReservation reservation;
    QString strReason;
    // The need is for one frame, with decoder bytes asked for this index. On refusal the reason
    // goes to the slot's last decode error and frame error, and the slot is marked refused for
    // memory, which EndFramesApart folds into the file's flag.
    if (!FitsFramesBudget(GetFramesNeed(1, nIndex), &strReason, &reservation)) {
        LastDecodeError() = strReason;
        NoteFrameError(strReason);
        NoteRefusedForMemory();
        return;
    }
    // The aspect-ratio resize runs only when the build stored an image.
    if (BuildDecodedFrame(nIndex, *pRoute->pCodec, pRoute->source))
        ResizeToAspectRatio(nIndex);
}

void CDicomFile::EndFramesApart()
{
    std::lock_guard lock(m_frameMutex);
    // An empty list means the load was not split; the arena was already reset there, so it returns
    // before the guard.
    if (m_framesApart.empty())
        return;
    const auto forgetArena = qScopeGuard([this] { m_pFrameArena = nullptr; });
    // As the frames built one after the other leave the file: the first
    // reason of the first frame that has one, the range and window of the
    // last frame that set them.
    for (const MFrameApart& frame : m_framesApart) {
        if (!frame.strFrameError.isEmpty())
            NoteFrameError(frame.strFrameError);
        // Later frames overwrite earlier ones. For example, if frames 0 and 2 set a range and
        // frame 1 failed, the file keeps frame 2's minimum and maximum.
        if (frame.bRange) {
            m_nFileMin = frame.nMin;
            m_nFileMax = frame.nMax;
        }
        if (frame.bWindow) {
            for (size_t i = 0; i < frame.window.size(); ++i)
                SetWindowValue(WindowIndex(i), frame.window[i]);
        }
        // One frame refused for memory marks the whole file as refused.
        m_bRefusedForMemory = m_bRefusedForMemory || frame.bRefusedForMemory;
    }
    // Taken from the last frame even when it is empty, as a serial build would leave it after its
    // last frame.
    m_strLastDecodeError = m_framesApart.back().strLastDecodeError;
    // Swapping with an empty vector frees the storage, which clear() would keep as capacity.
    std::vector<MFrameApart>().swap(m_framesApart);
    // Drops the pixel data only if every slot got an image; otherwise the file switches to
    // deferred building from the kept pixel data.
    KeepOrDropPixelData(m_nFrameImages);
}

bool CDicomFile::LoadFileDeferred(const QString& strPath)
{
    std::lock_guard lock(m_frameMutex);
    ReleaseFrames();
    // Unlike the other loaders, no arena is set and the flags are set before the read result is
    // checked, so even a failed load leaves m_bDeferred on.
    const bool bRead = OpenAllFrames(strPath);
    m_bDecodeAtLoad = false;
    m_bDeferred = true;
    if (!bRead) {
        const QString strReason = GetReadError();
        ReleaseFrames();
        m_strLoadError = strReason;
        return false;
    }
    CapFramesToPixelData();
    // Every slot starts null; GetFrameImage builds each one on its first request.
    const uint32_t nSlots = GetNumberOfFrames() > 0 ? uint32_t(GetNumberOfFrames()) : 0;
    // A failed table allocation fails the load without a load error text.
    if (!AllocateTable(nSlots))
        return false;
    RememberNativeFrameLocation();
    // A single native frame is read from the file again when it is built.
    if (nSlots == 1 && GetCompressionKind() == CompressionKind::kNone && m_bHasNativeFrameLocation)
        RemoveTag(0x7FE0, 0x0010);
    // With this false and a known location, BuildFrameSlot rereads native frames from the file
    // rather than using the element.
    m_bPixelDataKept = false;
    DetectKind();
    return true;
}

bool CDicomFile::LoadFirstFrame(const QString& strPath)
{
    std::lock_guard lock(m_frameMutex);
    ReleaseFrames();
    // The first frame only: the others are neither read nor decoded.
    m_bDecodeAtLoad = false;
    // On failure nothing is released here, unlike LoadFile; only the error is recorded.
    const bool bRead = OpenFirstFrame(strPath);
    if (!bRead) {
        m_strLoadError = GetReadError();
        return false;
    }
    CapFramesToPixelData();
    // m_bDecodeAtLoad is off, so KeepOrDropPixelData inside BuildFrameImages leaves the pixel
    // data; the single-frame case removes it below instead.
    BuildFrameImages();
    // A single frame decoded replaces the pixel data, as a load decoding every
    // frame does.
    if (GetNumberOfFrames() == 1 && m_frameImages && m_frameImages.get()[0] != nullptr)
        RemoveTag(0x7FE0, 0x0010);
    DetectKind();
    return true;
}

uint32_t CDicomFile::GetFramesInPixelData() const
{
    // Encapsulated data counts the frames that MapFragments grouped. Native data divides the total
    // length by the first frame's length and rounds down, capped at UINT32_MAX; for example, a
    // length of 1,572,864 with 524,288-byte frames gives 3.
    const CDicomTag7FE0* pPixels = GetPixelDataElement();
    if (pPixels == nullptr)
        return 0;
    if (pPixels->GetChildCount() > 0)
        return uint32_t(std::min<size_t>(m_frameFragments.size(), UINT32_MAX));
    // No frames listed, or a first frame of zero bytes, means no frame can be indexed, so the
    // count is 0.
    if (pPixels->GetFrameCount() == 0 || pPixels->GetFrameLength(0) == 0)
        return 0;
    return uint32_t(std::min<uint64_t>(pPixels->GetLength() / pPixels->GetFrameLength(0), UINT32_MAX));
}

// Tells whether an empty Number of Frames must still be reported. With no frame held it must. For
// native data it must when the bytes beyond the held frames exceed one pad byte: with 1000-byte
// frames and 3 held, a length of 3001 gives false while 3500 gives true. nHeld comes from the
// floor division above, so the subtraction cannot go below zero.
bool CDicomFile::LacksFramesOfAnEmptyCount(uint32_t nHeld) const
{
    if (nHeld == 0)
        return true;
    // An odd value length is padded to an even one by a byte.
    const CDicomTag7FE0* pPixels = GetPixelDataElement();
    return pPixels != nullptr && pPixels->GetChildCount() == 0 && pPixels->GetFrameLength(0) > 0
        && pPixels->GetLength() - uint64_t(nHeld) * pPixels->GetFrameLength(0) > 1;
}

void CDicomFile::CapFramesToPixelData()
{
    // GetFramesInPixelData reads m_frameFragments, so the fragments must be mapped first.
    MapFragments();
    const uint32_t nHeld = GetFramesInPixelData();
    // Only lowers the count. A zero or negative count, or one the pixel data covers, is left as it
    // is.
    if (GetNumberOfFrames() <= 0 || uint32_t(GetNumberOfFrames()) <= nHeld)
        return;
    // A data set without pixel data has no frames: nothing failed. A Number of
    // Frames that counts nothing is named as written; an empty one declares
    // no count, and is named only when frames are missing all the same.
    const std::optional<QString>& unusable = GetUnusableNumberOfFrames();
    // The note is skipped when there is no pixel data, and when Number of Frames was present but
    // empty while no frames are missing. For example, a declared 10 with 7 held notes "the data
    // set declares 10 frame(s), its pixel data holds 7" and sets the count to 7.
    if (GetPixelDataElement() != nullptr
        && !(unusable && unusable->isEmpty() && !LacksFramesOfAnEmptyCount(nHeld)))
        NoteFrameError(QStringLiteral("the data set declares %1 frame(s), its pixel data holds %2")
                           .arg(unusable ? QLatin1Char('"') + *unusable + QLatin1Char('"')
                                         : QString::number(GetNumberOfFrames()))
                           .arg(nHeld));
    SetNumberOfFrames(int32_t(nHeld));
}

void CDicomFile::ReleaseFrames()
{
    // The loaders call this while already holding m_frameMutex, so the same thread takes the mutex
    // again here.
    std::lock_guard lock(m_frameMutex);
    Clear();
    // The placed blocks go only after Clear() has removed the tags whose pixel data points into
    // them.
    m_placedBlocks.clear(); // the pixel data element pointing into them is gone
    // Images are deleted only when this file owns them; otherwise only the table is dropped.
    if (m_bOwnsFrames)
        DeleteSlotImages(m_nFrameImages);
    m_frameImages.reset();
    m_nFrameImages = 0;
    m_failedFrames.clear();
    m_framesApart.clear();
    m_frameFragments.clear();
    m_bFragmentsMapped = false;
    m_bHasNativeFrameLocation = false;
    m_strFrameError.clear();
    m_strLoadError.clear();
}

void CDicomFile::SwitchToDeferred()
{
    // Pixel data is marked kept and the built images of the counted frames are deleted, so later
    // requests build those frames again from the pixel data through BuildFrameSlot.
    std::lock_guard lock(m_frameMutex);
    m_bDecodeAtLoad = false;
    m_bPixelDataKept = true;
    m_bDeferred = true;
    const uint32_t nFrames = GetNumberOfFrames() > 0 ? uint32_t(GetNumberOfFrames()) : 0;
    DeleteSlotImages(std::min(nFrames, m_nFrameImages));
}

bool CDicomFile::AllocateTable(uint32_t nSlots)
{
    // Any earlier table, its owned images and the failed-frame marks are discarded first. Zero
    // slots leave no table and still succeed.
    if (m_bOwnsFrames)
        DeleteSlotImages(m_nFrameImages);
    m_frameImages.reset();
    m_nFrameImages = 0;
    m_failedFrames.clear();
    if (nSlots == 0)
        return true;
    // nSlots is 32-bit, so the byte count is computed in size_t. On failure the table stays empty
    // with 0 slots and false is returned.
    m_frameImages = MallocBlock<MCImage*>(size_t(nSlots) * sizeof(MCImage*));
    if (!m_frameImages)
        return false;
    for (uint32_t i = 0; i < nSlots; ++i)
        m_frameImages.get()[i] = nullptr;
    m_nFrameImages = nSlots;
    return true;
}

void CDicomFile::DeleteSlotImages(uint32_t nCount)
{
    if (!m_frameImages)
        return;
    // Bounded by the table size as well, so a count larger than the table cannot run past it; each
    // freed slot is set to null so a later request builds it again.
    for (uint32_t i = 0; i < nCount && i < m_nFrameImages; ++i) {
        delete m_frameImages.get()[i];
        m_frameImages.get()[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Frame builds

CDicomTag7FE0* CDicomFile::GetPixelDataElement() const
{
    // Null when the element is absent or is not held as a CDicomTag7FE0.
    return dynamic_cast<CDicomTag7FE0*>(FindTag(0x7FE0, 0x0010));
}

int CDicomFile::GetOutputDepth() const
{
    // For example, 12 bits allocated gives 16; 8-bit grey or palette gives 8; 8-bit RGB or YBR
    // gives 24; 8-bit ARGB or CMYK gives 32; any other value, such as 16 or 32, passes through
    // unchanged.
    if (GetBitsAllocated() == 12)
        return 16;
    if (GetBitsAllocated() == 8) {
        if (IsPaletteColor() || IsMonochrome1() || IsMonochrome2())
            return 8;
        if (IsArgb() || IsCmyk())
            return 32;
        return 24;
    }
    return GetBitsAllocated();
}

FramePhotometric CDicomFile::GetPhotometric() const
{
    // The first match wins; an unlisted interpretation gives kOther, which BuildEightBitImage
    // reports as unsupported.
    if (IsRgb())
        return FramePhotometric::kRgb;
    if (IsArgb())
        return FramePhotometric::kArgb;
    if (IsYbrFull())
        return FramePhotometric::kYbrFull;
    if (IsYbrFull422())
        return FramePhotometric::kYbrFull422;
    if (IsYbrPartial422())
        return FramePhotometric::kYbrPartial422;
    if (IsYbrIct())
        return FramePhotometric::kYbrIct;
    if (IsCmyk())
        return FramePhotometric::kCmyk;
    if (IsPaletteColor())
        return FramePhotometric::kPaletteColor;
    if (IsMonochrome())
        return FramePhotometric::kMonochrome;
    return FramePhotometric::kOther;
}

// RLE frames are stored by plane whatever Planar Configuration says, and the
// JPEG and JPEG 2000 decoders deliver interleaved RGB.
FrameSampleOrder CDicomFile::GetSampleOrder(FrameSource source) const
{
    switch (source) {
    case FrameSource::kRle:
        return FrameSampleOrder::kPlanar;
    case FrameSource::kDecoded:
        return FrameSampleOrder::kDecodedRgb;
    case FrameSource::kNative:
        break;
    }
    return GetPlanarConfiguration() == 1 ? FrameSampleOrder::kPlanar : FrameSampleOrder::kInterleaved;
}

MMallocPtr<uint16_t> CDicomFile::ConvertTo16BitSamples(
    const uint8_t* pFrame, uint32_t nFrameBytes, uint32_t* pBytes)
{
    // The byte count is reset first and set only when conversion succeeds, to 2 bytes per pixel.
    if (pBytes != nullptr)
        *pBytes = 0;
    if (GetRows() <= 0 || GetColumns() <= 0)
        return nullptr;
    const uint64_t nPixels = uint64_t(GetRows()) * uint64_t(GetColumns());
    // Refuses frames whose 16-bit samples would pass kMaxImageBytes, before any allocation.
    if (nPixels * 2 > kMaxImageBytes)
        return nullptr;
    MMallocPtr<uint16_t> samples
        = ConvertTo16BitSampleBuffer(pFrame, nFrameBytes, size_t(nPixels), GetBitsAllocated());
    if (samples && pBytes != nullptr)
        *pBytes = uint32_t(nPixels * 2);
    return samples;
}

MCImage* CDicomFile::BuildEightBitImage(
    const uint8_t* pFrame, uint32_t nFrameBytes, const MColorFrameSpec& shape, int nDepth, bool bPaletteStep)
{
    // The frame is converted straight into the pixels of its block.
    const size_t nBytes = ConvertedFrameBytes(shape);
    auto noteUnconverted = [&] {
        const CDicomTag* pTerm = FindTag(0x0028, 0x0004);
        NoteFrameError(shape.photometric == FramePhotometric::kOther
                ? QStringLiteral("Photometric Interpretation %1 is not supported")
                      .arg(pTerm ? pTerm->ValueToText(QString()).trimmed() : QString())
                : QStringLiteral("a frame is shorter than the data set says"));
    };
    // The converted size must equal rows × columns × depth / 8; for example, 512 × 512 at depth 24
    // must give 786,432. Zero or any other size is refused with a reason that depends on whether
    // the interpretation is supported.
    if (nBytes == 0 || nBytes != shape.nRows * shape.nColumns * size_t(nDepth / 8)) {
        noteUnconverted();
        return nullptr;
    }
    // The block comes from the arena when one is set for this load.
    MRawImagePtr block = CreateRawImageForFrame(GetColumns(), GetRows(), nDepth, m_pFrameArena);
    if (!block)
        return nullptr;
    if (!ConvertColorFrameInto(pFrame, nFrameBytes, shape, GetRawImagePixels(block.get()))) {
        noteUnconverted();
        return nullptr;
    }
    return FinishEightBitImage(std::move(block), nBytes, nDepth, bPaletteStep);
}

MCImage* CDicomFile::FinishEightBitImage(MRawImagePtr block, size_t nBytes, int nDepth, bool bPaletteStep)
{
    int32_t nPadding = 0;
    const bool bPadding = GetPixelPaddingValue(&nPadding);
    // Padding, when present, is passed so it can be left out of the range the window is taken
    // from.
    const MFrameRange range = ComputeFrameRange8Bytes(
        GetRawImagePixels(block.get()), nBytes, bPadding ? std::optional<int32_t>(nPadding) : std::nullopt);
    const MWindowValues window = KeepFrameRange(range.nHighest, range.nLowest);
    FinishRawImageFrame(block.get(), false, window[kWindowCenter], window[kWindowWidth], nullptr);
    auto* pImage = new MCImage(std::move(block));
    // Only 8-bit palette colour frames with the palette step asked for get colour. Each palette is
    // fitted to 256 entries and packed as red, green, blue and a zero byte per entry. If any of
    // the three is missing, the image stays as grey indices.
    if (nDepth == 8 && bPaletteStep && IsPaletteColor()) {
        // The palettes may hold fewer than 256 entries, or be missing.
        MMallocPtr<uint8_t> pRed = GetRedPalette8();
        MMallocPtr<uint8_t> pGreen = GetGreenPalette8();
        MMallocPtr<uint8_t> pBlue = GetBluePalette8();
        MMallocPtr<uint8_t> red
            = FitPalette(pRed.get(), size_t(std::max(GetPalette(PaletteChannel::kRed).m_nEntries, 0)), 256);
        MMallocPtr<uint8_t> green = FitPalette(
            pGreen.get(), size_t(std::max(GetPalette(PaletteChannel::kGreen).m_nEntries, 0)), 256);
        MMallocPtr<uint8_t> blue
            = FitPalette(pBlue.get(), size_t(std::max(GetPalette(PaletteChannel::kBlue).m_nEntries, 0)), 256);
        if (red && green && blue) {
            uint8_t palette[kRawImagePaletteBytes];
            for (int i = 0; i < 256; ++i) {
                palette[4 * i] = red.get()[i];
                palette[4 * i + 1] = green.get()[i];
                palette[4 * i + 2] = blue.get()[i];
                palette[4 * i + 3] = 0;
            }
            pImage->ConvertTo8Bit(palette);
            pImage->SetColorMap(kColorMapNone);
        }
    }
    return pImage;
}

uint8_t* CDicomFile::PlaceNativeFrame(uint32_t nIndex, uint32_t nBytes)
{
    // Places a frame only during an at-load build with an arena, for 16-bit non-palette data, and
    // only when the frame length is exactly rows × columns × 2 (524,288 for 512 × 512). The
    // returned pointer is the pixel memory of a new block kept in m_placedBlocks[nIndex]; null
    // places nothing.
    if (m_pFrameArena == nullptr || !m_bDecodeAtLoad || GetBitsAllocated() != 16 || IsPaletteColor()
        || GetRows() <= 0 || GetColumns() <= 0 || uint64_t(GetRows()) * uint64_t(GetColumns()) * 2 != nBytes)
        return nullptr;
    try {
        // The list grows to index + 1; indexes never placed stay empty.
        if (m_placedBlocks.size() <= nIndex)
            m_placedBlocks.resize(size_t(nIndex) + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    MRawImagePtr block = CreateRawImageForFrame(GetColumns(), GetRows(), 16, m_pFrameArena);
    if (!block)
        return nullptr;
    uint8_t* pPixels = GetRawImagePixels(block.get());
    m_placedBlocks[nIndex] = std::move(block);
    return pPixels;
}

MRawImagePtr CDicomFile::TakePlacedBlock(uint32_t nIndex, const uint8_t* pFrame)
{
    // A block is handed over only when the frame bytes are that block's pixels, meaning the frame
    // was read into it.
    if (nIndex >= m_placedBlocks.size() || !m_placedBlocks[nIndex]
        || GetRawImagePixels(m_placedBlocks[nIndex].get()) != pFrame)
        return nullptr;
    // The element gives up frame nIndex, since the block holding its bytes now becomes the image.
    if (CDicomTag7FE0* pPixels = GetPixelDataElement())
        pPixels->DropFrame(nIndex);
    return std::move(m_placedBlocks[nIndex]);
}

MCImage* CDicomFile::BuildSixteenBitImage(const uint8_t* pFrame, uint32_t nFrameBytes, MRawImagePtr placed)
{
    auto noteUnconverted = [&] {
        NoteFrameError(GetBitsAllocated() != 8 && GetBitsAllocated() != 12 && GetBitsAllocated() != 16
                ? QStringLiteral("Bits Allocated %1 is not decoded").arg(GetBitsAllocated())
                : QStringLiteral("a frame is shorter than the data set says"));
    };
    const uint64_t nPixels = uint64_t(std::max(GetRows(), 0)) * uint64_t(std::max(GetColumns(), 0));
    // Zero pixels, or 16-bit samples beyond kMaxImageBytes, are refused before any allocation.
    if (nPixels == 0 || nPixels * 2 > kMaxImageBytes) {
        noteUnconverted();
        return nullptr;
    }
    // Palette colour: samples are widened to 16 bits, the window is fixed to 0..255, and all three
    // palettes are fitted to the red palette's entry count clamped to 0..kMaxLutEntries.
    if (IsPaletteColor()) {
        uint32_t nBytes = 0;
        MMallocPtr<uint16_t> pSamples = ConvertTo16BitSamples(pFrame, nFrameBytes, &nBytes);
        if (!pSamples) {
            noteUnconverted();
            return nullptr;
        }
        SetWindowFromRange(255, 0);
        const size_t nEntries
            = size_t(std::clamp(GetPalette(PaletteChannel::kRed).m_nEntries, 0, kMaxLutEntries));
        MMallocPtr<uint8_t> pRed = GetRedPalette8();
        MMallocPtr<uint8_t> pGreen = GetGreenPalette8();
        MMallocPtr<uint8_t> pBlue = GetBluePalette8();
        MMallocPtr<uint8_t> red = FitPalette(
            pRed.get(), size_t(std::max(GetPalette(PaletteChannel::kRed).m_nEntries, 0)), nEntries);
        MMallocPtr<uint8_t> green = FitPalette(
            pGreen.get(), size_t(std::max(GetPalette(PaletteChannel::kGreen).m_nEntries, 0)), nEntries);
        MMallocPtr<uint8_t> blue = FitPalette(
            pBlue.get(), size_t(std::max(GetPalette(PaletteChannel::kBlue).m_nEntries, 0)), nEntries);
        if (!red || !green || !blue)
            return nullptr;
        return new MCImage(
            pSamples.get(), GetColumns(), GetRows(), int32_t(nEntries), red.get(), green.get(), blue.get());
    }
    // A placed block already holds the frame, so only its range and window are computed.
    if (placed)
        return FinishSixteenBitImage(std::move(placed));
    // The samples are converted straight into the pixels of their block; the
    // range for the window and the block's own range come from one pass.
    MRawImagePtr block = CreateRawImageForFrame(GetColumns(), GetRows(), 16, m_pFrameArena);
    if (!block)
        return nullptr;
    // Stored 16-bit samples are copied in the pass that finds their range.
    if (GetBitsAllocated() == 16 && pFrame != nullptr && nFrameBytes / 2 >= nPixels)
        return FinishSixteenBitImage(std::move(block), pFrame);
    auto* pSamples = reinterpret_cast<uint16_t*>(GetRawImagePixels(block.get()));
    // Other depths, such as 12 bits allocated, are converted into the block before the range pass.
    if (!ConvertTo16BitSamplesInto(pFrame, nFrameBytes, size_t(nPixels), GetBitsAllocated(), pSamples)) {
        noteUnconverted();
        return nullptr;
    }
    return FinishSixteenBitImage(std::move(block));
}

MCImage* CDicomFile::FinishSixteenBitImage(MRawImagePtr block, const uint8_t* pCopyFrom)
{
    auto* pSamples = reinterpret_cast<uint16_t*>(GetRawImagePixels(block.get()));
    const size_t nPixels = size_t(block->nWidth) * size_t(block->nHeight);
    const MFrameRangeRules rules = GetFrameRangeRules();
    MFrameRange all;
    // `all` receives the range of every sample for the block's own range, while `range` gives the
    // window; both come from the same single pass.
    const MFrameRange range = pCopyFrom != nullptr
        ? CopyFrameRange16Samples(pCopyFrom, pSamples, nPixels, rules, &all)
        : ComputeFrameRange16Samples(pSamples, nPixels, rules, &all);
    const MWindowValues window = KeepFrameRange(range.nHighest, range.nLowest);
    const MSampleRange samples{all.nLowest, all.nHighest};
    FinishRawImageFrame(block.get(), rules.bSigned, window[kWindowCenter], window[kWindowWidth], &samples);
    return new MCImage(std::move(block));
}

bool CDicomFile::BuildFromFrameBytes(
    uint32_t nIndex, const uint8_t* pFrame, uint32_t nFrameBytes, FrameSource source, bool bPaletteStep)
{
    // An index past the table is rejected without a note.
    if (nIndex >= m_nFrameImages)
        return false;
    if (pFrame == nullptr) {
        // A decoder has said why; native data holds fewer frames than announced.
        NoteFrameError(source == FrameSource::kNative
                ? QStringLiteral("the pixel data holds fewer frames than the data set says")
                : LastDecodeError());
        return false;
    }
    const int nDepth = GetOutputDepth();
    MCImage* pImage = nullptr;
    // Depths 8 and 24, and native 32, come from 8 bits allocated or from Bits Allocated passing
    // through unchanged. For example, 24 or a native 32 bits allocated is refused here.
    if ((nDepth == 8 || nDepth == 24 || (nDepth == 32 && source == FrameSource::kNative))
        && GetBitsAllocated() != 8) {
        NoteFrameError(QStringLiteral("Bits Allocated %1 is not decoded").arg(GetBitsAllocated()));
        return false;
    }
    // Native 32-bit frames (8-bit ARGB or CMYK) go through the 8-bit converter; decoded 32-bit
    // frames are refused next.
    if (nDepth == 8 || nDepth == 24 || (nDepth == 32 && source == FrameSource::kNative)) {
        const MColorFrameSpec shape{
            size_t(GetRows()), size_t(GetColumns()), GetPhotometric(), GetSampleOrder(source)};
        pImage = BuildEightBitImage(pFrame, nFrameBytes, shape, nDepth, bPaletteStep);
    } else if (nDepth == 32) {
        // Decoded ARGB or CMYK frames arrive as RGB and do not fill a 32-bit image.
        NoteFrameError(QStringLiteral("compressed ARGB and CMYK frames are not supported"));
        return false;
    } else {
        // A frame read into its block at load becomes its image; built later,
        // its image is a copy and the pixel data keeps the frame.
        pImage = BuildSixteenBitImage(
            pFrame, nFrameBytes, m_bDecodeAtLoad ? TakePlacedBlock(nIndex, pFrame) : nullptr);
    }
    return StoreFrameImage(nIndex, pImage);
}

bool CDicomFile::StoreFrameImage(uint32_t nIndex, MCImage* pImage)
{
    // A null image, one without a raw image, or a bad index all count as out of memory; the image
    // is deleted and the slot is left as it was.
    if (pImage == nullptr || pImage->GetRawImage() == nullptr || nIndex >= m_nFrameImages) {
        delete pImage;
        NoteFrameError(QStringLiteral("out of memory"));
        return false;
    }
    // The earlier image in the slot is deleted only when this file owns its images.
    if (m_bOwnsFrames)
        delete m_frameImages.get()[nIndex];
    m_frameImages.get()[nIndex] = pImage;
    return true;
}

void CDicomFile::NoteFrameError(const QString& strReason)
{
    // Keeps only the first reason, and replaces an empty one with a generic text. During a split
    // build it goes to that frame's slot.
    QString& strFirst = FrameApart() != nullptr ? FrameApart()->strFrameError : m_strFrameError;
    if (strFirst.isEmpty())
        strFirst = strReason.isEmpty() ? QStringLiteral("the frame could not be decoded") : strReason;
}

QString& CDicomFile::LastDecodeError()
{
    // Returns a reference, so callers write directly into the slot or the file field.
    return FrameApart() != nullptr ? FrameApart()->strLastDecodeError : m_strLastDecodeError;
}

void CDicomFile::NoteRefusedForMemory()
{
    (FrameApart() != nullptr ? FrameApart()->bRefusedForMemory : m_bRefusedForMemory) = true;
}

QString CDicomFile::GetFrameError() const
{
    std::unique_lock lock(m_frameMutex, std::defer_lock);
    // If LockForDecode does not get the lock, an empty string is returned. Otherwise the lock is
    // released before NoteFrameBuildEnded, the same pairing GetFrameImage and TakeFrameImage use.
    if (!LockForDecode(lock))
        return QString();
    const QString strError = m_strFrameError;
    lock.unlock();
    NoteFrameBuildEnded();
    return strError;
}

bool CDicomFile::FitsMemory(uint64_t nFrames)
{
    QString strReason;
    // On refusal the budget's reason becomes both the last decode error and the first frame error.
    // The refused-for-memory flag is not set here.
    if (FitsDecodeBudget(nFrames, GetDecodedFrameBytes(), &strReason))
        return true;
    m_strLastDecodeError = strReason;
    NoteFrameError(strReason);
    return false;
}

MFramesNeed CDicomFile::GetFramesNeed(uint32_t nFrames, uint32_t nFirst) const
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    MFramesNeed need;
    need.nFrames = nFrames;
    const uint64_t nDecoded = GetDecodedFrameBytes();
    // No frames, or no decoded frame size, leaves every byte count at zero.
    if (nFrames == 0 || nDecoded == 0)
        return need;
    // A frame as its image keeps it: the decoded samples in the image's depth
    // (12 bits in 16), never less than the decoder's frame.
    const uint64_t nRows = uint64_t(GetRows());
    // A row takes the larger of the image row and the decoder's bytes per row, rounded up; for
    // example, 8-bit RGB with 100 columns gives 300.
    const uint64_t nRowBytes
        = std::max(uint64_t(GetColumns()) * uint64_t(GetOutputDepth() / 8), (nDecoded + nRows - 1) / nRows);
    const uint64_t nKept = nRowBytes * nRows;
    // Frames built together take the Pixel Aspect Ratio's height, each copy
    // made beside its original.
    const double dRatio = GetPixelAspectRatio();
    const bool bResize = dRatio != 0.0 && dRatio != 1.0;
    // The resized height is rounded half up; for example, 512 rows at ratio 1.5 gives 768.
    const uint64_t nResizedRows
        = bResize ? uint64_t(std::max(0.0, std::trunc(double(nRows) * dRatio + 0.5))) : nRows;
    // 128-bit values keep products of 64-bit sizes and frame counts from overflowing; results are
    // clamped to the 64-bit maximum when stored.
    const unsigned __int128 nResized = (unsigned __int128)nRowBytes * nResizedRows;
    // A decoder that cannot decode into the image decodes into a frame buffer
    // first (DecodeSingleFrame).
    const MFrameRoute* pRoute = FindFrameRoute();
    const MFrameCodec* pCodec = pRoute != nullptr ? pRoute->pCodec : nullptr;
    // The frame buffer is counted once, since frames are decoded one after the other.
    const unsigned __int128 nFrameBuffer
        = pCodec != nullptr && !DecodesIntoImage(pRoute->source) ? nDecoded : 0;
    // An 8-bit grey frame is resized through a 24-bit copy of it and of the
    // result (ResizeRawImageBilinear); others straight into the new block.
    const bool bThroughColor = GetOutputDepth() == 8 && !IsPaletteColor();
    // A grey 8-bit resize is counted as 3 × kept plus 4 × resized bytes; other resizes as one
    // resized block.
    const unsigned __int128 nBeside
        = bResize ? (bThroughColor ? 3 * (unsigned __int128)nKept + 4 * nResized : nResized) : 0;
    const unsigned __int128 nAll = (unsigned __int128)nKept * nFrames;
    // Frames before the last have already been resized and the last still holds its original. When
    // resizing shrinks frames, n kept frames is the larger bound instead.
    const unsigned __int128 nBeforeLast
        = nResized >= nKept ? nResized * (nFrames - 1) + nKept : (unsigned __int128)nKept * nFrames;
    // Example: 512 × 512 16-bit with 524,288 decoded bytes, ratio 1.5 and 4 frames. Kept is
    // 524,288, resized 786,432, all 2,097,152, before-last 2,883,584 plus 786,432 beside, giving a
    // peak of 3,670,016 (unless all plus the frame buffer is larger).
    const unsigned __int128 nPeak = std::max(nAll + nFrameBuffer, bResize ? nBeforeLast + nBeside : 0);
    need.nFrameBytes = nResized > kMax ? kMax : uint64_t(nResized);
    need.nPeakBytes = nPeak >= kMax ? kMax : uint64_t(nPeak);
    // The codec's member pointer gives the decoder's own bytes for the frame at nFirst.
    if (pCodec != nullptr && pCodec->decoderBytes != nullptr)
        need.nDecoderBytes = (this->*pCodec->decoderBytes)(nFirst);
    return need;
}

namespace {

// The reason a frame of a transfer syntax without a decoder stays empty.
QString UnsupportedSyntax(const char* pszName)
{
    return QStringLiteral("its transfer syntax is not supported (%1)").arg(QLatin1String(pszName));
}

} // namespace

uint32_t CDicomFile::GetFramesToDecode() const
{
    // Only the first frame is decoded when the file reads the first frame only; no frames gives 0.
    if (ReadsFirstFrameOnly())
        return GetNumberOfFrames() > 0 ? 1 : 0;
    return GetNumberOfFrames() > 0 ? uint32_t(GetNumberOfFrames()) : 0;
}

bool CDicomFile::BuildFrameImages()
{
    std::lock_guard lock(m_frameMutex);
    // Always returns true; a failed table allocation, a budget refusal or a missing decoder leave
    // slots empty, with the reason in the frame error.
    const uint32_t nSlots = GetNumberOfFrames() > 0 ? uint32_t(GetNumberOfFrames()) : 0;
    if (nSlots > 0) {
        if (!AllocateTable(nSlots))
            return true;
        const uint32_t nBuild = ReadsFirstFrameOnly() ? 1 : nSlots;
        QString strReason;
        // On refusal no frame is built, and decode-at-load is turned off so KeepOrDropPixelData
        // keeps the pixel data for later requests.
        if (!FitsFramesBudget(GetFramesNeed(nBuild), &strReason)) {
            m_strLastDecodeError = strReason;
            NoteFrameError(strReason);
            // Nothing is decoded, now or frame by frame at load.
            m_bDecodeAtLoad = false;
            return true;
        }
        const MFrameRoute* pRoute = FindFrameRoute();
        const FrameSource source = pRoute != nullptr ? pRoute->source : FrameSource::kNative;
        const MFrameCodec* pCodec = pRoute != nullptr ? pRoute->pCodec : nullptr;
        const bool bDecoded = pRoute != nullptr;
        if (!bDecoded) // JPEG-LS: every slot stays empty
            m_strLastDecodeError = UnsupportedSyntax(GetCompression());
        CDicomTag7FE0* pPixels = GetPixelDataElement();
        if (!bDecoded || pPixels == nullptr)
            NoteFrameError(
                pPixels == nullptr ? QStringLiteral("the file holds no pixel data") : m_strLastDecodeError);
        // With a codec each frame is decoded into its own image; a native route hands each frame's
        // bytes straight to BuildFromFrameBytes.
        if (pCodec != nullptr && pPixels != nullptr) {
            // Each frame is decoded into its own image, one after the other.
            for (uint32_t i = 0; i < nBuild; ++i)
                BuildDecodedFrame(i, *pCodec, source);
        } else if (bDecoded && pPixels != nullptr) {
            for (uint32_t i = 0; i < nBuild; ++i)
                BuildFromFrameBytes(i, pPixels->GetFrame(i), pPixels->GetFrameLength(i), source, true);
        }
        // Every slot is resized, including slots beyond nBuild; ResizeToAspectRatio skips null
        // ones.
        for (uint32_t i = 0; i < nSlots; ++i)
            ResizeToAspectRatio(i);
    } else {
        AllocateTable(0);
    }
    KeepOrDropPixelData(nSlots);
    return true;
}

void CDicomFile::ResizeToAspectRatio(uint32_t nIndex)
{
    // A ratio of 0 or 1 leaves the image alone. Otherwise the height is multiplied and rounded
    // half up while the width stays; for example, 400 rows at 1.25 gives 500. Palette images use
    // nearest so indices are not blended.
    if (GetPixelAspectRatio() == 0.0 || GetPixelAspectRatio() == 1.0)
        return;
    const int nMethod = IsPaletteColor() ? kResizeNearest : kResizeBilinear;
    MCImage* pImage = m_frameImages.get()[nIndex];
    if (pImage != nullptr)
        pImage->Resize(pImage->GetWidth(),
            int32_t(std::trunc(double(pImage->GetHeight()) * GetPixelAspectRatio() + 0.5)), nMethod);
}

void CDicomFile::KeepOrDropPixelData(uint32_t nSlots)
{
    // Only at-load builds drop the pixel data. One empty slot keeps it and switches the file to
    // deferred building, so missing frames can be built again later.
    if (!m_bDecodeAtLoad)
        return;
    for (uint32_t i = 0; i < nSlots; ++i) {
        MCImage* pImage = GetFrameImage(i);
        if (pImage == nullptr || pImage->GetRawImage() == nullptr) {
            SwitchToDeferred();
            m_bDecodeAtLoad = false;
            return;
        }
    }
    RemoveTag(0x7FE0, 0x0010);
}

bool CDicomFile::BuildFrameImage(uint32_t nIndex)
{
    std::lock_guard lock(m_frameMutex);
    const uint32_t nSlots = GetNumberOfFrames() > 0 ? uint32_t(GetNumberOfFrames()) : 0;
    // A missing table, no frames, or an index past either count builds nothing.
    if (!m_frameImages || nSlots == 0 || nIndex >= nSlots || nIndex >= m_nFrameImages)
        return false;
    // A frame refused here is not marked failed, so it is tried again on its next request.
    if (!FitsMemory(1))
        return false;
    if (nIndex < m_failedFrames.size() && m_failedFrames[nIndex])
        return false;
    // A frame that fails for its data fails again: it is not decoded anew on
    // every later request (each paint of its cell). Memory can come back: a
    // frame the memory budget refused (the check above, a decoder's) is
    // built again when it is next asked for.
    m_bRefusedForMemory = false;
    if (BuildFrameSlot(nIndex))
        return true;
    if (m_bRefusedForMemory)
        return false;
    // The failed marks grow lazily to the table size, defaulting to not failed.
    if (m_failedFrames.size() < m_nFrameImages)
        m_failedFrames.resize(m_nFrameImages, false);
    m_failedFrames[nIndex] = true;
    return false;
}

bool CDicomFile::BuildFrameSlot(uint32_t nIndex)
{
    const MFrameRoute* pRoute = FindFrameRoute();
    // No route means no decoder for the transfer syntax, so every slot stays empty.
    if (pRoute == nullptr) {
        NoteFrameError(UnsupportedSyntax(GetCompression())); // JPEG-LS
        return false;
    }
    if (pRoute->pCodec == nullptr) {
        // When deferred without kept pixel data and with a known location, only this frame is
        // reread from the file, and any remaining pixel data element is removed, so later frames
        // are reread too. A failed read gives null bytes, which BuildFromFrameBytes reports as a
        // missing frame.
        if (m_bDeferred && !m_bPixelDataKept && m_bHasNativeFrameLocation) {
            // Memory-saving mode: only this frame is read from the file again.
            uint32_t nLength = 0;
            MMallocPtr<uint8_t> pFrame = ReadNativeFrameFromFile(nIndex, &nLength);
            RemoveTag(0x7FE0, 0x0010);
            BuildFromFrameBytes(nIndex, pFrame.get(), nLength, FrameSource::kNative, true);
        } else {
            CDicomTag7FE0* pPixels = GetPixelDataElement();
            if (pPixels != nullptr)
                BuildFromFrameBytes(nIndex, pPixels->GetFrame(nIndex), pPixels->GetFrameLength(nIndex),
                    FrameSource::kNative, true);
            else
                NoteFrameError(QStringLiteral("the file holds no pixel data"));
        }
        return m_frameImages.get()[nIndex] != nullptr;
    }
    BuildDecodedFrame(nIndex, *pRoute->pCodec, pRoute->source);
    return m_frameImages.get()[nIndex] != nullptr;
}

MCImage* CDicomFile::GetFrameImage(uint32_t nIndex)
{
    // The thread that paints does not wait while another thread builds a
    // frame of the file (which may wait for memory itself).
    std::unique_lock lock(m_frameMutex, std::defer_lock);
    if (!LockForDecode(lock))
        return nullptr;
    // Every return after the lock is taken unlocks first and then calls NoteFrameBuildEnded.
    const auto letGo = qScopeGuard([&lock] {
        lock.unlock();
        NoteFrameBuildEnded();
    });
    if (!m_frameImages || GetNumberOfFrames() <= 0 || nIndex >= uint32_t(GetNumberOfFrames())
        || nIndex >= m_nFrameImages)
        return nullptr;
    if (m_frameImages.get()[nIndex] == nullptr && !BuildFrameImage(nIndex))
        return nullptr;
    return m_frameImages.get()[nIndex];
}

MCImage* CDicomFile::TakeFrameImage(uint32_t nIndex)
{
    std::unique_lock lock(m_frameMutex, std::defer_lock);
    if (!LockForDecode(lock))
        return nullptr;
    const auto letGo = qScopeGuard([&lock] {
        lock.unlock();
        NoteFrameBuildEnded();
    });
    // The caller takes ownership: the slot is cleared, so the next request builds the frame again.
    MCImage* pImage = GetFrameImage(nIndex);
    if (pImage != nullptr)
        m_frameImages.get()[nIndex] = nullptr;
    return pImage;
}

// ---------------------------------------------------------------------------
// Deferred reads of one native frame

void CDicomFile::RememberNativeFrameLocation()
{
    // Deflated data, non-native pixel data or an element without frames leave no location, so
    // frames are not reread from the file.
    m_bHasNativeFrameLocation = false;
    CDicomTag7FE0* pPixels = GetPixelDataElement();
    // A deflated file holds its frames compressed: they were read inflated and
    // are kept, as nothing can be read again at their offset.
    if (pPixels == nullptr || !IsNativePixelData() || IsDeflated() || pPixels->GetFrameCount() == 0)
        return;
    m_nPixelDataOffset = pPixels->GetValueOffset();
    m_nNativeFrameBytes = pPixels->GetFrameLength(0);
    // Big-endian OW data is byte-swapped per 16-bit word when reread; other VRs are taken as they
    // are.
    m_bNativeFrameSwap16 = !IsLittleEndian() && pPixels->GetVR() == QLatin1String("OW");
    // A zero frame length means no frame can be located.
    m_bHasNativeFrameLocation = m_nNativeFrameBytes > 0;
}

MMallocPtr<uint8_t> CDicomFile::ReadNativeFrameFromFile(uint32_t nIndex, uint32_t* pLength)
{
    *pLength = 0;
    CDicomByteSource file(GetFilePath(), GetFileSetRoot());
    // Frame k starts at the value offset plus k × frame length; for example, offset 1,200 and
    // 524,288-byte frames put frame 2 at 1,049,776. A frame running past the file size is refused.
    const uint64_t nStart = m_nPixelDataOffset + uint64_t(nIndex) * m_nNativeFrameBytes;
    if (!file.IsOpen() || nStart + m_nNativeFrameBytes > file.GetSize())
        return nullptr;
    MMallocPtr<uint8_t> pFrame = MallocBlock<uint8_t>(m_nNativeFrameBytes);
    if (!pFrame || !file.ReadAt(nStart, pFrame.get(), m_nNativeFrameBytes))
        return nullptr;
    // Swaps each byte pair; an odd last byte is left as it is.
    if (m_bNativeFrameSwap16) {
        for (uint32_t k = 0; k + 1 < m_nNativeFrameBytes; k += 2)
            std::swap(pFrame.get()[k], pFrame.get()[k + 1]);
    }
    *pLength = m_nNativeFrameBytes;
    return pFrame;
}

// ---------------------------------------------------------------------------
// Ranges, windows and value conversions

MFrameRangeRules CDicomFile::GetFrameRangeRules() const
{
    MFrameRangeRules rules;
    // Any Pixel Representation above zero counts as signed.
    rules.bSigned = GetPixelRepresentation() > 0;
    int32_t nValue = 0;
    if (GetPixelPaddingValue(&nValue))
        rules.padding = nValue;
    int32_t nSmallest = 0, nLargest = 0;
    // The smallest and largest limits are used only when both are present.
    if (GetSmallestPixelValue(&nSmallest) && GetLargestPixelValue(&nLargest)) {
        rules.smallest = nSmallest;
        rules.largest = nLargest;
    }
    return rules;
}

void CDicomFile::SetWindowFromRange(int32_t nHighest, int32_t nLowest)
{
    // Sets the window only; unlike KeepFrameRange, the file's range is not recorded.
    KeepFrameWindow(nHighest, nLowest);
}

CDicomFile::MWindowValues CDicomFile::KeepFrameRange(int32_t nHighest, int32_t nLowest)
{
    // During a split build the range goes to the frame's slot, merged later by EndFramesApart;
    // otherwise it is the file's range at once.
    if (MFrameApart* pApart = FrameApart()) {
        pApart->bRange = true;
        pApart->nMin = nLowest;
        pApart->nMax = nHighest;
    } else {
        m_nFileMin = nLowest;
        m_nFileMax = nHighest;
    }
    return KeepFrameWindow(nHighest, nLowest);
}

CDicomFile::MWindowValues CDicomFile::KeepFrameWindow(int32_t nHighest, int32_t nLowest)
{
    const MWindowValues window = WindowFromRange(nHighest, nLowest);
    // The window is computed the same way in both cases; only where it is kept differs.
    if (MFrameApart* pApart = FrameApart()) {
        pApart->bWindow = true;
        pApart->window = window;
    } else {
        for (size_t i = 0; i < window.size(); ++i)
            SetWindowValue(WindowIndex(i), window[i]);
    }
    return window;
}

CDicomFile::MWindowValues CDicomFile::WindowFromRange(int32_t nHighest, int32_t nLowest) const
{
    MWindowValues window{};
    // A range that fits 0..255 is widened to the full 0..255, so an 8-bit frame from 10 to 200
    // gets width 256 and centre 127.
    if (nLowest >= 0 && nHighest <= 255) {
        nHighest = 255;
        nLowest = 0;
    }
    const int64_t nHighestWidth = int64_t(nHighest) - nLowest + 1;
    const int32_t nMid = int32_t(nLowest + (int64_t(nHighest) - nLowest) / 2);
    window[kWindowLowestCenter] = nLowest;
    window[kWindowHighestCenter] = nHighest;
    window[kWindowLowestWidth] = 0;
    window[kWindowHighestWidth] = int32_t(nHighestWidth);
    int64_t nCenter, nWidth;
    // With no window tags, the window covers the whole range; for example, 0..4095 gives width
    // 4096 and centre 2047.
    if (HasWindow()) {
        nCenter = FindWindowCenter(GetTags());
        nWidth = FindWindowWidth(GetTags());
        // A window given in rescaled units is turned back into stored values; for example, centre
        // 40 and width 400 with slope 1 and intercept -1024 give centre 1064 and width 400.
        if (HasRescale()) {
            const double s = GetEffectiveRescaleSlope();
            nCenter = int64_t(std::trunc((double(nCenter) - GetRescaleIntercept()) / s + 0.5));
            nWidth = int64_t(std::trunc(double(nWidth) / std::fabs(s) + 0.5));
        }
        // A centre more than half the range width outside the range falls back to the middle, and
        // a width over twice the range falls back to the range width.
        if (nCenter > nHighest + nHighestWidth / 2 || nCenter < nLowest - nHighestWidth / 2)
            nCenter = nMid;
        if (nWidth > 2 * nHighestWidth)
            nWidth = nHighestWidth;
    } else {
        nWidth = nHighestWidth;
        nCenter = nMid;
    }
    window[kWindowCenter] = int32_t(nCenter);
    window[kWindowWidth] = int32_t(nWidth);
    window[kWindowDefaultCenter] = int32_t(nCenter);
    window[kWindowDefaultWidth] = int32_t(nWidth);
    // The highest centre and width are stored doubled; for 0..4095 they become 8190 and 8192.
    window[kWindowHighestCenter] = window[kWindowHighestCenter] * 2;
    window[kWindowHighestWidth] = window[kWindowHighestWidth] * 2;
    return window;
}

int32_t CDicomFile::RescaleValue(int32_t nValue) const
{
    // Turns a stored value into a rescaled one by adding 0.5 and truncating; for example, 1064
    // with slope 1 and intercept -1024 gives trunc(40.5) = 40.
    if (!HasRescale())
        return nValue;
    const double s = GetEffectiveRescaleSlope();
    return int32_t(std::trunc(double(nValue) * s + GetRescaleIntercept() + 0.5));
}

int32_t CDicomFile::RescaleWidth(int32_t nWidth) const
{
    // The width is scaled by the slope and its absolute value truncated after adding 0.5; for
    // example, 400 at slope 2.5 gives 1000.
    if (!HasRescale())
        return nWidth;
    const double s = GetEffectiveRescaleSlope();
    return int32_t(std::trunc(std::fabs(double(nWidth) * s + 0.5)));
}

namespace {

// The first top-level element with a value among the tags given, in order.
const CDicomTag* FindValued(const CDicomHeader& header, std::initializer_list<uint16_t> elements)
{
    // Listed elements are tried in order, so an earlier one with a value wins over a later one;
    // elements without value bytes or with a zero length are skipped.
    for (uint16_t element : elements) {
        const CDicomTag* pTag = header.FindTag(0x0028, element);
        if (pTag != nullptr && pTag->HasValueBytes() && pTag->GetLength() > 0)
            return pTag;
    }
    return nullptr;
}

// US and SS by their VR; another VR by the length: 2 bytes as signed or
// unsigned 16-bit, 4 bytes as signed 32-bit.
bool ReadLimit(const CDicomTag* pTag, bool bOtherTwoBytesSigned, int32_t* pValue)
{
    if (pTag == nullptr)
        return false;
    const uint8_t* p = pTag->GetValueBytes();
    const uint32_t n = pTag->GetLength();
    const QString vr = pTag->GetVR();
    int16_t s16;
    uint16_t u16;
    int32_t s32;
    if (vr == QLatin1String("US") && n >= 2) {
        std::memcpy(&u16, p, 2);
        *pValue = u16;
    } else if (vr == QLatin1String("SS") && n >= 2) {
        std::memcpy(&s16, p, 2);
        *pValue = s16;
    } else if (vr != QLatin1String("US") && vr != QLatin1String("SS") && n == 2) {
        std::memcpy(&u16, p, 2);
        *pValue = bOtherTwoBytesSigned ? int32_t(int16_t(u16)) : int32_t(u16);
    } else if (vr != QLatin1String("US") && vr != QLatin1String("SS") && n == 4) {
        std::memcpy(&s32, p, 4);
        *pValue = s32;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool CDicomFile::GetPixelPaddingValue(int32_t* pValue) const
{
    // Padding read under another VR takes 2 bytes as unsigned.
    return ReadLimit(FindValued(*this, {0x0120}), false, pValue);
}

bool CDicomFile::GetSmallestPixelValue(int32_t* pValue) const
{
    // The smallest limit takes 2 bytes under another VR as signed, so a negative limit keeps its
    // sign.
    return ReadLimit(FindValued(*this, {0x0106, 0x0104}), true, pValue);
}

bool CDicomFile::GetLargestPixelValue(int32_t* pValue) const
{
    // The largest limit takes 2 bytes under another VR as unsigned.
    return ReadLimit(FindValued(*this, {0x0107, 0x0105}), false, pValue);
}
