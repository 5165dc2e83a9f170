// Reading a DICOMDIR into the file-set tree.
//
// The records are taken from the Directory Record Sequence in file order. The
// tree follows the records' offsets (first record of the root entity, next
// record, first record one level down) when they are consistent: every offset
// names the start of a record, no record is reached twice and every record is
// reached. Otherwise the records are taken in file order, each attached to the
// most recent record of the level above.

#include "study/CDicomDir.h"

#include <QHash>

#include <cstring>
#include <memory>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/ReadMemory.h"
#include "study/FileSetMemory.h"
#include "study/FileSetPath.h"

namespace {

enum class RecordType { kPatient, kStudy, kSeries, kImage, kOther };

constexpr uint16_t kDirectoryGroup = 0x0004;
constexpr uint16_t kRootFirstRecord = 0x1200;
constexpr uint16_t kRecordSequence = 0x1220;
constexpr uint16_t kNextRecord = 0x1400;
constexpr uint16_t kLowerLevelRecord = 0x1420;
constexpr uint16_t kRecordTypeElement = 0x1430;
constexpr uint16_t kReferencedFileId = 0x1500;

// The first (0004,1430) of the record, cut at its first NUL, compared without
// regard to letter case with each type name with and without its padding blank.
RecordType GetRecordType(const CDicomHeader& record)
{
    const CDicomTag* pType = record.FindTag(kDirectoryGroup, kRecordTypeElement);
    if (!pType || !pType->HasValueBytes())
        return RecordType::kOther;
    const char* pBytes = reinterpret_cast<const char*>(pType->GetValueBytes());
    const size_t nLength = strnlen(pBytes, pType->GetLength());
    const QByteArray type = QByteArray(pBytes, static_cast<qsizetype>(nLength)).toUpper();
    const auto is = [&](const char* pszName) { return type == pszName || type == QByteArray(pszName) + ' '; };
    if (is("PATIENT"))
        return RecordType::kPatient;
    if (is("STUDY"))
        return RecordType::kStudy;
    if (is("SERIES"))
        return RecordType::kSeries;
    if (is("IMAGE"))
        return RecordType::kImage;
    return RecordType::kOther;
}

// An offset element of a record as an unsigned 32-bit number; 0 when missing.
uint64_t GetOffset(const CDicomHeader& record, uint16_t nElement)
{
    const CDicomTag* pTag = record.FindTag(kDirectoryGroup, nElement);
    if (!pTag || !pTag->HasValueBytes() || pTag->GetLength() < 4)
        return 0;
    uint32_t nValue = 0;
    std::memcpy(&nValue, pTag->GetValueBytes(), 4); // values are little-endian in memory
    return nValue;
}

using RecordPtr = std::shared_ptr<const CDicomHeader>;

std::unique_ptr<CDicomDirPatient> MakePatient(CDicomDir* pRoot, const RecordPtr& pRecord)
{
    auto pPatient = std::make_unique<CDicomDirPatient>(pRoot, pRecord);
    pPatient->SetKeys(pRecord->GetPatientName(), pRecord->GetPatientId());
    return pPatient;
}

std::unique_ptr<CDicomDirStudy> MakeStudy(CDicomDirPatient* pPatient, const RecordPtr& pRecord)
{
    auto pStudy = std::make_unique<CDicomDirStudy>(pPatient, pRecord);
    pStudy->SetKeys(pRecord->GetStudyDate(), pRecord->GetStudyId(), pRecord->GetStudyInstanceUid(),
        pRecord->GetStudyDescription());
    return pStudy;
}

std::unique_ptr<CDicomDirSeries> MakeSeries(CDicomDirStudy* pStudy, const RecordPtr& pRecord)
{
    auto pSeries = std::make_unique<CDicomDirSeries>(pStudy, pRecord);
    pSeries->SetKeys(pRecord->GetSeriesInstanceUid(), pRecord->GetSeriesNumber(), pRecord->GetModality());
    pSeries->SetFrameOfReferenceUid(pRecord->GetFrameOfReferenceUid());
    pSeries->SetSeriesDescription(pRecord->GetSeriesDescription());
    return pSeries;
}

// Adds an IMAGE record to the series when its Referenced File ID is usable.
void AddImage(CDicomDirSeries* pSeries, const RecordPtr& pRecord, CFileSetResolver& resolver)
{
    const CDicomTag* pFileId = pRecord->FindTag(kDirectoryGroup, kReferencedFileId);
    if (!pFileId || !pFileId->HasValueBytes())
        return;
    const QByteArray value(reinterpret_cast<const char*>(pFileId->GetValueBytes()),
        static_cast<qsizetype>(pFileId->GetLength()));
    const QString strFileName = resolver.Resolve(value, pRecord->GetSpecificCharacterSet());
    if (!strFileName.isEmpty())
        pSeries->AddRecordImage(strFileName, 0, pRecord);
}

} // namespace

