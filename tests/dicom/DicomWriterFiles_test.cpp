// The element writer against other DICOM software: files that dcmtk wrote are
// read and written again byte for byte, dcmtk and pydicom read what we write,
// and the group and item lengths we compute equal dcmtk's.
//
// The fixtures (tests/fixtures/make-writer) are dcmconv outputs named
// <source>_<el|il|eb>_<g|n>_<d|u>.dcm: explicit little, implicit little or
// explicit big endian; with or without group lengths; defined or undefined
// sequence and item lengths.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <set>
#include <vector>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

// Sources whose dcmtk encodings pydicom and dcmdump read without a warning
// (rtdose holds a UID with a leading zero, UN_sequence a UN element of undefined length).
const QStringList kCleanSources = {"CT_small", "MR_small", "rtplan", "reportsi", "waveform_ecg"};

QStringList Fixtures(const QString& pattern)
{
    const QDir dir(FixtureFile("writer"));
    QStringList paths;
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// A DICOM file as the DICOMDIR writer makes one: 128 zero bytes, "DICM",
// then every top-level element in list order.
QByteArray WriteDicomFile(const CDicomHeader& header)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    buffer.write(QByteArray(128, '\0') + "DICM");
    for (const auto& tag : header.GetTags()) {
        if (!header.WriteElement(buffer, tag.get())) {
            ADD_FAILURE() << "writing (" << QString::number(tag->GetGroup(), 16).toStdString() << ","
                          << QString::number(tag->GetElement(), 16).toStdString() << ") failed";
            return {};
        }
    }
    return buffer.data();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Offset of the first differing byte, or -1.
qsizetype FirstDifference(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? -1 : n;
}

// The same file with its preamble zeroed, as we write it.
QByteArray WithZeroPreamble(QByteArray bytes)
{
    if (bytes.size() >= 128)
        bytes.replace(0, 128, QByteArray(128, '\0'));
    return bytes;
}

void CollectGroupLengths(CDicomTag* tag, std::vector<CDicomTag*>& out)
{
    if (tag->GetElement() == 0x0000 && tag->GetGroup() != kItemGroup)
        out.push_back(tag);
    for (const auto& child : tag->Children())
        CollectGroupLengths(child.get(), out);
}

uint32_t ValueUL(const CDicomTag* tag)
{
    uint32_t value = 0xDEADBEEF;
    if (tag->HasValueBytes() && tag->GetLength() == 4)
        std::memcpy(&value, tag->GetValueBytes(), 4);
    return value;
}

// Sequence and item lengths in document order, as dcmdump lists them for a
// file written with explicit lengths.
QStringList DcmdumpLengths(const QString& path)
{
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*\(([0-9a-f]{4}),([0-9a-f]{4})\) (?:SQ|na) \((Sequence|Item) with explicit length #=\d+\)\s+#\s*(\d+),)"));
    QStringList lengths;
    const QString dump = QString::fromLatin1(RunTool(QStringLiteral("dcmdump"), {"-q", path}));
    for (const QString& text : dump.split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            lengths << QStringLiteral("(%1,%2) %3 %4")
                           .arg(match.captured(1).toUpper(), match.captured(2).toUpper(), match.captured(3),
                               match.captured(4));
    }
    return lengths;
}

// The same list from our measuring, without changing anything.
void MeasuredLengths(const CDicomHeader& header, const CDicomTag* tag, QStringList& lengths)
{
    const QString id = QString::asprintf("(%04X,%04X)", tag->GetGroup(), tag->GetElement());
    if (tag->IsPixelData() || !tag->IsSequenceLike(header.IsExplicitVR()))
        return;
    if (!tag->IsUndefinedLength()) {
        const uint64_t header_size = header.IsExplicitVR() ? 12 : 8;
        lengths << QStringLiteral("%1 Sequence %2").arg(id).arg(header.GetEncodedLength(tag) - header_size);
    }
    for (const auto& item : tag->Children()) {
        if (!item->IsUndefinedLength())
            lengths << QStringLiteral("(FFFE,E000) Item %1").arg(header.GetItemEncodedLength(item.get()) - 8);
        for (const auto& element : item->Children())
            MeasuredLengths(header, element.get(), lengths);
    }
}

} // namespace

// Every dcmtk encoding of every source, read and written again: the same bytes.
TEST(DicomWriterFiles, ReadThenWriteGivesTheSameBytes)
{
    const QStringList paths = Fixtures("*_*_*_*.dcm");
    ASSERT_EQ(paths.size(), 7 * 12);
    for (const QString& path : paths) {
        CDicomHeader header;
        ASSERT_TRUE(header.OpenAllFrames(path)) << path.toStdString();
        const QByteArray input = WithZeroPreamble(ReadAll(path));
        const QByteArray output = WriteDicomFile(header);
        EXPECT_EQ(FirstDifference(output, input), -1)
            << path.toStdString() << ": " << output.size() << " bytes written, " << input.size() << " read";
        uint64_t nMeasured = 132;
        for (const auto& tag : header.GetTags())
            nMeasured += header.GetEncodedLength(tag.get());
        EXPECT_EQ(nMeasured, uint64_t(output.size())) << path.toStdString();
    }
}

// What we write, dcmdump and pydicom read without a warning; written in big
// endian, pydicom finds the same values as in the little-endian encoding.
TEST(DicomWriterFiles, DcmdumpAndPydicomReadOurOutput)
{
    const QString out = ScratchDir("writer-output");
    QStringList pairs;
    for (const QString& source : kCleanSources) {
        for (const QString& path : Fixtures(source + "_*.dcm")) {
            CDicomHeader header;
            ASSERT_TRUE(header.OpenAllFrames(path)) << path.toStdString();
            const QString ours = out + QFileInfo(path).fileName();
            ASSERT_TRUE(WriteFile(ours, WriteDicomFile(header)));

            QProcess dcmdump;
            dcmdump.start(QStringLiteral("dcmdump"), {ours});
            ASSERT_TRUE(dcmdump.waitForFinished(60000));
            EXPECT_EQ(dcmdump.exitCode(), 0) << ours.toStdString();
            EXPECT_EQ(dcmdump.readAllStandardError().toStdString(), "") << ours.toStdString();

            // Compared with dcmtk's file; big endian with dcmtk's explicit
            // little endian encoding of the same kind.
            QString reference = path;
            reference.replace(QStringLiteral("_eb_"), QStringLiteral("_el_"));
            pairs << reference << ours;
        }
    }
    ASSERT_EQ(pairs.size(), 2 * 12 * kCleanSources.size());
    const QByteArray differences
        = RunTool(Python(), QStringList{SourceFile("tests/dicom/writer_oracle.py"), "compare"} + pairs);
    EXPECT_EQ(differences.trimmed().toStdString(), "");
}

// dcmconv +g wrote group lengths at the top level and inside items; after they
// are all set to 0, ours computed again equal dcmtk's in every encoding, and
// the file is written back as it was.
TEST(DicomWriterFiles, GroupLengthsEqualDcmtks)
{
    const QStringList paths = Fixtures("*_g_*.dcm");
    ASSERT_FALSE(paths.isEmpty());
    for (const QString& path : paths) {
        CDicomHeader header;
        ASSERT_TRUE(header.OpenAllFrames(path)) << path.toStdString();
        std::vector<CDicomTag*> groupLengths;
        for (const auto& tag : header.GetTags())
            CollectGroupLengths(tag.get(), groupLengths);
        ASSERT_GE(groupLengths.size(), 2u) << path.toStdString();

        std::vector<uint32_t> dcmtk;
        std::set<uint16_t> topGroups, itemGroups;
        for (CDicomTag* tag : groupLengths) {
            dcmtk.push_back(ValueUL(tag));
            std::memset(tag->GetValueBytes(), 0, 4);
            (tag->GetParent() ? itemGroups : topGroups).insert(tag->GetGroup());
        }
        for (uint16_t group : topGroups)
            header.UpdateGroupLength(group);
        // Group lengths inside items of groups that have none at the top level,
        // and inside sequences without the VR SQ (a private one in implicit VR),
        // are not touched by a top-level update.
        for (uint16_t group : itemGroups) {
            for (const auto& tag : header.GetTags()) {
                if (!tag->IsPixelData() && tag->IsSequenceLike(header.IsExplicitVR()))
                    header.UpdateItemGroupLengths(tag.get(), group);
            }
        }

        // Group length elements were replaced in place: collect them again.
        std::vector<CDicomTag*> recomputed;
        for (const auto& tag : header.GetTags())
            CollectGroupLengths(tag.get(), recomputed);
        ASSERT_EQ(recomputed.size(), groupLengths.size()) << path.toStdString();
        for (size_t i = 0; i < recomputed.size(); ++i) {
            EXPECT_EQ(ValueUL(recomputed[i]), dcmtk[i])
                << path.toStdString() << " group " << std::hex << recomputed[i]->GetGroup()
                << (recomputed[i]->GetParent() ? " in an item" : "");
        }
        EXPECT_EQ(FirstDifference(WriteDicomFile(header), WithZeroPreamble(ReadAll(path))), -1)
            << path.toStdString();
    }
}

// dcmconv +e wrote every sequence and item with its length; ours measured
// (without the lengths read from the file) are the same.
TEST(DicomWriterFiles, ItemLengthsEqualDcmtks)
{
    int nCompared = 0;
    for (const QString& path : Fixtures("*_d.dcm")) {
        CDicomHeader header;
        ASSERT_TRUE(header.OpenAllFrames(path)) << path.toStdString();
        QStringList ours;
        for (const auto& tag : header.GetTags())
            MeasuredLengths(header, tag.get(), ours);
        const QStringList dcmtk = DcmdumpLengths(path);
        EXPECT_EQ(ours.join('\n').toStdString(), dcmtk.join('\n').toStdString()) << path.toStdString();
        nCompared += int(dcmtk.size());
    }
    EXPECT_GT(nCompared, 100);
}

// Storing "ISO_IR 192" into chrGerm.dcm re-encodes the Latin-1 patient name
// to UTF-8, and the group lengths follow the longer value.
TEST(DicomWriterFiles, StoringUtf8ReencodesChrGerm)
{
    const QString original = FixtureFile("writer/chrGerm_g.dcm");
    CDicomHeader header;
    ASSERT_TRUE(header.OpenAllFrames(original));
    const uint32_t nOldLength = ValueUL(header.FindTag(0x0010, 0x0000));
    const CDicomTag charset(0x0008, 0x0005, QStringLiteral("ISO_IR 192"), QString());
    ASSERT_TRUE(header.SetTag(&charset));

    const QString out = ScratchDir("writer-charset");
    const QString ours = out + "chrGerm_utf8.dcm";
    ASSERT_TRUE(WriteFile(ours, WriteDicomFile(header)));

    const QStringList lines = QString::fromUtf8(RunTool(Python(),
                                                    {SourceFile("tests/dicom/writer_oracle.py"), "charset",
                                                        PydicomFile("charset_files/chrGerm.dcm"), ours}))
                                  .trimmed()
                                  .split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QString::fromUtf8("Äneas^Rüdiger"));
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], "ISO_IR 192");
    EXPECT_EQ(lines[3].toLatin1(), lines[0].toUtf8().toHex()); // pydicom drops the padding blank

    // dcmtk's group lengths of our file, computed afresh, equal ours.
    const QString recomputed = out + "chrGerm_utf8_dcmtk.dcm";
    RunTool(QStringLiteral("dcmconv"), {"+g", ours, recomputed});
    const auto groupLengths = [](const QString& path) {
        QStringList lines = QString::fromLatin1(
            RunTool(Python(), {SourceFile("tests/dicom/writer_oracle.py"), "grouplengths", path}))
                                .trimmed()
                                .split('\n');
        lines.removeIf(
            [](const QString& line) { return line.startsWith("0002 "); }); // dcmconv's own meta group
        return lines.join('\n').toStdString();
    };
    EXPECT_EQ(groupLengths(ours), groupLengths(recomputed));
    EXPECT_EQ(ValueUL(header.FindTag(0x0010, 0x0000)), nOldLength + 2); // two letters of two bytes each
}
