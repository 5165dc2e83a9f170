// Packed DIBs: measures, conversions, quantisation, resizing, canvas and crops. Every
// DIB the conversions make is written as a .bmp and read back by Pillow.
#include "ImagingTestUtil.h"

#include "imaging/DibConvert.h"
#include "imaging/DibImage.h"
#include "imaging/DibResize.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

using namespace halvora::test;

namespace {

// Eleven colours on a 7 x 5 picture: odd width, so every depth pads its rows.
const std::vector<uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030,
    0xF0E0D0, 0x406080, 0x2468AC, 0xFEDCBA};

RgbPicture SourcePicture()
{
    // Colour index (x * 3 + y * 5) mod 11 makes neighbouring pixels differ; for example, pixel (2,
    // 1) gets index 11 mod 11 = 0, which is black.
    return MakePicture(7, 5, [](int x, int y) { return kColors[size_t(x * 3 + y * 5) % kColors.size()]; });
}

// Applies f to every channel byte of a copy. This builds expected pictures after lossy steps:
// masking with 0xF8 keeps only the top 5 bits a 5-5-5 word can hold.
RgbPicture Map(const RgbPicture& p, const std::function<uint8_t(uint8_t)>& f)
{
    RgbPicture out = p;
    for (auto& v : out.rgb)
        v = f(v);
    return out;
}

// Our own reading of a DIB's picture (through the 24-bit conversion).
RgbPicture PictureOf(const uint8_t* dib)
{
    // Every depth goes through the 24-bit conversion, so all results are compared the same way.
    // Width and height come from the DIB that was passed in, and size receives the byte count of
    // the top-down pixels.
    auto rgb = ConvertDibTo24(dib);
    size_t size = 0;
    auto pixels = GetDibPixelsTopDown(rgb.get(), &size);
    RgbPicture p{GetDibWidth(dib), GetDibHeight(dib), {}};
    p.rgb.assign(pixels.get(), pixels.get() + size);
    return p;
}

TEST(Dib, StridesSizesAndBitsOfBothHeaderForms)
{
    // Width 5 padded to whole 4-byte rows: 4 bits need 3 bytes and get 4, 8 bits give 8, 16 bits
    // give 10 then 12, 24 bits give 15 then 16, and 32 bits give 20.
    const struct {
        int bits;
        uint32_t stride;
    } rows[] = {{4, 4}, {8, 8}, {16, 12}, {24, 16}, {32, 20}};
    for (const auto& r : rows) {
        auto dib = CreateDib(r.bits, 5, 3);
        ASSERT_TRUE(dib) << r.bits;
        EXPECT_EQ(GetDibRowStride(dib.get()), r.stride) << r.bits;
        // 16 or 256 colour entries of 4 bytes each; depths above 8 carry no table.
        const size_t table = r.bits == 4 ? 64 : r.bits == 8 ? 1024 : 0;
        EXPECT_EQ(GetDibSize(dib.get()), 40 + table + 3 * r.stride) << r.bits;
        EXPECT_EQ(GetDibBits(dib.get()), dib.get() + 40 + table) << r.bits;
    }
    // A depth of 1 gives a stride of 0, which the checks below use to mean no stride.
    EXPECT_EQ(DibRowStride(5, 1), 0u);

    // A core header: 3-byte colour entries, 2^bits of them.
    uint8_t core[12 + 3 * 256 + 8] = {};
    // The fields are size 12, width 5, height 1, planes 1 and 8 bits. One row of 5 bytes pads to
    // 8, so the size is 12 + 768 + 8.
    const MBitmapCoreHeader h{12, 5, 1, 1, 8};
    std::memcpy(core, &h, sizeof h);
    EXPECT_EQ(GetDibSize(core), 12u + 768 + 8);
    EXPECT_EQ(GetDibBits(core), core + 12 + 768);

    // Colours used wins when set; BI_BITFIELDS adds its 12 bytes of masks.
    auto dib8 = CreateDib8(5, 3);
    // Two entries shrink the table to 8 bytes; three rows of stride 8 add 24.
    reinterpret_cast<MBitmapInfoHeader*>(dib8.get())->nClrUsed = 2;
    EXPECT_EQ(GetDibSize(dib8.get()), 40u + 8 + 24);
    auto dib32 = CreateDib32(1, 1);
    reinterpret_cast<MBitmapInfoHeader*>(dib32.get())->nCompression = kDibBitfields;
    // The 1 x 1 32-bit pixel is 4 bytes, after the 12 mask bytes.
    EXPECT_EQ(GetDibSize(dib32.get()), 40u + 12 + 4);
    EXPECT_EQ(GetDibSize(nullptr), 0u);
    // Zero width, negative height and an oversized 32-bit block are all expected to give no DIB.
    EXPECT_FALSE(CreateDib24(0, 5));
    EXPECT_FALSE(CreateDib24(5, -5));
    EXPECT_FALSE(CreateDib32(70000, 70000));
}

