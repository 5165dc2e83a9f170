#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "dicom/CodePage.h"
#include "dicom/DicomCharset.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

QString Decode(const QByteArray& bytes, const QString& charset)
{
    return DecodeCharsetString(bytes.constData(), charset);
}

QByteArray Encode(const QString& text, const QString& charset)
{
    MMallocPtr<char> bytes = EncodeCharsetString(text, charset);
    return bytes ? QByteArray(bytes.get()) : QByteArray("<null>");
}

// What a Person Name compares as: trailing pad blanks and empty trailing
// component groups dropped, as pydicom reports the components.
QString PersonNameComponents(QString text)
{
    while (text.endsWith(' ') || text.endsWith('='))
        text.chop(1);
    return text;
}

struct OracleName {
    QString file;
    QString charset;
    QByteArray raw;
    QString expected;
};

// Patient's Name of every charset file (and of our fixtures), raw and as pydicom decodes it.
QList<OracleName> PydicomPatientNames()
{
    const QByteArray script = R"(
import base64, glob, json, os, sys
import pydicom
rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.dcm'))):
    ds = pydicom.dcmread(path)
    if 'PatientName' not in ds:
        continue
    charset = ds.get('SpecificCharacterSet', '')
    charset = charset if isinstance(charset, str) else '\\'.join(charset)
    raw = ds.get_item(0x00100010).value
    rows.append([os.path.basename(path), charset, base64.b64encode(raw).decode(),
                 '='.join(ds.PatientName.components)])
print(json.dumps(rows))
)";
    QList<OracleName> names;
    for (const QString& dir : {PydicomFile("charset_files"), FixtureFile("charset")}) {
        const QByteArray output = RunTool(Python(), {"-c", QString::fromUtf8(script), dir});
        for (const QJsonValue& value : QJsonDocument::fromJson(output).array()) {
            const QJsonArray row = value.toArray();
            names.append({row[0].toString(), row[1].toString(),
                QByteArray::fromBase64(row[2].toString().toLatin1()), row[3].toString()});
        }
    }
    return names;
}

} // namespace

TEST(DicomCharset, CodePageTableOrder)
{
    const QList<QPair<QString, uint32_t>> rows = {
        {"", 0}, {"ISO_IR 6", 0}, {"ISO 2022 IR 6", 0}, {"ISO 2022 IR 58", 0}, {"ISO_IR 100", 28591},
        {" ISO_IR 100 ", 28591}, {"ISO_IR 138", 28598}, {"ISO_IR 13", 932}, {"ISO_IR 144", 28595},
        {"ISO_IR 148", 28599}, {"\\ISO 2022 IR 149", 949}, {"ISO_IR 192", 65001}, {"GB18030", 54936},
        {"ISO_IR 166", 874}, {"ISO 2022 IR 100\\ISO 2022 IR 87", 28591},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", 932}, {"\\ISO 2022 IR 87", 50222}, {"ISO 2022 IR 159", 50222},
        {"iso_ir 100", 0}, // case-sensitive
    };
    for (const auto& row : rows)
        EXPECT_EQ(CodePageFromCharset(row.first), row.second) << row.first.toStdString();
    for (uint32_t cp : {28591u, 28592u, 28593u, 28594u, 28595u, 28596u, 28597u, 28598u, 28599u, 874u, 932u,
             949u, 50222u, 54936u, 65001u, 0u})
        EXPECT_TRUE(IsCodePageAvailable(cp)) << cp;
}

TEST(DicomCharset, PatientNamesMatchPydicom)
{
    const QList<OracleName> names = PydicomPatientNames();
    ASSERT_GE(names.size(), 16);
    for (const OracleName& name : names) {
        SCOPED_TRACE(name.file.toStdString() + " [" + name.charset.toStdString() + "]");
        const QString decoded = Decode(name.raw, name.charset);
        EXPECT_EQ(PersonNameComponents(decoded), name.expected);
        // Every one of them comes back as the same text when encoded again.
        EXPECT_EQ(Decode(Encode(decoded, name.charset), name.charset), decoded);
    }
}

TEST(DicomCharset, Iso2022EncodingGivesTheFilesBytes)
{
    for (const OracleName& name : PydicomPatientNames()) {
        // Japanese as a whole (ISO 2022 IR 87) and Korean with its designations,
        // both as a whole and group by group.
        if (!QStringList{
                "chrH31.dcm", "chrJapMulti.dcm", "chrJapMultiExplicitIR6.dcm", "chrI2.dcm", "chrI2_ir6.dcm"}
                 .contains(name.file))
            continue;
        SCOPED_TRACE(name.file.toStdString());
        QByteArray raw = name.raw;
        if (raw.endsWith(' '))
            raw.chop(1);
        EXPECT_EQ(Encode(Decode(name.raw, name.charset).trimmed(), name.charset).toHex(' '), raw.toHex(' '));
    }
}

