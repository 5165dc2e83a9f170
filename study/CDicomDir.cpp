/*
 * Builds the file-set tree of patients, studies, series and images from files on disk, and copies,
 * hands over and selects within such trees. BuildFromFolder and AddFiles both feed ReadFiles,
 * which reads each header and hands each image to a TreeIndex. The index finds or creates the
 * patient, study and series node with hash lookups; series and images are sorted once, after the
 * last file. Copy rebuilds the records before the nodes so that copied images can point at copied
 * records. The selection is three indices, and it changes only when FindSeries says they name a
 * series with images.
 */
#include "study/CDicomDir.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "study/CFileNames.h"
#include "study/FileSetPath.h"

CDicomDir::CDicomDir() = default;

CDicomDir::~CDicomDir()
{
    Clear();
}

void CDicomDir::Clear()
{
    // m_strFolder is deliberately not reset, so AddFiles after Clear still reads names relative to
    // a folder given by SetFolder.
    m_patients.clear();
    m_records.clear();
    m_recordOffsets.clear();
    m_nRootOffset = 0;
    m_nSelectedPatient = m_nSelectedStudy = m_nSelectedSeries = 0;
    m_fileSetRoot.clear();
    m_scanLeftOut.clear();
    m_nKeyComparisons = 0;
}

void CDicomDir::Copy(const CDicomDir& other)
{
    // A tree copied into itself stays as it is (Clear would empty the source).
    if (&other == this)
        return;
    Clear();
    m_strFolder = other.m_strFolder;
    m_fileSetRoot = other.m_fileSetRoot;
    // The records first: the images of the copy refer to the copies of theirs.
    MRecordCopies recordCopies;
    recordCopies.reserve(other.m_records.size());
    for (const auto& pOther : other.m_records) {
        // A null source record still gets an empty header in the copy, so m_records keeps its
        // length and stays parallel to m_recordOffsets, which is copied below; only non-null
        // records enter the map.
        auto pRecord = std::make_shared<CDicomHeader>();
        if (pOther) {
            for (const auto& pTag : pOther->GetTags()) {
                if (pTag)
                    pRecord->AddTag(std::make_unique<CDicomTag>(pTag.get()));
            }
            recordCopies.emplace(pOther.get(), pRecord);
        }
        m_records.push_back(std::move(pRecord));
    }
    for (const auto& pOther : other.m_patients) {
        if (!pOther)
            continue;
        // The copied patient gets no record of its own; Copy gives only images data sets.
        auto pPatient = std::make_unique<CDicomDirPatient>(this, nullptr);
        pPatient->Copy(*pOther, &recordCopies);
        m_patients.push_back(std::move(pPatient));
    }
    m_recordOffsets = other.m_recordOffsets;
    m_nRootOffset = other.m_nRootOffset;
}

void CDicomDir::TakeOver(CDicomDir& other)
{
    if (&other == this)
        return;
    Clear();
    m_strFolder = other.m_strFolder;
    m_fileSetRoot = other.m_fileSetRoot;
    m_patients = std::move(other.m_patients);
    m_records = std::move(other.m_records);
    m_recordOffsets = std::move(other.m_recordOffsets);
    m_nRootOffset = other.m_nRootOffset;
    // Clear empties the moved-from vectors, resets the other tree's selection and drops its
    // file-set root; its folder stays.
    other.Clear();
    // Each patient now points at this tree and drops its own, its studies' and its series' data
    // sets; images keep theirs. This matches what Copy produces.
    for (const auto& pPatient : m_patients) {
        if (pPatient)
            pPatient->MoveToTree(this);
    }
}

