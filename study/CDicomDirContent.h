#pragma once

// The nodes of the file-set tree: patients, studies, series and images. Every
// node owns its children; deleting a node deletes its whole subtree. The tree
// is built from image files (CDicomDir::AddFiles) or from the directory
// records of a DICOMDIR (CDicomDir::LoadFromDicomdir).
//
// Files join a node when its matching keys equal theirs exactly: patients by
// Patient's Name and Patient ID; studies by Study Date, Study ID, Study
// Instance UID and Study Description; series by Modality, Series Instance UID,
// Series Number, rows, columns, bits allocated, bits stored, high bit and the
// elements of an optional series template. Series are kept in Series Number
// order, images in Instance Number order.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class CDicomDir;
class CDicomHeader;
class CDicomTag;
class CDicomDirPatient;
class CDicomDirStudy;
class CDicomDirSeries;

// Where the directory records of one tree went in its copy (CDicomDir::Copy).
using MRecordCopies = std::unordered_map<const CDicomHeader*, std::shared_ptr<const CDicomHeader>>;

class CDicomDirContent {
public:
    // The directory record the node was built from, shared with CDicomDir's
    // record list; an image made from a data set of another owner (or copied
    // without its tree) holds its own copy. Null for nodes built from files
    // and for copied patients, studies and series. The node keeps its record
    // alive: it never outlives the record it refers to.
    const CDicomHeader* GetDataSet() const { return m_pDataSet.get(); }

protected:
    CDicomDirContent(void* pParent, std::shared_ptr<const CDicomHeader> pDataSet)
        : m_pDataSet(std::move(pDataSet))
        , m_pParent(pParent)
    {
    }
    ~CDicomDirContent() = default;
    CDicomDirContent(const CDicomDirContent&) = delete;
    CDicomDirContent& operator=(const CDicomDirContent&) = delete;

    // The parent node; each node class hands it out with its own type.
    void* GetParentNode() const { return m_pParent; }
    void SetDataSet(std::shared_ptr<const CDicomHeader> pDataSet) { m_pDataSet = std::move(pDataSet); }

private:
    // A patient taken over by another tree takes its new parent and drops
    // the records of the studies and series below it (MoveToTree).
    friend class CDicomDirPatient;

    std::shared_ptr<const CDicomHeader> m_pDataSet;
    void* m_pParent;
};

class CDicomDirImage : public CDicomDirContent {
public:
    // A copy of the data set is made when one is given; the image then takes its
    // memory estimate.
    CDicomDirImage(CDicomDirSeries* pParent, const CDicomHeader* pDataSet);
    virtual ~CDicomDirImage();

    // Relative to the root's folder, components joined by '/'; a full path when
    // the folder is empty.
    QString GetFileName() const { return m_strFileName; }
    // Filled by the series loader.
    QString GetImageType() const { return m_strImageType; }
    // Instance Number as unsigned 32 bits; 0 from a DICOMDIR.
    uint64_t GetSortKey() const { return m_nSortKey; }
    // 0: not known.
    uint64_t GetMemoryEstimate() const { return m_nMemoryEstimate; }
    // An estimate known from elsewhere; the series' sum is left as it is.
    void SetMemoryEstimate(uint64_t nEstimate) { m_nMemoryEstimate = nEstimate; }
    // The frames its file holds and what its header's elements take
    // (FileSetMemory.h); 0: not known.
    uint64_t GetFrameCount() const { return m_nFrames; }
    uint64_t GetDataSetBytes() const { return m_nDataSetBytes; }

private:
    // The series makes its images and fills in what it learns of them.
    friend class CDicomDirSeries;

    // Takes the record of the tree's record list (and its memory estimate) as
    // its data set, without a copy.
    void ReferToRecord(std::shared_ptr<const CDicomHeader> pRecord);

    QString m_strFileName;
    QString m_strImageType;
    uint64_t m_nSortKey = 0;
    uint64_t m_nMemoryEstimate = 0;
    uint64_t m_nFrames = 0;
    uint64_t m_nDataSetBytes = 0;
};

class CDicomDirSeries : public CDicomDirContent {
public:
    CDicomDirSeries(CDicomDirStudy* pParent, std::shared_ptr<const CDicomHeader> pRecord);
    virtual ~CDicomDirSeries();

