/*
 * Tests the image loader against independent decoders, frame by frame, over every codec fixture,
 * both with and without a frame arena. It also checks that the three load modes give the same
 * pixels, and that deferred frames are read back from the file on each request. Single data sets
 * built in memory with DataSetBuilder pin down header copies, the window and range of a frame
 * build, rescale, packed 12-bit samples, aspect ratio, short palettes and unsupported
 * photometrics. The same builder covers RLE and JPEG fragment handling, damaged streams of each
 * codec, and two threads sharing one deferred file. The helpers at the top state what a built
 * frame should hold.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "CodecCases.h"
#include "DataSetBuilder.h"
#include "RleFragment.h"
#include "dicom/CDicomByteSource.h"
#include "imaging/CDicomFile.h"
#include "imaging/ColorMap.h"
#include "imaging/FrameArena.h"
#include "imaging/RawImage.h"
#include "tests/dicom/DicomBytes.h"

using namespace halvora::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies width × height × bits per pixel / 8 bytes with no row padding. A 64×64 16-bit frame gives
// 8192 bytes.
Bytes Pixels(const MCImage* image)
{
    const _MRAWIMAGE* raw = image->GetRawImage();
    const size_t n = size_t(raw->nWidth) * size_t(raw->nHeight) * raw->nBitsPerPixel / 8;
    return Bytes(image->GetPixels(), image->GetPixels() + n);
}

// Files the frame builds leave without an image.
bool LeftUndecoded(const MCodecCase& c)
{
    // Cases whose frames are expected to build no image: uncompressed-only codec entries, 32-bit
    // samples, and colour above 8 bits.
    return c.strCodec == "none" || c.nBitsAllocated == 32 || (c.nBitsAllocated > 8 && c.nSamples > 1);
}

// The oracle's samples as the frame build keeps them: 16-bit samples clamped
// into the smallest and largest pixel value when the data set gives both.
QByteArray ExpectedFrame(const MCodecCase& c, CDicomFile& file, int frame)
{
    const QByteArray all = c.ExpectedPixels();
    const qsizetype n = qsizetype(c.FrameBytes());
    QByteArray expected = all.mid(frame * n, n);
    int32_t lo = 0, hi = 0, pad = 0;
    // Clamping applies only when the file has no Pixel Padding Value and gives both a smallest and
    // a largest value that are not both zero. For example, with lo 0 and hi 4095, a sample of 5000
    // becomes 4095.
    if (c.nBitsAllocated == 16 && !file.GetPixelPaddingValue(&pad) && file.GetSmallestPixelValue(&lo)
        && file.GetLargestPixelValue(&hi) && (lo != 0 || hi != 0)) {
        const bool isSigned = file.GetPixelRepresentation() > 0;
        // Walks whole 16-bit samples only; a trailing odd byte is left as it is.
        for (qsizetype k = 0; k + 1 < expected.size(); k += 2) {
            uint16_t u;
            std::memcpy(&u, expected.constData() + k, 2);
            const int32_t v = std::clamp(isSigned ? int32_t(int16_t(u)) : int32_t(u), lo, hi);
            u = uint16_t(v);
            std::memcpy(expected.data() + k, &u, 2);
        }
    }
    return expected;
}

// Every fixture file decoded through the file's own road, frame by frame, against
// the independent decoder: native against pydicom, RLE against dcmdrle, JPEG
// against dcmdjpeg or the lossless originals, JPEG 2000 against gdcmconv --raw
// or opj_decompress, YBR against dcm2pnm (within 1). Frames written in several
// fragments each (dcmcjpeg's fragments of 8 KB, pydicom's two a frame, with
// and without an offset table, one frame in three under an empty Number of
// Frames) are among them. A file whose frames all decode says nothing about
// them. Loaded as a series loads its files too, into a frame arena: native
// 16-bit frames are then read straight into their images' blocks.
TEST(CDicomFile, DecodedFramesMatchTheOracles)
{
    const std::vector<MCodecCase> cases = CodecCases();
    // A lower bound on the case count, so a missing or empty fixture set cannot pass by testing
    // nothing.
    ASSERT_GE(cases.size(), 63u);
    for (const bool bArena : {false, true})
        for (const MCodecCase& c : cases) {
            SCOPED_TRACE(c.strName.toStdString() + (bArena ? " into an arena" : ""));
            // A 16 MiB arena (16 << 20) receives the frames, as a series load would.
            MFrameArenaPtr pArena = bArena ? MCFrameArena::Create(16 << 20) : nullptr;
            CDicomFile file;
            const bool bLoaded = file.LoadFile(c.File(".dcm"), true, pArena.get());
            EXPECT_TRUE(bLoaded) << c.strName.toStdString() << ": " << file.GetLoadError().toStdString();
            if (!bLoaded)
                continue;
            EXPECT_EQ(file.GetFrameImageCount(), uint32_t(c.nFrames)) << c.strName.toStdString();
            int nRight = 0;
            int nShown = 0;
            for (int i = 0; i < c.nFrames; ++i) {
                MCImage* image = file.GetFrameImage(uint32_t(i));
                // Frames of these cases must come back null, and no comparison is made for them.
                if (LeftUndecoded(c)) {
                    EXPECT_EQ(image, nullptr) << "frame " << i;
                    continue;
                }
                EXPECT_NE(image, nullptr) << "frame " << i << ": " << file.GetLastDecodeError().toStdString();
                if (image == nullptr)
                    continue;
                ++nShown;
                ASSERT_EQ(image->GetWidth(), c.nColumns);
                ASSERT_EQ(image->GetHeight(), c.nRows);
                const QByteArray expected = ExpectedFrame(c, file, i);
                const Bytes pixels = Pixels(image);
                ASSERT_EQ(pixels.size(), size_t(expected.size())) << "frame " << i;
                // Returns -1 when every byte is within the case's tolerance; otherwise it gives
                // the first differing offset.
                const long long nFirst
                    = FirstDifference(pixels.data(), Data(expected), pixels.size(), c.nTolerance);
                EXPECT_EQ(nFirst, -1) << "frame " << i;
                nRight += nFirst == -1 ? 1 : 0;
            }
            // Frame error and per-frame counts are only meaningful for cases that build images.
            if (LeftUndecoded(c))
                continue;
            EXPECT_EQ(nRight, c.nFrames) << c.strName.toStdString() << ": " << nRight << " of " << c.nFrames
                                         << " frames right, " << nShown << " with an image";
            EXPECT_TRUE(file.GetFrameError().isEmpty())
                << c.strName.toStdString() << ": " << file.GetFrameError().toStdString();
        }
}

// Normal, deferred and first-frame loading give the same images.
TEST(CDicomFile, LoadModesGiveIdenticalImages)
{
    for (const char* name : {"MR_small", "CT_small", "ExplVR_BigEnd", "SC_rgb_rle_2frame", "CT_small_e1",
             "SC_rgb_dcmtk_+eb+cy+np", "JPEG2000", "MR_small_bigendian", "CT_small_deflated",
             "SC_rgb_2frame_deflated"}) {
        SCOPED_TRACE(name);
        const QString path = FixtureFile(QStringLiteral("codecs/%1.dcm").arg(QLatin1String(name)));
        CDicomFile atLoad;
        ASSERT_TRUE(atLoad.LoadFile(path, true));
        // Decoding at load replaces the Pixel Data element (7FE0,0010) with the frame images.
        EXPECT_EQ(atLoad.FindTag(0x7FE0, 0x0010), nullptr) << "the images replace the pixel data";
        CDicomFile later;
        ASSERT_TRUE(later.LoadFile(path, false));
        later.BuildFrameImages();
        CDicomFile deferred;
        ASSERT_TRUE(deferred.LoadFileDeferred(path));
        CDicomFile first;
        ASSERT_TRUE(first.LoadFirstFrame(path));
        for (uint32_t i = 0; i < atLoad.GetFrameImageCount(); ++i) {
            const MCImage* reference = atLoad.GetFrameImage(i);
            ASSERT_NE(reference, nullptr);
            const MCImage* built = later.GetFrameImage(i);
            // TakeFrameImage hands ownership to the caller, after which PeekFrameImage sees null
            // for that frame.
            std::unique_ptr<MCImage> taken(deferred.TakeFrameImage(i));
            ASSERT_NE(built, nullptr);
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(deferred.PeekFrameImage(i), nullptr) << "handed over";
            EXPECT_EQ(Pixels(built), Pixels(reference));
            EXPECT_EQ(Pixels(taken.get()), Pixels(reference));
            // LoadFirstFrame builds frame 0 only, so it is compared on the first pass alone.
            if (i == 0) {
                ASSERT_NE(first.GetFrameImage(0), nullptr);
                EXPECT_EQ(Pixels(first.GetFrameImage(0)), Pixels(reference));
            }
        }
    }
}

// Memory-saving mode reads one native frame from the file on each request.
TEST(CDicomFile, DeferredNativeFramesComeFromTheFile)
{
    const QString dir = ScratchDir("deferred");
    const QString path = dir + "MR_small.dcm";
    ASSERT_TRUE(QFile::copy(FixtureFile("codecs/MR_small.dcm"), path));
    CDicomFile reference;
    ASSERT_TRUE(reference.LoadFile(path, true));

    CDicomFile file;
    ASSERT_TRUE(file.LoadFileDeferred(path));
    // For a single native frame the element is dropped at load, and the pixels are read from the
    // file when requested.
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0010), nullptr) << "a single native frame is dropped at load";
    std::unique_ptr<MCImage> frame(file.TakeFrameImage(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Pixels(frame.get()), Pixels(reference.GetFrameImage(0)));
    // Requested again after the hand-over: read again.
    std::unique_ptr<MCImage> again(file.TakeFrameImage(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Pixels(again.get()), Pixels(frame.get()));

    // Once the file is gone no frame can be read, which shows the deferred pixels were never kept
    // in memory.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(file.GetFrameImage(0), nullptr);
}

// A two-frame native file: frame 1 is read on its own; the pixel data element
// goes after the first build.
TEST(CDicomFile, DeferredMultiFrameNativeFile)
{
    const QString dir = ScratchDir("deferred-multi");
    const QString path = dir + "rgb2.dcm";
    // dcmdrle writes a native copy of the two-frame RLE fixture.
    RunTool("dcmdrle", {FixtureFile("codecs/SC_rgb_rle_2frame.dcm"), path});
    CDicomFile reference;
    ASSERT_TRUE(reference.LoadFile(path, true));
    CDicomFile file;
    ASSERT_TRUE(file.LoadFileDeferred(path));
    // With two frames the element survives load and is dropped after the first take; frame 0 can
    // still be read after that.
    ASSERT_NE(file.FindTag(0x7FE0, 0x0010), nullptr);
    std::unique_ptr<MCImage> second(file.TakeFrameImage(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_EQ(Pixels(second.get()), Pixels(reference.GetFrameImage(1)));
    std::unique_ptr<MCImage> firstFrame(file.TakeFrameImage(0));
    ASSERT_NE(firstFrame, nullptr);
    EXPECT_EQ(Pixels(firstFrame.get()), Pixels(reference.GetFrameImage(0)));
}

// Valid indices run from 0 to count − 1. A failed load also answers null, without crashing.
TEST(CDicomFile, FrameIndexAtTheFrameCountGivesNull)
{
    CDicomFile file;
    ASSERT_TRUE(file.LoadFile(FixtureFile("codecs/MR_small.dcm"), true));
    EXPECT_NE(file.GetFrameImage(0), nullptr);
    EXPECT_EQ(file.GetFrameImage(1), nullptr);
    CDicomFile missing;
    EXPECT_FALSE(missing.LoadFile(ScratchDir("missing") + "none.dcm", true));
    EXPECT_EQ(missing.GetFrameImage(0), nullptr);
}

// The header-only copy keeps the window completed from the frames and has no
// pixel data.
TEST(CDicomFile, CopyKeepsTheWindowAndDropsThePixels)
{
    CDicomFile file;
    ASSERT_TRUE(file.LoadFile(FixtureFile("codecs/MR_small.dcm"), false));
    file.BuildFrameImages();
    ASSERT_NE(file.GetFrameImage(0), nullptr);
    // Copying from a pointer copies only the header and the window values. A null source gives an
    // empty data set.
    CDicomFile copy(&file);
    EXPECT_EQ(copy.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_EQ(copy.GetFrameImageCount(), 0u);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(copy.GetWindowValue(WindowIndex(k)), file.GetWindowValue(WindowIndex(k))) << k;
    EXPECT_EQ(copy.GetRows(), 64);
    EXPECT_EQ(copy.GetNumberOfFrames(), 1);
    CDicomFile empty(nullptr);
    EXPECT_EQ(empty.GetTagCount(), 0u);
}

// A copy takes its encoding from the transfer syntax by the reader's rule, so
// the tag list and the merged header see the elements as they were read.
TEST(CDicomFile, CopyKeepsTheEncodingTheReaderFound)
{
    // The transfer syntax UID decides the encoding, whether padded with a blank or with a NUL. An
    // unknown UID is read as implicit VR little endian.
    struct Row {
        QByteArray uid;
        bool bExplicit, bLittle;
    } rows[] = {
        {"1.2.840.10008.1.2 ", false, true}, // padded with a blank, still implicit
        {QByteArray("1.2.840.10008.1.2.2\0", 20), true, false}, {"1.2.840.10008.1.2.1", true, true},
        {"1.2.3.4.5", false, true}, // a private syntax
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid.constData());
        const DicomBytes d = DicomBytes::ImageWithTransferSyntax(row.uid, row.bExplicit, row.bLittle);
        CDicomFile file;
        CDicomByteSource source(d.Bytes().constData(), uint64_t(d.Size()));
        ASSERT_TRUE(file.ReadHeader(source)) << file.GetReadError().toStdString();
        ASSERT_EQ(file.IsExplicitVR(), row.bExplicit);
        CDicomFile copy(&file);
        EXPECT_EQ(copy.IsExplicitVR(), row.bExplicit);
        EXPECT_EQ(copy.IsLittleEndian(), row.bLittle);
        EXPECT_TRUE(copy.HasMetaHeader());
        EXPECT_EQ(copy.GetPatientName(), "Doe^John");
    }
}

// ---------------------------------------------------------------------------
// Window and range of a frame build

struct WindowCase {
    const char* name;
    std::vector<int> samples; // 2 x 2 frame
    int bits;
    const char* center; // stored window, or null
    const char* width;
    const char* intercept;
    int expected[8]; // centre, default centre, lowest centre, highest centre, width, default w, lowest w,
                     // highest w
};

TEST(CDicomFile, WindowFromTheFrameRange)
{
    // An 8-bit frame takes the full 0..255 scale: centre 127, width 256. With the stored centre 40
    // and intercept -1024, the centre becomes 40 + 1024 = 1064. A stored centre of 30000 lies
    // outside 0..1000, so the range centre 500 and width 1001 are used. The highest values are
    // twice the range maximum and twice the width: 8190 and 8192 for 0..4095.
    const WindowCase cases[] = {
        {"8-bit without a stored window", {10, 200, 50, 100}, 8, nullptr, nullptr, nullptr,
            {127, 127, 0, 510, 256, 256, 0, 512}},
        {"16-bit with window and rescale", {0, 4095, 1000, 2000}, 16, "40", "400", "-1024",
            {1064, 1064, 0, 8190, 400, 400, 0, 8192}},
        {"stored centre far outside the range", {0, 1000, 500, 20}, 16, "30000", "5000", nullptr,
            {500, 500, 0, 2000, 1001, 1001, 0, 2002}},
    };
    for (const WindowCase& w : cases) {
        SCOPED_TRACE(w.name);
        CDicomFile file;
        DataSetBuilder b(file);
        b.Image(2, 2, w.bits, 1, "MONOCHROME2");
        if (w.center)
            b.Text(0x0028, 0x1050, w.center).Text(0x0028, 0x1051, w.width);
        if (w.intercept)
            b.Text(0x0028, 0x1052, w.intercept).Text(0x0028, 0x1053, "1");
        Bytes frame;
        // The samples are stored little-endian, low byte first.
        for (int v : w.samples) {
            frame.push_back(uint8_t(v));
            if (w.bits == 16)
                frame.push_back(uint8_t(v >> 8));
        }
        b.NativeFrames({frame});
        b.Finish();
        // The frames are built in an explicit call instead of at load.
        file.SetDecodeAtLoad(false);
        file.BuildFrameImages();
        ASSERT_NE(file.GetFrameImage(0), nullptr);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(file.GetWindowValue(WindowIndex(k)), w.expected[k]) << "window value " << k;
    }
}

// Samples are signed (the final Image argument is 1), and Pixel Padding Value -2000 is left out of
// the range. Bytes 0x30 0xF8 read as 0xF830, which is -2000, so the range is -1000..-10.
TEST(CDicomFile, SignedFramesKeepTheirRangeAndSkipPadding)
{
    CDicomFile file;
    DataSetBuilder(file)
        .Image(1, 4, 16, 1, "MONOCHROME2", 1)
        .SS(0x0028, 0x0120, -2000)
        .NativeFrames({{0x30, 0xF8, 0x18, 0xFC, 0xF6, 0xFF, 0x30, 0xF8}}) // -2000, -1000, -10, -2000
        .Finish();
    file.SetDecodeAtLoad(false);
    file.BuildFrameImages();
    ASSERT_NE(file.GetFrameImage(0), nullptr);
    EXPECT_EQ(file.GetFileMin(), -1000);
    EXPECT_EQ(file.GetFileMax(), -10);
}

TEST(CDicomFile, RescaleConversions)
{
    CDicomFile file;
    DataSetBuilder(file)
        .Image(1, 1, 16, 1, "MONOCHROME2")
        .Text(0x0028, 0x1052, "-1024")
        .Text(0x0028, 0x1053, "2")
        .Finish();
    // Applies slope then intercept: 1000 × 2 − 1024 = 976. A file with no rescale leaves the value
    // unchanged.
    EXPECT_EQ(file.RescaleValue(1000), 976);
    EXPECT_EQ(file.RescaleWidth(-300), 599);
    CDicomFile plain;
    DataSetBuilder(plain).Image(1, 1, 16, 1, "MONOCHROME2").Finish();
    EXPECT_EQ(plain.RescaleValue(1000), 1000);
}

// Two 12-bit samples are packed in three bytes. The first is 0x12 plus the low nibble 0x4 shifted
// up, giving 0x412. The second is the high nibble 0x3 plus 0x56 shifted up 4, giving 0x563.
TEST(CDicomFile, PackedTwelveBitFrame)
{
    CDicomFile file;
    DataSetBuilder(file).Image(1, 2, 12, 1, "MONOCHROME2").NativeFrames({{0x12, 0x34, 0x56}}).Finish();
    file.BuildFrameImages();
    const MCImage* image = file.GetFrameImage(0);
    ASSERT_NE(image, nullptr);
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(image->GetPixels());
    EXPECT_EQ(samples[0], 0x412);
    EXPECT_EQ(samples[1], 0x563);
}

// Pixel Aspect Ratio 2\1 is vertical to horizontal, so a 4×4 frame is built 8 rows high.
TEST(CDicomFile, PixelAspectRatioResizesFramesBuiltTogether)
{
    CDicomFile file;
    DataSetBuilder(file)
        .Image(4, 4, 8, 1, "MONOCHROME2")
        .Text(0x0028, 0x0034, "2\\1")
        .NativeFrames({Bytes(16, 7)})
        .Finish();
    file.SetDecodeAtLoad(false);
    file.BuildFrameImages();
    ASSERT_NE(file.GetFrameImage(0), nullptr);
    EXPECT_EQ(file.GetFrameImage(0)->GetWidth(), 4);
    EXPECT_EQ(file.GetFrameImage(0)->GetHeight(), 8);
}

// A palette of 4 entries: the imposed 256-entry palette takes the 4 colours and
// the entry index beyond them; nothing past the short palette is read.
TEST(CDicomFile, ShortPaletteIsNotReadPastItsEnd)
{
    CDicomFile file;
    // Descriptor values: 4 entries, first mapped value 0, and 8 bits per entry.
    const Bytes descriptor{4, 0, 0, 0, 8, 0};
    DataSetBuilder(file)
        .Image(1, 4, 8, 1, "PALETTE COLOR")
        .Bytes(0x0028, 0x1101, descriptor)
        .Bytes(0x0028, 0x1102, descriptor)
        .Bytes(0x0028, 0x1103, descriptor)
        .Bytes(0x0028, 0x1201, {10, 20, 30, 40})
        .Bytes(0x0028, 0x1202, {11, 21, 31, 41})
        .Bytes(0x0028, 0x1203, {12, 22, 32, 42})
        .NativeFrames({{0, 1, 2, 3}})
        .Finish();
    // The palette must be read from the tags before the build uses it.
    ASSERT_TRUE(file.ReadPalette(file.GetTags()));
    file.BuildFrameImages();
    const MCImage* image = file.GetFrameImage(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetColorMap(), kColorMapNone);
    const uint8_t* palette = GetRawImagePalette(image->GetRawImage());
    // Entries are stored as R, G, B and a zero byte. Entry 1 takes 20, 21 and 22 from the red,
    // green and blue tables. Entry 9 lies past the four given entries and holds its own index as
    // grey.
    EXPECT_EQ(Bytes(palette + 4, palette + 8), (Bytes{20, 21, 22, 0}));
    EXPECT_EQ(Bytes(palette + 4 * 9, palette + 4 * 9 + 3), (Bytes{9, 9, 9}));
}

TEST(CDicomFile, UnsupportedPhotometricGivesNoImage)
{
    for (const char* photometric : {"YBR_RCT", "HSV"}) {
        CDicomFile file;
        DataSetBuilder(file).Image(1, 1, 8, 3, photometric).NativeFrames({{1, 2, 3}}).Finish();
        file.BuildFrameImages();
        EXPECT_EQ(file.GetFrameImage(0), nullptr) << photometric;
    }
    // A stored frame shorter than its description.
    CDicomFile shortFrame;
    // RGB at 2×2 needs 12 bytes, but only 3 are stored.
    DataSetBuilder(shortFrame).Image(2, 2, 8, 3, "RGB").NativeFrames({{1, 2, 3}}).Finish();
    shortFrame.BuildFrameImages();
    EXPECT_EQ(shortFrame.GetFrameImage(0), nullptr);
}

// ---------------------------------------------------------------------------
// Encapsulated data built in memory

// A 16-bit fragment whose segment count is wrong costs that frame only.
TEST(CDicomFile, BadRleFragmentDoesNotShiftLaterFrames)
{
    CDicomFile file;
    // In DICOM RLE, code 0x01 copies the next two bytes. A 16-bit monochrome frame has two
    // segments, high bytes first. The middle fragment has three segments and fails alone. The
    // third frame's segments {03,04} and {30,40} give 0x0330 and 0x0440.
    DataSetBuilder(file)
        .Text(0x0002, 0x0010, "1.2.840.10008.1.2.5")
        .Image(1, 2, 16, 1, "MONOCHROME2")
        .Text(0x0028, 0x0008, "3")
        .Fragments({RleFragment({{0x01, 0x01, 0x02}, {0x01, 0x10, 0x20}}),
            RleFragment({{0x01, 0x01, 0x02}, {0x01, 0x10, 0x20}, {0x00, 0x00}}),
            RleFragment({{0x01, 0x03, 0x04}, {0x01, 0x30, 0x40}})})
        .Finish();
    file.BuildFrameImages();
    ASSERT_NE(file.GetFrameImage(0), nullptr);
    EXPECT_EQ(file.GetFrameImage(1), nullptr);
    const MCImage* third = file.GetFrameImage(2);
    ASSERT_NE(third, nullptr);
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(third->GetPixels());
    EXPECT_EQ(samples[0], 0x0330);
    EXPECT_EQ(samples[1], 0x0440);
}

// RLE frames are by plane even when Planar Configuration says 0.
TEST(CDicomFile, RleColourIsPlanarWhateverPlanarConfigurationSays)
{
    CDicomFile file;
    // The three segments are R, G and B planes, and they come out interleaved per pixel: 10,200,30
    // then 250,5,128.
    DataSetBuilder(file)
        .Text(0x0002, 0x0010, "1.2.840.10008.1.2.5")
        .Image(1, 2, 8, 3, "RGB")
        .US(0x0028, 0x0006, 0)
        .Fragments({RleFragment({{0x01, 10, 250}, {0x01, 200, 5}, {0x01, 30, 128}})})
        .Finish();
    file.BuildFrameImages();
    const MCImage* image = file.GetFrameImage(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixels(image), (Bytes{10, 200, 30, 250, 5, 128}));
}

Bytes StreamBytes(const QByteArray& b)
{
    return Bytes(Data(b), Data(b) + b.size());
}

// One JPEG frame written in three fragments decodes like the whole stream.
TEST(CDicomFile, SingleFrameSpanningSeveralFragments)
{
    const MCodecCase c = CodecCase("CT_small_e1");
    const Bytes stream = StreamBytes(c.FrameStream(0));
    // The last fragment also takes the remainder of the integer division.
    const size_t third = stream.size() / 3;
    CDicomFile file;
    DataSetBuilder(file)
        .Text(0x0002, 0x0010, "1.2.840.10008.1.2.4.70")
        .Image(c.nRows, c.nColumns, 16, 1, "MONOCHROME2", 1)
        .Fragments({Bytes(stream.begin(), stream.begin() + third),
            Bytes(stream.begin() + third, stream.begin() + 2 * third),
            Bytes(stream.begin() + 2 * third, stream.end())})
        .Finish();
    MMallocPtr<uint8_t> buffer;
    uint32_t length = 0;
    // DecodeJpegSingleFrame joins the fragments of the frame before decoding.
    ASSERT_TRUE(file.DecodeJpegSingleFrame(0, &buffer, &length));
    const QByteArray expected = c.ExpectedCodec();
    ASSERT_EQ(length, uint32_t(expected.size()));
    EXPECT_EQ(FirstDifference(buffer.get(), Data(expected), length, 0), -1);
}

// A stream the library rejects gives no image, not a black frame.
TEST(CDicomFile, RejectedJpegStreamGivesNoImage)
{
    const MCodecCase c = CodecCase("MR_small_e1");
    Bytes stream = StreamBytes(c.FrameStream(0));
    // Only the first 40 bytes of the stream are kept.
    stream.resize(40); // the scan is gone
    CDicomFile file;
    DataSetBuilder(file)
        .Text(0x0002, 0x0010, "1.2.840.10008.1.2.4.70")
        .Image(c.nRows, c.nColumns, 16, 1, "MONOCHROME2", 1)
        .Fragments({stream})
        .Finish();
    file.BuildFrameImages();
    EXPECT_EQ(file.GetFrameImage(0), nullptr);
    MMallocPtr<uint8_t> buffer;
    uint32_t length = 0;
    EXPECT_FALSE(file.DecodeJpegSingleFrame(0, &buffer, &length));
    EXPECT_FALSE(file.GetLastDecodeError().isEmpty());
}

// Damaged fragments of every codec go through the whole frame build without
// reading or writing out of bounds (run under ASan/UBSan).
TEST(CDicomFile, DamagedFragmentsOfEveryCodec)
{
    for (const char* name : {"CT_small_dcmcrle", "SC_rgb_rle", "CT_small_e1", "CT_small_ee",
             "SC_rgb_dcmtk_+eb+cy+np", "SC_rgb_jpeg_gdcm", "MR_small_jp2klossless", "SC_rgb_gdcm_KY"}) {
        const MCodecCase c = CodecCase(name);
        CDicomFile original;
        ASSERT_TRUE(original.LoadFile(c.File(".dcm"), false));
        const CDicomTag* ts = original.FindTag(0x0002, 0x0010);
        ASSERT_NE(ts, nullptr);
        const std::string uid(reinterpret_cast<const char*>(ts->GetValueBytes()), ts->GetLength());
        const char* photometric = c.nSamples == 3 ? (original.IsRgb() ? "RGB" : "YBR_FULL") : "MONOCHROME2";
        // There are no expectations here. The test passes if the build neither crashes nor trips
        // the sanitizers on any of the 16 damaged copies.
        for (const QByteArray& damaged : DamagedCopies(c.FrameStream(0), 16)) {
            CDicomFile file;
            DataSetBuilder(file)
                .Text(0x0002, 0x0010, uid.c_str())
                .Image(c.nRows, c.nColumns, c.nBitsAllocated, c.nSamples, photometric,
                    original.GetPixelRepresentation())
                .Fragments({StreamBytes(damaged)})
                .Finish();
            file.BuildFrameImages();
            file.GetFrameImage(0);
        }
    }
}

// Two threads asking one deferred file for frames at once get whole images.
TEST(CDicomFile, FramesOfOneFileFromTwoThreads)
{
    CDicomFile reference;
    ASSERT_TRUE(reference.LoadFile(FixtureFile("codecs/SC_rgb_rle_2frame.dcm"), true));
    const Bytes first = Pixels(reference.GetFrameImage(0));
    const Bytes second = Pixels(reference.GetFrameImage(1));
    CDicomFile file;
    ASSERT_TRUE(file.LoadFileDeferred(FixtureFile("codecs/SC_rgb_rle_2frame.dcm")));
    // Each thread writes only its own slot, so the flags need no lock.
    bool ok[2] = {true, true};
    auto worker = [&](int t) {
        for (int round = 0; round < 20; ++round) {
            for (uint32_t i = 0; i < 2; ++i) {
                // Each of 20 rounds takes both frames. Any null image or mismatch against the
                // reference marks the thread as failed.
                std::unique_ptr<MCImage> image(file.TakeFrameImage(i));
                if (!image || Pixels(image.get()) != (i == 0 ? first : second))
                    ok[t] = false;
            }
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

} // namespace
