// The BMP reader against Pillow's decoding of files written by Pillow, ImageMagick and
// by hand; run-length expansion; malformed files.
#include "ImagingTestUtil.h"
#include "support/GuardedBytes.h"

#include "imaging/BmpFile.h"
#include "imaging/DibConvert.h"
#include "imaging/DibImage.h"
#include "imaging/MCBitmap.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace halvora::test;

namespace {

RgbPicture PictureOf(const uint8_t* dib)
{
    auto rgb = ConvertDibTo24(dib);
    size_t size = 0;
    auto pixels = GetDibPixelsTopDown(rgb.get(), &size);
    RgbPicture p{GetDibWidth(dib), GetDibHeight(dib), {}};
    if (pixels)
        p.rgb.assign(pixels.get(), pixels.get() + size);
    return p;
}

RgbPicture PillowPicture(const QString& rgbFile)
{
    const QByteArray bytes = ReadAll(rgbFile);
    const qsizetype eol = bytes.indexOf('\n');
    const QList<QByteArray> size = bytes.left(eol).split(' ');
    RgbPicture p{size.value(0).toInt(), size.value(1).toInt(), {}};
    p.rgb.assign(bytes.begin() + eol + 1, bytes.end());
    return p;
}

bool ReadBytes(const QByteArray& bytes, MDibPtr* dib)
{
    return ReadBmpBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), dib);
}

const struct Fixture {
    const char* name;
    int bits; // depth of the DIB we read; 0: refused
} kFixtures[] = {
    {"pil-1", 0},
    {"pil-8gray", 8},
    {"pil-8pal", 8},
    {"pil-24", 24},
    {"pil-32", 32},
    {"im-rle8", 8},
    {"im-4", 4},
    {"im-core", 8},
    {"im-v5-32", 32},
    {"im-555", 16},
    {"hand-rle4", 4},
    {"hand-topdown", 24},
};

TEST(BmpFile, ReadsWhatPillowReads)
{
    for (const auto& f : kFixtures) {
        const QString file = FixtureFile(QString("bmp/%1.bmp").arg(f.name));
        QFile device(file);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly)) << f.name;
        MDibPtr dib;
        const bool ok = ReadBmpFile(device, &dib);
        if (f.bits == 0) {
            EXPECT_FALSE(ok) << f.name;
            EXPECT_FALSE(dib) << f.name;
            continue;
        }
        ASSERT_TRUE(ok) << f.name;
        const auto* h = reinterpret_cast<const MBitmapInfoHeader*>(dib.get());
        EXPECT_EQ(+h->nSize, 40u) << f.name;
        EXPECT_EQ(+h->nBitCount, f.bits) << f.name;
        EXPECT_TRUE(h->nCompression == kDibRgb) << f.name;
        RgbPicture expected = PillowPicture(file + ".rgb");
        if (f.bits == 16) { // Pillow widens 5-bit channels by repeating bits; we multiply by 8
            for (auto& v : expected.rgb)
                v &= 0xF8;
        }
        EXPECT_EQ(PictureOf(dib.get()), expected) << f.name;

        MCBitmap bitmap(file);
        ASSERT_TRUE(bitmap.GetBits()) << f.name;
        EXPECT_GT(+reinterpret_cast<const MBitmapInfoHeader*>(bitmap.GetDib())->nHeight, 0) << f.name;
        EXPECT_EQ(bitmap.GetSize(), GetDibSize(bitmap.GetDib())) << f.name;
        EXPECT_EQ(PictureOf(bitmap.GetDib()), expected) << f.name;
    }
}

TEST(BmpFile, TheFileHeadersPixelOffsetIsNotUsed)
{
    MCBitmap shifted(FixtureFile("bmp/hand-badoffset.bmp"));
    ASSERT_TRUE(shifted.GetBits());
    // The same rows as the top-down file, stored bottom-up: the picture upside down.
    RgbPicture expected = PillowPicture(FixtureFile("bmp/hand-topdown.bmp.rgb"));
    RgbPicture flipped = expected;
    for (int y = 0; y < expected.height; ++y)
        std::memcpy(flipped.rgb.data() + 3 * size_t(y) * expected.width,
            expected.At(0, expected.height - 1 - y), 3 * size_t(expected.width));
    EXPECT_EQ(PictureOf(shifted.GetDib()), flipped);
}

