// The Part 10 reader on byte streams built in the test: the layouts, limits and
// faults that the sample files do not show.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "DicomBytes.h"
#include "TagHelpers.h"
#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DeflatedDataSet.h"
#include "dicom/ReadMemory.h"
#include "support/DeflateBytes.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

enum class Mode { kHeader, kDirectory, kAllFrames, kFirstFrame, kTemplate };

bool Read(CDicomHeader& header, const QByteArray& bytes, Mode mode = Mode::kAllFrames)
{
    CDicomByteSource source(bytes.constData(), uint64_t(bytes.size()));
    switch (mode) {
    case Mode::kHeader:
        return header.ReadHeader(source);
    case Mode::kDirectory:
        return header.ReadDirectory(source);
    case Mode::kAllFrames:
        return header.ReadAllFrames(source);
    case Mode::kFirstFrame:
        return header.ReadFirstFrame(source);
    case Mode::kTemplate:
        return header.ReadTemplate(source);
    }
    return false;
}

// Image pixel elements of an 8-bit monochrome image.
DicomBytes& ImageElements(DicomBytes& d, uint16_t rows, uint16_t columns, const char* frames = "1")
{
    d.Text(0x0008, 0x0060, "CS", "OT");
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", frames);
    d.US(0x0028, 0x0010, rows).US(0x0028, 0x0011, columns).US(0x0028, 0x0100, 8);
    return d;
}

const CDicomTag7FE0* PixelData(const CDicomHeader& header)
{
    return dynamic_cast<const CDicomTag7FE0*>(header.FindTag(0x7FE0, 0x0010));
}

} // namespace

TEST(DicomReaderStreams, MemoryEstimate)
{
    // 10 frames of 512 x 512 x 16 bits, MONOCHROME2, in a file of 5,243,000 bytes.
    DicomBytes d(true, true);
    d.Text(0x0008, 0x0016, "UI", "1.2").Text(0x0008, 0x0060, "CS", "CT");
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", "10");
    d.US(0x0028, 0x0010, 512).US(0x0028, 0x0011, 512).US(0x0028, 0x0100, 16);
    const int nPixels = 10 * 512 * 512 * 2;
    const int nPadding = 5243000 - d.Size() - 12 - nPixels - 8;
    ASSERT_GE(nPadding, 0);
    d.Element(0x0009, 0x1010, "LO", QByteArray(nPadding, 'x'));
    d.Header(0x7FE0, 0x0010, "OW", nPixels).Raw(QByteArray(nPixels, '\0'));
    ASSERT_EQ(d.Size(), 5243000);

    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    EXPECT_EQ(header.GetMemoryEstimate(), 18350200u);
    EXPECT_EQ(header.GetKind(), kDicomKindImage);
    EXPECT_EQ(header.FindTag(0x7FE0, 0x0010), nullptr); // stopped before the pixel data

    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kAllFrames));
    EXPECT_EQ(header.GetMemoryEstimate(), 18350200u);
    EXPECT_EQ(header.GetKind(), kDicomKindNone);
    ASSERT_TRUE(PixelData(header));
    EXPECT_EQ(PixelData(header)->GetFrameCount(), 10u);
    EXPECT_EQ(PixelData(header)->GetFrameLength(9), 524288u);

    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kFirstFrame));
    EXPECT_EQ(PixelData(header)->GetFrameCount(), 1u);
    EXPECT_TRUE(header.ReadsFirstFrameOnly());
}

TEST(DicomReaderStreams, YbrFull422FramesAreTwoThirdsOfTheSamples)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.US(0x0028, 0x0002, 3).Text(0x0028, 0x0004, "CS", "YBR_FULL_422");
    d.US(0x0028, 0x0010, 480).US(0x0028, 0x0011, 640).US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8);
    d.Header(0x7FE0, 0x0010, "OB", 614400).Raw(QByteArray(614400, '\x7f'));
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes())) << header.GetReadError().toStdString();
    ASSERT_EQ(PixelData(header)->GetFrameCount(), 1u);
    EXPECT_EQ(PixelData(header)->GetFrameLength(0), 614400u);
}

TEST(DicomReaderStreams, AtLeastSixElements)
{
    for (int nElements : {5, 6}) {
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1"); // the meta element counts
        for (int i = 1; i < nElements; ++i)
            d.Text(0x0008, uint16_t(0x0010 + i), "LO", "x");
        d.Header(0x7FE0, 0x0010, "OB", 2).Raw("\x01\x02");
        CDicomHeader header;
        EXPECT_EQ(Read(header, d.Bytes(), Mode::kHeader), nElements == 6) << nElements;
        EXPECT_EQ(header.GetTagCount(), nElements == 6 ? 6u : 0u);
    }
}

TEST(DicomReaderStreams, EmptySequences)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.Header(0x0008, 0x1110, "SQ", 8).ItemEnd(); // defined length 8: one delimiter
    d.Header(0x0008, 0x1115, "SQ", 0xFFFFFFFF).SequenceEnd();
    d.Header(0x0008, 0x1120, "SQ", 0);
    ImageElements(d, 1, 1);
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    for (uint16_t e : {0x1110, 0x1115, 0x1120}) {
        const CDicomTag* sequence = header.FindTag(0x0008, e);
        ASSERT_TRUE(sequence) << e;
        EXPECT_EQ(sequence->GetChildCount(), 0u);
    }
    EXPECT_EQ(header.FindTag(0x0008, 0x1110)->GetLength(), 0u);
    EXPECT_EQ(header.FindTag(0x0008, 0x1115)->GetLength(), kUndefinedLength);
}

