// Reading DICOM Part 10 files and bare data sets into a CDicomHeader.
//
// The bytes come from a CDicomByteSource (a file through its read-ahead window,
// or memory). Every length read from the file is checked against the bytes that
// remain before anything is allocated or read, sequences nest at most
// kMaxSequenceNesting deep, and a failed read leaves an empty data set.

#include "dicom/CDicomHeader.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DeflatedDataSet.h"
#include "dicom/ReadMemory.h"
#include "platform/FileSaving.h"

namespace {

constexpr uint16_t kMetaGroup = 0x0002;

// What a read that stops at the pixel data inflates of a deflated data set
// first.
constexpr uint64_t kFirstInflateStep = 16 * 1024;

// Values a scan reads whatever they are; larger private or bulk-data values
// it skips.
constexpr uint32_t kScanValueLimit = 64 * 1024;

// What an element the reader keeps takes besides its value: its object, and
// its place in its parent's list (a list grown one by one holds up to twice
// the room it uses). An empty element of eight bytes in the file takes about
// 18 times that in memory.
const uint64_t kElementObjectBytes = HeapBlockBytes(sizeof(CDicomTag)) + 2 * sizeof(void*);

// The memory is asked each time what the elements take passes a multiple of
// this: a look at /proc per step, not per element.
constexpr uint64_t kHeldCheckStep = uint64_t(8) << 20;

QString TagText(const CDicomTag* pTag)
{
    return QStringLiteral("(%1,%2)")
        .arg(pTag->GetGroup(), 4, 16, QLatin1Char('0'))
        .arg(pTag->GetElement(), 4, 16, QLatin1Char('0'))
        .toUpper();
}

bool EqualsNoCase(const unsigned char* p, const char* pszText, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != static_cast<unsigned char>(pszText[i]))
            return false;
    }
    return true;
}

// Swaps each unit of a value read from a big-endian data set into memory order.
void SwapValueUnits(uint8_t* pBytes, uint32_t nLength, const QString& strVR)
{
    const size_t nUnit = CDicomVR::SwapUnit(strVR);
    if (nUnit == 0)
        return;
    for (size_t i = 0; i + nUnit <= nLength; i += nUnit) {
        if (nUnit == 2)
            SwapBytes16(pBytes + i);
        else if (nUnit == 4)
            SwapBytes32(pBytes + i);
        else
            SwapBytes64(pBytes + i);
    }
}

// A new element for a tag read from the file, as CDicomTag(group, element)
// makes it, without a value. A folder scan reads thousands of headers with the same few hundred
// tags, so the dictionary name and VR of each tag are looked up once per thread
// and shared afterwards (QString copies share their text). Group lengths, whose
// construction also sets a value, are made the ordinary way.
std::unique_ptr<CDicomTag> NewTag(uint16_t nGroup, uint16_t nElement, bool bFrames)
{
    if (nElement == 0x0000) {
        // Made with its four zero bytes; what it holds is what the file says.
        auto pTag = std::make_unique<CDicomTag>(nGroup, nElement);
        pTag->ClearValue();
        return pTag;
    }
    struct Entry {
        QString strName;
        CDicomVR vr;
    };
    thread_local std::unordered_map<uint32_t, Entry> cache;
    const uint32_t nKey = uint32_t(nGroup) << 16 | nElement;
    auto it = cache.find(nKey);
    if (it == cache.end()) {
        const CDicomTag looked(nGroup, nElement);
        if (cache.size() >= 8192) // crafted files with endless private tags
            cache.clear();
        it = cache.emplace(nKey, Entry{looked.GetStoredName(), looked.GetVRObject()}).first;
    }
    std::unique_ptr<CDicomTag> pTag
        = bFrames ? std::make_unique<CDicomTag7FE0>() : std::make_unique<CDicomTag>();
    pTag->SetTagLookedUp(nGroup, nElement, it->second.strName, it->second.vr);
    return pTag;
}

// The VR of an explicit VR element: the two characters upper-cased, shared per
// thread like the dictionary entries above.
const CDicomVR& VrFromCode(const unsigned char* p)
{
    thread_local std::unordered_map<uint16_t, CDicomVR> cache;
    const uint16_t nCode = static_cast<uint16_t>(p[0] << 8 | p[1]);
    auto it = cache.find(nCode);
    if (it == cache.end())
        it = cache.emplace(nCode, CDicomVR(QString::fromLatin1(reinterpret_cast<const char*>(p), 2))).first;
    return it->second;
}

// Counts the nesting of sequences while one is being read.
class NestingGuard {
public:
    explicit NestingGuard(int& nDepth)
        : m_nDepth(nDepth)
    {
        ++m_nDepth;
    }
    ~NestingGuard() { --m_nDepth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool TooDeep() const { return m_nDepth > kMaxSequenceNesting; }

private:
    int& m_nDepth;
};

} // namespace