bool CDicomDir::LoadFromDicomdir(const QString& strFolder, const CDicomHeader& dicomdir)
{
    Clear();
    m_strFolder = strFolder;
    if (!m_strFolder.isEmpty() && !m_strFolder.endsWith(QLatin1Char('/')))
        m_strFolder += QLatin1Char('/');
    // Records by the hundred thousand take far more than the file's bytes:
    // a tree the memory cannot hold is not begun.
    if (!FitsReadMemory(DicomdirTreeBytes(dicomdir)))
        return false;
    m_fileSetRoot = FileSetRealRoot(m_strFolder);

    const CDicomTag* pSequence = dicomdir.FindTag(kDirectoryGroup, kRecordSequence);
    if (pSequence) {
        for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
            const CDicomTag* pItem = pSequence->GetChild(i);
            if (!pItem || pItem->GetChildCount() == 0)
                continue;
            auto pRecord = std::make_shared<CDicomHeader>();
            for (size_t k = 0; k < pItem->GetChildCount(); ++k) {
                if (const CDicomTag* pTag = pItem->GetChild(k))
                    pRecord->SetTagPlain(pTag);
            }
            m_records.push_back(std::move(pRecord));
            // The item's value follows its 8-byte header (tag and length).
            m_recordOffsets.push_back(pItem->GetValueOffset() >= 8 ? pItem->GetValueOffset() - 8 : 0);
        }
    }
    m_nRootOffset = GetOffset(dicomdir, kRootFirstRecord);
    BuildTreeFromRecords();
    return true;
}

void CDicomDir::BuildTreeFromRecords()
{
    m_patients.clear();
    if (!BuildTreeFromOffsets()) {
        m_patients.clear();
        BuildTreeInFileOrder();
    }
    // Each study's series by Series Number, as if each had been sorted in
    // when it came.
    for (const auto& pPatient : m_patients)
        for (const auto& pStudy : pPatient->GetStudies())
            pStudy->SortSeries();
}

void CDicomDir::AddRecordNode(const std::shared_ptr<const CDicomHeader>& pRecord, CDicomDirPatient*& pPatient,
    CDicomDirStudy*& pStudy, CDicomDirSeries*& pSeries)
{
    switch (GetRecordType(*pRecord)) {
    case RecordType::kPatient:
        pPatient = AppendPatient(MakePatient(this, pRecord));
        break;
    case RecordType::kStudy:
        if (pPatient)
            pStudy = pPatient->AppendStudy(MakeStudy(pPatient, pRecord));
        break;
    case RecordType::kSeries:
        if (pStudy)
            pSeries = pStudy->AppendSeries(MakeSeries(pStudy, pRecord)); // in order at the end
        break;
    case RecordType::kImage:
    case RecordType::kOther:
        break;
    }
}

