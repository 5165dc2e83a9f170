/*
 * Checks the RLE decoder against known answers: the PackBits reader on single runs,
 * DecodeRleFragment on fragments built by RleFragment, refusal of segment tables and segments that
 * cannot fill a frame, and agreement with reference decodings of the fixture frames. The layout
 * triple is {pixels, samples, bytes per sample}, and a fragment needs one segment per sample byte,
 * so 16-bit grey needs two and 8-bit colour three. The output keeps the samples in planes, all of
 * sample 0 first. Within a sample the bytes come low byte first, and the high byte is taken from
 * the earlier segment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CodecCases.h"
#include "RleFragment.h"
#include "imaging/RleDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites 32-bit word index of the segment table in machine byte order, as RleFragment writes
// it. Word 0 is the segment count and word s+1 is the offset of segment s.
void SetOffset(Bytes& fragment, int index, uint32_t value)
{
    std::memcpy(fragment.data() + 4 * index, &value, 4);
}

// One PackBits case. The output buffer starts zeroed, so any byte the decoder never writes must
// still be 0 in expected.
struct PackBitsRow {
    const char* name;
    Bytes in;
    size_t outSize;
    Bytes expected;
};

TEST(RleDecoder, PackBitsRuns)
{
    // PackBits control bytes: n from 0 to 127 copies the next n+1 bytes, n from -127 to -1 repeats
    // the next byte 1-n times, and -128 (0x80) is skipped. For example, 0xFD is -3, so 7 is
    // written 4 times. 0x81 is -127, a run of 128 cut to the 3-byte output. A literal that wants
    // more bytes than remain, or a repeat without its byte, writes nothing further.
    const PackBitsRow rows[] = {
        {"repeat run", {0xFD, 0x07}, 4, {7, 7, 7, 7}},
        {"literal run", {0x03, 1, 2, 3, 4}, 4, {1, 2, 3, 4}},
        {"-128 is skipped", {0x80, 0xFD, 0x07}, 4, {7, 7, 7, 7}},
        {"repeat longer than the output is cut", {0x81, 0x05}, 3, {5, 5, 5}},
        {"literal longer than the output is cut", {0x03, 1, 2, 3, 4}, 2, {1, 2}},
        {"literal past the input ends the reading", {0x00, 9, 0x05, 1, 2}, 5, {9, 0, 0, 0, 0}},
        {"repeat without its byte ends the reading", {0x00, 4, 0xFE}, 3, {4, 0, 0}},
    };
    for (const PackBitsRow& row : rows) {
        Bytes out(row.outSize, 0);
        DecodePackBits(row.in.data(), row.in.size(), out.data(), out.size(), 1);
        EXPECT_EQ(out, row.expected) << row.name;
    }
}

TEST(RleDecoder, SixteenBitSamplesTakeTheirHighByteFromTheFirstSegment)
{
    // Segment 0 holds the high bytes 0x12, 0x34 and segment 1 the low bytes 0x56, 0x78. Pixel 0
    // therefore comes out as 0x56 0x12 and pixel 1 as 0x78 0x34. The 0xEE fill shows that all four
    // bytes are written.
    const Bytes fragment = RleFragment({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}});
    Bytes out(4, 0xEE);
    ASSERT_TRUE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {2, 1, 2}));
    EXPECT_EQ(out, (Bytes{0x56, 0x12, 0x78, 0x34}));
}

TEST(RleDecoder, ColourFramesAreDecodedByPlane)
{
    // Three one-byte samples of two pixels each come out planar (10, 250 | 200, 5 | 30, 128), not
    // interleaved per pixel.
    const Bytes fragment = RleFragment({{0x01, 10, 250}, {0x01, 200, 5}, {0x01, 30, 128}});
    Bytes out(6, 0);
    ASSERT_TRUE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {2, 3, 1}));
    EXPECT_EQ(out, (Bytes{10, 250, 200, 5, 30, 128}));
}

// Each segment starts at its own offset: a padded or over-long segment does not
// shift the planes behind it (a continuous reading of the segments would).
TEST(RleDecoder, SegmentsAreReadFromTheirOwnOffsets)
{
    // Segment 0 ends with an extra run (0x00, 99) and segment 1 with a dangling 0x00. Segment 2 is
    // a repeat of 2 (0xFF) giving 30, 30. The extras must leave no trace in the output.
    const Bytes fragment = RleFragment({{0x01, 10, 250, 0x00, 99}, {0x01, 200, 5, 0x00}, {0xFF, 30}});
    Bytes out(6, 0);
    ASSERT_TRUE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {2, 3, 1}));
    EXPECT_EQ(out, (Bytes{10, 250, 200, 5, 30, 30}));
}

TEST(RleDecoder, ShortSegmentLeavesTheRestZero)
{
    // One literal byte fills one of four pixels. The rest must become 0 even though the caller
    // filled the buffer with 0xEE.
    const Bytes fragment = RleFragment({{0x00, 42}});
    Bytes out(4, 0xEE);
    ASSERT_TRUE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {4, 1, 1}));
    EXPECT_EQ(out, (Bytes{42, 0, 0, 0}));
}

TEST(RleDecoder, RejectsSegmentTablesThatDoNotFit)
{
    // RleFragment places segment 0 at offset 64 (just past the table) and segment 1 at 67, after
    // segment 0's three bytes. Each row below spoils one word of a copy.
    const Bytes good = RleFragment({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}});
    struct Row {
        const char* name;
        int index; // 32-bit word of the table to change
        uint32_t value;
    } rows[] = {
        {"three segments for 16-bit grey", 0, 3},
        {"one segment for 16-bit grey", 0, 1},
        {"offset inside the table", 1, 60},
        {"offset past the fragment", 2, uint32_t(good.size() + 1)},
        {"offsets out of order", 2, 64},
        {"huge segment count", 0, 0xFFFFFFFF},
    };
    for (const Row& row : rows) {
        Bytes fragment = good;
        SetOffset(fragment, row.index, row.value);
        // For this row word 1 also becomes 67, so the two offsets are swapped: 67, then 64.
        if (std::string(row.name) == "offsets out of order")
            SetOffset(fragment, 1, 67);
        Bytes out(4, 0);
        std::string reason;
        EXPECT_FALSE(
            DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {2, 1, 2}, &reason))
            << row.name;
        // Each refusal must also fill in a reason text.
        EXPECT_FALSE(reason.empty()) << row.name;
    }
    Bytes out(4, 0);
    // 63 bytes cannot hold the 64-byte table. A 3-byte output is less than 2 pixels × 2 bytes. A
    // layout of 4 samples × 4 bytes asks for 16 segments against this two-segment table.
    EXPECT_FALSE(DecodeRleFragment(good.data(), 63, out.data(), out.size(), {2, 1, 2})) << "no table";
    EXPECT_FALSE(DecodeRleFragment(good.data(), good.size(), out.data(), 3, {2, 1, 2})) << "buffer too small";
    EXPECT_FALSE(DecodeRleFragment(good.data(), good.size(), out.data(), out.size(), {1, 4, 4}))
        << "16 segments";
}

// PackBits turns two bytes into at most 128: a segment shorter than its plane
// over 128 is refused before anything is decoded (a crafted file declaring huge
// frames with tiny fragments is thus refused at once).
TEST(RleDecoder, SegmentsTooShortForTheirPlaneAreRefused)
{
    // Each segment is two repeats of 128 (0x81, v twice): 4 bytes that decode to 256 bytes.
    const Bytes fragment = RleFragment({{0x81, 7, 0x81, 7}, {0x81, 9, 0x81, 9}}); // 4 bytes: 256 each
    std::string reason;
    // With 512 pixels, each plane is 512 bytes, and 4 segment bytes × 128 = 512 just reaches it.
    // The check therefore passes even though these runs decode to only 256 bytes.
    EXPECT_TRUE(CheckRleFragment(fragment.data(), fragment.size(), {512, 1, 2}, &reason)) << reason;
    Bytes out(1024, 0);
    ASSERT_TRUE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {512, 1, 2}));
    // Pixel 0 is written low byte first: 9 from segment 1, then 7 from segment 0.
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[0], 9);
    // 513 bytes per plane is one more than 4 × 128, so both the check and the decode refuse.
    EXPECT_FALSE(CheckRleFragment(fragment.data(), fragment.size(), {513, 1, 2}, &reason));
    EXPECT_EQ(reason, "an RLE segment is too short for its share of the frame");
    out.assign(1026, 0xEE);
    EXPECT_FALSE(DecodeRleFragment(fragment.data(), fragment.size(), out.data(), out.size(), {513, 1, 2}));
    // 16000 × 16000 = 256 000 000 pixels are refused by the size check alone, with no output
    // buffer involved.
    EXPECT_FALSE(CheckRleFragment(fragment.data(), fragment.size(), {16000u * 16000u, 1, 2}));
}

// Every RLE frame of the fixtures against dcmdrle, by plane.
TEST(RleDecoder, FramesMatchDcmdrle)
{
    const std::vector<MCodecCase> cases = CodecCases("rle");
    // At least ten cases are required, so the comparison cannot pass on an empty or nearly empty
    // set.
    ASSERT_GE(cases.size(), 10u);
    for (const MCodecCase& c : cases) {
        const QByteArray expected = c.ExpectedCodec();
        // The reference holds all frames back to back, FrameBytes each, so frame i starts at i ×
        // FrameBytes.
        ASSERT_EQ(size_t(expected.size()), c.FrameBytes() * size_t(c.nFrames)) << c.strName.toStdString();
        for (int i = 0; i < c.nFrames; ++i) {
            const QByteArray stream = c.FrameStream(i);
            // The 0xEE fill makes any byte the decoder fails to write show up as a difference.
            Bytes out(c.FrameBytes(), 0xEE);
            std::string reason;
            const MRleFrameLayout layout{
                size_t(c.nRows) * size_t(c.nColumns), c.nSamples, int(c.BytesPerSample())};
            ASSERT_TRUE(DecodeRleFragment(reinterpret_cast<const uint8_t*>(stream.constData()),
                size_t(stream.size()), out.data(), out.size(), layout, &reason))
                << c.strName.toStdString() << " frame " << i << ": " << reason;
            // -1 means no byte of the frame differs from the reference.
            EXPECT_EQ(FirstDifference(out.data(),
                          reinterpret_cast<const uint8_t*>(expected.constData()) + i * c.FrameBytes(),
                          out.size(), 0),
                -1)
                << c.strName.toStdString() << " frame " << i;
        }
    }
}

TEST(RleDecoder, DamagedFragmentsNeverOverrun)
{
    for (const MCodecCase& c : CodecCases("rle")) {
        const MRleFrameLayout layout{
            size_t(c.nRows) * size_t(c.nColumns), c.nSamples, int(c.BytesPerSample())};
        // The decode result is not checked. Each damaged copy of frame 0 goes into a buffer of
        // exactly the frame's size, and the test passes when every decode returns without
        // crashing.
        for (const QByteArray& damaged : DamagedCopies(c.FrameStream(0))) {
            Bytes out(c.FrameBytes());
            DecodeRleFragment(reinterpret_cast<const uint8_t*>(damaged.constData()), size_t(damaged.size()),
                out.data(), out.size(), layout);
        }
    }
}

} // namespace
