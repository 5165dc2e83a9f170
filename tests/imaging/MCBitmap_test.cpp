// Rendering images through window/level, inversion and colour maps into bitmaps;
// the built-in colour maps; bitmap conversions.
#include "ImagingTestUtil.h"

#include "imaging/ColorMap.h"
#include "imaging/DibConvert.h"
#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/WindowTable.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace halvora::test;

namespace {

// Level at picture (x, y) of an 8-bit DIB, through its colour table (blue byte).
int Level8(const MCBitmap& bitmap, int x, int y)
{
    // GetDibInfo reads the header into info, and GetDibPictureRow turns the picture row y into a
    // pointer, so callers need not know the stored row order; the byte there is an index into the
    // colour table.
    MDibInfo info;
    GetDibInfo(bitmap.GetDib(), &info);
    const uint8_t index = GetDibPictureRow(bitmap.GetDib(), info, y)[x];
    // The colour table starts right after the 40-byte BITMAPINFOHEADER, four bytes per entry, so
    // entry i's first byte sits at 40 + 4 * i; a grey table repeats one level in its bytes, so
    // reading one byte is enough.
    return bitmap.GetDib()[40 + 4 * index];
}

// Returns a pointer to the first byte of pixel (x, y), stepping nBitCount / 8 bytes per pixel. It
// suits only 8, 24 and 32 bit DIBs, where colour bytes run B, G, R, with a fourth byte on 32 bits.
const uint8_t* PixelAt(const MCBitmap& bitmap, int x, int y)
{
    MDibInfo info;
    GetDibInfo(bitmap.GetDib(), &info);
    return GetDibPictureRow(bitmap.GetDib(), info, y) + x * (info.nBitCount / 8);
}

TEST(MCBitmap, SixteenBitGreyThroughTheWindow)
{
    // The samples straddle the window edges: 800 lies just below the low edge 801, 1200 is the
    // high edge, and 0 and 4000 are far outside.
    std::vector<uint16_t> samples;
    for (int v : {0, 800, 801, 802, 1000, 1199, 1200, 4000})
        samples.push_back(uint16_t(v));
    // Four by two, unsigned 16-bit, centre 1000 and width 400; the hard-coded range below,
    // 801..1200, is the one this centre and width give.
    MCImage image(samples.data(), 4, 2, 16, false, 1000, 400);
    // The block records the highest sample, 4000; unary plus makes the field a plain prvalue
    // before the comparison.
    ASSERT_EQ(+image.GetRawImage()->nMaxValue, 4000);
    MCBitmap plain(image, false);
    MCBitmap inverted(image, true);
    // A 16-bit grey image is rendered to an 8-bit DIB whose colour table carries the grey levels.
    ASSERT_EQ(plain.GetBitCount(), 8);
    const MWindowRange r{801, 1200};
    // Pixel i of the four-wide picture lies at (i % 4, i / 4); for example, i = 6 is (2, 1), the
    // sample 1200.
    for (int i = 0; i < 8; ++i) {
        const int expected = WindowLevel(samples[size_t(i)], r, WindowProduct::kDouble);
        EXPECT_EQ(Level8(plain, i % 4, i / 4), expected) << samples[size_t(i)];
        // Inversion mirrors each windowed level: 255 minus it.
        EXPECT_EQ(Level8(inverted, i % 4, i / 4), 255 - expected) << samples[size_t(i)];
    }
    EXPECT_EQ(Level8(plain, 2, 0), 0); // 801
    EXPECT_EQ(Level8(plain, 2, 1), 255); // 1200
    // Sample 0 lies below the window, so it is 0 before inversion and 255 after it.
    EXPECT_EQ(Level8(inverted, 0, 0), 255);

    // Signed samples, and a colour map on the grey levels.
    const int16_t signedSamples[2] = {-2000, 2000};
    // Centre and width are both passed as 0; only the colour map is under test here.
    MCImage s(signedSamples, 2, 1, 16, true, 0, 0);
    // Map 0 is the hot iron map. With a map set, its colours go into the colour table while the
    // pixel bytes stay grey levels.
    s.SetColorMap(0);
    MCBitmap hot(s, false);
    const uint8_t* table = hot.GetDib() + 40;
    EXPECT_EQ(table[0], 0); // level 0 of hot iron: black
    EXPECT_EQ(table[4 * 255 + 2], 255); // red of level 255
    // The single row raises no question of stored order; byte 1 is the second sample, 2000, the
    // highest, at level 255.
    EXPECT_EQ(GetDibBits(hot.GetDib())[1], 255);
}

TEST(MCBitmap, RenderedPicturesDecodeWithPillow)
{
    // A 16-bit ramp, a 24-bit and a 32-bit picture: Pillow reads the rendered DIBs the
    // right way up and in R, G, B order.
    std::vector<uint16_t> ramp;
    // A 5 by 3 ramp from 0 to 1400 in steps of 100, so its lowest and highest samples, 0 and 1400,
    // are the range handed to BitmapWindowRange below.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ramp.push_back(uint16_t(100 * (y * 5 + x)));
    MCImage gray(ramp.data(), 5, 3, 16, false, 700, 1400);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Per pixel, R = 60x, G = 100y and B = 255 - 10x, all within a byte.
            rgb.push_back(uint8_t(x * 60));
            rgb.push_back(uint8_t(y * 100));
            rgb.push_back(uint8_t(255 - x * 10));
        }
    // Made with centre 0 and width 0; the expected colours assume the bitmap windows it at 128/256
    // over 0..255.
    MCImage color(rgb.data(), 5, 3, 24, false, 0, 0);

