// Display bitmaps of the view against numpy's reading of the same rule over
// pydicom's pixels and over synthetic blocks (tests/fixtures/make-display).
#include "imaging/CDicomFile.h"
#include "imaging/ColorMap.h"
#include "imaging/MCImage.h"
#include "imaging/RawImage.h"
#include "paint/DisplayBitmap.h"
#include "support/TestData.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>

using namespace halvora::test;

namespace {

// One row of display/cases.tsv, held in the column order 0 to 13: name, source, bits, signed flag,
// kind, palette entries, width, height, window centre, window width, min, max, invert flag and the
// name of the expected bitmap file.
struct DisplayCase {
    QString name, source, expected;
    int bits = 0, kind = 0, entries = 0, width = 0, height = 0;
    bool isSigned = false, invert = false;
    int32_t center = 0, windowWidth = 0, min = 0, max = 0;
};

// Splits the fixture on newlines, dropping empty lines, then on tabs. Any row without exactly 14
// fields is skipped without a message. A flag is true only for the text "1", and a number that
// does not parse reads as 0.
std::vector<DisplayCase> ReadCases()
{
    std::vector<DisplayCase> cases;
    const QString tsv = QString::fromUtf8(ReadAll(FixtureFile("display/cases.tsv")));
    for (const QString& line : tsv.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 14)
            continue;
        DisplayCase c;
        c.name = f[0];
        c.source = f[1];
        c.bits = f[2].toInt();
        c.isSigned = f[3] == QLatin1String("1");
        c.kind = f[4].toInt();
        c.entries = f[5].toInt();
        c.width = f[6].toInt();
        c.height = f[7].toInt();
        c.center = f[8].toInt();
        c.windowWidth = f[9].toInt();
        c.min = f[10].toInt();
        c.max = f[11].toInt();
        c.invert = f[12] == QLatin1String("1");
        c.expected = f[13];
        cases.push_back(c);
    }
    return cases;
}

// The block of a case: a decoded DICOM frame, or a synthetic block from raw bytes.
std::unique_ptr<MCImage> CaseImage(const DisplayCase& c)
{
    // A source ending in .dcm is decoded and frame 0 is copied. Any other source names the .pix
    // and .pal fixtures of a synthetic block.
    if (c.source.endsWith(QLatin1String(".dcm"))) {
        CDicomFile file;
        if (!file.LoadFile(c.source, true) || !file.GetFrameImage(0))
            return nullptr;
        return std::make_unique<MCImage>(*file.GetFrameImage(0));
    }
    const QByteArray pixels = ReadAll(FixtureFile("display/" + c.source + ".pix"));
    // The palette file is read only when the case has entries. With 0 entries the palette stays
    // empty.
    const QByteArray palette
        = c.entries ? ReadAll(FixtureFile("display/" + c.source + ".pal")) : QByteArray();
    std::unique_ptr<MCImage> image;
    // For 16-bit palette blocks the .pal file holds 4 bytes per entry. The first three are red,
    // green and blue, and the fourth is not read.
    if (c.bits == 16 && c.kind == kRawPalette16) {
        std::vector<uint8_t> r, g, b;
        for (int i = 0; i < c.entries; ++i) {
            r.push_back(uint8_t(palette[4 * i]));
            g.push_back(uint8_t(palette[4 * i + 1]));
            b.push_back(uint8_t(palette[4 * i + 2]));
        }
        // The .pix bytes are read as 16-bit words in the machine's own byte order.
        image = std::make_unique<MCImage>(reinterpret_cast<const uint16_t*>(pixels.constData()), c.width,
            c.height, c.entries, r.data(), g.data(), b.data());
    } else {
        image = CreateImage(c.width, c.height, c.bits, 0);
        if (!image)
            return nullptr;
        // An 8-bit block takes exactly kRawImagePaletteBytes from the .pal file as its palette.
        if (c.bits == 8)
            std::memcpy(GetRawImagePalette(image->GetRawImage()), palette.constData(), kRawImagePaletteBytes);
        // All of the .pix bytes are copied, so the file must be exactly the size of the block's
        // pixels.
        std::memcpy(image->GetPixels(), pixels.constData(), size_t(pixels.size()));
        image->GetRawImage()->bSigned = c.isSigned ? 1 : 0;
    }
    // The kind is set last on both paths, replacing whatever the constructor or CreateImage chose.
    image->GetRawImage()->nKind = c.kind;
    return image;
}

