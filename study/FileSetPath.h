#pragma once

// Paths of a file set. Inside a DICOMDIR a file is named by its Referenced File
// ID: components separated by '\', relative to the DICOMDIR's folder. On disk
// the components are joined by '/'. These IDs come from files we did not write,
// so they are checked before they touch the file system.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class CDicomHeader;

// True for a regular file, or a symbolic link to one. Devices, pipes and
// folders are never opened as images (opening a pipe would block).
bool IsRegularFile(const QString& strPath);

// CDicomHeader::OpenHeader on a regular file; false (and an empty data set) for
// anything else.
bool ReadImageHeader(CDicomHeader& header, const QString& strPath);

// The components of a Referenced File ID value: trailing NULs and then one
// trailing blank are stripped, the rest split at '\'. Empty when the value is
// unusable: empty, a NUL inside, an empty component (a leading, doubled or
// trailing '\'), a component "." or "..", a component holding '/', or a drive
// ("C:") in front.
QStringList SplitReferencedFileId(const QByteArray& value);

// The Referenced File ID of a '/'-separated relative file name, as value bytes
// padded to even length with a blank. False when the name cannot be named that
// way and read back as the same file (an empty component, a '\' or a NUL
// inside a component, a trailing blank, a "." or ".." component).
bool MakeReferencedFileId(const QString& strFileName, QByteArray& value);

// Joins Referenced File IDs to their file-set root. When the exact path does not
// exist, each missing component is looked up again without regard to letter
// case and with the ";1" version suffix of ISO 9660 file names (CDs mounted
// without name translation). Folder listings are cached per resolver.
class CFileSetResolver {
public:
    // strRoot ends in '/'.
    explicit CFileSetResolver(const QString& strRoot);

    // The file name relative to the root, components joined by '/', naming the
    // file found on disk; the components as given when nothing is found. Empty
    // when the value is unusable (SplitReferencedFileId).
    QString Resolve(const QByteArray& value);

private:
    // The names of a folder below the root, keyed by their case-folded form
    // (the first of several that fold alike wins).
    const QHash<QString, QString>& ListFolder(const QString& strRelativeFolder);

    QString m_strRoot;
    QHash<QString, QHash<QString, QString>> m_folders;
};
