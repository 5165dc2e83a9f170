/*
 * Checks the frame conversion helpers against hand-worked pixels. Colour frames go through a local
 * wrapper that sizes an output block with ConvertedFrameBytes and then has ConvertColorFrameInto
 * fill it, the way the frame loader does. The other tests call the 12-bit unpacker, the 16-bit
 * sample buffer, the 8- and 16-bit range functions and FitPalette directly. The 16-bit range table
 * also checks the clamping that ComputeFrameRange16Samples does in place, and that
 * CopyFrameRange16Samples gives identical output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/FrameConvert.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The output is prefilled with 0xEE so a byte the converter skips would show in the comparison. A
// zero-sized output and a failed conversion both come back as an empty vector, which is what the
// failure tests check.
Bytes Convert(const Bytes& frame, size_t rows, size_t cols, FramePhotometric photometric,
    FrameSampleOrder order = FrameSampleOrder::kInterleaved)
{
    const MColorFrameSpec shape{rows, cols, photometric, order};
    // The frame loader converts into an image block of this size.
    Bytes out(ConvertedFrameBytes(shape), 0xEE);
    if (out.empty() || !ConvertColorFrameInto(frame.data(), frame.size(), shape, out.data()))
        return {};
    return out;
}

// Expected values follow R = Y + 1.402(Cr - 128), clamped to 0..255 with the fraction dropped. For
// example, Y 100 and Cr 200 give 100 + 100.94, so R is 200, while B = 100 + 1.772(50 - 128) is
// negative and clamps to 0.
TEST(FrameConvert, YbrFullPixels)
{
    struct Row {
        int y, cb, cr;
        Bytes rgb;
    } rows[] = {
        {128, 128, 128, {128, 128, 128}},
        {255, 128, 255, {255, 164, 255}},
        {0, 255, 0, {0, 47, 225}},
        {100, 50, 200, {200, 75, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(
            Convert({uint8_t(r.y), uint8_t(r.cb), uint8_t(r.cr)}, 1, 1, FramePhotometric::kYbrFull), r.rgb)
            << r.y << "," << r.cb << "," << r.cr;
        // Planar frames hold the same pixel plane by plane.
        EXPECT_EQ(Convert({uint8_t(r.y), uint8_t(r.cb), uint8_t(r.cr)}, 1, 1, FramePhotometric::kYbrFull,
                      FrameSampleOrder::kPlanar),
            r.rgb);
    }
}

TEST(FrameConvert, FourSampleModels)
{
    // Output keeps four bytes per pixel with the fourth set to 0. Each channel is 255 minus its
    // ink minus K, clamped: 255 - 200 - 100 gives 0, and 255 - 100 - 100 gives 55.
    EXPECT_EQ(Convert({0, 0, 0, 0}, 1, 1, FramePhotometric::kCmyk), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(Convert({200, 100, 50, 100}, 1, 1, FramePhotometric::kCmyk), (Bytes{0, 55, 105, 0}));
    // ARGB moves alpha from first to last. In the planar case the planes are A (9, 8), R (1, 4), G
    // (2, 5) and B (3, 6).
    EXPECT_EQ(
        Convert({9, 1, 2, 3, 8, 4, 5, 6}, 1, 2, FramePhotometric::kArgb), (Bytes{1, 2, 3, 9, 4, 5, 6, 8}));
    EXPECT_EQ(Convert({9, 8, 1, 4, 2, 5, 3, 6}, 1, 2, FramePhotometric::kArgb, FrameSampleOrder::kPlanar),
        (Bytes{1, 2, 3, 9, 4, 5, 6, 8}));
}

TEST(FrameConvert, SampleOrders)
{
    const Bytes planar{1, 2, 3, 4, 5, 6};
    // Planes R = 1, 2, G = 3, 4 and B = 5, 6 interleave to 1, 3, 5 and then 2, 4, 6.
    EXPECT_EQ(
        Convert(planar, 1, 2, FramePhotometric::kRgb, FrameSampleOrder::kPlanar), (Bytes{1, 3, 5, 2, 4, 6}));
    EXPECT_EQ(Convert(planar, 1, 2, FramePhotometric::kRgb), planar);
    // Decoder output is interleaved RGB whatever the data set says.
    EXPECT_EQ(Convert(planar, 1, 2, FramePhotometric::kYbrFull, FrameSampleOrder::kDecodedRgb), planar);
    EXPECT_EQ(Convert({7, 8}, 1, 2, FramePhotometric::kMonochrome), (Bytes{7, 8}));
    // An unsupported photometric gives no buffer at all.
    EXPECT_TRUE(Convert(planar, 1, 2, FramePhotometric::kOther).empty());
}

TEST(FrameConvert, Ybr422SharesChromaBetweenTwoPixels)
{
    // Y0 Y1 Cb Cr for two pixels.
    Bytes rgb = Convert({100, 128, 50, 200}, 1, 2, FramePhotometric::kYbrFull422);
    // Both pixels use Cb 50 and Cr 200. The second pixel's Y of 128 gives R = 128 + 100.94, so
    // 228.
    EXPECT_EQ(rgb, (Bytes{200, 75, 0, 228, 103, 0}));
    // Partial range: Y - 16.
    EXPECT_EQ(Convert({144, 144, 128, 128}, 1, 2, FramePhotometric::kYbrPartial422),
        (Bytes{128, 128, 128, 128, 128, 128}));
}

// Three columns: the row holds 6 bytes and the last pixel has no chroma of its
// own; nothing past the row (or the frame) is read.
TEST(FrameConvert, Ybr422WithOddColumnsStaysInsideTheRow)
{
    // The third pixel takes Y 128 with the first pair's chroma, as the expected value shows, and
    // the trailing byte 90 is not used as chroma.
    const Bytes frame{100, 101, 50, 200, 128, 90};
    const Bytes rgb = Convert(frame, 1, 3, FramePhotometric::kYbrFull422);
    ASSERT_EQ(rgb.size(), 9u);
    uint8_t expected[3];
    YbrFullToRgb(128, 50, 200, expected);
    EXPECT_EQ(Bytes(rgb.begin() + 6, rgb.end()), Bytes(expected, expected + 3));
}

TEST(FrameConvert, ShortFramesGiveNoBuffer)
{
    // Each frame is one byte or more short: 1 x 2 RGB needs 6 bytes, 4:2:2 needs 4, CMYK needs 8
    // and monochrome needs 2.
    EXPECT_TRUE(Convert({1, 2, 3, 4, 5}, 1, 2, FramePhotometric::kRgb).empty());
    EXPECT_TRUE(Convert({1, 2, 3}, 1, 2, FramePhotometric::kYbrFull422).empty());
    EXPECT_TRUE(Convert({1, 2, 3, 4, 5, 6, 7}, 1, 2, FramePhotometric::kCmyk).empty());
    EXPECT_TRUE(Convert({1}, 1, 2, FramePhotometric::kMonochrome).empty());
    // The arguments are bytes, sample count and bits. Two 16-bit samples need 4 bytes and two
    // 12-bit samples need 3. A 32-bit width is refused even though four bytes hold one sample.
    EXPECT_FALSE(ConvertTo16BitSampleBuffer(Bytes{1, 2, 3}.data(), 3, 2, 16));
    EXPECT_FALSE(ConvertTo16BitSampleBuffer(Bytes{1, 2}.data(), 2, 2, 12));
    EXPECT_FALSE(ConvertTo16BitSampleBuffer(Bytes{1, 2, 3, 4}.data(), 4, 1, 32));
}

TEST(FrameConvert, Packed12BitSamples)
{
    // Each 3-byte group gives two values. The first is byte0 | (byte1 & 0x0F) << 8, so 0x412. The
    // second is byte2 << 4 | byte1 >> 4, so 0x563.
    const Bytes packed{0x12, 0x34, 0x56, 0xAB, 0xCD};
    MMallocPtr<uint16_t> two = UnpackPacked12Bit(packed.data(), 3, 2);
    EXPECT_EQ(two.get()[0], 0x412);
    EXPECT_EQ(two.get()[1], 0x563);
    // An odd count: the last group gives only its first value.
    MMallocPtr<uint16_t> three = UnpackPacked12Bit(packed.data(), 5, 3);
    EXPECT_EQ(three.get()[2], 0xDAB);
    MMallocPtr<uint16_t> viaFrame = ConvertTo16BitSampleBuffer(packed.data(), 3, 2, 12);
    EXPECT_EQ(viaFrame.get()[1], 0x563);
}

TEST(FrameConvert, RangeOfEightBitFrames)
{
    const Bytes grey{10, 50, 200};
    // In both cases the reported range is the full 0..255, even when every byte is padding.
    MFrameRange r = ComputeFrameRange8Bytes(grey.data(), grey.size(), std::nullopt);
    EXPECT_EQ(r.nLowest, 0);
    EXPECT_EQ(r.nHighest, 255);
    const Bytes padded{255, 255};
    r = ComputeFrameRange8Bytes(padded.data(), padded.size(), 255);
    EXPECT_EQ(r.nLowest, 0);
    EXPECT_EQ(r.nHighest, 255);
}

TEST(FrameConvert, RangeOfSixteenBitFrames)
{
    struct Row {
        const char* name;
        std::vector<int> samples;
        MFrameRangeRules rules;
        int lowest, highest;
        std::vector<int> after; // samples after clamping (empty: unchanged)
    } rows[] = {
        {"unsigned below 255", {3, 100, 200}, {false, std::nullopt, std::nullopt, std::nullopt}, 0, 255, {}},
        {"unsigned 0..4095", {0, 4095, 17}, {false, std::nullopt, std::nullopt, std::nullopt}, 0, 4095, {}},
        {"unsigned 300..4095 keeps its lowest", {300, 4095},
            {false, std::nullopt, std::nullopt, std::nullopt}, 300, 4095, {}},
        {"signed keeps negative values", {-1000, -10, -500}, {true, std::nullopt, std::nullopt, std::nullopt},
            -1000, -10, {}},
        {"clamped to smallest and largest", {5, 500, 3000}, {false, std::nullopt, 100, 1000}, 100, 1000,
            {100, 500, 1000}},
        {"limits both 0 clamp nothing", {5, 3000}, {false, std::nullopt, 0, 0}, 5, 3000, {}},
        {"signed padding left out", {-2000, -5, 40, -2000}, {true, -2000, std::nullopt, std::nullopt}, -5, 40,
            {}},
        {"padding and limits: no clamp", {5, 3000, 7}, {false, 7, 100, 1000}, 5, 3000, {}},
        {"only padding", {7, 7}, {false, 7, std::nullopt, std::nullopt}, 0, 255, {}},
        {"unsigned padding left out, many samples",
            {9, 9, 300, 4000, 9, 301, 9, 299, 1200, 9, 9, 9, 9, 9, 9, 9, 9, 9, 350, 9},
            {false, 9, std::nullopt, std::nullopt}, 299, 4000, {}},
        {"signed, many samples", {-3, 7, -32768, 32767, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
            {true, std::nullopt, std::nullopt, std::nullopt}, -32768, 32767, {}},
    };
    for (const Row& row : rows) {
        std::vector<uint16_t> s;
        for (int v : row.samples)
            s.push_back(uint16_t(v));
        // The unclamped input is kept aside because ComputeFrameRange16Samples clamps s in place.
        const std::vector<uint16_t> stored = s;
        MFrameRange all;
        // The returned range leaves padding out, while all covers every sample after clamping. A
        // highest value under 255, or only padding, reports 0..255. Limits are applied only when
        // padding is absent and they are not both 0.
        const MFrameRange r = ComputeFrameRange16Samples(s.data(), s.size(), row.rules, &all);
        EXPECT_EQ(r.nLowest, row.lowest) << row.name;
        EXPECT_EQ(r.nHighest, row.highest) << row.name;
        const std::vector<int>& after = row.after.empty() ? row.samples : row.after;
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(row.rules.bSigned ? int(int16_t(s[i])) : int(s[i]), after[i])
                << row.name << " sample " << i;
        // Every sample counts for the whole range, padding too.
        EXPECT_EQ(all.nLowest, *std::min_element(after.begin(), after.end())) << row.name;
        EXPECT_EQ(all.nHighest, *std::max_element(after.begin(), after.end())) << row.name;

        // Copying the stored samples gives the same samples and ranges.
        std::vector<uint16_t> copy(stored.size(), 0xEEEE);
        MFrameRange copyAll;
        const MFrameRange c = CopyFrameRange16Samples(
            reinterpret_cast<const uint8_t*>(stored.data()), copy.data(), copy.size(), row.rules, &copyAll);
        EXPECT_EQ(copy, s) << row.name;
        EXPECT_EQ(c.nLowest, r.nLowest) << row.name;
        EXPECT_EQ(c.nHighest, r.nHighest) << row.name;
        EXPECT_EQ(copyAll.nLowest, all.nLowest) << row.name;
        EXPECT_EQ(copyAll.nHighest, all.nHighest) << row.name;
    }
}

TEST(FrameConvert, PalettesAreFittedToTheirEntryCount)
{
    const Bytes shortPalette{9, 8, 7};
    // Entries past the supplied bytes are filled with their own index, so entry 3 holds 3. A null
    // palette becomes the identity ramp 0..3.
    MMallocPtr<uint8_t> fitted = FitPalette(shortPalette.data(), shortPalette.size(), 256);
    EXPECT_EQ(fitted.get()[2], 7);
    EXPECT_EQ(fitted.get()[3], 3);
    EXPECT_EQ(fitted.get()[255], 255);
    MMallocPtr<uint8_t> missing = FitPalette(nullptr, 0, 4);
    EXPECT_EQ(Bytes(missing.get(), missing.get() + 4), (Bytes{0, 1, 2, 3}));
}

} // namespace
