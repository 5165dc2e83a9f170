#pragma once

// Small helpers for working on files through descriptors, shared by the
// savers.

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

// The entry of an open descriptor in /proc, through which the system opens
// (or names) the very file it holds.
inline QByteArray DescriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Whether there is a /proc to reach files through their descriptors: a file
// without a name can then be given one (linkat() through /proc; AT_EMPTY_PATH
// needs a privilege).
inline bool CanNameUnnamedFiles()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

inline bool IsSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes all nBytes at nOffset; false (errno ENOSPC for a write that stores
// nothing) when not all of them were written.
inline bool WriteAt(int fd, const char* p, qint64 nBytes, qint64 nOffset)
{
    while (nBytes > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(nBytes), off_t(nOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        nBytes -= n;
        nOffset += n;
    }
    return true;
}