TEST(Dib, EveryConversionDecodesWithPillowAsExpected)
{
    const RgbPicture source = SourcePicture();
    auto dib4 = HandBuiltDib(4, source, kColors);
    auto dib8 = HandBuiltDib(8, source, kColors);
    auto dib16 = HandBuiltDib(16, source);
    auto dib24 = HandBuiltDib(24, source);
    auto dib32 = HandBuiltDib(32, source);
    // The 16-bit depth keeps 5 bits per channel, so the low 3 bits of each source byte are lost.
    const RgbPicture as555 = Map(source, [](uint8_t v) { return uint8_t(v & 0xF8); });
    // For this picture, both quantisers are expected to keep the top 4 bits of each channel.
    const RgbPicture quantized = Map(source, [](uint8_t v) { return uint8_t(v & 0xF0); });

    struct Row {
        const char* name;
        MDibPtr dib;
        RgbPicture expected;
        bool fiveBit; // Pillow widens 5-bit channels its own way: compare the top 5 bits
    };
    std::vector<Row> rows;
    rows.push_back({"4to24", ConvertDib4To24(dib4.get()), source, false});
    rows.push_back({"4to32", ConvertDib4To32(dib4.get()), source, false});
    rows.push_back({"8to24", ConvertDib8To24(dib8.get()), source, false});
    rows.push_back({"8to32", ConvertDib8To32(dib8.get()), source, false});
    // Our 16-to-24 widening is expected to match as555 exactly, with the low 3 bits zero. Only
    // Pillow's own 16-bit decoding needs the fiveBit mask.
    rows.push_back({"16to24", ConvertDib16To24(dib16.get()), as555, false});
    rows.push_back({"16to32", ConvertDib16To32(dib16.get()), as555, false});
    rows.push_back({"24to16", ConvertDib24To16(dib24.get()), as555, true});
    rows.push_back({"24to32", ConvertDib24To32(dib24.get()), source, false});
    rows.push_back({"32to24", ConvertDib32To24(dib32.get()), source, false});
    rows.push_back({"32norm", NormalizeDib32(dib32.get()), source, false});
    rows.push_back({"quant8", QuantizeDib24To8(dib24.get()), quantized, false});
    rows.push_back({"quant4", QuantizeDib24To4(dib24.get()), quantized, false});
    // Row y of the flipped picture is source row 4 - y. The lambda packs the channels back into
    // 0xRRGGBB like kColors.
    rows.push_back({"flip", FlipDib(dib24.get()),
        MakePicture(7, 5,
            [&](int x, int y) {
                const uint8_t* p = source.At(x, 4 - y);
                return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
            }),
        false});
    // Starting at row 1, only 4 of the 10 requested rows exist, so the crop is expected to be 3 x
    // 4.
    rows.push_back({"crop", CropDib(dib24.get(), 2, 1, 3, 10),
        MakePicture(3, 4,
            [&](int x, int y) {
                const uint8_t* p = source.At(x + 2, y + 1);
                return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
            }),
        false});
    // Column 1 of a 4-bit row is the second nibble of byte 0, so each cropped row must shift by a
    // nibble.
    rows.push_back({"crop4odd", CropDib(dib4.get(), 1, 0, 5, 2),
        MakePicture(5, 2,
            [&](int x, int y) {
                const uint8_t* p = source.At(x + 1, y);
                return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
            }),
        false});
    // Nearest resizing to the same 7 x 5 size must give back the source picture.
    rows.push_back({"nearest4", ResizeDibNearest(dib4.get(), 7, 5), source, false});
    // A round trip through QImage, once from 32 bits and once from the 8-bit palette.
    rows.push_back({"qimage32", QImageToDib24(DibToQImage(dib32.get())), source, false});
    rows.push_back({"qimage8", QImageToDib24(DibToQImage(dib8.get())), source, false});

    const QString dir = ScratchDir("dib-conversions");
    for (const Row& r : rows) {
        ASSERT_TRUE(r.dib) << r.name;
        // Every file is written first, because the folder is decoded in one pass afterwards.
        ASSERT_TRUE(WriteBmpTestFile(dir + r.name + ".bmp", r.dib.get())) << r.name;
    }
    const auto decoded = DecodeFolderWithPillow(dir);
    for (const Row& r : rows) {
        // Pillow's results are keyed by each file's name without .bmp.
        auto it = decoded.find(r.name);
        ASSERT_NE(it, decoded.end()) << r.name;
        RgbPicture got = it->second;
        if (r.fiveBit)
            got = Map(got, [](uint8_t v) { return uint8_t(v & 0xF8); });
        EXPECT_EQ(got, r.expected) << r.name;
        // A second check that does not depend on Pillow.
        EXPECT_EQ(PictureOf(r.dib.get()), r.expected) << r.name << " as we read it";
    }
}

