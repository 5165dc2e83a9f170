// Depth conversions, the grey table and colour reduction of raw image blocks.
#include "imaging/GrayTable.h"
#include "imaging/RawImageConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Copies tightly packed 3-byte pixels into a fresh 24-bit block, so rgb must hold width × height ×
// 3 bytes.
MRawImagePtr Rgb24(int32_t width, int32_t height, const std::vector<uint8_t>& rgb)
{
    auto block = CreateRawImage24(width, height);
    std::memcpy(GetRawImagePixels(block.get()), rgb.data(), rgb.size());
    return block;
}

TEST(GrayTable, EntriesFollowTheWeightedSumAndFillOnceAcrossThreads)
{
    // Four threads build the table at the same time, and the entries checked below must still come
    // out right.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(BuildGrayTable);
    for (auto& t : threads)
        t.join();
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 5) {
                // Rounding adds 0.5 and then truncates; because the weights sum to 1, a grey input
                // (v, v, v) gives back v, as the loop after this one checks.
                const double expected = std::trunc(((0.587 * g + 0.299 * r) + 0.114 * b) + 0.5);
                ASSERT_EQ(GrayOfRgb(uint8_t(r), uint8_t(g), uint8_t(b)), expected)
                    << r << "," << g << "," << b;
            }
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(GrayOfRgb(uint8_t(v), uint8_t(v), uint8_t(v)), v);
}

TEST(RawImageConvert, SixteenToEightThroughTheBlocksWindow)
{
    const uint16_t samples[6] = {0, 1, 2048, 4096, 5000, 65535};
    // A window center of 2048 with width 4096 spans 0..4096.
    auto block = CreateRawImageFromPixels(samples, 6, 1, 16, false, 2048, 4096);
    auto gray = ConvertRawImage16To8(block.get());
    ASSERT_TRUE(gray);
    EXPECT_EQ(+gray->nKind, kRawGray8);
    EXPECT_EQ(+gray->nMaxValue, 255);
    const uint8_t* out = GetRawImagePixels(gray.get());
    // These values fit a linear map of 0..4096 onto 0..255 with truncation: 2048 gives 127.5,
    // stored as 127, and anything from 4096 upward clamps to 255.
    const uint8_t expected[6] = {0, 0, 127, 255, 255, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << samples[i];

    // Signed samples are read as two's complement.
    const int16_t signedSamples[3] = {-1000, 0, 1000};
    // Window 0 with width 2000 spans -1000..1000, so -1000, 0 and 1000 map to 0, 127 and 255 in
    // every channel.
    auto s = CreateRawImageFromPixels(signedSamples, 3, 1, 16, true, 0, 2000);
    auto rgb = ConvertRawImage16To24(s.get());
    ASSERT_TRUE(rgb);
    // The 24-bit result is unsigned whatever the source was.
    EXPECT_EQ(+rgb->bSigned, 0);
    const uint8_t* p = GetRawImagePixels(rgb.get());
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[3], 127);
    EXPECT_EQ(p[4], 127);
    EXPECT_EQ(p[8], 255);
}

TEST(RawImageConvert, LutIndicesBeyondTheTableTakeItsLastEntry)
{
    const uint16_t pixels[3] = {0, 1, 60000};
    const uint8_t red[2] = {10, 200}, green[2] = {20, 100}, blue[2] = {30, 50};
    // Sample 60000 lies far beyond the 2-entry table.
    auto block = CreateRawImageFromLut(pixels, 3, 1, 2, red, green, blue);
    auto rgb = ConvertRawImage16To24(block.get());
    ASSERT_TRUE(rgb);
    const uint8_t* p = GetRawImagePixels(rgb.get());
    // Channels come out in the order the tables are passed: red, green, blue.
    const uint8_t expected[9] = {10, 20, 30, 200, 100, 50, 200, 100, 50};
    EXPECT_EQ(std::memcmp(p, expected, 9), 0);

    auto gray = ConvertRawImage16To8(block.get());
    ASSERT_TRUE(gray);
    // The table is built here so GrayOfRgb does not depend on another test having filled it first.
    BuildGrayTable();
    EXPECT_EQ(GetRawImagePixels(gray.get())[0], GrayOfRgb(10, 20, 30));
    EXPECT_EQ(GetRawImagePixels(gray.get())[2], GrayOfRgb(200, 100, 50));
}

