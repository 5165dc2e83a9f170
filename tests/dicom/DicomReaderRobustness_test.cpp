// Damaged files never crash the reader: every truncation and many seeded random
// corruptions of a few real files are read in every mode (the sanitizer build
// turns any overrun, leak or undefined behaviour into a failure). A read either
// fails with an empty data set or gives a data set that can be used.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <random>

#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

// What the rest of the program does with a data set that was read.
void UseDataSet(CDicomHeader& header, uint64_t nFileSize)
{
    ASSERT_GE(header.GetTagCount(), 1u);
    if (const auto* pixels = dynamic_cast<const CDicomTag7FE0*>(header.FindTag(0x7FE0, 0x0010))) {
        uint64_t nTotal = 0;
        for (size_t i = 0; i < pixels->GetFrameCount(); ++i)
            nTotal += pixels->GetFrameLength(i);
        // A deflated data set's frames lie within what the file inflated to,
        // which is at most 1032 times the file (deflate's highest ratio).
        const uint64_t nHeld = header.IsDeflated() ? header.GetFileSize() : nFileSize;
        EXPECT_LE(nHeld, nFileSize * 1032);
        EXPECT_LE(nTotal, nHeld);
    }
    (void)header.GetPatientName();
    (void)header.GetImageType();
    (void)header.IsPaletteColor();
    double a = 0, b = 0, c[6] = {};
    header.GetPixelSpacing(a, b);
    header.GetSliceThickness(a);
    CDicomOrientationLabels labels;
    header.GetOrientationLabels(labels);
    header.GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]);
    if (header.IsPaletteColor()) {
        (void)header.GetRedPalette8();
        (void)header.GetBluePalette8();
    }
    CDicomHeader copy(&header);
    for (size_t i = 0; i < copy.GetTagCount(); ++i)
        copy.MeasureElement(copy.GetTagAt(i));
}

using ReadFunction = bool (CDicomHeader::*)(CDicomByteSource&, const QString&);

const std::vector<ReadFunction> kAllModes = {&CDicomHeader::ReadAllFrames, &CDicomHeader::ReadHeader,
    &CDicomHeader::ReadDirectory, &CDicomHeader::ReadFirstFrame, &CDicomHeader::ReadTemplate};

void ReadEveryWay(const QByteArray& bytes, const std::vector<ReadFunction>& modes = kAllModes)
{
    CDicomByteSource source(bytes.constData(), uint64_t(bytes.size()));
    for (ReadFunction read : modes) {
        CDicomHeader header;
        if ((header.*read)(source, QString())) {
            UseDataSet(header, uint64_t(bytes.size()));
        } else {
            EXPECT_EQ(header.GetTagCount(), 0u);
            EXPECT_FALSE(header.GetReadError().isEmpty());
        }
    }
}

struct Sample {
    const char* name;
    std::vector<ReadFunction> truncationModes; // the modes that take different roads through it
};

const std::vector<ReadFunction> kImageModes = {&CDicomHeader::ReadAllFrames, &CDicomHeader::ReadTemplate};

const Sample kSamples[] = {
    {"test_files/CT_small.dcm", kImageModes}, // explicit little endian, native pixels, a sequence
    {"test_files/MR_small_bigendian.dcm", kImageModes}, // big endian
    {"test_files/rtplan.dcm", kImageModes}, // implicit VR, nested sequences
    {"test_files/JPEG2000.dcm", kImageModes}, // encapsulated pixel data
    {"test_files/UN_sequence.dcm", kImageModes}, // an undefined-length UN sequence
    {"test_files/ExplVR_BigEndNoMeta.dcm", kImageModes}, // a bare data set
    {"palettes/fall.dcm", kImageModes}, // segmented palette
    {"test_files/dicomdirtests/DICOMDIR", {&CDicomHeader::ReadDirectory}}, // 52 records
    {"test_files/image_dfl.dcm", kImageModes}, // a deflated data set
};

// Where the pixel data's value starts (the end of the file without any).
qsizetype PixelDataStart(const QString& path, qsizetype nSize)
{
    CDicomHeader header;
    if (header.OpenAllFrames(path)) {
        if (const CDicomTag* pixels = header.FindTag(0x7FE0, 0x0010))
            return qsizetype(pixels->GetValueOffset());
    }
    return nSize;
}

} // namespace

class DicomReaderRobustness : public ::testing::TestWithParam<Sample> { };

TEST_P(DicomReaderRobustness, EveryTruncation)
{
    const Sample& sample = GetParam();
    const QByteArray bytes = ReadAll(PydicomFile(sample.name));
    ASSERT_FALSE(bytes.isEmpty());
    // Every length through the first 3 KiB of elements (the DICOMDIR's meta
    // group and first records), then every 7th; inside native pixel data,
    // where every cut takes the same road, every 251st.
    const qsizetype nPixels = PixelDataStart(PydicomFile(sample.name), bytes.size());
    for (qsizetype n = 0; n <= bytes.size(); n += (n < 3072 ? 1 : (n < nPixels + 64 ? 7 : 251))) {
        ReadEveryWay(bytes.left(n), sample.truncationModes);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(DicomReaderRobustness, SeededRandomCorruptions)
{
    const Sample& sample = GetParam();
    std::mt19937 random(20240611);
    const uint32_t kSpecial[]
        = {0xFFFFFFFFu, 0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFEu, 0xE000FFFEu, 0xE0DDFFFEu};
    const QByteArray original = ReadAll(PydicomFile(sample.name));
    // Corruptions fall where the structure is: the first 4 KiB.
    const int nSpan = int(std::min<qsizetype>(original.size(), 4096));
    for (int round = 0; round < 250; ++round) {
        QByteArray bytes = original;
        const int nChanges = 1 + int(random() % 8);
        for (int i = 0; i < nChanges; ++i) {
            const int nAt = int(random() % uint32_t(nSpan));
            switch (random() % 3) {
            case 0: // one random byte
                bytes[nAt] = char(random());
                break;
            case 1: // one flipped bit
                bytes[nAt] = char(bytes[nAt] ^ (1 << (random() % 8)));
                break;
            default: // a length or tag of the kind that breaks readers
                if (nAt + 4 <= bytes.size()) {
                    const uint32_t v = kSpecial[random() % std::size(kSpecial)];
                    for (int k = 0; k < 4; ++k)
                        bytes[nAt + k] = char((v >> (8 * k)) & 0xFF);
                }
                break;
            }
        }
        ReadEveryWay(bytes, kAllModes);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DicomReaderRobustness, ::testing::ValuesIn(kSamples),
    [](const ::testing::TestParamInfo<Sample>& info) {
        QString name = QString::fromLatin1(info.param.name).section('/', -1);
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });
