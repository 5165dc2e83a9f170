// Merging a text layer into a bitmap: only the layer's non-black pixels, at
// the same picture row whichever way the bitmap stores its rows.
#include "imaging/Dib.h"
#include "imaging/MCBitmap.h"
#include "imaging/MergeTextBitmap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cstring>

namespace {

// A grey bitmap of the depth, bottom-up or top-down.
MCBitmap GreyBitmap(int bits, int width, int height, bool topDown)
{
    // Builds a DIB of the given depth and size and fills its rows with grey; an 8-bit request
    // yields a bitmap the merge must refuse.
    MDibPtr dib = CreateDib(bits, width, height);
    MDibInfo info;
    GetDibInfo(dib.get(), &info);
    // The fill runs over stride × height bytes, so row padding is covered too and every picture
    // pixel starts as 0x40 in each channel.
    std::memset(dib.get() + info.nBitsOffset, 0x40, size_t(info.nStride) * height);
    // A negative header height stores the rows top-down, and Pixel must then still find picture
    // row 0 at the top.
    if (topDown)
        reinterpret_cast<MBitmapInfoHeader*>(dib.get())->nHeight = -height;
    MCBitmap bitmap;
    bitmap.SetDib(std::move(dib));
    return bitmap;
}

// Blue, green, red of picture pixel (x, y).
std::array<int, 3> Pixel(const MCBitmap& bitmap, int x, int y)
{
    MDibInfo info;
    GetDibInfo(bitmap.GetDib(), &info);
    // The byte step comes from the header's bit count (3 or 4 bytes), and the first three bytes of
    // a pixel are blue, green, red.
    const uint8_t* p = GetDibPictureRow(bitmap.GetDib(), info, y) + x * (info.nBitCount / 8);
    return {p[0], p[1], p[2]};
}

struct MergeCase {
    const char* name;
    int bits;
    bool topDown;
    QImage::Format layerFormat;
};

// Lets gtest print the case name in failure messages instead of a byte dump of the struct.
void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MergeTextBitmapTest : public testing::TestWithParam<MergeCase> { };

TEST_P(MergeTextBitmapTest, NonBlackPixelsLandOnTheirPictureRow)
{
    const MergeCase& c = GetParam();
    MCBitmap bitmap = GreyBitmap(c.bits, 5, 4, c.topDown);
    QImage layer(5, 4, c.layerFormat);
    layer.fill(Qt::black);
    // Yellow (255, 255, 0) must land as blue 0, green 255, red 255.
    layer.setPixelColor(1, 0, QColor(255, 255, 0)); // top row
    // Only blue is 1, yet that is enough for the pixel to count as non-black and be copied.
    layer.setPixelColor(3, 3, QColor(0, 0, 1)); // bottom row, barely not black
    ASSERT_TRUE(MergeTextBitmap(bitmap, layer));
    EXPECT_EQ(Pixel(bitmap, 1, 0), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(Pixel(bitmap, 3, 3), (std::array<int, 3>{1, 0, 0}));
    // Black leaves the picture as it was.
    EXPECT_EQ(Pixel(bitmap, 1, 3), (std::array<int, 3>{0x40, 0x40, 0x40}));
    EXPECT_EQ(Pixel(bitmap, 3, 0), (std::array<int, 3>{0x40, 0x40, 0x40}));
    EXPECT_EQ(Pixel(bitmap, 0, 1), (std::array<int, 3>{0x40, 0x40, 0x40}));
}

// Four cases cover both depths in both row orders, with layer formats that differ from the
// bitmap's, including a 32-bit layer over a 24-bit bitmap.
INSTANTIATE_TEST_SUITE_P(Depths, MergeTextBitmapTest,
    testing::Values(MergeCase{"bgr32_bottomup", 32, false, QImage::Format_RGB32},
        MergeCase{"bgr32_topdown", 32, true, QImage::Format_ARGB32},
        MergeCase{"bgr24_bottomup", 24, false, QImage::Format_RGB888},
        MergeCase{"bgr24_topdown_layer32", 24, true, QImage::Format_RGB32}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Each mismatch below (a taller bitmap, an 8-bit bitmap, an indexed or null layer, an empty
// bitmap) must return false and leave the pixels as they were.
TEST(MergeTextBitmap, MismatchedSizesAndDepthsChangeNothing)
{
    QImage layer(5, 4, QImage::Format_RGB32);
    layer.fill(Qt::white);
    MCBitmap taller = GreyBitmap(32, 5, 5, false);
    EXPECT_FALSE(MergeTextBitmap(taller, layer));
    EXPECT_EQ(Pixel(taller, 0, 0), (std::array<int, 3>{0x40, 0x40, 0x40}));
    MCBitmap indexed = GreyBitmap(8, 5, 4, false);
    EXPECT_FALSE(MergeTextBitmap(indexed, layer));
    MCBitmap bitmap = GreyBitmap(32, 5, 4, false);
    // The white layer keeps its size as Indexed8, but that format is refused.
    EXPECT_FALSE(MergeTextBitmap(bitmap, layer.convertToFormat(QImage::Format_Indexed8)));
    EXPECT_FALSE(MergeTextBitmap(bitmap, QImage()));
    MCBitmap empty;
    EXPECT_FALSE(MergeTextBitmap(empty, layer));
    EXPECT_EQ(Pixel(bitmap, 2, 2), (std::array<int, 3>{0x40, 0x40, 0x40}));
}

} // namespace
