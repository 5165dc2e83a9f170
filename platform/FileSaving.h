#pragma once

// Writing a whole file safely, and file names made from free text.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

// Replaces the file at path with bytes. Where a rename keeps everything the
// file had, they go to a scratch file beside it, which is flushed to the disk
// and renamed over the old one only when every byte was written; the folder
// is flushed after the rename. The new file keeps the old one's owner, group,
// mode and extended attributes (ACLs among them); a new file gets the usual
// mode (0666 less the umask). Where a rename would lose something (the file
// belongs to another user or group the saver cannot give it, has a second
// hard link, or attributes that cannot be copied), or the folder refuses a
// new file though the file itself may be written, the bytes are written into
// the file itself: its old bytes are kept first (in a copy beside it where the
// folder allows, else in the user's temporary folder, and in memory), and put
// back on any failure, or by the next save into the folder when the process
// is killed meanwhile. A symbolic link is followed: the file it leads to is
// replaced and the link stays. Something that is not a regular file (a
// folder, a pipe, a device) is never replaced. On failure the old file is left
// as it was, no scratch file stays behind, false is returned and pReason gets
// the system's reason. Scratch files that processes which no longer run left
// in the folder are removed.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes, QString* pReason = nullptr);

// Writes bytes into the regular file at target (encoded, no link) itself,
// keeping the old bytes as ReplaceFileContents does and putting them back on
// failure; owner, group, mode, links and attributes stay. False with the
// reason; the reason names the copy of the old bytes when even putting them
// back failed (the copy then stays).
bool WriteIntoFile(const QByteArray& target, QByteArrayView bytes, QString* pReason = nullptr);

// Flushes the folder's entries (a rename, a new link) to the disk; false when
// the disk reports an error.
bool SyncFolder(const QByteArray& folder);

// Removes the scratch files (".halvora-<pid>-<n>") of processes that no
// longer run from the folder (encoded, ending in '/'). A copy of the old
// bytes of a file such a process was writing into is put back into that file
// first (the file holds its old bytes again); one whose file is not in the
// folder stays.
void RemoveStaleScratchFiles(const QByteArray& folder);

// A new file of a folder under a scratch name of its own (created with mode
// 0666 less the umask), removed again unless it is renamed or linked into
// place: whole files are written here first and then put where they belong.
// Where the file system can, the file has no name until it is put in place,
// so that a process killed before leaves nothing behind.
class MCScratchFile {
public:
    // The folder's path as the file system takes it, ending in '/'. With
    // bNamed the file has its scratch name from the start (a copy that is to
    // outlive a killed process), the name ending in nameSuffix.
    explicit MCScratchFile(const QByteArray& folder, bool bNamed = false, const QByteArray& nameSuffix = {});
    ~MCScratchFile();
    MCScratchFile(const MCScratchFile&) = delete;
    MCScratchFile& operator=(const MCScratchFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // The scratch name (empty while the file has none).
    const QByteArray& Path() const { return m_path; }
    // Appends the bytes; false when not all of them were written.
    bool Write(QByteArrayView bytes);
    // Gives the file the owner, group, mode and extended attributes of the
    // regular file at path (not followed when it is a link); nothing for
    // anything else. False when a rename over path would lose any of them:
    // the user may not give the owner or group, an attribute cannot be
    // copied, or the file has more links than nOwnLinks (names of it that
    // are to stay with the old content, like a backup's). A file system
    // without modes keeps its own.
    bool TakeFileOf(const QByteArray& path, nlink_t nOwnLinks = 1);
    // Flushes the file to the disk; false when that fails (the last bytes may
    // not have been stored).
    bool Finish();
    // rename(): the file takes the name; whatever had it (a link too) is
    // replaced, nothing is written through a link.
    bool RenameTo(const QByteArray& target);
    // link(), or a rename that never replaces: fails when the name is taken,
    // so nothing is overwritten.
    bool LinkTo(const QByteArray& target);
    // Leaves the named file where it is (a copy that is still needed).
    void Keep() { m_bNamed = true; }
    // The system's text for the last failure.
    QString Error() const { return m_strError; }
    int ErrorNumber() const { return m_nError; }

private:
    bool Fail();
    // Gives the unnamed file its scratch name.
    bool GiveName();
    void Close();

    QByteArray m_folder;
    QByteArray m_path;
    int m_fd = -1;
    bool m_bCreated = false; // the file has m_path
    bool m_bNamed = false; // it took another name, or stays
    int m_nError = 0;
    QString m_strError;
};

// Steps of a save, for tests that stop a process at each one: the hook runs
// after every step that changes something on the disk. Null for none.
using MSaveStepHook = void (*)();
void SetSaveStepHook(MSaveStepHook hook);

// The system's description of an error number (errno), in English like the
// program's own messages.
QString FileErrorText(int nError);

// The text with each character a file name cannot hold on any desktop
// (\ / : < > * " ? |) replaced by a blank.
QString BlankReservedFileNameChars(QString text);
