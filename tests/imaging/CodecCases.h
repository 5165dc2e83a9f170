#pragma once

// The decoding cases written by tests/fixtures/make-codecs: input files, frame
// streams and the frames an independent decoder made of them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestData.h"

struct MCodecCase {
    QString strName;
    QString strCodec; // native, rle, jpeg, j2k, none
    int nRows = 0;
    int nColumns = 0;
    int nFrames = 0;
    int nBitsAllocated = 0;
    int nSamples = 0;
    int nPlanar = 0;
    int nTolerance = 0;

    QString File(const QString& suffix) const
    {
        return halvora::test::FixtureFile("codecs/" + strName + suffix);
    }
    QByteArray FrameStream(int i) const
    {
        return halvora::test::ReadAll(File(".frame" + QString::number(i)));
    }
    QByteArray ExpectedCodec() const { return halvora::test::ReadAll(File(".codec")); }
    QByteArray ExpectedPixels() const { return halvora::test::ReadAll(File(".pixels")); }
    size_t BytesPerSample() const { return size_t(nBitsAllocated) / 8; }
    size_t FrameBytes() const
    {
        return size_t(nRows) * size_t(nColumns) * size_t(nSamples) * BytesPerSample();
    }
};

inline std::vector<MCodecCase> CodecCases(const QString& codec = QString())
{
    std::vector<MCodecCase> cases;
    QFile file(halvora::test::FixtureFile("codecs/manifest.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return cases;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 9)
            continue;
        MCodecCase c;
        c.strName = QString::fromUtf8(f[0]);
        c.strCodec = QString::fromUtf8(f[1]);
        c.nRows = f[2].toInt();
        c.nColumns = f[3].toInt();
        c.nFrames = f[4].toInt();
        c.nBitsAllocated = f[5].toInt();
        c.nSamples = f[6].toInt();
        c.nPlanar = f[7].toInt();
        c.nTolerance = f[8].toInt();
        if (codec.isEmpty() || c.strCodec == codec)
            cases.push_back(c);
    }
    return cases;
}

// The fixture case of that name; a test failure when the manifest has none.
inline MCodecCase CodecCase(const QString& name)
{
    for (const MCodecCase& c : CodecCases())
        if (c.strName == name)
            return c;
    ADD_FAILURE() << "no fixture case " << name.toStdString();
    return {};
}

// The bytes of a stream or an expected-values file as the decoders take them.
inline const uint8_t* Data(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// The first position where two byte buffers differ by more than the tolerance
// (bytes compared one by one), or -1 when they agree.
inline long long FirstDifference(const uint8_t* a, const uint8_t* b, size_t n, int tolerance)
{
    for (size_t i = 0; i < n; ++i) {
        const int d = int(a[i]) - int(b[i]);
        if (d > tolerance || d < -tolerance)
            return (long long)i;
    }
    return -1;
}

// Deterministic damage for robustness tests: truncations and flipped bytes.
inline std::vector<QByteArray> DamagedCopies(const QByteArray& stream, int nFlips = 24)
{
    std::vector<QByteArray> copies;
    const int n = int(stream.size());
    for (int cut : {0, 1, 2, 4, 16, 64, 65, n / 4, n / 2, n - 2, n - 1})
        if (cut >= 0 && cut < n)
            copies.push_back(stream.left(cut));
    uint32_t seed = 0x9E3779B9u;
    for (int k = 0; k < nFlips && n > 0; ++k) {
        QByteArray copy = stream;
        for (int j = 0; j < 1 + k % 4; ++j) {
            seed = seed * 1664525u + 1013904223u;
            const int pos = int(seed % uint32_t(n));
            copy[pos] = char(uint8_t(copy[pos]) ^ uint8_t(seed >> 24 | 1));
        }
        copies.push_back(copy);
    }
    return copies;
}

// A JPEG 2000 codestream whose SIZ is rewritten to declare nComponents
// components, each like the first (nPrecision bits when given), with the
// rest of the stream as it was: the main header still reads, as in a crafted
// file whose stream promises thousands of components or deeper samples.
inline QByteArray Jpeg2000WithComponents(const QByteArray& stream, int nComponents, int nPrecision = 0)
{
    // SOC, SIZ marker, Lsiz; Csiz at 4 + 38, the components' triples after it.
    const auto be16 = [&](int at) { return int(uint8_t(stream[at])) << 8 | uint8_t(stream[at + 1]); };
    const int nOld = be16(4 + 36);
    QByteArray component = stream.mid(4 + 38, 3);
    if (nPrecision > 0)
        component[0] = char((uint8_t(component[0]) & 0x80) | (nPrecision - 1));
    const int nLength = 38 + 3 * nComponents;
    QByteArray out = stream.left(4);
    out.append(char(nLength >> 8)).append(char(nLength & 0xFF));
    out.append(stream.mid(6, 34));
    out.append(char(nComponents >> 8)).append(char(nComponents & 0xFF));
    for (int c = 0; c < nComponents; ++c)
        out.append(component);
    out.append(stream.mid(4 + 38 + 3 * nOld));
    return out;
}
