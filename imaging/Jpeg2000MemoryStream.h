#pragma once

// OpenJPEG reading a codestream held in memory.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <openjpeg.h>

// The bytes OpenJPEG reads and where it is in them; it must outlive the
// stream that reads them.
struct MJ2kMemorySource {
    const uint8_t* pData = nullptr;
    size_t nLength = 0;
    size_t nPos = 0;
};

struct MJ2kStreamDeleter {
    void operator()(opj_stream_t* p) const { opj_stream_destroy(p); }
};
using MJ2kStreamPtr = std::unique_ptr<opj_stream_t, MJ2kStreamDeleter>;

// An input stream over the source's bytes, read through a staging buffer of
// nChunk bytes (reads of at least that size go straight to their
// destination); it reads, skips and seeks within the bytes only. Null when
// out of memory.
MJ2kStreamPtr NewJpeg2000MemoryStream(MJ2kMemorySource* pSource, size_t nChunk);
