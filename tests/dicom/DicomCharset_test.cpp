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
    // Every code page of the table converts on this system: a character of
    // its own decodes as Python's codec of that code page decodes it.
    const struct {
        uint32_t cp;
        QByteArray bytes;
        char16_t expected;
    } decoded[] = {
        {28591, "\xE9", u'\u00E9'},
        {28592, "\xB1", u'\u0105'},
        {28593, "\xA1", u'\u0126'},
        {28594, "\xA2", u'\u0138'},
        {28595, "\xB0", u'\u0410'},
        {28596, "\xC7", u'\u0627'},
        {28597, "\xC1", u'\u0391'},
        {28598, "\xE0", u'\u05D0'},
        {28599, "\xFD", u'\u0131'},
        {874, "\xA1", u'\u0E01'},
        {932, "\x82\xA0", u'\u3042'},
        {949, "\xB0\xA1", u'\uAC00'},
        {50222, "\x1B$B$\"\x1B(B", u'\u3042'},
        {54936, "\xC4\xE3", u'\u4F60'},
        {65001, "\xC3\xA9", u'\u00E9'},
        {0, "\x80", u'\u20AC'},
    };
    for (const auto& row : decoded)
        EXPECT_EQ(DecodeCodePage(row.cp, row.bytes.constData(), size_t(row.bytes.size())),
            QString(QChar(row.expected)))
            << row.cp;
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

namespace {

// One code page of the decoder: a valid character, a sequence it refuses
// (none where every byte is a character), a sequence cut short and what the
// cut sequence gives when a blank follows it.
struct CodePageRow {
    uint32_t nCodePage;
    QByteArray valid;
    QString validText;
    QByteArray refused;
    QByteArray cut;
    int nCutReplacements;
    QString cutThenBlank;
};

QString Replacements(int n)
{
    return QString(n, QChar(0xFFFD));
}

QString U(const char16_t* pszText)
{
    return QString::fromUtf16(pszText);
}

QString DecodeAll(uint32_t nCodePage, const QByteArray& bytes)
{
    return DecodeCodePage(nCodePage, bytes.constData(), size_t(bytes.size()));
}

} // namespace

// Every code page the character sets map to, with valid, refused and cut
// sequences at the start, in the middle and at the end of a value: a refused
// sequence gives one U+FFFD and the bytes after it keep their meaning, even
// where the converter takes an unassigned code before refusing it (A2 E8
// under 949); a sequence cut short by the end gives one U+FFFD per byte.
TEST(CodePage, InvalidAndCutSequencesInEveryCodePage)
{
    const QString r = Replacements(1);
    const QList<CodePageRow> rows = {
        {0, "\x80", U(u"\u20AC"), {}, {}, 0, {}},
        {28591, "\xE9", U(u"\u00E9"), {}, {}, 0, {}},
        {28592, "\xB1", U(u"\u0105"), {}, {}, 0, {}},
        {28593, "\xA1", U(u"\u0126"), "\xA5", {}, 0, {}},
        {28594, "\xA1", U(u"\u0104"), {}, {}, 0, {}},
        {28595, "\xB4", U(u"\u0414"), {}, {}, 0, {}},
        {28596, "\xC7", U(u"\u0627"), "\xA1", {}, 0, {}},
        {28597, "\xE1", U(u"\u03B1"), "\xAE", {}, 0, {}},
        {28598, "\xE0", U(u"\u05D0"), "\xBF", {}, 0, {}},
        {28599, "\xFD", U(u"\u0131"), {}, {}, 0, {}},
        {874, "\xA1", U(u"\u0E01"), "\xDB", {}, 0, {}},
        {932, "\x93\xFA", U(u"\u65E5"), "\xFD", "\x93", 1, r + " "},
        {949, "\xB1\xE8", U(u"\uAE40"), "\xA2\xE8", "\xB1", 1, r + " "},
        {54936, "\x95\x32\x82\x36", U(u"\U00020000"), "\xFF", "\x81\x30\x81", 3, r + "0" + r + " "},
        {65001, "\xF0\x9F\x98\x80", U(u"\U0001F600"), "\xFF", "\xE2\x82", 2, r + r + " "},
        // The escape sequence is taken; the half character after it is cut.
        {50222, "\x1B$B;3\x1B(B", U(u"\u5C71"), "\x80", "\x1B$B;", 1, r + " "},
    };
    for (const CodePageRow& row : rows) {
        SCOPED_TRACE(row.nCodePage);
        const QByteArray& v = row.valid;
        const QString& t = row.validText;
        QList<QPair<QByteArray, QString>> cases = {
            {v, t},
            {v + "A", t + "A"},
            {"A" + v + "B", "A" + t + "B"},
            {"A" + v, "A" + t},
            {v + v, t + t},
        };
        if (!row.refused.isEmpty()) {
            const QByteArray& x = row.refused;
            cases += {
                {x, r},
                {x + "A", r + "A"},
                {"A" + x + "B", "A" + r + "B"},
                {"A" + x, "A" + r},
                {x + x, r + r},
                {x + v, r + t},
                {v + x + v, t + r + t},
            };
        }
        if (!row.cut.isEmpty()) {
            const QString cutText = Replacements(row.nCutReplacements);
            cases += {
                {row.cut, cutText},
                {"A" + row.cut, "A" + cutText},
                {v + row.cut, t + cutText},
                {row.cut + " ", row.cutThenBlank},
                {"A" + row.cut + " ", "A" + row.cutThenBlank},
            };
            if (!row.refused.isEmpty())
                cases += {{row.refused + row.cut, r + cutText}};
        }
        for (const auto& [bytes, expected] : cases) {
            const QString decoded = DecodeAll(row.nCodePage, bytes);
            EXPECT_EQ(decoded, expected) << bytes.toHex(' ').toStdString();
            // Never more than two UTF-16 units per byte.
            EXPECT_LE(decoded.size(), 2 * bytes.size()) << bytes.toHex(' ').toStdString();
        }
    }

    // The Korean character set as a DICOM value reaches the same decoder.
    EXPECT_EQ(Decode("\xA2\xE8", "\\ISO 2022 IR 149"), r);
    EXPECT_EQ(Decode("\xA2\xE8"
                     "A",
                  "\\ISO 2022 IR 149"),
        r + "A");
}

// Each byte of the single-byte code pages gives one character or one U+FFFD,
// as Python's codecs decode it.
TEST(CodePage, SingleByteCodePagesMatchPython)
{
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(static_cast<char>(c));
    const QString path = ScratchDir("single-byte-code-pages") + "all.bin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(all);
    file.close();
    const QList<QPair<uint32_t, QString>> pages = {{28591, "iso8859_1"}, {28592, "iso8859_2"},
        {28593, "iso8859_3"}, {28594, "iso8859_4"}, {28595, "iso8859_5"}, {28596, "iso8859_6"},
        {28597, "iso8859_7"}, {28598, "iso8859_8"}, {28599, "iso8859_9"}, {874, "cp874"}};
    for (const auto& [nCodePage, codec] : pages) {
        SCOPED_TRACE(codec.toStdString());
        const QByteArray expected = RunTool(Python(),
            {"-c",
                "import sys; sys.stdout.buffer.write(open(sys.argv[1], 'rb').read()"
                ".decode(sys.argv[2], 'replace').encode('utf-8'))",
                path, codec});
        const QString decoded = DecodeAll(nCodePage, all);
        EXPECT_EQ(decoded.size(), 256);
        EXPECT_EQ(decoded, QString::fromUtf8(expected));
    }
}
