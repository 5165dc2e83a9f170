// Nearest, bilinear and bicubic resampling of raw image blocks, and MCImage::Resize.
#include "imaging/MCImage.h"
#include "imaging/RawImageConvert.h"
#include "imaging/RawImageResize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Repeats one row of samples height times and builds an unsigned 16-bit block whose window is
// derived from the samples.
MRawImagePtr Gray16Row(const std::vector<uint16_t>& samples, int32_t height = 1)
{
    std::vector<uint16_t> all;
    for (int32_t y = 0; y < height; ++y)
        all.insert(all.end(), samples.begin(), samples.end());
    return CreateRawImageFromPixels(all.data(), int32_t(samples.size()), height, 16, false, 0, 0);
}

// Reads width × height native uint16_t samples from the pixel area.
std::vector<int> Samples16(const _MRAWIMAGE* image)
{
    std::vector<int> out;
    const uint16_t* p = reinterpret_cast<const uint16_t*>(GetRawImagePixels(image));
    for (int i = 0; i < image->nWidth * image->nHeight; ++i)
        out.push_back(p[i]);
    return out;
}

TEST(RawImageResize, NearestPicksRoundedSourcePositions)
{
    auto three = Gray16Row({300, 400, 500});
    // The results fit a source x of round(x × srcW / dstW), clamped to the last column: shrinking
    // 3 to 2 gives 0 and round(1.5) = 2.
    EXPECT_EQ(Samples16(ResizeRawImageNearest(three.get(), 2, 1).get()), (std::vector<int>{300, 500}));
    auto two = Gray16Row({300, 400});
    // Growing 2 to 4 gives positions 0, 0.5, 1 and 1.5, which round to 0, 1, 1 and 2, and 2 clamps
    // to 1.
    EXPECT_EQ(
        Samples16(ResizeRawImageNearest(two.get(), 4, 1).get()), (std::vector<int>{300, 400, 400, 400}));

    // Rows likewise, whole pixels at 24 bits.
    auto rgb = CreateRawImage24(1, 3);
    const uint8_t px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(GetRawImagePixels(rgb.get()), px, 9);
    // A scale of 1.5 picks rows 0 and 2.
    auto tall = ResizeRawImageNearest(rgb.get(), 1, 2);
    ASSERT_TRUE(tall);
    const uint8_t expected[6] = {1, 2, 3, 7, 8, 9};
    EXPECT_EQ(std::memcmp(GetRawImagePixels(tall.get()), expected, 6), 0);
}

TEST(RawImageResize, BilinearHasNoHalfPixelOffset)
{
    auto two = Gray16Row({1000, 1301});
    auto wide = ResizeRawImageBilinear(two.get(), 4, 1);
    ASSERT_TRUE(wide);
    // Positions are x × srcW / dstW with no half-pixel shift: 0.5 gives (1000 + 1301) / 2 =
    // 1150.5, truncated to 1150, and 1.5 lies past the last sample, so it repeats 1301.
    EXPECT_EQ(Samples16(wide.get()), (std::vector<int>{1000, 1150, 1301, 1301}));
    EXPECT_EQ(+wide->nMinValue, 1000);
    // The source's window is copied, not recomputed.
    EXPECT_EQ(+wide->nWindowCenter, +two->nWindowCenter);
    EXPECT_EQ(+wide->nWindowWidth, +two->nWindowWidth);

    // Vertically the same, all four bytes of a 32-bit pixel on their own.
    auto rgba = CreateRawImage32(1, 2);
    const uint8_t px[8] = {0, 100, 200, 10, 100, 0, 201, 20};
    std::memcpy(GetRawImagePixels(rgba.get()), px, 8);
    auto tall = ResizeRawImageBilinear(rgba.get(), 1, 4);
    ASSERT_TRUE(tall);
    // Row 0.5 averages each byte on its own: 200 and 201 give 200.5, stored as 200, and 10 and 20
    // give 15.
    const uint8_t expected[16] = {0, 100, 200, 10, 50, 50, 200, 15, 100, 0, 201, 20, 100, 0, 201, 20};
    EXPECT_EQ(std::memcmp(GetRawImagePixels(tall.get()), expected, 16), 0);

    // Signed samples interpolate as signed.
    const int16_t signedPx[2] = {-100, 100};
    auto s = CreateRawImageFromPixels(signedPx, 2, 1, 16, true, 0, 0);
    // Halfway between -100 and 100 is 0 only if the samples are read as int16_t.
    auto sw = ResizeRawImageBilinear(s.get(), 4, 1);
    const int16_t* out = reinterpret_cast<const int16_t*>(GetRawImagePixels(sw.get()));
    EXPECT_EQ(out[0], -100);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(+sw->bSigned, 1);
}