void CDicomDir::BuildFromFolder(
    const QString& strFolder, bool bRecurse, const QString& strTemplatePath, bool bOneLevelUp)
{
    // Clearing first means that an empty or refused folder leaves an empty tree.
    Clear();
    if (strFolder.isEmpty())
        return;
    // Absolute, so that the parent of a relative folder is known as well.
    QString strRoot = QDir::cleanPath(QFileInfo(strFolder).absoluteFilePath());
    // With the trailing slash, a scanned name can be appended directly to form the file's path.
    if (!strRoot.endsWith(QLatin1Char('/')))
        strRoot += QLatin1Char('/');
    m_strFolder = strRoot;

    CFileNames names;
    // Checked after m_strFolder is set, so a refused root leaves the folder at "/" and the tree
    // empty.
    if (bOneLevelUp && strRoot == QLatin1String("/"))
        return; // the file-system root has no parent to hold the file set
    names.Scan(strRoot, bRecurse);
    // The root is the scanned folder's own real path, even with bOneLevelUp, so files are read
    // only below that folder.
    m_fileSetRoot = FileSetRealRoot(strRoot);
    QString strPrefix;
    if (bOneLevelUp) {
        // Example: strRoot "/data/scan/" gives strWithoutSlash "/data/scan" and nSlash 5, so
        // strPrefix becomes "scan/" and the folder "/data/".
        const QString strWithoutSlash = strRoot.chopped(1);
        const qsizetype nSlash = strWithoutSlash.lastIndexOf(QLatin1Char('/'));
        strPrefix = strWithoutSlash.mid(nSlash + 1) + QLatin1Char('/');
        m_strFolder = strWithoutSlash.left(nSlash + 1);
    }
    // Prefixing every name keeps m_strFolder + name equal to the file's path after the folder
    // moved up.
    CFileNames rooted;
    for (const QString& strName : names)
        rooted.Append(strPrefix + strName);
    ReadFiles(rooted, strTemplatePath);
    // Files left out by the scan get the same prefix, so every left-out name reads relative to the
    // same folder. They follow the unreadable and non-image entries that ReadFiles adds.
    for (const QString& strName : names.GetOutside())
        m_scanLeftOut.push_back({strPrefix + strName, MLeftOutReason::kOutside});
    for (const QString& strName : names.GetTooLong())
        m_scanLeftOut.push_back({strPrefix + strName, MLeftOutReason::kPathTooLong});
}

void CDicomDir::AddFiles(const CFileNames& names, const QString& strTemplatePath)
{
    // Clear keeps the folder and drops the file-set root, so the listed names are read relative to
    // the folder from SetFolder with no root.
    Clear();
    ReadFiles(names, strTemplatePath);
}

namespace {

// The keys a file is placed by, read from it once.
struct PatientKey {
    QString strName;
    QString strId;
    bool operator==(const PatientKey&) const = default;
};

// The parent pointer is part of the key, so equal study values under two patients stay two
// studies.
struct StudyKey {
    const CDicomDirPatient* pPatient = nullptr;
    QString strDate;
    QString strId;
    QString strUid;
    QString strDescription;
    bool operator==(const StudyKey&) const = default;
};

// The study pointer is part of the key, so series are matched only within their own study.
struct SeriesKey {
    const CDicomDirStudy* pStudy = nullptr;
    QString strModality;
    QString strUid;
    QString strNumber;
    int32_t nRows = 0;
    int32_t nColumns = 0;
    int32_t nBitsAllocated = 0;
    int32_t nBitsStored = 0;
    int32_t nHighBit = 0;
    bool operator==(const SeriesKey&) const = default;
};

// Rebuilds a file's series key from a node, so FirstInStudy can compare existing series with the
// key being placed.
SeriesKey SeriesKeyOf(const CDicomDirSeries& series)
{
    return {series.GetParent(), series.GetModality(), series.GetSeriesInstanceUid(), series.GetSeriesNumber(),
        series.GetRows(), series.GetColumns(), series.GetBitsAllocated(), series.GetBitsStored(),
        series.GetHighBit()};
}

struct KeyHash {
    // Each overload hashes exactly the fields the key's operator== compares, so equal keys always
    // hash alike.
    size_t operator()(const PatientKey& key) const { return qHashMulti(0, key.strName, key.strId); }
    size_t operator()(const StudyKey& key) const
    {
        return qHashMulti(0, key.pPatient, key.strDate, key.strId, key.strUid, key.strDescription);
    }
    size_t operator()(const SeriesKey& key) const
    {
        return qHashMulti(0, key.pStudy, key.strModality, key.strUid, key.strNumber, key.nRows, key.nColumns,
            key.nBitsAllocated, key.nBitsStored, key.nHighBit);
    }
};

// Equality of keys, counting each comparison.
struct CountedEqual {
    // A pointer, because each map holds its own copy of the functor and all copies must add to the
    // one counter GetKeyComparisons reports.
    uint64_t* pnComparisons;
    template <typename Key> bool operator()(const Key& a, const Key& b) const
    {
        ++*pnComparisons;
        return a == b;
    }
};

// The nodes of a tree being built from files, by their keys: a file finds its
// patient, study and series in constant time, wherever they stand in their
// lists. A file joins the first node of its list whose keys equal its own,
// which is the one node with those keys for patients and studies; series with
// equal keys are several only when files the series template rejects opened
// series of their own, and then the first of them in the study's order takes
// a file the template accepts.
class TreeIndex {
public:
    explicit TreeIndex(uint64_t& nComparisons)
        : m_patients(0, KeyHash(), CountedEqual{&nComparisons})
        , m_studies(0, KeyHash(), CountedEqual{&nComparisons})
        , m_series(0, KeyHash(), CountedEqual{&nComparisons})
        , m_nComparisons(nComparisons)
    {
    }

