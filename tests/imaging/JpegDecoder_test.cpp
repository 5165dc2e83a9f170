/*
 * Checks the JPEG frame decoder against the fixture cases from CodecCases. It covers how a build
 * (8, 12 or 16 bit, or none) is chosen, first from the data set's bit counts and then from the
 * stream's SOF, and that every fixture frame decodes to the oracle's bytes. Each decode goes
 * through Request, which packs the output vector, the bytes per sample and a colour rule into one
 * MJpegFrameRequest. Further tests cover RGB streams without markers, widening 8-bit samples,
 * refusals that leave the buffer untouched, damaged streams, and decompressors that stay usable
 * after failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "CodecCases.h"
#include "imaging/JpegDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

MJpegFrameRequest Request(Bytes& out, int sampleBytes, int colorRule = kJpegColorRgbWithoutMarkers)
{
    return MJpegFrameRequest{out.data(), out.size(), sampleBytes, colorRule};
}

// Bit counts map to a build through two steps: a precision from the header, then a build for that
// precision. In the table, 12 stored bits take k12 when lossy and k16 when lossless, 10 of 16 take
// k16, 11 lossy take kNone, and 24 of 24 take k8.
TEST(JpegDecoder, PrecisionAnnouncedByTheDataSet)
{
    struct Row {
        int bitsStored, bitsAllocated;
        bool lossless;
        JpegBuild build;
    } rows[] = {
        {8, 8, false, JpegBuild::k8},
        {10, 16, false, JpegBuild::k16},
        {12, 16, true, JpegBuild::k16},
        {12, 16, false, JpegBuild::k12},
        {11, 16, false, JpegBuild::kNone},
        {16, 16, true, JpegBuild::k16},
        {24, 24, false, JpegBuild::k8},
        {14, 16, true, JpegBuild::k16},
    };
    for (const Row& r : rows)
        EXPECT_EQ(JpegBuildForPrecision(JpegPrecisionFromHeader(r.bitsStored, r.bitsAllocated, r.lossless)),
            r.build)
            << r.bitsStored << "/" << r.bitsAllocated << (r.lossless ? " lossless" : "");
}

// The stream's SOF decides; the data set's precision only stands in when the
// stream has none.
TEST(JpegDecoder, BuildIsChosenFromTheStreamsFrameHeader)
{
    struct Row {
        const char* name;
        int precision;
        bool lossless;
        JpegBuild build;
    } rows[] = {
        {"CT_small_e1", 16, true, JpegBuild::k16},
        {"CT_small_ee", 12, false, JpegBuild::k12},
        {"CT_small_eb", 8, false, JpegBuild::k8},
        {"SC_rgb_jpeg_gdcm", 8, true, JpegBuild::k8},
        {"JPGExtended", 12, false, JpegBuild::k12},
        {"SC_rgb_dcmtk_+eb+cy+n1", 8, false, JpegBuild::k8},
    };
    // Each fixture's first frame must carry an SOF whose precision and lossless flag are read back
    // exactly as listed.
    for (const Row& r : rows) {
        const QByteArray stream = CodecCase(r.name).FrameStream(0);
        const MJpegStreamInfo info = ReadJpegStreamInfo(Data(stream), size_t(stream.size()));
        ASSERT_TRUE(info.bFound) << r.name;
        EXPECT_EQ(info.nPrecision, r.precision) << r.name;
        EXPECT_EQ(info.bLossless, r.lossless) << r.name;
        // A data set that announces another precision does not change the choice.
        EXPECT_EQ(ChooseJpegBuild(info, 12), r.build) << r.name;
        // Giving 12 and then 8 as the data set's precision yields the same build, because a found
        // SOF overrides it.
        EXPECT_EQ(ChooseJpegBuild(info, 8), r.build) << r.name;
    }
    // With no SOF found, the data set's figure decides: 12 gives k12, and 11 has no build.
    EXPECT_EQ(ChooseJpegBuild(MJpegStreamInfo{}, 12), JpegBuild::k12);
    EXPECT_EQ(ChooseJpegBuild(MJpegStreamInfo{}, 11), JpegBuild::kNone);
    // SOI, an SOS of length 2 and EOI, with no frame header at all, so bFound stays false.
    const uint8_t noSof[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    EXPECT_FALSE(ReadJpegStreamInfo(noSof, sizeof noSof).bFound);
}

// Every JPEG frame of the fixtures against dcmdjpeg (or the original for the
// lossless ones), sample for sample.
TEST(JpegDecoder, FramesMatchTheOracle)
{
    const std::vector<MCodecCase> cases = CodecCases("jpeg");
    ASSERT_GE(cases.size(), 20u);
    for (const MCodecCase& c : cases) {
        const QByteArray expected = c.ExpectedCodec();
        ASSERT_EQ(size_t(expected.size()), c.FrameBytes() * size_t(c.nFrames)) << c.strName.toStdString();
        for (int i = 0; i < c.nFrames; ++i) {
            const QByteArray stream = c.FrameStream(i);
            Bytes out(c.FrameBytes(), 0xEE);
            MJpegFrameResult result;
            ASSERT_TRUE(DecodeJpegFrame(
                Data(stream), size_t(stream.size()), 8, Request(out, int(c.BytesPerSample())), &result))
                << c.strName.toStdString() << ": " << result.szReason;
            // Frame i is compared with its own slice of the expected bytes, i times FrameBytes in.
            EXPECT_EQ(FirstDifference(out.data(), Data(expected) + i * c.FrameBytes(), out.size(), 0), -1)
                << c.strName.toStdString() << " frame " << i;
        }
    }
}

// The 12-bit build takes a 16-bit lossless stream with only a warning and
// returns wrong samples: the choice from the SOF is what keeps them right.
TEST(JpegDecoder, WrongBuildWouldReturnWrongSamples)
{
    const MCodecCase c = CodecCase("CT_small_e1");
    const QByteArray stream = c.FrameStream(0);
    const QByteArray expected = c.ExpectedCodec();
    Bytes out(c.FrameBytes(), 0);
    MJpegFrameResult result;
    MJpegFrameRequest request = Request(out, 2);
    // The 12-bit entry point is called directly. Its samples are only checked if it reports
    // success, since the build may also refuse the stream.
    if (DecodeJpegFrame12(nullptr, Data(stream), size_t(stream.size()), &request, &result) != 0) {
        EXPECT_NE(FirstDifference(out.data(), Data(expected), out.size(), 0), -1);
    }
    std::fill(out.begin(), out.end(), 0);
    // Even with 12 offered as the data set's precision, the 16-bit lossless SOF routes the decode
    // to k16, giving the expected samples.
    ASSERT_TRUE(DecodeJpegFrame(Data(stream), size_t(stream.size()), 12, request, &result));
    EXPECT_EQ(FirstDifference(out.data(), Data(expected), out.size(), 0), -1);
}

// An RGB stream written without a colour transform and without markers: the
// library alone would read it as YCbCr.
TEST(JpegDecoder, RgbStreamWithoutMarkersIsNotColourTransformed)
{
    const MCodecCase c = CodecCase("SC_jpeg_no_color_transform");
    const QByteArray stream = c.FrameStream(0);
    const QByteArray expected = c.ExpectedCodec();
    Bytes out(c.FrameBytes(), 0);
    ASSERT_TRUE(
        DecodeJpegFrame(Data(stream), size_t(stream.size()), 8, Request(out, 1, kJpegColorLibraryRule)));
    EXPECT_NE(FirstDifference(out.data(), Data(expected), out.size(), 8), -1);
    ASSERT_TRUE(DecodeJpegFrame(Data(stream), size_t(stream.size()), 8, Request(out, 1)));
    EXPECT_EQ(FirstDifference(out.data(), Data(expected), out.size(), 0), -1);
}

TEST(JpegDecoder, EightBitSamplesWidenIntoSixteenBitFrames)
{
    const MCodecCase c = CodecCase("CT_small_eb");
    const QByteArray stream = c.FrameStream(0);
    const QByteArray expected = c.ExpectedCodec();
    // The buffer holds two bytes per 8-bit sample. Each sample lands in the low byte with a zero
    // high byte, so sample j fills bytes 2j and 2j+1.
    Bytes out(c.FrameBytes() * 2, 0xEE);
    ASSERT_TRUE(DecodeJpegFrame(Data(stream), size_t(stream.size()), 8, Request(out, 2)));
    for (size_t j = 0; j < c.FrameBytes(); ++j) {
        ASSERT_EQ(out[2 * j], uint8_t(expected[qsizetype(j)])) << j;
        ASSERT_EQ(out[2 * j + 1], 0) << j;
    }
}

TEST(JpegDecoder, RejectedStreamsAndTooSmallFramesFail)
{
    const MCodecCase c = CodecCase("CT_small_e1");
    const QByteArray stream = c.FrameStream(0);
    MJpegFrameResult result;

    // One byte short of the frame: nothing is written at all.
    Bytes small(c.FrameBytes() - 1, 0xEE);
    EXPECT_FALSE(DecodeJpegFrame(Data(stream), size_t(stream.size()), 16, Request(small, 2), &result));
    EXPECT_STRNE(result.szReason, "");
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), qsizetype(small.size()));

    // A 16-bit stream into bytes.
    Bytes bytes(c.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpegFrame(Data(stream), size_t(stream.size()), 16, Request(bytes, 1), &result));

    // Not a JPEG stream.
    static const char kGarbage[] = "\xFF\xD8\xFF\xC0\x00\x03garbage";
    const QByteArray garbage(kGarbage, sizeof kGarbage - 1);
    Bytes out(c.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpegFrame(Data(garbage), size_t(garbage.size()), 8, Request(out, 2), &result));
    EXPECT_STRNE(result.szReason, "");
    // A null stream of size zero is refused as well.
    EXPECT_FALSE(DecodeJpegFrame(nullptr, 0, 8, Request(out, 2), &result));
}

// Results are ignored here. The test only needs decoding into an exact-size buffer to end without
// writing past it.
TEST(JpegDecoder, DamagedStreamsNeverOverrun)
{
    for (const MCodecCase& c : CodecCases("jpeg")) {
        for (const QByteArray& damaged : DamagedCopies(c.FrameStream(0))) {
            Bytes out(c.FrameBytes());
            MJpegFrameResult result;
            DecodeJpegFrame(
                Data(damaged), size_t(damaged.size()), 8, Request(out, int(c.BytesPerSample())), &result);
        }
    }
}

} // namespace

namespace {

// A thread keeps one decompressor per build for all its frames: after
// rejected and damaged streams of every build it still decodes each fixture
// frame to the oracle's samples, on this thread and on a fresh one.
TEST(JpegDecoder, AThreadsDecompressorsDecodeOnAfterRejectedStreams)
{
    const std::vector<MCodecCase> cases = CodecCases("jpeg");
    // The first pass feeds every case damaged copies and a buffer one byte short before the real
    // decode. The second pass decodes cleanly, so it shows what a fresh thread's decompressors do.
    auto decodeAll = [&cases](bool bDamageFirst) {
        for (const MCodecCase& c : cases) {
            const QByteArray stream = c.FrameStream(0);
            if (bDamageFirst) {
                for (const QByteArray& damaged : DamagedCopies(stream)) {
                    Bytes out(c.FrameBytes());
                    DecodeJpegFrame(
                        Data(damaged), size_t(damaged.size()), 8, Request(out, int(c.BytesPerSample())));
                }
                Bytes small(c.FrameBytes() - 1);
                EXPECT_FALSE(DecodeJpegFrame(
                    Data(stream), size_t(stream.size()), 8, Request(small, int(c.BytesPerSample()))));
            }
            Bytes out(c.FrameBytes(), 0xEE);
            MJpegFrameResult result;
            ASSERT_TRUE(DecodeJpegFrame(
                Data(stream), size_t(stream.size()), 8, Request(out, int(c.BytesPerSample())), &result))
                << c.strName.toStdString() << ": " << result.szReason;
            // Only frame 0 is decoded, so only the first FrameBytes of the expected bytes are
            // compared.
            EXPECT_EQ(FirstDifference(out.data(), Data(c.ExpectedCodec()), out.size(), 0), -1)
                << c.strName.toStdString();
        }
    };
    decodeAll(true);
    // The fresh thread captures cases by reference. Joining before the test returns keeps cases
    // alive for the whole of its run.
    std::thread fresh([&] { decodeAll(false); });
    fresh.join();
}

} // namespace
