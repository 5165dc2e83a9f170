/*
 * Turns DICOM elements into what the header viewer lists and exports, with no widgets. The tab
 * filters test group and element numbers against fixed tables, PassesHideFlags then applies the
 * two check boxes, and MakeTagRow builds the six column texts. The viewer tests choose a
 * double-click's dialog by VR and length. ExportTagListing builds the whole listing in memory
 * through DumpTag before a single save. No state is kept between calls.
 */
#include "inspect/TagListRows.h"

#include <algorithm>
#include <array>

#include <QBuffer>

#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "dicom/PathHelpers.h"
#include "dicom/TagListing.h"
#include "platform/FileSaving.h"

namespace {

// Texts of this length or more are shortened, and the cut keeps 8188 characters so that the three
// dots make 8191.
constexpr qsizetype kLongValueText = 8192;
constexpr qsizetype kShortenedValueText = 8188;

template <size_t N> bool Contains(const std::array<uint16_t, N>& list, uint16_t nValue)
{
    return std::find(list.begin(), list.end(), nValue) != list.end();
}

// Four upper-case hex digits with leading zeros: 0x8 gives "0008" and 0x103e gives "103E".
QString Hex4(uint16_t nValue)
{
    return QStringLiteral("%1").arg(nValue, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString TagTabText(int nTab)
{
    static const char* const kTexts[kTabCount] = {"All", "Patient", "Study", "Physician", "Image"};
    // Any index outside 0 to kTabCount-1, kTabCount itself included, gives an empty string.
    return nTab >= 0 && nTab < kTabCount ? QString::fromLatin1(kTexts[nTab]) : QString();
}

bool IsStudyTag(uint16_t nGroup, uint16_t nElement)
{
    static constexpr std::array<uint16_t, 5> kGroup0008 = {0x0020, 0x0021, 0x0030, 0x1030, 0x103E};
    static constexpr std::array<uint16_t, 4> kGroup0020 = {0x000D, 0x000E, 0x0010, 0x1070};
    static constexpr std::array<uint16_t, 20> kGroup0032
        = {0x000A, 0x000C, 0x0012, 0x0032, 0x0033, 0x0034, 0x0035, 0x1000, 0x1001, 0x1010, 0x1011, 0x1020,
            0x1021, 0x1030, 0x1040, 0x1041, 0x1050, 0x1051, 0x1055, 0x4000};
    // Only groups 0008, 0020 and 0032 hold study elements; every other group fails at once.
    switch (nGroup) {
    case 0x0008:
        return Contains(kGroup0008, nElement);
    case 0x0020:
        return Contains(kGroup0020, nElement);
    case 0x0032:
        return Contains(kGroup0032, nElement);
    default:
        return false;
    }
}

bool IsTagInTab(int nTab, uint16_t nGroup, uint16_t nElement)
{
    if (nTab == kTabAll)
        return true;
    // This is checked before the tab switch, so even element (0010,0000) stays out of the Patient
    // tab.
    if (nElement == 0x0000 || nElement == 0x0001)
        return false;
    switch (nTab) {
    case kTabPatient:
        return nGroup == 0x0010 || (nGroup == 0x0008 && nElement == 0x0050);
    case kTabStudy:
        return IsStudyTag(nGroup, nElement);
    case kTabPhysician: {
        static constexpr std::array<uint16_t, 7> kGroup0008
            = {0x0090, 0x0092, 0x0094, 0x1048, 0x1050, 0x1060, 0x1070};
        return (nGroup == 0x0008 && Contains(kGroup0008, nElement))
            || (nGroup == 0x0032 && nElement == 0x1032);
    }
    case kTabImage: {
        static constexpr std::array<uint16_t, 3> kGroup0008 = {0x0008, 0x0023, 0x0033};
        return nGroup == 0x0028 || (nGroup == 0x0008 && Contains(kGroup0008, nElement))
            || (nGroup == 0x0020 && nElement == 0x0013);
    }
    default:
        return false;
    }
}

bool PassesHideFlags(const CDicomTag& tag, bool bHideZeroLength, bool bHidePrivate)
{
    if (bHideZeroLength && tag.GetLength() == 0)
        return false;
    // Odd groups are DICOM's private groups: 0009 is hidden, while 0008 is kept.
    if (bHidePrivate && (tag.GetGroup() & 1) != 0)
        return false;
    return true;
}

QString ShortenValueText(const QString& strText)
{
    if (strText.size() < kLongValueText)
        return strText;
    // A text of 9000 characters becomes its first 8188 and "...", 8191 in all; one of 8191 passes
    // unchanged.
    return strText.left(kShortenedValueText) + QStringLiteral("...");
}

QString LengthText(const CDicomTag& tag)
{
    if (tag.IsUndefinedLength())
        return QStringLiteral("FFFFFFFF");
    return QString::number(static_cast<int32_t>(tag.GetLength()));
}

MTagRow MakeTagRow(const CDicomTag& tag, const QString& strCharset)
{
    MTagRow row;
    row.strGroup = Hex4(tag.GetGroup());
    row.strElement = Hex4(tag.GetElement());
    row.strName = tag.GetName();
    row.strVR = tag.GetVR();
    row.strLength = LengthText(tag);
    row.strValue = ShortenValueText(tag.ValueToText(strCharset));
    return row;
}

bool ParseTagNumber(const QString& strText, uint16_t* pValue)
{
    bool bOk = false;
    // Parses as base 16. "103E" gives 0x103E, while "10000" parses but exceeds 0xFFFF, so it is
    // refused and *pValue is left untouched.
    const uint32_t nValue = strText.toUInt(&bOk, 16);
    if (!bOk || nValue > 0xFFFF)
        return false;
    *pValue = static_cast<uint16_t>(nValue);
    return true;
}

bool IsSequenceForViewer(const CDicomTag& tag, bool bDataSetExplicitVR)
{
    const QString strVR = tag.GetVR();
    if (strVR == QLatin1String("SQ"))
        return true;
    // Only SQ opens the item list at a defined length; any other VR needs the undefined length.
    if (!tag.IsUndefinedLength())
        return false;
    // With the undefined length, UN qualifies in any data set, and every VR qualifies when the
    // data set is implicit VR.
    return strVR == QLatin1String("UN") || !bDataSetExplicitVR;
}

bool IsNumericForViewer(const CDicomTag& tag, bool bTextNumbers)
{
    static const char* const kBinary[] = {"SS", "US", "SL", "UL", "FL", "FD"};
    const QString strVR = tag.GetVR();
    for (const char* pszVR : kBinary)
        if (strVR == QLatin1String(pszVR))
            return true;
    return bTextNumbers && (strVR == QLatin1String("IS") || strVR == QLatin1String("DS"));
}

bool IsBytesForViewer(const CDicomTag& tag)
{
    const QString strVR = tag.GetVR();
    // An empty VR also counts, so elements without a VR open in the hex editor.
    return strVR.isEmpty() || strVR == QLatin1String("OB") || strVR == QLatin1String("OW")
        || strVR == QLatin1String("UN");
}

QString ExportFileName(const QString& strPathName)
{
    QString strName = GetFileNameOfPath(strPathName);
    // Cuts at the last dot: "scan.v1.dcm" gives "scan.v1", and a name without a dot is kept whole.
    const qsizetype nDot = strName.lastIndexOf(QLatin1Char('.'));
    if (nDot >= 0)
        strName.truncate(nDot);
    if (strName.isEmpty())
        strName = strPathName;
    return GetFolderOfPath(strPathName) + strName + QStringLiteral("-Header.txt");
}

MSaveResult ExportTagListing(const CTagArray& dataSet, const QString& strPath)
{
    QBuffer listing;
    listing.open(QIODevice::WriteOnly);
    // FF FE, the UTF-16 little-endian byte order mark, comes before every element.
    listing.write("\xFF\xFE", 2);
    const CDicomTag* pCharset = dataSet.FindTag(0x0008, 0x0005);
    // The character-set element is itself decoded with an empty character set. Without that
    // element, every element is dumped with an empty one.
    const QString strCharset = pCharset ? pCharset->ValueToText(QString()) : QString();
    for (size_t i = 0; i < dataSet.GetTagCount(); ++i)
        DumpTag(&listing, dataSet.GetTagAt(i), -1, strCharset);
    return SaveFileContents(strPath, listing.data());
}