    void Place(CDicomDir& tree, const CDicomHeader& file, const CDicomHeader* pTemplate)
    {
        PatientKey patientKey{file.GetPatientName(), file.GetPatientId()};
        // operator[] inserts a null entry for a new key, and the reference is then filled in. Each
        // later file with these keys finds the node in one lookup.
        CDicomDirPatient*& pPatient = m_patients[patientKey];
        if (!pPatient) {
            auto pNew = std::make_unique<CDicomDirPatient>(&tree, nullptr);
            pNew->SetKeys(patientKey.strName, patientKey.strId);
            // The tree owns the node; the index keeps only the raw pointer, which stays valid
            // while the tree is not changed.
            pPatient = tree.AppendPatient(std::move(pNew));
        }

        StudyKey studyKey{pPatient, file.GetStudyDate(), file.GetStudyId(), file.GetStudyInstanceUid(),
            file.GetStudyDescription()};
        CDicomDirStudy*& pStudy = m_studies[studyKey];
        if (!pStudy) {
            auto pNew = std::make_unique<CDicomDirStudy>(pPatient, nullptr);
            pNew->SetKeys(studyKey.strDate, studyKey.strId, studyKey.strUid, studyKey.strDescription);
            pStudy = pPatient->AppendStudy(std::move(pNew));
        }

        // Instance Number is narrowed to 32 bits before widening, so a negative value such as -1
        // would become 4294967295 and sort after every non-negative one.
        const uint64_t nSortKey = static_cast<uint32_t>(file.GetInstanceNumber());
        // The bit fields are cast to int16_t to match what CDicomDirSeries stores, so SeriesKeyOf
        // builds equal keys.
        SeriesKey seriesKey{pStudy, file.GetModality(), file.GetSeriesInstanceUid(), file.GetSeriesNumber(),
            file.GetRows(), file.GetColumns(), static_cast<int16_t>(file.GetBitsAllocated()),
            static_cast<int16_t>(file.GetBitsStored()), static_cast<int16_t>(file.GetHighBit())};
        // Every series opened in this study for these keys, in the order they were created.
        std::vector<CDicomDirSeries*>& sameKeys = m_series[seriesKey];
        CDicomDirSeries* pSeries = nullptr;
        // Every series opened during one ReadFiles takes its template tags from the same template,
        // so the front's answer holds for all of them.
        if (!sameKeys.empty() && sameKeys.front()->AcceptsByTemplate(file))
            pSeries = sameKeys.size() == 1 ? sameKeys.front() : FirstInStudy(*pStudy, seriesKey);
        if (pSeries) {
            // AppendFile neither checks keys, which the lookup already matched, nor places the
            // image; Finish sorts.
            pSeries->AppendFile(file, nSortKey);
            return;
        }
        auto pNew = std::make_unique<CDicomDirSeries>(pStudy, nullptr);
        // AddFile on the empty series sets its keys and copies the template tags, so later lookups
        // match the file's keys.
        pNew->AddFile(file, nSortKey, pTemplate);
        // pNew.get() is taken before the move, and the node's address does not change when the
        // study takes ownership.
        sameKeys.push_back(pNew.get());
        // Series and images are put in their order once all files are in
        // (Finish): sorting after each one would cost n² for n arriving in
        // falling order.
        pStudy->AppendSeries(std::move(pNew));
    }

    // Puts every study's series and every series' images in order.
    static void Finish(CDicomDir& tree)
    {
        for (const auto& pPatient : tree.GetPatients())
            for (const auto& pStudy : pPatient->GetStudies()) {
                pStudy->SortSeries();
                for (const auto& pSeries : pStudy->GetSeriesList())
                    pSeries->SortImages();
            }
    }

private:
    // Sorting first makes "first" mean first in the study's current exchange order. Each node
    // compared adds to the count, so the comparison total includes this walk.
    CDicomDirSeries* FirstInStudy(CDicomDirStudy& study, const SeriesKey& key) const
    {
        // In the order the study's series have by now.
        study.SortSeries();
        for (const auto& pSeries : study.GetSeriesList()) {
            ++m_nComparisons;
            if (pSeries && SeriesKeyOf(*pSeries) == key)
                return pSeries.get();
        }
        return nullptr;
    }

