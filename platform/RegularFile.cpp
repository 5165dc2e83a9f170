/*
 * Opens a path for reading only when it is a regular file. A path handle is taken and checked with
 * fstat first. The file that handle holds is then reopened through /proc/self/fd, or by the path
 * where /proc is missing. The opened descriptor must match the handle's device and inode.
 * OpenRegularFileForReading hands the descriptor to a QFile that closes it.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFileOfHandle(int nHandle, const QByteArray& path, struct stat* pOpened)
{
    struct stat handleStat { };
    if (nHandle < 0 || ::fstat(nHandle, &handleStat) != 0 || !S_ISREG(handleStat.st_mode))
        return -1;
    // Without O_NONBLOCK, open(2) of a pipe swapped in meanwhile would wait
    // for a writer.
    const QByteArray handlePath = "/proc/self/fd/" + QByteArray::number(nHandle);
    int fd = ::open(handlePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The path is retried only when /proc itself is missing, not when the handle's entry alone
    // fails; the inode check below rejects a path that now leads elsewhere.
    if (fd < 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Of the status flags F_SETFL changes the open set only O_NONBLOCK: the
    // descriptor blocks as usual without it.
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != handleStat.st_dev
        || st.st_ino != handleStat.st_ino || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    if (pOpened != nullptr)
        *pOpened = st;
    return fd;
}

int OpenRegularFileDescriptor(const QByteArray& path, struct stat* pOpened)
{
    const int nHandle = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (nHandle < 0)
        return -1;
    const int fd = OpenRegularFileOfHandle(nHandle, path, pOpened);
    ::close(nHandle);
    return fd;
}

bool OpenRegularFileForReading(QFile& file, const QString& path)
{
    const int fd = OpenRegularFileDescriptor(QFile::encodeName(path));
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
