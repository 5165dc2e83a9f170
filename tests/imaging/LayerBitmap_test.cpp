// Rendering a layer's image into its 24-bit display bitmap: the window limits of
// the layer, inversion, padding values, colour maps and lookup tables.
#include "imaging/ColorMap.h"
#include "imaging/LayerBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Blue, green, red of bitmap pixel (x, y), as stored.
std::array<int, 3> Bgr(const QImage& bitmap, int x, int y)
{
    const uint8_t* p = bitmap.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

int Grey(const QImage& bitmap, int x, int y)
{
    const auto bgr = Bgr(bitmap, x, y);
    EXPECT_TRUE(bgr[0] == bgr[1] && bgr[1] == bgr[2]) << x << "," << y;
    return bgr[0];
}

MCImage Gray16(const std::vector<int>& values, bool isSigned, int center, int width)
{
    std::vector<uint16_t> samples;
    for (int v : values)
        samples.push_back(uint16_t(v));
    return MCImage(samples.data(), int32_t(values.size()), 1, 16, isSigned, center, width);
}

TEST(LayerBitmap, EightBitGreyKnownLevels)
{
    // Centre 128, width 256: lo = 1, hi = 257.
    const uint8_t values[4] = {0, 1, 128, 255};
    MCImage image(values, 4, 1, 8, false, 128, 256);
    const QImage plain = RenderLayerBitmap(image, false);
    const QImage inverted = RenderLayerBitmap(image, true);
    ASSERT_EQ(plain.format(), QImage::Format_BGR888);
    ASSERT_EQ(plain.size(), QSize(4, 1));
    EXPECT_EQ(Grey(plain, 0, 0), 0);
    EXPECT_EQ(Grey(plain, 1, 0), 0);
    EXPECT_EQ(Grey(plain, 2, 0), 127);
    EXPECT_EQ(Grey(plain, 3, 0), 253);
    EXPECT_EQ(Grey(inverted, 1, 0), 255);
    EXPECT_EQ(Grey(inverted, 3, 0), 2);
}

TEST(LayerBitmap, SixteenBitKnownLevels)
{
    // Minimum 0, maximum 4095, centre 2048, width 4096: lo = 1, hi = 4097.
    const MCImage image = Gray16({0, 1, 2048, 4095}, false, 2048, 4096);
    ASSERT_EQ(+image.GetRawImage()->nMinValue, 0);
    ASSERT_EQ(+image.GetRawImage()->nMaxValue, 4095);
    const QImage bitmap = RenderLayerBitmap(image, false);
    EXPECT_EQ(Grey(bitmap, 0, 0), 0);
    EXPECT_EQ(Grey(bitmap, 1, 0), 0);
    EXPECT_EQ(Grey(bitmap, 2, 0), 127);
    EXPECT_EQ(Grey(bitmap, 3, 0), 255);
}

TEST(LayerBitmap, PaddingValueIsBlackAlsoInverted)
{
    const MCImage image = Gray16({0, 100, 200, 4095}, false, 2048, 4096);
    const QImage inverted = RenderLayerBitmap(image, true, 0);
    EXPECT_EQ(Grey(inverted, 0, 0), 0);
    EXPECT_EQ(Grey(inverted, 3, 0), 0); // 4095 inverted
    EXPECT_GT(Grey(inverted, 1, 0), 200);
    const QImage withoutPadding = RenderLayerBitmap(image, true);
    EXPECT_EQ(Grey(withoutPadding, 0, 0), 255);
}

TEST(LayerBitmap, PaddingOutsideTheValueRangeChangesNothing)
{
    // Signed samples 128..3000 with padding -2000 (the case of CT_small): the
    // padding has no entry in the table and no pixel is touched by it.
    const MCImage image = Gray16({128, 1000, 3000}, true, 1500, 3000);
    const QImage reference = RenderLayerBitmap(image, false);
    for (int padding : {-2000, 5000, 127, 3001}) {
        const QImage padded = RenderLayerBitmap(image, false, padding);
        EXPECT_EQ(padded, reference) << padding;
    }
    // A padding value at the range's edge is black.
    EXPECT_EQ(Grey(RenderLayerBitmap(image, true, 128), 0, 0), 0);
}

TEST(LayerBitmap, SignedSamplesAreLimitedToTheRange)
{
    MCImage image = Gray16({-1000, -10, 500, 10}, true, 0, 0);
    // Narrow the block's range: samples beyond it take the edge levels.
    image.GetRawImage()->nMinValue = -10;
    image.GetRawImage()->nMaxValue = 10;
    image.GetRawImage()->nWindowCenter = 0;
    image.GetRawImage()->nWindowWidth = 20;
    const QImage bitmap = RenderLayerBitmap(image, false);
    EXPECT_EQ(Grey(bitmap, 0, 0), Grey(bitmap, 1, 0));
    EXPECT_EQ(Grey(bitmap, 2, 0), Grey(bitmap, 3, 0));
    EXPECT_EQ(Grey(bitmap, 3, 0), 242); // lo = -9, hi = 11: trunc(19 / 20 * 255 + 0.5)
}

TEST(LayerBitmap, MaximumBelowMinimumGivesNoBitmap)
{
    MCImage image = Gray16({5, 6}, false, 5, 2);
    image.GetRawImage()->nMinValue = 10;
    image.GetRawImage()->nMaxValue = 9;
    EXPECT_TRUE(RenderLayerBitmap(image, false).isNull());
}

TEST(LayerBitmap, ColourMapOfTheImage)
{
    const uint8_t values[2] = {0, 255};
    MCImage image(values, 2, 1, 8, false, 128, 256);
    image.SetColorMap(0); // hot iron: the top level is white, level 127 dark red
    const QImage bitmap = RenderLayerBitmap(image, false);
    const uint8_t* e = g_builtInColorMaps[0].data() + 4 * 253;
    EXPECT_EQ(Bgr(bitmap, 1, 0), (std::array<int, 3>{e[2], e[1], e[0]}));
    image.SetColorMap(kColorMapNone); // grey ramp
    EXPECT_EQ(Grey(RenderLayerBitmap(image, false), 1, 0), 253);
}

TEST(LayerBitmap, ColourImagesThroughTheLevelTable)
{
    // 24 and 32 bits with the default window 128 / 256 (lo = 1, hi = 257).
    const uint8_t rgb[6] = {255, 128, 0, 1, 2, 3};
    MCImage image24(rgb, 2, 1, 24, false, 128, 256);
    const QImage bitmap = RenderLayerBitmap(image24, false);
    EXPECT_EQ(Bgr(bitmap, 0, 0), (std::array<int, 3>{0, 127, 253}));
    const QImage inverted = RenderLayerBitmap(image24, true);
    EXPECT_EQ(Bgr(inverted, 0, 0), (std::array<int, 3>{255, 128, 2}));

    const uint8_t rgba[8] = {255, 128, 0, 77, 10, 20, 30, 99};
    MCImage image32(rgba, 2, 1, 32, false, 128, 256);
    EXPECT_EQ(Bgr(RenderLayerBitmap(image32, false), 0, 0), (std::array<int, 3>{0, 127, 253}));
}

TEST(LayerBitmap, LookupTableImagesAreNeverInverted)
{
    const uint8_t red[3] = {255, 0, 10}, green[3] = {0, 255, 20}, blue[3] = {0, 0, 30};
    const uint16_t indices[4] = {0, 1, 2, 60000};
    MCImage image(indices, 4, 1, 3, red, green, blue);
    ASSERT_TRUE(image.HasColorPalette());
    image.GetRawImage()->nWindowCenter = 127;
    image.GetRawImage()->nWindowWidth = 256; // lo = 0, hi = 256
    image.GetRawImage()->nMinValue = 0;
    image.GetRawImage()->nMaxValue = 255;
    const QImage plain = RenderLayerBitmap(image, false);
    EXPECT_EQ(RenderLayerBitmap(image, true), plain);
    EXPECT_EQ(Bgr(plain, 0, 0), (std::array<int, 3>{0, 0, 254}));
    EXPECT_EQ(Bgr(plain, 1, 0), (std::array<int, 3>{0, 254, 0}));
    // An index beyond the table takes its last entry.
    EXPECT_EQ(Bgr(plain, 3, 0), Bgr(plain, 2, 0));
}

TEST(LayerBitmap, NoBlockGivesNoBitmap)
{
    MCImage empty{MRawImagePtr()};
    EXPECT_TRUE(RenderLayerBitmap(empty, false).isNull());
}

} // namespace