TEST(RawImageConvert, PaletteAndColourDepthConversions)
{
    auto b8 = CreateRawImage8(2, 1);
    uint8_t* palette = GetRawImagePalette(b8.get());
    // Giving entry 3 a colour turns this into a colour palette; entry 77 keeps its grey ramp
    // value.
    palette[4 * 3] = 1;
    palette[4 * 3 + 1] = 2;
    palette[4 * 3 + 2] = 250;
    GetRawImagePixels(b8.get())[0] = 3;
    GetRawImagePixels(b8.get())[1] = 77;
    auto rgb = ConvertRawImage8To24(b8.get());
    ASSERT_TRUE(rgb);
    // Pixel 0 reads entry 3, and pixel 1 reads grey entry 77, which expands to (77, 77, 77).
    const uint8_t expected[6] = {1, 2, 250, 77, 77, 77};
    EXPECT_EQ(std::memcmp(GetRawImagePixels(rgb.get()), expected, 6), 0);
    EXPECT_EQ(+rgb->nKind, kRawRgb24);
    // The 24-bit result takes the 8-bit default window center of 128.
    EXPECT_EQ(+rgb->nWindowCenter, 128);

    auto b32 = CreateRawImage32(1, 1);
    const uint8_t px32[4] = {9, 8, 7, 6};
    std::memcpy(GetRawImagePixels(b32.get()), px32, 4);
    auto from32 = ConvertRawImage32To24(b32.get());
    // Only the fourth byte is dropped; the first three keep their order.
    EXPECT_EQ(std::memcmp(GetRawImagePixels(from32.get()), px32, 3), 0);

    // The grey pixel (77, 77, 77) stays 77, while the coloured one goes through the weighted
    // table.
    auto gray = ConvertRawImageToGray8(rgb.get());
    ASSERT_TRUE(gray);
    BuildGrayTable();
    EXPECT_EQ(GetRawImagePixels(gray.get())[0], GrayOfRgb(1, 2, 250));
    EXPECT_EQ(GetRawImagePixels(gray.get())[1], 77);

    // An 8-bit colour-palette block keeps its indices and gets the grey ramp.
    auto grayed = ConvertRawImageToGray8(b8.get());
    // The result carries the grey ramp, so it no longer counts as a colour palette, even though
    // pixel 0 keeps index 3.
    ASSERT_TRUE(grayed);
    EXPECT_FALSE(RawImageHasColorPalette(grayed.get()));
    EXPECT_EQ(GetRawImagePixels(grayed.get())[0], 3);

    // The conversions check the source depth and null, and return no block when either is wrong.
    EXPECT_FALSE(ConvertRawImage8To24(rgb.get())) << "wrong source depth";
    EXPECT_FALSE(ConvertRawImage16To24(nullptr));
}

TEST(RawImageConvert, ReductionOfAtMost256ColoursIsExactAndAscending)
{
    // 256 distinct colours, given in descending order.
    std::vector<uint8_t> rgb;
    // The first channel runs from 255 down to 0, so all 256 colours differ and arrive in the
    // reverse of palette order.
    for (int i = 255; i >= 0; --i) {
        rgb.push_back(uint8_t(i));
        rgb.push_back(uint8_t(255 - i));
        rgb.push_back(uint8_t(i / 3));
    }
    auto block = Rgb24(256, 1, rgb);
    auto reduced = ReduceRawImageColors(block.get());
    ASSERT_TRUE(reduced);
    EXPECT_EQ(+reduced->nKind, kRawPalette8);
    EXPECT_EQ(+reduced->nPaletteEntries, 256);
    const uint8_t* palette = GetRawImagePalette(reduced.get());
    const uint8_t* out = GetRawImagePixels(reduced.get());
    uint32_t previous = 0;
    for (int i = 0; i < 256; ++i) {
        // The key puts the first palette byte highest, which matches the ascending order the
        // palette must keep.
        const uint32_t key
            = uint32_t(palette[4 * i]) << 16 | uint32_t(palette[4 * i + 1]) << 8 | palette[4 * i + 2];
        if (i) {
            EXPECT_GT(key, previous);
        }
        previous = key;
    }
    // Each pixel's index must point at its exact colour: when the colours fit, nothing is rounded.
    for (int x = 0; x < 256; ++x) {
        const uint8_t* e = palette + 4 * out[x];
        ASSERT_EQ(e[0], rgb[3 * x]);
        ASSERT_EQ(e[1], rgb[3 * x + 1]);
        ASSERT_EQ(e[2], rgb[3 * x + 2]);
    }

    // Three colours: entries 0..2 are them, the rest keeps the grey ramp.
    auto few = Rgb24(3, 1, {200, 0, 0, 0, 0, 9, 0, 5, 0});
    // The keys sort as (0, 0, 9) < (0, 5, 0) < (200, 0, 0), so the three pixels map to indices 2,
    // 0 and 1.
    auto small = ReduceRawImageColors(few.get());
    const uint8_t* p = GetRawImagePalette(small.get());
    EXPECT_EQ(p[2], 9); // (0, 0, 9) first
    EXPECT_EQ(p[5], 5); // (0, 5, 0)
    EXPECT_EQ(p[8], 200); // (200, 0, 0)
    EXPECT_EQ(p[4 * 3], 3); // grey ramp beyond
    const uint8_t idx[3] = {2, 0, 1};
    EXPECT_EQ(std::memcmp(GetRawImagePixels(small.get()), idx, 3), 0);
}

