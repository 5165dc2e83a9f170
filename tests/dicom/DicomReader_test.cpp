// The Part 10 reader against independent truth: pydicom's reading of its own
// test files, dcmconv's re-encodings of one image, and hand-built byte streams
// for the cases the files do not show.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <map>
#include <vector>

#include "DicomBytes.h"
#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

struct PydicomListing {
    QString relative;
    bool bError = false;
    QStringList elements; // "gggg,eeee VR length"
};

std::vector<PydicomListing> LoadPydicomListing()
{
    std::vector<PydicomListing> files;
    QFile listing(FixtureFile("dicom-reader/pydicom-elements.txt"));
    if (!listing.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    QTextStream in(&listing);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith("FILE ")) {
            files.push_back({line.mid(5), false, {}});
        } else if (!files.empty()) {
            if (line.startsWith("ERROR"))
                files.back().bError = true;
            else
                files.back().elements << line;
        }
    }
    return files;
}

// "gggg,eeee VR length" as the fixture lists pydicom's elements: sequences
// (also the undefined-length UN and VR-less ones read as sequences) by their
// item count.
QString Describe(const CDicomTag* pTag)
{
    QString vr = pTag->GetVR();
    QString length = QString::number(pTag->GetLength());
    if (vr == "SQ" || (pTag->IsUndefinedLength() && !pTag->IsPixelData())) {
        vr = "SQ";
        length = QString::number(pTag->GetChildCount());
    }
    return QString::asprintf("%04X,%04X ", pTag->GetGroup(), pTag->GetElement()) + vr + ' ' + length;
}

// Where our reading and pydicom's legitimately differ, pydicom's line is taken:
// a VR the file leaves open (UN, or none for a private tag in implicit VR) that
// pydicom looks up in its own dictionaries, and implicit VR pixel data of 8 bits,
// which we keep as OB and pydicom calls OW.
void Reconcile(QStringList& ours, const QStringList& theirs, bool bExplicit)
{
    for (qsizetype i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        const QStringList a = ours[i].split(' ');
        const QStringList b = theirs[i].split(' ');
        if (a.size() != 3 || b.size() != 3 || a[0] != b[0])
            continue;
        const bool bOpenVR = a[1] == "UN" || a[1].isEmpty();
        const bool bPixelVR = !bExplicit && a[0] == "7FE0,0010" && a[1] == "OB" && b[1] == "OW";
        if ((bOpenVR && (a[2] == b[2] || b[1] == "SQ")) || (bPixelVR && a[2] == b[2]))
            ours[i] = theirs[i];
    }
}

// Elements up to and including the pixel data (we read nothing after it), one
// per tag (pydicom keeps only the last of a repeated tag).
QStringList UpToPixelData(const QStringList& elements)
{
    QStringList result;
    for (QString line : elements) {
        line.replace(" VR.", " ");
        result << line;
        if (line.startsWith("7FE0,0010"))
            break;
    }
    return result;
}

QStringList DescribeAll(const CDicomHeader& header)
{
    QStringList lines;
    for (const auto& tag : header.GetTags()) {
        const QString line = Describe(tag.get());
        if (!lines.isEmpty() && lines.back().left(9) == line.left(9))
            lines.back() = line; // a repeated tag: pydicom keeps one
        else
            lines << line;
    }
    return lines;
}

// Files the reader refuses, and why: each fails cleanly (false, an empty data
// set, a reason).
const QHash<QString, const char*>& ExpectedFailures()
{
    static const QHash<QString, const char*> failures = {
        {"test_files/MR_truncated.dcm", "the file ends inside the pixel data"},
        {"test_files/rtplan_truncated.dcm", "the file ends inside a value"},
        {"test_files/SC_rgb_jpeg.dcm", "the meta group names explicit VR, the data set is implicit VR"},
        {"test_files/meta_missing_tsyntax.dcm",
            "no transfer syntax: read as explicit VR, the data set is implicit"},
        {"test_files/no_meta.dcm", "a stray byte before the first element (dcmdump refuses it too)"},
    };
    return failures;
}

} // namespace