QByteArray RleFile(int bits, int width, int height, const QByteArray& codes)
{
    MBitmapInfoHeader h{40, width, height, 1, uint16_t(bits), bits == 8 ? kDibRle8 : kDibRle4,
        uint32_t(codes.size()), 0, 0, 0, 0};
    QByteArray dib(reinterpret_cast<const char*>(&h), 40);
    const int colors = 1 << bits;
    for (int i = 0; i < colors; ++i)
        dib += QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, 0);
    dib += codes;
    MBitmapFileHeader f{0x4D42, uint32_t(14 + dib.size()), 0, 0, uint32_t(14 + 40 + 4 * colors)};
    return QByteArray(reinterpret_cast<const char*>(&f), 14) + dib;
}

TEST(BmpFile, RunLengthCodesExpandLineByLine)
{
    // 8 x 3: a run, a literal run of 3 (padded), a delta of (2, 1), end of bitmap.
    const QByteArray codes("\x03\x07"
                           "\x00\x03\x01\x02\x03\x00"
                           "\x02\x09\x00\x00"
                           "\x00\x02\x02\x01"
                           "\x01\x05"
                           "\x00\x01",
        20);
    MDibPtr dib;
    ASSERT_TRUE(ReadBytes(RleFile(8, 8, 3, codes), &dib));
    const uint8_t* bits = GetDibBits(dib.get());
    const uint8_t row0[8] = {7, 7, 7, 1, 2, 3, 9, 9};
    EXPECT_EQ(std::memcmp(bits, row0, 8), 0);
    const uint8_t row2[8] = {0, 0, 5, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bits + 16, row2, 8), 0) << "delta 2 right, 1 up; unwritten pixels stay 0";

    // A run that would write past the end of the bits fails the read.
    EXPECT_FALSE(ReadBytes(RleFile(8, 4, 1, QByteArray("\x09\x01\x00\x01", 4)), &dib));
    EXPECT_FALSE(dib);
    // Codes ending without (0, 1) end the picture where they stop.
    ASSERT_TRUE(ReadBytes(RleFile(8, 4, 1, QByteArray("\x02\x05", 2)), &dib));
    EXPECT_EQ(GetDibBits(dib.get())[1], 5);

    // RLE4: an odd literal run of 3 pixels in 2 bytes, padded to 4 bytes.
    ASSERT_TRUE(ReadBytes(RleFile(4, 5, 1, QByteArray("\x00\x03\xAB\xC0\x02\x12\x00\x01", 8)), &dib));
    EXPECT_EQ(GetDibBits(dib.get())[0], 0xAB);
    EXPECT_EQ(GetDibBits(dib.get())[1], 0xC1);
    EXPECT_EQ(GetDibBits(dib.get())[2], 0x20);
}