    const QString dir = ScratchDir("rendered");
    MCBitmap grayBitmap(gray, false);
    // The colour picture is drawn inverted in the drawing form; the grey one is plain.
    MCBitmap colorBitmap(color, true, BitmapRendering::kDrawing);
    ASSERT_TRUE(WriteBmpTestFile(dir + "gray.bmp", grayBitmap.GetDib()));
    ASSERT_TRUE(WriteBmpTestFile(dir + "color.bmp", colorBitmap.GetDib()));
    // Both files are decoded in one run, keyed by file name without extension.
    const auto decoded = DecodeFolderWithPillow(dir);

    const MWindowRange gr = BitmapWindowRange(700, 1400, 0, 1400);
    RgbPicture expectedGray = MakePicture(5, 3, [&](int x, int y) {
        const uint32_t g = WindowLevel(100 * (y * 5 + x), gr, WindowProduct::kDouble);
        // Expected pixels are packed as R << 16 | G << 8 | B, so a grey level fills all three
        // bytes.
        return g << 16 | g << 8 | g;
    });
    EXPECT_EQ(decoded.at("gray"), expectedGray);
    const MWindowRange cr = BitmapWindowRange(128, 256, 0, 255);
    RgbPicture expectedColor = MakePicture(5, 3, [&](int x, int y) {
        // Each channel goes through the single-product window on its own and is then inverted.
        auto level = [&](int v) { return uint32_t(255 - WindowLevel(v, cr, WindowProduct::kSingle)); };
        return level(x * 60) << 16 | level(y * 100) << 8 | level(255 - x * 10);
    });
    EXPECT_EQ(decoded.at("color"), expectedColor);
}

TEST(MCBitmap, ColourImagesThroughTheDefaultWindow)
{
    // Two by two RGBA; only pixels (0, 0) and (1, 0) are checked.
    const uint8_t rgba[16] = {255, 128, 0, 77, 1, 2, 3, 200, 0, 0, 0, 0, 10, 20, 30, 40};
    MCImage image(rgba, 2, 2, 32, false, 0, 0);
    // The image is not inverted and has centre 0 and width 0, so the default 128/256 window
    // applies: 255 becomes 254, 128 becomes 127 and 1 falls to 0.
    MCBitmap bitmap(image, false);
    ASSERT_EQ(bitmap.GetBitCount(), 32);
    // DIB pixels are stored B, G, R, so byte 2 is red.
    const uint8_t* p = PixelAt(bitmap, 0, 0);
    EXPECT_EQ(p[2], 254); // R 255
    EXPECT_EQ(p[1], 127); // G 128
    EXPECT_EQ(p[0], 0); // B 0
    EXPECT_EQ(p[3], 77) << "the fourth byte is copied unmapped";
    EXPECT_EQ(PixelAt(bitmap, 1, 0)[2], 0); // R 1
}

