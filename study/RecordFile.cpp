/*
 * Encodes and decodes the fixed-width, little-endian fields of record files. The writer appends
 * each field's bytes to one growing byte array. The reader asks the device for exactly a field's
 * size, so a short read fails the whole field. Doubles are stored as their 64-bit pattern. The
 * header is three int32 fields, written and compared in the same order.
 */
#include "study/RecordFile.h"

#include "platform/FileSaving.h"

#include <QIODevice>
#include <QtEndian>

#include <bit>

namespace {

template <typename T> void PutLittleEndian(QByteArray& out, T v)
{
    char bytes[sizeof(T)];
    qToLittleEndian(v, bytes);
    out.append(bytes, sizeof(T));
}

// Returns false without touching v when fewer than sizeof(T) bytes arrive, so on a truncated file
// the caller's variable keeps its previous value.
template <typename T> bool ReadLittleEndian(MCRecordReader& reader, T& v)
{
    char bytes[sizeof(T)];
    if (!reader.ReadBytes(bytes, sizeof(T)))
        return false;
    v = qFromLittleEndian<T>(bytes);
    return true;
}

} // namespace

void MCRecordWriter::PutInt32(int32_t v)
{
    PutLittleEndian(m_bytes, v);
}

void MCRecordWriter::PutUInt32(uint32_t v)
{
    PutLittleEndian(m_bytes, v);
}

void MCRecordWriter::PutUInt8(uint8_t v)
{
    m_bytes.append(char(v));
}

void MCRecordWriter::PutDouble(double v)
{
    // The double goes through its bit pattern, so every bit, including a NaN payload and the sign
    // of zero, comes back unchanged in ReadDouble.
    PutLittleEndian(m_bytes, std::bit_cast<uint64_t>(v));
}

void MCRecordWriter::PutHeader(const MCRecordFileKind& kind)
{
    PutInt32(kind.nMagic);
    PutInt32(kind.nVersion);
    PutInt32(kind.nFormat);
}

bool MCRecordReader::ReadBytes(char* p, int64_t n)
{
    return m_in.read(p, n) == n;
}

bool MCRecordReader::ReadInt32(int32_t& v)
{
    return ReadLittleEndian(*this, v);
}

bool MCRecordReader::ReadUInt32(uint32_t& v)
{
    return ReadLittleEndian(*this, v);
}

bool MCRecordReader::ReadUInt8(uint8_t& v)
{
    char c = 0;
    if (!ReadBytes(&c, 1))
        return false;
    v = uint8_t(c);
    return true;
}

bool MCRecordReader::ReadDouble(double& v)
{
    uint64_t bits = 0;
    if (!ReadLittleEndian(*this, bits))
        return false;
    v = std::bit_cast<double>(bits);
    return true;
}

bool MCRecordReader::ReadHeader(const MCRecordFileKind& kind)
{
    int32_t magic = 0, version = 0, format = 0;
    // The && chain stops at the first missing or mismatched field, so after a wrong magic neither
    // the version nor the format is read.
    return ReadInt32(magic) && magic == kind.nMagic && ReadInt32(version) && version == kind.nVersion
        && ReadInt32(format) && format == kind.nFormat;
}

QString RecordFileName(const QString& title, const MCRecordFileKind& kind)
{
    return BlankReservedFileNameChars(title) + QLatin1Char('.') + QLatin1String(kind.pszExtension);
}
