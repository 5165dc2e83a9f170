#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "study/OrthoCutLines.h"

namespace {

struct Lines {
    MPoint p[4];
};

Lines Cut(int32_t width, int32_t height, int32_t x, int32_t y, double angle)
{
    Lines lines;
    ComputeCutLines(width, height, x, y, angle, lines.p);
    return lines;
}

std::string Describe(const Lines& l)
{
    std::string s;
    for (const MPoint& p : l.p)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

bool operator==(const Lines& a, const Lines& b)
{
    return std::equal(std::begin(a.p), std::end(a.p), std::begin(b.p));
}

TEST(OrthoCutLines, KnownLines)
{
    struct Case {
        double angle;
        Lines expected;
    };
    const Case cases[] = {
        {0, {{{0, 256}, {511, 256}, {256, 0}, {256, 511}}}},
        {90, {{{256, 0}, {256, 511}, {511, 256}, {0, 256}}}},
        {180, {{{511, 256}, {0, 256}, {256, 511}, {256, 0}}}},
        {270, {{{256, 511}, {256, 0}, {0, 256}, {511, 256}}}},
        {30, {{{0, 108}, {511, 404}, {404, 0}, {108, 511}}}},
        {10, {{{0, 211}, {511, 301}, {301, 0}, {211, 511}}}},
        // 45 degrees: the crossings with x = 512 and y = 512 lie one pixel out.
        {45, {{{0, 0}, {512, 511}, {511, 0}, {0, 511}}}},
    };
    for (const Case& c : cases) {
        const Lines got = Cut(512, 512, 256, 256, c.angle);
        EXPECT_TRUE(got == c.expected) << c.angle << ": " << Describe(got);
    }
}

TEST(OrthoCutLines, AnglesAreReducedIntoOneTurnWithExactQuarters)
{
    const struct {
        double angle, reduced;
    } cases[] = {
        {0, 0},
        {30, 30},
        {360, 0},
        {370, 10},
        {720, 0},
        {810, 90},
        {-30, 330},
        {-90, 270},
        {-360, 0},
        {-450, 270},
        {359.5, 359.5},
        {-1e-300, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReduceOrthoAngle(c.angle), c.reduced) << c.angle;

    // Whole turns and negative angles give the lines of their reduced angle;
    // multiples of 90 stay on the exact horizontal and vertical lines.
    for (double angle : {370.0, -350.0, 1090.0}) // all 10 degrees
        EXPECT_TRUE(Cut(512, 512, 256, 256, angle) == Cut(512, 512, 256, 256, 10)) << angle;
    for (double angle : {360.0, -360.0, 720.0})
        EXPECT_TRUE(Cut(300, 200, 120, 80, angle) == Cut(300, 200, 120, 80, 0)) << angle;
    for (double angle : {450.0, -270.0})
        EXPECT_TRUE(Cut(300, 200, 120, 80, angle) == Cut(300, 200, 120, 80, 90)) << angle;
}

TEST(OrthoCutLines, ThePointIsClampedAndSizesBelowOneCountAsOne)
{
    EXPECT_TRUE(Cut(100, 50, -7, 80, 0) == (Lines{{{0, 49}, {99, 49}, {0, 0}, {0, 49}}}));
    EXPECT_TRUE(Cut(0, -3, 5, 5, 0) == (Lines{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
    // A tangent near a vertical direction stays finite.
    const Lines near = Cut(512, 512, 256, 256, 90 - 1e-12);
    for (const MPoint& p : near.p) {
        EXPECT_GE(p.x, -1);
        EXPECT_LE(p.x, 512);
        EXPECT_GE(p.y, -1);
        EXPECT_LE(p.y, 512);
    }
}

// Over random images, points and angles: the first line runs in the direction
// (cos a, sin a) on the screen and the second in (-sin a, cos a), both through
// the clamped point; every end lies on the image border (or one pixel beyond)
// and within 2.5 pixels of its ideal line.
TEST(OrthoCutLines, LinesFollowTheTurnedDirectionsOverRandomCases)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(2, 700);
    std::uniform_real_distribution<double> turn(-720.0, 720.0);
    for (int n = 0; n < 20000; ++n) {
        const int a = size(rng), b = size(rng);
        const int x = std::uniform_int_distribution<int>(-5, a + 5)(rng);
        const int y = std::uniform_int_distribution<int>(-5, b + 5)(rng);
        const double angle = n % 10 == 0 ? 90.0 * (n % 9 - 4) : turn(rng);
        const Lines l = Cut(a, b, x, y, angle);
        const double xc = std::clamp(x, 0, a - 1), yc = std::clamp(y, 0, b - 1);
        const double t = angle * std::numbers::pi / 180.0;
        const double dir[2][2] = {{std::cos(t), std::sin(t)}, {-std::sin(t), std::cos(t)}};
        for (int line = 0; line < 2; ++line) {
            const MPoint s = l.p[2 * line], e = l.p[2 * line + 1];
            const double dx = dir[line][0], dy = dir[line][1];
            for (const MPoint& p : {s, e}) {
                const double off = std::fabs((p.x - xc) * dy - (p.y - yc) * dx);
                ASSERT_LE(off, 2.5) << a << "x" << b << " (" << x << "," << y << ") " << angle << " "
                                    << Describe(l);
                const bool onBorder = p.x <= 0 || p.y <= 0 || p.x >= a - 1 || p.y >= b - 1;
                ASSERT_TRUE(onBorder) << Describe(l);
                ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x <= a && p.y <= b) << Describe(l);
            }
            ASSERT_GE((e.x - s.x) * dx + (e.y - s.y) * dy, 0.0) << angle << " " << Describe(l);
        }
    }
}

// On pixels whose columns are s rows wide the lines keep their angle and
// their right angle in mm: with X = x s and Y = y (in row spacings) the first
// line runs in (cos a, sin a) and the second in (-sin a, cos a), each end
// within 2.5 pixels of its ideal line and on the image border.
TEST(OrthoCutLines, NonSquarePixelsKeepTheAnglesInMillimetres)
{
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> size(2, 500);
    std::uniform_real_distribution<double> turn(-720.0, 720.0);
    for (const double scale : {0.5, 2.0}) {
        for (int n = 0; n < 4000; ++n) {
            const int a = size(rng), b = size(rng);
            const int x = std::uniform_int_distribution<int>(0, a - 1)(rng);
            const int y = std::uniform_int_distribution<int>(0, b - 1)(rng);
            const double angle = turn(rng);
            Lines l;
            ComputeCutLines(a, b, x, y, angle, l.p, scale);
            const double t = angle * std::numbers::pi / 180.0;
            const double dir[2][2] = {{std::cos(t), std::sin(t)}, {-std::sin(t), std::cos(t)}};
            for (int line = 0; line < 2; ++line) {
                const MPoint s = l.p[2 * line], e = l.p[2 * line + 1];
                const double dx = dir[line][0], dy = dir[line][1];
                for (const MPoint& p : {s, e}) {
                    const double off = std::fabs((p.x - x) * scale * dy - (p.y - y) * dx);
                    ASSERT_LE(off, 2.5 * std::max(scale, 1.0))
                        << scale << " " << a << "x" << b << " (" << x << "," << y << ") " << angle << " "
                        << Describe(l);
                    ASSERT_TRUE(p.x <= 0 || p.y <= 0 || p.x >= a - 1 || p.y >= b - 1) << Describe(l);
                }
                ASSERT_GE((e.x - s.x) * scale * dx + (e.y - s.y) * dy, 0.0) << angle << " " << Describe(l);
            }
        }
    }
    // Scale 1 is the square-pixel rule itself.
    Lines square, one;
    ComputeCutLines(300, 200, 120, 70, 33.0, square.p);
    ComputeCutLines(300, 200, 120, 70, 33.0, one.p, 1.0);
    EXPECT_EQ(Describe(square), Describe(one));
}

} // namespace
