#include "study/DicomdirRecords.h"

#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/TransferSyntax.h"
#include "dicom/UidGenerator.h"
#include "study/CDicomDirContent.h"
#include "study/FileSetPath.h"

namespace {

struct TagId {
    uint16_t nGroup;
    uint16_t nElement;
};

constexpr char kDicomdirSopClassUid[] = "1.2.840.10008.1.3.10";
constexpr char kImplementationClassUid[] = "1.2.276.0.7230010.3.0.3.5.4";
constexpr char kFileSetId[] = "KELVANITE ";
constexpr char kUnknownUid[] = "1.840.99999.99.99.9";
constexpr char kUnknownTransferSyntax[] = "1.840.10008.1.1";

constexpr TagId kPatientElements[]
    = {{0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}};
constexpr TagId kStudyElements[] = {{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
    {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0020, 0x000D}, {0x0020, 0x0010}};
constexpr TagId kSeriesElements[] = {{0x0008, 0x0005}, {0x0008, 0x0060}, {0x0008, 0x0070}, {0x0008, 0x0080},
    {0x0008, 0x0081}, {0x0008, 0x103E}, {0x0008, 0x1050}, {0x0020, 0x000E}, {0x0020, 0x0011}};
constexpr TagId kImageElements[] = {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023}, {0x0008, 0x0033},
    {0x0018, 0x0015}, {0x0020, 0x0013}};

std::unique_ptr<CDicomTag> MakeElement(uint16_t nGroup, uint16_t nElement, const void* pBytes, size_t nLength)
{
    auto pTag = std::make_unique<CDicomTag>();
    pTag->SetValue(nGroup, nElement, nLength, pBytes);
    return pTag;
}

std::unique_ptr<CDicomTag> MakeText(uint16_t nGroup, uint16_t nElement, const char* pszText)
{
    return MakeElement(nGroup, nElement, pszText, std::strlen(pszText));
}

std::unique_ptr<CDicomTag> MakeUL(uint16_t nGroup, uint16_t nElement, uint32_t nValue)
{
    return MakeElement(nGroup, nElement, &nValue, sizeof(nValue)); // values are little-endian in memory
}

std::unique_ptr<CDicomTag> MakeUS(uint16_t nGroup, uint16_t nElement, uint16_t nValue)
{
    return MakeElement(nGroup, nElement, &nValue, sizeof(nValue));
}

// A copy of the file's element with the dictionary's VR and the value bytes as
// they are; null when the file lacks it.
std::unique_ptr<CDicomTag> CopyElement(const CDicomHeader& file, TagId id)
{
    const CDicomTag* pSource = file.FindTag(id.nGroup, id.nElement);
    if (!pSource)
        return nullptr;
    return MakeElement(id.nGroup, id.nElement, pSource->GetValueBytes(),
        pSource->HasValueBytes() ? pSource->GetLength() : 0);
}

// The first of the file's elements that has a value, as a new element of the
// given tag; the fallback text when none has.
std::unique_ptr<CDicomTag> CopyUid(
    const CDicomHeader& file, TagId target, std::initializer_list<TagId> sources, const char* pszFallback)
{
    for (const TagId& id : sources) {
        const CDicomTag* pSource = file.FindTag(id.nGroup, id.nElement);
        if (pSource && pSource->HasValueBytes() && pSource->GetLength() != 0)
            return MakeElement(
                target.nGroup, target.nElement, pSource->GetValueBytes(), pSource->GetLength());
    }
    return MakeText(target.nGroup, target.nElement, pszFallback);
}

// A record item: the four directory elements, then the referenced-file elements
// of an image, then the copied elements in tag order.
std::unique_ptr<CDicomTag> MakeRecord(const char* pszType, const CDicomHeader& file, const TagId* pCopied,
    size_t nCopied, const QByteArray* pFileId = nullptr)
{
    auto pItem = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
    pItem->AddChild(MakeUL(0x0004, 0x1400, 0));
    pItem->AddChild(MakeUS(0x0004, 0x1410, 0xFFFF));
    pItem->AddChild(MakeUL(0x0004, 0x1420, 0));
    pItem->AddChild(MakeText(0x0004, 0x1430, pszType));
    if (pFileId) {
        // Already padded to even length with a blank, as CS values are.
        pItem->AddChild(
            MakeElement(0x0004, 0x1500, pFileId->constData(), static_cast<size_t>(pFileId->size())));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1510}, {{0x0002, 0x0002}, {0x0008, 0x0016}}, kUnknownUid));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1511}, {{0x0002, 0x0003}, {0x0008, 0x0018}}, kUnknownUid));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1512}, {{0x0002, 0x0010}}, kUnknownTransferSyntax));
    }
    for (size_t i = 0; i < nCopied; ++i) {
        if (auto pTag = CopyElement(file, pCopied[i]))
            pItem->AddChild(std::move(pTag));
    }
    return pItem;
}

