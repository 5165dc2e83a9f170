#pragma once

// Scratch files of a fuzz target: the loader reads paths, so each input is
// written to one file of the process's own scratch folder, created on first use
// under $TMPDIR (or /tmp) and never cleaned up by the run itself.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

// The scratch folder of this process, ending in '/'.
inline const QString& ScratchFolder()
{
    static const QString folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        QByteArray pattern = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/halvora-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            std::abort();
        return QString::fromLocal8Bit(made) + '/';
    }();
    return folder;
}

// Writes the bytes to the named file of the scratch folder (replacing it) and
// returns its path.
inline QString WriteScratchFile(const char* name, const uint8_t* pData, size_t nSize)
{
    const QString path = ScratchFolder() + QLatin1String(name);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < nSize) {
        const ssize_t n = ::write(fd, pData + done, nSize - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

} // namespace fuzz