TEST(RawImageResize, BilinearOfEightBitGreyUsesThePalettesLevels)
{
    auto gray = CreateRawImage8(2, 1);
    uint8_t* palette = GetRawImagePalette(gray.get());
    // Index i shows level 255 - i.
    for (int i = 0; i < 256; ++i) // an inverted grey palette
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(255 - i);
    GetRawImagePixels(gray.get())[0] = 0; // level 255
    GetRawImagePixels(gray.get())[1] = 255; // level 0
    gray->nWindowCenter = 60;
    auto wide = ResizeRawImageBilinear(gray.get(), 4, 1);
    ASSERT_TRUE(wide);
    // Interpolation runs on the levels 255 and 0, not on the indices: halfway gives 127.5, stored
    // as 127. The result holds levels directly under a fresh grey ramp.
    const uint8_t expected[4] = {255, 127, 0, 0};
    EXPECT_EQ(std::memcmp(GetRawImagePixels(wide.get()), expected, 4), 0);
    EXPECT_FALSE(RawImageHasColorPalette(wide.get()));
    EXPECT_EQ(GetRawImagePalette(wide.get())[4 * 10], 10) << "grey ramp";
    EXPECT_EQ(+wide->nKind, kRawGray8);
    // The window center is carried over.
    EXPECT_EQ(+wide->nWindowCenter, 60);
}

TEST(RawImageResize, PaletteColourBlocksResizeLikeNearest)
{
    auto color8 = CreateRawImage8(3, 2);
    // Byte 4 is entry 1's first channel, which makes this a colour palette.
    GetRawImagePalette(color8.get())[4] = 200; // a colour entry
    for (int i = 0; i < 6; ++i)
        GetRawImagePixels(color8.get())[i] = uint8_t(i * 40);
    const uint16_t lutPx[6] = {0, 1, 2, 2, 1, 0};
    const uint8_t r[3] = {1, 2, 3}, g[3] = {4, 5, 6}, b[3] = {7, 8, 9};
    auto lut16 = CreateRawImageFromLut(lutPx, 3, 2, 3, r, g, b);
    // For a colour palette or a LUT, bilinear gives the same result as nearest, so the whole
    // blocks, header included, match byte for byte.
    for (const _MRAWIMAGE* source : {color8.get(), lut16.get()}) {
        auto a = ResizeRawImageBilinear(source, 5, 3);
        auto n = ResizeRawImageNearest(source, 5, 3);
        ASSERT_TRUE(a && n);
        ASSERT_EQ(GetRawImageSize(a.get()), GetRawImageSize(n.get()));
        EXPECT_EQ(std::memcmp(a.get(), n.get(), GetRawImageSize(a.get())), 0);
    }
    // The LUT again precedes the pixels of the resized block.
    auto n = ResizeRawImageNearest(lut16.get(), 5, 3);
    EXPECT_EQ(+n->nPaletteEntries, 3);
    // 62 is 50 header bytes plus 3 LUT entries of 4 bytes each.
    EXPECT_EQ(GetRawImageDataOffset(n.get()), 62u);
    // Byte 8 is entry 2's red, 3.
    EXPECT_EQ(GetRawImagePalette(n.get())[8], 3);
    auto rgb = ConvertRawImage16To24(n.get());
    // Pixel 0 of the resized block is index 0, whose blue is 7.
    EXPECT_EQ(GetRawImagePixels(rgb.get())[2], 7);
}

