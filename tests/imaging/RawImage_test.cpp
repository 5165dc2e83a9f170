// Raw image blocks: layout, creation rules, ranges, colour tests, canvas and paste.
#include "imaging/RawImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Wraps CreateRawImageFromPixels at 16 bits; a center and width of 0 let the block derive its own
// window.
MRawImagePtr Gray16(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
    bool isSigned = false, int32_t center = 0, int32_t windowWidth = 0)
{
    return CreateRawImageFromPixels(samples.data(), width, height, 16, isSigned, center, windowWidth);
}

// Reads one sample through memcpy, so the pixel address needs no particular alignment.
uint16_t Sample16(const _MRAWIMAGE* image, int x, int y)
{
    uint16_t v;
    std::memcpy(&v, GetRawImagePixels(image) + 2 * (size_t(y) * image->nWidth + x), 2);
    return v;
}

// Pixels are packed with no row padding, at offset (y × width + x) × bytes per pixel.
const uint8_t* Pixel(const _MRAWIMAGE* image, int x, int y)
{
    return GetRawImagePixels(image) + (size_t(y) * image->nWidth + x) * (image->nBitsPerPixel / 8);
}

TEST(RawImage, BlankBlocksHaveTheirDepthsLayoutAndDefaults)
{
    auto b8 = CreateRawImage8(3, 2);
    ASSERT_TRUE(b8);
    // 1074 is the 50-byte header plus 256 palette entries of 4 bytes.
    EXPECT_EQ(GetRawImageDataOffset(b8.get()), 1074u);
    EXPECT_EQ(GetRawImageSize(b8.get()), 1074u + 6);
    EXPECT_EQ(+b8->nKind, kRawGray8);
    EXPECT_EQ(+b8->nPaletteEntries, 256);
    EXPECT_EQ(+b8->nWindowCenter, 128);
    EXPECT_EQ(+b8->nWindowWidth, 256);
    EXPECT_EQ(+b8->nMinValue, 0);
    EXPECT_EQ(+b8->nMaxValue, 255);
    EXPECT_EQ(+b8->nDataSize, 6u);
    EXPECT_EQ(+b8->dAspectRatio, 0.0);
    const uint8_t* palette = GetRawImagePalette(b8.get());
    // The default palette is a grey ramp whose fourth byte is 0.
    for (int i : {0, 1, 200, 255}) {
        EXPECT_EQ(palette[4 * i], i);
        EXPECT_EQ(palette[4 * i + 1], i);
        EXPECT_EQ(palette[4 * i + 2], i);
        EXPECT_EQ(palette[4 * i + 3], 0);
    }
    // The header's bytes sit where the format says (little-endian, packed).
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(b8.get());
    // Width sits at byte 0, height at 4, bits per pixel at 8, and the palette entry count at bytes
    // 38..39.
    EXPECT_EQ(raw[0], 3);
    EXPECT_EQ(raw[4], 2);
    EXPECT_EQ(raw[8], 8);
    EXPECT_EQ(raw[38] | raw[39] << 8, 256);

    // Only the low 16 bits of the fill 0x10005 are kept, so each sample is 5.
    auto b16 = CreateRawImage16(2, 2, 0x10005);
    ASSERT_TRUE(b16);
    EXPECT_EQ(GetRawImageSize(b16.get()), 50u + 8);
    EXPECT_EQ(+b16->nKind, kRawGray16);
    // A blank 16-bit block has no window and no range, unlike the 8-bit default of 128/256.
    EXPECT_EQ(+b16->nWindowWidth, 0);
    EXPECT_EQ(+b16->nMaxValue, 0);
    EXPECT_EQ(Sample16(b16.get(), 1, 1), 5);

    auto b24 = CreateRawImage24(2, 3);
    auto b32 = CreateRawImage32(2, 3);
    EXPECT_EQ(GetRawImageSize(b24.get()), 50u + 18);
    EXPECT_EQ(GetRawImageSize(b32.get()), 50u + 24);
    EXPECT_EQ(+b24->nKind, kRawRgb24);
    EXPECT_EQ(+b32->nKind, kRawRgb32);
    EXPECT_EQ(+b32->nMaxValue, 255);
}