TEST(DicomReaderStreams, TransferSyntaxDecidesTheEncoding)
{
    struct Row {
        QByteArray uid;
        bool bExplicit, bLittle;
    } rows[] = {
        {"1.2.840.10008.1.2.1", true, true}, {"1.2.840.10008.1.2.2", true, false},
        {"1.2.840.10008.1.2", false, true}, {"1.2.840.10008.1.20", false, true},
        {"1.2.840.10008.1.2 ", false, true}, // padded with a blank, still implicit
        {QByteArray("1.2.840.10008.1.2.2\0", 20), true, false},
        {"1.2.840.10008.1.2.4.100", true, true}, // a standard syntax the program does not know
        {"1.2.3.4.5", false, true}, // a private syntax
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid.constData());
        const DicomBytes d = DicomBytes::ImageWithTransferSyntax(row.uid, row.bExplicit, row.bLittle);
        CDicomHeader header;
        ASSERT_TRUE(Read(header, d.Bytes())) << header.GetReadError().toStdString();
        EXPECT_EQ(header.IsExplicitVR(), row.bExplicit);
        EXPECT_EQ(header.IsLittleEndian(), row.bLittle);
        EXPECT_EQ(header.GetPatientName(), "Doe^John");
        EXPECT_EQ(header.GetRows(), 2);
        if (header.IsNativePixelData()) {
            ASSERT_TRUE(PixelData(header));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(PixelData(header)->GetFrame(0)), 2),
                QByteArray("\x02\x01", 2)); // 16-bit samples in memory order
        }
    }
}

TEST(DicomReaderStreams, EncapsulatedPixelDataIsKeptAsFragments)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.4.50");
    ImageElements(d, 2, 2);
    d.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0).Item(4).Raw("\xFF\xD8\xFF\xD9").Item(2).Raw("ab");
    d.SequenceEnd();
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes())) << header.GetReadError().toStdString();
    const CDicomTag* pixels = header.FindTag(0x7FE0, 0x0010);
    ASSERT_EQ(pixels->GetChildCount(), 3u); // the offset table and two fragments
    EXPECT_EQ(pixels->GetChild(0)->GetLength(), 0u);
    EXPECT_EQ(ValueOf(pixels->GetChild(1)), QByteArray("\xFF\xD8\xFF\xD9"));
    EXPECT_EQ(pixels->GetChild(2)->GetValueOffset(), uint64_t(d.Size() - 8 - 2));
    EXPECT_STREQ(header.GetCompression(), kCompressionJpeg);

    // A first item that is no item fails.
    DicomBytes bad = DicomBytes::Part10("1.2.840.10008.1.2.4.50");
    ImageElements(bad, 2, 2);
    bad.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).SequenceEnd();
    EXPECT_FALSE(Read(header, bad.Bytes()));
    EXPECT_EQ(header.GetTagCount(), 0u);
}

TEST(DicomReaderStreams, BareDataSets)
{
    // A short implicit VR data set starting with (0008,0005).
    DicomBytes implicitVR(false, true);
    implicitVR.Text(0x0008, 0x0005, "CS", "ISO_IR 100").Text(0x0008, 0x0016, "UI", "1.2.3");
    implicitVR.Text(0x0008, 0x0060, "CS", "MR").Text(0x0010, 0x0010, "PN", "A^B");
    implicitVR.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 1);
    ASSERT_LT(implicitVR.Size(), 132);
    CDicomHeader header;
    ASSERT_TRUE(Read(header, implicitVR.Bytes())) << header.GetReadError().toStdString();
    EXPECT_FALSE(header.IsExplicitVR());
    EXPECT_FALSE(header.HasMetaHeader());
    EXPECT_EQ(header.GetModality(), "MR");

    // 132 bytes or more, "CS" where an explicit VR would be: read as explicit.
    DicomBytes explicitVR(true, true);
    explicitVR.Text(0x0008, 0x0005, "CS", "ISO_IR 100").Text(0x0008, 0x0016, "UI", "1.2.3");
    explicitVR.Text(0x0008, 0x0060, "CS", "MR").Text(0x0010, 0x0010, "PN", QByteArray(100, 'N'));
    explicitVR.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 1);
    ASSERT_TRUE(Read(header, explicitVR.Bytes())) << header.GetReadError().toStdString();
    EXPECT_TRUE(header.IsExplicitVR());
    EXPECT_EQ(header.GetPatientName(), QString(100, 'N'));

    // An implicit VR data set whose first length reads "CS": the explicit try
    // fails and it is read again from the start as implicit VR.
    DicomBytes lookalike(false, true);
    lookalike.Element(0x0008, 0x0008, "CS", QByteArray(0x5343, '\xFF'));
    lookalike.Text(0x0008, 0x0016, "UI", "1.2.3").Text(0x0008, 0x0060, "CS", "MR");
    lookalike.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 1).US(0x0028, 0x0100, 8);
    ASSERT_EQ(lookalike.Bytes().mid(4, 2), "CS");
    ASSERT_TRUE(Read(header, lookalike.Bytes())) << header.GetReadError().toStdString();
    EXPECT_FALSE(header.IsExplicitVR());
    EXPECT_EQ(header.GetTagCount(), 6u);

    // A first element number above 40 fits neither byte order: the frame reads
    // fail at once, the header reads go on as big endian.
    DicomBytes bigEndian(true, false);
    bigEndian.Text(0x0008, 0x0060, "CS", "MR").Text(0x0008, 0x0070, "LO", QByteArray(130, 'M'));
    ImageElements(bigEndian, 1, 1);
    EXPECT_FALSE(Read(header, bigEndian.Bytes(), Mode::kAllFrames));
    ASSERT_TRUE(Read(header, bigEndian.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    EXPECT_FALSE(header.IsLittleEndian());
    EXPECT_EQ(header.GetModality(), "MR");
}

TEST(DicomReaderStreams, ValuesAreStoredInMemoryOrderAndPadded)
{
    DicomBytes d(true, false); // explicit VR big endian, bare
    d.US(0x0008, 0x0002, 0x0102);
    d.Element(0x0008, 0x0003, "AT", QByteArray("\x00\x10\x00\x20", 4));
    d.Element(0x0008, 0x0004, "LO", "1234567"); // odd length
    d.Element(0x0008, 0x0005, "UL", QByteArray("\x01\x02\x03\x04", 4));
    d.Element(0x0008, 0x0006, "FD", QByteArray("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8));
    d.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 1);
    d.Element(0x0028, 0x0012, "LO", QByteArray(120, 'x'));
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    EXPECT_FALSE(header.IsLittleEndian());
    EXPECT_EQ(ValueOf(header.FindTag(0x0008, 0x0002)), QByteArray("\x02\x01", 2));
    EXPECT_EQ(ValueOf(header.FindTag(0x0008, 0x0003)), QByteArray("\x10\x00\x20\x00", 4));
    EXPECT_EQ(ValueOf(header.FindTag(0x0008, 0x0004)), "1234567 ");
    EXPECT_EQ(header.FindTag(0x0008, 0x0004)->GetValueOffset(), 10u + 12 + 8);
    EXPECT_EQ(header.FindTag(0x0008, 0x0005)->GetInt(), 0x01020304);
    EXPECT_DOUBLE_EQ(header.FindTag(0x0008, 0x0006)->GetFloat(), 1.0);
}

// An AT value is two 16-bit numbers: a big-endian file's (3004,000C) is
// (3004,000C) in memory, on screen and when the data set is written again.
TEST(DicomReaderStreams, BigEndianAttributeTagsRoundTrip)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.2");
    ImageElements(d, 1, 1);
    d.Element(0x0028, 0x0009, "AT", QByteArray("\x30\x04\x00\x0C\x00\x18\x00\x50", 8));
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    const CDicomTag* pointer = header.FindTag(0x0028, 0x0009);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->ValueToText(QString()), "3004, 000C");

    QBuffer written;
    written.open(QIODevice::WriteOnly);
    written.write(d.Bytes().left(132));
    for (size_t i = 0; i < header.GetTagCount(); ++i)
        ASSERT_TRUE(header.WriteElement(written, header.GetTagAt(i)));
    EXPECT_TRUE(written.data().contains(QByteArray("\x00\x28\x00\x09"
                                                   "AT\x00\x08\x30\x04\x00\x0C\x00\x18\x00\x50",
        16)));
    CDicomHeader again;
    ASSERT_TRUE(Read(again, written.data(), Mode::kHeader)) << again.GetReadError().toStdString();
    EXPECT_EQ(ValueOf(again.FindTag(0x0028, 0x0009)), ValueOf(pointer));
}

