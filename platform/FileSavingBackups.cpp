#include "platform/FileSavingBackups.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSaving.h"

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

// The path of a name of the folder, as the file system takes it.
QByteArray PathOf(const MKeptFile& file, const QString& strName)
{
    return file.folder + strName.toUtf8();
}

// Copies the content of the regular file into a scratch file, which becomes
// no more readable than that file: the file is opened as it is, and anything
// swapped in for it meanwhile (a link too) is refused.
bool CopyContent(const QByteArray& source, const struct stat& oldStat, MCScratchFile& copy)
{
    struct stat opened { };
    int fd = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0
        && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != oldStat.st_dev
            || opened.st_ino != oldStat.st_ino || ::fcntl(fd, F_SETFL, 0) != 0)) {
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

bool IsKeptFile(const QByteArray& path, struct stat* pStat)
{
    return ::lstat(path.constData(), pStat) == 0 && (S_ISREG(pStat->st_mode) || S_ISLNK(pStat->st_mode));
}

bool IsSameFile(const struct stat& a, const struct stat& b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How many of the backup names of the folder are names of the file too.
nlink_t BackupLinks(const MKeptFile& file, const struct stat& fileStat)
{
    nlink_t nLinks = 0;
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        struct stat backupStat { };
        if (::lstat(PathOf(file, BackupName(file, n)).constData(), &backupStat) == 0
            && IsSameFile(backupStat, fileStat))
            ++nLinks;
    }
    return nLinks;
}

// A regular copy of what the file of that name holds, under a new name of the
// folder; the name is never taken from another file.
Kept CopyInto(
    const QByteArray& source, const struct stat& oldStat, const QByteArray& folder, const QString& strName)
{
    MCScratchFile copy(folder);
    if (!copy.IsOpen() || !CopyContent(source, oldStat, copy))
        return Kept::kFailed;
    if (copy.LinkTo(strName.toUtf8()))
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// Moves each kept file one name on (NAME.old2 to NAME.old3, then NAME.old to
// NAME.old2), so that NAME.old is free for the file being replaced and the
// oldest backup goes. Nothing moves when NAME.old already is the file (a save
// cut short after its link). Only files and links are moved; a name that
// holds anything else stays taken, and is never moved over.
void MoveBackupsOn(const MKeptFile& file, const struct stat& oldStat)
{
    struct stat lastStat { };
    if (IsKeptFile(PathOf(file, BackupName(file, 1)), &lastStat) && IsSameFile(lastStat, oldStat))
        return;
    for (int n = kKeptBackups - 1; n >= 1; --n) {
        const QByteArray from = PathOf(file, BackupName(file, n));
        const QByteArray to = PathOf(file, BackupName(file, n + 1));
        struct stat fromStat { };
        struct stat toStat { };
        if (!IsKeptFile(from, &fromStat))
            continue;
        if (::lstat(to.constData(), &toStat) == 0 && !S_ISREG(toStat.st_mode) && !S_ISLNK(toStat.st_mode))
            continue;
        ::rename(from.constData(), to.constData());
    }
}

// A second link that leads where the link at source leads.
Kept CopyLink(const QByteArray& source, const QByteArray& target)
{
    QByteArray leadsTo(4096, '\0');
    const ssize_t n = ::readlink(source.constData(), leadsTo.data(), size_t(leadsTo.size()));
    if (n <= 0 || n >= leadsTo.size())
        return Kept::kFailed;
    leadsTo.truncate(n);
    if (::symlink(leadsTo.constData(), target.constData()) == 0)
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// Keeps the file under the free backup name strName as the folder held it:
// a regular file gets a second name (its content stays when a new file is
// renamed over the old name) or, with bCopy or where the file system has no
// such names, a copy; a symbolic link a second link that leads where it led.
// What a link leads to is never copied: it may be a file of the user's that
// the folder's other users may not read.
Kept KeepUnder(const MKeptFile& file, const struct stat& oldStat, const QString& strName, bool bCopy)
{
    const QByteArray path = PathOf(file, file.strName);
    const QByteArray backup = PathOf(file, strName);
    if (S_ISLNK(oldStat.st_mode))
        return CopyLink(path, backup);
    if (bCopy)
        return CopyInto(path, oldStat, file.folder, strName);
    return ::link(path.constData(), backup.constData()) == 0 ? Kept::kKept
        : errno == EEXIST                                    ? Kept::kNameTaken
                                                             : CopyInto(path, oldStat, file.folder, strName);
}

// Puts a copy of the file in place of strName, a second name of it: the file
// is to be written into. False with the reason.
bool CopyOverSecondName(
    const MKeptFile& file, const struct stat& oldStat, const QString& strName, QString& strError)
{
    MCScratchFile copy(file.folder);
    if (!copy.IsOpen() || !CopyContent(PathOf(file, file.strName), oldStat, copy)
        || !copy.RenameTo(strName.toUtf8())) {
        strError = QStringLiteral("cannot keep the old %4 as %1%2: %3")
                       .arg(file.strFolder, strName, copy.Error(), file.strName);
        return false;
    }
    SyncFolder(file.folder);
    return true;
}

// Keeps the file as NAME.old without touching it, once the backups before it
// have moved on (or under the next of the kept names that is free, when
// something other than a file holds NAME.old), with KeepUnder: with bCopy
// (the file is to be written into) as a copy. A backup name that already is a
// second name of the file (left by a save that was cut short) is used again.
// Only the kept files move over one another; no other file is overwritten,
// and nothing outside the folder is written. True with the name used; false
// with the reason when the file cannot be kept.
bool KeepAsBackup(const MKeptFile& file, const struct stat& oldStat, QString& strBackupName,
    QString& strError, bool bCopy = false)
{
    if (!S_ISREG(oldStat.st_mode) && !S_ISLNK(oldStat.st_mode)) {
        strError = QStringLiteral("%1%2 is not a file").arg(file.strFolder, file.strName);
        return false;
    }
    // Not kept as a second link of the user's: a link of another user in a
    // folder others may write to (the user would then own what he planted).
    struct stat folderStat { };
    if (S_ISLNK(oldStat.st_mode)
        && (::stat(file.folder.constData(), &folderStat) != 0 || !MayFollowLinkIn(folderStat, oldStat))) {
        strError
            = QStringLiteral("cannot keep the old %3 of %1: %2")
                  .arg(file.strFolder, LinkOfAnotherUserReason(file.strFolder + file.strName, oldStat.st_uid),
                      file.strName);
        return false;
    }
    MoveBackupsOn(file, oldStat);
    for (int n = 1; n <= kKeptBackups; ++n) {
        const QString strName = BackupName(file, n);
        struct stat backupStat { };
        if (::lstat(PathOf(file, strName).constData(), &backupStat) == 0) {
            if (!IsSameFile(backupStat, oldStat))
                continue;
            // A copy in its place when the file is to be written into.
            if (bCopy && !CopyOverSecondName(file, oldStat, strName, strError))
                return false;
            strBackupName = strName;
            return true;
        }
        if (errno != ENOENT) {
            strError = QStringLiteral("cannot look for %1%2: %3").arg(file.strFolder, strName, ErrorText());
            return false;
        }
        const Kept kept = KeepUnder(file, oldStat, strName, bCopy);
        if (kept == Kept::kKept) {
            // The backup's name is on the disk before the file is replaced.
            SyncFolder(file.folder);
            strBackupName = strName;
            return true;
        }
        if (kept == Kept::kFailed) {
            strError = QStringLiteral("cannot keep the old %4 as %1%2: %3")
                           .arg(file.strFolder, strName, ErrorText(), file.strName);
            return false;
        }
    }
    strError = QStringLiteral("no free name to keep the old %4 of %1 under (%2 to %3 are taken)")
                   .arg(file.strFolder, BackupName(file, 1), BackupName(file, kKeptBackups), file.strName);
    return false;
}

// Removes the backup a failed save made, which the old file keeps no longer.
void DropBackup(const MKeptFile& file, MBackupSaveResult& result)
{
    if (!result.strBackupName.isEmpty())
        ::unlink(PathOf(file, result.strBackupName).constData());
    result.strBackupName.clear();
}

// Writes the bytes into the old regular file itself, kept as a copy first
// where the folder takes one: without a backup, the write into the file keeps
// the old bytes until it is done.
MBackupSaveResult SaveIntoFile(const MKeptFile& file, const struct stat& oldStat, QByteArrayView bytes)
{
    MBackupSaveResult result;
    if (!KeepAsBackup(file, oldStat, result.strBackupName, result.strNoBackup, true))
        result.strBackupName.clear();
    QString strReason;
    if (!WriteIntoFile(PathOf(file, file.strName), bytes, &strReason)) {
        result.strError = QStringLiteral("cannot write %1: %2").arg(file.strFolder + file.strName, strReason);
        result.strNoBackup.clear();
        DropBackup(file, result);
        return result;
    }
    result.bDone = true;
    return result;
}

} // namespace

MBackupSaveResult SaveKeepingBackups(const MKeptFile& file, QByteArrayView bytes)
{
    MBackupSaveResult result;
    const QString strPath = file.strFolder + file.strName;
    const QByteArray path = PathOf(file, file.strName);
    RemoveStaleScratchFiles(file.folder);
    struct stat oldStat { };
    const bool bOld = ::lstat(path.constData(), &oldStat) == 0;
    const bool bOldFile = bOld && S_ISREG(oldStat.st_mode);
    // Private until it has the old file's mode; a new one as any new file.
    MCScratchFile scratch(file.folder, bOldFile ? MScratchMode::kPrivate : MScratchMode::kUsual);
    if (!scratch.IsOpen()) {
        if (bOldFile && (scratch.ErrorNumber() == EACCES || scratch.ErrorNumber() == EPERM))
            return SaveIntoFile(file, oldStat, bytes);
        result.strError
            = QStringLiteral("cannot create a file in %1: %2").arg(file.strFolder, scratch.Error());
        return result;
    }
    if (bOldFile && !scratch.TakeFileOf(path, 1 + BackupLinks(file, oldStat)))
        return SaveIntoFile(file, oldStat, bytes);
    if (!scratch.Write(bytes) || !scratch.Finish()) {
        result.strError = QStringLiteral("cannot write %1: %2").arg(strPath, scratch.Error());
        return result;
    }

    // The old file is kept under a free name first, and left where it is: the
    // rename replaces it in one step.
    if (bOld && !KeepAsBackup(file, oldStat, result.strBackupName, result.strError))
        return result;
    if (!scratch.RenameTo(file.strName.toUtf8())) {
        result.strError = QStringLiteral("cannot replace %1: %2").arg(strPath, scratch.Error());
        // The old file is still there: its second name goes again.
        DropBackup(file, result);
        return result;
    }
    if (!SyncFolder(file.folder)) {
        result.strError = QStringLiteral("cannot write %1: %2").arg(strPath, ErrorText());
        return result;
    }
    result.bDone = true;
    return result;
}

MBackupSaveResult RetireKeepingBackup(const MKeptFile& file)
{
    MBackupSaveResult result;
    const QByteArray path = PathOf(file, file.strName);
    struct stat oldStat { };
    if (::lstat(path.constData(), &oldStat) != 0) {
        result.strError = QStringLiteral("%1%3: %2").arg(file.strFolder, ErrorText(), file.strName);
        return result;
    }
    if (!KeepAsBackup(file, oldStat, result.strBackupName, result.strError))
        return result;
    // Removing needs the folder to be writable, not the file: a read-only file
    // goes as it is, and a link goes without touching what it leads to.
    if (::unlink(path.constData()) != 0) {
        result.strError
            = QStringLiteral("cannot remove %1%3: %2").arg(file.strFolder, ErrorText(), file.strName);
        DropBackup(file, result);
        return result;
    }
    result.bDone = true;
    return result;
}