TEST(MCBitmap, EightBitPalettesInTheTwoForms)
{
    // A 2 by 1 8-bit block. Its palette is written here in R, G, B order, with entry 5 changed
    // from grey (5, 5, 5) to (200, 5, 5).
    auto block = CreateRawImage8(2, 1);
    uint8_t* palette = GetRawImagePalette(block.get());
    palette[4 * 5] = 200; // entry 5: (200, 5, 5), a colour
    GetRawImagePixels(block.get())[0] = 5;
    GetRawImagePixels(block.get())[1] = 255;
    // Window 10/4 covers levels 9..12, so index 5 lies below it and 255 above it.
    block->nWindowCenter = 10;
    block->nWindowWidth = 4;
    MCImage image(std::move(block));

    // kColorMapNone keeps the block's own palette: the DIB copies it with red and blue swapped
    // into B, G, R order, and leaves the indices alone even when inversion is asked for.
    image.SetColorMap(kColorMapNone);
    MCBitmap own(image, true);
    ASSERT_EQ(own.GetBitCount(), 8);
    EXPECT_EQ(GetDibBits(own.GetDib())[0], 5) << "indices unchanged by window and inversion";
    EXPECT_EQ(own.GetDib()[40 + 4 * 5 + 2], 200) << "its own palette, as B, G, R";
    EXPECT_EQ(own.GetDib()[40 + 4 * 5], 5);

    // The grey map keeps the indices but replaces the table with grey, so entry 5 reads 5.
    image.SetColorMap(kColorMapGray);
    MCBitmap gray(image, false);
    EXPECT_EQ(GetDibBits(gray.GetDib())[0], 5);
    EXPECT_EQ(gray.GetDib()[40 + 4 * 5 + 2], 5) << "indices shown as grey levels";

    // The drawing form windows the index values themselves into a 32-bit picture.
    MCBitmap drawn(image, false, BitmapRendering::kDrawing);
    ASSERT_EQ(drawn.GetBitCount(), 32);
    const MWindowRange r = BitmapWindowRange(10, 4, 0, 255); // lo 9, hi 12
    EXPECT_EQ(PixelAt(drawn, 0, 0)[2], 0);
    EXPECT_EQ(PixelAt(drawn, 1, 0)[2], WindowLevel(255, r, WindowProduct::kSingle));

    // A colour-map number beyond the built-in maps draws grey.
    image.SetColorMap(12);
    MCBitmap beyond(image, false);
    EXPECT_EQ(std::memcmp(beyond.GetDib() + 40, gray.GetDib() + 40, 1024), 0);
}

TEST(MCBitmap, LutImagesAreWindowedButNeverInverted)
{
    // Three indices against a two-entry table: 0 and 1 pick entries, and 500 is past the end.
    const uint16_t px[3] = {0, 1, 500};
    const uint8_t red[2] = {255, 10}, green[2] = {0, 128}, blue[2] = {128, 20};
    MCImage image(px, 3, 1, 2, red, green, blue);
    ASSERT_TRUE(image.HasColorPalette());
    // Inversion is asked for but, as the checks below show, it is not applied to a LUT image.
    MCBitmap bitmap(image, true);
    ASSERT_EQ(bitmap.GetBitCount(), 24);
    // The LUT block's range is 0..0, so lo' = max - 1 = -1 and hi' = 256.
    const MWindowRange r = BitmapWindowRange(128, 256, 0, 0);
    ASSERT_EQ(r.nLow, -1);
    // Each channel of entry 0 (red 255, green 0, blue 128) goes through this range with the single
    // product.
    const uint8_t* p = PixelAt(bitmap, 0, 0);
    EXPECT_EQ(p[2], WindowLevel(255, r, WindowProduct::kSingle));
    EXPECT_EQ(p[1], WindowLevel(0, r, WindowProduct::kSingle));
    EXPECT_EQ(p[0], WindowLevel(128, r, WindowProduct::kSingle));
    // 128 lands unchanged in the range -1..256.
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(std::memcmp(PixelAt(bitmap, 2, 0), PixelAt(bitmap, 1, 0), 3), 0) << "500 takes the last entry";
}