TEST(DicomReaderStreams, ImplicitPixelDataTakesOWAbove8Bits)
{
    for (uint16_t bits : {8, 16}) {
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2");
        d.Text(0x0008, 0x0016, "UI", "1.2.3").Text(0x0008, 0x0060, "CS", "OT");
        d.US(0x0028, 0x0002, 1).US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, bits);
        d.Header(0x7FE0, 0x0010, "OW", bits / 4).Raw(QByteArray(bits / 4, '\x01'));
        CDicomHeader header;
        ASSERT_TRUE(Read(header, d.Bytes())) << header.GetReadError().toStdString();
        EXPECT_EQ(header.FindTag(0x7FE0, 0x0010)->GetVR(), bits == 16 ? "OW" : "OB");
    }
}

TEST(DicomReaderStreams, GroupLengthsPresentFlag)
{
    for (bool bWithLengths : {false, true}) {
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
        if (bWithLengths)
            d.UL(0x0008, 0x0000, 10);
        ImageElements(d, 1, 1);
        CDicomHeader header;
        ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader));
        EXPECT_EQ(header.HasGroupLengths(), bWithLengths);
    }
}

TEST(DicomReaderStreams, UndefinedItemsMayEndWithTheFile)
{
    // The last item has no delimiter; its last element is a sequence that
    // ends the file.
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(d, 1, 1);
    d.Header(0x0040, 0x0260, "SQ", 0xFFFFFFFF).Item();
    d.Text(0x0008, 0x0100, "SH", "CODE");
    d.Header(0x0040, 0x0270, "SQ", 0xFFFFFFFF).SequenceEnd();
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    const CDicomTag* sequence = header.FindTag(0x0040, 0x0260);
    ASSERT_EQ(sequence->GetChildCount(), 1u);
    EXPECT_EQ(sequence->GetChild(0)->GetChildCount(), 2u);

    // Ending after a plain element is a truncated file.
    DicomBytes cut = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(cut, 1, 1);
    cut.Header(0x0040, 0x0260, "SQ", 0xFFFFFFFF).Item().Text(0x0008, 0x0100, "SH", "CODE");
    EXPECT_FALSE(Read(header, cut.Bytes(), Mode::kHeader));
}

TEST(DicomReaderStreams, PapyrusFilesAreRefusedInEveryMode)
{
    QByteArray bytes = QByteArray(128, '\0') + "DICM" + "papyrus 3" + QByteArray(200, '\0');
    for (Mode mode : {Mode::kHeader, Mode::kDirectory, Mode::kAllFrames}) {
        CDicomHeader header;
        EXPECT_FALSE(Read(header, bytes, mode));
        EXPECT_TRUE(header.GetReadError().contains("PAPYRUS"));
    }
    // Read from a file too (the directory read loads it into memory first).
    const QString path = ScratchDir("papyrus") + "papyrus.dcm";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    CDicomHeader header;
    EXPECT_FALSE(header.OpenHeader(path));
    EXPECT_FALSE(header.OpenDirectory(path));
    EXPECT_EQ(header.GetFilePath(), path);
}

