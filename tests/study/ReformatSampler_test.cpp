#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/MCImage.h"
#include "imaging/MCWindowLevel.h"
#include "imaging/RawImage.h"
#include "study/ReformatSampler.h"

namespace {

// Frames held by the test, with a log of the sampler's calls.
class StackSource : public MCReformatSource {
public:
    std::vector<std::unique_ptr<MCImage>> frames;
    std::vector<int> log; // +position on acquire, -(position + 1) on release

    uint32_t GetFrameCount() const override { return uint32_t(frames.size()); }
    const MCImage* AcquireImage(uint32_t p) override
    {
        log.push_back(int(p));
        return frames[p].get();
    }
    void ReleaseImage(uint32_t p) override { log.push_back(-int(p) - 1); }
};

// A signed 16-bit frame whose pixel (x, y) is code(x, y).
template <typename Code> std::unique_ptr<MCImage> Frame16(int w, int h, Code code)
{
    std::vector<int16_t> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = int16_t(code(x, y));
    return std::make_unique<MCImage>(v.data(), w, h, 16, true, 0, 0);
}

int16_t At16(const MCImage& image, int x, int y)
{
    int16_t v;
    std::memcpy(&v, image.GetPixels() + 2 * (size_t(y) * image.GetWidth() + x), 2);
    return v;
}

TEST(ReformatSampler, OutputTakesTheFirstImagesFormat)
{
    // 16 bits: filled with the first image's minimum, signed like it.
    auto first = Frame16(4, 4, [](int x, int y) { return -1000 + x + y; });
    ASSERT_EQ(int32_t(first->GetRawImage()->nMinValue), -1000);
    auto out = CreateReformatImage(*first, 5, 3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetRawImage()->nBitsPerPixel, 16);
    EXPECT_EQ(out->GetRawImage()->bSigned, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(At16(*out, x, y), -1000);

    // 8 bits: the colours of the first image's palette, fourth bytes 0.
    std::vector<uint8_t> gray(16, 7);
    MCImage first8(gray.data(), 4, 4, 8, false, 0, 0);
    uint8_t* palette = GetRawImagePalette(first8.GetRawImage());
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = uint8_t(i);
        palette[4 * i + 1] = uint8_t(255 - i);
        palette[4 * i + 2] = uint8_t(i / 2);
        palette[4 * i + 3] = 0x5A;
    }
    auto out8 = CreateReformatImage(first8, 2, 2);
    ASSERT_TRUE(out8);
    const uint8_t* copied = GetRawImagePalette(out8->GetRawImage());
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(copied[4 * i], uint8_t(i));
        ASSERT_EQ(copied[4 * i + 1], uint8_t(255 - i));
        ASSERT_EQ(copied[4 * i + 2], uint8_t(i / 2));
        ASSERT_EQ(copied[4 * i + 3], 0);
    }

    // No image for an empty path or stack.
    EXPECT_FALSE(CreateReformatImage(*first, 0, 3));
    EXPECT_FALSE(CreateReformatImage(*first, 3, 0));
}

TEST(ReformatSampler, EachFrameIsCheckedAgainstItsOwnSizeAndDepth)
{
    StackSource source;
    auto code = [](int z) { return [z](int x, int y) { return x + 16 * y + 256 * z; }; };
    source.frames.push_back(Frame16(16, 16, code(0)));
    source.frames.push_back(Frame16(8, 4, code(1))); // smaller than the first
    source.frames.push_back(nullptr); // no image
    std::vector<uint8_t> eight(16 * 16, 9);
    source.frames.push_back(std::make_unique<MCImage>(eight.data(), 16, 16, 8, false, 0, 0)); // other depth
    source.frames.push_back(Frame16(20, 20, code(4))); // larger

    const std::vector<MPoint> path = {{0, 0}, {7, 3}, {8, 3}, {15, 15}, {19, 19}, {-1, 2}};
    auto out = CreateReformatImage(*source.frames[0], int32_t(path.size()), 5);
    ASSERT_TRUE(out);
    const int16_t fill = At16(*out, 0, 0);
    const ReformatTarget target{path, out.get()};
    SampleReformatFrames(source, {&target, 1}, 0, 0);

    const int16_t expected[5][6] = {
        {0, 7 + 48, 8 + 48, 15 + 240, fill, fill},
        {256, 256 + 7 + 48, fill, fill, fill, fill},
        {fill, fill, fill, fill, fill, fill},
        {fill, fill, fill, fill, fill, fill},
        {1024, 1024 + 55, 1024 + 56, 1024 + 255, 1024 + 19 + 16 * 19, fill},
    };
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(At16(*out, col, row), expected[row][col]) << row << "," << col;
    // Every frame fetched once and handed back before the next one.
    EXPECT_EQ(source.log, (std::vector<int>{0, -1, 1, -2, 2, -3, 3, -4, 4, -5}));
}

