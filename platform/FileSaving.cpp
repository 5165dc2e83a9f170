#include "platform/FileSaving.h"

#include "platform/FileHandles.h"
#include "platform/InterruptedWrites.h"
#include "platform/PathWalk.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

MSaveStepHook g_saveStepHook = nullptr;

// The path the system gives the file an open descriptor holds (links
// resolved); empty where there is no /proc.
QByteArray RealPathOf(int fd)
{
    QByteArray path(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(DescriptorPath(fd).constData(), path.data(), size_t(path.size()));
    if (n <= 0 || n > PATH_MAX || path[0] != '/')
        return {};
    path.truncate(n);
    return path;
}

// The hex digits of the unpredictable part of a scratch name.
constexpr int kScratchRandomDigits = 16;
// Names a save tries before it gives up, each taken by another file.
constexpr int kScratchNameTries = 100;

// A scratch name: ".halvora-<pid>-<16 hex digits>", the last part from the
// system's random source, so that no other user can tell the names a save
// will take and plant files under them to make it fail.
QByteArray ScratchName()
{
    quint64 nRandom = 0;
    if (::getrandom(&nRandom, sizeof nRandom, 0) != ssize_t(sizeof nRandom))
        nRandom = QRandomGenerator::system()->generate64();
    return QByteArray(".halvora-") + QByteArray::number(::getpid()) + '-'
        + QByteArray::number(nRandom, 16).rightJustified(kScratchRandomDigits, '0');
}

// Whether the name is a scratch name: ".halvora-<pid>-" and the random part,
// or the counter earlier versions put there (a decimal number).
bool IsScratchName(std::string_view name)
{
    constexpr std::string_view kPrefix = ".halvora-";
    if (!name.starts_with(kPrefix))
        return false;
    name.remove_prefix(kPrefix.size());
    unsigned long long nPid = 0;
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), nPid);
    if (ec != std::errc() || ptr == name.data())
        return false;
    name.remove_prefix(size_t(ptr - name.data()));
    if (!name.starts_with('-'))
        return false;
    name.remove_prefix(1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHexDigit = [&isDigit](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    if (name.empty())
        return false;
    if (name.size() == size_t(kScratchRandomDigits) && std::all_of(name.begin(), name.end(), isHexDigit))
        return true;
    return name.size() <= 20 && std::all_of(name.begin(), name.end(), isDigit);
}

// Writes the bytes from the start of the file, one save step every 64 KiB
// (a file is torn between two).
bool WriteInSteps(int fd, QByteArrayView bytes)
{
    constexpr qsizetype kStep = 65536;
    for (qsizetype nOffset = 0; nOffset < bytes.size(); nOffset += kStep) {
        if (nOffset > 0)
            SaveStep();
        if (!WriteAt(fd, bytes.data() + nOffset, std::min(bytes.size() - nOffset, kStep), nOffset))
            return false;
    }
    return true;
}

// Where extended attributes are read: an open descriptor, or (for a path
// handle) its entry in /proc.
struct MAttributeSource {
    int fd = -1;
    QByteArray path;

    ssize_t List(char* pNames, size_t nSize) const
    {
        return fd >= 0 ? ::flistxattr(fd, pNames, nSize) : ::listxattr(path.constData(), pNames, nSize);
    }
    ssize_t Get(const char* pszName, void* pValue, size_t nSize) const
    {
        return fd >= 0 ? ::fgetxattr(fd, pszName, pValue, nSize)
                       : ::getxattr(path.constData(), pszName, pValue, nSize);
    }
};

// The names of the extended attributes; false when they cannot be read (a
// file system without them has none).
bool ListAttributes(const MAttributeSource& source, QList<QByteArray>& names)
{
    names.clear();
    ssize_t nList = source.List(nullptr, 0);
    if (nList < 0)
        return errno == ENOTSUP;
    QByteArray list(nList + 1, '\0');
    nList = source.List(list.data(), size_t(list.size()));
    if (nList < 0)
        return false;
    for (const QByteArray& name : list.left(nList).split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return true;
}

bool CopyAttribute(const MAttributeSource& source, const QByteArray& name, int fd)
{
    const ssize_t nValue = source.Get(name.constData(), nullptr, 0);
    if (nValue < 0)
        return false;
    QByteArray value(nValue, '\0');
    const ssize_t nRead = source.Get(name.constData(), value.data(), size_t(value.size()));
    return nRead >= 0 && ::fsetxattr(fd, name.constData(), value.constData(), size_t(nRead), 0) == 0;
}

// Gives the open file exactly the extended attributes of the source (ACLs
// among them): those it has, and none of those it lacks (an ACL the folder's
// default gave the new file) but the system's security labels. False when
// one cannot be read, given or taken away.
bool CopyAttributes(const MAttributeSource& source, int fd)
{
    QList<QByteArray> names;
    QList<QByteArray> own;
    const MAttributeSource mine{fd, {}};
    if (!ListAttributes(source, names) || !ListAttributes(mine, own))
        return false;
    bool bAll = true;
    for (const QByteArray& name : names)
        bAll = CopyAttribute(source, name, fd) && bAll;
    for (const QByteArray& name : own) {
        if (!names.contains(name) && !name.startsWith("security.")
            && ::fremovexattr(fd, name.constData()) != 0)
            bAll = false;
    }
    return bAll;
}

// The inode flags a file keeps when another takes its place (chattr's s, u,
// c, S, D, d, A, t, C, j, m): those a user may set on a file of his own (but
// j and the ones that stop every write).
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_DIRSYNC_FL | FS_NODUMP_FL
    | FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_JOURNAL_DATA_FL | FS_NOCOMP_FL;

// Gives the open file the kept inode flags of the source; false when they
// cannot be read or given. A file system without flags has none.
bool CopyFlags(int nSource, int fd)
{
    int nOld = 0;
    if (::ioctl(nSource, FS_IOC_GETFLAGS, &nOld) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
    int nMine = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &nMine) != 0)
        return (nOld & kKeptFlags) == 0;
    if ((nMine & kKeptFlags) == (nOld & kKeptFlags))
        return true;
    int nFlags = (nMine & ~kKeptFlags) | (nOld & kKeptFlags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &nMine) == 0
        && (nMine & kKeptFlags) == (nOld & kKeptFlags);
}

// A descriptor open for reading of the regular file nOld holds (a path
// handle is opened through /proc); -1 when it cannot be read.
int ReadableDescriptor(int nOld)
{
    const int nFlags = ::fcntl(nOld, F_GETFL);
    if (nFlags < 0)
        return -1;
    if ((nFlags & O_PATH) == 0 && (nFlags & O_ACCMODE) != O_WRONLY)
        return ::fcntl(nOld, F_DUPFD_CLOEXEC, 0);
    const int fd = ::open(DescriptorPath(nOld).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat a { };
    struct stat b { };
    if (fd >= 0 && (::fstat(fd, &a) != 0 || ::fstat(nOld, &b) != 0 || !IsSameFile(a, b))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the folder lets no entry of it be removed nor renamed (chattr +a):
// a scratch file could never take a file's place there, nor go again.
bool IsAppendOnlyFolder(int nFolder)
{
    const int fd = ::openat(nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int nFlags = 0;
    const bool bAppendOnly = ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0 && (nFlags & FS_APPEND_FL) != 0;
    ::close(fd);
    return bAppendOnly;
}

// Whether others than its owner may write to the folder: its group or
// everyone (with an ACL the group bits are its mask, which bounds what its
// named users and groups may do).
bool IsSharedFolder(const struct stat& folder)
{
    return (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

// Whether the folder is sticky and others than its owner may write to it.
bool IsSharedStickyFolder(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) != 0 && IsSharedFolder(folder);
}

// Whether the lock that keeps the file from being locked is another save's:
// an open file description lock for writing over the whole file, as each
// save takes. A reader's lock, or one of a process's own (fcntl's plain
// locks), is another program's.
bool IsHeldBySave(int fd)
{
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK && lock.l_pid == -1
        && lock.l_start == 0 && lock.l_len == 0;
}

// Writes the bytes into the existing target itself (WriteIntoFile).
bool WriteIntoTarget(const MWalkedFile& target, QByteArrayView bytes, QString* pReason)
{
    const auto fail = [pReason](const QString& strReason) {
        if (pReason)
            *pReason = strReason;
        return false;
    };
    struct stat st { };
    const int fd = OpenWalkedFile(target, O_RDWR, &st);
    if (fd < 0)
        return fail(FileErrorText(errno));
    struct stat folder { };
    if (::fstat(target.nFolder, &folder) != 0 || !MayWriteIntoFileIn(folder, st)) {
        ::close(fd);
        return fail(QString::fromLatin1(kReasonFileOfAnotherUser));
    }
    // Another save into the file (of this program, here or on another host)
    // holds the same lock; a reader or another program may hold one too.
    if (::fcntl(fd, F_SETFL, 0) != 0 || (!LockWholeFile(fd) && (errno == EAGAIN || errno == EACCES))) {
        const int nError = errno;
        const bool bHeld = nError == EAGAIN || nError == EACCES;
        const bool bSave = bHeld && IsHeldBySave(fd);
        ::close(fd);
        return fail(bSave ? QString::fromLatin1(kReasonSaveUnderWay)
                : bHeld   ? QString::fromLatin1(kReasonHeldByAnotherProgram)
                          : FileErrorText(nError));
    }
    QByteArray path = RealPathOf(fd);
    if (path.isEmpty())
        path = QFile::encodeName(QDir::cleanPath(
            QDir::current().absoluteFilePath(QFile::decodeName(target.folderPath + target.name))));
    MCWriteRecord record;
    QString strNoCopy;
    if (!record.Begin(fd, target.nFolder, path, bytes, &strNoCopy)) {
        ::close(fd);
        return fail(strNoCopy);
    }
    const auto failWith = [&](int nError) {
        // The old bytes back from the copy; when even that fails, the copy
        // stays for the next start.
        const bool bRestored = record.PutBack(fd);
        ::close(fd);
        if (!bRestored)
            return fail(FileErrorText(nError)
                + QStringLiteral("; the old content is kept in %1")
                      .arg(PrintableName(QFile::decodeName(record.CopyPath()))));
        record.End();
        return fail(FileErrorText(nError));
    };
    // Room for the new bytes first, where the file system reserves it: a
    // full disk then refuses them before anything is overwritten.
    if (bytes.size() > st.st_size && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS && errno != EINVAL)
        return failWith(errno);
    bool bWritten = WriteInSteps(fd, bytes);
    if (bWritten) {
        bWritten = ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
        SaveStep();
    }
    if (!bWritten)
        return failWith(errno);
    if (::close(fd) != 0) {
        // The last bytes may not have been stored: the record decides at the
        // next start, from what the file then holds.
        return fail(FileErrorText(errno)
            + QStringLiteral("; the old content is kept in %1")
                  .arg(PrintableName(QFile::decodeName(record.CopyPath()))));
    }
    record.End();
    SaveStep();
    return true;
}

} // namespace

void SetSaveStepHook(MSaveStepHook hook)
{
    g_saveStepHook = hook;
}

void SaveStep()
{
    if (g_saveStepHook)
        g_saveStepHook();
}

QString FileErrorText(int nError)
{
    const char* pszText = ::strerrordesc_np(nError);
    return pszText ? QString::fromLatin1(pszText) : QStringLiteral("error %1").arg(nError);
}

uid_t FileSystemUserId()
{
    // An id that cannot be set changes nothing and returns the current one.
    return uid_t(::setfsuid(uid_t(-1)));
}

bool MayFollowLink(const struct stat& link)
{
    return link.st_uid == FileSystemUserId() || link.st_uid == 0;
}

QString LinkOfAnotherUserReason(const QString& strLink, uid_t owner)
{
    passwd entry{};
    passwd* pFound = nullptr;
    char buffer[4096];
    const QString strOwner = ::getpwuid_r(owner, &entry, buffer, sizeof buffer, &pFound) == 0 && pFound
            && pFound->pw_name && *pFound->pw_name
        ? QString::fromLocal8Bit(pFound->pw_name)
        : QStringLiteral("user %1").arg(owner);
    return QStringLiteral("%1: %2 belongs to %3")
        .arg(QString::fromLatin1(kReasonLinkOfAnotherUser), PrintableName(strLink), PrintableName(strOwner));
}

QString PrintableName(const QString& name)
{
    const auto isLayout = [](char32_t c) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
        }
    };
    QString printable;
    printable.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (!isLayout(c)) {
            printable += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case U'\n':
            printable += QLatin1String("\\n");
            break;
        case U'\r':
            printable += QLatin1String("\\r");
            break;
        case U'\t':
            printable += QLatin1String("\\t");
            break;
        default:
            printable += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                                   : QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
            break;
        }
    }
    return printable;
}

bool MayWriteIntoFileIn(const struct stat& folder, const struct stat& file)
{
    return !IsSharedStickyFolder(folder) || file.st_uid == FileSystemUserId() || file.st_uid == folder.st_uid;
}

bool SyncFolder(int nFolder)
{
    // A folder that may not be read cannot be opened to be flushed.
    const int fd = ::openat(nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bSynced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    const int nError = errno;
    ::close(fd);
    SaveStep();
    errno = nError;
    return bSynced;
}

void RemoveStaleScratchFiles(int nFolder)
{
    DIR* pDir = ::fdopendir(::openat(nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!pDir)
        return;
    const uid_t user = FileSystemUserId();
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (!IsScratchName(pEntry->d_name))
            continue;
        // Only the user's own, looked at before they are opened (a pipe
        // would not be opened anyway: O_NONBLOCK, and never read).
        struct stat st { };
        if (::fstatat(::dirfd(pDir), pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != user || st.st_nlink != 1)
            continue;
        const int fd = ::openat(
            ::dirfd(pDir), pEntry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened { };
        struct flock lock { };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && IsSameFile(opened, st)
            && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK)
            ::unlinkat(::dirfd(pDir), pEntry->d_name, 0);
        if (fd >= 0)
            ::close(fd);
    }
    ::closedir(pDir);
}

MCScratchFile::MCScratchFile(int nFolder, MScratchMode mode)
{
    m_nFolder = ::fcntl(nFolder, F_DUPFD_CLOEXEC, 0);
    if (m_nFolder < 0) {
        Fail();
        return;
    }
    Create(mode);
}

void MCScratchFile::Create(MScratchMode mode)
{
    // Private from the start when it is to take an existing file's place
    // (TakeFileOf then gives it that file's mode); a new file is created as
    // any other, with the umask or the folder's default ACL.
    const mode_t nMode = mode == MScratchMode::kPrivate ? 0600 : 0666;
    // Refused as a folder refuses new files: a file there is written into.
    if (IsAppendOnlyFolder(m_nFolder)) {
        errno = EPERM;
        Fail();
        return;
    }
    if (CanNameUnnamedFiles()) {
        m_fd = ::openat(m_nFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, nMode);
        if (m_fd >= 0) {
            // Held while it lives, once it has a name too.
            LockWholeFile(m_fd);
            SaveStep();
            return;
        }
        // A file system without unnamed files: the file gets its name at once.
        if (errno != EOPNOTSUPP && errno != EISDIR) {
            Fail();
            return;
        }
    }
    for (int nTry = 0; nTry < kScratchNameTries && m_fd < 0; ++nTry) {
        m_name = ScratchName();
        m_fd = ::openat(
            m_nFolder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, nMode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    m_bCreated = m_fd >= 0;
    if (!m_bCreated) {
        m_name.clear();
        Fail();
        return;
    }
    Hold();
    SaveStep();
}

void MCScratchFile::Hold()
{
    // A descriptor of its own, so that the lock outlives the writing one
    // (closed in Finish).
    m_nHold
        = ::openat(m_nFolder, m_name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat held { };
    struct stat mine { };
    if (m_nHold >= 0
        && (::fstat(m_nHold, &held) != 0 || ::fstat(m_fd, &mine) != 0 || !IsSameFile(held, mine)
            || !LockWholeFile(m_nHold, false))) {
        ::close(m_nHold);
        m_nHold = -1;
    }
}

MCScratchFile::~MCScratchFile()
{
    Discard();
    if (m_nFolder >= 0)
        ::close(m_nFolder);
}

QByteArray MCScratchFile::Discard()
{
    QByteArray left;
    if (m_bCreated && !m_bNamed && ::unlinkat(m_nFolder, m_name.constData(), 0) != 0 && errno != ENOENT)
        left = m_name;
    m_bCreated = false;
    Close();
    return left;
}

void MCScratchFile::Close()
{
    for (int* p : {&m_fd, &m_nHold}) {
        if (*p >= 0)
            ::close(*p);
        *p = -1;
    }
}

bool MCScratchFile::Fail()
{
    m_nError = errno;
    m_strError = FileErrorText(errno);
    return false;
}

bool MCScratchFile::Write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return false;
    const char* p = bytes.data();
    qsizetype nLeft = bytes.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(nLeft));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that stores nothing without an error: the disk is full.
            if (n == 0)
                errno = ENOSPC;
            return Fail();
        }
        p += n;
        nLeft -= n;
    }
    SaveStep();
    return true;
}

bool MCScratchFile::TakeFileOf(int nOld, nlink_t nOwnLinks)
{
    struct stat old { };
    struct stat mine { };
    if (m_fd < 0 || ::fstat(nOld, &old) != 0 || !S_ISREG(old.st_mode) || ::fstat(m_fd, &mine) != 0)
        return true;
    bool bKeepsAll = old.st_nlink <= nOwnLinks;
    // The owner first: a change of owner clears the set-user-id bits the mode
    // then gives back. Only root gives a file to another user, and a user
    // only groups of his own.
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)
        && ::fchown(m_fd, old.st_uid, old.st_gid) != 0)
        bKeepsAll = false;
    ::fchmod(m_fd, old.st_mode & 07777);
    // After the mode: an access ACL sets the group bits again.
    const int nRead = ReadableDescriptor(nOld);
    const MAttributeSource source{nRead, nRead >= 0 ? QByteArray() : DescriptorPath(nOld)};
    if (!CopyAttributes(source, m_fd) || (nRead >= 0 && !CopyFlags(nRead, m_fd)))
        bKeepsAll = false;
    if (nRead >= 0)
        ::close(nRead);
    return bKeepsAll;
}

bool MCScratchFile::TakeFileOf(const MWalkedFile& old, nlink_t nOwnLinks)
{
    // A file that may not be read is looked at through its path handle.
    const int nRead = OpenWalkedFile(old, O_RDONLY);
    const bool bKeepsAll = TakeFileOf(nRead >= 0 ? nRead : old.nFile, nOwnLinks);
    if (nRead >= 0)
        ::close(nRead);
    return bKeepsAll;
}

bool MCScratchFile::TakeAccessOf(int nOld)
{
    constexpr char kAcl[] = "system.posix_acl_access";
    struct stat old { };
    struct stat mine { };
    if (m_fd < 0 || ::fstat(nOld, &old) != 0 || ::fstat(m_fd, &mine) != 0)
        return false;
    // Not the folder's default ACL; the old file's own only with its group.
    if (::fremovexattr(m_fd, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return Fail();
    const bool bGroup = mine.st_gid == old.st_gid || ::fchown(m_fd, uid_t(-1), old.st_gid) == 0;
    if (::fchmod(m_fd, bGroup ? (old.st_mode & 0777) : 0600) != 0)
        return Fail();
    if (!bGroup)
        return true;
    const int nRead = ReadableDescriptor(nOld);
    const MAttributeSource source{nRead, nRead >= 0 ? QByteArray() : DescriptorPath(nOld)};
    const bool bAcl = source.Get(kAcl, nullptr, 0) < 0 ? errno == ENODATA || errno == ENOTSUP
                                                       : CopyAttribute(source, kAcl, m_fd);
    if (nRead >= 0)
        ::close(nRead);
    if (!bAcl && (::fremovexattr(m_fd, kAcl), ::fchmod(m_fd, 0600) != 0))
        return Fail();
    return true;
}

bool MCScratchFile::Finish()
{
    if (m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        return Fail();
    SaveStep();
    // A named file is closed now (a network file system reports the last
    // write errors there; its own descriptor keeps holding it); an unnamed
    // one stays open until it is named.
    if (m_bCreated) {
        const bool bClosed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!bClosed)
            return Fail();
    }
    return true;
}

bool MCScratchFile::GiveName()
{
    if (m_bCreated)
        return true;
    if (m_fd < 0)
        return false;
    const QByteArray fdPath = DescriptorPath(m_fd);
    for (int nTry = 0; nTry < kScratchNameTries; ++nTry) {
        m_name = ScratchName();
        if (::linkat(AT_FDCWD, fdPath.constData(), m_nFolder, m_name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            // Still held by the lock of its descriptor.
            m_bCreated = true;
            SaveStep();
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_name.clear();
    return Fail();
}

bool MCScratchFile::RenameTo(const QByteArray& name)
{
    if (!GiveName())
        return false;
    m_bNamed = ::renameat(m_nFolder, m_name.constData(), m_nFolder, name.constData()) == 0;
    if (!m_bNamed)
        return Fail();
    Close();
    SaveStep();
    return true;
}

bool MCScratchFile::LinkTo(const QByteArray& name)
{
    if (!m_bCreated && m_fd >= 0) {
        // The unnamed file takes the name itself, or nothing.
        if (::linkat(
                AT_FDCWD, DescriptorPath(m_fd).constData(), m_nFolder, name.constData(), AT_SYMLINK_FOLLOW)
            != 0)
            return Fail();
        m_bNamed = true;
        Close();
        SaveStep();
        return true;
    }
    if (!m_bCreated)
        return false;
    if (::linkat(m_nFolder, m_name.constData(), m_nFolder, name.constData(), 0) == 0) {
        SaveStep();
        return true;
    }
    if (errno == EEXIST)
        return Fail();
    // A file system without hard links (FAT, for one) can still rename
    // without replacing.
    m_bNamed = ::renameat2(m_nFolder, m_name.constData(), m_nFolder, name.constData(), RENAME_NOREPLACE) == 0;
    if (!m_bNamed)
        return Fail();
    Close();
    SaveStep();
    return true;
}

bool WriteIntoFile(const MWalkedFile& target, QByteArrayView bytes, QString* pReason)
{
    if (target.nFile < 0 || !S_ISREG(target.file.st_mode)) {
        if (pReason)
            *pReason = target.nFile < 0 ? FileErrorText(ENOENT) : QString::fromLatin1(kReasonNotRegular);
        return false;
    }
    return WriteIntoTarget(target, bytes, pReason);
}

MSaveResult SaveFileContents(const QString& path, QByteArrayView bytes)
{
    MSaveResult result;
    const auto fail = [&result](const QString& strReason) {
        result.status = MSaveStatus::kFailed;
        result.strReason = strReason;
        return result;
    };
    // Into the file itself, where a new file cannot take its place.
    const auto writeInto = [&](const MWalkedFile& target) {
        QString strReason;
        if (!WriteIntoTarget(target, bytes, &strReason))
            return fail(strReason);
        result.status = MSaveStatus::kSaved;
        return result;
    };
    MWalkedFile target;
    MWalkFailure failure;
    if (!WalkToFile(QFile::encodeName(path), MLastLink::kFollow, target, &failure))
        return fail(failure.strReason);
    const bool bExists = target.nFile >= 0;
    if (bExists && S_ISDIR(target.file.st_mode))
        return fail(FileErrorText(EISDIR));
    if (bExists && !S_ISREG(target.file.st_mode))
        return fail(QString::fromLatin1(kReasonNotRegular));
    RemoveStaleScratchFiles(target.nFolder);
    MCScratchFile scratch(target.nFolder, bExists ? MScratchMode::kPrivate : MScratchMode::kUsual);
    if (!scratch.IsOpen()) {
        // A folder the user may not write to: the file itself may be writable.
        if (bExists && (scratch.ErrorNumber() == EACCES || scratch.ErrorNumber() == EPERM))
            return writeInto(target);
        return fail(scratch.Error());
    }
    if (bExists && !scratch.TakeFileOf(target))
        return writeInto(target);
    // A scratch file that cannot go again is named.
    const auto scratchLeft = [&](const QString& strReason, const QByteArray& left) {
        return left.isEmpty()
            ? strReason
            : QString::fromLatin1(kReasonScratchFileLeft)
                  .arg(strReason, PrintableName(QFile::decodeName(target.folderPath + left)));
    };
    const auto failScratch = [&] {
        const QString strError = scratch.Error();
        return fail(scratchLeft(strError, scratch.Discard()));
    };
    if (!scratch.Write(bytes) || !scratch.Finish())
        return failScratch();
    if (!scratch.RenameTo(target.name)) {
        // A folder that takes new files but lets none be replaced (its
        // flags could not be read): the file itself may be written.
        if (!bExists || scratch.ErrorNumber() != EPERM)
            return failScratch();
        const QByteArray left = scratch.Discard();
        writeInto(target);
        if (!result.IsInPlace())
            result.strReason = scratchLeft(result.strReason, left);
        return result;
    }
    if (!SyncFolder(target.nFolder)) {
        result.status = MSaveStatus::kFolderNotFlushed;
        result.strReason = QString::fromLatin1(kReasonFolderNotFlushed).arg(FileErrorText(errno));
        return result;
    }
    result.status = MSaveStatus::kSaved;
    return result;
}

bool ReplaceFileContents(const QString& path, QByteArrayView bytes, QString* pReason)
{
    const MSaveResult result = SaveFileContents(path, bytes);
    if (pReason)
        *pReason = result.strReason;
    return result.IsInPlace();
}

QString BlankReservedFileNameChars(QString text)
{
    for (QChar& c : text) {
        if (QStringView(u"\\/:<>*\"?|").contains(c))
            c = QLatin1Char(' ');
    }
    return text;
}
