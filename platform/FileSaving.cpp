#include "platform/FileSaving.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype nSlash = path.lastIndexOf('/');
    return nSlash < 0 ? QByteArray("./") : path.left(nSlash + 1);
}

// The path a symbolic link at path leads to, links after links; the path
// itself when it is no link. A link that leads nowhere gives the path of the
// file it would create. Empty when the links go round in a circle.
QByteArray FollowLinks(QByteArray path)
{
    for (int nHops = 0; nHops < 40; ++nHops) {
        struct stat st { };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return path;
        target.truncate(n);
        path = target.startsWith('/') ? target : FolderOf(path) + target;
    }
    errno = ELOOP;
    return {};
}

MSaveStepHook g_saveStepHook = nullptr;

void SaveStep()
{
    if (g_saveStepHook)
        g_saveStepHook();
}

// Whether a file without a name can be given one: linkat() through the
// descriptor's entry in /proc (AT_EMPTY_PATH needs a privilege).
bool CanNameUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

QByteArray DescriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

QByteArray ScratchName(const QByteArray& folder)
{
    static std::atomic<unsigned> s_nCounter{0};
    return folder + QByteArray(".halvora-") + QByteArray::number(::getpid()) + '-'
        + QByteArray::number(s_nCounter.fetch_add(1));
}

// A scratch name: ".halvora-<pid>-<n>", and for the copy of a file's old
// bytes while they are overwritten ".halvora-<pid>-<n>-<dev>-<ino>" with the
// device and inode of that file.
struct MScratchName {
    pid_t pid = 0; // 0: no scratch name
    bool bCopyOf = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

MScratchName ParseScratchName(const char* pszName)
{
    constexpr std::string_view kPrefix = ".halvora-";
    std::string_view name(pszName);
    if (!name.starts_with(kPrefix))
        return {};
    name.remove_prefix(kPrefix.size());
    unsigned long long numbers[4] = {};
    int nNumbers = 0;
    while (nNumbers < 4) {
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), numbers[nNumbers]);
        if (ec != std::errc() || ptr == name.data())
            return {};
        ++nNumbers;
        name.remove_prefix(size_t(ptr - name.data()));
        if (name.empty())
            break;
        if (name.front() != '-')
            return {};
        name.remove_prefix(1);
    }
    if (!name.empty() || (nNumbers != 2 && nNumbers != 4) || numbers[0] == 0 || numbers[0] > INT_MAX)
        return {};
    MScratchName parsed;
    parsed.pid = pid_t(numbers[0]);
    parsed.bCopyOf = nNumbers == 4;
    parsed.dev = dev_t(numbers[2]);
    parsed.ino = ino_t(numbers[3]);
    return parsed;
}

// Writes the bytes from the start of the file; with bSteps one save step
// every 64 KiB (a file is torn between two).
bool WriteAllAt(int fd, QByteArrayView bytes, bool bSteps = false)
{
    constexpr qsizetype kStep = 65536;
    const char* p = bytes.data();
    qsizetype nLeft = bytes.size();
    off_t nOffset = 0;
    while (nLeft > 0) {
        if (bSteps && nOffset > 0 && nOffset % kStep == 0)
            SaveStep();
        const ssize_t n = ::pwrite(fd, p, size_t(bSteps ? std::min(nLeft, kStep) : nLeft), nOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        nLeft -= n;
        nOffset += n;
    }
    return true;
}

bool ReadAll(int fd, QByteArray& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
    }
}

// Copies the extended attributes of the file at path (ACLs among them) to the
// open file; false when one cannot be read or given.
bool CopyAttributes(const QByteArray& path, int fd)
{
    ssize_t nList = ::llistxattr(path.constData(), nullptr, 0);
    if (nList < 0)
        return errno == ENOTSUP;
    QByteArray names(nList + 1, '\0');
    nList = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
    if (nList < 0)
        return false;
    for (const QByteArray& name : names.left(nList).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t nValue = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        if (nValue < 0)
            return false;
        QByteArray value(nValue, '\0');
        const ssize_t nRead
            = ::lgetxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        if (nRead < 0 || ::fsetxattr(fd, name.constData(), value.constData(), size_t(nRead), 0) != 0)
            return false;
    }
    return true;
}

QByteArray TemporaryFolder()
{
    QByteArray folder = QFile::encodeName(QDir::tempPath());
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

} // namespace

void SetSaveStepHook(MSaveStepHook hook)
{
    g_saveStepHook = hook;
}

QString FileErrorText(int nError)
{
    const char* pszText = ::strerrordesc_np(nError);
    return pszText ? QString::fromLatin1(pszText) : QStringLiteral("error %1").arg(nError);
}