TEST(ReformatSampler, ShiftsMoveEachFrameByItsShareAndSeveralPathsShareOnePass)
{
    StackSource source;
    for (int z = 0; z < 5; ++z)
        source.frames.push_back(Frame16(32, 32, [z](int x, int y) { return x + 32 * y + 1024 * z; }));
    const std::vector<MPoint> a = {{2, 5}, {3, 5}};
    const std::vector<MPoint> b = {{10, 20}};
    auto outA = CreateReformatImage(*source.frames[0], 2, 5);
    auto outB = CreateReformatImage(*source.frames[0], 1, 5);
    const ReformatTarget targets[] = {{a, outA.get()}, {b, outB.get()}};
    // shift (10, -3) over 5 frames: frame i moves by (i * 10 / 4, i * -3 / 4),
    // truncated toward zero.
    SampleReformatFrames(source, targets, 10, -3);
    const int dx[5] = {0, 2, 5, 7, 10}, dy[5] = {0, 0, -1, -2, -3};
    for (int z = 0; z < 5; ++z) {
        EXPECT_EQ(At16(*outA, 0, z), (2 + dx[z]) + 32 * (5 + dy[z]) + 1024 * z) << z;
        EXPECT_EQ(At16(*outA, 1, z), (3 + dx[z]) + 32 * (5 + dy[z]) + 1024 * z) << z;
        EXPECT_EQ(At16(*outB, 0, z), (10 + dx[z]) + 32 * (20 + dy[z]) + 1024 * z) << z;
    }
    EXPECT_EQ(source.log.size(), 10u);
}

TEST(ReformatSampler, ColourPixelsAreCopiedWhole)
{
    for (int bits : {24, 32}) {
        const int bytes = bits / 8;
        std::vector<uint8_t> pixels(size_t(8) * 8 * bytes);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 7 + 1);
        StackSource source;
        source.frames.push_back(std::make_unique<MCImage>(pixels.data(), 8, 8, bits, false, 0, 0));
        const std::vector<MPoint> path = {{5, 6}, {8, 0}};
        auto out = CreateReformatImage(*source.frames[0], 2, 1);
        ASSERT_TRUE(out);
        const ReformatTarget target{path, out.get()};
        SampleReformatFrames(source, {&target, 1}, 0, 0);
        EXPECT_EQ(std::memcmp(out->GetPixels(), pixels.data() + (6 * 8 + 5) * bytes, size_t(bytes)), 0);
        for (int k = 0; k < bytes; ++k)
            EXPECT_EQ(out->GetPixels()[bytes + k], 0) << bits; // (8, 0) lies outside
    }
}

TEST(ReformatSampler, WindowRangeHeightAndStretch)
{
    auto first = Frame16(4, 4, [](int x, int) { return x * 100; });
    auto image = CreateReformatImage(*first, 10, 100);
    ASSERT_TRUE(image);
    MCWindowLevel wl;
    wl.m_nCenter = 40;
    wl.m_nWidth = 400;
    FinishReformatImage(*image, &wl);
    EXPECT_EQ(int32_t(image->GetRawImage()->nWindowCenter), 40);
    EXPECT_EQ(int32_t(image->GetRawImage()->nWindowWidth), 400);
    EXPECT_EQ(int32_t(image->GetRawImage()->nMinValue), 0);
    EXPECT_EQ(int32_t(image->GetRawImage()->nMaxValue), 0);

    // 100 frames, slice spacing 0.2 mm over row spacing 0.4 mm: 50 rows.
    EXPECT_EQ(GetReformatHeight(100, 0.2 / 0.4), 50);
    EXPECT_EQ(GetReformatHeight(7, 1.0), 7);
    EXPECT_EQ(GetReformatHeight(3, 0.5), 2); // 1.5 + 0.5
    EXPECT_EQ(GetReformatHeight(40, 1.0, 30, 0), 50);
    EXPECT_EQ(GetReformatHeight(40, 1.0, -18, -24), 50);

    // Already the target size: the block is kept as built.
    const _MRAWIMAGE* before = image->GetRawImage();
    EXPECT_TRUE(StretchReformatImage(*image, 10, 100));
    EXPECT_EQ(image->GetRawImage(), before);
    EXPECT_TRUE(StretchReformatImage(*image, 10, 50));
    EXPECT_EQ(image->GetWidth(), 10);
    EXPECT_EQ(image->GetHeight(), 50);
    // A failed resize leaves no pixels.
    EXPECT_FALSE(StretchReformatImage(*image, 0, 50));
    EXPECT_EQ(image->GetRawImage(), nullptr);
    EXPECT_EQ(image->GetSize(), 0u);
}

} // namespace

