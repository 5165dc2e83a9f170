// Known answers for each window-to-8-bit rule and for the shared table builder.
#include "imaging/WindowTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LevelCase {
    const char* name;
    MWindowRange range;
    WindowProduct product;
    int64_t value;
    int expected;
};

TEST(WindowTable, LevelsOfEachRuleMatchTheirKnownAnswers)
{
    const MWindowRange raw = RawImageWindowRange(2048, 4096);
    EXPECT_EQ(raw.nLow, 1);
    EXPECT_EQ(raw.nHigh, 4096);
    const MWindowRange bitmap16 = BitmapWindowRange(1000, 400, 0, 4000);
    EXPECT_EQ(bitmap16.nLow, 801);
    EXPECT_EQ(bitmap16.nHigh, 1200);
    const MWindowRange bitmap24 = BitmapWindowRange(128, 256, 0, 255);
    EXPECT_EQ(bitmap24.nLow, 1);
    EXPECT_EQ(bitmap24.nHigh, 256);
    const MWindowRange layer8 = LayerWindowRange(128, 256, 0, 255);
    EXPECT_EQ(layer8.nLow, 1);
    EXPECT_EQ(layer8.nHigh, 257);
    const MWindowRange layer16 = LayerWindowRange(2048, 4096, 0, 4095);
    EXPECT_EQ(layer16.nLow, 1);
    EXPECT_EQ(layer16.nHigh, 4097);

    const LevelCase cases[] = {
        {"raw 0", raw, WindowProduct::kSingle, 0, 0},
        {"raw 1", raw, WindowProduct::kSingle, 1, 0},
        {"raw 2048", raw, WindowProduct::kSingle, 2048, 127},
        {"raw 4096", raw, WindowProduct::kSingle, 4096, 255},
        {"raw 60000", raw, WindowProduct::kSingle, 60000, 255},
        {"bitmap16 801", bitmap16, WindowProduct::kDouble, 801, 0},
        {"bitmap16 0", bitmap16, WindowProduct::kDouble, 0, 0},
        {"bitmap16 1200", bitmap16, WindowProduct::kDouble, 1200, 255},
        {"bitmap24 255", bitmap24, WindowProduct::kSingle, 255, 254},
        {"bitmap24 128", bitmap24, WindowProduct::kSingle, 128, 127},
        {"bitmap24 1", bitmap24, WindowProduct::kSingle, 1, 0},
        {"layer8 1", layer8, WindowProduct::kSingle, 1, 0},
        {"layer8 255", layer8, WindowProduct::kSingle, 255, 253},
        {"layer16 4095", layer16, WindowProduct::kDouble, 4095, 255},
        {"layer16 2048", layer16, WindowProduct::kDouble, 2048, 127},
        {"layer16 1", layer16, WindowProduct::kDouble, 1, 0},
        // The precision of the product by 255 shows: 5/6 * 255 lands on either side of 212.5.
        {"single 6 of 1..7", {1, 7}, WindowProduct::kSingle, 6, 213},
        {"double 6 of 1..7", {1, 7}, WindowProduct::kDouble, 6, 212},
        {"single 1800", {-1000, 3000}, WindowProduct::kSingle, 1800, 179},
        {"double 1800", {-1000, 3000}, WindowProduct::kDouble, 1800, 178},
        {"equal limits give the value", {40, 40}, WindowProduct::kSingle, 77, 77},
        {"equal limits clamp", {40, 40}, WindowProduct::kSingle, 300, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowLevel(c.value, c.range, c.product), c.expected) << c.name;
}

TEST(WindowTable, NarrowRawWindowsInvertInTwoSteps)
{
    for (int32_t width : {0, 1}) {
        const MWindowRange r = RawImageWindowRange(100, width);
        EXPECT_EQ(r.nHigh - r.nLow, -1) << width;
        EXPECT_EQ(WindowLevel(100, r, WindowProduct::kSingle), 255);
        EXPECT_EQ(WindowLevel(101, r, WindowProduct::kSingle), 0);
    }
}

TEST(WindowTable, BitmapRangeNeverCollapses)
{
    // Width 1: lo = c + 1 > hi = c; lo' is the smaller, hi' the larger.
    MWindowRange r = BitmapWindowRange(50, 1, 0, 255);
    EXPECT_EQ(r.nLow, 50);
    EXPECT_EQ(r.nHigh, 51);
    // A window above the samples: lo' follows the maximum - 1, hi' stays above it.
    r = BitmapWindowRange(5000, 10, 0, 300);
    EXPECT_EQ(r.nLow, 299);
    EXPECT_EQ(r.nHigh, 5005);
    // Width 0 (lo = c + 1, hi = c): hi' would equal lo' and moves one up.
    r = BitmapWindowRange(10, 0, 0, 255);
    EXPECT_EQ(r.nLow, 10);
    EXPECT_EQ(r.nHigh, 11);
    // A window below the samples: hi' is at least min + 1.
    r = BitmapWindowRange(-500, 10, 100, 200);
    EXPECT_EQ(r.nHigh, 101);
}

TEST(WindowTable, LayerRangeKeepsItsUpperLimitAboveTheLower)
{
    // a = b = 0 (centre -1, width 1): hi moves one up.
    MWindowRange r = LayerWindowRange(-1, 1, -5, 5);
    EXPECT_EQ(r.nLow, 0);
    EXPECT_EQ(r.nHigh, 1);
    // The layer's upper limit lies one above the bitmap's for the same window.
    r = LayerWindowRange(1000, 400, 0, 4000);
    EXPECT_EQ(r.nLow, 801);
    EXPECT_EQ(r.nHigh, 1201);
}

TEST(WindowTable, TableBuilderCoversAnOffsetRangeAndInverts)
{
    const MWindowRange r = BitmapWindowRange(1000, 400, 0, 4000);
    std::vector<uint8_t> table(401), inverted(401);
    BuildWindowTable(table.data(), 800, table.size(), r, WindowProduct::kDouble, false);
    BuildWindowTable(inverted.data(), 800, inverted.size(), r, WindowProduct::kDouble, true);
    EXPECT_EQ(table[0], 0); // 800
    EXPECT_EQ(table[400], 255); // 1200
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i], WindowLevel(800 + int64_t(i), r, WindowProduct::kDouble));
        ASSERT_EQ(inverted[i], 255 - table[i]);
        if (i) {
            ASSERT_GE(table[i], table[i - 1]);
        }
    }
}

} // namespace