bool IsKnownVRCode(const char* pCode)
{
    static const char* const kCodes[] = {"AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
        "OB", "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "UN", "US", "UT"};
    if (!pCode)
        return false;
    for (const char* pszCode : kCodes) {
        if (EqualsNoCase(reinterpret_cast<const unsigned char*>(pCode), pszCode, 2))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Entry points

bool CDicomHeader::OpenHeader(const QString& strPath)
{
    return OpenWith(strPath, &CDicomHeader::ReadHeader);
}

bool CDicomHeader::OpenDirectory(const QString& strPath)
{
    return OpenWith(strPath, &CDicomHeader::ReadDirectory);
}

bool CDicomHeader::OpenAllFrames(const QString& strPath)
{
    return OpenWith(strPath, &CDicomHeader::ReadAllFrames);
}

bool CDicomHeader::OpenFirstFrame(const QString& strPath)
{
    return OpenWith(strPath, &CDicomHeader::ReadFirstFrame);
}

bool CDicomHeader::OpenTemplate(const QString& strPath)
{
    return OpenWith(strPath, &CDicomHeader::ReadTemplate);
}

bool CDicomHeader::ReadHeader(CDicomByteSource& source, const QString& strPath)
{
    return Read(source, strPath, ReadMode::kHeader);
}

bool CDicomHeader::ReadDirectory(CDicomByteSource& source, const QString& strPath)
{
    return Read(source, strPath, ReadMode::kDirectory);
}

bool CDicomHeader::ReadAllFrames(CDicomByteSource& source, const QString& strPath)
{
    return Read(source, strPath, ReadMode::kAllFrames);
}

bool CDicomHeader::ReadFirstFrame(CDicomByteSource& source, const QString& strPath)
{
    return Read(source, strPath, ReadMode::kFirstFrame);
}

bool CDicomHeader::ReadTemplate(CDicomByteSource& source, const QString& strPath)
{
    return Read(source, strPath, ReadMode::kTemplate);
}

bool CDicomHeader::OpenWith(const QString& strPath, ReadFunction read)
{
    CDicomByteSource source(strPath, m_fileSetRoot);
    if (!source.IsOpen()) {
        Clear();
        m_bMemoryRefusal = false;
        m_strReadError = source.IsOutsideFileSet() ? QStringLiteral("the file leads out of its file set")
            : source.IsFileSetUncheckable()        ? QStringLiteral("the file set cannot be checked here")
                                                   : QStringLiteral("the file cannot be opened");
        return false;
    }
    const bool bOk = (this->*read)(source, strPath);
    SetFilePath(strPath);
    return bOk;
}

bool CDicomHeader::Fail(const char* pszReason)
{
    return Fail(QString::fromLatin1(pszReason));
}

bool CDicomHeader::Fail(const QString& strReason)
{
    if (m_strReadError.isEmpty())
        m_strReadError = strReason + QStringLiteral(" (at byte %1)").arg(m_nReadOffset);
    return false;
}

bool CDicomHeader::Refuse(const QString& strReason)
{
    if (m_strReadError.isEmpty())
        m_strReadError = strReason;
    return false;
}

bool CDicomHeader::RefuseMemory(const QString& strReason)
{
    if (m_strReadError.isEmpty())
        m_bMemoryRefusal = true;
    return Refuse(strReason);
}

bool CDicomHeader::FailShortRead()
{
    const int nError = m_pSource != nullptr ? m_pSource->GetLastReadError() : 0;
    if (nError == 0)
        return Fail("the file read came up short: the file ended before its size (it changed while read)");
    // A read into memory the system cannot give (overcommitted, a control
    // group at its limit) fails with EFAULT or ENOMEM.
    if (nError == EFAULT || nError == ENOMEM)
        return Fail("the file read came up short: the memory to read it into could not be had");
    return Fail(QStringLiteral("the file read came up short: ") + FileErrorText(nError));
}

bool CDicomHeader::SkipsValue(const CDicomTag* pTag) const
{
    if (!m_bStopAtPixelData || pTag->GetLength() <= kScanValueLimit)
        return false;
    if (pTag->GetGroup() % 2 == 1)
        return true;
    const QString strVR = pTag->GetVR();
    for (const char* pszBulk : {"OB", "OD", "OF", "OL", "OV", "OW", "UN"}) {
        if (strVR == QLatin1String(pszBulk))
            return true;
    }
    return false;
}

uint64_t CDicomHeader::NativeFrameBytes() const
{
    // In 64 bits: a crafted description cannot wrap the size around.
    const uint64_t nFrameBytes = uint64_t(uint32_t(GetColumns())) * uint64_t(uint32_t(GetRows()))
        * GetBitsAllocated() * uint64_t(GetSampleCount()) / 8;
    return IsYbrFull422() ? 2 * nFrameBytes / 3 : nFrameBytes;
}

uint64_t CDicomHeader::FramesTheFileCanHold() const
{
    const uint64_t nDeclared = GetNumberOfFrames() > 0 ? uint64_t(GetNumberOfFrames()) : 0;
    if (m_nPixelDataOffset == 0 || m_nPixelDataOffset >= m_nFileSize)
        return nDeclared;
    const uint64_t nBytes = m_nFileSize - m_nPixelDataOffset;
    // A native frame takes its size; a compressed one at least its item header.
    uint64_t nFrameBytes = 8;
    if (IsNativePixelData()) {
        nFrameBytes = NativeFrameBytes();
        if (nFrameBytes == 0)
            return nDeclared;
    }
    return std::min(nDeclared, nBytes / nFrameBytes);
}

bool CDicomHeader::Read(CDicomByteSource& source, const QString& strPath, ReadMode mode)
{
    Clear();
    m_strReadError.clear();
    m_bMemoryRefusal = false;
    if (!strPath.isEmpty())
        SetFilePath(strPath);
    SetReadModes(mode == ReadMode::kHeader || mode == ReadMode::kDirectory || mode == ReadMode::kTemplate,
        mode == ReadMode::kFirstFrame);
    m_pSource = &source;
    m_nFileSize = source.IsOpen() ? source.GetSize() : 0;
    m_nReadOffset = 0;
    m_nPixelDataOffset = 0;
    m_nNesting = 0;
    ResetHeld(0, 0);
    if (mode == ReadMode::kDirectory) {
        // A directory is walked back and forth later: take it into memory at
        // once (when the memory is not there, the bytes come from the file).
        if (FitsReadMemory(source.GetSize()))
            source.LoadWhole();
    }

    bool bOk = source.IsOpen() || Fail("the file cannot be read");
    if (bOk && mode == ReadMode::kTemplate) {
        SetHasMetaHeader(false);
        SetExplicitVR(false);
        SetLittleEndian(true);
        SetHasGroupLengths(false);
        bOk = ReadElements();
    } else if (bOk) {
        bOk = DetectAndParse() && (GetTagCount() >= 6 || Fail("fewer than six elements"));
    }
    m_pSource = nullptr;

    if (bOk && mode != ReadMode::kDirectory) {
        ReadFromTags(GetTags());
        if (mode != ReadMode::kTemplate && IsPaletteColor() && !ReadPalette(GetTags()))
            bOk = Fail("the palette cannot be read");
    }
    if (!bOk) {
        const QString strReason = m_strReadError;
        Clear();
        m_strReadError = strReason.isEmpty() ? QStringLiteral("the data set cannot be read") : strReason;
        return false;
    }
    switch (mode) {
    case ReadMode::kHeader:
        DetectKind();
        ComputeMemoryEstimate();
        break;
    case ReadMode::kDirectory:
        m_nKind = FindTag(0x0004, 0x1200) ? kDicomKindDirectory : kDicomKindNone;
        break;
    case ReadMode::kAllFrames:
    case ReadMode::kFirstFrame:
        ComputeMemoryEstimate();
        break;
    case ReadMode::kTemplate:
        m_nKind = kDicomKindTemplate;
        break;
    }
    return true;
}

void CDicomHeader::DetectKind()
{
    if (m_strFileName.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0
        || m_strFileName.compare(QLatin1String("DICOMDIR.OLD"), Qt::CaseInsensitive) == 0) {
        m_nKind = kDicomKindDirectory;
        return;
    }
    const CDicomTag* pWaveform = FindTag(0x5400, 0x0100);
    if (pWaveform && pWaveform->GetLength() != 0) {
        m_nKind = kDicomKindWaveform;
        return;
    }
    const CDicomTag* pRecords = FindTag(0x0004, 0x1220);
    if (pRecords && pRecords->GetLength() != 0) {
        m_nKind = kDicomKindDirectory;
        return;
    }
    m_nKind = kDicomKindImage;
}

void CDicomHeader::ComputeMemoryEstimate()
{
    const uint64_t nPixels = uint64_t(uint32_t(GetRows())) * uint64_t(uint32_t(GetColumns()));
    const uint64_t nSampleBytes = nPixels * (GetBitsAllocated() / 8);
    // The colour tests (IsRgb ... IsYbrRct, then IsCmyk, IsArgb, IsRgba) on one
    // reading of the Photometric Interpretation.
    uint64_t nFactor = 1;
    if (const CDicomTag* pPhotometric = FindTag(0x0028, 0x0004)) {
        const QString strTerm = pPhotometric->ValueToText(QString()).trimmed();
        for (const char* pszTerm :
            {"RGB", "HSV", "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_ICT", "YBR_RCT"}) {
            if (strTerm == QLatin1String(pszTerm))
                nFactor = 3;
        }
        for (const char* pszTerm : {"CMYK", "ARGB", "RGBA"}) {
            if (strTerm == QLatin1String(pszTerm))
                nFactor = 4;
        }
    } else if (GetSamplesPerPixel() == 3) {
        nFactor = 3;
    } else if (GetSamplesPerPixel() == 4) {
        nFactor = 4;
    }
    // The frames the file holds, not those it declares: a Number of Frames of
    // 1e30 in a file of a few bytes of pixel data puts nothing in memory.
    const uint64_t nFrames = FramesTheFileCanHold();
    m_nMemoryEstimate = nFrames * (nSampleBytes * nFactor + nPixels * 3) + m_nFileSize;
}

// ---------------------------------------------------------------------------
// Byte access

bool CDicomHeader::EnsureAvailable(uint64_t n) const
{
    return m_nReadOffset <= m_nFileSize && n <= m_nFileSize - m_nReadOffset;
}

uint16_t CDicomHeader::Get16(const unsigned char* p) const
{
    return IsLittleEndian() ? static_cast<uint16_t>(p[0] | p[1] << 8)
                            : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t CDicomHeader::Get32(const unsigned char* p) const
{
    if (IsLittleEndian())
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

bool CDicomHeader::ReadTag(uint16_t& nGroup, uint16_t& nElement)
{
    const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
    if (!p)
        return Fail("the data ends inside an element tag");
    nGroup = Get16(p);
    nElement = Get16(p + 2);
    m_nReadOffset += 4;
    return true;
}

bool CDicomHeader::ReadUInt32(uint32_t& nValue)
{
    const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
    if (!p)
        return Fail("the data ends inside a length");
    nValue = Get32(p);
    m_nReadOffset += 4;
    return true;
}

bool CDicomHeader::ReadItemLength(CDicomTag* pItem)
{
    uint32_t nLength = 0;
    if (!ReadUInt32(nLength))
        return false;
    pItem->SetLength(nLength, true);
    pItem->SetValueOffset(m_nReadOffset);
    return true;
}

bool CDicomHeader::PeekItemTag(uint16_t nElement)
{
    const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
    return p && Get16(p) == kItemGroup && Get16(p + 2) == nElement;
}

bool CDicomHeader::SkipDelimiter()
{
    if (!EnsureAvailable(8))
        return Fail("the data ends inside a delimiter");
    m_nReadOffset += 8;
    return true;
}

bool CDicomHeader::SniffLittleEndian()
{
    const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
    return p && (p[0] | p[1] << 8) <= 0x28 && (p[2] | p[3] << 8) <= 0x28;
}

bool CDicomHeader::SniffBigEndian()
{
    const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
    return p && (p[0] << 8 | p[1]) <= 0x28 && (p[2] << 8 | p[3]) <= 0x28;
}

bool CDicomHeader::IsPapyrus()
{
    // The seven bytes after the preamble and the magic, whichever way the bytes
    // are held.
    if (m_nFileSize < 139)
        return false;
    const unsigned char* p = m_pSource->Peek(132, 7);
    return p && EqualsNoCase(p, "PAPYRUS", 7);
}

// ---------------------------------------------------------------------------
// Detection and the meta group

bool CDicomHeader::DetectAndParse()
{
    if (m_nFileSize < 132) {
        SetHasMetaHeader(false);
        SetExplicitVR(false);
        m_nReadOffset = 0;
        SetLittleEndian(SniffLittleEndian());
        if (!IsLittleEndian() && !SniffBigEndian())
            return Fail("neither byte order fits the first element");
        return ReadElements();
    }
    const unsigned char* pMagic = m_pSource->Peek(128, 4);
    if (!pMagic)
        return Fail("the preamble cannot be read");
    if (IsPapyrus())
        return Fail("PAPYRUS files are not read");
    if (std::memcmp(pMagic, "DICM", 4) == 0) {
        SetHasMetaHeader(true);
        m_nReadOffset = 132;
        if (!SniffLittleEndian() && !SniffBigEndian())
            return Fail("neither byte order fits the meta group");
        SetExplicitVR(true);
        SetLittleEndian(true);
        if (!ReadMetaGroup())
            return false;
        TakeEncodingFromTransferSyntax();
        return IsDeflated() ? ReadInflatedElements() : ReadElements();
    }

    // A bare data set: guess the encoding from its first element.
    SetHasMetaHeader(false);
    m_nReadOffset = 0;
    const unsigned char* pVR = m_pSource->Peek(4, 2);
    SetExplicitVR(pVR && (EqualsNoCase(pVR, "AE", 2) || IsKnownVRCode(reinterpret_cast<const char*>(pVR))));
    SetLittleEndian(SniffLittleEndian());
    if (!IsLittleEndian() && !SniffBigEndian() && !m_bStopAtPixelData)
        return Fail("neither byte order fits the first element");
    if (IsExplicitVR()) {
        if (ReadElements())
            return true;
        if (m_bMemoryRefusal)
            return false; // the elements would not fit read the other way either
        // Not explicit VR after all: start again as implicit VR.
        ClearTags();
        ResetHeld(0, 0);
        ClearPixelDescription();
        m_strReadError.clear();
        m_nReadOffset = 0;
        SetExplicitVR(false);
        SetLittleEndian(SniffLittleEndian());
        if (!IsLittleEndian() && !SniffBigEndian())
            return Fail("neither byte order fits the first element");
    }
    return ReadElements();
}

// The data set after the meta group is one raw deflate stream: it is read from
// memory, inflated, as the Explicit VR Little Endian data set it holds. The
// offsets of its elements count from the start of the file as if it had been
// written uncompressed.
//
// A read inflates only as far as it reads: a first step, then twice as much
// as long as the elements run past what is inflated (to the end of the pixel
// data at once when the elements up to it are read), each step read again
// from the start. What follows the pixel data, which may be gigabytes of a
// few kilobytes of stream, is never inflated (nothing after the frames is
// read), and a read that stops at the pixel data inflates no frame either, so
// a folder scan of deflated files costs what their headers do.
bool CDicomHeader::ReadInflatedElements()
{
    CDataSetInflater inflater(*m_pSource, m_nReadOffset);
    CDicomByteSource* const pFile = m_pSource;
    const uint64_t nStart = m_nReadOffset;
    const size_t nMetaElements = GetTagCount();
    const uint64_t nMetaHeldBytes = m_nHeldBytes;
    const uint64_t nMetaHeldElements = m_nHeldElements;
    uint64_t nWanted = nStart + kFirstInflateStep;
    for (;;) {
        if (!inflater.InflateTo(nWanted))
            return Refuse(inflater.GetError());
        CDicomByteSource memory(inflater.GetBytes(), inflater.GetSize());
        m_pSource = &memory;
        m_nFileSize = inflater.GetSize();
        m_nReadOffset = nStart;
        m_nPixelDataOffset = 0;
        SetExplicitVR(true);
        SetLittleEndian(true);
        const bool bOk = ReadElements();
        // Where the pixel data ends, when the read came as far as its header
        // (undefined length: not known before its last fragment).
        const uint64_t nPixelDataEnd
            = !bOk && m_nPixelDataOffset != 0 && !m_bStopAtPixelData ? DeclaredPixelDataEnd() : 0;
        m_pSource = pFile;
        if (inflater.IsComplete() || m_bMemoryRefusal)
            return bOk;
        // The pixel data is read: the elements after it are not.
        if (bOk && m_nPixelDataOffset != 0 && !m_bStopAtPixelData)
            return true;
        if (bOk && m_nPixelDataOffset != 0) {
            // What the frames need is judged by the pixel data's length, as far
            // as the rest of the stream can hold it: its header is inflated
            // too (a stream that fails after it fails a later read).
            inflater.InflateTo(m_nPixelDataOffset + 12);
            CDicomByteSource header(inflater.GetBytes(), inflater.GetSize());
            m_pSource = &header;
            m_nFileSize = inflater.GetSize();
            const uint64_t nEnd = DeclaredPixelDataEnd();
            m_pSource = pFile;
            m_nFileSize = std::max(m_nFileSize, std::min(nEnd, inflater.GetMostSize()));
            return true;
        }
        // The elements ran past what is inflated: again, with more.
        KeepFirstTags(nMetaElements);
        ResetHeld(nMetaHeldBytes, nMetaHeldElements);
        m_strReadError.clear();
        nWanted = nPixelDataEnd > inflater.GetSize() ? nPixelDataEnd : 2 * inflater.GetSize();
    }
}

uint64_t CDicomHeader::DeclaredPixelDataEnd() const
{
    // Tag, VR, two reserved bytes and a 4-byte length (explicit VR little
    // endian: OB, OW or UN), or a 2-byte length after the VR.
    const unsigned char* p
        = m_nPixelDataOffset + 12 <= m_nFileSize ? m_pSource->Peek(m_nPixelDataOffset + 4, 8) : nullptr;
    if (p == nullptr)
        return m_nFileSize;
    if (!VrFromCode(p).IsLongFormVR())
        return m_nPixelDataOffset + 8 + Get16(p + 2);
    const uint32_t nLength = Get32(p + 4);
    return nLength == kUndefinedLength ? m_nFileSize : m_nPixelDataOffset + 12 + nLength;
}

bool CDicomHeader::ReadMetaGroup()
{
    // Where the group length says the group ends; 0 without one.
    uint64_t nGroupEnd = 0;
    for (;;) {
        // A deflate stream may start with bytes that read as a group 0002 tag:
        // a deflated file's meta group ends where its length says.
        if (nGroupEnd != 0 && m_nReadOffset == nGroupEnd && IsDeflated())
            return true;
        uint16_t nGroup = 0;
        uint16_t nElement = 0;
        if (!ReadTag(nGroup, nElement))
            return false;
        if (nGroup != kMetaGroup) {
            m_nReadOffset -= 4;
            return true;
        }
        auto pTag = NewTag(nGroup, nElement, false);
        if (!ReadVrAndLength(pTag.get()))
            return false;
        const uint32_t nLength = pTag->GetLength();
        if (nLength == kUndefinedLength || !EnsureAvailable(nLength))
            return Fail("a meta element runs past the end of the data");
        if (nLength != 0 && !ReadValue(pTag.get()))
            return false;
        if (nElement == 0x0000 && nLength == 4 && pTag->HasValueBytes())
            nGroupEnd = m_nReadOffset + nLength + Get32(pTag->GetValueBytes());
        if (!HoldElement(*pTag, true))
            return false;
        AddTag(std::move(pTag));
        m_nReadOffset += nLength;
    }
}

// ---------------------------------------------------------------------------
// Elements

bool CDicomHeader::ReadVrAndLength(CDicomTag* pTag)
{
    uint16_t nLength16 = 0;
    uint32_t nLength32 = 0;
    if (IsExplicitVR()) {
        const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
        if (!p)
            return Fail("the data ends inside an element header");
        pTag->SetVR(VrFromCode(p));
        nLength16 = Get16(p + 2);
        m_nReadOffset += 4;
        if (nLength16 == 0 && pTag->GetVRObject().IsLongFormVR()) {
            if (!ReadUInt32(nLength32))
                return false;
        }
    } else {
        const unsigned char* p = EnsureAvailable(4) ? m_pSource->Peek(m_nReadOffset, 4) : nullptr;
        if (!p)
            return Fail("the data ends inside an element header");
        nLength32 = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_nReadOffset += 4;
    }
    // One of the two is 0: the length goes into the field the header used.
    pTag->SetLength(nLength32 != 0 ? nLength32 : nLength16, nLength32 != 0);
    pTag->SetValueOffset(m_nReadOffset);
    return true;
}

bool CDicomHeader::ReadValue(CDicomTag* pTag)
{
    pTag->SetValueOffset(m_nReadOffset);
    const uint32_t nLength = pTag->GetLength();
    // Only the top-level pixel data element is made a CDicomTag7FE0 (NewTag):
    // it holds its value as frames; one inside an item holds a plain value.
    if (pTag->IsPixelData()) {
        if (auto* pPixelData = dynamic_cast<CDicomTag7FE0*>(pTag))
            return ReadNativeFrames(pPixelData, nLength);
    }
    if (nLength == kUndefinedLength || !EnsureAvailable(nLength))
        return Fail("a value runs past the end of the data");
    if (m_bCountOnly) {
        m_nCountedBytes += HeapBlockBytes(uint64_t(nLength) + 1); // a text may get a NUL or pad byte
        return true;
    }
    uint64_t nAvailable = 0;
    if (!FitsReadMemory(nLength, &nAvailable))
        return RefuseMemory(QStringLiteral("the element %1 of %2 does not fit the memory, %3 are available")
                                .arg(TagText(pTag), MegabytesText(nLength), MegabytesText(nAvailable)));
    MMallocPtr<uint8_t> pBytes = MallocBlock<uint8_t>(nLength);
    if (!pBytes)
        return RefuseMemory(QStringLiteral("the element %1 of %2 does not fit the memory")
                                .arg(TagText(pTag), MegabytesText(nLength)));
    if (!m_pSource->ReadAt(m_nReadOffset, pBytes.get(), nLength))
        return FailShortRead();
    if (!IsLittleEndian())
        SwapValueUnits(pBytes.get(), nLength, pTag->GetVR());
    pTag->TakeValueBytes(std::move(pBytes), nLength);
    pTag->PadValue(PadMode::kRead);
    return true;
}

bool CDicomHeader::ReadNativeFrames(CDicomTag7FE0* pPixelData, uint32_t nLength)
{
    const uint64_t nFrameSize = NativeFrameBytes();
    uint64_t nFrames = m_bFirstFrameOnly ? 1 : (GetNumberOfFrames() > 0 ? uint64_t(GetNumberOfFrames()) : 0);
    if (nFrameSize == 0)
        nFrames = 0;
    // Only frames that lie wholly inside the value are kept.
    if (nFrames > 0 && nFrames * nFrameSize > nLength)
        nFrames = nLength / nFrameSize;
    if (!EnsureAvailable(nFrames * nFrameSize))
        return Fail("the pixel data runs past the end of the data");
    // The frames are held against the memory before the first is read, as
    // compressed frames are before they are decoded.
    uint64_t nAvailable = 0;
    if (!FitsReadMemory(nFrames * nFrameSize, &nAvailable))
        return RefuseMemory(FramesNeedText(nFrames, nFrameSize, nFrames * nFrameSize, nAvailable));
    const bool bSwap = !IsLittleEndian() && pPixelData->GetVR() == QLatin1String("OW");
    for (uint64_t i = 0; i < nFrames; ++i) {
        // Straight into the frame's place where the data set has one for it.
        uint8_t* pPlace = PlaceNativeFrame(static_cast<uint32_t>(i), static_cast<uint32_t>(nFrameSize));
        MMallocPtr<uint8_t> pFrame;
        if (pPlace == nullptr) {
            pFrame = MallocBlock<uint8_t>(nFrameSize);
            if (!pFrame)
                return RefuseMemory(QStringLiteral("%1 frame(s) of %2 do not fit the memory")
                                        .arg(nFrames)
                                        .arg(MegabytesText(nFrameSize)));
        }
        uint8_t* pBytes = pPlace != nullptr ? pPlace : pFrame.get();
        if (!m_pSource->ReadAt(m_nReadOffset + i * nFrameSize, pBytes, nFrameSize))
            return FailShortRead();
        if (bSwap) {
            for (uint64_t j = 0; j + 2 <= nFrameSize; j += 2)
                SwapBytes16(pBytes + j);
        }
        if (pPlace != nullptr)
            pPixelData->AddPlacedFrame(pPlace, static_cast<uint32_t>(nFrameSize));
        else
            pPixelData->AddFrame(std::move(pFrame), static_cast<uint32_t>(nFrameSize));
    }
    return true;
}

uint8_t* CDicomHeader::PlaceNativeFrame(uint32_t /*nIndex*/, uint32_t /*nBytes*/)
{
    return nullptr;
}

bool CDicomHeader::ReadElements()
{
    SetHasGroupLengths(false);
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    if (!ReadTag(nGroup, nElement))
        return false;
    for (;;) {
        if (nElement == 0x0000)
            SetHasGroupLengths(true);
        const bool bPixelData = nGroup == kPixelDataGroup && nElement == kPixelDataElement;
        if (bPixelData)
            m_nPixelDataOffset = m_nReadOffset - 4;
        if (bPixelData && m_bStopAtPixelData)
            return true;
        if ((nGroup == 0x0000 && GetTagCount() > 50) || nGroup == 0x8000)
            return Fail("an element of group 0000 or 8000 where none can be");
        std::unique_ptr<CDicomTag> pTag;
        if (bPixelData)
            ReadFromTags(GetTags());
        pTag = NewTag(nGroup, nElement, bPixelData);
        if (!ReadVrAndLength(pTag.get()))
            return false;
        const uint32_t nLength = pTag->GetLength();
        // Frame buffers are sized by the description: an implausible one fails
        // the file before anything is allocated for it (without rows and
        // columns nothing is sized).
        QString strImplausible;
        if (bPixelData && nLength != 0 && GetRows() > 0 && GetColumns() > 0
            && !CheckImageDescription(&strImplausible))
            return Fail(strImplausible);
        if (pTag->IsSequenceLike(IsExplicitVR())) {
            if (!SequenceFitsMemory(pTag.get()) || !ReadSequence(pTag.get()) || !HoldElement(*pTag, false))
                return false;
            AddTag(std::move(pTag));
            if (m_nReadOffset == m_nFileSize)
                return true;
        } else if (bPixelData && (!IsNativePixelData() || nLength == kUndefinedLength)) {
            if (!ReadEncapsulatedPixelData(pTag.get()) || !HoldElement(*pTag, false))
                return false;
            AddTag(std::move(pTag));
            return true;
        } else {
            if (nLength == kUndefinedLength)
                return Fail("an element of undefined length that is no sequence");
            if (!EnsureAvailable(nLength))
                return Fail("a value runs past the end of the data");
            if (bPixelData && !IsExplicitVR()) {
                const CDicomTag* pBitsAllocated = FindTag(0x0028, 0x0100);
                if (pBitsAllocated && pBitsAllocated->GetInt() > 8)
                    pTag->SetVR(QStringLiteral("OW"));
            }
            if (SkipsValue(pTag.get())) {
                m_nReadOffset += nLength;
                if (m_nReadOffset == m_nFileSize)
                    return true;
                if (!ReadTag(nGroup, nElement))
                    return Fail("the data ends between two elements");
                continue;
            }
            if (nLength != 0 && !ReadValue(pTag.get()))
                return false;
            if (!HoldElement(*pTag, !bPixelData))
                return false;
            const bool bTransferSyntax = !HasMetaHeader() && pTag->IsTag(kMetaGroup, 0x0010);
            AddTag(std::move(pTag));
            if (bTransferSyntax)
                TakeEncodingFromTransferSyntax();
            m_nReadOffset += nLength;
            if (m_nReadOffset == m_nFileSize || bPixelData)
                return true;
        }
        if (!ReadTag(nGroup, nElement))
            return Fail("the data ends between two elements");
    }
}

// ---------------------------------------------------------------------------
// Sequences and items

bool CDicomHeader::ReadSequence(CDicomTag* pSequence)
{
    NestingGuard nesting(m_nNesting);
    if (nesting.TooDeep())
        return Fail("sequences nest too deeply");
    pSequence->SetValueOffset(m_nReadOffset);
    const uint32_t nLength = pSequence->GetLength();

    if (nLength == kUndefinedLength) {
        if (PeekItemTag(kSequenceDelimiterElement))
            return SkipDelimiter();
        for (;;) {
            uint16_t nGroup = 0;
            uint16_t nElement = 0;
            if (!ReadItemTag(nGroup, nElement))
                return false;
            auto pItem = NewTag(nGroup, nElement, false);
            if (!ReadItemLength(pItem.get()))
                return false;
            bool bOk;
            if (pSequence->GetVR() == QLatin1String("UN")) {
                // The items of an undefined-length UN element are implicit VR.
                const bool bExplicit = IsExplicitVR();
                SetExplicitVR(false);
                bOk = ReadItem(pItem.get());
                SetExplicitVR(bExplicit);
            } else {
                bOk = ReadItem(pItem.get());
            }
            if (!bOk || !KeepChild(pSequence, std::move(pItem)))
                return false;
            if (EndsInsideContainer())
                return true; // the file ends after an item, without the delimiter
            if (PeekItemTag(kSequenceDelimiterElement))
                return SkipDelimiter();
        }
    }

    if (nLength == 0)
        return true;
    // A defined-length sequence ends where its length says, whatever the items
    // grow to in memory (odd values are padded when read).
    const uint64_t nEnd = m_nReadOffset + nLength;
    while (m_nReadOffset < nEnd) {
        if (EndsInsideContainer())
            return true;
        uint16_t nGroup = 0;
        uint16_t nElement = 0;
        if (!ReadItemTag(nGroup, nElement))
            return false;
        if (nGroup == kItemGroup && nElement == kItemElement) {
            auto pItem = NewTag(nGroup, nElement, false);
            if (!ReadItemLength(pItem.get()))
                return false;
            if (pItem->GetLength() != 0 && !ReadItem(pItem.get()))
                return false;
            if (!pItem->IsUndefinedLength() && !m_bCountOnly)
                MeasureItem(pItem.get());
            if (!KeepChild(pSequence, std::move(pItem)))
                return false;
            continue;
        }
        // An empty sequence written as a single delimiter of length 0.
        if (nLength == 8 && nGroup == kItemGroup
            && (nElement == kItemDelimiterElement || nElement == kSequenceDelimiterElement)) {
            uint32_t nDelimiterLength = 0;
            if (!ReadUInt32(nDelimiterLength))
                return false;
            if (nDelimiterLength == 0) {
                pSequence->SetLength(0, true);
                return true;
            }
        }
        return Fail("a defined-length sequence holds something other than items");
    }
    return true;
}

bool CDicomHeader::SequenceFitsMemory(CDicomTag* pSequence)
{
    // A sequence's elements take many times its bytes in memory (an element of
    // eight bytes, its object of well over a hundred): one of hundreds of
    // kilobytes or more is counted first. A DICOMDIR of 500,000 records (87
    // MB) makes more than a gigabyte of elements.
    const uint64_t nBytes = pSequence->IsUndefinedLength()
        ? m_nFileSize - std::min(m_nFileSize, m_nReadOffset)
        : uint64_t(pSequence->GetLength());
    if (nBytes <= kAlwaysFitsBytes / 32)
        return true;
    const uint64_t nStart = m_nReadOffset;
    m_bCountOnly = true;
    m_nCountedBytes = 0;
    m_nCountedElements = 0;
    const bool bParsed = ReadSequence(pSequence);
    m_bCountOnly = false;
    m_nReadOffset = nStart;
    if (!bParsed)
        return false; // as the read itself would
    uint64_t nAvailable = 0;
    if (!FitsReadMemory(m_nCountedBytes, &nAvailable))
        return RefuseMemory(QStringLiteral("the sequence %1 holds %2 elements that need %3, %4 are available")
                                .arg(TagText(pSequence))
                                .arg(m_nCountedElements)
                                .arg(MegabytesText(m_nCountedBytes), MegabytesText(nAvailable)));
    return true;
}

bool CDicomHeader::KeepChild(CDicomTag* pParent, std::unique_ptr<CDicomTag> pChild)
{
    if (!m_bCountOnly) {
        // The offset table and the fragments of pixel data are frames.
        if (!HoldElement(*pChild, !pParent->IsPixelData()))
            return false;
        pParent->AddChild(std::move(pChild));
        return true;
    }
    // The element, and its place in its parent's list: the list may hold
    // twice the room it uses, and a list of one takes the heap's smallest
    // block.
    m_nCountedBytes += HeapBlockBytes(sizeof(CDicomTag)) + HeapBlockBytes(sizeof(void*));
    ++m_nCountedElements;
    return true;
}

// Every element the read keeps is counted as it comes: a file of millions
// of empty elements (eight bytes each in the file, inflated from a few
// hundred kilobytes, or inside items of sequences too small to be counted
// first) makes gigabytes of them. The read stops while the memory could
// still hold what they take once more: a data set read is copied (the
// frames of a load, a DICOMDIR's records), and the program needs the rest
// to go on.
bool CDicomHeader::HoldElement(const CDicomTag& tag, bool bValue)
{
    const uint64_t nBefore = m_nHeldBytes;
    m_nHeldBytes += kElementObjectBytes;
    if (bValue && tag.HasValueBytes())
        m_nHeldBytes += HeapBlockBytes(uint64_t(tag.GetLength()) + 1); // a text may get a pad byte
    ++m_nHeldElements;
    if (m_nHeldBytes / kHeldCheckStep == nBefore / kHeldCheckStep)
        return true;
    uint64_t nAvailable = 0;
    if (FitsReadMemory(m_nHeldBytes, &nAvailable))
        return true;
    return RefuseMemory(
        QStringLiteral("the data set holds more than %1 elements that need more than %2, %3 are available")
            .arg(m_nHeldElements)
            .arg(MegabytesText(m_nHeldBytes), MegabytesText(nAvailable)));
}

void CDicomHeader::ResetHeld(uint64_t nBytes, uint64_t nElements)
{
    m_nHeldBytes = nBytes;
    m_nHeldElements = nElements;
}

// Some writers leave the length of the last item (and of its sequence) larger
// than the bytes that follow (pydicom's DICOMDIR-nooffset ends 24 bytes short of
// its last record), or leave out the delimiters at the end of the file. When the
// file ends exactly between two elements inside a defined-length container, or
// after an item of an undefined-length sequence, the container ends there, as a
// data set does.
bool CDicomHeader::EndsInsideContainer() const
{
    return m_nReadOffset == m_nFileSize;
}

bool CDicomHeader::ReadItem(CDicomTag* pItem)
{
    const uint32_t nLength = pItem->GetLength();
    if (nLength == 0)
        return true;
    bool bEndOfFile = false;
    if (nLength == kUndefinedLength) {
        if (PeekItemTag(kItemDelimiterElement))
            return SkipDelimiter();
        for (;;) {
            if (!ReadItemElement(pItem, bEndOfFile))
                return false;
            if (bEndOfFile)
                return true;
            if (PeekItemTag(kItemDelimiterElement))
                return SkipDelimiter();
        }
    }
    const uint64_t nEnd = m_nReadOffset + nLength;
    while (m_nReadOffset < nEnd) {
        if (EndsInsideContainer())
            return true;
        if (!ReadItemElement(pItem, bEndOfFile))
            return false;
        if (bEndOfFile)
            return true;
    }
    return true;
}

bool CDicomHeader::ReadItemElement(CDicomTag* pItem, bool& bEndOfFile)
{
    bEndOfFile = false;
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    if (!ReadTag(nGroup, nElement))
        return false;
    auto pTag = NewTag(nGroup, nElement, false);
    if (!ReadVrAndLength(pTag.get()))
        return false;
    const uint32_t nLength = pTag->GetLength();
    if (pTag->IsPixelData() && pTag->IsUndefinedLength()) {
        if (!ReadEncapsulatedPixelData(pTag.get()) || !KeepChild(pItem, std::move(pTag)))
            return false;
        bEndOfFile = m_nReadOffset == m_nFileSize;
        return true;
    }
    if (pTag->IsSequenceLike(IsExplicitVR())) {
        if (!ReadSequence(pTag.get()) || !KeepChild(pItem, std::move(pTag)))
            return false;
        bEndOfFile = m_nReadOffset == m_nFileSize;
        return true;
    }
    if (nLength == kUndefinedLength || !EnsureAvailable(nLength))
        return Fail("a value runs past the end of the data");
    if (SkipsValue(pTag.get())) {
        m_nReadOffset += nLength;
        bEndOfFile = m_nReadOffset == m_nFileSize;
        return true;
    }
    if ((nLength != 0 && !ReadValue(pTag.get())) || !KeepChild(pItem, std::move(pTag)))
        return false;
    m_nReadOffset += nLength;
    return true;
}

// ---------------------------------------------------------------------------
// Encapsulated pixel data

bool CDicomHeader::ReadEncapsulatedPixelData(CDicomTag* pPixelData)
{
    pPixelData->SetValueOffset(m_nReadOffset);
    const uint64_t nTableStart = m_nReadOffset;
    return ReadOffsetTable(pPixelData) && ReadFragments(pPixelData, m_nReadOffset - nTableStart);
}

bool CDicomHeader::ReadOffsetTable(CDicomTag* pPixelData)
{
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    if (!ReadTag(nGroup, nElement))
        return false;
    if (nGroup != kItemGroup || nElement != kItemElement)
        return Fail("encapsulated pixel data does not start with an item");
    auto pTable = NewTag(nGroup, nElement, false);
    uint32_t nLength = 0;
    if (!ReadUInt32(nLength))
        return false;
    pTable->SetValueOffset(m_nReadOffset);
    if (nLength == kUndefinedLength || !EnsureAvailable(nLength))
        return Fail("a fragment runs past the end of the data");
    pTable->SetLength(nLength, true);
    if ((nLength != 0 && !ReadValue(pTable.get())) || !KeepChild(pPixelData, std::move(pTable)))
        return false;
    m_nReadOffset += nLength;
    return true;
}

bool CDicomHeader::ReadFragments(CDicomTag* pPixelData, uint64_t nTableBytes)
{
    auto readFragment = [this, pPixelData](uint16_t nGroup, uint16_t nElement, uint64_t* pnTotal) {
        auto pFragment = NewTag(nGroup, nElement, false);
        uint32_t nLength = 0;
        if (!ReadUInt32(nLength))
            return false;
        pFragment->SetValueOffset(m_nReadOffset);
        if (pnTotal)
            *pnTotal += uint64_t(nLength) + 8;
        if (nLength == kUndefinedLength || !EnsureAvailable(nLength))
            return Fail("a fragment runs past the end of the data");
        pFragment->SetLength(nLength, true);
        if ((nLength != 0 && !ReadValue(pFragment.get())) || !KeepChild(pPixelData, std::move(pFragment)))
            return false;
        m_nReadOffset += nLength;
        return true;
    };

    const uint32_t nLength = pPixelData->GetLength();
    if (nLength == kUndefinedLength) {
        for (;;) {
            uint16_t nGroup = 0;
            uint16_t nElement = 0;
            if (!ReadTag(nGroup, nElement))
                return false;
            if (nGroup != kItemGroup)
                return Fail("encapsulated pixel data holds something other than items");
            if (nElement == kSequenceDelimiterElement) {
                uint32_t nIgnored = 0;
                return ReadUInt32(nIgnored);
            }
            if (nElement != kItemElement)
                return Fail("encapsulated pixel data holds something other than items");
            if (!readFragment(nGroup, nElement, nullptr))
                return false;
        }
    }
    uint64_t nTotal = nTableBytes;
    while (nTotal < nLength) {
        uint16_t nGroup = 0;
        uint16_t nElement = 0;
        if (!ReadItemTag(nGroup, nElement) || !readFragment(nGroup, nElement, &nTotal))
            return false;
    }
    return true;
}