TEST(MCBitmap, DrawingFormIsAlways32Bits)
{
    // One image of each input kind: 8-bit, 16-bit grey, LUT, 24-bit and 32-bit.
    const uint16_t px[4] = {1, 2, 3, 4};
    const uint8_t lut[2] = {1, 2};
    std::vector<std::unique_ptr<MCImage>> images;
    images.push_back(CreateImage(3, 2, 8, 0));
    images.push_back(std::make_unique<MCImage>(px, 2, 2, 16, false, 0, 0));
    images.push_back(std::make_unique<MCImage>(px, 2, 2, 2, lut, lut, lut));
    images.push_back(CreateImage(3, 2, 24, 0));
    images.push_back(CreateImage(3, 2, 32, 0));
    for (const auto& image : images) {
        MCBitmap bitmap(*image, false, BitmapRendering::kDrawing);
        EXPECT_EQ(bitmap.GetBitCount(), 32) << image->GetRawImage()->nBitsPerPixel;
        // GetSize reports the same byte count that GetDibSize reads from the header.
        EXPECT_EQ(bitmap.GetSize(), GetDibSize(bitmap.GetDib()));
    }
    // An image with no raw block gives a bitmap with no DIB: no bits, size 0 and height 0.
    MCImage none(MRawImagePtr{});
    MCBitmap empty(none, false);
    EXPECT_FALSE(empty.GetBits());
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetHeight(), 0);
}

TEST(MCBitmap, BuiltInColourMapsFollowTheirCourses)
{
    // Reads the first three of an entry's four bytes, in the order the rows below list them.
    auto entry = [](int map, int i) {
        const auto& t = g_builtInColorMaps[size_t(map)];
        return std::array<int, 3>{t[size_t(4 * i)], t[size_t(4 * i + 1)], t[size_t(4 * i + 2)]};
    };
    using E = std::array<int, 3>;
    const struct {
        int map, index;
        E rgb;
    } rows[] = {
        {1, 0, {72, 192, 0}},
        {1, 128, {99, 0, 165}},
        {1, 255, {71, 191, 0}},
        {3, 63, {17, 20, 255}},
        {3, 127, {0, 0, 0}},
        {3, 240, {255, 195, 135}},
        {4, 15, {0, 31, 31}},
        {4, 127, {127, 0, 255}},
        {4, 191, {255, 127, 3}},
        {4, 255, {255, 255, 255}},
        {5, 63, {0, 127, 126}},
        {5, 191, {255, 127, 0}},
        {6, 16, {175, 0, 255}},
        {6, 128, {0, 255, 128}},
        {6, 240, {255, 79, 0}},
        {6, 17, {17, 17, 17}},
        {9, 16, {80, 0, 165}},
        {9, 160, {255, 251, 0}},
        {9, 255, {171, 0, 0}},
        {11, 0, {0, 0, 8}},
        {11, 159, {255, 255, 0}},
        {11, 224, {255, 62, 0}},
        {11, 255, {255, 0, 0}},
    };
    // Spot values on maps whose course is not a single formula.
    for (const auto& r : rows)
        EXPECT_EQ(entry(r.map, r.index), r.rgb) << "map " << r.map << " entry " << r.index;
    for (int i = 0; i < 256; ++i) {
        // Map 7 is the identity grey that lookups of other numbers fall back to.
        EXPECT_EQ(entry(7, i), (E{i, i, i}));
        // Map 0 is three ramps of slope 3, the second starting at 85 and the third at 170; i = 100
        // gives (255, 45, 0).
        EXPECT_EQ(entry(0, i),
            (E{std::min(255, 3 * i), i < 85 ? 0 : std::min(255, 3 * (i - 85)), i < 170 ? 0 : 3 * (i - 170)}));
        // Map 2 runs in five bands of 51 entries, with band = 5 * (i % 51) within each. For
        // example, i = 60 gives 45 in the second channel, and the last band climbs 5 a step to
        // reach 255 at i = 255.
        const int band = 5 * (i % 51);
        const E five = i < 51 ? E{0, 0, band}
            : i < 102         ? E{0, band, 0}
            : i < 153         ? E{band, band, 0}
            : i < 204
            ? E{band, 0, 0}
            : E{std::min(255, 5 * (i - 204)), std::min(255, 5 * (i - 204)), std::min(255, 5 * (i - 204))};
        EXPECT_EQ(entry(2, i), five) << i;
        // Map 8: i = 200 gives (255, 144, 35); entry 0 and entry 255 are set apart from the
        // formulas.
        EXPECT_EQ(entry(8, i),
            (E{i == 0 ? 0 : std::min(255, 2 * i - 1),
                i < 128        ? 0
                    : i == 255 ? 255
                               : 2 * (i - 128),
                i < 192 ? 0 : std::min(255, 4 * (i - 192) + 3)}));
        // Map 10: i = 100 gives (0, 245, 255).
        EXPECT_EQ(entry(10, i),
            (E{i < 51         ? 255 - 5 * i
                    : i < 153 ? 0
                              : std::min(255, 5 * (i - 153)),
                i < 51        ? 0
                    : i < 204 ? std::min(255, 5 * (i - 51))
                              : 255 - 5 * (i - 204),
                i < 102 ? 255 : std::max(0, 255 - 5 * (i - 102))}));
        // Every sixteenth entry of map 4 is black.
        if (i % 16 == 0) {
            EXPECT_EQ(entry(4, i), (E{0, 0, 0})) << i;
        }
        // The fourth byte of every map 0 entry is 0.
        EXPECT_EQ(g_builtInColorMaps[0][size_t(4 * i + 3)], 0);
    }
    // Numbers -1 and 12, both outside the built-in maps, resolve to map 7's table itself, compared
    // by address.
    EXPECT_EQ(&GetColorMapTable(-1), &g_builtInColorMaps[7]);
    EXPECT_EQ(&GetColorMapTable(12), &g_builtInColorMaps[7]);
    EXPECT_EQ(&GetColorMapTable(3), &g_builtInColorMaps[3]);
}