// Packs each row as 3 bytes per pixel and drops the scan-line padding, so the result compares byte
// for byte with the packed fixture. For example, a width of 3 gives 9 bytes per row, although the
// scan line is 12.
QByteArray BitmapBytes(const QImage& bitmap)
{
    QByteArray bytes;
    for (int y = 0; y < bitmap.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(bitmap.constScanLine(y)), 3 * bitmap.width());
    return bytes;
}

// The first differing pixel, for the failure message.
// The rows of a packed bitmap (width x 3 bytes each) in reverse order.
QByteArray ReverseRows(const QByteArray& bytes, int width)
{
    // The row count is bytes.size() / row, so a trailing partial row is dropped. Example: 12 bytes
    // at width 2 give rows of 6 bytes, and their order is swapped.
    const qsizetype row = qsizetype(width) * 3;
    QByteArray reversed;
    for (qsizetype y = bytes.size() / row - 1; y >= 0; --y)
        reversed += bytes.mid(y * row, row);
    return reversed;
}

// Byte i is in pixel i / 3, which sits at (pixel % width, pixel / width). Byte 0 to 2 is that
// pixel's blue, green or red. Example: i = 25 at width 4 is pixel 8, at (0, 2), byte 1. If the
// shorter array matches as a prefix, only the sizes are reported.
std::string FirstDifference(const QByteArray& a, const QByteArray& b, int width)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "pixel (" + std::to_string(i / 3 % width) + ", " + std::to_string(i / 3 / width)
                + ") byte " + std::to_string(i % 3) + ": " + std::to_string(uint8_t(a[i])) + " vs "
                + std::to_string(uint8_t(b[i]));
    return "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
}

} // namespace

TEST(DisplayBitmap, MatchesNumpyOverEveryDepth)
{
    const std::vector<DisplayCase> cases = ReadCases();
    // Fewer than 17 rows means the fixture did not load properly, so the test stops before
    // comparing anything.
    ASSERT_GE(cases.size(), 17u);
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        std::unique_ptr<MCImage> image = CaseImage(c);
        ASSERT_TRUE(image);
        _MRAWIMAGE* block = image->GetRawImage();
        ASSERT_EQ(block->nBitsPerPixel, c.bits);
        ASSERT_EQ(block->bSigned != 0, c.isSigned);
        // The case's window and range replace the values the block had, so a DICOM source renders
        // with the same numbers numpy used.
        block->nWindowCenter = c.center;
        block->nWindowWidth = c.windowWidth;
        block->nMinValue = c.min;
        block->nMaxValue = c.max;

        const std::unique_ptr<QImage> bitmap = RenderDisplayBitmap(image.get(), c.invert);
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(bitmap->format(), QImage::Format_BGR888);
        ASSERT_EQ(bitmap->width(), c.width);
        ASSERT_EQ(bitmap->height(), c.height);
        const QByteArray expected = ReadAll(FixtureFile("display/" + c.expected));
        const QByteArray actual = BitmapBytes(*bitmap);
        EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected, c.width);
        // Upside down: the same rows, written bottom-up.
        const QByteArray flipped = BitmapBytes(*RenderDisplayBitmap(image.get(), c.invert, true));
        const QByteArray expectedFlipped = ReverseRows(expected, c.width);
        EXPECT_TRUE(flipped == expectedFlipped) << FirstDifference(flipped, expectedFlipped, c.width);

        // Colour maps 12 and above have no table: they draw grey like map 7.
        if (c.kind == kRawGray16) {
            image->SetColorMap(12);
            EXPECT_TRUE(BitmapBytes(*RenderDisplayBitmap(image.get(), c.invert)) == expected);
        }
    }
}

// At width 0 the window collapses to a threshold. 0 and 100 draw black, while 101 and 4095 draw
// white.
TEST(DisplayBitmap, WidthZeroIsAThreshold)
{
    // 0..4095 at centre 100, width 0: lo = 100, hi = 101.
    const uint16_t values[4] = {0, 100, 101, 4095};
    MCImage image(values, 4, 1, 16, false, 100, 0);
    image.GetRawImage()->nWindowWidth = 0;
    image.GetRawImage()->nMinValue = 0;
    image.GetRawImage()->nMaxValue = 4095;
    const std::unique_ptr<QImage> bitmap = RenderDisplayBitmap(&image, false);
    ASSERT_TRUE(bitmap);
    const uint8_t* row = bitmap->constScanLine(0);
    // Offsets 0, 3, 6 and 9 are the first byte of each of the four 3-byte pixels.
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[6], 255);
    EXPECT_EQ(row[9], 255);
}