// Native frames: sizes in 64 bits, only frames that fit in the value, none for
// a frame size of 0; a Number of Frames that counts nothing leaves it to the value.
TEST(DicomReaderStreams, OnlyFramesThatFitInTheValueAreRead)
{
    struct Row {
        uint16_t rows, columns, bits;
        const char* frames;
        int value;
        size_t expected;
    } rows[] = {
        {4, 4, 8, "3", 40, 2}, // two and a half frames
        {4, 4, 8, "3", 48, 3},
        {4, 4, 8, "2", 64, 2}, // more value than frames: the rest is skipped
        {0, 4, 8, "3", 48, 0}, // frame size 0
        {65535, 65535, 16, "2147483647", 64, 0}, // sizes that overflow 32 bits
        {4, 4, 8, "-3", 48, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rows) + " x " + row.frames + " / " + std::to_string(row.value));
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
        d.Text(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1).Text(0x0028, 0x0008, "IS", row.frames);
        d.US(0x0028, 0x0010, row.rows).US(0x0028, 0x0011, row.columns).US(0x0028, 0x0100, row.bits);
        d.Header(0x7FE0, 0x0010, "OB", row.value).Raw(QByteArray(row.value, '\x05'));
        d.Text(0x0009, 0x0010, "LO", "after"); // not interpreted
        CDicomHeader header;
        ASSERT_TRUE(Read(header, d.Bytes())) << header.GetReadError().toStdString();
        ASSERT_TRUE(PixelData(header));
        EXPECT_EQ(PixelData(header)->GetFrameCount(), row.expected);
        EXPECT_EQ(header.FindTag(0x0009, 0x0010), nullptr);
    }
}

// Frame buffers are sized by the image description, so an implausible one
// fails the reads that size them, with the value in the reason; the header
// read, which sizes nothing, still takes the file.
TEST(DicomReaderStreams, ImplausibleImageDescriptionsFailTheFrameReads)
{
    struct Row {
        const char* name;
        uint16_t bitsAllocated, bitsStored, highBit, samples;
        const char* reason; // empty: the description is plausible
    } rows[] = {
        {"bits allocated 65531", 65531, 16, 15, 1, "Bits Allocated 65531"},
        {"bits allocated 0", 0, 0, 0, 1, "Bits Allocated 0"},
        {"bits allocated 7", 7, 7, 6, 1, "Bits Allocated 7"},
        {"two samples", 8, 8, 7, 2, "Samples per Pixel 2"},
        {"five samples", 8, 8, 7, 5, "Samples per Pixel 5"},
        {"bits stored above allocated", 16, 17, 15, 1, "Bits Stored 17"},
        {"high bit outside", 16, 16, 16, 1, "High Bit 16"},
        {"packed 12 bits", 12, 12, 11, 1, ""},
        {"one bit", 1, 1, 0, 1, ""},
        {"no samples element", 16, 12, 11, 0, ""},
        {"colour", 8, 8, 7, 3, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
        d.Text(0x0008, 0x0060, "CS", "OT");
        if (row.samples != 0)
            d.US(0x0028, 0x0002, row.samples);
        d.Text(0x0028, 0x0004, "CS", row.samples == 3 ? "RGB" : "MONOCHROME2");
        d.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, row.bitsAllocated);
        d.US(0x0028, 0x0101, row.bitsStored).US(0x0028, 0x0102, row.highBit);
        d.Header(0x7FE0, 0x0010, "OB", 8).Raw(QByteArray(8, '\x05'));
        for (Mode mode : {Mode::kAllFrames, Mode::kFirstFrame}) {
            CDicomHeader header;
            if (*row.reason == '\0') {
                EXPECT_TRUE(Read(header, d.Bytes(), mode)) << header.GetReadError().toStdString();
            } else {
                EXPECT_FALSE(Read(header, d.Bytes(), mode));
                EXPECT_TRUE(header.GetReadError().contains(QLatin1String(row.reason)))
                    << header.GetReadError().toStdString();
                EXPECT_EQ(header.GetTagCount(), 0u);
            }
        }
        CDicomHeader header;
        EXPECT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    }
}

namespace {

// count sequences nested in each other, the innermost item holding one element.
QByteArray NestedSequences(int count, bool bDefined)
{
    DicomBytes inner(true, true);
    inner.Text(0x0008, 0x0100, "SH", "CODE");
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(d, 1, 1);
    for (int level = count; level >= 1; --level) {
        // Below this level: (level - 1) sequence headers and items of 20 bytes, and the element.
        const uint32_t nBelow = uint32_t(20 * (level - 1) + inner.Size());
        if (bDefined)
            d.Header(0x0040, 0xA730, "SQ", nBelow + 8).Item(nBelow);
        else
            d.Header(0x0040, 0xA730, "SQ", 0xFFFFFFFF).Item();
    }
    d.Raw(inner.Bytes());
    for (int level = 0; level < count && !bDefined; ++level)
        d.ItemEnd().SequenceEnd();
    return d.Bytes();
}

} // namespace

TEST(DicomReaderStreams, SequenceNestingIsCapped)
{
    for (bool bDefined : {false, true}) {
        CDicomHeader header;
        EXPECT_TRUE(Read(header, NestedSequences(kMaxSequenceNesting, bDefined), Mode::kHeader))
            << header.GetReadError().toStdString();
        EXPECT_FALSE(Read(header, NestedSequences(kMaxSequenceNesting + 1, bDefined), Mode::kHeader));
        EXPECT_TRUE(header.GetReadError().contains("nest")) << header.GetReadError().toStdString();
        EXPECT_FALSE(Read(header, NestedSequences(100000, bDefined), Mode::kHeader));
    }
}

