#pragma once

// Deflate streams made in the tests, as deflated data sets hold them.

#include <QByteArray>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace halvora::test {

// The bytes, then nZeros zero bytes, as one deflate stream: raw (as a deflated
// data set holds it) or, with bZlib, with the zlib header and checksum. With
// bLast false the stream stops at a byte boundary before its last block, with
// the window forgotten, so that another raw stream may follow it as its rest.
inline QByteArray Deflate(const QByteArray& bytes, size_t nZeros = 0, bool bZlib = false, bool bLast = true)
{
    z_stream z{};
    EXPECT_EQ(
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bZlib ? MAX_WBITS : -MAX_WBITS, 8, Z_RLE), Z_OK);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char chunk[1 << 16];
    auto pump = [&](const QByteArray& in, size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(bytes, size_t(bytes.size()), Z_NO_FLUSH);
    for (size_t n = nZeros; n > 0;) {
        const size_t nNow = std::min(n, size_t(zeros.size()));
        pump(zeros, nNow, Z_NO_FLUSH);
        n -= nNow;
    }
    pump(QByteArray(), 0, bLast ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    return out;
}

// nZeros zero bytes as the rest of a raw deflate stream whose first part
// ended at a byte boundary with its window forgotten (Deflate with bLast
// false), in milliseconds for gigabytes: one block of 1 MB of zeros that
// refers to nothing before it, repeated, then the remainder and the end.
inline QByteArray DeflatedZeros(uint64_t nZeros)
{
    constexpr size_t kChunk = 1 << 20;
    const QByteArray chunk = Deflate(QByteArray(), kChunk, false, false);
    QByteArray out;
    out.reserve(qsizetype((nZeros / kChunk + 1) * uint64_t(chunk.size())));
    for (uint64_t n = nZeros / kChunk; n > 0; --n)
        out += chunk;
    return out + Deflate(QByteArray(), size_t(nZeros % kChunk));
}

} // namespace halvora::test