TEST(RawImageResize, BicubicDarkensBordersWhereNeighboursAreMissing)
{
    // These weights fit the cubic B-spline kernel: 4/6 at the centre, 1/6 at ±1, and zero from ±2
    // outward.
    EXPECT_DOUBLE_EQ(CubicBSplineWeight(0), 4.0 / 6);
    EXPECT_DOUBLE_EQ(CubicBSplineWeight(1), 1.0 / 6);
    EXPECT_DOUBLE_EQ(CubicBSplineWeight(-1), 1.0 / 6);
    EXPECT_DOUBLE_EQ(CubicBSplineWeight(2), 0);
    EXPECT_DOUBLE_EQ(CubicBSplineWeight(-2), 0);

    auto rgb = CreateRawImage24(4, 4);
    std::memset(GetRawImagePixels(rgb.get()), 200, 48);
    auto same = ResizeRawImageBicubic(rgb.get(), 4, 4);
    ASSERT_TRUE(same);
    // Reads byte 1 of the 3-byte pixel (x, y).
    auto at = [&](int x, int y) { return GetRawImagePixels(same.get())[(y * 4 + x) * 3 + 1]; };
    // At a corner only the centre and one neighbour exist on each axis: 200 × (5/6)² = 138.9,
    // stored as 138.
    EXPECT_EQ(at(0, 0), 138);
    EXPECT_EQ(at(3, 3), 138);
    // On an edge only one axis loses a neighbour: 200 × 5/6 = 166.7, stored as 166.
    EXPECT_EQ(at(1, 0), 166);
    EXPECT_EQ(at(0, 2), 166);
    EXPECT_EQ(at(3, 1), 166);
    // Inside, the nine weights sum to a hair below 1 in double precision and the
    // truncation gives 199.
    EXPECT_EQ(at(1, 1), 199);

    // 8-bit grey goes through 24 bits the same way.
    auto gray = CreateRawImage8(3, 3);
    // This 3x3 8-bit block uses the same 200 fill, so it must give the same corner and edge values
    // as the 24-bit case.
    std::memset(GetRawImagePixels(gray.get()), 200, 9);
    auto g = ResizeRawImageBicubic(gray.get(), 3, 3);
    EXPECT_EQ(GetRawImagePixels(g.get())[0], 138);
    EXPECT_EQ(GetRawImagePixels(g.get())[1], 166);
}

TEST(RawImageResize, BicubicLutIndicesStayInsideTheTable)
{
    const uint16_t px[4] = {5, 5, 5, 5};
    const uint8_t r[3] = {1, 2, 3}, g[3] = {4, 5, 6}, b[3] = {7, 8, 9};
    auto lut16 = CreateRawImageFromLut(px, 2, 2, 3, r, g, b);
    // The samples are 5, beyond the 3-entry LUT, yet every resized index must stay at most 2.
    auto resized = ResizeRawImageBicubic(lut16.get(), 3, 3);
    ASSERT_TRUE(resized);
    const uint16_t* out = reinterpret_cast<const uint16_t*>(GetRawImagePixels(resized.get()));
    for (int i = 0; i < 9; ++i)
        EXPECT_LE(out[i], 2);
    EXPECT_EQ(out[4], 2);
}

TEST(RawImageResize, RefusesWhatCannotBeResized)
{
    auto gray = Gray16Row({1, 2});
    // Each method refuses a null source, a non-positive size and a size whose byte count is too
    // large.
    for (auto fn : {ResizeRawImageNearest, ResizeRawImageBilinear, ResizeRawImageBicubic}) {
        EXPECT_FALSE(fn(nullptr, 2, 2));
        EXPECT_FALSE(fn(gray.get(), 0, 2));
        EXPECT_FALSE(fn(gray.get(), 2, -3));
        EXPECT_FALSE(fn(gray.get(), 100000, 100000));
    }
    auto odd = CreateRawImageFromPixels(nullptr, 2, 2, 12, false, 0, 0);
    // A 12-bit block has no bilinear path.
    EXPECT_FALSE(ResizeRawImageBilinear(odd.get(), 4, 4));
}

TEST(RawImageResize, ImageResizeReplacesItsBlockByMethod)
{
    const uint16_t px[2] = {1000, 1301};
    MCImage image(px, 2, 1, 16, false, 0, 0);
    ASSERT_TRUE(image.Resize(4, 1, kResizeBilinear));
    EXPECT_EQ(image.GetWidth(), 4);
    // The bilinear result for 4x1 at 16 bits is 50 + 8 bytes.
    EXPECT_EQ(image.GetSize(), 58u);
    EXPECT_EQ(Samples16(image.GetRawImage())[1], 1150);
    ASSERT_TRUE(image.Resize(2, 1, kResizeNearest));
    EXPECT_TRUE(image.Resize(3, 3, kResizeBicubic));
    // An unknown method number fails, and this failure leaves the image with no block, unlike the
    // failed replacements in the MCImage tests.
    EXPECT_FALSE(image.Resize(4, 4, 3));
    EXPECT_EQ(image.GetRawImage(), nullptr);
    EXPECT_EQ(image.GetSize(), 0u);
}

} // namespace
