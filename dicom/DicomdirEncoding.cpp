#include "dicom/DicomdirEncoding.h"

#include <QBuffer>

#include <array>
#include <cstring>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

namespace {

QString ValueText(const CDicomTag* pTag)
{
    return pTag ? pTag->ValueToText(QString()) : QString();
}

void SetUL(CDicomTag* pTag, uint64_t nValue)
{
    const uint32_t nValue32 = static_cast<uint32_t>(nValue);
    if (pTag && pTag->HasValueBytes() && pTag->GetLength() == 4)
        std::memcpy(pTag->GetValueBytes(), &nValue32, 4);
}

CDicomTag* FindChild(const CDicomTag* pItem, uint16_t nGroup, uint16_t nElement)
{
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        CDicomTag* pChild = pItem->GetChild(i);
        if (pChild && pChild->IsTag(nGroup, nElement))
            return pChild;
    }
    return nullptr;
}

QString RemoveTrailingSpace(QString strText)
{
    while (!strText.isEmpty() && strText.back().isSpace())
        strText.chop(1);
    return strText;
}

bool IsType(const QString& strType, const char* pszName)
{
    return strType.compare(QLatin1String(pszName), Qt::CaseInsensitive) == 0;
}

// A record of the sequence: where its item starts in the file, the elements
// that point on, and its type.
struct Record {
    uint64_t nOffset;
    CDicomTag* pNext;
    CDicomTag* pLower;
    QString strType;
};

// The records of the data set's Directory Record Sequence with the positions
// of their items; empty when there is no sequence, and false when a record
// lacks one of its offset or type elements.
bool FindRecords(CDicomHeader& dicomdir, std::vector<Record>& records)
{
    // The first record follows the preamble and magic, the elements before the
    // sequence, and the sequence's own header.
    uint64_t nPosition = dicomdir.HasMetaHeader() ? 132 : 0;
    CDicomTag* pSequence = nullptr;
    for (size_t i = 0; i < dicomdir.GetTagCount(); ++i) {
        CDicomTag* pTag = dicomdir.GetTagAt(i);
        if (pTag && pTag->IsTag(0x0004, 0x1220)) {
            pSequence = pTag;
            break;
        }
        nPosition += dicomdir.MeasureElement(pTag);
    }
    if (!pSequence)
        return false;
    nPosition += dicomdir.IsExplicitVR() ? 12 : 8;

    records.reserve(pSequence->GetChildCount());
    size_t nNext = 0;
    size_t nLower = 0;
    size_t nTypes = 0;
    for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
        CDicomTag* pItem = pSequence->GetChild(i);
        if (!pItem)
            continue;
        Record record{
            nPosition, FindChild(pItem, 0x0004, 0x1400), FindChild(pItem, 0x0004, 0x1420), QString()};
        const CDicomTag* pType = FindChild(pItem, 0x0004, 0x1430);
        nNext += record.pNext != nullptr;
        nLower += record.pLower != nullptr;
        nTypes += pType != nullptr;
        record.strType = RemoveTrailingSpace(ValueText(pType));
        records.push_back(std::move(record));
        nPosition += dicomdir.GetItemEncodedLength(pItem);
    }
    return nNext == records.size() && nLower == records.size() && nTypes == records.size();
}

// Next record of the same entity: a later record of the same type, as long as
// no record of a higher level comes first; 0 when there is none.
uint64_t NextOffset(const std::vector<Record>& records, size_t i)
{
    const QString& strType = records[i].strType;
    for (size_t k = i + 1; k < records.size(); ++k) {
        const QString& strOther = records[k].strType;
        if (strOther == strType)
            return records[k].nOffset;
        if (IsType(strType, "PATIENT"))
            continue;
        if (IsType(strType, "STUDY") && !IsType(strOther, "PATIENT"))
            continue;
        if (IsType(strType, "SERIES") && !IsType(strOther, "PATIENT") && !IsType(strOther, "STUDY"))
            continue;
        break;
    }
    return 0;
}

// Lower level: the first later record of another type, when it is one level
// down; 0 when there is none. An image has nothing below it.
uint64_t LowerOffset(const std::vector<Record>& records, size_t i)
{
    const QString& strType = records[i].strType;
    const bool bPatient = IsType(strType, "PATIENT");
    const bool bStudy = IsType(strType, "STUDY");
    const bool bSeries = IsType(strType, "SERIES");
    if (!bPatient && !bStudy && !bSeries)
        return 0;
    for (size_t k = i + 1; k < records.size(); ++k) {
        const QString& strOther = records[k].strType;
        if (strOther == strType)
            continue;
        const bool bBelow = (bPatient && IsType(strOther, "STUDY")) || (bStudy && IsType(strOther, "SERIES"))
            || (bSeries && !IsType(strOther, "PATIENT") && !IsType(strOther, "STUDY"));
        return bBelow ? records[k].nOffset : 0;
    }
    return 0;
}

} // namespace

void UpdateDicomdirOffsets(CDicomHeader& dicomdir)
{
    std::vector<Record> records;
    if (!FindRecords(dicomdir, records))
        return;

    // An empty directory keeps both root offsets at 0.
    if (!records.empty()) {
        SetUL(dicomdir.FindTag(0x0004, 0x1200), records.front().nOffset);
        uint64_t nLastPatient = records.front().nOffset;
        for (const Record& record : records) {
            if (record.strType == QLatin1String("PATIENT"))
                nLastPatient = record.nOffset;
        }
        SetUL(dicomdir.FindTag(0x0004, 0x1202), nLastPatient);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        SetUL(records[i].pNext, NextOffset(records, i));
        SetUL(records[i].pLower, LowerOffset(records, i));
    }
}

bool EncodeDicomdir(CDicomHeader& dicomdir, QByteArray& bytes, QString& strError)
{
    CDicomTag* pSequence = dicomdir.FindTag(0x0004, 0x1220);
    if (!pSequence) {
        strError = QStringLiteral("the DICOMDIR could not be encoded");
        return false;
    }
    const uint64_t nSequenceLength = dicomdir.MeasureItems(pSequence);
    if (nSequenceLength >= kUndefinedLength) {
        strError = QStringLiteral("the directory is too large for one DICOMDIR");
        return false;
    }
    pSequence->SetLength(static_cast<uint32_t>(nSequenceLength), true);
    UpdateDicomdirOffsets(dicomdir);

    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    std::array<char, 132> preamble{};
    std::memcpy(preamble.data() + 128, "DICM", 4);
    bool bEncoded = encoded.write(preamble.data(), preamble.size()) == static_cast<qint64>(preamble.size());
    for (size_t i = 0; bEncoded && i < dicomdir.GetTagCount(); ++i)
        bEncoded = dicomdir.WriteElement(encoded, dicomdir.GetTagAt(i));
    if (!bEncoded) {
        strError = QStringLiteral("the DICOMDIR could not be encoded");
        return false;
    }
    bytes = encoded.data();
    return true;
}