TEST(Dib, SixteenBitWordsAndBlankTables)
{
    auto dib16 = CreateDib16(1, 1);
    // 0x7C00 sets the five red bits of a 5-5-5 word. After conversion the bytes run blue, green,
    // red, and red widens to 0x1F << 3 = 248.
    const uint16_t red = 0x7C00;
    std::memcpy(GetDibBits(dib16.get()), &red, 2);
    auto dib32 = ConvertDib16To32(dib16.get());
    const uint8_t* p = GetDibBits(dib32.get());
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 248);

    auto dib8 = CreateDib8(2, 2);
    const auto* h = reinterpret_cast<const MBitmapInfoHeader*>(dib8.get());
    EXPECT_EQ(+h->nSize, 40u);
    EXPECT_EQ(+h->nHeight, 2);
    EXPECT_EQ(+h->nPlanes, 1);
    EXPECT_EQ(+h->nClrUsed, 256u);
    // The default 8-bit table is grey: entry 77 holds 77 in its bytes.
    EXPECT_EQ(dib8.get()[40 + 4 * 77 + 1], 77);
    EXPECT_EQ(+reinterpret_cast<const MBitmapInfoHeader*>(CreateDib4(2, 2).get())->nClrUsed, 16u);
}

TEST(Dib, PaletteConversionsNeedTheInfoHeaderTableAndStayInIt)
{
    // An 8-bit DIB with a core header: its table is not at byte 40, so no conversion.
    std::vector<uint8_t> core(12 + 768 + 4, 0);
    const MBitmapCoreHeader h{12, 1, 1, 1, 8};
    std::memcpy(core.data(), &h, sizeof h);
    // The conversions read the colour table at byte 40, so a 12-byte core header is expected to be
    // refused.
    EXPECT_FALSE(ConvertDib8To24(core.data()));
    EXPECT_FALSE(ConvertDibTo32(core.data()));

    // Two colours used: index 200 has no entry and reads black, not bytes past the table.
    auto dib8 = CreateDib8(1, 1);
    auto* info = reinterpret_cast<MBitmapInfoHeader*>(dib8.get());
    info->nClrUsed = 2;
    const size_t size = GetDibSize(dib8.get());
    // With two entries, the size is 40 + 8 + 4. Only the header and table are copied; the one
    // pixel byte at 48 is set next.
    auto small = MallocBlock(size);
    std::memcpy(small.get(), dib8.get(), 40 + 8);
    small.get()[40 + 8] = 200;
    // Filling both entries with 0x77 shows that the zero output cannot have come from the table.
    std::memset(small.get() + 40, 0x77, 8);
    auto rgb = ConvertDib8To24(small.get());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(GetDibBits(rgb.get())[0], 0);
    EXPECT_EQ(GetDibBits(rgb.get())[2], 0);
}

