#include <gtest/gtest.h>

#include <vector>

#include "CodecCases.h"
#include "imaging/Jpeg2000Decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

MJ2kFrameLayout Layout(const MCodecCase& c)
{
    return MJ2kFrameLayout{c.nColumns, c.nRows, c.nSamples, int(c.BytesPerSample())};
}

// Every JPEG 2000 frame of the fixtures against gdcmconv --raw.
TEST(Jpeg2000Decoder, FramesMatchGdcm)
{
    const std::vector<MCodecCase> cases = CodecCases("j2k");
    ASSERT_EQ(cases.size(), 5u);
    for (const MCodecCase& c : cases) {
        const QByteArray expected = c.ExpectedCodec();
        ASSERT_EQ(size_t(expected.size()), c.FrameBytes()) << c.strName.toStdString();
        const QByteArray stream = c.FrameStream(0);
        Bytes out(c.FrameBytes(), 0xEE);
        std::string reason;
        ASSERT_TRUE(DecodeJpeg2000Frame(
            Data(stream), size_t(stream.size()), out.data(), out.size(), Layout(c), &reason))
            << c.strName.toStdString() << ": " << reason;
        EXPECT_EQ(FirstDifference(out.data(), Data(expected), out.size(), 0), -1) << c.strName.toStdString();
    }
}

// The image must match the frame before anything is copied.
TEST(Jpeg2000Decoder, RejectsImagesThatDoNotMatchTheFrame)
{
    const MCodecCase grey = CodecCase("MR_small_jp2klossless");
    const QByteArray stream = grey.FrameStream(0);
    struct Row {
        const char* name;
        MJ2kFrameLayout layout;
        size_t bytes;
    } rows[] = {
        {"narrower frame", {32, 64, 1, 2}, 64 * 64 * 2},
        {"shorter frame", {64, 32, 1, 2}, 64 * 64 * 2},
        {"colour frame from one component", {64, 64, 3, 1}, 64 * 64 * 3},
        {"buffer too small", {64, 64, 1, 2}, 64 * 64 * 2 - 1},
        {"four bytes per sample", {64, 64, 1, 4}, 64 * 64 * 4},
    };
    for (const Row& r : rows) {
        Bytes out(r.bytes, 0xEE);
        std::string reason;
        EXPECT_FALSE(DecodeJpeg2000Frame(
            Data(stream), size_t(stream.size()), out.data(), out.size(), r.layout, &reason))
            << r.name;
        EXPECT_FALSE(reason.empty()) << r.name;
    }
}

// Fragments wrapped in JP2 boxes are not raw codestreams.
TEST(Jpeg2000Decoder, Jp2WrappedFragmentIsNotDecoded)
{
    const MCodecCase c = CodecCase("GDCMJ2K_TextGBR");
    const QByteArray stream = c.FrameStream(0);
    Bytes out(c.FrameBytes());
    EXPECT_FALSE(DecodeJpeg2000Frame(Data(stream), size_t(stream.size()), out.data(), out.size(), Layout(c)));
}

TEST(Jpeg2000Decoder, DamagedStreamsNeverOverrun)
{
    for (const MCodecCase& c : CodecCases("j2k")) {
        for (const QByteArray& damaged : DamagedCopies(c.FrameStream(0), 12)) {
            Bytes out(c.FrameBytes());
            DecodeJpeg2000Frame(Data(damaged), size_t(damaged.size()), out.data(), out.size(), Layout(c));
        }
    }
}

} // namespace
