/*
 * Tests for MCLineSegment: rasterizing a straight segment into a path of points from start to end,
 * tracing clamped circles, clearing and copying segments, and the free helpers for line angles,
 * clipping toward a point and checking loaded geometry against an image. Segments built by a
 * constructor already carry their path, so each test compares GetPath with known answers or checks
 * properties of it. The random test checks point count, unit steps and distance from the ideal
 * line over thousands of end pairs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "study/MCLineSegment.h"

namespace {

using Path = std::vector<MPoint>;

// Formats a path as "(x,y)" pairs for failure messages; an empty path gives an empty string.
std::string Describe(const Path& path)
{
    std::string s;
    for (const MPoint& p : path)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

TEST(LineSegment, RasterPathKnownAnswers)
{
    struct Case {
        MPoint a, b;
        Path path;
    };
    // Ends at most one apart on both axes give just the start point. Otherwise there is one point
    // per major-axis step, rounded to the nearest minor coordinate: for (0,0)-(5,2) the ideal y of
    // 0.4x gives 0.4, 0.8, 1.2 and 1.6, hence 0, 1, 1, 2. Swapping the ends reverses the path
    // exactly.
    const Case cases[] = {
        {{0, 0}, {1, 1}, {{0, 0}}},
        {{5, 5}, {6, 5}, {{5, 5}}},
        {{5, 5}, {5, 5}, {{5, 5}}},
        {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{3, 3}, {0, 0}, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        {{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {{5, 2}, {0, 0}, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {{0, 4}, {0, 0}, {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const MCLineSegment s(c.a, c.b);
        EXPECT_EQ(s.GetPath(), c.path) << Describe(s.GetPath());
    }
}

TEST(LineSegment, MinorAxisStepsUseSinglePrecision)
{
    // 13/22 * 11 is exactly 6.5 but 6.4999995 in single precision; 15/22 * 11
    // is 7.4999999 in double but 7.5 in single precision.
    const MCLineSegment s({0, 0}, {22, 11});
    // 22 major-axis steps give 23 points. Computing the ratio in double with halves rounding up
    // would move both checked points by one row, to 7 at index 13 and 7 at index 15.
    ASSERT_EQ(s.GetPathCount(), 23u);
    EXPECT_EQ(s.GetPath()[13], (MPoint{13, 6}));
    EXPECT_EQ(s.GetPath()[15], (MPoint{15, 8}));
    // Transposing the ends transposes every point, so the minor-axis arithmetic is the same
    // whichever axis is major.
    const MCLineSegment t({0, 0}, {11, 22}); // the same with the axes exchanged
    EXPECT_EQ(t.GetPath()[13], (MPoint{6, 13}));
    EXPECT_EQ(t.GetPath()[15], (MPoint{8, 15}));
}

TEST(LineSegment, RasterPathPropertiesOverRandomEnds)
{
    // The fixed seed makes the 3000 cases repeatable.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> coord(0, 600);
    for (int n = 0; n < 3000; ++n) {
        const MPoint a{coord(rng), coord(rng)};
        // Every seventh case sets b.x to a.x - 1, a.x or a.x + 1, forcing near-vertical lines and
        // sometimes the single-point case.
        const MPoint b{n % 7 == 0 ? a.x + (n % 3) - 1 : coord(rng), coord(rng)};
        const MCLineSegment s(a, b);
        const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
        if (dx <= 1 && dy <= 1) {
            ASSERT_EQ(s.GetPath(), Path{a});
            continue;
        }
        // For example dx = 300 and dy = 120 give 301 points.
        ASSERT_EQ(s.GetPathCount(), static_cast<uint32_t>(std::max(dx, dy) + 1));
        ASSERT_EQ(s.GetPath().front(), a);
        ASSERT_EQ(s.GetPath().back(), b);
        // When dx equals dy the y axis counts as major; both axes then step by one, so the checks
        // hold either way.
        const bool xMajor = dy < dx;
        for (size_t i = 1; i < s.GetPath().size(); ++i) {
            const MPoint p = s.GetPath()[i - 1], q = s.GetPath()[i];
            // Unit steps on the major axis, at most one on the minor axis.
            ASSERT_EQ(std::abs(xMajor ? q.x - p.x : q.y - p.y), 1);
            ASSERT_LE(std::abs(xMajor ? q.y - p.y : q.x - p.x), 1);
        }
        for (const MPoint& p : s.GetPath()) {
            // Within half a pixel of the ideal line (plus single-precision noise).
            const double ideal = xMajor ? a.y + double(p.x - a.x) * (b.y - a.y) / (b.x - a.x)
                                        : a.x + double(p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            // The 1e-4 allowance absorbs single-precision results such as 6.4999995 for an ideal
            // 6.5.
            ASSERT_LE(std::fabs((xMajor ? p.y : p.x) - ideal), 0.5 + 1e-4)
                << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ")";
        }
    }
}

TEST(LineSegment, ClearedEndsGiveNoPathAndTheConstructorRoundsCoordinates)
{
    MCLineSegment s({-1, 4}, {10, -1});
    EXPECT_EQ(s.GetStart(), (MPoint{0, 4})); // -1 * 1 + 0.5 truncates to 0
    EXPECT_EQ(s.GetEnd(), (MPoint{10, 0}));
    EXPECT_FALSE(s.GetPath().empty());

    // Each coordinate is multiplied by its scale, given 0.5 and truncated: 3 * 0.5 + 0.5 = 2 and 5
    // * 2.0 + 0.5 = 10.5, which becomes 10.
    const MCLineSegment scaled({3, 5}, {7, 9}, 0.5, 2.0);
    EXPECT_EQ(scaled.GetStart(), (MPoint{2, 10}));
    EXPECT_EQ(scaled.GetEnd(), (MPoint{4, 18}));

    // Unlike the constructor, SetEndPoints does not round -1 to 0, and a negative end leaves the
    // path empty.
    s.SetEndPoints({-1, 3}, {5, 5});
    EXPECT_TRUE(s.GetPath().empty());
    s.SetEndPoints({0, 3}, {5, 5});
    s.SetOwnerSegment(4);
    s.SetImageSize(30, 20);
    s.Annotations().SetImageSize(10, 10);
    s.Annotations().AddText("kept");
    // ClearPath resets the geometry (start (-1,-1), owner -1, image size 0) but keeps annotations.
    // Rasterize afterwards finds no ends, and only Clear empties the annotations.
    s.ClearPath();
    EXPECT_TRUE(s.GetPath().empty());
    EXPECT_EQ(s.GetStart(), (MPoint{-1, -1}));
    EXPECT_EQ(s.GetOwnerSegment(), -1);
    EXPECT_EQ(s.GetImageWidth(), 0);
    EXPECT_EQ(s.GetImageHeight(), 0);
    EXPECT_EQ(s.Annotations().GetItemCount(), 1);
    s.Rasterize();
    EXPECT_TRUE(s.GetPath().empty());
    s.Clear();
    EXPECT_EQ(s.Annotations().GetItemCount(), 0);

    // A default-constructed segment has no ends, no path and a column scale of 1.0.
    const MCLineSegment cleared;
    EXPECT_FALSE(cleared.HasEndPoints());
    EXPECT_TRUE(cleared.GetPath().empty());
    EXPECT_EQ(cleared.GetColumnScale(), 1.0);
}

TEST(LineSegment, CopyKeepsGeometryButNotAnnotations)
{
    MCLineSegment s({2, 3}, {40, 20});
    s.SetColumnScale(1.75);
    s.SetOwnerSegment(2);
    s.SetImageSize(41, 12);
    s.Annotations().SetImageSize(41, 12);
    s.Annotations().AddText("note");
    s.Annotations().Items()[0]->SetSelected(false);
    // The copy carries path, column scale, owner and image size, but starts with an empty
    // annotation list.
    const MCLineSegment copy(s);
    EXPECT_EQ(copy.GetPath(), s.GetPath());
    EXPECT_EQ(copy.GetColumnScale(), 1.75);
    EXPECT_EQ(copy.GetOwnerSegment(), 2);
    EXPECT_EQ(copy.GetImageWidth(), 41);
    EXPECT_EQ(copy.GetImageHeight(), 12);
    EXPECT_EQ(copy.Annotations().GetItemCount(), 0);

    const int32_t id = s.Annotations().Items()[0]->GetId();
    EXPECT_EQ(s.Annotations().FindAnnotation(id), s.Annotations().Items()[0]);
    // Only one annotation exists, so an id 1000 higher finds nothing.
    EXPECT_EQ(s.Annotations().FindAnnotation(id + 1000), nullptr);
    s.Annotations().SelectAnnotation(s.Annotations().Items()[0]);
    EXPECT_TRUE(s.Annotations().Items()[0]->IsSelected());
    // Selecting nullptr deselects the item that was selected.
    s.Annotations().SelectAnnotation(nullptr);
    EXPECT_FALSE(s.Annotations().Items()[0]->IsSelected());
}

// The path starts and ends at the top of the circle (clamped to the image).
void ExpectClosedAndConnected(const MCLineSegment& c, int maxX, int maxY)
{
    ASSERT_GT(c.GetPath().size(), 4u);
    // GetEnd may lie outside the image (see the clamped circle), so the expected first and last
    // point is the end clamped to 0..max on each axis.
    const MPoint top{std::clamp(c.GetEnd().x, 0, maxX), std::clamp(c.GetEnd().y, 0, maxY)};
    EXPECT_EQ(c.GetPath().front(), top);
    EXPECT_EQ(c.GetPath().back(), top);
    // Neighbouring points must differ and move at most one on each axis: an 8-connected trace with
    // no repeats.
    for (size_t i = 1; i < c.GetPath().size(); ++i) {
        const MPoint p = c.GetPath()[i - 1], q = c.GetPath()[i];
        EXPECT_NE(p, q);
        EXPECT_LE(std::abs(q.x - p.x), 1) << i;
        EXPECT_LE(std::abs(q.y - p.y), 1) << i;
    }
    for (const MPoint& p : c.GetPath()) {
        EXPECT_TRUE(p.x >= 0 && p.x <= maxX && p.y >= 0 && p.y <= maxY);
    }
}

TEST(LineSegment, CirclesAreClosedEightConnectedAndClamped)
{
    for (int r : {1, 2, 5, 10, 37, 100}) {
        // The last two arguments are the inclusive limits the traced points are clamped to, the
        // same maxX and maxY passed to ExpectClosedAndConnected.
        const MCLineSegment c({150, 150}, r, 299, 299);
        SCOPED_TRACE(r);
        EXPECT_TRUE(c.IsCircle());
        EXPECT_EQ(c.GetRadius(), r);
        EXPECT_EQ(c.GetStart(), (MPoint{150, 150}));
        // The end of a circle is its top point, the centre's y minus the radius.
        EXPECT_EQ(c.GetEnd(), (MPoint{150, 150 - r}));
        ExpectClosedAndConnected(c, 299, 299);
        for (const MPoint& p : c.GetPath())
            EXPECT_LT(std::fabs(std::hypot(p.x - 150.0, p.y - 150.0) - r), 1.5);
        // Every column of the circle is visited on both halves.
        EXPECT_GE(c.GetPath().size(), static_cast<size_t>(4 * r));
    }
    // A circle reaching over the image border stays inside it.
    const MCLineSegment clamped({5, 5}, 20, 63, 63);
    // Centre (5,5) with radius 20 puts the top at y = -15; only the path is clamped into 0..63.
    EXPECT_EQ(clamped.GetEnd(), (MPoint{5, -15})); // the end itself is not clamped
    ExpectClosedAndConnected(clamped, 63, 63);
    // A negative radius traces nothing.
    EXPECT_TRUE(MCLineSegment({5, 5}, -3, 63, 63).GetPath().empty());
    // A copy of a circle keeps its traced path.
    const MCLineSegment c({150, 150}, 10, 299, 299);
    // Copying a circle carries its traced path, as copying a line does.
    EXPECT_EQ(MCLineSegment(c).GetPath(), c.GetPath());
}

TEST(LineSegment, ReformatWidthIsTheSameInBothDirections)
{
    struct Case {
        MPoint a, b;
        int width;
    };
    // The line cases agree with the Euclidean length plus one: hypot(299, 399) is about 498.6,
    // giving 500, in either direction, and coincident ends give 1.
    const Case cases[] = {
        {{0, 0}, {9, 0}, 10},
        {{9, 0}, {0, 0}, 10},
        {{0, 0}, {299, 399}, 500},
        {{299, 399}, {0, 0}, 500},
        {{0, 399}, {299, 0}, 500},
        {{4, 4}, {4, 4}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MCLineSegment(c.a, c.b).GetReformatWidth(), c.width);
    EXPECT_EQ(MCLineSegment({50, 50}, 10, 99, 99).GetReformatWidth(), 63);
}

TEST(LineSegment, LineAngles)
{
    // Angles are measured with y growing downward, so a point straight above gives +90, one below
    // gives -90, and coincident points give 0.
    EXPECT_EQ(GetLineAngle(0, 0, 10, 0), 0.0);
    EXPECT_EQ(GetLineAngle(0, 0, 0, -10), 90.0);
    EXPECT_EQ(GetLineAngle(0, 0, 0, 10), -90.0);
    EXPECT_EQ(GetLineAngle(3, 3, 3, 3), 0.0);
    EXPECT_NEAR(GetLineAngle(0, 0, -10, 10), -135.0, 1e-12);

    struct Case {
        MPoint a, b, c;
        double degrees;
    };
    // This is the angle at a from the ray a-b to point c, counted toward the upper side, from 0 to
    // 360. For example, c 10 right and 10 below the ray's end gives 315, and a degenerate ray with
    // a == b gives 0.
    const Case cases[] = {
        {{0, 0}, {10, 0}, {10, -10}, 45.0},
        {{0, 0}, {10, 0}, {0, -10}, 90.0},
        {{0, 0}, {10, 0}, {0, 10}, 270.0},
        {{0, 0}, {10, 0}, {-5, 0}, 180.0},
        {{0, 0}, {10, 0}, {7, 0}, 0.0},
        {{0, 0}, {0, -10}, {-10, 0}, 90.0},
        {{5, 5}, {5, 5}, {9, 9}, 0.0},
        {{2, 3}, {12, 3}, {12, 13}, 315.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GetAngleFromLine(c.a, c.b, c.c), c.degrees, 1e-9) << c.c.x << "," << c.c.y;
}

TEST(LineSegment, ClipTowardAnInsidePoint)
{
    struct Case {
        MPoint end, p;
        MPoint clipped;
    };
    // Image 200 x 80.
    const Case cases[] = {
        {{100, 110}, {100, 60}, {100, 79}},
        {{100, 10}, {100, 60}, {100, 10}},
        {{-20, 60}, {30, 60}, {0, 60}},
        {{250, 70}, {150, 20}, {199, 44}},
        {{50, -30}, {50, 30}, {50, 0}},
        {{-10, -10}, {10, 10}, {0, 0}},
        {{-40, 100}, {20, 40}, {0, 60}},
        {{260, -20}, {180, 60}, {199, 41}},
    };
    // An end outside 200 x 80 is moved along the line toward p to the first place inside; an
    // inside end is returned unchanged. For (250,70) toward (150,20), x = 199 is reached at t =
    // 0.51, where y = 70 - 25.5 = 44.5, truncated to 44.
    for (const Case& c : cases) {
        EXPECT_EQ(ClipTowardPoint(c.end, c.p, 200, 80), c.clipped) << c.end.x << "," << c.end.y;
    }
}

// Lines that come from files may reach past the image: ends clipped toward a
// point outside it still land inside, and the check for loaded lines refuses
// ends outside the image and radii beyond its extent.
TEST(LineSegment, LinesFromOutsideStayInsideTheImage)
{
    const struct {
        MPoint end, p;
    } outside[] = {{{-50, 300}, {-5, 120}}, {{400, -9}, {250, 40}}, {{3, 3}, {-100000, 5}},
        {{2147483647, -2147483647 - 1}, {100, 40}}};
    // These cases include a p far outside the image and ends at the 32-bit extremes; the result
    // must still land within 0..199 by 0..79.
    for (const auto& c : outside) {
        const MPoint q = ClipTowardPoint(c.end, c.p, 200, 80);
        EXPECT_TRUE(q.x >= 0 && q.x < 200 && q.y >= 0 && q.y < 80) << q.x << "," << q.y;
    }

    // Line ends must lie in [0, width) by [0, height).
    EXPECT_TRUE(MCLineSegment::FitsImage({0, 0}, {199, 79}, false, 0, 200, 80));
    EXPECT_FALSE(MCLineSegment::FitsImage({0, 0}, {200, 79}, false, 0, 200, 80));
    EXPECT_FALSE(MCLineSegment::FitsImage({-1, 0}, {10, 10}, false, 0, 200, 80));
    // For a circle only the centre and radius are checked. At centre (100,40) in 200 x 80 a radius
    // of 280 passes and 281 does not, a negative radius fails, and a centre on row 80 fails.
    EXPECT_TRUE(MCLineSegment::FitsImage({100, 40}, {0, 0}, true, 280, 200, 80));
    EXPECT_FALSE(MCLineSegment::FitsImage({100, 40}, {0, 0}, true, 281, 200, 80));
    EXPECT_FALSE(MCLineSegment::FitsImage({100, 40}, {0, 0}, true, -1, 200, 80));
    EXPECT_FALSE(MCLineSegment::FitsImage({100, 80}, {0, 0}, true, 5, 200, 80));

    // A radius whose square overflows 32 bits still traces a closed, clamped
    // path along the image border.
    const MCLineSegment big({100, 40}, 70000, 199, 79);
    ASSERT_FALSE(big.GetPath().empty());
    // The first and last point are equal, so the trace stays closed after clamping.
    EXPECT_EQ(big.GetPath().front(), big.GetPath().back());
    for (const MPoint& p : big.GetPath())
        ASSERT_TRUE(p.x >= 0 && p.x <= 199 && p.y >= 0 && p.y <= 79);
}

} // namespace