template <size_t N>
std::unique_ptr<CDicomTag> MakeRecord(const char* pszType, const CDicomHeader& file, const TagId (&copied)[N],
    const QByteArray* pFileId = nullptr)
{
    return MakeRecord(pszType, file, copied, N, pFileId);
}

// Reads image headers for the writer, keeping the last one: the first readable
// file of a patient is usually also the first of its study and series, and the
// image of its own record.
class CHeaderCache {
public:
    // Only files whose real path lies below the root are read.
    explicit CHeaderCache(const QByteArray& root) { m_header.SetFileSetRoot(root); }
    const CDicomHeader* Read(const QString& strPath)
    {
        if (strPath != m_strPath) {
            m_strPath = strPath;
            m_bRead = ReadImageHeader(m_header, strPath);
        }
        return m_bRead ? &m_header : nullptr;
    }

private:
    CDicomHeader m_header;
    QString m_strPath;
    bool m_bRead = false;
};

bool HasImages(const CDicomDirSeries* pSeries)
{
    return pSeries && !pSeries->GetImages().empty();
}

// The first image below the node (in vector order) whose header reads.
const CDicomHeader* FirstReadable(
    const CDicomDirSeries& series, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pImage : series.GetImages()) {
        if (!pImage)
            continue;
        if (const CDicomHeader* pFile = cache.Read(strFolder + pImage->GetFileName()))
            return pFile;
    }
    return nullptr;
}

const CDicomHeader* FirstReadable(const CDicomDirStudy& study, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pSeries : study.GetSeriesList()) {
        if (!HasImages(pSeries.get()))
            continue;
        if (const CDicomHeader* pFile = FirstReadable(*pSeries, strFolder, cache))
            return pFile;
    }
    return nullptr;
}

const CDicomHeader* FirstReadable(
    const CDicomDirPatient& patient, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pStudy : patient.GetStudies()) {
        if (!pStudy)
            continue;
        if (const CDicomHeader* pFile = FirstReadable(*pStudy, strFolder, cache))
            return pFile;
    }
    return nullptr;
}

// Calls visit for each image of the patients, in tree order.
template <typename Visit>
void ForEachImage(std::span<const std::unique_ptr<CDicomDirPatient>> patients, Visit visit)
{
    for (const auto& pPatient : patients) {
        if (!pPatient)
            continue;
        for (const auto& pStudy : pPatient->GetStudies()) {
            if (!pStudy)
                continue;
            for (const auto& pSeries : pStudy->GetSeriesList()) {
                if (!pSeries)
                    continue;
                for (const auto& pImage : pSeries->GetImages()) {
                    if (pImage)
                        visit(*pImage);
                }
            }
        }
    }
}

// The File Meta Information and file-set elements of a new DICOMDIR, and its
// Directory Record Sequence, empty.
void AddDicomdirElements(CDicomHeader& dicomdir)
{
    dicomdir.SetHasMetaHeader(true);
    dicomdir.SetExplicitVR(true);
    dicomdir.SetLittleEndian(true);
    dicomdir.SetHasGroupLengths(false);
    char szUid[kUidBufferSize] = {};
    GenerateUid(szUid);
    const uint8_t version[2] = {0x00, 0x01};
    dicomdir.SetTagPlain(MakeUL(0x0002, 0x0000, 0).get());
    dicomdir.SetTagPlain(MakeElement(0x0002, 0x0001, version, sizeof(version)).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0002, kDicomdirSopClassUid).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0003, szUid).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0010, kExplicitVRLittleEndian).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0012, kImplementationClassUid).get());
    dicomdir.SetTagPlain(MakeText(0x0004, 0x1130, kFileSetId).get());
    dicomdir.SetTagPlain(MakeUL(0x0004, 0x1200, 0).get());
    dicomdir.SetTagPlain(MakeUL(0x0004, 0x1202, 0).get());
    dicomdir.SetTagPlain(MakeUS(0x0004, 0x1212, 0).get());
    const CDicomTag emptySequence(0x0004, 0x1220);
    dicomdir.SetTagPlain(&emptySequence);
}

using Records = std::vector<std::unique_ptr<CDicomTag>>;

void Append(Records& to, Records& from)
{
    for (auto& pRecord : from)
        to.push_back(std::move(pRecord));
}