TEST(DisplayBitmap, GreyLevelsGoThroughTheColourMap)
{
    const uint8_t values[2] = {0, 255};
    MCImage image(values, 2, 1, 8, false, 128, 256);
    image.SetColorMap(3);
    const std::unique_ptr<QImage> bitmap = RenderDisplayBitmap(&image, false);
    ASSERT_TRUE(bitmap);
    // Window 128 / 256 over 0..255: lo = 1, hi = 256, so 0 -> level 0 and 255 -> level 254.
    const MColorMapTable& map = g_builtInColorMaps[3];
    const uint8_t* row = bitmap->constScanLine(0);
    for (int x = 0; x < 2; ++x) {
        const uint8_t* entry = map.data() + 4 * (x ? 254 : 0);
        EXPECT_EQ(row[3 * x], entry[2]) << x; // blue
        EXPECT_EQ(row[3 * x + 1], entry[1]) << x;
        EXPECT_EQ(row[3 * x + 2], entry[0]) << x; // red
    }
}

TEST(DisplayBitmap, EmptyAndUnusableBlocks)
{
    // A null image gives no bitmap at all. A block with null pixels gives a bitmap object that is
    // null.
    EXPECT_EQ(RenderDisplayBitmap(nullptr, false), nullptr);
    // No block: an empty bitmap (the cell then has no image).
    MCImage empty(nullptr, 4, 4, 16, false, 0, 0);
    const std::unique_ptr<QImage> none = RenderDisplayBitmap(&empty, false);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNull());
    // A lookup-table block without entries draws black instead of reading past the header.
    const uint16_t indices[3] = {0, 1, 2};
    MCImage lut(indices, 3, 1, 0, nullptr, nullptr, nullptr);
    lut.GetRawImage()->nKind = kRawPalette16;
    // Both row orders are checked, since the flipped path walks the rows separately.
    for (bool bFlip : {false, true}) {
        const std::unique_ptr<QImage> black = RenderDisplayBitmap(&lut, false, bFlip);
        ASSERT_TRUE(black);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(black->pixel(x, 0), qRgb(0, 0, 0)) << x;
    }
    // An unsupported depth stays black.
    auto odd = CreateImage(3, 2, 8, 0);
    // The 6 bytes of the 3 x 2 block are set to 200, so any pixel drawn from them would not be
    // black.
    std::memset(odd->GetPixels(), 200, 6);
    odd->GetRawImage()->nBitsPerPixel = 12; // nothing this renderer knows
    for (bool bFlip : {false, true}) {
        const std::unique_ptr<QImage> unknown = RenderDisplayBitmap(odd.get(), false, bFlip);
        ASSERT_TRUE(unknown);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(unknown->pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    }
}

// Each flag is tried on its own over a 3 x 2 image whose three coloured pixels tell the axes
// apart.
TEST(DisplayBitmap, OrientationFlagsApplyInOrder)
{
    // 3 x 2: red at (0, 0), green at (2, 0), blue at (0, 1).
    QImage source(3, 2, QImage::Format_BGR888);
    source.fill(Qt::black);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(2, 0, qRgb(0, 255, 0));
    source.setPixel(0, 1, qRgb(0, 0, 255));

    MCDisplayOrientation flipV;
    flipV.m_bFlipVertical = true;
    QImage v = OrientDisplayBitmap(source, flipV);
    EXPECT_EQ(v.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(v.pixel(0, 0), qRgb(0, 0, 255));

    MCDisplayOrientation flipH;
    flipH.m_bFlipHorizontal = true;
    QImage h = OrientDisplayBitmap(source, flipH);
    EXPECT_EQ(h.pixel(2, 0), qRgb(255, 0, 0));

    MCDisplayOrientation r90;
    r90.m_bRotate90 = true; // clockwise: the top-left corner goes to the top right
    QImage q = OrientDisplayBitmap(source, r90);
    // A quarter turn swaps the sides, so 3 x 2 becomes 2 x 3. Clockwise, (x, y) goes to (1 - y,
    // x): red (0, 0) lands at (1, 0), green (2, 0) at (1, 2) and blue (0, 1) at (0, 0).
    ASSERT_EQ(q.size(), QSize(2, 3));
    EXPECT_EQ(q.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(q.pixel(1, 2), qRgb(0, 255, 0));
    EXPECT_EQ(q.pixel(0, 0), qRgb(0, 0, 255));

    MCDisplayOrientation r270;
    r270.m_bRotate270 = true; // the top-left corner goes to the bottom left
    // At 270 degrees, (x, y) goes to (y, 2 - x), so red lands at (0, 2) and green at (0, 0).
    QImage t = OrientDisplayBitmap(source, r270);
    EXPECT_EQ(t.pixel(0, 2), qRgb(255, 0, 0));
    EXPECT_EQ(t.pixel(0, 0), qRgb(0, 255, 0));
}
