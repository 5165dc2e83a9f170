#include "platform/FileSaving.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

QString FileErrorText(int nError)
{
    const char* pszText = ::strerrordesc_np(nError);
    return pszText ? QString::fromLatin1(pszText) : QStringLiteral("error %1").arg(nError);
}

MCScratchFile::MCScratchFile(const QByteArray& folder)
{
    static std::atomic<unsigned> s_nCounter{0};
    for (int nTry = 0; nTry < 100 && m_fd < 0; ++nTry) {
        m_path = folder + QByteArray(".halvora-") + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(s_nCounter.fetch_add(1));
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    m_bCreated = m_fd >= 0;
    if (!m_bCreated)
        Fail();
}

MCScratchFile::~MCScratchFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_bCreated && !m_bNamed)
        ::unlink(m_path.constData());
}

bool MCScratchFile::Fail()
{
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
    return true;
}

void MCScratchFile::TakeModeOf(const QByteArray& path)
{
    struct stat old { };
    if (m_fd < 0 || ::lstat(path.constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    // The owner first: a change of owner clears the set-user-id bits the mode
    // then gives back. Neither is possible everywhere (another user's file, a
    // FAT stick); the content is what counts.
    (void)!::fchown(m_fd, old.st_uid, old.st_gid);
    ::fchmod(m_fd, old.st_mode & 07777);
}

bool MCScratchFile::Finish()
{
    if (m_fd < 0)
        return false;
    const bool bSynced = ::fsync(m_fd) == 0;
    const int nSyncError = errno;
    const bool bClosed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!bSynced)
        errno = nSyncError;
    return (bSynced && bClosed) || Fail();
}

bool MCScratchFile::RenameTo(const QByteArray& target)
{
    m_bNamed = m_bCreated && ::rename(m_path.constData(), target.constData()) == 0;
    return m_bNamed || Fail();
}

bool MCScratchFile::LinkTo(const QByteArray& target)
{
    if (!m_bCreated)
        return false;
    if (::link(m_path.constData(), target.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return Fail();
    // A file system without hard links (FAT, for one) can still rename
    // without replacing.
    m_bNamed = ::renameat2(AT_FDCWD, m_path.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
    return m_bNamed || Fail();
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

    MCScratchFile scratch(FolderOf(target));
    if (!scratch.IsOpen() || !scratch.Write(bytes))
        return fail(scratch.Error());
    scratch.TakeModeOf(target);
    if (!scratch.Finish() || !scratch.RenameTo(target))
        return fail(scratch.Error());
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