TEST(DicomCharset, MultiGroupRule)
{
    const QString jis = "ISO 2022 IR 6\\ISO 2022 IR 87";
    const QByteArray yamada("Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B");
    // Group 1 with the system code page, groups 2 and 3 with ISO 2022 JP.
    EXPECT_EQ(Decode(yamada, jis), QString::fromUtf8("Yamada^Tarou=山田^太郎=やまだ"));
    // A first value that is empty: the whole value with the first code page found.
    EXPECT_EQ(Decode(yamada, "\\ISO 2022 IR 87"), QString::fromUtf8("Yamada^Tarou=山田^太郎=やまだ"));
    // The system code page of group 1 is Windows-1252.
    EXPECT_EQ(Decode("\x80\x81=", jis), QString::fromUtf16(u"\u20AC\u0081="));

    // Separators survive both ways, empty groups included.
    for (const QByteArray& value : {QByteArray("Yamada^Tarou="), QByteArray("==\x1b$B;3ED\x1b(B"),
             QByteArray("A=\x1b$B;3ED\x1b(B=B=C")}) {
        SCOPED_TRACE(value.toStdString());
        const QString text = Decode(value, jis);
        EXPECT_EQ(text.count('='), value.count('='));
        EXPECT_EQ(Encode(text, jis), value);
    }
    // The rule does not look at the VR: any value with "=" is cut into groups.
    EXPECT_EQ(Decode("\xE9=\xE9", "ISO_IR 100\\ISO_IR 144"), QString::fromUtf8("é=щ"));
}

TEST(DicomCharset, KoreanDesignations)
{
    const QString korean = "\\ISO 2022 IR 149";
    // Designations are removed before decoding, also the ones at the end of a
    // value and the return to ASCII.
    EXPECT_EQ(Decode("\x1b$)C\xb1\xe8\xc8\xf1\xc1\xdf\x1b(B ", korean), QString::fromUtf8("김희중 "));
    EXPECT_EQ(Decode("\xb1\xe8\x1b$)C", korean), QString::fromUtf8("김"));
    // An incomplete escape stays.
    EXPECT_EQ(Decode("\xb1\xe8\x1b$", korean), QString::fromUtf8("김\x1b$"));
    // Encoding: none in the alphabetic group, one after the first "=" and after
    // each "^" of the later groups.
    EXPECT_EQ(Encode(QString::fromUtf8("Hong^Gildong=洪^吉洞"), korean),
        QByteArray("Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7"));
    // Without "=" each "^" gets one.
    EXPECT_EQ(Encode(QString::fromUtf8("홍^길동"), korean), QByteArray("\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf"));
}

TEST(DicomCharset, SilentSubstitution)
{
    // Undecodable bytes: one U+FFFD each.
    EXPECT_EQ(Decode("a\xff\xfe"
                     "b",
                  "ISO_IR 192"),
        QString::fromUtf16(u"a\uFFFD\uFFFDb"));
    EXPECT_EQ(Decode("a\xe2\x82", "ISO_IR 192"), QString::fromUtf16(u"a\uFFFD\uFFFD"));
    // Unencodable characters: one '?' each, a surrogate pair being one character.
    EXPECT_EQ(Encode(QString::fromUtf8("a€ü😀"), "ISO_IR 100"), QByteArray("a?\xfc?"));
    EXPECT_EQ(Encode(QString::fromUtf8("a€😀"), ""), QByteArray("a\x80?"));
    // ISO 2022 JP returns to ASCII before the '?' and at the end.
    EXPECT_EQ(
        Encode(QString::fromUtf8("山€田"), "\\ISO 2022 IR 87"), QByteArray("\x1b$B;3\x1b(B?\x1b$BED\x1b(B"));
}

TEST(DicomCharset, NulEndsTheValue)
{
    EXPECT_EQ(DecodeCharsetString(QByteArray("1.2.840\0", 8).constData(), ""), "1.2.840");
    EXPECT_EQ(DecodeCharsetString(nullptr, "ISO_IR 100"), "");
    EXPECT_EQ(DecodeWithCharset(nullptr, ""), "");
}

TEST(CodePage, Windows1252ByHand)
{
    QByteArray all;
    for (int c = 1; c < 256; ++c)
        all.append(static_cast<char>(c));
    const QString text = AnsiToText(all.constData(), all.size());
    EXPECT_EQ(text.at(0x80 - 1), QChar(0x20AC));
    EXPECT_EQ(text.at(0x96 - 1), QChar(0x2013));
    for (int c : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text.at(c - 1), QChar(c));
    EXPECT_EQ(TextToAnsi(text), all); // every byte round-trips
    // The C library's Windows-1252 agrees on the defined bytes.
    QByteArray defined = all;
    for (char c : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'})
        defined.replace(c, "");
    const QString path = ScratchDir("windows-1252") + "defined.bin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(defined);
    file.close();
    EXPECT_EQ(QString::fromUtf8(RunTool("/usr/bin/iconv", {"-f", "WINDOWS-1252", "-t", "UTF-8", path})),
        AnsiToText(defined.constData(), defined.size()));
}

TEST(CodePage, EachThreadHasItsOwnConverters)
{
    const QByteArray japanese("\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B");
    const QString expected = QString::fromUtf8("山田^太郎");
    std::atomic<int> nFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&]() {
            for (int i = 0; i < 2000; ++i) {
                if (DecodeCodePage(50222, japanese.constData(), japanese.size()) != expected)
                    ++nFailures;
                if (EncodeCodePage(50222, expected) != japanese)
                    ++nFailures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nFailures.load(), 0);
}