namespace {

// Puts the bytes of the copy back into the regular file of the folder with
// the copy's device and inode; false when there is none or that fails.
bool PutCopyBack(int nFolder, const char* pszCopy, const MScratchName& copyOf)
{
    DIR* pDir = ::fdopendir(::openat(nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!pDir)
        return false;
    QByteArray target;
    while (const dirent* pEntry = ::readdir(pDir)) {
        struct stat st { };
        if (pEntry->d_ino == copyOf.ino && ::fstatat(nFolder, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_dev == copyOf.dev && st.st_ino == copyOf.ino) {
            target = pEntry->d_name;
            break;
        }
    }
    ::closedir(pDir);
    if (target.isEmpty())
        return false;
    QByteArray old;
    const int nCopy = ::openat(nFolder, pszCopy, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool bRead = nCopy >= 0 && ReadAll(nCopy, old);
    if (nCopy >= 0)
        ::close(nCopy);
    const int fd = ::openat(nFolder, target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!bRead || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct stat st { };
    const bool bPut = ::fstat(fd, &st) == 0 && st.st_dev == copyOf.dev && st.st_ino == copyOf.ino
        && WriteAllAt(fd, old) && ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    return bPut;
}

} // namespace

void RemoveStaleScratchFiles(const QByteArray& folder)
{
    DIR* pDir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!pDir)
        return;
    const pid_t self = ::getpid();
    while (const dirent* pEntry = ::readdir(pDir)) {
        const MScratchName scratch = ParseScratchName(pEntry->d_name);
        if (scratch.pid <= 0 || scratch.pid == self || ::kill(scratch.pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(pDir), pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The old bytes of a file a killed process was writing into go back
        // into it; a copy whose file is not here stays.
        if (scratch.bCopyOf && !PutCopyBack(::dirfd(pDir), pEntry->d_name, scratch))
            continue;
        ::unlinkat(::dirfd(pDir), pEntry->d_name, 0);
    }
    ::closedir(pDir);
}

bool SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true; // a folder that may not be read cannot be flushed on its own
    const bool bSynced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    const int nError = errno;
    ::close(fd);
    SaveStep();
    errno = nError;
    return bSynced;
}

MCScratchFile::MCScratchFile(const QByteArray& folder, bool bNamed, const QByteArray& nameSuffix)
    : m_folder(folder)
{
    if (!bNamed && CanNameUnnamedFiles()) {
        m_fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            SaveStep();
            return;
        }
        // A file system without unnamed files: the file gets its name at once.
        if (errno != EOPNOTSUPP && errno != EISDIR) {
            Fail();
            return;
        }
    }
    for (int nTry = 0; nTry < 100 && m_fd < 0; ++nTry) {
        m_path = ScratchName(folder) + nameSuffix;
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    m_bCreated = m_fd >= 0;
    if (!m_bCreated) {
        m_path.clear();
        Fail();
    } else {
        SaveStep();
    }
}

MCScratchFile::~MCScratchFile()
{
    Close();
    if (m_bCreated && !m_bNamed)
        ::unlink(m_path.constData());
}

void MCScratchFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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

bool MCScratchFile::TakeFileOf(const QByteArray& path, nlink_t nOwnLinks)
{
    struct stat old { };
    struct stat mine { };
    if (m_fd < 0 || ::lstat(path.constData(), &old) != 0 || !S_ISREG(old.st_mode)
        || ::fstat(m_fd, &mine) != 0)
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
    if (!CopyAttributes(path, m_fd))
        bKeepsAll = false;
    return bKeepsAll;
}

bool MCScratchFile::Finish()
{
    if (m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        return Fail();
    SaveStep();
    // A named file is closed now (a network file system reports the last
    // write errors there); an unnamed one stays open until it is named.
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
    for (int nTry = 0; nTry < 100; ++nTry) {
        m_path = ScratchName(m_folder);
        if (::linkat(AT_FDCWD, fdPath.constData(), AT_FDCWD, m_path.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_bCreated = true;
            Close();
            SaveStep();
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_path.clear();
    return Fail();
}

bool MCScratchFile::RenameTo(const QByteArray& target)
{
    if (!GiveName())
        return false;
    m_bNamed = ::rename(m_path.constData(), target.constData()) == 0;
    if (!m_bNamed)
        return Fail();
    SaveStep();
    return true;
}

bool MCScratchFile::LinkTo(const QByteArray& target)
{
    if (!m_bCreated && m_fd >= 0) {
        // The unnamed file takes the name itself, or nothing.
        if (::linkat(
                AT_FDCWD, DescriptorPath(m_fd).constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW)
            != 0)
            return Fail();
        m_bNamed = true;
        Close();
        SaveStep();
        return true;
    }
    if (!m_bCreated)
        return false;
    if (::link(m_path.constData(), target.constData()) == 0) {
        SaveStep();
        return true;
    }
    if (errno == EEXIST)
        return Fail();
    // A file system without hard links (FAT, for one) can still rename
    // without replacing.
    m_bNamed = ::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
    if (!m_bNamed)
        return Fail();
    SaveStep();
    return true;
}

bool WriteIntoFile(const QByteArray& target, QByteArrayView bytes, QString* pReason)
{
    const auto fail = [pReason](int nError, const QString& strMore = QString()) {
        if (pReason)
            *pReason = FileErrorText(nError) + strMore;
        return false;
    };
    // Without O_NONBLOCK, open(2) of a pipe waits for a reader.
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    struct stat st { };
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || nFlags < 0
        || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        const int nError = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        if (pReason && nError == EINVAL)
            *pReason = QStringLiteral("Not a regular file");
        return nError == EINVAL ? false : fail(nError);
    }
    QByteArray old;
    if (!ReadAll(fd, old)) {
        const int nError = errno;
        ::close(fd);
        return fail(nError);
    }
    // The old bytes outlive the process in a copy: beside the file where the
    // folder allows, else in the user's temporary folder. The copy is named
    // after the file once it is complete: the next save into its folder puts
    // the old bytes back when this process is killed before it is done (an
    // incomplete copy is a mere scratch file).
    QByteArray copy;
    const QByteArray copyOf
        = '-' + QByteArray::number(qulonglong(st.st_dev)) + '-' + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray& folder : {FolderOf(target), TemporaryFolder()}) {
        MCScratchFile scratch(folder, true);
        const QByteArray named = scratch.Path() + copyOf;
        if (scratch.IsOpen() && scratch.Write(old) && scratch.Finish() && scratch.RenameTo(named)) {
            SyncFolder(folder);
            copy = named;
            break;
        }
    }
    const auto removeCopy = [&copy] {
        if (!copy.isEmpty())
            ::unlink(copy.constData());
    };
    // Room for the new bytes first, where the file system reserves it: a
    // full disk then refuses them before anything is overwritten.
    if (bytes.size() > old.size() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS && errno != EINVAL) {
        const int nError = errno;
        (void)!::ftruncate(fd, off_t(old.size()));
        ::close(fd);
        removeCopy();
        return fail(nError);
    }
    bool bWritten = WriteAllAt(fd, bytes, true);
    if (bWritten) {
        bWritten = ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
        SaveStep();
    }
    if (!bWritten) {
        const int nError = errno;
        const bool bRestored
            = WriteAllAt(fd, old) && ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (!bRestored && !copy.isEmpty())
            return fail(
                nError, QStringLiteral("; the old content is kept in %1").arg(QFile::decodeName(copy)));
        removeCopy();
        return fail(nError);
    }
    const bool bClosed = ::close(fd) == 0;
    const int nError = errno;
    removeCopy();
    SaveStep();
    return bClosed || fail(nError);
}

bool ReplaceFileContents(const QString& path, QByteArrayView bytes, QString* pReason)
{
    const auto fail = [pReason](const QString& strReason) {
        if (pReason)
            *pReason = strReason;
        return false;
    };
    const QByteArray target = FollowLinks(QFile::encodeName(path));
    if (target.isEmpty())
        return fail(FileErrorText(errno));
    struct stat old { };
    const bool bExists = ::stat(target.constData(), &old) == 0;
    if (bExists && !S_ISREG(old.st_mode))
        return fail(S_ISDIR(old.st_mode) ? FileErrorText(EISDIR) : QStringLiteral("Not a regular file"));

    const QByteArray folder = FolderOf(target);
    RemoveStaleScratchFiles(folder);
    MCScratchFile scratch(folder);
    if (!scratch.IsOpen()) {
        // A folder the user may not write to: the file itself may be writable.
        if (bExists && (scratch.ErrorNumber() == EACCES || scratch.ErrorNumber() == EPERM))
            return WriteIntoFile(target, bytes, pReason);
        return fail(scratch.Error());
    }
    if (bExists && !scratch.TakeFileOf(target))
        return WriteIntoFile(target, bytes, pReason);
    if (!scratch.Write(bytes) || !scratch.Finish() || !scratch.RenameTo(target))
        return fail(scratch.Error());
    if (!SyncFolder(folder))
        return fail(FileErrorText(errno));
    return true;
}

QString BlankReservedFileNameChars(QString text)
{
    for (QChar& c : text) {
        if (QStringView(u"\\/:<>*\"?|").contains(c))
            c = QLatin1Char(' ');
    }
    return text;
}
