// Points and font dialog heights, and the rounding of MulDiv they rest on.

#include "platform/FontUnits.h"

#include <gtest/gtest.h>

namespace {

// Tests MulDiv against a table of rows, each giving a, b, c and the expected result, then the
// point and font-height conversions that rest on it. The rows expect halves rounded away from
// zero, a product beyond 32 bits (100000 x 100000) still divided correctly, and a zero divisor
// giving -1.
struct MulDivCase {
    const char* pszName;
    int32_t a, b, c, result;
};

class MulDivTest : public testing::TestWithParam<MulDivCase> { };

TEST_P(MulDivTest, RoundsHalvesAwayFromZero)
{
    const MulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, MulDivTest,
    testing::Values(MulDivCase{"exact", 12, 96, 72, 16}, MulDivCase{"down", 10, 96, 72, 13},
        MulDivCase{"up", 11, 96, 72, 15}, MulDivCase{"half up", 3, 1, 2, 2},
        MulDivCase{"negative half", -3, 1, 2, -2}, MulDivCase{"negative divisor", 3, 1, -2, -2},
        MulDivCase{"large product", 100000, 100000, 100000, 100000}, MulDivCase{"no divisor", 5, 5, 0, -1}),
    [](const testing::TestParamInfo<MulDivCase>& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so a row named
        // "half up" is reported as half_up.
        std::string name = info.param.pszName;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(FontUnits, PointsAndHeightsAtTheScreensResolution)
{
    // At 96 dpi, 12 points is 12 x 96 / 72 = 16 pixels, given as the negative height -16; the
    // inverse takes -16 back to 12.
    EXPECT_EQ(FontHeightFromPoints(12, 96), -16);
    EXPECT_EQ(FontPointsFromHeight(-16, 96), 12);
    EXPECT_EQ(FontHeightFromPoints(12, 120), -20);
    EXPECT_EQ(FontPointsFromHeight(-20, 120), 12);
    // Every size of the automatic annotation sizes comes back unchanged at 96 dpi.
    for (int nPoints = 1; nPoints <= 96; ++nPoints)
        EXPECT_EQ(FontPointsFromHeight(FontHeightFromPoints(nPoints, 96), 96), nPoints) << nPoints;
}

} // namespace