TEST(MCBitmap, FromQImageConversionsAndCanvas)
{
    // Three by two ARGB, all (10, 20, 30) except (200, 100, 50) at (0, 0).
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    image.setPixelColor(0, 0, QColor(200, 100, 50));
    // Built from a QImage, the DIB is 24-bit.
    MCBitmap bitmap(image);
    ASSERT_EQ(bitmap.GetBitCount(), 24);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    const uint8_t* p = PixelAt(bitmap, 0, 0);
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[2], 200);
    // Stored rows run bottom up: picture row 0 of two rows lies one stride past the start of the
    // bits.
    EXPECT_EQ(PixelAt(bitmap, 0, 0), bitmap.GetBits() + GetDibRowStride(bitmap.GetDib())) << "bottom-up";
    // A null QImage gives no DIB.
    EXPECT_FALSE(MCBitmap(QImage()).GetBits());

    // Each conversion returns the new DIB size: 40 header bytes plus 2 rows of 12 bytes, that is 3
    // pixels of 4 bytes.
    EXPECT_EQ(bitmap.ConvertTo32Bit(), 40u + 24);
    EXPECT_EQ(bitmap.GetBitCount(), 32);
    EXPECT_EQ(bitmap.ConvertTo24Bit(), 40u + 24); // rows of 9 bytes padded to 12
    // Converting a bitmap that is already 24-bit still returns its size.
    EXPECT_EQ(bitmap.ConvertTo24Bit(), 40u + 24);
    EXPECT_EQ(PixelAt(bitmap, 0, 0)[1], 100);

    // Growing to 32 rows keeps the old picture: its pixel (0, 0) is then found at picture row 30.
    ASSERT_TRUE(bitmap.Resize(3, 32, 7, 0));
    EXPECT_EQ(bitmap.GetHeight(), 32);
    EXPECT_EQ(bitmap.GetSize(), GetDibSize(bitmap.GetDib()));
    EXPECT_EQ(PixelAt(bitmap, 0, 30)[2], 200);
    // A zero width fails and leaves the bitmap without a DIB, so later conversions return 0.
    EXPECT_FALSE(bitmap.Resize(0, 3, 0, 0));
    EXPECT_FALSE(bitmap.GetBits()) << "a failed resize leaves no DIB";
    EXPECT_EQ(bitmap.GetSize(), 0u);
    EXPECT_EQ(bitmap.ConvertTo24Bit(), 0u);
}

} // namespace