TEST(RawImage, RefusesNonPositiveAndOversizedGeometry)
{
    EXPECT_FALSE(CreateRawImage8(0, 5));
    EXPECT_FALSE(CreateRawImage16(5, -1, 0));
    EXPECT_FALSE(CreateRawImage24(100000, 100000)); // 30 GB: the 32-bit product would wrap
    EXPECT_FALSE(CreateRawImage32(65536, 65536)); // exactly 2^34 bytes, wraps to 0 in 32 bits
    const uint16_t sample = 0;
    // More than 65536 LUT entries are refused before the tables are read.
    EXPECT_FALSE(CreateRawImageFromLut(&sample, 1, 1, 65537, nullptr, nullptr, nullptr));
}

TEST(RawImage, FramePixelConstructorDerivesRangeAndWindow)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        bool isSigned;
        int32_t center, width;
        int32_t expMin, expMax, expCenter, expWidth;
    };
    // Stores a signed value as its 16-bit pattern.
    auto s = [](int16_t v) { return static_cast<uint16_t>(v); };
    // The expected values fit width = max - min + 1 and center = (min + max) / 2 + 1; for example,
    // -5..7 gives 13 and 2. When the largest unsigned sample is at most 255, the range becomes
    // 0..255 with a window of 128/256.
    const Case cases[] = {
        {"unsigned below 255", {3, 100, 200, 7}, false, 0, 0, 0, 255, 128, 256},
        {"unsigned 1000..3000", {1000, 3000, 2000, 1500}, false, 0, 0, 1000, 3000, 2001, 2001},
        {"unsigned max exactly 255", {100, 255, 200, 150}, false, 0, 0, 0, 255, 128, 256},
        {"signed all -100", {s(-100), s(-100), s(-100), s(-100)}, true, 0, 0, -100, -100, -99, 1},
        {"signed -5..7", {s(-5), 7, 0, 1}, true, 0, 0, -5, 7, 2, 13},
        {"given window kept", {1000, 3000, 2000, 1500}, false, 40, 0, 1000, 3000, 40, 0},
    };
    for (const auto& c : cases) {
        auto block = Gray16(c.samples, 2, 2, c.isSigned, c.center, c.width);
        ASSERT_TRUE(block) << c.name;
        EXPECT_EQ(+block->nKind, kRawGray16) << c.name;
        EXPECT_EQ(+block->bSigned, c.isSigned ? 1 : 0) << c.name;
        EXPECT_EQ(+block->nMinValue, c.expMin) << c.name;
        EXPECT_EQ(+block->nMaxValue, c.expMax) << c.name;
        EXPECT_EQ(+block->nWindowCenter, c.expCenter) << c.name;
        EXPECT_EQ(+block->nWindowWidth, c.expWidth) << c.name;
        EXPECT_EQ(+block->nPaletteEntries, 0) << c.name;
    }
    EXPECT_FALSE(CreateRawImageFromPixels(nullptr, 2, 2, 16, false, 0, 0)) << "16 bits need pixels";
}

