/*
 * Checks how element values turn into text and how the header listing is written. Elements are
 * built in memory with MakeTag and Bytes, or rebuilt from pydicom's reading of sample files
 * through PydicomTree and AddElements. ValueToText is checked value by value, DumpTag against a
 * byte-exact UTF-16 golden listing, and DumpTagText against pydicom's own decoding of a name
 * inside a sequence item. The last test checks the three edit-permission tables tag by tag.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/TagListing.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

// The VR is set only when one is given; otherwise the expected texts show the VR the tag has by
// its group and element, such as PN for (0010,0010). An empty value leaves the tag with no value
// bytes at all.
std::unique_ptr<CDicomTag> MakeTag(uint16_t g, uint16_t e, const QByteArray& bytes, const char* vr = nullptr)
{
    auto tag = std::make_unique<CDicomTag>(g, e);
    if (vr)
        tag->SetVR(QString::fromLatin1(vr));
    if (!bytes.isEmpty())
        tag->SetValueBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    return tag;
}

// Copies each value's bytes in host order, so Bytes<uint16_t>({512}) gives 00 02 on a
// little-endian host, the order in which the expected texts read the values.
template <typename T> QByteArray Bytes(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T v : values)
        bytes.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return bytes;
}

// Writes each UTF-16 code unit low byte first, matching the FF FE byte order mark the listing
// starts with; "ü" (U+00FC) becomes FC 00.
QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Pads a name with spaces to the listing's 48-character name column. Longer names are written out
// by hand in the expected text, because the listing cuts them to 45 characters plus "...".
QString Column(const QString& name)
{
    return name + QString(48 - name.size(), ' ');
}

// A data set as pydicom reads it: every element with its VR and raw value
// bytes, sequences with their items, and pydicom's decoded Patient's Name of
// each item.
QJsonArray PydicomTree(const QString& path)
{
    // raw_bytes returns an element's stored bytes unchanged while they are still raw; otherwise it
    // takes the decoded value, joins several values with backslashes and encodes the result as
    // Latin-1. Each Patient's Name row also gets pydicom's name components joined by '='.
    const QByteArray script = R"(
import base64, json, sys
import pydicom
def raw_bytes(ds, tag):
    elem = ds._dict[tag]
    if isinstance(elem.value, bytes):
        return elem.value
    value = ds[tag].value
    if not isinstance(value, str):
        value = '\\'.join(value)
    return value.encode('latin-1')
def dump(ds):
    out = []
    for tag in sorted(ds.keys()):
        elem = ds._dict[tag]
        row = {'g': tag.group, 'e': tag.element, 'vr': elem.VR}
        if elem.VR == 'SQ':
            row['items'] = [dump(item) for item in ds[tag].value]
        else:
            row['bytes'] = base64.b64encode(raw_bytes(ds, tag)).decode()
        if tag == 0x00100010:
            row['pydicom'] = '='.join(ds.PatientName.components)
        out.append(row)
    return out
print(json.dumps(dump(pydicom.dcmread(sys.argv[1]))))
)";
    // Output that is not a JSON array gives an empty array, so a test built on it then finds no
    // elements.
    return QJsonDocument::fromJson(RunTool(Python(), {"-c", QString::fromUtf8(script), path})).array();
}

// Builds the element tree (undefined lengths) from that description.
void AddElements(CDicomTag* parent, const QJsonArray& rows, std::vector<std::unique_ptr<CDicomTag>>* top)
{
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        auto tag = std::make_unique<CDicomTag>(row["g"].toInt(), row["e"].toInt());
        tag->SetVR(row["vr"].toString());
        if (row.contains("items")) {
            // Sequences and items get the undefined length, since the description carries no byte
            // lengths.
            tag->SetLength(kUndefinedLength, true);
            for (const QJsonValue& items : row["items"].toArray()) {
                auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
                item->SetLength(kUndefinedLength, true);
                // Items recurse with a null top list; it is never used there, because the item is
                // then always the parent.
                AddElements(item.get(), items.toArray(), nullptr);
                tag->AddChild(std::move(item));
            }
        } else {
            const QByteArray bytes = QByteArray::fromBase64(row["bytes"].toString().toLatin1());
            tag->SetValueBytes(bytes.constData(), bytes.size(), PadMode::kRead);
        }
        // Only elements with no parent go into top; everything deeper hangs under its sequence
        // item.
        if (parent)
            parent->AddChild(std::move(tag));
        else
            top->push_back(std::move(tag));
    }
}

// Collects pydicom's '='-joined names in row order, descending into every item of every sequence,
// so a name at any depth is found.
QStringList PydicomItemNames(const QJsonArray& rows)
{
    QStringList names;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        if (row.contains("pydicom"))
            names << row["pydicom"].toString();
        for (const QJsonValue& item : row["items"].toArray())
            names << PydicomItemNames(item.toArray());
    }
    return names;
}

} // namespace

TEST(ValueToText, ShowsEachKindOfValue)
{
    struct Row {
        std::unique_ptr<CDicomTag> tag;
        QString charset;
        QString expected;
    };
    // A 128-byte text shows "(Long Size Data)". Numbers are each followed by a space, and several
    // values are joined by backslashes. AT shows only its first group and element. The private
    // element (0009,1001) has no VR here: its bytes 0A 00 show as 10 and FF FF FF FF as -1, while
    // "AB" shows as text.
    Row rows[] = {
        {MakeTag(0x0010, 0x0010, "M\xfcller  "), "ISO_IR 100", QString::fromUtf8("Müller  ")},
        {MakeTag(0x0010, 0x0010, "M\xfcller  "), "", QString::fromUtf8("Müller  ")}, // Windows-1252
        {MakeTag(0x0008, 0x0018, "1.2.3"), "", "1.2.3"}, // NUL pad ends the text
        {MakeTag(0x0010, 0x4000, QByteArray(128, 'a')), "", "(Long Size Data)"},
        {MakeTag(0x0028, 0x0010, Bytes<uint16_t>({1, 2, 3})), "", "1 \\2 \\3 "},
        {MakeTag(0x0028, 0x0010, Bytes<uint16_t>({512, 512})), "", "512 \\512 "},
        {MakeTag(0x0028, 0x0106, Bytes<int16_t>({-5}), "SS"), "", "-5 "},
        {MakeTag(0x0028, 0x0010, Bytes<uint16_t>({7}) + "x", nullptr), "", "7 "}, // a rest is ignored
        {MakeTag(0x0018, 0x9087, Bytes<double>({1.5})), "", "1.500000 "},
        {MakeTag(0x0018, 0x9087, Bytes<float>({0.5f, -2.0f}), "FL"), "", "0.500000 \\-2.000000 "},
        {MakeTag(0x0018, 0x9087, Bytes<uint32_t>({3000000000u}), "UL"), "", "3000000000 "},
        {MakeTag(0x0018, 0x9087, Bytes<int32_t>({-70000}), "SL"), "", "-70000 "},
        {MakeTag(0x0028, 0x0009, Bytes<uint16_t>({0x0018, 0x1063})), "", "0018, 1063"},
        {MakeTag(0x0028, 0x0009, Bytes<uint16_t>({0x0018, 0x1063, 0x0018, 0x1065})), "", "0018, 1063"},
        {MakeTag(0x0009, 0x1001, QByteArray("\x0A\x00", 2)), "", "10"},
        {MakeTag(0x0009, 0x1001, "AB"), "", "AB"},
        {MakeTag(0x0009, 0x1001, QByteArray("\xFF\xFF\xFF\xFF", 4)), "", "-1"},
        {MakeTag(0x0002, 0x0001, QByteArray("\x00\x01", 2)), "", "(Sequence Data)"},
        {MakeTag(0x7FE0, 0x0010, QByteArray("\x00\x01", 2)), "", "(Frame Data)"},
        {MakeTag(0x0008, 0x1115, "xx"), "", "(Sequence Data)"},
    };
    // The trace names the expected text, since several rows share one tag and would otherwise look
    // the same in a failure.
    for (Row& row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(row.tag->ValueToText(row.charset), row.expected);
    }

    // A 127-byte text still shows; a numeric VR with a length but no bytes shows nothing.
    CDicomTag text(0x0010, 0x4000);
    // The malloc'd block is moved into the tag. At 127 bytes it is one below the size that shows
    // "(Long Size Data)".
    MMallocPtr<uint8_t> bytes = MallocBlock<uint8_t>(127);
    std::memset(bytes.get(), 'b', 127);
    text.TakeValueBytes(std::move(bytes), 127);
    EXPECT_EQ(text.ValueToText(""), QString(127, 'b'));
    CDicomTag rows16(0x0028, 0x0010);
    // The tag has a length of 2 but no value bytes, so ValueToText has nothing to read and gives
    // an empty string.
    rows16.SetLength(2, false);
    EXPECT_EQ(rows16.ValueToText(""), "");
    // An AT value shorter than its 4 bytes shows the bytes that are there.
    CDicomTag shortAt(0x0028, 0x0009);
    shortAt.TakeValueBytes(MallocBlock<uint8_t>(2), 2);
    // The two bytes hold 0x0018 little endian; the missing element half is simply left out of the
    // text.
    std::memcpy(shortAt.GetValueBytes(), "\x18\x00", 2);
    EXPECT_EQ(shortAt.ValueToText(""), "0018");
}

TEST(ValueToText, NumbersIgnoreTheCLocale)
{
    // The suite runs under de_DE.UTF-8 with a Qt application object alive,
    // which has set the C library's locale from the environment; make sure of
    // it when the test runs on its own.
    const std::string previous = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The decimal point must really be ',' here, since a parser that follows the locale would read
    // "0.25" as 0 and the checks below would fail.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    EXPECT_EQ(MakeTag(0x0018, 0x9087, Bytes<double>({2.25}))->ValueToText(""), "2.250000 ");
    auto ds = MakeTag(0x0028, 0x1050, "0.25\\1.5");
    // A multi-valued DS gives its first value, 0.25.
    EXPECT_EQ(ds->GetDouble(), 0.25);
    auto is = MakeTag(0x0020, 0x0013, "2.75");
    // An IS value with a fraction gives its whole part: "2.75" is 2.
    EXPECT_EQ(is->GetInt(), 2);
    char text[] = " 3.5e1 ";
    // Surrounding spaces and an exponent are accepted: " 3.5e1 " is 35.
    EXPECT_EQ(ParseDecimalString(text), 35.0);
    setlocale(LC_ALL, previous.c_str());
}

TEST(DumpTag, GoldenListing)
{
    std::vector<std::unique_ptr<CDicomTag>> elements;
    elements.push_back(MakeTag(0x0008, 0x0005, "ISO_IR 100"));
    elements.push_back(MakeTag(0x0010, 0x0010, "M\xfcller^Hans"));
    auto sequence = MakeTag(0x0008, 0x1115, {});
    // An undefined length is listed in hex as "FFFFFFFF", while every other length is listed in
    // decimal.
    sequence->SetLength(kUndefinedLength, true);
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->SetLength(kUndefinedLength, true);
    item->AddChild(MakeTag(0x0008, 0x1150, "1.2.3"));
    item->AddChild(MakeTag(0x0028, 0x0010, Bytes<uint16_t>({512, 256})));
    sequence->AddChild(std::move(item));
    elements.push_back(std::move(sequence));
    elements.push_back(MakeTag(0x0009, 0x1001, "AB"));
    elements.push_back(MakeTag(0x0004, 0x1200, Bytes<uint32_t>({4000000000u})));
    elements.push_back(MakeTag(0x0018, 0x9087, Bytes<double>({1.5, -0.25})));
    // Of the six OW bytes 01 AB 10 00 FF FF, the expected text lists only the first four, in hex
    // without leading zeros: "1,ab,10,0".
    elements.push_back(MakeTag(0x0028, 0x1201, QByteArray("\x01\xAB\x10\x00\xFF\xFF", 6), "OW"));
    elements.push_back(MakeTag(0x0028, 0x1202, QByteArray("\x0F\xA0", 2), "OW"));
    auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    // Pixel data with a length but no value bytes is listed as VR OB with no value text.
    pixels->SetLength(8, true);
    elements.push_back(std::move(pixels));

    // As the header viewer saves it: byte order mark, then each top-level
    // element with the data set's character set.
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    file.write("\xFF\xFE", 2);
    // The first element's text, "ISO_IR 100", is the character set that decodes 0xFC in the name.
    // A depth of -1 lists top-level elements with no indent and their items' elements one tab in.
    const QString charset = elements[0]->ValueToText(QString());
    for (const auto& element : elements)
        DumpTag(&file, element.get(), -1, charset);

    // Fields are separated by tabs and lines end in CR LF. The 11-byte name is padded to 12 and
    // shown with its trailing space, and the private tag is listed as "<Unknown Tag>" with an
    // empty VR.
    const QString expected = QString() + "(0008,0005)\t" + Column("Specific Character Set")
        + "\tVR: CS\tLength: 10\t Value: ISO_IR 100\r\n" + "(0010,0010)\t" + Column("Patient's Name")
        + "\tVR: PN\tLength: 12\t Value: " + QString::fromUtf8("Müller^Hans ") + "\r\n" + "(0008,1115)\t"
        + Column("Referenced Series Sequence") + "\tVR: SQ\tLength: FFFFFFFF\t \r\n" + "\t(0008,1150)\t"
        + Column("Referenced SOP Class UID") + "\tVR: UI\tLength: 6\t Value: 1.2.3\r\n" + "\t(0028,0010)\t"
        + Column("Rows") + "\tVR: US\tLength: 4\t Value: 512 256 \r\n" + "(0009,1001)\t"
        + Column("<Unknown Tag>") + "\tVR: \tLength: 2\t Value: AB\r\n" + "(0004,1200)\t"
        + "Offset of the First Directory Record of the R...\tVR: UL\tLength: 4\t " + "Value: 4000000000 \r\n"
        + "(0018,9087)\t" + Column("Diffusion b-value")
        + "\tVR: FD\tLength: 16\t Value: 1.500000 -0.250000 \r\n" + "(0028,1201)\t"
        + Column("Red Palette Color Lookup Table Data") + "\tVR: OW\tLength: 6\t Value: 1,ab,10,0\r\n"
        + "(0028,1202)\t" + Column("Green Palette Color Lookup Table Data")
        + "\tVR: OW\tLength: 2\t Value: f,a0\r\n" + "(7FE0,0010)\t" + Column("Frame Data")
        + "\tVR: OB\tLength: 8\t \r\n";
    const QByteArray golden = QByteArray("\xFF\xFE", 2) + Utf16Le(expected);
    EXPECT_EQ(file.data(), golden);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(file.data().constData() + 2),
                  (file.data().size() - 2) / 2),
        expected);
    // In UTF-16 the line break is CR LF with each byte followed by a zero.
    EXPECT_TRUE(file.data().contains(QByteArray("\r\0\n\0", 4)));
}

TEST(DumpTag, ItemsDecodeWithTheirOwnCharacterSet)
{
    // chrSQEncoding: the item names its own character set; chrSQEncoding1: the
    // item has none and takes the data set's.
    for (const char* name : {"chrSQEncoding.dcm", "chrSQEncoding1.dcm"}) {
        SCOPED_TRACE(name);
        const QJsonArray tree = PydicomTree(PydicomFile(QStringLiteral("charset_files/") + name));
        std::vector<std::unique_ptr<CDicomTag>> elements;
        AddElements(nullptr, tree, &elements);
        QString charset;
        // The data set's character set comes from a top-level (0008,0005) and stays empty when the
        // file has none.
        for (const auto& element : elements)
            if (element->IsTag(0x0008, 0x0005))
                charset = element->ValueToText(QString());
        QString listing;
        for (const auto& element : elements)
            listing += DumpTagText(element.get(), -1, charset);

        const QStringList expected = PydicomItemNames(tree);
        // Only the item's name is expected, so the name found below is the one decoded inside the
        // sequence.
        ASSERT_EQ(expected.size(), 1);
        // The leading tab matches only a Patient's Name one level deep, that is, inside an item.
        const QString marker = "\t(0010,0010)\t" + Column("Patient's Name") + "\tVR: PN\t";
        const qsizetype at = listing.indexOf(marker);
        ASSERT_GE(at, 0) << listing.toStdString();
        // The value runs from just after "Value: " up to the CR LF that ends the line.
        const qsizetype valueAt = listing.indexOf("Value: ", at) + 7;
        const QString value = listing.mid(valueAt, listing.indexOf("\r\n", valueAt) - valueAt);
        EXPECT_EQ(value, expected.first());
    }
}

TEST(EditPermissions, Tables)
{
    // (0028,0008) cannot be edited at all, while Rows and pixel data can.
    EXPECT_FALSE(IsTagEditable(0x0028, 0x0008));
    EXPECT_TRUE(IsTagEditable(0x0028, 0x0010));
    EXPECT_FALSE(IsTagEditable(0x0010, 0x0000));
    EXPECT_TRUE(IsTagEditable(0x7FE0, 0x0010));

    // None of these may be edited freely, including Rows and pixel data, which IsTagEditable
    // allows.
    for (auto [g, e] :
        {std::pair{0x0002, 0x0001}, {0x0002, 0x0010}, {0x0002, 0x0012}, {0x0002, 0x0013}, {0x0028, 0x0002},
            {0x0028, 0x0004}, {0x0028, 0x0008}, {0x0028, 0x0010}, {0x0028, 0x0011}, {0x0028, 0x0100},
            {0x0028, 0x0101}, {0x0028, 0x0102}, {0x0028, 0x0103}, {0x7FE0, 0x0010}, {0x0010, 0x0000}})
        EXPECT_FALSE(IsTagFreelyEditable(g, e)) << std::hex << g << "," << e;
    for (auto [g, e] : {std::pair{0x0002, 0x0002}, {0x0028, 0x0030}, {0x0010, 0x0010}, {0x7FE0, 0x0020}})
        EXPECT_TRUE(IsTagFreelyEditable(g, e)) << std::hex << g << "," << e;

    // Text editing is narrower: (0028,0030) is freely editable but not as text, because its group
    // is 0028.
    EXPECT_TRUE(IsTagTextEditable(0x0010, 0x0010));
    EXPECT_TRUE(IsTagTextEditable(0x0008, 0x0020));
    EXPECT_TRUE(IsTagTextEditable(0x0002, 0x0002));
    EXPECT_FALSE(IsTagTextEditable(0x7FE0, 0x0010)); // OB
    EXPECT_FALSE(IsTagTextEditable(0x0028, 0x0030)); // group 0028
    EXPECT_FALSE(IsTagTextEditable(0x0002, 0x0010));
    EXPECT_FALSE(IsTagTextEditable(0x0008, 0x1115)); // SQ
    EXPECT_FALSE(IsTagTextEditable(0x0009, 0x1001)); // unknown
    EXPECT_FALSE(IsTagTextEditable(0x0010, 0x0000));
    EXPECT_FALSE(IsTagTextEditable(0x6000, 0x3000)); // overlay data, folded group
}