TEST(Dib, TopDownSourcesConvertToTheSamePicture)
{
    const RgbPicture source = SourcePicture();
    auto bottomUp = HandBuiltDib(24, source);
    auto topDown = FlipDib(bottomUp.get());
    // The flipped storage with a negative height describes the original picture read top down.
    reinterpret_cast<MBitmapInfoHeader*>(topDown.get())->nHeight = -5;
    EXPECT_EQ(PictureOf(topDown.get()), source);
    auto converted = ConvertDib24To32(topDown.get());
    // The conversion is expected to write a bottom-up result whatever the source's order.
    EXPECT_GT(+reinterpret_cast<const MBitmapInfoHeader*>(converted.get())->nHeight, 0);
    EXPECT_EQ(PictureOf(converted.get()), source);
    EXPECT_EQ(PictureOf(CropDib(topDown.get(), 0, 0, 7, 5).get()), source);
}

TEST(Dib, QuantisationOfAnAllWhitePicture)
{
    auto white = HandBuiltDib(24, MakePicture(3, 2, [](int, int) { return 0xFFFFFFu; }));
    auto dib8 = QuantizeDib24To8(white.get());
    ASSERT_TRUE(dib8);
    // White quantises to 240 per channel in entry 255, and entries 0 to 254 stay black.
    const uint8_t* table = dib8.get() + 40;
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(table[4 * i] | table[4 * i + 1] | table[4 * i + 2], 0) << i;
    EXPECT_EQ(table[4 * 255], 240);
    EXPECT_EQ(table[4 * 255 + 1], 240);
    EXPECT_EQ(table[4 * 255 + 2], 240);
    // Three 8-bit pixels pad to a 4-byte stride, hence y * 4 + x.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(GetDibBits(dib8.get())[y * 4 + x], 255);
}

TEST(Dib, NearestAndBilinearResampling)
{
    // Nearest 3 -> 2 columns takes 0 and 2.
    auto three = HandBuiltDib(24, MakePicture(3, 1, [](int x, int) { return uint32_t(x * 100); }));
    auto two = ResizeDibNearest(three.get(), 2, 1);
    EXPECT_EQ(GetDibBits(two.get())[0], 0);
    EXPECT_EQ(GetDibBits(two.get())[3], 200);

    // 8 bits interpolate the indices, whatever colours they stand for.
    auto dib8 = CreateDib8(2, 1);
    GetDibBits(dib8.get())[0] = 10;
    GetDibBits(dib8.get())[1] = 20;
    dib8.get()[40 + 4 * 10] = 255; // entry 10 is blue
    auto wide = ResizeDibBilinear(dib8.get(), 4, 1);
    ASSERT_TRUE(wide);
    // Indices 10 and 20 are stretched to four columns. The last output clamps to the last source
    // value instead of extrapolating.
    const uint8_t expected[4] = {10, 15, 20, 20};
    EXPECT_EQ(std::memcmp(GetDibBits(wide.get()), expected, 4), 0);
    EXPECT_EQ(wide.get()[40 + 4 * 10], 255) << "the colour table is the source's";

    // 24 bits per byte, vertically in storage order; 16 bits through 24.
    auto col = HandBuiltDib(24, MakePicture(1, 2, [](int, int y) { return y ? 0x000000u : 0x6464C8u; }));
    // Interpolating storage rows bottom-up gives 0, 100, 200, 200. Read from the top, the clamped
    // rows are the picture's top rows.
    auto tall = ResizeDibBilinear(col.get(), 1, 4);
    // Storage row 0 is the bottom (black), the picture's top row is (100, 100, 200).
    const RgbPicture got = PictureOf(tall.get());
    EXPECT_EQ(got.At(0, 3)[0], 0);
    EXPECT_EQ(got.At(0, 2)[2], 100);
    EXPECT_EQ(got.At(0, 1)[2], 200);
    EXPECT_EQ(got.At(0, 0)[2], 200);
    auto dib16 = ConvertDib24To16(col.get());
    // A 16-bit source is expected to stay 16-bit after resampling.
    EXPECT_EQ(GetDibBitCount(ResizeDibBilinear(dib16.get(), 3, 3).get()), 16);
    // A zero size is refused by both resamplers.
    EXPECT_FALSE(ResizeDibBilinear(col.get(), 0, 3));
    EXPECT_FALSE(ResizeDibNearest(col.get(), 3, 0));
}