    // Raw pointers to nodes the tree owns; they are used only while the ReadFiles that made this
    // index runs.
    std::unordered_map<PatientKey, CDicomDirPatient*, KeyHash, CountedEqual> m_patients;
    std::unordered_map<StudyKey, CDicomDirStudy*, KeyHash, CountedEqual> m_studies;
    std::unordered_map<SeriesKey, std::vector<CDicomDirSeries*>, KeyHash, CountedEqual> m_series;
    uint64_t& m_nComparisons;
};

} // namespace

void CDicomDir::ReadFiles(const CFileNames& names, const QString& strTemplatePath)
{
    std::unique_ptr<CDicomHeader> pTemplate;
    if (!strTemplatePath.isEmpty()) {
        pTemplate = std::make_unique<CDicomHeader>();
        // A missing, non-regular or unreadable template is dropped. Files are then grouped without
        // one, and every series accepts every file whose keys match.
        if (!IsRegularFile(strTemplatePath) || !pTemplate->OpenTemplate(strTemplatePath))
            pTemplate.reset();
    }
    // The count covers only this run.
    m_nKeyComparisons = 0;
    TreeIndex index(m_nKeyComparisons);
    // One header object serves every file; the file-set root is set once, before the loop.
    CDicomHeader file;
    file.SetFileSetRoot(m_fileSetRoot);
    for (const QString& strName : names) {
        if (!ReadImageHeader(file, m_strFolder + strName)) {
            // The name is recorded as given, already prefixed when called from BuildFromFolder.
            m_scanLeftOut.push_back({strName, MLeftOutReason::kUnreadable});
            continue;
        }
        if (file.GetKind() != kDicomKindImage) {
            m_scanLeftOut.push_back({strName, MLeftOutReason::kNotImage});
            continue;
        }
        // The tree names files relative to its folder.
        file.SetFileName(strName);
        // Only images reach the index; the header passed in now carries the relative name.
        index.Place(*this, file, pTemplate.get());
    }
    // Runs once after every file is placed, so each list is sorted a single time.
    TreeIndex::Finish(*this);
}

CDicomDirSeries* CDicomDir::FindSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries) const
{
    // Each level checks both the range and an empty place before going down.
    if (nPatient >= m_patients.size() || !m_patients[nPatient])
        return nullptr;
    const CDicomDirPatient& patient = *m_patients[nPatient];
    const auto studies = patient.GetStudies();
    if (nStudy >= studies.size() || !studies[nStudy])
        return nullptr;
    const auto seriesList = studies[nStudy]->GetSeriesList();
    if (nSeries >= seriesList.size() || !seriesList[nSeries])
        return nullptr;
    CDicomDirSeries* pSeries = seriesList[nSeries].get();
    // A series with no images counts as absent, so neither SelectSeries nor GetSelectedSeries can
    // yield an empty series.
    return pSeries->GetImages().empty() ? nullptr : pSeries;
}

CDicomDirPatient* CDicomDir::AppendPatient(std::unique_ptr<CDicomDirPatient> pPatient)
{
    m_patients.push_back(std::move(pPatient));
    // Returns the stored pointer even when it is null, which leaves an empty place.
    return m_patients.back().get();
}

bool CDicomDir::HasPatient() const
{
    // Empty places do not count as patients.
    return std::any_of(m_patients.begin(), m_patients.end(), [](const auto& p) { return p != nullptr; });
}

bool CDicomDir::SelectSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries)
{
    // For indices that do not resolve, the old selection stays in place.
    if (!FindSeries(nPatient, nStudy, nSeries))
        return false;
    m_nSelectedPatient = nPatient;
    m_nSelectedStudy = nStudy;
    m_nSelectedSeries = nSeries;
    return true;
}

CDicomDirSeries* CDicomDir::GetSelectedSeries() const
{
    // The stored indices are checked again on each call, so they return null once they no longer
    // name a series with images; after Clear, 0, 0, 0 in an empty tree yields null.
    return FindSeries(m_nSelectedPatient, m_nSelectedStudy, m_nSelectedSeries);
}