    CDicomDirStudy* GetParent() const { return static_cast<CDicomDirStudy*>(GetParentNode()); }

    // Takes the file when the series is empty, or when it matches the series'
    // keys and template elements; the image goes to its place by the sort key.
    bool AddFile(const CDicomHeader& file, uint64_t nSortKey, const CDicomHeader* pTemplate);
    // Takes the file, which the caller found to match, without looking at its
    // keys, at the end of the image list; SortImages then puts the images in
    // their order, once the last has come.
    void AppendFile(const CDicomHeader& file, uint64_t nSortKey);
    // Puts the images in the order that sorting them by key after each one
    // arrived (as AddFile does) would have given: the exchange sort's, in
    // O(n log n) (ExchangeSortOrder.h).
    void SortImages();
    // False when the file holds an element of the series template with another value.
    bool AcceptsByTemplate(const CDicomHeader& file) const;
    // Appends an image made from a directory record of the tree's record list,
    // which it refers to, without sorting.
    void AddRecordImage(
        const QString& strFileName, uint64_t nSortKey, std::shared_ptr<const CDicomHeader> pRecord);

    // In the order of their sort keys (appended unsorted by the DICOMDIR reader).
    std::span<const std::unique_ptr<CDicomDirImage>> GetImages() const { return m_images; }
    QString GetImageFileName(size_t nIndex) const;
    QString GetImageType(size_t nIndex) const;
    void SetImageType(size_t nIndex, const QString& strImageType);
    QString GetFolder() const;
    // The tree's file-set root (CDicomDir::GetFileSetRoot): where the images must lie.
    QByteArray GetFileSetRoot() const;

    // The keys files are matched by; a series of a DICOMDIR has no geometry.
    QString GetSeriesInstanceUid() const { return m_strSeriesInstanceUid; }
    QString GetSeriesNumber() const { return m_strSeriesNumber; }
    QString GetModality() const { return m_strModality; }
    int32_t GetRows() const { return m_nRows; }
    int32_t GetColumns() const { return m_nColumns; }
    int32_t GetBitsAllocated() const { return m_nBitsAllocated; }
    int32_t GetBitsStored() const { return m_nBitsStored; }
    int32_t GetHighBit() const { return m_nHighBit; }
    // Deep copies of the series template's elements, taken with the first file.
    std::span<const std::unique_ptr<CDicomTag>> GetTemplateTags() const { return m_templateTags; }
    // The keys a SERIES record gives, for a series built from one.
    void SetKeys(
        const QString& strSeriesInstanceUid, const QString& strSeriesNumber, const QString& strModality);

    QString GetFrameOfReferenceUid() const { return m_strFrameOfReferenceUid; }
    void SetFrameOfReferenceUid(const QString& strUid) { m_strFrameOfReferenceUid = strUid; }
    QString GetSeriesDescription() const { return m_strSeriesDescription; }
    void SetSeriesDescription(const QString& strDescription) { m_strSeriesDescription = strDescription; }
    QString GetPatientName() const;
    QString GetStudyDescription() const;

    // The sum of the images' memory estimates; 0: not known.
    uint64_t GetMemoryEstimate() const { return m_nMemoryEstimate; }
    // A sum known from elsewhere, which ComputeMemoryEstimate then keeps.
    void SetMemoryEstimate(uint64_t nEstimate) { m_nMemoryEstimate = nEstimate; }
    // When the sum is still 0: images without an estimate take the largest
    // estimate known (of the images with one, and of the first and the last
    // readable file among those without, whose headers are read), and every
    // estimate is summed. Images without frame and header figures take the
    // largest of those the same way.
    void ComputeMemoryEstimate();

    void Clear();
    // Images whose data set is one of pRecords' keys refer to its copy; the
    // others copy their data sets.
    void Copy(const CDicomDirSeries& other, const MRecordCopies* pRecords = nullptr);

private:
    bool Matches(const CDicomHeader& file) const;
    // AddFile and AppendFile: the image is appended, and with bPlace put in
    // its place by the sort key.
    void AppendImage(const CDicomHeader& file, uint64_t nSortKey, bool bPlace);

