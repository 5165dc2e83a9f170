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
// trailing blank are stripped, the rest decoded (in the character set strCharset
// names when it names one, else as UTF-8 or the Windows code page) and split at
// '\'. Empty when the value is unusable: empty, a NUL inside, an empty component
// (a leading, doubled or trailing '\'), a component "." or "..", a component
// holding '/', or a drive ("C:") in front.
QStringList SplitReferencedFileId(const QByteArray& value, const QString& strCharset = QString());

// False for a name (a path relative to the file set's folder) that holds a
// control character or a backslash: no Referenced File ID value may hold it,
// and other readers stop at it.
bool CanBeFileIdName(const QString& strFileName);

// The Referenced File ID of a '/'-separated relative file name, as value bytes
// in the character set strCharset names (the text of a (0008,0005)), padded to
// even length with a blank. False when the name cannot be named that way and
// read back as the same file (an empty component, a '\' or a NUL inside a
// component, a control character, a trailing blank, a "." or ".." component, a character the
// character set cannot hold, a name that is not valid UTF-8 on disk).
bool MakeReferencedFileId(const QString& strFileName, const QString& strCharset, QByteArray& value);

// The real path of an existing file or folder (encoded, links followed);
// empty when it does not exist.
QByteArray RealPath(const QByteArray& path);

// The real path of a file set's root folder (links resolved) with a trailing
// '/'; the folder as given when it has none (it does not exist), so that
// nothing outside it is ever taken for inside.
QByteArray FileSetRealRoot(const QString& strRoot);

// Joins Referenced File IDs to their file-set root. When the exact path does not
// exist, each missing component is looked up again without regard to letter
// case and with the ";1" version suffix of ISO 9660 file names (CDs mounted
// without name translation). A name that leads out of the root through a
// symbolic link (a file or a folder on the way that resolves outside the
// root's own real path) is refused like a ".." component; a folder outside is
// never listed. Folder listings and the folders found inside are cached per
// resolver.
class CFileSetResolver {
public:
    // strRoot ends in '/'.
    explicit CFileSetResolver(const QString& strRoot);

    // The file name relative to the root, components joined by '/', naming the
    // file found on disk; the components as given when nothing is found. Empty
    // when the value is unusable (SplitReferencedFileId) or leads out of the root.
    // strCharset: the record's Specific Character Set, tried first.
    QString Resolve(const QByteArray& value, const QString& strCharset = QString());

private:
    // The names of a folder below the root, keyed by their case-folded form
    // (the first of several that fold alike wins).
    const QHash<QString, QString>& ListFolder(const QString& strRelativeFolder);

    // True when the components name something on disk; strPath is then its
    // relative path, or empty when that leads out of the root.
    bool ResolveComponents(const QStringList& components, QString& strPath);
    // Whether every component of the relative path that exists resolves, links
    // followed, to a path below the root.
    bool StaysInside(const QString& strRelative);
    bool IsBelowRoot(const QString& strRelative);

    QString m_strRoot;
    QByteArray m_rootReal; // the root's real path with '/', empty when it has none
    QHash<QString, QHash<QString, QString>> m_folders;
    QHash<QString, bool> m_insideFolders;
};