// Makes the records of a tree's nodes, depth first. A node's record is made
// from the first of its files that reads; its records are kept only when an
// IMAGE record is made below it: an image whose name cannot be stored leaves
// no empty records.
class CRecordBuilder {
public:
    CRecordBuilder(
        const QString& strFolder, const QByteArray& fileSetRoot, std::vector<MLeftOutFile>& leftOut)
        : m_strFolder(strFolder)
        , m_cache(fileSetRoot)
        , m_leftOut(leftOut)
    {
    }

    // The patient's record and those below it; none when no image is listed.
    Records Patient(const CDicomDirPatient* pPatient)
    {
        const CDicomHeader* pPatientFile
            = pPatient ? FirstReadable(*pPatient, m_strFolder, m_cache) : nullptr;
        if (!pPatientFile)
            return {};
        Records patient;
        patient.push_back(MakeRecord("PATIENT", *pPatientFile, kPatientElements));
        for (const auto& pStudy : pPatient->GetStudies()) {
            Records study = Study(pStudy.get());
            if (study.size() > 1)
                Append(patient, study);
        }
        return patient;
    }

    // The images that neither read nor were left out for their names.
    void AddUnreadable(std::span<const std::unique_ptr<CDicomDirPatient>> patients)
    {
        ForEachImage(patients, [&](const CDicomDirImage& image) {
            if (m_accounted.count(&image) == 0)
                m_leftOut.push_back({image.GetFileName(), MLeftOutReason::kUnreadable});
        });
    }

private:
    Records Study(const CDicomDirStudy* pStudy)
    {
        const CDicomHeader* pStudyFile = pStudy ? FirstReadable(*pStudy, m_strFolder, m_cache) : nullptr;
        if (!pStudyFile)
            return {};
        Records study;
        study.push_back(MakeRecord("STUDY", *pStudyFile, kStudyElements));
        for (const auto& pSeries : pStudy->GetSeriesList()) {
            Records series = Series(pSeries.get());
            if (series.size() > 1)
                Append(study, series);
        }
        return study;
    }

    Records Series(const CDicomDirSeries* pSeries)
    {
        const CDicomHeader* pSeriesFile
            = HasImages(pSeries) ? FirstReadable(*pSeries, m_strFolder, m_cache) : nullptr;
        if (!pSeriesFile)
            return {};
        Records series;
        series.push_back(MakeRecord("SERIES", *pSeriesFile, kSeriesElements));
        for (const auto& pImage : pSeries->GetImages()) {
            if (auto pRecord = pImage ? Image(*pImage) : nullptr)
                series.push_back(std::move(pRecord));
        }
        return series;
    }

    // Null for an image that does not read, or whose name the record cannot
    // hold: the name is written in the character set the record declares, so
    // that other readers find it.
    std::unique_ptr<CDicomTag> Image(const CDicomDirImage& image)
    {
        const QString strFileName = image.GetFileName();
        const CDicomHeader* pImageFile = m_cache.Read(m_strFolder + strFileName);
        if (!pImageFile)
            return nullptr;
        QByteArray fileId;
        m_accounted.insert(&image);
        if (!CanBeFileIdName(strFileName)) {
            m_leftOut.push_back({strFileName, MLeftOutReason::kNameNotAnId});
            return nullptr;
        }
        if (!MakeReferencedFileId(strFileName, pImageFile->GetSpecificCharacterSet(), fileId)) {
            m_leftOut.push_back({strFileName, MLeftOutReason::kName});
            return nullptr;
        }
        return MakeRecord("IMAGE", *pImageFile, kImageElements, &fileId);
    }

    const QString& m_strFolder;
    CHeaderCache m_cache;
    std::vector<MLeftOutFile>& m_leftOut;
    // The images listed or left out for their names; the others do not read.
    std::set<const CDicomDirImage*> m_accounted;
};

} // namespace

void BuildDicomdirDataSet(std::span<const std::unique_ptr<CDicomDirPatient>> patients,
    const QString& strFolder, const QByteArray& fileSetRoot, CDicomHeader& dicomdir,
    std::vector<MLeftOutFile>& leftOut)
{
    AddDicomdirElements(dicomdir);
    CDicomTag* pSequence = dicomdir.FindTag(0x0004, 0x1220);
    CRecordBuilder builder(strFolder, fileSetRoot, leftOut);
    for (const auto& pPatient : patients) {
        Records patient = builder.Patient(pPatient.get());
        if (patient.size() > 1) {
            for (auto& pRecord : patient)
                pSequence->AddChild(std::move(pRecord));
        }
    }
    builder.AddUnreadable(patients);
}
