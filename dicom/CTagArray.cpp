/*
 * Keeps the owned top-level element list and the four encoding flags, and answers every data-set
 * question by a linear search through that list. FindTag returns the first match in list order,
 * and every text, transfer-syntax and Photometric Interpretation query is built on it, so each
 * query costs one scan or more. TakeEncodingFromTransferSyntax relies on the meta group (0002)
 * coming before all other groups in the list. The Photometric fallbacks call GetSamplesPerPixel,
 * GetBitsAllocated and HasBluePaletteData unqualified, from this class or its CPixelModule base.
 */
#include "dicom/CTagArray.h"

#include "dicom/CDicomTag.h"
#include "dicom/TransferSyntax.h"

#include <algorithm>

CTagArray::CTagArray() = default;

CTagArray::~CTagArray() = default;

// Puts back the same values the member initializers give, so a reset list and a newly constructed
// one encode alike.
void CTagArray::ResetEncodingFlags()
{
    m_bHasMetaHeader = false;
    m_bExplicitVR = true;
    m_bLittleEndian = true;
    m_bGroupLengthsPresent = true;
}

void CTagArray::CopyEncodingFrom(const CTagArray& source)
{
    m_bHasMetaHeader = source.m_bHasMetaHeader;
    m_bExplicitVR = source.m_bExplicitVR;
    m_bLittleEndian = source.m_bLittleEndian;
    m_bGroupLengthsPresent = source.m_bGroupLengthsPresent;
}

void CTagArray::TakeEncodingFromTransferSyntax()
{
    for (const auto& pTag : m_tags) {
        if (!pTag)
            continue;
        // The scan ends at the first element of a later group, so a (0002,0010) placed after such
        // an element is never seen and the flags stay as they were.
        if (pTag->GetGroup() > 0x0002)
            return;
        if (!pTag->IsTag(0x0002, 0x0010))
            continue;
        m_bLittleEndian = true;
        QByteArray uid;
        if (pTag->HasValueBytes())
            uid = QByteArray(reinterpret_cast<const char*>(pTag->GetValueBytes()), pTag->GetLength());
        // The value is cut at a NUL before trimming, so a 21-byte value ending in NUL gives a
        // 20-character UID, and bytes after an inner NUL are dropped.
        const qsizetype nNul = uid.indexOf('\0');
        if (nNul >= 0)
            uid.truncate(nNul);
        const MDataSetEncoding encoding = EncodingOfTransferSyntax(QString::fromLatin1(uid.trimmed()));
        m_bExplicitVR = encoding.bExplicitVR;
        m_bLittleEndian = encoding.bLittleEndian;
        return;
    }
}

CDicomTag* CTagArray::FindTag(uint16_t nGroup, uint16_t nElement) const
{
    for (const auto& pTag : m_tags) {
        if (pTag && pTag->IsTag(nGroup, nElement))
            return pTag.get();
    }
    return nullptr;
}

// Always returns true; callers cannot use the result to detect a null argument.
bool CTagArray::AddTag(std::unique_ptr<CDicomTag> pTag)
{
    if (!pTag)
        return true;
    m_tags.push_back(std::move(pTag));
    return true;
}

void CTagArray::ClearTags()
{
    m_tags.clear();
}

// A count at or above the size leaves the list unchanged, so passing the size is a no-op.
void CTagArray::KeepFirstTags(size_t nCount)
{
    if (nCount < m_tags.size())
        m_tags.resize(nCount);
}

void CTagArray::InsertTagAt(size_t nPosition, std::unique_ptr<CDicomTag> pTag)
{
    if (!pTag)
        return;
    // An out-of-range position is clamped: position 5 on a 3-element list inserts at index 3,
    // which appends.
    nPosition = std::min(nPosition, m_tags.size());
    m_tags.insert(m_tags.begin() + static_cast<std::ptrdiff_t>(nPosition), std::move(pTag));
}