TEST(DicomReaderStreams, DefinedLengthSequencesEndWhereTheirLengthSays)
{
    // The first item's odd values grow by a pad byte each in memory; summing the
    // items' sizes in memory would end the sequence before its second item.
    DicomBytes first(true, true);
    for (uint16_t e = 0; e < 20; ++e)
        first.Element(0x0008, uint16_t(0x0100 + e), "SH", "odd");
    DicomBytes second(true, true);
    second.Element(0x0008, 0x0100, "SH", "ok");
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(d, 1, 1);
    const uint32_t nLength = uint32_t(8 + first.Size() + 8 + second.Size());
    d.Header(0x0040, 0x0260, "SQ", nLength).Item(uint32_t(first.Size())).Raw(first.Bytes());
    d.Item(uint32_t(second.Size())).Raw(second.Bytes());
    d.Text(0x0040, 0x0270, "LO", "after");
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    const CDicomTag* sequence = header.FindTag(0x0040, 0x0260);
    ASSERT_EQ(sequence->GetChildCount(), 2u);
    EXPECT_EQ(sequence->GetChild(0)->GetLength(), uint32_t(first.Size() + 20)); // measured after padding
    EXPECT_EQ(ValueOf(header.FindTag(0x0040, 0x0270)), "after ");
}

TEST(DicomReaderStreams, TemplatesAreImplicitVRFromTheFirstByte)
{
    DicomBytes d(false, true);
    d.Text(0x0008, 0x0060, "CS", "CT").Text(0x0010, 0x0010, "PN", "Template");
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kTemplate)) << header.GetReadError().toStdString();
    EXPECT_EQ(header.GetKind(), kDicomKindTemplate);
    EXPECT_EQ(header.GetTagCount(), 2u);
    EXPECT_EQ(header.GetPatientName(), "Template");
    EXPECT_FALSE(header.HasGroupLengths());
}

TEST(DicomReaderStreams, ReadsStartAfresh)
{
    CDicomHeader header;
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(d, 2, 2).Header(0x7FE0, 0x0010, "OB", 4).Raw("abcd");
    ASSERT_TRUE(Read(header, d.Bytes()));
    EXPECT_FALSE(Read(header, QByteArray(10, '\xFF')));
    EXPECT_EQ(header.GetTagCount(), 0u);
    EXPECT_EQ(header.GetRows(), 0);
    ASSERT_TRUE(Read(header, d.Bytes()));
    EXPECT_TRUE(header.GetReadError().isEmpty());
    EXPECT_EQ(header.GetRows(), 2);
}

// Whatever tag stands where an item should be becomes the item, without a value
// of its own (a group length tag there once kept four bytes it claimed to be
// longer than, and copying the data set read past them).
TEST(DicomReaderStreams, ItemsReadFromStrayTagsHoldNoValue)
{
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    ImageElements(d, 1, 1);
    d.Header(0x0040, 0x0260, "SQ", 0xFFFFFFFF).Tag(0x0000, 0x0000).U32(10).Text(0x0008, 0x0100, "SH", "AB");
    d.SequenceEnd();
    CDicomHeader header;
    ASSERT_TRUE(Read(header, d.Bytes(), Mode::kHeader)) << header.GetReadError().toStdString();
    const CDicomTag* item = header.FindTag(0x0040, 0x0260)->GetChild(0);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->HasValueBytes());
    EXPECT_EQ(item->GetChildCount(), 1u);
    CDicomHeader copy(&header);
    EXPECT_EQ(ValueOf(copy.FindTag(0x0040, 0x0260)->GetChild(0)->GetChild(0)), "AB");
}

// Only regular files are read; a folder or a pipe fails at once (a pipe would
// otherwise block the read).
TEST(DicomReaderStreams, OnlyRegularFilesAreRead)
{
    const QString folder = ScratchDir("not-files");
    const QString fifo = folder + "pipe.dcm";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CDicomHeader header;
    EXPECT_FALSE(header.OpenHeader(fifo));
    EXPECT_FALSE(header.OpenAllFrames(folder));
    EXPECT_EQ(header.GetTagCount(), 0u);
}

namespace {

// A Part 10 file of the data set: its meta group names the transfer syntax,
// the data set follows as the stream given.
QByteArray Part10With(const char* transferSyntax, const QByteArray& stream, bool bGroupLength = false)
{
    if (!bGroupLength)
        return DicomBytes::Part10(transferSyntax).Raw(stream).Bytes();
    DicomBytes rest(true, true);
    rest.Text(0x0002, 0x0010, "UI", transferSyntax);
    DicomBytes meta(true, true);
    meta.UL(0x0002, 0x0000, uint32_t(rest.Size()));
    return QByteArray(128, '\0') + "DICM" + meta.Bytes() + rest.Bytes() + stream;
}

// A deflate stream whose first four bytes read as a group 0002 tag: an empty
// fixed-code block (bytes 02 00), then the data in a stored block, then an
// empty final stored block.
QByteArray StoredDeflate(const QByteArray& bytes)
{
    const auto n = uint16_t(bytes.size());
    QByteArray stream("\x02\x00", 2);
    for (const uint16_t v : {n, uint16_t(~n)})
        stream.append(char(v & 0xFF)).append(char(v >> 8));
    return stream + bytes + QByteArray("\x01\x00\x00\xFF\xFF", 5);
}

// The elements after the meta group: tag, VR, length, and where the value
// lies counted from the end of the meta group.
QStringList Listing(const CDicomHeader& header, uint64_t nMetaEnd)
{
    QStringList lines;
    for (const auto& pTag : header.GetTags()) {
        if (pTag->GetGroup() != 0x0002)
            lines << QString::asprintf("%04X,%04X ", pTag->GetGroup(), pTag->GetElement()) + pTag->GetVR()
                    + ' ' + QString::number(pTag->GetLength()) + " at "
                    + QString::number(pTag->GetValueOffset() - nMetaEnd);
    }
    return lines;
}

std::optional<uint64_t> TwentyFourMegabytes()
{
    return uint64_t(24) << 20;
}

class ScopedReadMemory {
public:
    explicit ScopedReadMemory(MMemoryQuery query)
        : m_previous(SetReadMemoryQuery(query))
    {
    }
    ~ScopedReadMemory() { SetReadMemoryQuery(m_previous); }
    ScopedReadMemory(const ScopedReadMemory&) = delete;
    ScopedReadMemory& operator=(const ScopedReadMemory&) = delete;

private:
    MMemoryQuery m_previous;
};

constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";

} // namespace

