#include "dicom/CTagArray.h"

#include "dicom/DeflatedDataSet.h"

#include "dicom/CDicomTag.h"

#include <algorithm>

CTagArray::CTagArray() = default;

CTagArray::~CTagArray() = default;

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
        if (pTag->GetGroup() > 0x0002)
            return;
        if (!pTag->IsTag(0x0002, 0x0010))
            continue;
        m_bLittleEndian = true;
        QByteArray uid;
        if (pTag->HasValueBytes())
            uid = QByteArray(reinterpret_cast<const char*>(pTag->GetValueBytes()), pTag->GetLength());
        const qsizetype nNul = uid.indexOf('\0');
        if (nNul >= 0)
            uid.truncate(nNul);
        uid = uid.trimmed().toLower();
        if (uid == "1.2.840.10008.1.2.1") {
            m_bExplicitVR = true;
        } else if (uid == "1.2.840.10008.1.2.2") {
            m_bExplicitVR = true;
            m_bLittleEndian = false;
        } else if (uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.20") {
            m_bExplicitVR = false;
        } else {
            m_bExplicitVR = uid.contains("1.2.840.10008");
        }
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

bool CTagArray::AddTag(CDicomTag* pTag)
{
    return AddTag(std::unique_ptr<CDicomTag>(pTag));
}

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

void CTagArray::KeepFirstTags(size_t nCount)
{
    if (nCount < m_tags.size())
        m_tags.resize(nCount);
}

void CTagArray::InsertTagAt(size_t nPosition, std::unique_ptr<CDicomTag> pTag)
{
    if (!pTag)
        return;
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
    return pTag ? pTag->ValueToText(QString()) : QString();
}

QString CTagArray::GetText(uint16_t nGroup, uint16_t nElement) const
{
    const CDicomTag* pTag = FindTag(nGroup, nElement);
    if (!pTag)
        return QString();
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

namespace {

// The UIDs of each transfer-syntax test.
const std::initializer_list<const char*> kRleUids = {"1.2.840.10008.1.2.5"};
const std::initializer_list<const char*> kJpegUids = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
    "1.2.840.10008.1.2.4.52", "1.2.840.10008.1.2.4.53", "1.2.840.10008.1.2.4.54", "1.2.840.10008.1.2.4.55",
    "1.2.840.10008.1.2.4.56", "1.2.840.10008.1.2.4.60", "1.2.840.10008.1.2.4.61", "1.2.840.10008.1.2.4.62",
    "1.2.840.10008.1.2.4.63", "1.2.840.10008.1.2.4.64"};
const std::initializer_list<const char*> kJpegLosslessUids
    = {"1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.58", "1.2.840.10008.1.2.4.59", "1.2.840.10008.1.2.4.65",
        "1.2.840.10008.1.2.4.66", "1.2.840.10008.1.2.4.70"};
const std::initializer_list<const char*> kJpegLsNearLosslessUids = {"1.2.840.10008.1.2.4.81"};
const std::initializer_list<const char*> kJpegLsLosslessUids = {"1.2.840.10008.1.2.4.80"};
const std::initializer_list<const char*> kJpeg2000Uids = {"1.2.840.10008.1.2.4.91"};
const std::initializer_list<const char*> kJpeg2000LosslessUids = {"1.2.840.10008.1.2.4.90"};

bool IsUidIn(const QString& strUid, std::initializer_list<const char*> uids)
{
    if (strUid.isEmpty())
        return false;
    for (const char* pszUid : uids) {
        if (strUid.compare(QLatin1String(pszUid), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool CTagArray::IsTransferSyntaxIn(std::initializer_list<const char*> uids) const
{
    return IsUidIn(GetTransferSyntax(), uids);
}

bool CTagArray::IsRle() const
{
    return IsTransferSyntaxIn(kRleUids);
}

bool CTagArray::IsJpeg() const
{
    return IsTransferSyntaxIn(kJpegUids);
}

bool CTagArray::IsJpegLossless() const
{
    return IsTransferSyntaxIn(kJpegLosslessUids);
}

bool CTagArray::IsJpegLsNearLossless() const
{
    return IsTransferSyntaxIn(kJpegLsNearLosslessUids);
}

bool CTagArray::IsJpegLsLossless() const
{
    return IsTransferSyntaxIn(kJpegLsLosslessUids);
}

bool CTagArray::IsJpeg2000() const
{
    return IsTransferSyntaxIn(kJpeg2000Uids);
}

bool CTagArray::IsJpeg2000Lossless() const
{
    return IsTransferSyntaxIn(kJpeg2000LosslessUids);
}

bool CTagArray::IsDeflated() const
{
    return IsTransferSyntaxIn({kDeflatedExplicitVRLittleEndian});
}

bool CTagArray::IsNativePixelData() const
{
    if (!FindTag(0x0002, 0x0010) || !m_bLittleEndian)
        return true;
    // The seven tests on one reading of the UID.
    const QString strUid = GetTransferSyntax();
    for (const auto& uids : {kRleUids, kJpegUids, kJpegLosslessUids, kJpegLsNearLosslessUids,
             kJpegLsLosslessUids, kJpeg2000Uids, kJpeg2000LosslessUids}) {
        if (IsUidIn(strUid, uids))
            return false;
    }
    return true;
}

int CTagArray::MatchPhotometric(const char* pszTerm) const
{
    const CDicomTag* pTag = FindTag(0x0028, 0x0004);
    if (!pTag)
        return -1;
    return pTag->ValueToText(QString()).trimmed() == QLatin1String(pszTerm) ? 1 : 0;
}

bool CTagArray::IsRgb() const
{
    const int nMatch = MatchPhotometric("RGB");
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
    if (GetBitsAllocated() == 0)
        return false;
    if (GetBitsAllocated() > 8)
        return true;
    return GetSamplesPerPixel() <= 1 && !HasBluePaletteData();
}

bool CTagArray::IsUltrasound() const
{
    return GetModality().compare(QLatin1String("US"), Qt::CaseInsensitive) == 0;
}
