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
#include <unordered_map>
#include <vector>

class CDicomDir;
class CDicomHeader;
class CDicomTag;
class CDicomDirPatient;
class CDicomDirStudy;
class CDicomDirSeries;

// Where the directory records of one tree went in its copy (CDicomDir::Copy).
using MRecordCopies = std::unordered_map<const CDicomHeader*, CDicomHeader*>;

class CDicomDirContent {
public:
    // The directory record the node was built from, owned by CDicomDir's
    // record list; an image made from a data set of another owner (or copied
    // without its tree) owns its own copy. Null for nodes built from files and
    // for copied patients, studies and series.
    CDicomHeader* m_pDataSet = nullptr;

protected:
    CDicomDirContent(void* pParent, CDicomHeader* pDataSet)
        : m_pDataSet(pDataSet)
        , m_pParent(pParent)
    {
    }
    ~CDicomDirContent() = default;
    CDicomDirContent(const CDicomDirContent&) = delete;
    CDicomDirContent& operator=(const CDicomDirContent&) = delete;

    // The parent node; each node class hands it out with its own type.
    void* m_pParent;
};

class CDicomDirImage : public CDicomDirContent {
public:
    // A copy of the data set is made when one is given; the image then takes its
    // memory estimate.
    CDicomDirImage(CDicomDirSeries* pParent, const CDicomHeader* pDataSet);
    virtual ~CDicomDirImage();

    // Takes the record, which the tree's record list owns, as its data set
    // (and its memory estimate), without a copy.
    void ReferToRecord(CDicomHeader* pRecord);

    CDicomDirSeries* GetParent() const { return static_cast<CDicomDirSeries*>(m_pParent); }
    QString GetFileName() const { return m_strFileName; }
    QString GetImageType() const { return m_strImageType; }

    // Relative to the root's folder, components joined by '/'; a full path when
    // the folder is empty.
    QString m_strFileName;
    QString m_strImageType; // filled by the series loader
    uint64_t m_nSortKey = 0; // Instance Number as unsigned 32 bits; 0 from a DICOMDIR
    uint64_t m_nMemoryEstimate = 0; // 0: not known
    // The frames its file holds and what its header's elements take
    // (FileSetMemory.h); 0: not known.
    uint64_t m_nFrames = 0;
    uint64_t m_nDataSetBytes = 0;

private:
    std::unique_ptr<CDicomHeader> m_pOwnedDataSet;
};

class CDicomDirSeries : public CDicomDirContent {
public:
    CDicomDirSeries(CDicomDirStudy* pParent, CDicomHeader* pDataSet);
    virtual ~CDicomDirSeries();

    CDicomDirStudy* GetParent() const { return static_cast<CDicomDirStudy*>(m_pParent); }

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
    void AddRecordImage(const QString& strFileName, uint64_t nSortKey, CDicomHeader* pRecord);

    QString GetImageFileName(size_t nIndex) const;
    QString GetImageType(size_t nIndex) const;
    void SetImageType(size_t nIndex, const QString& strImageType);
    QString GetFolder() const;
    // The tree's CDicomDir::m_fileSetRoot: where the images must lie.
    QByteArray GetFileSetRoot() const;
    QString GetFrameOfReferenceUid() const { return m_strFrameOfReferenceUid; }
    void SetFrameOfReferenceUid(const QString& strUid) { m_strFrameOfReferenceUid = strUid; }
    QString GetSeriesDescription() const { return m_strSeriesDescription; }
    QString GetPatientName() const;
    QString GetStudyDescription() const;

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

private:
    bool Matches(const CDicomHeader& file) const;
    // AddFile and AppendFile: the image is appended, and with bPlace put in
    // its place by the sort key.
    void AppendImage(const CDicomHeader& file, uint64_t nSortKey, bool bPlace);
};

class CDicomDirStudy : public CDicomDirContent {
public:
    CDicomDirStudy(CDicomDirPatient* pParent, CDicomHeader* pDataSet);
    virtual ~CDicomDirStudy();

    CDicomDirPatient* GetParent() const { return static_cast<CDicomDirPatient*>(m_pParent); }

    bool AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate);
    // Appends the series and puts it in its place by Series Number; null is
    // ignored.
    void AddSeries(std::unique_ptr<CDicomDirSeries> pSeries);
    // Puts series appended to m_seriesList in the order AddSeries for each of
    // them would have given.
    void SortSeries();
    QString GetStudyDescription() const { return m_strStudyDescription; }
    QString GetPatientName() const;
    QString GetFolder() const;

    void Clear();
    void Copy(const CDicomDirStudy& other, const MRecordCopies* pRecords = nullptr);

    std::vector<std::unique_ptr<CDicomDirSeries>> m_seriesList;
    QString m_strStudyDate;
    QString m_strStudyId;
    QString m_strStudyInstanceUid;
    QString m_strStudyDescription;
};

class CDicomDirPatient : public CDicomDirContent {
public:
    CDicomDirPatient(CDicomDir* pParent, CDicomHeader* pDataSet);
    virtual ~CDicomDirPatient();

    CDicomDir* GetParent() const { return static_cast<CDicomDir*>(m_pParent); }

    bool AddFile(const CDicomHeader& file, const CDicomHeader* pTemplate);
    QString GetPatientName() const { return m_strPatientName; }
    QString GetFolder() const;

    void Clear();
    void Copy(const CDicomDirPatient& other, const MRecordCopies* pRecords = nullptr);
    // Hangs the patient from pTree, which has taken it over: as in a copy,
    // no node above the images keeps a data set.
    void MoveToTree(CDicomDir* pTree);

    std::vector<std::unique_ptr<CDicomDirStudy>> m_studies;
    QString m_strPatientName;
    QString m_strPatientId;
};

// The series' sort key: the Series Number text read as a signed 32-bit decimal
// the way wcstol does (leading blanks and a sign allowed, saturating; text
// without leading digits gives 0).
int32_t SeriesNumberKey(const QString& strSeriesNumber);
