// The layer under the study's binary files: fields as the bytes a reader in
// another language expects (written out here by hand) and the header that
// names a file's kind. Counts a file announces are checked by the lines
// file's reader (MprLinesFile_test).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <cmath>

#include "study/RecordFile.h"

namespace {

constexpr MCRecordFileKind kKind{0x01020304, 7, -2, "rec", "Records (*.rec)"};

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(RecordFile, FieldsAreLittleEndianWithoutPadding)
{
    MCRecordWriter out;
    out.PutHeader(kKind);
    out.PutInt32(-2);
    out.PutUInt32(0x89ABCDEF);
    out.PutUInt8(0xFE);
    out.PutDouble(1.5);
    out.PutDouble(-0.0);
    // Twelve header bytes (magic, version, format) are three little-endian 32-bit fields, then 4 +
    // 4 + 1 bytes, so the doubles start at offset 21 with no padding. 1.5 is 0x3FF8000000000000,
    // whose last two bytes are F8 3F; -0.0 sets only the sign bit, so its last byte is 0x80.
    const QByteArray expected = Bytes({4, 3, 2, 1, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, // header
        0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, // int32, uint32, uint8
        0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x80}); // 1.5, -0.0
    // Comparing hex strings makes a mismatch print readable bytes.
    EXPECT_EQ(out.Bytes().toHex(), expected.toHex());

    // QBuffer takes a pointer to a modifiable array, so the bytes are copied into a local first.
    QByteArray bytes = out.Bytes();
    QBuffer in(&bytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    MCRecordReader reader(in);
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t b = 0;
    double d1 = 0, d2 = 0;
    ASSERT_TRUE(reader.ReadHeader(kKind));
    ASSERT_TRUE(reader.ReadInt32(i) && reader.ReadUInt32(u) && reader.ReadUInt8(b));
    ASSERT_TRUE(reader.ReadDouble(d1) && reader.ReadDouble(d2));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x89ABCDEFu);
    EXPECT_EQ(b, 0xFE);
    EXPECT_EQ(d1, 1.5);
    // -0.0 equals 0.0 under ==, so signbit checks that the sign bit survived the round trip.
    EXPECT_TRUE(d2 == 0.0 && std::signbit(d2));
    // All 37 bytes are consumed, so a further one-byte read must fail.
    EXPECT_FALSE(reader.ReadUInt8(b)); // the end
}

TEST(RecordFile, HeaderNamesTheKind)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool bAccepted;
    };
    // Each rejected case changes one header field (magic, version 8, format with its top byte
    // 0x7F) or cuts the header to 11 or 0 bytes.
    const Case cases[] = {
        {"kind", Bytes({4, 3, 2, 1, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), true},
        {"magic", Bytes({5, 3, 2, 1, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), false},
        {"version", Bytes({4, 3, 2, 1, 8, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}), false},
        {"format", Bytes({4, 3, 2, 1, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0x7F}), false},
        {"short", Bytes({4, 3, 2, 1, 7, 0, 0, 0, 0xFE, 0xFF, 0xFF}), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer in(&bytes);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        MCRecordReader reader(in);
        EXPECT_EQ(reader.ReadHeader(kKind), c.bAccepted);
    }
}

TEST(RecordFile, ProposedNameBlanksWhatAPathCannotHoldAndAddsTheExtension)
{
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"Patient^Jane", "Patient^Jane.rec"},
        {"a\\b/c:d<e>f*g\"h?i|j", "a b c d e f g h i j.rec"},
        {"", ".rec"},
    };
    // Characters a path cannot hold become spaces, '^' is kept, and an empty title leaves only the
    // extension.
    for (const auto& c : cases)
        EXPECT_EQ(RecordFileName(QString::fromUtf8(c.title), kKind), QString::fromUtf8(c.name)) << c.title;
}

} // namespace
