/*
 * Connects OpenJPEG's stream callbacks to a memory source. Reads, skips and seeks move the
 * source's position within its bytes and never past them. The factory registers all three
 * callbacks, with the source as user data and its length as the data length, so OpenJPEG can read
 * a whole codestream held in memory.
 */
#include "imaging/Jpeg2000MemoryStream.h"

#include <cstring>

namespace {

OPJ_SIZE_T ReadStream(void* pBuffer, OPJ_SIZE_T nBytes, void* pUser)
{
    auto* s = static_cast<MJ2kMemorySource*>(pUser);
    const size_t left = s->nLength - s->nPos;
    // At the end of the bytes, the read returns (OPJ_SIZE_T)-1, the value OpenJPEG's read callback
    // uses for end of stream; otherwise a short read returns what is left.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = nBytes < left ? nBytes : left;
    std::memcpy(pBuffer, s->pData + s->nPos, n);
    s->nPos += n;
    return n;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T nBytes, void* pUser)
{
    auto* s = static_cast<MJ2kMemorySource*>(pUser);
    if (nBytes < 0) {
        // A backward skip stops at the start and returns how far it went: from position 5, a skip
        // of -8 moves back 5 and returns -5.
        const size_t back = size_t(-nBytes) < s->nPos ? size_t(-nBytes) : s->nPos;
        s->nPos -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t left = s->nLength - s->nPos;
    // A forward skip also stops at the end: 10 bytes left and a skip of 50 returns 10.
    const size_t n = size_t(nBytes) < left ? size_t(nBytes) : left;
    s->nPos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL SeekStream(OPJ_OFF_T nPos, void* pUser)
{
    auto* s = static_cast<MJ2kMemorySource*>(pUser);
    if (nPos < 0 || uint64_t(nPos) > s->nLength)
        return OPJ_FALSE;
    s->nPos = size_t(nPos);
    return OPJ_TRUE;
}

} // namespace

MJ2kStreamPtr NewJpeg2000MemoryStream(MJ2kMemorySource* pSource, size_t nChunk)
{
    MJ2kStreamPtr stream(opj_stream_create(nChunk, OPJ_TRUE));
    if (!stream)
        return stream;
    opj_stream_set_read_function(stream.get(), ReadStream);
    opj_stream_set_skip_function(stream.get(), SkipStream);
    opj_stream_set_seek_function(stream.get(), SeekStream);
    opj_stream_set_user_data(stream.get(), pSource, nullptr);
    opj_stream_set_user_data_length(stream.get(), pSource->nLength);
    return stream;
}