bool CTagArray::EraseTagAt(size_t nIndex)
{
    if (nIndex >= m_tags.size())
        return false;
    m_tags.erase(m_tags.begin() + static_cast<std::ptrdiff_t>(nIndex));
    return true;
}

// Null entries are skipped, so the copy can have fewer elements than the source and indexes after
// a null entry shift down by one.
void CTagArray::CopyTagsFrom(const CTagArray& source)
{
    m_tags.clear();
    m_tags.reserve(source.m_tags.size());
    for (const auto& pTag : source.m_tags) {
        if (pTag)
            m_tags.push_back(std::make_unique<CDicomTag>(pTag.get()));
    }
}

QString CTagArray::GetSpecificCharacterSet() const
{
    const CDicomTag* pTag = FindTag(0x0008, 0x0005);
    // The character set element is itself decoded with no character set, which avoids depending on
    // its own value.
    return pTag ? pTag->ValueToText(QString()) : QString();
}

QString CTagArray::GetText(uint16_t nGroup, uint16_t nElement) const
{
    const CDicomTag* pTag = FindTag(nGroup, nElement);
    if (!pTag)
        return QString();
    // The character set is looked up again on each call, so a changed (0008,0005) applies to the
    // next call.
    return pTag->ValueToText(GetSpecificCharacterSet()).trimmed();
}

QString CTagArray::GetPatientName() const
{
    return GetText(0x0010, 0x0010);
}

QString CTagArray::GetPatientId() const
{
    return GetText(0x0010, 0x0020);
}

QString CTagArray::GetPatientSex() const
{
    const CDicomTag* pTag = FindTag(0x0010, 0x0040);
    if (!pTag)
        return QString();
    QString strSex = pTag->ValueToText(GetSpecificCharacterSet());
    // The length check runs before trimming: "M " (2 characters) becomes "M", while "MALE" becomes
    // "O " and then "O".
    if (strSex.size() > 2)
        strSex = QStringLiteral("O ");
    return strSex.trimmed();
}

QString CTagArray::GetPatientBirthDate() const
{
    return GetText(0x0010, 0x0030);
}

QString CTagArray::GetModality() const
{
    return GetText(0x0008, 0x0060);
}

QString CTagArray::GetStudyDate() const
{
    return GetText(0x0008, 0x0020);
}

QString CTagArray::GetStudyId() const
{
    return GetText(0x0020, 0x0010);
}

QString CTagArray::GetStudyInstanceUid() const
{
    return GetText(0x0020, 0x000D);
}

QString CTagArray::GetStudyDescription() const
{
    return GetText(0x0008, 0x1030);
}

QString CTagArray::GetSeriesInstanceUid() const
{
    return GetText(0x0020, 0x000E);
}

QString CTagArray::GetSeriesDescription() const
{
    return GetText(0x0008, 0x103E);
}

QString CTagArray::GetSeriesNumber() const
{
    return GetText(0x0020, 0x0011);
}

QString CTagArray::GetFrameOfReferenceUid() const
{
    return GetText(0x0020, 0x0052);
}

QString CTagArray::GetImageType() const
{
    return GetText(0x0008, 0x0008);
}

QString CTagArray::GetTransferSyntax() const
{
    const CDicomTag* pTag = FindTag(0x0002, 0x0010);
    return pTag ? pTag->ValueToText(QString()).trimmed() : QString();
}

CompressionKind CTagArray::GetTransferSyntaxCompression() const
{
    return CompressionOfTransferSyntax(GetTransferSyntax());
}

bool CTagArray::IsRle() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kRle;
}

bool CTagArray::IsJpeg() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpeg;
}

bool CTagArray::IsJpegLossless() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpegLossless;
}

bool CTagArray::IsJpegLsNearLossless() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpegLsLossy;
}

bool CTagArray::IsJpegLsLossless() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpegLsLossless;
}

bool CTagArray::IsJpeg2000() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpeg2000Lossy;
}