TEST(RawImage, FramePixelConstructorOfOtherDepths)
{
    const uint8_t gray[4] = {1, 2, 3, 4};
    // An 8-bit block keeps a given center of 40 even when the width is 0.
    auto b8 = CreateRawImageFromPixels(gray, 2, 2, 8, false, 40, 0);
    ASSERT_TRUE(b8);
    EXPECT_EQ(+b8->nWindowCenter, 40); // only 0 and 0 are replaced
    EXPECT_EQ(+b8->nWindowWidth, 0);
    EXPECT_EQ(GetRawImagePixels(b8.get())[3], 4);
    b8 = CreateRawImageFromPixels(gray, 2, 2, 8, false, 0, 0);
    EXPECT_EQ(+b8->nWindowCenter, 128);
    EXPECT_EQ(+b8->nWindowWidth, 256);

    // At 24 bits, null pixels are allowed and give a zeroed block with a window width of 256.
    auto b24 = CreateRawImageFromPixels(nullptr, 2, 2, 24, false, 0, 0);
    ASSERT_TRUE(b24);
    EXPECT_EQ(+b24->nKind, kRawRgb24);
    EXPECT_EQ(+b24->nWindowWidth, 256);
    EXPECT_EQ(Pixel(b24.get(), 1, 1)[2], 0);
    // 12 bits falls back to the 8-bit grey kind with 4 pixel bytes and no palette: 50 + 4 = 54.
    auto b12 = CreateRawImageFromPixels(gray, 2, 2, 12, false, 0, 0);
    ASSERT_TRUE(b12);
    EXPECT_EQ(+b12->nKind, kRawGray8);
    EXPECT_EQ(GetRawImageSize(b12.get()), 54u);
}

