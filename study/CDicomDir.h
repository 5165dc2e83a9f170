#pragma once

// The file-set tree: patients, studies, series and images of a set of DICOM
// files, built from a list of files, from a folder scan, or from the directory
// records of a DICOMDIR; and the DICOMDIR writer. The series selection shows
// it, the document copies it and the series loader opens the files of the
// selected series from it.
//
// The path of an image file is always the root's folder followed by the
// image's file name: the folder ends in '/' once set by BuildFromFolder or
// LoadFromDicomdir, and is empty for a tree built from full paths.
//
// The implementation is spread by concern: CDicomDir.cpp (building from files
// and folders, selection, copying), DicomdirReader.cpp (LoadFromDicomdir),
// DicomdirWriter.cpp (WriteDicomdir).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "study/CDicomDirContent.h"

class CDicomHeader;
class CFileNames;

// Why a file the folder scan found is not listed in a written DICOMDIR.
enum class MLeftOutReason {
    kName, // the record's character set cannot hold its name
    kNameNotAnId, // its name holds a control character or a backslash
    kOutside, // it leads out of the folder (a symbolic link)
    kPathTooLong, // its path is longer than the system opens
    kUnreadable, // it does not read as a DICOM file
    kNotImage, // it holds no image
};

struct MLeftOutFile {
    QString strName; // relative to the tree's folder, as the DICOMDIR would name it
    MLeftOutReason reason;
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
    void Copy(const CDicomDir& other);

    // Scans the folder (descending when bRecurse is set) and builds the tree
    // from the files found. With bOneLevelUp the file set is rooted in the
    // folder's parent and every name gets the folder's last component in front;
    // at the file-system root that is refused and the tree stays empty. Files
    // are read only below the scanned folder's real path, which becomes the
    // tree's file-set root. The files found but not taken (unreadable, no
    // image, leading out of the folder) are kept for GetWriteNotice.
    void BuildFromFolder(
        const QString& strFolder, bool bRecurse, const QString& strTemplatePath, bool bOneLevelUp);
    // Reads each listed file (relative to the folder) and sorts the images in.
    // Unreadable files, and files that are not images, are left out silently.
    void AddFiles(const CFileNames& names, const QString& strTemplatePath);

    // Builds the tree from a DICOMDIR data set read by CDicomHeader::OpenDirectory.
    // strFolder is the DICOMDIR's own folder.
    void LoadFromDicomdir(const QString& strFolder, const CDicomHeader& dicomdir);
    // Builds patients, studies, series and images from m_records.
    void BuildTreeFromRecords();
    // Writes "DICOMDIR" into the folder for the tree's readable image files.
    // False, with the reason in GetWriteError(), when the file cannot be written
    // or the DICOMDIR it replaces cannot be kept; an existing DICOMDIR is then
    // left as it was.
    // Referenced File IDs are written in the character set the image's record
    // declares; an image whose name that character set cannot hold is left out
    // and counted (GetWriteNotice). A DICOMDIR that is a symbolic link is
    // replaced by a regular file: nothing is written through the link.
    bool WriteDicomdir();
    const QString& GetWriteError() const { return m_strWriteError; }
    // After a successful write: the name the replaced DICOMDIR was kept
    // under (DICOMDIR.old, whose predecessors move on to DICOMDIR.old2 and
    // DICOMDIR.old3; a later kept name only when DICOMDIR.old is held by
    // something other than a file); empty when
    // there was none.
    const QString& GetBackupName() const { return m_strBackupName; }
    // After a successful write: what the user should know about it, empty when
    // nothing. Every file the folder scan found that the DICOMDIR does not
    // list is named: for each reason its notice (kMsgNamesLeftOut and the
    // others below) with the count, then the names, one a line.
    QString GetWriteNotice() const;

    // True, and the selection changes, for indices of an existing series with
    // at least one image; otherwise false and the selection stays.
    bool SelectSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries);
    // The selected series; null when the stored selection does not name a series
    // with images.
    CDicomDirSeries* GetSelectedSeries() const;
    QString GetFolder() const { return m_strFolder; }

    QString m_strFolder;
    // For a tree read from a DICOMDIR: the real path of its folder (links
    // resolved, ending in '/'), below which every image must lie when it is
    // opened, as when the DICOMDIR was read; for a tree built by a folder
    // scan the scanned folder's; empty for a tree of files.
    QByteArray m_fileSetRoot;
    std::vector<std::unique_ptr<CDicomDirPatient>> m_patients;
    // Directory records of a read DICOMDIR, in file order; empty for a tree
    // built from files.
    std::vector<std::unique_ptr<CDicomHeader>> m_records;
    uint64_t m_nSelectedPatient = 0;
    uint64_t m_nSelectedStudy = 0;
    uint64_t m_nSelectedSeries = 0;

private:
    CDicomDirSeries* FindSeries(uint64_t nPatient, uint64_t nStudy, uint64_t nSeries) const;
    // The tree by the records' offsets; false when they are not consistent.
    bool BuildTreeFromOffsets();
    void BuildTreeInFileOrder();
    // Reads each listed file (relative to the folder, below m_fileSetRoot when
    // set) and sorts the images in; the others go to m_scanLeftOut.
    void ReadFiles(const CFileNames& names, const QString& strTemplatePath);
    // Adds the node of one record below the current ones; records that do not
    // fit there are left out.
    void AddRecordNode(CDicomHeader* pRecord, CDicomDirPatient*& pPatient, CDicomDirStudy*& pStudy,
        CDicomDirSeries*& pSeries);

    // Where each record's item starts in the DICOMDIR file, parallel to
    // m_records, and (0004,1200); empty and 0 when not known.
    std::vector<uint64_t> m_recordOffsets;
    uint64_t m_nRootOffset = 0;
    QString m_strWriteError;
    QString m_strBackupName;
    // Files the folder scan found but the tree does not hold, and images of
    // the tree the last write left out.
    std::vector<MLeftOutFile> m_scanLeftOut;
    std::vector<MLeftOutFile> m_writeLeftOut;
};

// The notices of files left out of a written DICOMDIR, one per reason,
// exactly as shown before the names.
inline constexpr char kMsgNamesLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their names cannot be written in their character set    ";
inline constexpr char kMsgNamesNotIdsLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their names hold a "
      "control character or a backslash, which no file ID may hold    ";
inline constexpr char kMsgOutsideLeftOut[]
    = "%d file(s) left out of the DICOMDIR: they lead out of the folder    ";
inline constexpr char kMsgPathsTooLongLeftOut[]
    = "%d file(s) left out of the DICOMDIR: their paths are longer than the system can open    ";
inline constexpr char kMsgUnreadableLeftOut[]
    = "%d file(s) left out of the DICOMDIR: they cannot be read as DICOM files    ";
inline constexpr char kMsgNotImageLeftOut[] = "%d file(s) left out of the DICOMDIR: they hold no image    ";

// Fills the offsets of a DICOMDIR data set whose records are measured
// (CDicomHeader::MeasureItems): the first record of the root entity (0004,1200),
// the last PATIENT record (0004,1202), and each record's next record (0004,1400)
// and first record one level down (0004,1420). Nothing changes size.
void UpdateDicomdirOffsets(CDicomHeader& dicomdir);
