#include "dicom/CDicomByteSource.h"

#include "dicom/FileNameCodec.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where an empty memory source points, so that it is never null.
const unsigned char kNoBytes = 0;

} // namespace

CDicomByteSource::CDicomByteSource(const void* pData, std::uint64_t nSize)
    : m_bOpen(true)
    , m_nSize(pData ? nSize : 0)
    , m_pMemory(pData ? static_cast<const unsigned char*>(pData) : &kNoBytes)
{
}

void CDicomByteSource::TakeDescriptor(int fd, const struct stat& opened)
{
    m_fd = fd;
    // Only regular files are read: a folder, a pipe or a device holds no data
    // set (and reading a pipe would block).
    if (fd >= 0 && S_ISREG(opened.st_mode)) {
        m_nSize = opened.st_size > 0 ? static_cast<std::uint64_t>(opened.st_size) : 0;
        m_bOpen = true;
    }
}

CDicomByteSource::CDicomByteSource(const QString& strPath, const QByteArray& fileSetRoot)
{
    if (strPath.isEmpty())
        return;
    const QByteArray path = EncodeFileName(strPath);
    if (fileSetRoot.isEmpty()) {
        struct stat opened { };
        const int fd = OpenRegularFileDescriptor(path, &opened);
        TakeDescriptor(fd, opened);
        return;
    }
    // The handle resolves the path once; its link in /proc names the file it
    // holds, and opening that link opens that very file. Without /proc the
    // path's real path (every link resolved) is checked, and taken only when
    // it leads to the file the handle holds.
    int fd = -1;
    struct stat opened { };
    const int nHandle = ::open(path.constData(), O_PATH | O_CLOEXEC);
    struct stat st { };
    if (nHandle >= 0 && ::fstat(nHandle, &st) == 0 && S_ISREG(st.st_mode)) {
        const QByteArray handlePath = "/proc/self/fd/" + QByteArray::number(nHandle);
        char real[PATH_MAX + 1];
        const ssize_t nReal = ::readlink(handlePath.constData(), real, sizeof real - 1);
        QByteArray realPath;
        if (nReal > 0) {
            realPath = QByteArray(real, qsizetype(nReal));
        } else if (::realpath(path.constData(), real) != nullptr) {
            struct stat realStat { };
            if (::stat(real, &realStat) == 0 && realStat.st_dev == st.st_dev && realStat.st_ino == st.st_ino)
                realPath = real;
        }
        if (realPath.isEmpty())
            m_bUncheckable = true;
        else if (realPath.startsWith(fileSetRoot))
            fd = OpenRegularFileOfHandle(nHandle, realPath, &opened);
        else
            m_bOutsideFileSet = true;
    }
    if (nHandle >= 0)
        ::close(nHandle);
    TakeDescriptor(fd, opened);
}

CDicomByteSource::~CDicomByteSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CDicomByteSource::ReadFile(std::uint64_t nOffset, void* pDest, std::size_t n)
{
    auto* pOut = static_cast<unsigned char*>(pDest);
    while (n > 0) {
        const ssize_t nRead = ::pread(m_fd, pOut, n, static_cast<off_t>(nOffset));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0) {
            m_nLastReadError = nRead < 0 ? errno : 0;
            return false;
        }
        pOut += nRead;
        nOffset += static_cast<std::uint64_t>(nRead);
        n -= static_cast<std::size_t>(nRead);
    }
    return true;
}

bool CDicomByteSource::FillWindow(std::uint64_t nOffset, std::size_t nNeeded)
{
    // The first window is small (most headers fit in it); each refill doubles
    // it up to the full read-ahead.
    const std::size_t nWant = nNeeded > m_nNextWindow ? nNeeded : m_nNextWindow;
    if (m_nNextWindow < kReadAhead)
        m_nNextWindow *= 2;
    const std::uint64_t nRest = m_nSize - nOffset;
    const std::size_t nLength = nRest < nWant ? static_cast<std::size_t>(nRest) : nWant;
    m_nWindowLength = 0;
    if (m_nWindowCapacity < nLength) {
        // Not cleared: the read fills what is used.
        m_window.reset();
        m_nWindowCapacity = 0;
        m_window = std::make_unique_for_overwrite<unsigned char[]>(nLength);
        m_nWindowCapacity = nLength;
    }
    if (!ReadFile(nOffset, m_window.get(), nLength))
        return false;
    m_nWindowStart = nOffset;
    m_nWindowLength = nLength;
    return true;
}

const unsigned char* CDicomByteSource::Peek(std::uint64_t nOffset, std::size_t n)
{
    if (!m_bOpen || nOffset > m_nSize || n > m_nSize - nOffset) {
        m_nLastReadError = 0;
        return nullptr;
    }
    if (m_pMemory)
        return m_pMemory + nOffset;
    if (nOffset < m_nWindowStart || nOffset - m_nWindowStart + n > m_nWindowLength) {
        if (!FillWindow(nOffset, n))
            return nullptr;
    }
    return m_window.get() + (nOffset - m_nWindowStart);
}

bool CDicomByteSource::ReadAt(std::uint64_t nOffset, void* pDest, std::size_t n)
{
    if (n == 0)
        return true;
    if (!m_bOpen || nOffset > m_nSize || n > m_nSize - nOffset) {
        m_nLastReadError = 0;
        return false;
    }
    if (m_pMemory) {
        std::memcpy(pDest, m_pMemory + nOffset, n);
        return true;
    }
    // Bytes already in the window are copied; a large remainder is read
    // straight into the destination, a small one through the window.
    auto* pOut = static_cast<unsigned char*>(pDest);
    if (nOffset >= m_nWindowStart && nOffset < m_nWindowStart + m_nWindowLength) {
        const std::size_t nHave = static_cast<std::size_t>(m_nWindowStart + m_nWindowLength - nOffset);
        const std::size_t nTake = nHave < n ? nHave : n;
        std::memcpy(pOut, m_window.get() + (nOffset - m_nWindowStart), nTake);
        pOut += nTake;
        nOffset += nTake;
        n -= nTake;
        if (n == 0)
            return true;
    }
    if (n >= kReadAhead)
        return ReadFile(nOffset, pOut, n);
    const unsigned char* pBytes = Peek(nOffset, n);
    if (!pBytes)
        return false;
    std::memcpy(pOut, pBytes, n);
    return true;
}

bool CDicomByteSource::LoadWhole()
{
    if (!m_bOpen)
        return false;
    if (m_pMemory)
        return true;
    if (m_nSize == 0) {
        m_pMemory = &kNoBytes;
        return true;
    }
    // Not cleared: the read fills all of it.
    try {
        m_whole = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(m_nSize));
    } catch (const std::bad_alloc&) {
        m_nLastReadError = ENOMEM;
        return false;
    }
    if (!ReadFile(0, m_whole.get(), static_cast<std::size_t>(m_nSize))) {
        m_whole.reset();
        return false;
    }
    m_pMemory = m_whole.get();
    return true;
}
