#pragma once

// Writing a whole file safely, and file names made from free text. A file
// that keeps the files it replaces as backups, and replaces a symbolic link
// instead of following it, is saved by FileSavingBackups.h on the same
// scratch files.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

struct stat;
struct MWalkedFile;

// How a whole-file save ended: saved; saved, but its folder could not be
// flushed to the disk afterwards (the new file is in place and readable, but
// a crash of the system before the folder reaches the disk may bring the old
// one back: a warning, not a failure); or not saved (the old file as it was).
enum class MSaveStatus { kSaved, kFolderNotFlushed, kFailed };

struct MSaveResult {
    MSaveStatus status = MSaveStatus::kFailed;
    // Why it was not saved, or the warning (kReasonFolderNotFlushed).
    QString strReason;

    // Whether the file holds the new bytes.
    bool IsInPlace() const { return status != MSaveStatus::kFailed; }
    explicit operator bool() const { return IsInPlace(); }
};

// Replaces the file at path with bytes. Where a rename keeps everything the
// file had, they go to a scratch file beside it, which is flushed to the disk
// and renamed over the old one only when every byte was written; the folder
// is flushed after the rename. The new file keeps the old one's owner, group,
// mode, extended attributes (exactly its ACL: none when it had none, whatever
// the folder's default ACL) and inode flags; a new file gets the usual mode
// (0666 less the umask, or what the folder's default ACL gives). Where a
// rename would lose something (the file belongs to another user or group the
// saver cannot give it, has a second hard link, attributes or flags that
// cannot be given), or the folder refuses a new file though the file itself
// may be written, the bytes are written into the file itself (WriteIntoFile).
// A symbolic link is followed, the file it leads to is replaced and the link
// stays; a link that leads nowhere gets the file it names. The path is walked
// name by name (WalkToFile, PathWalk.h): a link (in place of a folder above,
// at the file's name, or along a chain of links) is followed only when it is
// the user's or root's, wherever it lies (MayFollowLink), and in a shared
// sticky folder a file is written into only as the kernel's
// protected_regular rule allows (MayWriteIntoFileIn). Something that is not
// a regular file (a folder, a pipe, a device) is never opened nor replaced.
// On failure the old file is left as it was, no scratch file stays behind,
// and the result gives the reason (the system's text, or one of those
// below). A folder that cannot be flushed once the new file took the old
// one's place (one the user may not read, a disk error) leaves the file in
// place with a warning (kFolderNotFlushed, kReasonFolderNotFlushed). Before
// it writes, the user's own scratch files that no save holds any more are
// removed from the folder (what interrupted writes into files left is
// finished once at start: RecoverInterruptedWrites). A folder that lets no
// file be replaced (append-only) gets the bytes written into the file.
MSaveResult SaveFileContents(const QString& path, QByteArrayView bytes);
// The same, for callers that need only whether the file holds the bytes:
// true when it does (pReason then gets the warning, if any), false with the
// reason.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes, QString* pReason = nullptr);

// Writes bytes into the regular file a walk found (WalkToFile, PathWalk.h;
// a save walks to it as ReplaceFileContents does, a link at its name not
// followed) itself; owner, group, mode, links and attributes stay. Its old
// bytes are kept first in a private copy in the user's state folder, with a
// record of the write that a lock holds while it runs; on failure they are
// put back, and when the process is killed meanwhile the next start puts
// them back while the file is still torn as the record says. Without a
// private copy nothing is written, nor into a file another process holds
// with a lock: another save (kReasonSaveUnderWay) or another program, a
// reader say (kReasonHeldByAnotherProgram). False with the reason; the
// reason names the copy of the old bytes when even putting them back failed
// and the file does not hold them (the copy then stays).
bool WriteIntoFile(const MWalkedFile& target, QByteArrayView bytes, QString* pReason = nullptr);

// Reasons for refusing a save, besides the system's own texts.
inline constexpr char kReasonLinkOfAnotherUser[]
    = "Link of another user in a shared folder; it is not followed";
inline constexpr char kReasonFileOfAnotherUser[]
    = "File of another user in a shared folder; it is not written into";
inline constexpr char kReasonNotRegular[] = "Not a regular file";
inline constexpr char kReasonSaveUnderWay[] = "Another save into this file is under way";
inline constexpr char kReasonHeldByAnotherProgram[] = "The file is held by another program";
// %1: the state folder, %2: why no copy can be kept there.
inline constexpr char kReasonNoPrivateCopy[] = "No private copy of the old content can be kept in %1 (%2)";
// %1: why the save failed, %2: the scratch file that could not be removed.
inline constexpr char kReasonScratchFileLeft[] = "%1; the unfinished file %2 could not be removed";
// %1: why the folder could not be flushed.
inline constexpr char kReasonFolderNotFlushed[]
    = "The file was written, but its folder could not be flushed to the disk (%1)";

// The rules for links and shared folders, which the program applies itself
// whatever the kernel's fs.protected_symlinks and fs.protected_regular. A
// link is followed only when it belongs to the user (as the file system sees
// him) or to root, wherever it lies: in a folder others may write to, and in
// one only its owner may write to as well. The kernel trusts a folder
// owner's links, which is sound for the folders it guards (root's, or the
// user's own); but a colleague may own a folder of his inside a group's
// folder, or swap his for hers there, and lead the user's save through a
// link of his into files of hers that he could never write himself. Folders
// themselves are entered as the kernel enters them. In a folder that its
// group or everyone may write to (an ACL's named users and groups too: the
// group bits are then its mask) and that is sticky, an existing file is
// written into only when it is the user's or the folder owner's, as
// protected_regular has it.
bool MayFollowLink(const struct stat& link);
bool MayWriteIntoFileIn(const struct stat& folder, const struct stat& file);