// A deflated data set is read inflated, as the same data set written
// uncompressed is read (offsets included), in every mode; trailing padding is
// ignored. A stream that does not inflate is refused and says so.
TEST(DicomReaderStreams, DeflatedDataSetsAreReadInflated)
{
    DicomBytes body(true, true);
    ImageElements(body, 2, 4, "2").Text(0x0010, 0x0010, "PN", "Deflated^Patient");
    body.Header(0x7FE0, 0x0010, "OB", 16)
        .Raw("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10");
    const QByteArray stream = Deflate(body.Bytes());
    CDicomHeader plain;
    ASSERT_TRUE(Read(plain, Part10With("1.2.840.10008.1.2.1", body.Bytes())));
    const uint64_t nPlainMetaEnd = uint64_t(Part10With("1.2.840.10008.1.2.1", {}).size());

    const struct {
        const char* name;
        QByteArray stream;
        bool bGroupLength;
        const char* error; // empty: read like the plain file
    } rows[] = {
        {"raw deflate", stream, false, ""},
        {"padded with a NUL", stream + QByteArray(1, '\0'), false, ""},
        {"first bytes read as a meta tag", StoredDeflate(body.Bytes()), true, ""},
        {"cut short", stream.left(stream.size() / 2), false,
            "the deflated data set does not inflate: the stream ends before its last block"},
        {"zlib header", Deflate(body.Bytes(), 0, true), false,
            "the deflated data set does not inflate: invalid stored block lengths"},
        {"not deflate data", QByteArray(64, '\xFF'), false,
            "the deflated data set does not inflate: invalid block type"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray file = Part10With(kDeflated, row.stream, row.bGroupLength);
        const uint64_t nMetaEnd = uint64_t(file.size() - row.stream.size());
        for (const Mode mode : {Mode::kAllFrames, Mode::kFirstFrame, Mode::kHeader}) {
            CDicomHeader header;
            const bool bRead = Read(header, file, mode);
            if (*row.error != '\0') {
                EXPECT_FALSE(bRead);
                EXPECT_EQ(header.GetReadError(), QString::fromLatin1(row.error));
                EXPECT_EQ(header.GetTagCount(), 0u);
                continue;
            }
            ASSERT_TRUE(bRead) << header.GetReadError().toStdString();
            EXPECT_TRUE(header.IsDeflated());
            QStringList expected = Listing(plain, nPlainMetaEnd);
            if (mode == Mode::kHeader)
                expected.removeLast(); // stops before the pixel data
            EXPECT_EQ(Listing(header, nMetaEnd), expected);
            if (mode == Mode::kAllFrames) {
                ASSERT_TRUE(PixelData(header));
                ASSERT_EQ(PixelData(header)->GetFrameCount(), 2u);
                EXPECT_EQ(PixelData(header)->GetFrame(1)[0], 0x09);
                EXPECT_EQ(header.GetPatientName(), "Deflated^Patient");
            }
        }
    }
}

// A small stream that inflates past the memory that is available is refused
// before it is held: the buffer grows in steps, each checked first.
TEST(DicomReaderStreams, DeflatedDataSetsAreHeldAgainstTheMemory)
{
    DicomBytes body(true, true);
    ImageElements(body, 2, 4);
    body.Text(0x0009, 0x0010, "LO", "BOMB").Header(0x0009, 0x1010, "OB", 64u << 20);
    const QByteArray stream = Deflate(body.Bytes(), size_t(64) << 20);
    ASSERT_LT(stream.size(), 256 * 1024);
    const ScopedReadMemory memory(&TwentyFourMegabytes);
    CDicomHeader header;
    EXPECT_FALSE(Read(header, Part10With(kDeflated, stream)));
    EXPECT_EQ(
        header.GetReadError(), "the deflated data set inflates to more than 24 MB, 24 MB are available");
    EXPECT_EQ(header.GetTagCount(), 0u);
}

// A read of the frames inflates the data set as far as its pixel data ends:
// 64 MB of zeros after two frames of 64 KB (a private value, 64 KB of
// stream), with 24 MB available, are neither inflated nor held.
TEST(DicomReaderStreams, DeflatedReadsInflateAsFarAsTheFrames)
{
    constexpr uint32_t kTail = 64u << 20;
    constexpr int kFrame = 256 * 256;
    DicomBytes body(true, true);
    ImageElements(body, 256, 256, "2").Text(0x0010, 0x0010, "PN", "Deflated^Tail");
    body.Header(0x7FE0, 0x0010, "OB", 2 * kFrame)
        .Raw(QByteArray(kFrame, '\x11') + QByteArray(kFrame, '\x22'));
    const uint64_t nFramesEnd = uint64_t(body.Size());
    body.Text(0x7FE1, 0x0010, "LO", "TAIL").Header(0x7FE1, 0x1010, "OB", kTail);
    const QByteArray file
        = Part10With(kDeflated, Deflate(body.Bytes(), 0, false, false) + DeflatedZeros(kTail));
    ASSERT_LT(file.size(), 128 * 1024);
    const ScopedReadMemory memory(&TwentyFourMegabytes);
    for (const Mode mode : {Mode::kAllFrames, Mode::kFirstFrame}) {
        SCOPED_TRACE(mode == Mode::kAllFrames ? "all frames" : "first frame");
        const uint64_t nBefore = InflatedByteCount();
        CDicomHeader header;
        ASSERT_TRUE(Read(header, file, mode)) << header.GetReadError().toStdString();
        EXPECT_LE(InflatedByteCount() - nBefore, nFramesEnd);
        ASSERT_TRUE(PixelData(header));
        ASSERT_EQ(PixelData(header)->GetFrameCount(), mode == Mode::kAllFrames ? 2u : 1u);
        EXPECT_EQ(PixelData(header)->GetFrame(0)[0], 0x11);
        EXPECT_EQ(header.GetPatientName(), "Deflated^Tail");
    }
}

namespace {

// A record sequence of nBlocks times three items: a defined-length item of
// five elements; an undefined-length item whose icon sequence holds
// encapsulated pixel data (offset table, two fragments); a defined-length
// item with an undefined-length UN sequence of one implicit VR item. 21
// elements a block, the items included.
QByteArray RecordSequenceFile(int nBlocks)
{
    DicomBytes first(true, true);
    first.UL(0x0004, 0x1400, 0).US(0x0004, 0x1410, 0xFFFF).Text(0x0004, 0x1430, "CS", "IMAGE");
    first.Text(0x0004, 0x1500, "CS", "A\\B").Text(0x0020, 0x0013, "IS", "7");
    DicomBytes icon(true, true);
    icon.US(0x0028, 0x0010, 2).US(0x0028, 0x0011, 2);
    icon.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFF).Item(0).Item(4).Raw("\x01\x02\x03\x04");
    icon.Item(4).Raw("\x05\x06\x07\x08").SequenceEnd();
    DicomBytes implicitItem(false, true);
    implicitItem.Text(0x0010, 0x0010, "PN", "UN^ITEM");
    DicomBytes third(true, true);
    third.Text(0x0009, 0x0010, "LO", "PRIV").Header(0x0009, 0x1001, "UN", 0xFFFFFFFF);
    third.Item().Raw(implicitItem.Bytes()).ItemEnd().SequenceEnd();

    DicomBytes block(true, true);
    block.Item(uint32_t(first.Size())).Raw(first.Bytes());
    block.Item().Text(0x0008, 0x0060, "CS", "OT").Header(0x0088, 0x0200, "SQ", 0xFFFFFFFF);
    block.Item(uint32_t(icon.Size())).Raw(icon.Bytes()).SequenceEnd().ItemEnd();
    block.Item(uint32_t(third.Size())).Raw(third.Bytes());
    QByteArray items;
    items.reserve(qsizetype(nBlocks) * block.Size());
    for (int i = 0; i < nBlocks; ++i)
        items += block.Bytes();
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.Text(0x0004, 0x1130, "CS", "RECORDS").UL(0x0004, 0x1200, 0).UL(0x0004, 0x1202, 0).US(0x0004, 0x1212, 0);
    d.Header(0x0004, 0x1220, "SQ", uint32_t(items.size())).Raw(items);
    return d.Bytes();
}

// Each element of the tree below the element as a line: depth, tag, VR,
// lengths and value.
void DumpElement(const CDicomTag& tag, int nDepth, QStringList& lines)
{
    lines << QString::asprintf("%d %04X,%04X ", nDepth, tag.GetGroup(), tag.GetElement()) + tag.GetVR() + ' '
            + QString::number(tag.GetLength()) + ' ' + QString::fromLatin1(ValueOf(&tag).toHex());
    for (const auto& pChild : tag.Children())
        DumpElement(*pChild, nDepth + 1, lines);
}

// The heap's bytes in use, all arenas.
uint64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
}