TEST(BmpFile, MalformedFilesFailCleanly)
{
    const QByteArray good = ReadAll(FixtureFile("bmp/pil-24.bmp"));
    MDibPtr dib;
    ASSERT_TRUE(ReadBytes(good, &dib));

    auto patched = [&](int offset, const void* value, int size) {
        QByteArray bytes = good;
        std::memcpy(bytes.data() + offset, value, size_t(size));
        return bytes;
    };
    const int32_t hugeWidth = 0x7FFFFFFF, zero = 0, negWidth = -5, hugeHeight = 0x40000000;
    const uint32_t colors1000 = 1000, headerSize39 = 39, headerSize5000 = 5000, rle8 = kDibRle8,
                   jpeg = kDibJpeg;
    const uint16_t bits2 = 2, bits1 = 1;
    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        {"empty", QByteArray()},
        {"53 bytes", good.left(53)},
        {"not BM", patched(0, "XY", 2)},
        {"rows cut short", good.left(good.size() - 1)},
        {"huge width", patched(18, &hugeWidth, 4)},
        {"zero width", patched(18, &zero, 4)},
        {"negative width", patched(18, &negWidth, 4)},
        {"zero height", patched(22, &zero, 4)},
        {"huge height", patched(22, &hugeHeight, 4)},
        {"header size 39", patched(14, &headerSize39, 4)},
        {"header size past the end", patched(14, &headerSize5000, 4)},
        {"2 bits", patched(28, &bits2, 2)},
        {"1 bit", patched(28, &bits1, 2)},
        {"colours used 1000", patched(46, &colors1000, 4)},
        {"RLE8 on 24 bits", patched(30, &rle8, 4)},
        {"JPEG", patched(30, &jpeg, 4)},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(ReadBytes(b.bytes, &dib)) << b.name;
        EXPECT_FALSE(dib) << b.name;
    }

    // RLE: a size field beyond the file, and zero.
    QByteArray rle = ReadAll(FixtureFile("bmp/im-rle8.bmp"));
    const uint32_t hugeSize = 0x10000000;
    std::memcpy(rle.data() + 34, &hugeSize, 4);
    EXPECT_FALSE(ReadBytes(rle, &dib));
    std::memcpy(rle.data() + 34, &zero, 4);
    EXPECT_FALSE(ReadBytes(rle, &dib));
    // A few bytes of codes for a picture of 30,000 x 30,000 (900 MB of rows).
    QByteArray huge = ReadAll(FixtureFile("bmp/im-rle8.bmp"));
    const int32_t side = 30000;
    std::memcpy(huge.data() + 18, &side, 4);
    std::memcpy(huge.data() + 22, &side, 4);
    EXPECT_FALSE(ReadBytes(huge, &dib));
    EXPECT_FALSE(dib);

    // Every prefix of every fixture reads or fails without touching memory it does not own.
    for (const auto& f : kFixtures) {
        const QByteArray bytes = ReadAll(FixtureFile(QString("bmp/%1.bmp").arg(f.name)));
        for (qsizetype n = 0; n < bytes.size(); ++n) {
            ReadBytes(bytes.left(n), &dib);
            if (dib)
                PictureOf(dib.get());
        }
    }

    MCBitmap missing(QString("/nonexistent/halvora.bmp"));
    EXPECT_FALSE(missing.GetBits());
    EXPECT_EQ(missing.GetSize(), 0u);
}

// A DIB shorter than its header is refused before the header is read: each
// buffer ends at an unreadable page.
TEST(BmpFile, DecompressDibReadsNoHeaderPastItsSize)
{
    MDibPtr whole = CreateDib(8, 2, 2);
    ASSERT_TRUE(whole);
    const size_t size = GetDibSize(whole.get());
    for (size_t n : {size_t(0), size_t(3), size_t(4), size_t(12), size_t(39), size_t(40), size - 1}) {
        const GuardedBytes bytes(whole.get(), n);
        EXPECT_FALSE(DecompressDib(bytes.Data(), n)) << n << " bytes";
    }
    const GuardedBytes bytes(whole.get(), size);
    EXPECT_TRUE(DecompressDib(bytes.Data(), size));
}

// Found by fuzzing: a 24-bit DIB a billion pixels wide has no row stride, so its
// size came out as its header alone and a copy of those few bytes went on as a
// picture whose rows were then read far past them.
TEST(BmpFile, DecompressDibRefusesRowsNoStrideHolds)
{
    for (int32_t width : {1023410176, 0, -3}) {
        MBitmapInfoHeader header{};
        header.nSize = sizeof header;
        header.nWidth = width;
        header.nHeight = 2;
        header.nPlanes = 1;
        header.nBitCount = 24;
        QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
        bytes.append(64, '\x11');
        EXPECT_FALSE(DecompressDib(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())))
            << width;
    }
}

TEST(BmpFile, WrittenFilesReadBack)
{
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    image.setPixelColor(2, 1, QColor(200, 100, 50));
    auto dib = QImageToDib24(image);
    QBuffer buffer;
    buffer.setData(BmpFileBytes(dib.get()));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    MDibPtr back;
    ASSERT_TRUE(ReadBmpFile(buffer, &back));
    EXPECT_EQ(PictureOf(back.get()), PictureOf(dib.get()));
    EXPECT_EQ(PictureOf(back.get()).At(2, 1)[0], 200);
}

} // namespace