void CDicomDir::BuildTreeInFileOrder()
{
    // A new patient keeps the current study and series, and a new study the
    // current series: records out of depth-first order land under the most
    // recent record of the level above.
    CDicomDirPatient* pPatient = nullptr;
    CDicomDirStudy* pStudy = nullptr;
    CDicomDirSeries* pSeries = nullptr;
    CFileSetResolver resolver(m_strFolder);
    for (const auto& pRecord : m_records) {
        if (!pRecord)
            continue;
        if (GetRecordType(*pRecord) == RecordType::kImage) {
            if (pSeries)
                AddImage(pSeries, pRecord, resolver);
        } else {
            AddRecordNode(pRecord, pPatient, pStudy, pSeries);
        }
    }
}

bool CDicomDir::BuildTreeFromOffsets()
{
    const size_t nRecords = m_records.size();
    if (nRecords == 0 || m_recordOffsets.size() != nRecords || m_nRootOffset == 0)
        return false;
    QHash<uint64_t, size_t> indexOfOffset;
    indexOfOffset.reserve(static_cast<qsizetype>(nRecords));
    for (size_t i = 0; i < nRecords; ++i) {
        if (m_recordOffsets[i] == 0 || indexOfOffset.contains(m_recordOffsets[i]))
            return false;
        indexOfOffset.insert(m_recordOffsets[i], i);
    }

    // First pass: walk the offsets depth first (a record, the entity below it,
    // then its next record), noting each record's parent record. Nothing is
    // built until the walk proved consistent.
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> order;
    std::vector<size_t> parentOf(nRecords, kNone);
    std::vector<bool> reached(nRecords, false);
    std::vector<std::pair<uint64_t, size_t>> pending{{m_nRootOffset, kNone}}; // offset, parent record
    order.reserve(nRecords);
    while (!pending.empty()) {
        const auto [nOffset, nParent] = pending.back();
        pending.pop_back();
        const auto it = indexOfOffset.constFind(nOffset);
        if (it == indexOfOffset.constEnd() || reached[*it])
            return false; // an offset that names no record, or a loop
        const size_t nIndex = *it;
        reached[nIndex] = true;
        parentOf[nIndex] = nParent;
        order.push_back(nIndex);
        const CDicomHeader& record = *m_records[nIndex];
        if (const uint64_t nNext = GetOffset(record, kNextRecord))
            pending.emplace_back(nNext, nParent);
        if (const uint64_t nLower = GetOffset(record, kLowerLevelRecord))
            pending.emplace_back(nLower, nIndex);
    }
    if (order.size() != nRecords)
        return false; // records the offsets do not reach: trust the file order

    // Second pass: a record becomes a node when its type fits below its parent's
    // node; a record that does not fit is left out with everything below it.
    std::vector<void*> nodeOf(nRecords, nullptr);
    CFileSetResolver resolver(m_strFolder);
    for (const size_t nIndex : order) {
        const std::shared_ptr<const CDicomHeader>& pRecord = m_records[nIndex];
        const size_t nParent = parentOf[nIndex];
        const RecordType parentType
            = nParent == kNone ? RecordType::kOther : GetRecordType(*m_records[nParent]);
        void* pParentNode = nParent == kNone ? static_cast<void*>(this) : nodeOf[nParent];
        if (!pParentNode)
            continue;
        switch (GetRecordType(*pRecord)) {
        case RecordType::kPatient:
            if (nParent == kNone)
                nodeOf[nIndex] = AppendPatient(MakePatient(this, pRecord));
            break;
        case RecordType::kStudy:
            if (parentType == RecordType::kPatient) {
                auto* pPatient = static_cast<CDicomDirPatient*>(pParentNode);
                nodeOf[nIndex] = pPatient->AppendStudy(MakeStudy(pPatient, pRecord));
            }
            break;
        case RecordType::kSeries:
            if (parentType == RecordType::kStudy) {
                auto* pStudy = static_cast<CDicomDirStudy*>(pParentNode);
                nodeOf[nIndex] = pStudy->AppendSeries(MakeSeries(pStudy, pRecord)); // in order at the end
            }
            break;
        case RecordType::kImage:
            if (parentType == RecordType::kSeries)
                AddImage(static_cast<CDicomDirSeries*>(pParentNode), pRecord, resolver);
            break;
        case RecordType::kOther:
            break;
        }
    }
    return true;
}
