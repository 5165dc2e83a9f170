#pragma once

// Writing a whole file safely, and file names made from free text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Replaces the file at path with bytes: they go to a scratch file beside it,
// which is flushed to the disk and renamed over the old one only when every
// byte was written. The new file keeps the old one's mode (a read-only file
// is replaced and stays read-only) and, where the user may give it, its
// owner; a new file gets the usual mode (0666 less the umask). A symbolic
// link is followed: the file it leads to is replaced and the link stays.
// Something that is not a regular file (a folder, a pipe, a device) is never
// replaced. On failure the old file is left as it was, no scratch file stays
// behind, false is returned and pReason gets the system's reason.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes, QString* pReason = nullptr);

// A new file of a folder under a scratch name of its own (created with mode
// 0666 less the umask), removed again unless it is renamed or linked into
// place: whole files are written here first and then put where they belong.
class MCScratchFile {
public:
    // The folder's path as the file system takes it, ending in '/'.
    explicit MCScratchFile(const QByteArray& folder);
    ~MCScratchFile();
    MCScratchFile(const MCScratchFile&) = delete;
    MCScratchFile& operator=(const MCScratchFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Appends the bytes; false when not all of them were written.
    bool Write(QByteArrayView bytes);
    // Gives the file the mode and, where the user may, the owner of the
    // regular file at path (not followed when it is a link); nothing for
    // anything else. A file system without modes keeps its own.
    void TakeModeOf(const QByteArray& path);
    // Flushes the file to the disk and closes it; false when that fails (the
    // last bytes may not have been stored).
    bool Finish();
    // rename(): the file takes the name; whatever had it (a link too) is
    // replaced, nothing is written through a link.
    bool RenameTo(const QByteArray& target);
    // link(), or a rename that never replaces: fails when the name is taken,
    // so nothing is overwritten.
    bool LinkTo(const QByteArray& target);
    // The system's text for the last failure.
    QString Error() const { return m_strError; }

private:
    bool Fail();

    QByteArray m_path;
    int m_fd = -1;
    bool m_bCreated = false;
    bool m_bNamed = false;
    QString m_strError;
};

// The system's description of an error number (errno), in English like the
// program's own messages.
QString FileErrorText(int nError);

// The text with each character a file name cannot hold on any desktop
// (\ / : < > * " ? |) replaced by a blank.
QString BlankReservedFileNameChars(QString text);