TEST(RawImageConvert, ReductionOfMoreThan256ColoursUsesPopularBins)
{
    // 257 colours in 17 bins of 4 bits per channel: (7, 50, b) for every b and (7, 150, 0).
    std::vector<uint8_t> rgb;
    // The first channel is 7 throughout, which falls in bin 0; the second is 50 (bin 48) for 256
    // pixels and 150 (bin 144) for the last one.
    for (int i = 0; i < 257; ++i) {
        rgb.push_back(7);
        rgb.push_back(uint8_t(i < 256 ? 50 : 150));
        rgb.push_back(uint8_t(i % 256));
    }
    auto block = Rgb24(257, 1, rgb);
    auto reduced = ReduceRawImageColors(block.get());
    ASSERT_TRUE(reduced);
    const uint8_t* palette = GetRawImagePalette(reduced.get());
    for (int i = 0; i < 256 * 4; ++i) {
        if (i % 4 != 3) {
            // With more than 256 colours, every palette channel is a multiple of 16, because the
            // low 4 bits are dropped.
            ASSERT_EQ(palette[i] % 16, 0) << "entry " << i / 4;
        }
    }
    // 17 bins are taken; bin 0 fills the other 239 places and sorts first.
    for (int i = 0; i < 239 * 4; ++i)
        ASSERT_EQ(palette[i], 0);
    // Entry 239 is the first used bin after the padding, (0, 48, 0).
    EXPECT_EQ(palette[4 * 239 + 1], 48);
    // Each pixel lands in the entry of its own bin (every used bin is in the palette).
    const uint8_t* out = GetRawImagePixels(reduced.get());
    // The pixel's own colour with its low 4 bits cleared must equal the palette entry it points
    // at.
    for (int x = 0; x < 257; ++x) {
        const uint8_t* e = palette + 4 * out[x];
        ASSERT_EQ(e[0], rgb[3 * x] / 16 * 16);
        ASSERT_EQ(e[1], rgb[3 * x + 1] / 16 * 16);
        ASSERT_EQ(e[2], rgb[3 * x + 2] / 16 * 16);
    }
}

TEST(RawImageConvert, ReductionLeavesTheGreyTableIntact)
{
    BuildGrayTable();
    std::vector<uint8_t> rgb;
    // 300 distinct colours force the binning path, which must not write into the shared grey
    // table.
    for (int i = 0; i < 300; ++i) {
        rgb.push_back(uint8_t(i));
        rgb.push_back(uint8_t(i * 7));
        rgb.push_back(uint8_t(i * 13));
    }
    auto block = Rgb24(300, 1, rgb);
    const uint8_t before = GrayOfRgb(0, 7, 13);
    // A second thread reads the grey table while reduction runs on this one.
    std::thread reader([&] {
        for (int k = 0; k < 1000; ++k)
            ASSERT_EQ(GrayOfRgb(0, 7, 13), before);
    });
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(ReduceRawImageColors(block.get()));
    reader.join();
    EXPECT_EQ(GrayOfRgb(0, 7, 13), before);
}

TEST(RawImageConvert, ConvertTo8BitImposesThePalette)
{
    uint8_t palette[1024];
    // Each byte of entry i is 255 - i, so any mix-up shows in the byte-for-byte compare.
    for (int i = 0; i < 1024; ++i)
        palette[i] = uint8_t(255 - i / 4);
    auto rgb = Rgb24(2, 1, {1, 2, 3, 4, 5, 6});
    for (auto* source : {rgb.get()}) {
        auto block = ConvertRawImageTo8Bit(source, palette);
        ASSERT_TRUE(block);
        EXPECT_EQ(std::memcmp(GetRawImagePalette(block.get()), palette, 1024), 0);
    }
    const uint16_t samples[2] = {0, 4000};
    auto g16 = CreateRawImageFromPixels(samples, 2, 1, 16, false, 0, 0);
    // Window 0, 0 lets the block derive its range from the samples, so 4000 becomes the top level,
    // 255.
    auto from16 = ConvertRawImageTo8Bit(g16.get(), palette);
    ASSERT_TRUE(from16);
    EXPECT_EQ(GetRawImagePixels(from16.get())[1], 255);
    auto odd = CreateRawImageFromPixels(nullptr, 2, 1, 12, false, 0, 0);
    // A 12-bit block has no 8-bit conversion.
    EXPECT_FALSE(ConvertRawImageTo8Bit(odd.get(), palette));
}

} // namespace