TEST(Dib, CanvasPlacesThePictureByAnchor)
{
    auto dib = HandBuiltDib(24, MakePicture(100, 2, [](int x, int) { return 0x010101u * uint32_t(x + 1); }));
    // No scaling: 20 spare columns split evenly, so the picture starts at column 10. Columns 0 to
    // 9 and 110 to 119 take the fill.
    auto centred = ResizeDib(dib.get(), 120, 2, kAnchorTopCenter, 0);
    RgbPicture p = PictureOf(centred.get());
    EXPECT_EQ(p.At(9, 0)[0], 0);
    EXPECT_EQ(p.At(10, 0)[0], 1);
    EXPECT_EQ(p.At(109, 1)[0], 100);
    EXPECT_EQ(p.At(110, 1)[0], 0);

    auto wider = HandBuiltDib(24, MakePicture(120, 1, [](int x, int) { return 0x010101u * uint32_t(x); }));
    // Narrowing cuts instead of scaling: 20 columns are dropped evenly, so output column 0 holds
    // source column 10 and column 99 holds column 109.
    p = PictureOf(ResizeDib(wider.get(), 100, 1, kAnchorTopCenter, 0).get());
    EXPECT_EQ(p.At(0, 0)[0], 10);
    EXPECT_EQ(p.At(99, 0)[0], 109);

    // Bottom centre with 30 more rows: the rows are added above the picture.
    auto small = HandBuiltDib(24, MakePicture(2, 2, [](int, int) { return 0x102030u; }));
    // Rows 0 to 29 take the green fill, and rows 30 and 31 hold the picture.
    p = PictureOf(ResizeDib(small.get(), 2, 32, kAnchorBottomCenter, 0x00AA00).get());
    EXPECT_EQ(p.At(0, 29)[1], 0xAA);
    EXPECT_EQ(p.At(0, 30)[0], 0x10);
    EXPECT_EQ(p.At(1, 31)[2], 0x30);
    // The fill's byte 0 is the DIB's blue: 0x0000FF paints blue pixels.
    p = PictureOf(ResizeDib(small.get(), 3, 2, kAnchorTopLeft, 0x0000FF).get());
    EXPECT_EQ(p.At(2, 0)[2], 255);
    EXPECT_EQ(p.At(2, 0)[0], 0);

    // At 16 bits: fill 0 leaves the added pixels 0, a fill becomes a 5-5-5 word.
    auto dib16 = ConvertDib24To16(small.get());
    // Bytes 4 and 5 of each 16-bit row are the third pixel, the added column; row 2 is the added
    // row.
    auto none = ResizeDib(dib16.get(), 3, 3, kAnchorTopLeft, 0);
    MDibInfo info;
    GetDibInfo(none.get(), &info);
    EXPECT_EQ(GetDibPictureRow(none.get(), info, 2)[0], 0);
    EXPECT_EQ(GetDibPictureRow(none.get(), info, 0)[4], 0);
    // Fill byte 2, red at 0xFF, becomes the 5-5-5 red word 0x7C00.
    auto red16 = ResizeDib(dib16.get(), 3, 2, kAnchorTopLeft, 0xFF0000);
    GetDibInfo(red16.get(), &info);
    uint16_t w;
    std::memcpy(&w, GetDibPictureRow(red16.get(), info, 0) + 4, 2);
    EXPECT_EQ(w, 0x7C00);

    // 8 bits through 24 and back; codes above 8 copy.
    auto gray8 = CreateDib8(2, 2);
    // The result is expected to stay 8-bit at the new width.
    auto placed = ResizeDib(gray8.get(), 4, 4, kAnchorCenter, 0);
    EXPECT_EQ(GetDibBitCount(placed.get()), 8);
    EXPECT_EQ(GetDibWidth(placed.get()), 4);
    // An anchor code of 9 ignores the 50 x 50 request and returns the picture at its own width of
    // 2.
    auto copy = ResizeDib(small.get(), 50, 50, 9, 0);
    EXPECT_EQ(GetDibWidth(copy.get()), 2);
    EXPECT_FALSE(ResizeDib(small.get(), 0, 5, kAnchorCenter, 0));
}