// The reason a link MayFollowLink refuses is not followed:
// kReasonLinkOfAnotherUser, the link (as the user named it) and its owner.
QString LinkOfAnotherUserReason(const QString& strLink, uid_t owner);

// A name (or path) as a message shows it: each control character, and each
// character that changes how the text around it is laid out (line and
// paragraph separators, direction marks), written as an escape (\n, \r, \t,
// \x1b, \u{202e}), so that a name never adds a line or words of its own to a
// message.
QString PrintableName(const QString& name);

// The user the file system takes the process for (a test may have set
// another one than the process's own with setfsuid).
uid_t FileSystemUserId();

// Flushes the entries (a rename, a new link) of the folder (a descriptor, a
// path handle will do) to the disk; false with errno when the disk reports an
// error or the folder cannot be opened to be flushed (the user may not read
// it).
bool SyncFolder(int nFolder);

// Removes the user's own scratch files (".halvora-<pid>-<16 hex digits>",
// the last part unpredictable, or ".halvora-<pid>-<n>" as earlier versions
// named them) that no save holds any more (each save holds a lock on its
// own) from the folder (a descriptor; a path handle will do). Files of other
// users and anything else are left alone and never opened for reading.
void RemoveStaleScratchFiles(int nFolder);

// How a scratch file is created: private (0600, for a file that takes an
// existing file's place and is given its mode with TakeFileOf) or with the
// usual mode of a new file (0666 less the umask, or what the folder's default
// ACL gives).
enum class MScratchMode { kPrivate, kUsual };

// A new file of a folder under a scratch name of its own, removed again unless
// it is renamed or linked into place: whole files are written here first and
// then put where they belong. Where the file system can, the file has no name
// until it is put in place, so that a process killed before leaves nothing
// behind; a named one is held by a lock while it exists, so that another save
// never takes it for one left behind. None is made in an append-only folder
// (EPERM, as where the folder refuses new files): it could not go again.
class MCScratchFile {
public:
    // The folder as an open descriptor (a path handle will do); it is
    // duplicated.
    explicit MCScratchFile(int nFolder, MScratchMode mode = MScratchMode::kPrivate);
    ~MCScratchFile();
    MCScratchFile(const MCScratchFile&) = delete;
    MCScratchFile& operator=(const MCScratchFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Appends the bytes; false when not all of them were written.
    bool Write(QByteArrayView bytes);
    // Gives the file the owner, group, mode, extended attributes (and only
    // those: an ACL the folder's default gave it goes) and inode flags of the
    // regular file nOld holds (any descriptor, a path handle too); nothing for
    // anything else. False when a rename over it would lose any of them: the
    // user may not give the owner or group, an attribute or a flag cannot be
    // read or given, or the file has more links than nOwnLinks (names of it
    // that are to stay with the old content, like a backup's). A file system
    // without modes keeps its own.
    bool TakeFileOf(int nOld, nlink_t nOwnLinks = 1);
    // The same for the regular file a walk found (read through a descriptor
    // of it where it may be read).
    bool TakeFileOf(const MWalkedFile& old, nlink_t nOwnLinks = 1);
    // Makes a copy of the regular file nOld holds no more readable than that
    // file: its group and mode (and ACL) where the user may give them, else
    // mode 0600; no ACL of the folder's. False when the mode cannot be set.
    bool TakeAccessOf(int nOld);
    // Flushes the file to the disk; false when that fails (the last bytes may
    // not have been stored).
    bool Finish();
    // rename(): the file takes the name (in its folder); whatever had it (a
    // link too) is replaced, nothing is written through a link.
    bool RenameTo(const QByteArray& name);
    // link(), or a rename that never replaces: fails when the name (in its
    // folder) is taken, so nothing is overwritten.
    bool LinkTo(const QByteArray& name);
    // Removes the file unless it took its name (as the destructor does) and
    // closes it; the scratch name left in the folder when the folder would
    // not let it go (empty when nothing is left).
    QByteArray Discard();
    // The system's text for the last failure.
    QString Error() const { return m_strError; }
    int ErrorNumber() const { return m_nError; }

private:
    void Create(MScratchMode mode);
    bool Fail();
    // Gives the unnamed file its scratch name.
    bool GiveName();
    // Holds the named file with a lock of its own descriptor.
    void Hold();
    void Close();

    int m_nFolder = -1;
    QByteArray m_name;
    int m_fd = -1;
    int m_nHold = -1; // holds the lock of a named file
    bool m_bCreated = false; // the file has m_name
    bool m_bNamed = false; // it took another name
    int m_nError = 0;
    QString m_strError;
};

// Steps of a save, for tests that stop a process at each one: the hook runs
// after every step that changes something on the disk. Null for none.
using MSaveStepHook = void (*)();
void SetSaveStepHook(MSaveStepHook hook);
// Runs the hook (for the parts of a save outside this file).
void SaveStep();

// The system's description of an error number (errno), in English like the
// program's own messages.
QString FileErrorText(int nError);

// The text with each character a file name cannot hold on any desktop
// (\ / : < > * " ? |) replaced by a blank.
QString BlankReservedFileNameChars(QString text);
