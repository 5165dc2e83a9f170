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

// Every JPEG 2000 frame of the fixtures against gdcmconv --raw, or against
// opj_decompress for the multi-frame ones.
TEST(Jpeg2000Decoder, FramesMatchGdcm)
{
    const std::vector<MCodecCase> cases = CodecCases("j2k");
    ASSERT_EQ(cases.size(), 8u);
    for (const MCodecCase& c : cases) {
        const QByteArray expected = c.ExpectedCodec();
        ASSERT_EQ(size_t(expected.size()), c.FrameBytes() * size_t(c.nFrames)) << c.strName.toStdString();
        for (int i = 0; i < c.nFrames; ++i) {
            const QByteArray stream = c.FrameStream(i);
            Bytes out(c.FrameBytes(), 0xEE);
            std::string reason;
            ASSERT_TRUE(DecodeJpeg2000Frame(
                Data(stream), size_t(stream.size()), out.data(), out.size(), Layout(c), &reason))
                << c.strName.toStdString() << ": " << reason;
            EXPECT_EQ(
                FirstDifference(out.data(), Data(expected) + size_t(i) * c.FrameBytes(), out.size(), 0), -1)
                << c.strName.toStdString() << " frame " << i;
        }
    }
}

// The image must match the frame before anything is copied, and before
// anything is decoded: a header of more components than the frame has samples
// (OpenJPEG would decode them all), or of deeper samples, is refused with both
// figures.
TEST(Jpeg2000Decoder, RejectsImagesThatDoNotMatchTheFrame)
{
    const MCodecCase grey = CodecCase("MR_small_jp2klossless");
    const QByteArray stream = grey.FrameStream(0);
    struct Row {
        const char* name;
        MJ2kFrameLayout layout;
        size_t bytes;
        int components, precision; // the stream's SIZ rewritten; 0: as it is
        const char* reason; // empty: any
    } rows[] = {
        {"narrower frame", {32, 64, 1, 2}, 64 * 64 * 2, 0, 0, ""},
        {"shorter frame", {64, 32, 1, 2}, 64 * 64 * 2, 0, 0, ""},
        {"colour frame from one component", {64, 64, 3, 1}, 64 * 64 * 3, 0, 0,
            "the JPEG 2000 codestream is 64 x 64 with 1 component, the data set says 64 x 64 with 3 "
            "components"},
        {"buffer too small", {64, 64, 1, 2}, 64 * 64 * 2 - 1, 0, 0, ""},
        {"four bytes per sample", {64, 64, 1, 4}, 64 * 64 * 4, 0, 0, ""},
        {"16384 components for grey", {64, 64, 1, 2}, 64 * 64 * 2, 16384, 0,
            "the JPEG 2000 codestream is 64 x 64 with 16384 components, the data set says 64 x 64 with 1 "
            "component"},
        {"4 components for colour", {64, 64, 3, 1}, 64 * 64 * 3, 4, 0,
            "the JPEG 2000 codestream is 64 x 64 with 4 components, the data set says 64 x 64 with 3 "
            "components"},
        {"16-bit samples in 8", {64, 64, 1, 1, 8}, 64 * 64, 0, 0,
            "the JPEG 2000 codestream has samples of 16 bits, the data set allocates 8"},
        {"24-bit samples in 16", {64, 64, 1, 2, 16}, 64 * 64 * 2, 1, 24,
            "the JPEG 2000 codestream has samples of 24 bits, the data set allocates 16"},
    };
    for (const Row& r : rows) {
        const QByteArray rewritten
            = r.components > 0 ? Jpeg2000WithComponents(stream, r.components, r.precision) : stream;
        Bytes out(r.bytes, 0xEE);
        std::string reason;
        EXPECT_FALSE(DecodeJpeg2000Frame(
            Data(rewritten), size_t(rewritten.size()), out.data(), out.size(), r.layout, &reason))
            << r.name;
        EXPECT_FALSE(reason.empty()) << r.name;
        if (*r.reason != '\0') {
            EXPECT_EQ(reason, r.reason) << r.name;
        }
    }
    // The stream as it is, in the frame it describes, decodes.
    Bytes out(64 * 64 * 2);
    std::string reason;
    EXPECT_TRUE(DecodeJpeg2000Frame(
        Data(stream), size_t(stream.size()), out.data(), out.size(), {64, 64, 1, 2, 16}, &reason))
        << reason;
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