TEST(Dib, CropRefusesOriginsOutsideAndCutsAtTheEdges)
{
    auto dib = HandBuiltDib(24, SourcePicture());
    // The origin must lie inside the picture: negative, x equal to the width of 7 and y equal to
    // the height of 5 are all refused, as is a zero width.
    EXPECT_FALSE(CropDib(dib.get(), -1, 0, 2, 2));
    EXPECT_FALSE(CropDib(dib.get(), 7, 0, 2, 2));
    EXPECT_FALSE(CropDib(dib.get(), 0, 5, 2, 2));
    EXPECT_FALSE(CropDib(dib.get(), 0, 0, 0, 2));
    // From (5, 3) only 2 columns and 2 rows remain, so 100 x 100 is cut to 2 x 2.
    auto cut = CropDib(dib.get(), 5, 3, 100, 100);
    ASSERT_TRUE(cut);
    EXPECT_EQ(GetDibWidth(cut.get()), 2);
    EXPECT_EQ(GetDibHeight(cut.get()), 2);
}

TEST(Dib, CropToContentKeepsAMarginWhereItFits)
{
    struct Case {
        int x, y;
        int expLeft, expTop, expWidth, expHeight;
    } cases[] = {{50, 50, 45, 45, 11, 11}, {97, 2, 92, 2, 6, 6}};
    for (const auto& c : cases) {
        auto dib = HandBuiltDib(
            24, MakePicture(100, 100, [&](int x, int y) { return x == c.x && y == c.y ? 0xFFFFFFu : 0u; }));
        auto cropped = CropDibToContent(std::move(dib));
        ASSERT_TRUE(cropped);
        EXPECT_EQ(GetDibWidth(cropped.get()), c.expWidth);
        EXPECT_EQ(GetDibHeight(cropped.get()), c.expHeight);
        const RgbPicture p = PictureOf(cropped.get());
        EXPECT_EQ(p.At(c.x - c.expLeft, c.y - c.expTop)[0], 255);
    }
    // With no content to crop to, the same block is handed back, the pointer is unchanged and
    // ownership returns to the caller.
    auto black = HandBuiltDib(8, MakePicture(10, 10, [](int, int) { return 0u; }), {0});
    const uint8_t* before = black.get();
    auto same = CropDibToContent(std::move(black));
    EXPECT_EQ(same.get(), before);
}

TEST(Dib, ImagesFromDibsAreTopDownRgb)
{
    auto dib = HandBuiltDib(32, SourcePicture());
    // The image's pixels run top down in RGB order, so picture row 1 starts at byte 4 * 7.
    auto image = CreateImageFromDib(dib.get());
    ASSERT_TRUE(image);
    EXPECT_EQ(+image->GetRawImage()->nKind, kRawRgb32);
    EXPECT_EQ(+image->GetRawImage()->nWindowCenter, 128);
    EXPECT_EQ(+image->GetRawImage()->nWindowWidth, 256);
    EXPECT_EQ(std::memcmp(image->GetPixels() + 4 * 7, SourcePicture().At(0, 1), 3), 0);
    // The DIB's fourth byte is carried through, not overwritten.
    EXPECT_EQ(image->GetPixels()[3], 0x5A) << "the fourth byte is kept";
    // Only the 32-bit path makes an image; an 8-bit DIB is refused.
    EXPECT_FALSE(CreateImageFromDib(CreateDib8(2, 2).get()));
}

TEST(Dib, DrawingStretchesWithoutSmoothing)
{
    // Two pixels, black then white, stretched to eight columns. With smoothing off, columns 0 to 3
    // are black and 4 to 7 white, with no blended column, even though the painter asks for
    // smoothing.
    auto dib = HandBuiltDib(24, MakePicture(2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; }));
    QImage canvas(8, 2, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    {
        // The painter lives in its own scope, so drawing ends before the canvas is read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        DrawDib(painter, QRect(0, 0, 8, 2), dib.get(), QRect(0, 0, 2, 1));
    }
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(canvas.pixel(x, 1), x < 4 ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x;
}

} // namespace