bool CTagArray::IsJpeg2000Lossless() const
{
    return GetTransferSyntaxCompression() == CompressionKind::kJpeg2000Lossless;
}

bool CTagArray::IsDeflated() const
{
    const MTransferSyntax* pSyntax = FindTransferSyntax(GetTransferSyntax());
    return pSyntax != nullptr && pSyntax->bDeflated;
}

bool CTagArray::IsNativePixelData() const
{
    // Without a transfer syntax, or with the big-endian flag, the data counts as native and the
    // compression table is not consulted.
    if (!FindTag(0x0002, 0x0010) || !m_bLittleEndian)
        return true;
    return !IsEncapsulatedCompression(GetTransferSyntaxCompression());
}

int CTagArray::MatchPhotometric(const char* pszTerm) const
{
    const CDicomTag* pTag = FindTag(0x0028, 0x0004);
    if (!pTag)
        return -1;
    // The comparison is exact and case-sensitive, so "rgb" gives 0 and does not fall back on the
    // pixel description.
    return pTag->ValueToText(QString()).trimmed() == QLatin1String(pszTerm) ? 1 : 0;
}

bool CTagArray::IsRgb() const
{
    const int nMatch = MatchPhotometric("RGB");
    // The fallback applies only when (0028,0004) is missing: 3 samples per pixel then count as
    // RGB.
    return nMatch < 0 ? GetSamplesPerPixel() == 3 : nMatch == 1;
}

bool CTagArray::IsHsv() const
{
    return MatchPhotometric("HSV") == 1;
}

bool CTagArray::IsCmyk() const
{
    return MatchPhotometric("CMYK") == 1;
}

bool CTagArray::IsArgb() const
{
    const int nMatch = MatchPhotometric("ARGB");
    // The fallback applies only when the element is missing: 4 samples per pixel then count as
    // ARGB.
    return nMatch < 0 ? GetSamplesPerPixel() == 4 : nMatch == 1;
}

bool CTagArray::IsRgba() const
{
    return MatchPhotometric("RGBA") == 1;
}

bool CTagArray::IsYbrFull() const
{
    return MatchPhotometric("YBR_FULL") == 1;
}

bool CTagArray::IsYbrFull422() const
{
    return MatchPhotometric("YBR_FULL_422") == 1;
}

bool CTagArray::IsYbrPartial422() const
{
    return MatchPhotometric("YBR_PARTIAL_422") == 1;
}

bool CTagArray::IsYbrIct() const
{
    return MatchPhotometric("YBR_ICT") == 1;
}

bool CTagArray::IsYbrRct() const
{
    return MatchPhotometric("YBR_RCT") == 1;
}

bool CTagArray::IsPaletteColor() const
{
    const int nMatch = MatchPhotometric("PALETTE COLOR");
    if (nMatch >= 0)
        return nMatch == 1;
    // Without (0028,0004), one sample or fewer plus blue palette data counts as palette color,
    // which is the opposite of the Monochrome2 fallback.
    return GetSamplesPerPixel() <= 1 && HasBluePaletteData();
}

bool CTagArray::IsMonochrome1() const
{
    return MatchPhotometric("MONOCHROME1") == 1;
}

bool CTagArray::IsMonochrome2() const
{
    const int nMatch = MatchPhotometric("MONOCHROME2");
    if (nMatch >= 0)
        return nMatch == 1;
    // Fallback order: 0 bits allocated gives false, and more than 8 gives true whatever the sample
    // count (16 bits with 3 samples is true). Otherwise, 8 bits with one sample and no blue
    // palette data is true.
    if (GetBitsAllocated() == 0)
        return false;
    if (GetBitsAllocated() > 8)
        return true;
    return GetSamplesPerPixel() <= 1 && !HasBluePaletteData();
}

bool CTagArray::IsUltrasound() const
{
    // GetModality already trims, so a stored "us " also matches.
    return GetModality().compare(QLatin1String("US"), Qt::CaseInsensitive) == 0;
}