TEST(DicomReader, TopLevelElementsMatchPydicomForEveryTestFile)
{
    const std::vector<PydicomListing> files = LoadPydicomListing();
    ASSERT_GT(files.size(), 150u);
    int nRead = 0;
    for (const PydicomListing& file : files) {
        SCOPED_TRACE(file.relative.toStdString());
        CDicomHeader header;
        const bool bOk = header.OpenAllFrames(PydicomFile(file.relative));
        if (const char* reason = ExpectedFailures().value(file.relative)) {
            EXPECT_FALSE(bOk) << reason;
            EXPECT_EQ(header.GetTagCount(), 0u);
            EXPECT_FALSE(header.GetReadError().isEmpty());
            EXPECT_TRUE(header.GetFilePath().endsWith(QFileInfo(file.relative).fileName()));
            continue;
        }
        ASSERT_TRUE(bOk) << header.GetReadError().toStdString();
        ASSERT_FALSE(file.bError);
        ++nRead;
        QStringList ours = DescribeAll(header);
        const QStringList theirs = UpToPixelData(file.elements);
        Reconcile(ours, theirs, header.IsExplicitVR());
        EXPECT_EQ(ours.join('\n').toStdString(), theirs.join('\n').toStdString());

        // Stopping before the pixel data gives the same elements up to it.
        CDicomHeader headerOnly;
        ASSERT_TRUE(headerOnly.OpenHeader(PydicomFile(file.relative)))
            << headerOnly.GetReadError().toStdString();
        QStringList expected = DescribeAll(header);
        if (!expected.isEmpty() && expected.back().startsWith("7FE0,0010"))
            expected.removeLast();
        EXPECT_EQ(DescribeAll(headerOnly), expected);
    }
    EXPECT_EQ(nRead + ExpectedFailures().size(), qsizetype(files.size()));
}

namespace {

QString Getter(const CDicomHeader& header, const QString& keyword)
{
    static const QHash<QString, QString (CTagArray::*)() const> getters = {
        {"PatientName", &CTagArray::GetPatientName},
        {"PatientID", &CTagArray::GetPatientId},
        {"PatientBirthDate", &CTagArray::GetPatientBirthDate},
        {"Modality", &CTagArray::GetModality},
        {"StudyDate", &CTagArray::GetStudyDate},
        {"StudyID", &CTagArray::GetStudyId},
        {"StudyInstanceUID", &CTagArray::GetStudyInstanceUid},
        {"StudyDescription", &CTagArray::GetStudyDescription},
        {"SeriesInstanceUID", &CTagArray::GetSeriesInstanceUid},
        {"SeriesDescription", &CTagArray::GetSeriesDescription},
        {"SeriesNumber", &CTagArray::GetSeriesNumber},
        {"FrameOfReferenceUID", &CTagArray::GetFrameOfReferenceUid},
        {"ImageType", &CTagArray::GetImageType},
    };
    const auto getter = getters.value(keyword);
    return getter ? (header.*getter)() : QStringLiteral("(no getter)");
}

} // namespace

// Text getters, pixel spacing, slice thickness and orientation of every file
// that has them, against pydicom's values (the suite runs under a German locale).
TEST(DicomReader, GettersAndGeometryMatchPydicom)
{
    QFile listing(FixtureFile("dicom-reader/pydicom-values.txt"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly | QIODevice::Text));
    QString current;
    CDicomHeader header;
    int nValues = 0;
    while (!listing.atEnd()) {
        const QString line = QString::fromUtf8(listing.readLine()).chopped(1);
        const QStringList parts = line.split(' ');
        if (ExpectedFailures().contains(parts[0]))
            continue;
        if (parts[0] != current) {
            current = parts[0];
            ASSERT_TRUE(header.OpenHeader(PydicomFile(current))) << current.toStdString();
        }
        SCOPED_TRACE(line.toStdString());
        ++nValues;
        if (parts[1] == "spacing") {
            double dRow = -1, dColumn = -1;
            EXPECT_TRUE(header.GetPixelSpacing(dRow, dColumn));
            EXPECT_DOUBLE_EQ(dRow, parts[2].toDouble());
            EXPECT_DOUBLE_EQ(dColumn, parts[3].toDouble());
        } else if (parts[1] == "thickness") {
            double dThickness = -1;
            EXPECT_TRUE(header.GetSliceThickness(dThickness));
            EXPECT_DOUBLE_EQ(dThickness, parts[2].toDouble());
        } else if (parts[1] == "orientation") {
            double c[6] = {};
            EXPECT_TRUE(header.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
            for (int i = 0; i < 6; ++i)
                EXPECT_DOUBLE_EQ(c[i], parts[2 + i].toDouble()) << i;
        } else {
            QString value = Getter(header, parts[1]);
            // A name whose value ends in its "=" separators keeps them here;
            // pydicom drops empty trailing component groups.
            while (parts[1] == "PatientName" && value.endsWith('='))
                value.chop(1);
            EXPECT_EQ(value, line.section(' ', 2));
        }
    }
    EXPECT_GT(nValues, 1000);
}

namespace {

// What a viewer takes from a file: frames, pixel description, texts and geometry.
struct Essentials {
    std::vector<QByteArray> frames;
    QStringList texts;
    QList<double> numbers;
};

Essentials EssentialsOf(const CDicomHeader& header)
{
    Essentials e;
    if (const auto* pixels = dynamic_cast<const CDicomTag7FE0*>(header.FindTag(0x7FE0, 0x0010))) {
        for (size_t i = 0; i < pixels->GetFrameCount(); ++i)
            e.frames.emplace_back(
                reinterpret_cast<const char*>(pixels->GetFrame(i)), pixels->GetFrameLength(i));
    }
    e.texts << header.GetSpecificCharacterSet() << header.GetPatientName() << header.GetPatientId()
            << header.GetPatientSex() << header.GetPatientBirthDate() << header.GetModality()
            << header.GetStudyDate() << header.GetStudyId() << header.GetStudyInstanceUid()
            << header.GetStudyDescription() << header.GetSeriesInstanceUid() << header.GetSeriesDescription()
            << header.GetSeriesNumber() << header.GetFrameOfReferenceUid() << header.GetImageType()
            << header.GetCompression();
    e.numbers << header.GetNumberOfFrames() << header.GetInstanceNumber() << header.GetRows()
              << header.GetColumns() << header.GetBitsAllocated() << header.GetBitsStored()
              << header.GetHighBit() << header.GetSamplesPerPixel() << header.GetPixelRepresentation()
              << header.GetWindowValue(kWindowCenter) << header.GetWindowValue(kWindowWidth)
              << header.GetRescaleIntercept() << header.GetRescaleSlope() << header.IsMonochrome2();
    double row = 0, column = 0, thickness = 0, c[6] = {};
    header.GetPixelSpacing(row, column);
    header.GetSliceThickness(thickness);
    header.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]);
    e.numbers << row << column << thickness << c[0] << c[1] << c[2] << c[3] << c[4] << c[5];
    return e;
}

