#pragma once

// The layer under the study's own binary files (the MPR lines file and any
// like it): little-endian fields with no padding, a header of three int32
// (magic, version, format) that names the kind of file, reading that gives
// each field whole or fails (a codec reads the records a count announces one
// by one, so a count beyond the records present ends at the cut), and the
// name a file is proposed under. Files are opened and
// saved through platform/RegularFile.h and platform/FileSaving.h.
//
// A file kind is described once (MCRecordFileKind); its codec writes and reads
// the body with MCRecordWriter and MCRecordReader, and the view's file
// commands (choosers, default extension, messages) work from the same
// description.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

// One kind of record file: its header, the extension it is proposed with and
// the chooser's filter for it.
struct MCRecordFileKind {
    int32_t nMagic;
    int32_t nVersion;
    int32_t nFormat;
    const char* pszExtension; // without the dot
    const char* pszFilter; // the file choosers' filter, e.g. "Curved MPR File (*.mpr)"
};

// How reading a record file ended.
enum class RecordFileStatus {
    kOk,
    kCannotOpen, // the file could not be opened, created or written
    kInvalidType, // magic, version or format missing or wrong
    kPartial, // the file ends inside the header's counts or inside a record
    kNoMemory, // what the file holds could not be built
};

// Appends fields to the bytes of a file, little-endian.
class MCRecordWriter {
public:
    void PutInt32(int32_t v);
    void PutUInt32(uint32_t v);
    void PutUInt8(uint8_t v);
    void PutDouble(double v);
    // The kind's magic, version and format.
    void PutHeader(const MCRecordFileKind& kind);

    const QByteArray& Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads whole fields from a device: each read delivers all its bytes or
// fails (and the reader stays failed at the end of the file).
class MCRecordReader {
public:
    explicit MCRecordReader(QIODevice& in)
        : m_in(in)
    {
    }

    bool ReadInt32(int32_t& v);
    bool ReadUInt32(uint32_t& v);
    bool ReadUInt8(uint8_t& v);
    bool ReadDouble(double& v);
    bool ReadBytes(char* p, int64_t n);
    // False (nothing more read) unless the next three fields are the kind's
    // magic, version and format.
    bool ReadHeader(const MCRecordFileKind& kind);

private:
    QIODevice& m_in;
};

// The name a file of the kind is proposed under: the title with each of
// \ / : < > * " ? | replaced by a blank, then the kind's extension.
QString RecordFileName(const QString& title, const MCRecordFileKind& kind);
