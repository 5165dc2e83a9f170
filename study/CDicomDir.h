#pragma once

// The file-set tree: patients, studies, series and images of a set of DICOM
// files, built from a list of files, from a folder scan, or from the directory
// records of a DICOMDIR; and the DICOMDIR writer. The series selection shows
// it, the document takes it over and the series loader opens the files of
// the selected series from it.
//
// The path of an image file is always the root's folder followed by the
// image's file name: the folder ends in '/' once set by BuildFromFolder or
// LoadFromDicomdir, and is empty for a tree built from full paths.
//
// The implementation is spread by concern: CDicomDir.cpp (building from files
// and folders, selection, copying), DicomdirReader.cpp (LoadFromDicomdir),
// DicomdirWriter.cpp (WriteDicomdir, whose records DicomdirRecords.cpp builds).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "study/CDicomDirContent.h"
#include "study/DicomdirWriteResult.h"

class CDicomHeader;
class CFileNames;

// The patient, study and series indices of a selected series.
struct MSeriesSelection {
    uint64_t nPatient = 0;
    uint64_t nStudy = 0;
    uint64_t nSeries = 0;
};

class CDicomDir {
public:
    CDicomDir();
    virtual ~CDicomDir();
    CDicomDir(const CDicomDir&) = delete;
    CDicomDir& operator=(const CDicomDir&) = delete;

    // Deletes the patients, the records and the files left out; selection
    // back to 0, 0, 0; no file-set root. The folder stays.
    void Clear();
    // Deep copy of the patients (whose copies have no data sets, except the
    // images, which copy theirs) and of the records; the selection stays 0, 0, 0.
    // (The program takes trees over; tests copy them.)
    void Copy(const CDicomDir& other);
    // Takes over the patients and the records of other, which is left empty
    // (as Clear leaves it): the same tree as Copy makes, without copying a
    // node or a record. The selection is 0, 0, 0.
    void TakeOver(CDicomDir& other);

    // Scans the folder (descending when bRecurse is set) and builds the tree
    // from the files found. With bOneLevelUp the file set is rooted in the
    // folder's parent and every name gets the folder's last component in front;
    // at the file-system root that is refused and the tree stays empty. Files
    // are read only below the scanned folder's real path, which becomes the
    // tree's file-set root. The files found but not taken (unreadable, no
    // image, leading out of the folder) are kept for the write to name.
    void BuildFromFolder(
        const QString& strFolder, bool bRecurse, const QString& strTemplatePath, bool bOneLevelUp);
    // Reads each listed file (relative to the folder) and sorts the images in.
    // Unreadable files, and files that are not images, are left out silently.
    void AddFiles(const CFileNames& names, const QString& strTemplatePath);

    // Builds the tree from a DICOMDIR data set read by CDicomHeader::OpenDirectory.
    // strFolder is the DICOMDIR's own folder. False, and the tree stays empty,
    // when its records would not fit the available memory (FileSetMemory.h).
    bool LoadFromDicomdir(const QString& strFolder, const CDicomHeader& dicomdir);
    // Builds patients, studies, series and images from the records.
    void BuildTreeFromRecords();
    // Writes "DICOMDIR" into the folder for the tree's readable image files.
    // Not written, with the reason, when the file cannot be written or the
    // DICOMDIR it replaces cannot be kept; an existing DICOMDIR is then left
    // as it was. Referenced File IDs are written in the character set the
    // image's record declares; an image whose name that character set cannot
    // hold is left out and named in the result, with the files the folder
    // scan did not take. A DICOMDIR that is a symbolic link is replaced by a
    // regular file: nothing is written through the link.
    MCDicomdirWriteResult WriteDicomdir() const;

    // True, and the selection changes, for indices of an existing series with
    // at least one image; otherwise false and the selection stays.
    bool SelectSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries);
    // The selected series; null when the stored selection does not name a series
    // with images.
    CDicomDirSeries* GetSelectedSeries() const;
    // The series at the indices; null when they name no series with images.
    CDicomDirSeries* FindSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries) const;
    // The indices of the selection; 0, 0, 0 after Clear.
    MSeriesSelection GetSelection() const
    {
        return {m_nSelectedPatient, m_nSelectedStudy, m_nSelectedSeries};
    }

    QString GetFolder() const { return m_strFolder; }
    // The folder AddFiles reads the listed names relative to: ending in '/',
    // or empty for full paths. Clear keeps it.
    void SetFolder(const QString& strFolder) { m_strFolder = strFolder; }
    // For a tree read from a DICOMDIR: the real path of its folder (links
    // resolved, ending in '/'), below which every image must lie when it is
    // opened, as when the DICOMDIR was read; for a tree built by a folder
    // scan the scanned folder's; empty for a tree of files.
    QByteArray GetFileSetRoot() const { return m_fileSetRoot; }

    // In the order they came.
    std::span<const std::unique_ptr<CDicomDirPatient>> GetPatients() const { return m_patients; }
    // Appends the patient, made with this tree as its parent, and returns it;
    // a null patient is kept as an empty place (the indices of the patients
    // after it count it), which every walk of the tree passes over.
    CDicomDirPatient* AppendPatient(std::unique_ptr<CDicomDirPatient> pPatient);
    // Whether the tree holds a patient, and so at least one image.
    bool HasPatient() const;
    // Directory records of a read DICOMDIR, in file order; empty for a tree
    // built from files. The nodes built from a record share it.
    std::span<const std::shared_ptr<const CDicomHeader>> GetRecords() const { return m_records; }

    // The keys of files compared with those of nodes by the last folder scan or
    // list of files: about one per file and level, however many nodes there
    // are (tests).
    uint64_t GetKeyComparisons() const { return m_nKeyComparisons; }

private:
    // The tree by the records' offsets; false when they are not consistent.
    bool BuildTreeFromOffsets();
    void BuildTreeInFileOrder();
    // Reads each listed file (relative to the folder, below the file-set root
    // when set) and sorts the images in; the others go to m_scanLeftOut.
    void ReadFiles(const CFileNames& names, const QString& strTemplatePath);
    // Adds the node of one record below the current ones; records that do not
    // fit there are left out.
    void AddRecordNode(const std::shared_ptr<const CDicomHeader>& pRecord, CDicomDirPatient*& pPatient,
        CDicomDirStudy*& pStudy, CDicomDirSeries*& pSeries);

    QString m_strFolder;
    QByteArray m_fileSetRoot;
    std::vector<std::unique_ptr<CDicomDirPatient>> m_patients;
    std::vector<std::shared_ptr<const CDicomHeader>> m_records;
    uint64_t m_nSelectedPatient = 0;
    uint64_t m_nSelectedStudy = 0;
    uint64_t m_nSelectedSeries = 0;

    // Where each record's item starts in the DICOMDIR file, parallel to
    // m_records, and (0004,1200); empty and 0 when not known.
    std::vector<uint64_t> m_recordOffsets;
    uint64_t m_nRootOffset = 0;
    // Files the folder scan found but the tree does not hold.
    std::vector<MLeftOutFile> m_scanLeftOut;
    uint64_t m_nKeyComparisons = 0;
};