namespace {

// An image's block byte for byte, with its colour map.
std::vector<uint8_t> Bytes(const MCImage& image)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(image.GetRawImage());
    std::vector<uint8_t> bytes(p, p + image.GetSize());
    bytes.push_back(uint8_t(image.GetColorMap()));
    return bytes;
}

// Sampling while stretching gives the pixels and header of sampling, then
// stretching, for every depth the OrthoMPR full build uses: unsigned and
// signed 16 bits (values near the type's ends, padding-like fills where the
// path leaves smaller frames), 24 and 32 bits; heights above, at and below
// the frame count, one frame, a window or none.
TEST(ReformatSampler, StretchingWhileSamplingMatchesSamplingThenStretching)
{
    struct Case {
        const char* name;
        int bits;
        bool bSigned;
        int frames;
        int32_t height;
        bool bWindow;
    } const cases[] = {
        {"unsigned 16, 1.2 rows per frame", 16, false, 25, 30, true},
        {"unsigned 16, 2.5 rows per frame", 16, false, 6, 15, false},
        {"signed 16, 1.7 rows per frame", 16, true, 13, 22, true},
        {"signed 16, fewer rows than frames", 16, true, 13, 7, false},
        {"unsigned 16, one frame", 16, false, 1, 9, true},
        {"unsigned 16, as many rows as frames", 16, false, 9, 9, true},
        {"rgb 24", 24, false, 7, 17, true},
        {"rgba 32", 32, false, 5, 12, false},
    };
    for (const Case& c : cases) {
        StackSource stack;
        for (int z = 0; z < c.frames; ++z) {
            // Frames 2 and 5 are smaller: the path leaves them and keeps the fill.
            const int w = z == 2 || z == 5 ? 5 : 12, h = 9;
            std::vector<uint8_t> pixels(size_t(w) * h * size_t(c.bits / 8));
            for (size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = uint8_t((k * 37 + size_t(z) * 101 + (k >> 3) * 7) % 251);
            if (c.bits == 16) {
                auto* s = reinterpret_cast<uint16_t*>(pixels.data());
                for (size_t k = 0; k < pixels.size() / 2; ++k) {
                    const int v = int((k * 977 + size_t(z) * 4099) % 65536);
                    s[k] = uint16_t(k % 11 == 0 ? (c.bSigned ? 0x8000 : 0xFFFF) : v); // the ends of the type
                }
            }
            stack.frames.push_back(std::make_unique<MCImage>(pixels.data(), w, h, c.bits, c.bSigned, 0, 0));
        }
        const std::vector<MPoint> path = {{0, 0}, {3, 1}, {7, 2}, {11, 8}, {6, 4}, {9, 3}, {1, 7}};
        MCWindowLevel window;
        window.m_nCenter = 300;
        window.m_nWidth = 1700;
        const MCWindowLevel* pWindow = c.bWindow ? &window : nullptr;

        std::unique_ptr<MCImage> expected
            = CreateReformatImage(*stack.frames[0], int32_t(path.size()), c.frames);
        ASSERT_TRUE(expected) << c.name;
        const ReformatTarget targets[] = {{path, expected.get()}};
        SampleReformatFrames(stack, targets, 0, 0);
        FinishReformatImage(*expected, pWindow);
        ASSERT_TRUE(StretchReformatImage(*expected, int32_t(path.size()), c.height)) << c.name;

        stack.log.clear();
        std::unique_ptr<MCImage> stretched
            = SampleStretchedReformatImage(stack, *stack.frames[0], path, c.height, pWindow);
        ASSERT_TRUE(stretched) << c.name;
        EXPECT_EQ(Bytes(*stretched), Bytes(*expected)) << c.name;
        // Every frame taken and given back once, in order.
        ASSERT_EQ(stack.log.size(), size_t(2 * c.frames)) << c.name;
        for (int z = 0; z < c.frames; ++z) {
            EXPECT_EQ(stack.log[size_t(2 * z)], z) << c.name;
            EXPECT_EQ(stack.log[size_t(2 * z + 1)], -z - 1) << c.name;
        }
    }
    // 8-bit frames and empty paths are not served, and take no frame.
    StackSource stack;
    std::vector<uint8_t> gray(16, 7);
    stack.frames.push_back(std::make_unique<MCImage>(gray.data(), 4, 4, 8, false, 0, 0));
    const std::vector<MPoint> path = {{0, 0}};
    EXPECT_FALSE(SampleStretchedReformatImage(stack, *stack.frames[0], path, 3, nullptr));
    EXPECT_TRUE(stack.log.empty());
}

} // namespace
