#pragma once

// The list of file paths that the file-set tree reads: the paths a user picked,
// or the DICOM-looking files found by scanning a folder. Order is insertion
// order; nothing sorts the list.
//
// Paths added by the scan are relative to the scanned folder, components joined
// by '/': "IM1" for a file of the folder itself, "sub/IM1" one level down. A
// name that is not UTF-8 on disk is kept byte for byte (FileNameCodec), so it is
// listed and opens the same file.

#include <QString>

#include <cstddef>
#include <vector>

class CFileNames {
public:
    CFileNames() = default;
    virtual ~CFileNames();

    // True without change when the exact path (letter case included) is already
    // listed; else appends it.
    bool AddUnique(const QString& strPath);
    // Appends without a duplicate test.
    void Append(const QString& strPath) { m_paths.push_back(strPath); }
    // The path at the index; empty when the index is at or beyond the count.
    QString GetAt(size_t nIndex) const;
    // Empties the list and the scan's outside entries.
    void RemoveAll();

    // Empties the list and collects the DICOM file names below the folder
    // (descending into sub-folders when bRecursive is set). A folder's files
    // come first, in directory order, then its sub-folders in ascending ordinal
    // order of their names, depth first. Only regular files are collected
    // (symbolic links to them included); a directory reached twice (through a
    // symbolic link or a bind mount) is entered once, so loops end. A file or
    // folder whose real path (links resolved) is not below the folder's own
    // is neither collected nor entered: it is listed in GetOutside(). False
    // when the folder does not exist or nothing was collected.
    bool Scan(const QString& strFolder, bool bRecursive);
    // The entries the last scan left out because they lead out of the folder,
    // in scan order, as relative paths like the collected ones; a folder's
    // ends in '/'. Only entries the scan would otherwise have taken.
    const std::vector<QString>& GetOutside() const { return m_outside; }
    // The entries the last scan left out because their paths are longer than
    // the system opens (PATH_MAX), as relative paths; a folder's ends in '/'.
    const std::vector<QString>& GetTooLong() const { return m_tooLong; }

    // The name filter of the scan, applied to a file's own name: no extension,
    // a one-character or non-zero numeric extension, one of the usual DICOM
    // extensions, or an extension equal to a modality code.
    static bool IsDicomFileName(const QString& strName);
    // "DICOMDIR" and "DICOMDIR.OLD", ignoring case: never collected, never entered.
    static bool IsDicomdirName(const QString& strName);

    size_t size() const { return m_paths.size(); }
    bool empty() const { return m_paths.empty(); }
    std::vector<QString>::const_iterator begin() const { return m_paths.begin(); }
    std::vector<QString>::const_iterator end() const { return m_paths.end(); }

private:
    struct ScanState;
    // One level: strFolderPath ends in '/', strPrefix is "" or ends in '/'.
    void ScanFolder(const QString& strFolderPath, const QString& strPrefix, const QString& strPattern,
        bool bRecursive, ScanState& state);

    std::vector<QString> m_paths;
    std::vector<QString> m_outside;
    std::vector<QString> m_tooLong;
};