uint64_t g_nTestMemory = 0;
std::optional<uint64_t> TestMemory()
{
    return g_nTestMemory;
}

} // namespace

// A large sequence (a DICOMDIR's records) takes many times its bytes as
// elements: what they will take is counted, with every element, before one is
// kept, and a sequence that does not fit the memory is refused with the memory
// reason; the count reads the sequence as the read does, so what is kept
// afterwards is the same.
TEST(DicomReaderStreams, LargeSequencesAreCountedBeforeTheyAreMade)
{
    constexpr int kBlocks = 12000;
    const QByteArray file = RecordSequenceFile(kBlocks);
    ASSERT_GT(file.size(), 2 * 1024 * 1024);
    const ScopedReadMemory memory(&TestMemory);

    // Too little memory: refused, in every mode, the elements counted.
    g_nTestMemory = uint64_t(24) << 20;
    for (const Mode mode : {Mode::kDirectory, Mode::kHeader, Mode::kAllFrames}) {
        CDicomHeader header;
        EXPECT_FALSE(Read(header, file, mode));
        EXPECT_TRUE(header.IsMemoryRefusal());
        EXPECT_TRUE(header.GetReadError().startsWith(
            QStringLiteral("the sequence (0004,1220) holds %1 elements that need ").arg(21 * kBlocks)))
            << header.GetReadError().toStdString();
        EXPECT_TRUE(header.GetReadError().endsWith(", 24 MB are available"));
        EXPECT_EQ(header.GetTagCount(), 0u);
    }

    // Enough: the records as a small file's three items give them.
    g_nTestMemory = uint64_t(64) << 30;
    CDicomHeader small;
    ASSERT_TRUE(Read(small, RecordSequenceFile(1), Mode::kDirectory)) << small.GetReadError().toStdString();
    QStringList expected;
    DumpElement(*small.FindTag(0x0004, 0x1220), 0, expected);
    expected.removeFirst(); // the sequence's length differs
    CDicomHeader header;
    const uint64_t nHeapBefore = HeapInUse();
    ASSERT_TRUE(Read(header, file, Mode::kDirectory)) << header.GetReadError().toStdString();
    [[maybe_unused]] const uint64_t nHeap = HeapInUse() - nHeapBefore;
    EXPECT_FALSE(header.IsMemoryRefusal());
    const CDicomTag* pSequence = header.FindTag(0x0004, 0x1220);
    ASSERT_TRUE(pSequence);
    ASSERT_EQ(pSequence->GetChildCount(), size_t(3 * kBlocks));
    QStringList lines;
    for (size_t i : {size_t(0), size_t(1), size_t(2), size_t(3 * kBlocks - 3), size_t(3 * kBlocks - 2),
             size_t(3 * kBlocks - 1)})
        DumpElement(*pSequence->GetChild(i), 1, lines);
    EXPECT_EQ(lines, expected + expected);

#if !defined(HALVORA_SANITIZER_BUILD)
    // The count is no less than what the heap hands out for the elements,
    // and not twice as much.
    for (const uint64_t nAvailable : {nHeap - 1, 2 * nHeap}) {
        g_nTestMemory = nAvailable;
        CDicomHeader again;
        EXPECT_EQ(Read(again, file, Mode::kDirectory), nAvailable > nHeap) << nHeap;
    }
#endif
}

