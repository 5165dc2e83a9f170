#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

struct stat;

// Where the reader takes a data set's bytes from: an open file, read through a
// read-ahead window so that peeks and small reads cost no system call, or a
// block of memory (a file already loaded, a test buffer, a fuzzer input).
// Positions and sizes are 64-bit.
class CDicomByteSource {
public:
    static constexpr std::size_t kReadAhead = 64 * 1024;
    static constexpr std::size_t kFirstWindow = 8 * 1024;

    // Memory source over bytes the caller keeps alive; they are not copied.
    CDicomByteSource(const void* pData, std::uint64_t nSize);
    ~CDicomByteSource();
    CDicomByteSource(const CDicomByteSource&) = delete;
    CDicomByteSource& operator=(const CDicomByteSource&) = delete;

    // Opens a file for reading (the path goes through EncodeFileName);
    // IsOpen() tells whether that worked. fileSetRoot is the real path of the
    // root folder of the file set the file belongs to (ending in '/'; empty
    // for a file that may lie anywhere): the file is then taken by a path
    // handle first, which opens nothing; it is opened for reading through
    // that handle only when it is a regular file whose real path, links
    // resolved, lies below the root. So the file read is the file checked,
    // whatever link is swapped in meanwhile.
    CDicomByteSource(const QString& strPath, const QByteArray& fileSetRoot);

    bool IsOpen() const { return m_bOpen; }
    // The file was not opened because it lies outside its file set.
    bool IsOutsideFileSet() const { return m_bOutsideFileSet; }
    // The file was not opened because where it lies cannot be told here
    // (neither /proc nor its real path can be had).
    bool IsFileSetUncheckable() const { return m_bUncheckable; }
    std::uint64_t GetSize() const { return m_nSize; }

    // n bytes at the offset, valid until the next call on this source; null
    // when they lie beyond the end or the file read comes up short.
    const unsigned char* Peek(std::uint64_t nOffset, std::size_t n);
    // Copies n bytes at the offset into pDest; false on a short read. Large
    // reads go straight from the file into pDest.
    bool ReadAt(std::uint64_t nOffset, void* pDest, std::size_t n);
    // Why the last Peek or ReadAt that came up short did: the errno of the
    // failed read, 0 when the file ended before its size said (it shrank
    // while read) or the bytes lie beyond its end.
    int GetLastReadError() const { return m_nLastReadError; }
    // Loads the whole file into memory, so later reads are copies; false (and
    // the source stays a file source) when the memory is not there or the read
    // comes up short.
    bool LoadWhole();

private:
    // Takes the descriptor the source opened (or -1) with its status: open
    // when it is a regular file. The source closes it.
    void TakeDescriptor(int fd, const struct stat& opened);
    bool ReadFile(std::uint64_t nOffset, void* pDest, std::size_t n);
    bool FillWindow(std::uint64_t nOffset, std::size_t nNeeded);

    bool m_bOpen = false;
    bool m_bOutsideFileSet = false;
    bool m_bUncheckable = false;
    int m_fd = -1;
    std::uint64_t m_nSize = 0;
    const unsigned char* m_pMemory = nullptr;
    std::unique_ptr<unsigned char[]> m_whole;
    std::unique_ptr<unsigned char[]> m_window;
    std::size_t m_nWindowCapacity = 0;
    std::uint64_t m_nWindowStart = 0;
    std::size_t m_nWindowLength = 0;
    std::size_t m_nNextWindow = kFirstWindow;
    int m_nLastReadError = 0;
};
