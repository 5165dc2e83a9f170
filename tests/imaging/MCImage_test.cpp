// MCImage: ownership of its block and the operations that replace it.
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MCImage, ConstructorsCopiesAndAccessors)
{
    // The samples span 1000..3000, so the constructor derives the window itself, and these bounds
    // give a width of 2001.
    const uint16_t samples[4] = {1000, 3000, 2000, 1500};
    MCImage image(samples, 2, 2, 16, false, 0, 0);
    ASSERT_TRUE(image.GetRawImage());
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 2);
    // 58 is the 50-byte header plus four 2-byte samples.
    EXPECT_EQ(image.GetSize(), 58u);
    EXPECT_EQ(image.GetColorMap(), kColorMapGray);
    EXPECT_EQ(+image.GetRawImage()->nWindowWidth, 2001);

    // The colour map is changed before copying so that the check below shows the copy carries the
    // map over, not just the block.
    image.SetColorMap(kColorMapNone);
    MCImage copy(image);
    EXPECT_NE(copy.GetRawImage(), image.GetRawImage());
    EXPECT_EQ(std::memcmp(copy.GetRawImage(), image.GetRawImage(), 58), 0);
    EXPECT_EQ(copy.GetColorMap(), kColorMapNone);
    copy.GetPixels()[0] = 0;
    EXPECT_NE(image.GetPixels()[0], 0) << "copies are deep";

    // An image without a block answers every query with zero, null or false instead of failing.
    MCImage none(MRawImagePtr{});
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetPixels(), nullptr);
    EXPECT_FALSE(none.HasColorPalette());
    EXPECT_EQ(none.ConvertTo24Bit(), 0u);

    // At 16 bits pixels are required, so null pixels leave the image with no block at all.
    MCImage noPixels(nullptr, 2, 2, 16, false, 0, 0);
    EXPECT_EQ(noPixels.GetRawImage(), nullptr);
}

TEST(MCImage, CreateImageByDepth)
{
    // A 12-bit depth and a zero width are both refused, with no image returned.
    EXPECT_FALSE(CreateImage(4, 4, 12, 0));
    EXPECT_FALSE(CreateImage(0, 4, 8, 0));
    auto image = CreateImage(3, 2, 16, 7);
    ASSERT_TRUE(image);
    // 62 is 50 header bytes plus six 2-byte samples, and the fill value 7 shows up in the first
    // pixel byte.
    EXPECT_EQ(image->GetSize(), 62u);
    EXPECT_EQ(image->GetPixels()[0], 7);
    for (int bits : {8, 24, 32})
        EXPECT_EQ(CreateImage(2, 2, bits, 0)->GetRawImage()->nBitsPerPixel, bits);
}

TEST(MCImage, ConvertTo24BitReplacesOrKeeps)
{
    auto image = CreateImage(2, 2, 32, 0);
    // ConvertTo24Bit returns the size of the new block: 50 plus four 3-byte pixels gives 62.
    EXPECT_EQ(image->ConvertTo24Bit(), 62u);
    EXPECT_EQ(+image->GetRawImage()->nBitsPerPixel, 24);
    EXPECT_EQ(image->ConvertTo24Bit(), 62u) << "24 bits stay";

    MCImage odd(nullptr, 2, 2, 12, false, 0, 0);
    const _MRAWIMAGE* before = odd.GetRawImage();
    // A depth with no 24-bit conversion returns 0 and keeps the same block pointer.
    EXPECT_EQ(odd.ConvertTo24Bit(), 0u);
    EXPECT_EQ(odd.GetRawImage(), before);
}

TEST(MCImage, FailedReplacementsKeepTheOldBlock)
{
    auto image = CreateImage(4, 3, 8, 0);
    const _MRAWIMAGE* before = image->GetRawImage();
    // Each failing call here (a negative width, a paste wider than the target, a null palette)
    // must leave the original block in place.
    EXPECT_FALSE(image->ResizeCanvas(-1, 3, 0));
    EXPECT_EQ(image->GetRawImage(), before);
    auto wide = CreateImage(5, 3, 8, 0);
    EXPECT_FALSE(image->PasteAt(*wide, 0));
    EXPECT_EQ(image->GetRawImage(), before);
    EXPECT_FALSE(image->ConvertTo8Bit(nullptr));
    EXPECT_EQ(image->GetRawImage(), before);
    // An 8-bit block carries a 1024-byte palette after its header, so its 12 pixel bytes start at
    // 1074.
    EXPECT_EQ(image->GetSize(), 1074u + 12);

    auto narrow = CreateImage(2, 3, 8, 0);
    std::memset(narrow->GetPixels(), 5, 6);
    // The 2-wide paste at column 2 covers columns 2 and 3 of every row, so column 3 takes 5 while
    // column 1 keeps 0.
    EXPECT_TRUE(image->PasteAt(*narrow, 2));
    EXPECT_EQ(image->GetPixels()[3], 5);
    EXPECT_EQ(image->GetPixels()[1], 0);
    EXPECT_TRUE(image->ResizeCanvas(6, 6, 0));
    // A 6x6 canvas holds 36 pixel bytes after the same 1074-byte prefix.
    EXPECT_EQ(image->GetSize(), 1074u + 36);
}

} // namespace