TEST(RawImage, LutConstructorPlacesTheTableBeforeThePixels)
{
    const uint16_t pixels[4] = {0, 1, 2, 1};
    const uint8_t red[3] = {10, 20, 30}, green[3] = {11, 21, 31}, blue[3] = {12, 22, 32};
    auto block = CreateRawImageFromLut(pixels, 2, 2, 3, red, green, blue);
    ASSERT_TRUE(block);
    EXPECT_EQ(+block->nKind, kRawPalette16);
    EXPECT_EQ(+block->nPaletteEntries, 3);
    // 62 is 50 + 3 × 4: the LUT takes the palette's place before the pixels.
    EXPECT_EQ(GetRawImageDataOffset(block.get()), 62u);
    EXPECT_EQ(+block->nWindowCenter, 128);
    EXPECT_EQ(+block->nWindowWidth, 256);
    EXPECT_EQ(+block->nMinValue, 0);
    // A LUT block reports a range of 0..0.
    EXPECT_EQ(+block->nMaxValue, 0);
    const uint8_t* lut = GetRawImagePalette(block.get());
    // Entry 2 starts at byte 8 with red, green and blue, followed by a pad byte.
    EXPECT_EQ(lut[8], 30);
    EXPECT_EQ(lut[9], 31);
    EXPECT_EQ(lut[10], 32);
    EXPECT_EQ(Sample16(block.get(), 0, 1), 2);

    const uint16_t grey[4] = {1000, 3000, 2000, 1500};
    // With zero entries the result is a plain 16-bit grey block whose window is derived from
    // 1000..3000.
    auto noLut = CreateRawImageFromLut(grey, 2, 2, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(noLut);
    EXPECT_EQ(+noLut->nKind, kRawGray16);
    EXPECT_EQ(+noLut->nWindowWidth, 2001);
    EXPECT_EQ(+noLut->nWindowCenter, 2001);
}

TEST(RawImage, ComputeMinMaxFollowsTheDepthAndSignRules)
{
    auto block = Gray16({300, 255, 100, 120}, 2, 2);
    // ComputeRawImageMinMax rereads the pixel area, so overwriting the samples and then calling it
    // shows the rule.
    std::memset(GetRawImagePixels(block.get()), 0, 8);
    const uint16_t samples[4] = {100, 255, 180, 120};
    std::memcpy(GetRawImagePixels(block.get()), samples, 8);
    // A largest sample of exactly 255 triggers the 0..255 range, just as smaller ones do.
    ComputeRawImageMinMax(block.get());
    EXPECT_EQ(+block->nMinValue, 0) << "largest sample exactly 255";
    EXPECT_EQ(+block->nMaxValue, 255);

    const uint16_t wide[4] = {100, 400, 180, 120};
    std::memcpy(GetRawImagePixels(block.get()), wide, 8);
    ComputeRawImageMinMax(block.get());
    EXPECT_EQ(+block->nMinValue, 100);
    EXPECT_EQ(+block->nMaxValue, 400);

    // Setting bSigned makes the same bytes read as int16_t.
    block->bSigned = 1;
    const int16_t signedSamples[4] = {-5, 7, 0, 1};
    std::memcpy(GetRawImagePixels(block.get()), signedSamples, 8);
    ComputeRawImageMinMax(block.get());
    EXPECT_EQ(+block->nMinValue, -5);
    EXPECT_EQ(+block->nMaxValue, 7);

    auto color = CreateRawImage24(1, 1);
    // Non-grey depths get 0..255 whatever was stored before.
    color->nMinValue = 9;
    ComputeRawImageMinMax(color.get());
    EXPECT_EQ(+color->nMinValue, 0);
    EXPECT_EQ(+color->nMaxValue, 255);
}

TEST(RawImage, ColorTestsLookAtPaletteOrKind)
{
    auto gray8 = CreateRawImage8(1, 1);
    auto color8 = CreateRawImage8(1, 1);
    // One differing channel in a single entry makes the whole palette a colour palette.
    GetRawImagePalette(color8.get())[4 * 7] = 99; // entry 7: R differs
    auto gray16 = CreateRawImage16(1, 1, 0);
    auto lut16 = CreateRawImage16(1, 1, 0);
    // At 16 bits the colour tests follow the kind alone, so setting it is enough to make this a
    // LUT block.
    lut16->nKind = kRawPalette16;
    auto rgb = CreateRawImage24(1, 1);
    struct Row {
        const char* name;
        const _MRAWIMAGE* image;
        // isColor covers the colour palette, the LUT and RGB; hasColorPalette covers only the
        // 8-bit colour palette; isPaletteColor covers both palette forms.
        bool isColor, hasColorPalette, isPaletteColor;
    } rows[] = {
        {"grey 8", gray8.get(), false, false, false},
        {"colour palette 8", color8.get(), true, true, true},
        {"grey 16", gray16.get(), false, false, false},
        {"LUT 16", lut16.get(), true, false, true},
        {"rgb 24", rgb.get(), true, false, false},
        {"null", nullptr, false, false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(RawImageIsColor(r.image), r.isColor) << r.name;
        EXPECT_EQ(RawImageHasColorPalette(r.image), r.hasColorPalette) << r.name;
        EXPECT_EQ(RawImageIsPaletteColor(r.image), r.isPaletteColor) << r.name;
    }
}

TEST(RawImage, CanvasFillsAddedPixelsAndKeepsTheTopLeft)
{
    auto rgb = CreateRawImage24(2, 2);
    for (int i = 0; i < 12; ++i)
        GetRawImagePixels(rgb.get())[i] = uint8_t(i + 1);
    // The colour 0x0000FF is written low byte first, so the added pixels read 255, 0, 0.
    auto red = ResizeRawImageCanvas(rgb.get(), 3, 3, 0x0000FF);
    ASSERT_TRUE(red);
    EXPECT_EQ(+red->nWidth, 3);
    EXPECT_EQ(+red->nKind, kRawRgb24);
    const uint8_t* added = Pixel(red.get(), 2, 1);
    EXPECT_EQ(added[0], 255);
    EXPECT_EQ(added[1], 0);
    EXPECT_EQ(added[2], 0);
    EXPECT_EQ(Pixel(red.get(), 1, 1)[0], 10); // source (1, 1) kept in place
    EXPECT_EQ(Pixel(red.get(), 0, 2)[0], 255);

    auto black = ResizeRawImageCanvas(rgb.get(), 3, 1, 0);
    ASSERT_TRUE(black);
    EXPECT_EQ(Pixel(black.get(), 2, 0)[0], 0);
    // Byte 2 of source pixel (1, 0) is byte 5, holding 6; the canvas keeps the source's top-left
    // corner.
    EXPECT_EQ(Pixel(black.get(), 1, 0)[2], 6);

    auto g16 = Gray16({1000, 3000, 2000, 1500}, 2, 2, false, 50, 60);
    // The 4x1 canvas keeps only the source's top row, and the fill keeps its low 16 bits, 0x2345.
    auto wide = ResizeRawImageCanvas(g16.get(), 4, 1, 0x12345);
    ASSERT_TRUE(wide);
    EXPECT_EQ(Sample16(wide.get(), 1, 0), 3000);
    EXPECT_EQ(Sample16(wide.get(), 3, 0), 0x2345);
    EXPECT_EQ(+wide->nMinValue, 1000);
    // The range is recomputed over both the kept and the added samples (0x2345 = 9029), while the
    // given window is kept.
    EXPECT_EQ(+wide->nMaxValue, 9029);
    EXPECT_EQ(+wide->nWindowCenter, 50);
    EXPECT_EQ(+wide->nWindowWidth, 60);

    auto gray8 = CreateRawImage8(1, 1);
    GetRawImagePalette(gray8.get())[5] = 77;
    // At 8 bits only the fill's low byte, 0xFF, is used.
    auto canvas8 = ResizeRawImageCanvas(gray8.get(), 2, 1, 0x1FF);
    ASSERT_TRUE(canvas8);
    EXPECT_EQ(GetRawImagePixels(canvas8.get())[1], 0xFF);
    EXPECT_EQ(GetRawImagePalette(canvas8.get())[5], 77) << "the source's palette";

    // A zero size and a null source both give no block.
    EXPECT_FALSE(ResizeRawImageCanvas(rgb.get(), 0, 3, 0));
    EXPECT_FALSE(ResizeRawImageCanvas(nullptr, 3, 3, 0));
}

TEST(RawImage, PasteChangesOnlyTheCoveredColumns)
{
    auto target = CreateRawImage8(20, 3);
    std::memset(GetRawImagePixels(target.get()), 1, 60);
    auto pasted = CreateRawImage8(10, 3);
    std::memset(GetRawImagePixels(pasted.get()), 9, 30);
    // Offset 5 in a 20-wide target covers columns 5..14 on every row.
    auto result = PasteRawImage(target.get(), pasted.get(), 5);
    ASSERT_TRUE(result);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(*Pixel(result.get(), x, y), (x >= 5 && x < 15) ? 9 : 1) << x << "," << y;
    EXPECT_EQ(*Pixel(target.get(), 7, 0), 1) << "the target is not changed";

    // What does not fit, or has another depth, is refused rather than written out of bounds.
    EXPECT_FALSE(PasteRawImage(target.get(), pasted.get(), 11));
    // Offset 11 would end at column 21 of 20, and a negative offset is refused as well.
    EXPECT_FALSE(PasteRawImage(target.get(), pasted.get(), -1));
    auto tall = CreateRawImage8(2, 4);
    // A source taller than the target is refused.
    EXPECT_FALSE(PasteRawImage(target.get(), tall.get(), 0));
    auto rgb = CreateRawImage24(2, 2);
    // A source of another depth is refused.
    EXPECT_FALSE(PasteRawImage(target.get(), rgb.get(), 0));
}

TEST(RawImage, CopyIsOneByteCopyOfTheWholeBlock)
{
    const uint16_t pixels[2] = {0, 1};
    const uint8_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {5, 6};
    auto block = CreateRawImageFromLut(pixels, 2, 1, 2, r, g, b);
    size_t size = 0;
    auto copy = CopyRawImage(block.get(), &size);
    ASSERT_TRUE(copy);
    // Two 2-byte samples plus 2 LUT entries of 4 bytes each.
    EXPECT_EQ(size, 50u + 8 + 4);
    EXPECT_EQ(std::memcmp(copy.get(), block.get(), size), 0);
    EXPECT_FALSE(CopyRawImage(nullptr, &size));
    // On a null source the size is still written, as 0.
    EXPECT_EQ(size, 0u);
}

} // namespace
