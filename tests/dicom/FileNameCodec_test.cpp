// File names that are not UTF-8 survive the trip into text and back.

#include <gtest/gtest.h>

#include <QFile>

#include "dicom/FileNameCodec.h"

TEST(FileNameCodec, EveryNameComesBackAsTheSameBytes)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid; // valid UTF-8: decoded as Qt decodes it
    } rows[] = {
        {"ASCII", "IM000001", true},
        {"UTF-8 accent", "caf\xc3\xa9", true},
        {"UTF-8 four bytes", "\xf0\x9f\x98\x80.dcm", true},
        {"Latin-1 accent", "IM\xe9", false},
        {"Latin-1 in a folder", "\xc9TUDE/IM1", false},
        {"lone continuation byte", "a\x80z", false},
        {"cut sequence", "x\xe2\x82", false},
        {"overlong slash", "\xc0\xaf", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"all high bytes", QByteArray("\x80\xff\xfe\xc1", 4), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = DecodeFileName(row.bytes);
        EXPECT_EQ(EncodeFileName(text), row.bytes);
        EXPECT_EQ(HoldsUndecodedBytes(text), !row.valid);
        if (row.valid) {
            EXPECT_EQ(text, QString::fromUtf8(row.bytes));
            EXPECT_EQ(QFile::encodeName(text), row.bytes);
        }
    }
    // The valid part of a name stays readable; each stray byte is one character.
    EXPECT_EQ(DecodeFileName(QByteArray("caf\xc3\xa9-\xe9")).left(5), QString::fromUtf8("caf\xc3\xa9-"));
    EXPECT_EQ(DecodeFileName(QByteArray("caf\xc3\xa9-\xe9")).size(), 6);
    // A leading byte order mark is part of the name (Qt's decoding drops it).
    EXPECT_EQ(DecodeFileName(QByteArray("\xef\xbb\xbfIM")), QString(QChar(0xFEFF)) + "IM");
    EXPECT_EQ(EncodeFileName(DecodeFileName(QByteArray("\xef\xbb\xbfIM"))), QByteArray("\xef\xbb\xbfIM"));
    // A pair of surrogates (a character above U+FFFF) is no kept byte.
    EXPECT_EQ(EncodeFileName(QString::fromUtf8("\xf0\x90\x80\x80")), QByteArray("\xf0\x90\x80\x80"));
}

// Names shown to the user: kept bytes and control characters as \xHH, the
// rest (a character above U+FFFF included) as it is.
TEST(FileNameCodec, NamesForDisplay)
{
    EXPECT_EQ(FileNameForDisplay(DecodeFileName(QByteArray("A\xc4"
                                                           "B.DCM"))),
        "A\\xC4B.DCM");
    EXPECT_EQ(FileNameForDisplay(DecodeFileName(QByteArray("sub/x\xff\ny\x7f"))), "sub/x\\xFF\\x0Ay\\x7F");
    const QString readable = QString::fromUtf8("caf\xc3\xa9/\xf0\x9f\x98\x80.dcm");
    EXPECT_EQ(FileNameForDisplay(readable), readable);
}