namespace {

// nCount empty (0009,1000) LO elements, eight bytes each.
QByteArray EmptyElements(int nCount)
{
    DicomBytes one(true, true);
    one.Header(0x0009, 0x1000, "LO", 0);
    return one.Bytes().repeated(nCount);
}

// The elements nDepth sequences deep: each level a defined-length private
// sequence of one item.
QByteArray InSequences(const QByteArray& elements, int nDepth, uint16_t nElement)
{
    QByteArray bytes = elements;
    for (int i = 0; i < nDepth; ++i) {
        DicomBytes d(true, true);
        d.Header(0x0009, nElement, "SQ", uint32_t(bytes.size() + 8)).Item(uint32_t(bytes.size()));
        bytes = d.Bytes() + bytes;
    }
    return bytes;
}

} // namespace

// Elements take many times their bytes in memory (an empty one of eight
// bytes well over a hundred): every element read is counted as it is kept,
// at the top level, in items of sequences too small to be counted first and
// deeper, in deflated and bare data sets, and the read is refused with the
// memory reason when they would not fit, in every mode. The count follows
// what the heap hands out for them.
TEST(DicomReaderStreams, ElementsAreHeldAgainstTheMemoryAsTheyAreRead)
{
    constexpr int kElements = 512 * 1024;
    constexpr int kSequences = 64;
    const QByteArray elements = EmptyElements(kElements);
    const qsizetype nPart = elements.size() / kSequences;
    QByteArray inItems, nested;
    for (int i = 0; i < kSequences; ++i) {
        inItems += InSequences(elements.mid(i * nPart, nPart), 1, uint16_t(0x1100 + i));
        nested += InSequences(elements.mid(i * nPart, nPart), 3, uint16_t(0x1100 + i));
    }
    ASSERT_LT(nested.size() / kSequences, 512 * 1024); // each under the size that is counted first
    const QByteArray explicitLe = "1.2.840.10008.1.2.1";
    const struct {
        const char* name;
        QByteArray file;
    } rows[] = {
        {"top level", DicomBytes::Part10(explicitLe).Raw(elements).Bytes()},
        {"in items of 64 sequences", DicomBytes::Part10(explicitLe).Raw(inItems).Bytes()},
        {"three sequences deep", DicomBytes::Part10(explicitLe).Raw(nested).Bytes()},
        {"deflated", Part10With(kDeflated, Deflate(elements))},
        {"bare data set", DicomBytes(true, true).Text(0x0008, 0x0016, "UI", "1.2.3").Raw(elements).Bytes()},
    };
    const ScopedReadMemory memory(&TestMemory);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_nTestMemory = uint64_t(24) << 20;
        for (const Mode mode : {Mode::kHeader, Mode::kDirectory, Mode::kAllFrames}) {
            SCOPED_TRACE(int(mode));
            CDicomHeader header;
            EXPECT_FALSE(Read(header, row.file, mode));
            EXPECT_TRUE(header.IsMemoryRefusal());
            EXPECT_TRUE(header.GetReadError().startsWith("the data set holds more than "))
                << header.GetReadError().toStdString();
            EXPECT_TRUE(header.GetReadError().contains(" elements that need more than "));
            EXPECT_TRUE(header.GetReadError().endsWith(", 24 MB are available"));
            EXPECT_EQ(header.GetTagCount(), 0u);
        }
#if !defined(HALVORA_SANITIZER_BUILD)
        // What the heap hands out for the elements: a memory a fifth short of
        // it refuses the read, one a quarter above it does not.
        g_nTestMemory = uint64_t(64) << 30;
        uint64_t nHeap = 0;
        {
            CDicomHeader header;
            const uint64_t nBefore = HeapInUse();
            ASSERT_TRUE(Read(header, row.file)) << header.GetReadError().toStdString();
            nHeap = HeapInUse() - nBefore;
            EXPECT_GE(header.GetTagCount(), size_t(kSequences));
        }
        for (const uint64_t nAvailable : {nHeap * 4 / 5, nHeap * 5 / 4}) {
            g_nTestMemory = nAvailable;
            CDicomHeader again;
            EXPECT_EQ(Read(again, row.file), nAvailable > nHeap) << nHeap;
            EXPECT_EQ(again.IsMemoryRefusal(), nAvailable < nHeap);
        }
#endif
    }
}