void ExpectSameEssentials(const QString& reference, const QStringList& variants)
{
    CDicomHeader original;
    ASSERT_TRUE(original.OpenAllFrames(reference)) << original.GetReadError().toStdString();
    const Essentials expected = EssentialsOf(original);
    ASSERT_EQ(expected.frames.size(), 1u);
    for (const QString& path : variants) {
        SCOPED_TRACE(path.toStdString());
        CDicomHeader variant;
        ASSERT_TRUE(variant.OpenAllFrames(path)) << variant.GetReadError().toStdString();
        const Essentials actual = EssentialsOf(variant);
        EXPECT_TRUE(actual.frames == expected.frames);
        EXPECT_EQ(actual.texts, expected.texts);
        EXPECT_EQ(actual.numbers, expected.numbers);
    }
}

} // namespace

TEST(DicomReader, OneImageInManyEncodingsReadsTheSame)
{
    ExpectSameEssentials(PydicomFile("test_files/MR_small.dcm"),
        {PydicomFile("test_files/MR_small_implicit.dcm"), PydicomFile("test_files/MR_small_bigendian.dcm"),
            PydicomFile("test_files/MR_small_expb.dcm")});

    QStringList variants;
    QFile list(FixtureFile("dicom-reader/ct-variants.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!list.atEnd())
        variants << FixtureFile("dicom-reader/" + QString::fromUtf8(list.readLine()).trimmed());
    ASSERT_EQ(variants.size(), 12);
    ExpectSameEssentials(PydicomFile("test_files/CT_small.dcm"), variants);

    // The encoding flags follow the transfer syntax; group lengths as written.
    for (const QString& path : variants) {
        CDicomHeader header;
        ASSERT_TRUE(header.OpenHeader(path));
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(header.IsExplicitVR(), !name.contains("+ti")) << name.toStdString();
        EXPECT_EQ(header.IsLittleEndian(), !name.contains("+tb")) << name.toStdString();
        EXPECT_EQ(header.HasGroupLengths(), name.contains("+g")) << name.toStdString();
        EXPECT_TRUE(header.HasMetaHeader());
    }
}

TEST(DicomReader, KindOfDataSet)
{
    CDicomHeader header;
    ASSERT_TRUE(header.OpenHeader(PydicomFile("test_files/MR_small.dcm")));
    EXPECT_EQ(header.GetKind(), kDicomKindImage);
    ASSERT_TRUE(header.OpenAllFrames(PydicomFile("test_files/MR_small.dcm")));
    EXPECT_EQ(header.GetKind(), kDicomKindNone);
    ASSERT_TRUE(dynamic_cast<const CDicomTag7FE0*>(header.FindTag(0x7FE0, 0x0010)));
    const CDicomHeader copy(&header); // the copy's pixel data is a plain element without frames
    EXPECT_EQ(dynamic_cast<const CDicomTag7FE0*>(copy.FindTag(0x7FE0, 0x0010)), nullptr);
    EXPECT_EQ(copy.GetKind(), kDicomKindNone);
    EXPECT_EQ(copy.GetMemoryEstimate(), header.GetMemoryEstimate());
    ASSERT_TRUE(header.OpenHeader(PydicomFile("test_files/waveform_ecg.dcm")));
    EXPECT_EQ(header.GetKind(), kDicomKindWaveform);
    ASSERT_TRUE(header.OpenHeader(PydicomFile("test_files/dicomdirtests/DICOMDIR")));
    EXPECT_EQ(header.GetKind(), kDicomKindDirectory);
    // An empty record sequence is not a directory by its content.
    ASSERT_TRUE(header.OpenHeader(PydicomFile("test_files/dicomdirtests/DICOMDIR-empty.dcm")));
    EXPECT_EQ(header.GetKind(), kDicomKindImage);

    // The name decides first, in any letter case.
    const QString folder = ScratchDir("kind");
    ASSERT_TRUE(QFile::copy(PydicomFile("test_files/MR_small.dcm"), folder + "dicomdir"));
    ASSERT_TRUE(header.OpenHeader(folder + "dicomdir"));
    EXPECT_EQ(header.GetKind(), kDicomKindDirectory);
    EXPECT_EQ(header.GetFileName(), "dicomdir");
    EXPECT_EQ(header.GetFolder(), folder);

    // The directory read loads the whole file and looks for (0004,1200).
    ASSERT_TRUE(header.OpenDirectory(PydicomFile("test_files/dicomdirtests/DICOMDIR")));
    EXPECT_EQ(header.GetKind(), kDicomKindDirectory);
    EXPECT_EQ(header.FindTag(0x0004, 0x1220)->GetChildCount(), 52u);
    ASSERT_TRUE(header.OpenDirectory(PydicomFile("test_files/MR_small.dcm")));
    EXPECT_EQ(header.GetKind(), kDicomKindNone);
    EXPECT_EQ(header.GetRows(), 0); // no pixel description

    // A file that cannot be opened leaves an empty data set, path included.
    EXPECT_FALSE(header.OpenHeader(folder + "missing.dcm"));
    EXPECT_TRUE(header.GetFilePath().isEmpty());
    EXPECT_EQ(header.GetTagCount(), 0u);
}

// A file set whose last record runs past the end of the file (pydicom's
// DICOMDIR-nooffset) still gives all its records.
TEST(DicomReader, TruncatedLastRecordOfADirectory)
{
    CDicomHeader header;
    ASSERT_TRUE(header.OpenDirectory(PydicomFile("test_files/dicomdirtests/DICOMDIR-nooffset")))
        << header.GetReadError().toStdString();
    const CDicomTag* records = header.FindTag(0x0004, 0x1220);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->GetChildCount(), 52u);
    EXPECT_EQ(records->GetChild(51)->GetChildCount(), 8u);
}

namespace {

std::vector<int> PaletteValues(const MMallocPtr<uint8_t>& palette, int count)
{
    return std::vector<int>(palette.get(), palette.get() + count);
}

} // namespace

// Segmented palettes expanded as pydicom expands them.
TEST(DicomReader, SegmentedPalettesMatchPydicom)
{
    QFile listing(FixtureFile("dicom-reader/segmented-palettes.txt"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly | QIODevice::Text));
    int nPalettes = 0;
    while (!listing.atEnd()) {
        const QStringList parts = QString::fromUtf8(listing.readLine()).trimmed().split(' ');
        ASSERT_EQ(parts.size(), 1 + 3 * 256);
        SCOPED_TRACE(parts[0].toStdString());
        std::vector<int> expected[3];
        for (int i = 0; i < 3 * 256; ++i)
            expected[i / 256].push_back(parts[1 + i].toInt());
        CDicomHeader header;
        ASSERT_TRUE(header.OpenHeader(PydicomFile("palettes/" + parts[0])));
        ASSERT_TRUE(header.ReadPalette(header.GetTags()));
        ASSERT_EQ(header.GetPalette(PaletteChannel::kRed).m_nEntries, 256);
        EXPECT_EQ(PaletteValues(header.GetRedPalette8(), 256), expected[0]);
        EXPECT_EQ(PaletteValues(header.GetGreenPalette8(), 256), expected[1]);
        EXPECT_EQ(PaletteValues(header.GetBluePalette8(), 256), expected[2]);
        ++nPalettes;
    }
    EXPECT_EQ(nPalettes, 4);

    // A PALETTE COLOR image whose palette is only given as segments is read.
    CDicomHeader image;
    ASSERT_TRUE(image.OpenAllFrames(FixtureFile("dicom-reader/palette_segmented.dcm")))
        << image.GetReadError().toStdString();
    EXPECT_TRUE(image.IsPaletteColor());
    EXPECT_EQ(image.GetPalette(PaletteChannel::kBlue).m_nEntries, 256);
    CDicomHeader copy(&image);
    EXPECT_TRUE(copy.HasBluePaletteData());
}