    QString m_strSeriesInstanceUid;
    QString m_strSeriesNumber;
    QString m_strFrameOfReferenceUid;
    QString m_strSeriesDescription;
    QString m_strModality;
    int32_t m_nRows = 0;
    int32_t m_nColumns = 0;
    int32_t m_nBitsAllocated = 0;
    int32_t m_nBitsStored = 0;
    int32_t m_nHighBit = 0;
    uint64_t m_nMemoryEstimate = 0;
    std::vector<std::unique_ptr<CDicomTag>> m_templateTags;
    std::vector<std::unique_ptr<CDicomDirImage>> m_images;
};

class CDicomDirStudy : public CDicomDirContent {
public:
    CDicomDirStudy(CDicomDirPatient* pParent, std::shared_ptr<const CDicomHeader> pRecord);
    virtual ~CDicomDirStudy();

    CDicomDirPatient* GetParent() const { return static_cast<CDicomDirPatient*>(GetParentNode()); }

    bool AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate);
    // Appends the series and puts it in its place by Series Number; null is
    // ignored.
    void AddSeries(std::unique_ptr<CDicomDirSeries> pSeries);
    // Appends the series, made with this study as its parent, at the end
    // without sorting, and returns it; a null series is kept as an empty place
    // (the indices of the series after it count it), which every walk of the
    // tree passes over.
    CDicomDirSeries* AppendSeries(std::unique_ptr<CDicomDirSeries> pSeries);
    // Puts series appended with AppendSeries in the order AddSeries for each
    // of them would have given.
    void SortSeries();
    // By Series Number.
    std::span<const std::unique_ptr<CDicomDirSeries>> GetSeriesList() const { return m_seriesList; }

    QString GetStudyDate() const { return m_strStudyDate; }
    QString GetStudyId() const { return m_strStudyId; }
    QString GetStudyInstanceUid() const { return m_strStudyInstanceUid; }
    QString GetStudyDescription() const { return m_strStudyDescription; }
    // The keys files are matched by, for a study not built from files.
    void SetKeys(const QString& strStudyDate, const QString& strStudyId, const QString& strStudyInstanceUid,
        const QString& strStudyDescription);
    QString GetPatientName() const;
    QString GetFolder() const;

    void Clear();
    void Copy(const CDicomDirStudy& other, const MRecordCopies* pRecords = nullptr);

private:
    std::vector<std::unique_ptr<CDicomDirSeries>> m_seriesList;
    QString m_strStudyDate;
    QString m_strStudyId;
    QString m_strStudyInstanceUid;
    QString m_strStudyDescription;
};

class CDicomDirPatient : public CDicomDirContent {
public:
    CDicomDirPatient(CDicomDir* pParent, std::shared_ptr<const CDicomHeader> pRecord);
    virtual ~CDicomDirPatient();

    CDicomDir* GetParent() const { return static_cast<CDicomDir*>(GetParentNode()); }

    bool AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate);
    // Appends the study, made with this patient as its parent, and returns it;
    // a null study is kept as an empty place, as in AppendSeries.
    CDicomDirStudy* AppendStudy(std::unique_ptr<CDicomDirStudy> pStudy);
    // In the order they came.
    std::span<const std::unique_ptr<CDicomDirStudy>> GetStudies() const { return m_studies; }

    QString GetPatientName() const { return m_strPatientName; }
    QString GetPatientId() const { return m_strPatientId; }
    // The keys files are matched by, for a patient not built from files.
    void SetKeys(const QString& strPatientName, const QString& strPatientId);
    QString GetFolder() const;

    void Clear();
    void Copy(const CDicomDirPatient& other, const MRecordCopies* pRecords = nullptr);
    // Hangs the patient from pTree, which has taken it over: as in a copy,
    // no node above the images keeps a data set.
    void MoveToTree(CDicomDir* pTree);

private:
    std::vector<std::unique_ptr<CDicomDirStudy>> m_studies;
    QString m_strPatientName;
    QString m_strPatientId;
};

// The series' sort key: the Series Number text read as a signed 32-bit decimal
// the way wcstol does (leading blanks and a sign allowed, saturating; text
// without leading digits gives 0).
int32_t SeriesNumberKey(const QString& strSeriesNumber);
