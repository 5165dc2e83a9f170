#pragma once

// Data sets of the Deflated Explicit VR Little Endian transfer syntax: every
// byte after the File Meta group is one raw deflate stream (no zlib header, no
// checksum trailer), padded with a NUL byte to an even length. The stream
// inflates to an Explicit VR Little Endian data set.

#include <QString>

#include <cstdint>
#include <memory>

#include "platform/Memory.h"

class CDicomByteSource;

// The most bytes deflate makes of one byte of its stream.
inline constexpr uint64_t kMostInflatedPerByte = 1032;

// Inflates the stream that starts at nStart of the source, as far as its
// reader asks: the bytes of the file before the stream, followed by the
// stream inflated, so that offsets past the stream's start count as in the
// file written uncompressed. The buffer grows in steps, each held against the
// memory that is available (FitsReadMemory) before it is allocated, so a
// small stream that inflates to gigabytes is refused with a reason. Bytes
// after the end of the stream are ignored.
class CDataSetInflater {
public:
    CDataSetInflater(CDicomByteSource& source, uint64_t nStart);
    ~CDataSetInflater();
    CDataSetInflater(const CDataSetInflater&) = delete;
    CDataSetInflater& operator=(const CDataSetInflater&) = delete;

    // Inflates until the bytes held reach nSize or the stream ends (all of
    // it: UINT64_MAX). False, with the reason in GetError, when the stream
    // does not inflate or the memory is not there.
    bool InflateTo(uint64_t nSize);
    // The stream has ended: every byte it holds is held.
    bool IsComplete() const { return m_bComplete; }
    const unsigned char* GetBytes() const { return m_pBytes.get(); }
    uint64_t GetSize() const { return m_nSize; }
    // What the whole stream inflates to at most (kMostInflatedPerByte).
    uint64_t GetMostSize() const;
    const QString& GetError() const { return m_strError; }

private:
    bool Start();
    bool Fail(const QString& strReason);

    CDicomByteSource& m_source;
    uint64_t m_nStart;
    struct Stream;
    std::unique_ptr<Stream> m_pStream; // null until the first InflateTo
    std::unique_ptr<unsigned char[]> m_pInput;
    uint64_t m_nInputOffset;
    MMallocPtr<unsigned char> m_pBytes;
    uint64_t m_nCapacity = 0;
    uint64_t m_nSize = 0;
    bool m_bComplete = false;
    QString m_strError;
};

// The bytes inflated from deflated data sets by this process so far: what a
// read or a folder scan of deflated files costs, for tests and benchmarks.
uint64_t InflatedByteCount();
