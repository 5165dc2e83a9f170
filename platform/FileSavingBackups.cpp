#include "platform/FileSavingBackups.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileHandles.h"
#include "platform/FileSaving.h"
#include "platform/PathWalk.h"

namespace {

QString ErrorText()
{
    return FileErrorText(errno);
}

// How many old files are kept: NAME.old (the last one), NAME.old2, NAME.old3.
constexpr int kKeptBackups = 3;
// Earlier versions kept every DICOMDIR under a new name, up to DICOMDIR.old99:
// such names may still be second names of the file.
constexpr int kMaxBackupNames = 99;

QString BackupName(const MKeptFile& file, int n)
{
    return n == 1 ? file.strName + QStringLiteral(".old") : file.strName + QStringLiteral(".old%1").arg(n);
}

// The file's folder, with a name of it when given, as a message shows them.
QString Shown(const MKeptFile& file, const QString& strName = {})
{
    return PrintableName(file.strFolder + strName);
}

// A name of the folder as the file system takes it.
QByteArray EntryOf(const QString& strName)
{
    return strName.toUtf8();
}

// The status of the entry of the folder (a link not followed).
bool EntryStatus(int nFolder, const QString& strName, struct stat* pStat)
{
    return ::fstatat(nFolder, EntryOf(strName).constData(), pStat, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies the content of the old regular file into a scratch file, which
// becomes no more readable than that file: the very file the save found is
// read, anything swapped in for it meanwhile (a link too) is refused.
bool CopyContent(const MWalkedFile& old, MCScratchFile& copy)
{
    int fd = OpenWalkedFile(old, O_RDONLY);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
        return false;
    bool bOk = true;
    char buffer[65536];
    while (bOk) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        bOk = copy.Write(QByteArrayView(buffer, n));
    }
    bOk = bOk && copy.TakeAccessOf(fd);
    ::close(fd);
    return bOk && copy.Finish();
}

enum class Kept { kKept, kNameTaken, kFailed };

bool IsKeptFile(int nFolder, const QString& strName, struct stat* pStat)
{
    return EntryStatus(nFolder, strName, pStat) && (S_ISREG(pStat->st_mode) || S_ISLNK(pStat->st_mode));
}

bool IsSameRegularFile(const struct stat& a, const struct stat& b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && IsSameFile(a, b);
}

// How many of the backup names of the folder are names of the file too.
nlink_t BackupLinks(const MKeptFile& file, const MWalkedFile& old)
{
    nlink_t nLinks = 0;
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        struct stat backupStat { };
        if (EntryStatus(old.nFolder, BackupName(file, n), &backupStat)
            && IsSameRegularFile(backupStat, old.file))
            ++nLinks;
    }
    return nLinks;
}

// A regular copy of the old file under a new name of the folder; the name is
// never taken from another file.
Kept CopyInto(const MWalkedFile& old, const QString& strName)
{
    MCScratchFile copy(old.nFolder);
    if (!copy.IsOpen() || !CopyContent(old, copy))
        return Kept::kFailed;
    if (copy.LinkTo(EntryOf(strName)))
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// Moves each kept file one name on (NAME.old2 to NAME.old3, then NAME.old to
// NAME.old2), so that NAME.old is free for the file being replaced and the
// oldest backup goes. Nothing moves when NAME.old already is the file (a save
// cut short after its link). Only files and links are moved; a name that
// holds anything else stays taken, and is never moved over.
void MoveBackupsOn(const MKeptFile& file, const MWalkedFile& old)
{
    struct stat lastStat { };
    if (IsKeptFile(old.nFolder, BackupName(file, 1), &lastStat) && IsSameRegularFile(lastStat, old.file))
        return;
    for (int n = kKeptBackups - 1; n >= 1; --n) {
        const QString strFrom = BackupName(file, n);
        const QString strTo = BackupName(file, n + 1);
        struct stat fromStat { };
        struct stat toStat { };
        if (!IsKeptFile(old.nFolder, strFrom, &fromStat))
            continue;
        if (EntryStatus(old.nFolder, strTo, &toStat) && !S_ISREG(toStat.st_mode) && !S_ISLNK(toStat.st_mode))
            continue;
        ::renameat(old.nFolder, EntryOf(strFrom).constData(), old.nFolder, EntryOf(strTo).constData());
    }
}

// A second link, named strName, that leads where the old link leads: its
// text is read from the very link that was judged.
Kept CopyLink(const MWalkedFile& old, const QString& strName)
{
    QByteArray leadsTo(4096, '\0');
    const ssize_t n = ::readlinkat(old.nFile, "", leadsTo.data(), size_t(leadsTo.size()));
    if (n <= 0 || n >= leadsTo.size())
        return Kept::kFailed;
    leadsTo.truncate(n);
    if (::symlinkat(leadsTo.constData(), old.nFolder, EntryOf(strName).constData()) == 0)
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// A second name, strName, of the very old file that was looked at: through
// /proc, or where there is none by its name, kept only while that is still
// the file (ESTALE otherwise).
bool LinkOldFile(const MWalkedFile& old, const QString& strName)
{
    const QByteArray name = EntryOf(strName);
    if (CanNameUnnamedFiles())
        return ::linkat(AT_FDCWD, DescriptorPath(old.nFile).constData(), old.nFolder, name.constData(),
                   AT_SYMLINK_FOLLOW)
            == 0;
    if (::linkat(old.nFolder, old.name.constData(), old.nFolder, name.constData(), 0) != 0)
        return false;
    struct stat linked { };
    if (::fstatat(old.nFolder, name.constData(), &linked, AT_SYMLINK_NOFOLLOW) == 0
        && IsSameRegularFile(linked, old.file))
        return true;
    ::unlinkat(old.nFolder, name.constData(), 0);
    errno = ESTALE;
    return false;
}

// Keeps the old file under the free backup name strName as the folder held
// it: a regular file gets a second name (its content stays when a new file
// is renamed over the old name) or, with bCopy or where the file system has
// no such names, a copy; a symbolic link a second link that leads where it
// led. What a link leads to is never copied: it may be a file of the user's
// that the folder's other users may not read.
Kept KeepUnder(const MWalkedFile& old, const QString& strName, bool bCopy)
{
    if (S_ISLNK(old.file.st_mode))
        return CopyLink(old, strName);
    if (bCopy)
        return CopyInto(old, strName);
    return LinkOldFile(old, strName) ? Kept::kKept
        : errno == EEXIST            ? Kept::kNameTaken
                                     : CopyInto(old, strName);
}

// Puts a copy of the old file in place of strName, a second name of it: the
// file is to be written into. False with the reason.
bool CopyOverSecondName(
    const MKeptFile& file, const MWalkedFile& old, const QString& strName, QString& strError)
{
    MCScratchFile copy(old.nFolder);
    if (!copy.IsOpen() || !CopyContent(old, copy) || !copy.RenameTo(EntryOf(strName))) {
        strError = QStringLiteral("cannot keep the old %3 as %1: %2")
                       .arg(Shown(file, strName), copy.Error(), PrintableName(file.strName));
        return false;
    }
    SyncFolder(old.nFolder);
    return true;
}

// Why the link of another user at the file's name is neither kept nor
// replaced.
QString LinkNotKept(const MKeptFile& file, const struct stat& link)
{
    return QStringLiteral("cannot keep the old %1 of %2: %3")
        .arg(PrintableName(file.strName), Shown(file),
            LinkOfAnotherUserReason(file.strFolder + file.strName, link.st_uid));
}

// Keeps the old file as NAME.old without touching it, once the backups
// before it have moved on (or under the next of the kept names that is free,
// when something other than a file holds NAME.old), with KeepUnder: with
// bCopy (the file is to be written into) as a copy. A backup name that
// already is a second name of the file (left by a save that was cut short)
// is used again. Only the kept files move over one another; no other file is
// overwritten, and nothing outside the folder is written. True with the name
// used; false with the reason when the file cannot be kept.
bool KeepAsBackup(const MKeptFile& file, const MWalkedFile& old, QString& strBackupName, QString& strError,
    bool bCopy = false)
{
    const struct stat& oldStat = old.file;
    if (!S_ISREG(oldStat.st_mode) && !S_ISLNK(oldStat.st_mode)) {
        strError = QStringLiteral("%1 is not a file").arg(Shown(file, file.strName));
        return false;
    }
    // Not kept as a second link of the user's: a link of another user (the
    // user would then own what he planted).
    if (S_ISLNK(oldStat.st_mode) && !MayFollowLink(oldStat)) {
        strError = LinkNotKept(file, oldStat);
        return false;
    }
    MoveBackupsOn(file, old);
    for (int n = 1; n <= kKeptBackups; ++n) {
        const QString strName = BackupName(file, n);
        struct stat backupStat { };
        if (EntryStatus(old.nFolder, strName, &backupStat)) {
            if (!IsSameRegularFile(backupStat, oldStat))
                continue;
            // A copy in its place when the file is to be written into.
            if (bCopy && !CopyOverSecondName(file, old, strName, strError))
                return false;
            strBackupName = strName;
            return true;
        }
        if (errno != ENOENT) {
            strError = QStringLiteral("cannot look for %1: %2").arg(Shown(file, strName), ErrorText());
            return false;
        }
        const Kept kept = KeepUnder(old, strName, bCopy);
        if (kept == Kept::kKept) {
            // The backup's name is on the disk before the file is replaced.
            SyncFolder(old.nFolder);
            strBackupName = strName;
            return true;
        }
        if (kept == Kept::kFailed) {
            strError = QStringLiteral("cannot keep the old %3 as %1: %2")
                           .arg(Shown(file, strName), ErrorText(), PrintableName(file.strName));
            return false;
        }
    }
    strError = QStringLiteral("no free name to keep the old %4 of %1 under (%2 to %3 are taken)")
                   .arg(Shown(file), PrintableName(BackupName(file, 1)),
                       PrintableName(BackupName(file, kKeptBackups)), PrintableName(file.strName));
    return false;
}

// Removes the backup a failed save made, which the old file keeps no longer.
void DropBackup(const MWalkedFile& old, MBackupSaveResult& result)
{
    if (!result.strBackupName.isEmpty())
        ::unlinkat(old.nFolder, EntryOf(result.strBackupName).constData(), 0);
    result.strBackupName.clear();
}

// Writes the bytes into the old regular file itself, kept as a copy first
// where the folder takes one: without a backup, the write into the file keeps
// the old bytes until it is done.
MBackupSaveResult SaveIntoFile(const MKeptFile& file, const MWalkedFile& old, QByteArrayView bytes)
{
    MBackupSaveResult result;
    if (!KeepAsBackup(file, old, result.strBackupName, result.strNoBackup, true))
        result.strBackupName.clear();
    QString strReason;
    if (!WriteIntoFile(old, bytes, &strReason)) {
        result.strError = QStringLiteral("cannot write %1: %2").arg(Shown(file, file.strName), strReason);
        result.strNoBackup.clear();
        DropBackup(old, result);
        return result;
    }
    result.bDone = true;
    return result;
}

// The folder of the file walked (every link on the way judged) and what its
// name holds, a link not followed; false with the reason.
bool FindOld(const MKeptFile& file, MWalkedFile& old, QString& strReason)
{
    MWalkFailure failure;
    if (WalkToFile(file.folder + EntryOf(file.strName), MLastLink::kKeep, old, &failure))
        return true;
    strReason = failure.strReason;
    return false;
}

} // namespace

MBackupSaveResult SaveKeepingBackups(const MKeptFile& file, QByteArrayView bytes)
{
    MBackupSaveResult result;
    const QString strPath = Shown(file, file.strName);
    MWalkedFile old;
    QString strReason;
    if (!FindOld(file, old, strReason)) {
        result.strError = QStringLiteral("cannot create a file in %1: %2").arg(Shown(file), strReason);
        return result;
    }
    // Another user's link at the name is not replaced either: it could be
    // kept only as a link of the user's.
    if (old.nFile >= 0 && S_ISLNK(old.file.st_mode) && !MayFollowLink(old.file)) {
        result.strError = LinkNotKept(file, old.file);
        return result;
    }
    RemoveStaleScratchFiles(old.nFolder);
    const bool bOld = old.nFile >= 0;
    const bool bOldFile = bOld && S_ISREG(old.file.st_mode);
    // Private until it has the old file's mode; a new one as any new file.
    MCScratchFile scratch(old.nFolder, bOldFile ? MScratchMode::kPrivate : MScratchMode::kUsual);
    if (!scratch.IsOpen()) {
        if (bOldFile && (scratch.ErrorNumber() == EACCES || scratch.ErrorNumber() == EPERM))
            return SaveIntoFile(file, old, bytes);
        result.strError = QStringLiteral("cannot create a file in %1: %2").arg(Shown(file), scratch.Error());
        return result;
    }
    if (bOldFile && !scratch.TakeFileOf(old, 1 + BackupLinks(file, old)))
        return SaveIntoFile(file, old, bytes);
    if (!scratch.Write(bytes) || !scratch.Finish()) {
        result.strError = QStringLiteral("cannot write %1: %2").arg(strPath, scratch.Error());
        return result;
    }

    // The old file is kept under a free name first, and left where it is: the
    // rename replaces it in one step.
    if (bOld && !KeepAsBackup(file, old, result.strBackupName, result.strError))
        return result;
    if (!scratch.RenameTo(EntryOf(file.strName))) {
        result.strError = QStringLiteral("cannot replace %1: %2").arg(strPath, scratch.Error());
        // The old file is still there: its second name goes again.
        DropBackup(old, result);
        return result;
    }
    // The file is in place: a folder that cannot be flushed is a warning.
    if (!SyncFolder(old.nFolder))
        result.strNotFlushed = QString::fromLatin1(kReasonFolderNotFlushed).arg(ErrorText());
    result.bDone = true;
    return result;
}

MBackupSaveResult RetireKeepingBackup(const MKeptFile& file)
{
    MBackupSaveResult result;
    MWalkedFile old;
    QString strReason;
    if (!FindOld(file, old, strReason) || old.nFile < 0) {
        // (Found, but the name is free.)
        if (strReason.isEmpty())
            strReason = FileErrorText(ENOENT);
        result.strError = QStringLiteral("%1: %2").arg(Shown(file, file.strName), strReason);
        return result;
    }
    if (!KeepAsBackup(file, old, result.strBackupName, result.strError))
        return result;
    // Removing needs the folder to be writable, not the file: a read-only file
    // goes as it is, and a link goes without touching what it leads to. Only
    // the very entry that was kept goes.
    const QByteArray name = EntryOf(file.strName);
    struct stat now { };
    int nError = 0;
    if (::fstatat(old.nFolder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        nError = errno;
    else if (!IsSameFile(now, old.file))
        nError = ESTALE;
    else if (::unlinkat(old.nFolder, name.constData(), 0) != 0)
        nError = errno;
    if (nError != 0) {
        result.strError
            = QStringLiteral("cannot remove %1: %2").arg(Shown(file, file.strName), FileErrorText(nError));
        DropBackup(old, result);
        return result;
    }
    result.bDone = true;
    return result;
}
