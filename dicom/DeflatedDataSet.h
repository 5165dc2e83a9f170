#pragma once

// Data sets of the Deflated Explicit VR Little Endian transfer syntax: every
// byte after the File Meta group is one raw deflate stream (no zlib header, no
// checksum trailer), padded with a NUL byte to an even length. The stream
// inflates to an Explicit VR Little Endian data set.

#include <QString>

#include <cstdint>

#include "platform/Memory.h"

class CDicomByteSource;

inline constexpr char kDeflatedExplicitVRLittleEndian[] = "1.2.840.10008.1.2.1.99";

// The bytes of the file before the stream, followed by the stream inflated:
// offsets past the stream's start count as in the file written uncompressed.
struct MInflatedDataSet {
    MMallocPtr<unsigned char> pBytes;
    uint64_t nSize = 0;
    // Empty when the stream inflated; otherwise why it did not (pBytes null).
    QString strError;
};

// Inflates the stream that starts at nStart of the source. The buffer grows in
// steps, each held against the memory that is available (FitsReadMemory)
// before it is allocated, so a small stream that inflates to gigabytes is
// refused with a reason. Bytes after the end of the stream are ignored.
MInflatedDataSet InflateDataSet(CDicomByteSource& source, uint64_t nStart);
