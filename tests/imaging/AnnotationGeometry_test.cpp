/*
 * Checks the annotation geometry helpers against worked answers. The tests cover segment angles,
 * vertex angles, the corners of a widened segment, point-in-quad hits, and distances with their
 * labels. Screen y grows downward, so a segment pointing up the screen has a positive angle.
 * Vertex angles are also checked against an independent dot-product formula on random points. The
 * quad cases show each corner coordinate being truncated toward zero. Distance labels are expected
 * to take DICOM's order of row spacing, then column spacing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "imaging/AnnotationGeometry.h"
#include "imaging/DistanceLabel.h"

namespace {

// With y downward, (0,0)→(0,-10) is 90 and (0,0)→(0,10) is -90. Coincident points give 0. The
// shifted case has dx 17 and dy -17, so it gives 45 whatever the start point.
TEST(AnnotationGeometry, SegmentAngleKnownAnswers)
{
    struct Case {
        MPoint a, b;
        double degrees;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, 0.0},
        {{0, 0}, {0, -10}, 90.0},
        {{0, 0}, {0, 10}, -90.0},
        {{0, 0}, {-10, 0}, 180.0},
        {{5, 5}, {5, 5}, 0.0},
        {{0, 0}, {10, -10}, 45.0},
        {{0, 0}, {10, 10}, -45.0},
        {{0, 0}, {-10, 10}, -135.0},
        {{3, 4}, {3 + 17, 4 - 17}, 45.0},
        {{0, 0}, {-10, -10}, 135.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GetSegmentAngle(c.a, c.b), c.degrees, 1e-12) << c.b.x << "," << c.b.y;
    }
    // Vertical directions are exact.
    EXPECT_EQ(GetSegmentAngle({7, 9}, {7, 1}), 90.0);
    EXPECT_EQ(GetSegmentAngle({7, 1}, {7, 9}), -90.0);
}

// The angle at a between the rays to b and c is unsigned and runs 0..180: b=(10,0) gives 45 with c
// either above or below the x axis. A ray of zero length gives 0.
TEST(AnnotationGeometry, VertexAngleKnownAnswersAndDotProductOracle)
{
    struct Case {
        MPoint a, b, c;
        double degrees;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, {0, 10}, 90.0},
        {{0, 0}, {10, 0}, {-10, 0}, 180.0},
        {{0, 0}, {10, 0}, {10, 10}, 45.0},
        {{0, 0}, {10, 0}, {10, -10}, 45.0},
        {{0, 0}, {0, 10}, {10, 10}, 45.0},
        {{5, 5}, {15, 5}, {5, -5}, 90.0},
        {{0, 0}, {0, 0}, {10, 3}, 0.0},
        {{0, 0}, {10, 0}, {0, 0}, 0.0},
        {{0, 0}, {10, 0}, {20, 0}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GetVertexAngle(c.a, c.b, c.c), c.degrees, 1e-9)
            << "(" << c.b.x << "," << c.b.y << ") (" << c.c.x << "," << c.c.y << ")";
    }

    // Independent formula: the angle between two vectors from their dot product.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(-300, 300);
    for (int i = 0; i < 2000; ++i) {
        const MPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)}, c{coord(rng), coord(rng)};
        // A point equal to a gives a zero-length vector, and the oracle would then divide by zero.
        if (a == b || a == c)
            continue;
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
        const double cosine = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
        // Rounding can push the cosine a hair past ±1, where acos returns NaN.
        const double expected = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / std::numbers::pi;
        ASSERT_NEAR(GetVertexAngle(a, b, c), expected, 1e-6);
    }
}

TEST(AnnotationGeometry, SegmentQuadCornersTruncateTowardZero)
{
    struct Case {
        MPoint p0, p1;
        int width;
        MPoint quad[4];
    };
    const Case cases[] = {
        {{10, 10}, {110, 10}, 20, {{10, 0}, {110, 0}, {110, 20}, {10, 20}}},
        // sin(180 degrees) is 1.2e-15, not 0: 10 - 1.2e-15 truncates to 9.
        {{110, 10}, {10, 10}, 20, {{110, 20}, {9, 20}, {10, 0}, {110, 0}}},
        {{10, 10}, {10, 110}, 20, {{20, 10}, {20, 110}, {0, 110}, {0, 10}}},
        {{0, 0}, {10, 10}, 20, {{7, -7}, {17, 2}, {2, 17}, {-7, 7}}},
        {{10, 10}, {110, 10}, 0, {{10, 10}, {110, 10}, {110, 10}, {10, 10}}},
        {{10, 10}, {110, 10}, 15, {{10, 2}, {110, 2}, {110, 17}, {10, 17}}},
    };
    for (const Case& c : cases) {
        MPoint quad[4];
        ASSERT_TRUE(BuildSegmentQuad(c.p0, c.p1, c.width, quad));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(quad[i], c.quad[i]) << "corner " << i << " of (" << c.p0.x << "," << c.p0.y << ")-("
                                          << c.p1.x << "," << c.p1.y << ") width " << c.width;
        }
    }
    // A zero-length segment has no direction, so the call fails and leaves the output corners as
    // they were.
    MPoint untouched[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    EXPECT_FALSE(BuildSegmentQuad({4, 4}, {4, 4}, 20, untouched));
    EXPECT_EQ(untouched[2], (MPoint{5, 6}));
}

// The diamond is the quad from the 45-degree case. Corners and edge points count as inside.
TEST(AnnotationGeometry, PointInQuadIncludesCornersAndEdges)
{
    const MPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const MPoint diamond[4] = {{7, -7}, {17, 2}, {2, 17}, {-7, 7}};
    struct Case {
        const MPoint* quad;
        MPoint p;
        bool inside;
    };
    const Case cases[] = {
        {square, {5, 5}, true},
        {square, {0, 0}, true},
        {square, {5, 0}, true},
        {square, {10, 7}, true},
        {square, {11, 5}, false},
        {square, {-1, -1}, false},
        {square, {5, 11}, false},
        {diamond, {5, 5}, true},
        {diamond, {0, 0}, true},
        {diamond, {-5, -5}, false},
        {diamond, {15, 15}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPointInQuad(c.p, c.quad), c.inside) << c.p.x << "," << c.p.y;
}

// MeasureDistance scales dx by the first spacing and dy by the second: 40×0.25 = 10 and 40×0.5 =
// 20. GetPixelDistance gives whole pixels, so √5 comes out as 2.
TEST(AnnotationGeometry, DistancesScaleEachAxisByItsOwnSpacing)
{
    EXPECT_DOUBLE_EQ(MeasureDistance(0, 0, 40, 0, 0.25, 0.5), 10.0);
    EXPECT_DOUBLE_EQ(MeasureDistance(0, 0, 0, 40, 0.25, 0.5), 20.0);
    EXPECT_DOUBLE_EQ(MeasureDistance(0, 0, 30, 40, 1.0, 1.0), 50.0);
    EXPECT_EQ(GetPixelDistance({0, 0}, {1, 1}), 1.0);
    EXPECT_EQ(GetPixelDistance({10, 10}, {40, 50}), 50.0);
    EXPECT_EQ(GetPixelDistance(0, 0, 1, 2), 2.0); // 2.236
    EXPECT_EQ(GetPixelDistance(0, 0, 3, 3), 4.0); // 4.243
}

// Each label is padded with one blank on each side. Millimetres and centimetres show two decimals;
// pixels show a whole number. In the 42.72 case, dx is 30×0.5 = 15 and dy is 40×1 = 40, and
// √(225+1600) ≈ 42.72. Unit 7 is not a known unit and falls back to pixels.
TEST(DistanceLabel, DicomOrderSpacingsAndUnits)
{
    // Pixel Spacing is (row spacing, column spacing): x uses the column spacing.
    struct Case {
        MPoint a, b;
        double rowSpacing, columnSpacing;
        int unit;
        const char* label;
    };
    const Case cases[] = {
        {{0, 0}, {40, 0}, 0.25, 0.25, kUnitMillimetre, " 10.00mm "},
        {{0, 0}, {40, 0}, 0.5, 0.25, kUnitMillimetre, " 10.00mm "},
        {{0, 0}, {0, 40}, 0.5, 0.25, kUnitMillimetre, " 20.00mm "},
        {{0, 0}, {30, 40}, 1.0, 0.5, kUnitMillimetre, " 42.72mm "},
        {{0, 0}, {30, 40}, 0.0, 0.25, kUnitMillimetre, " 50.00mm "}, // a zero spacing: both 1
        {{0, 0}, {30, 40}, 1.0, 1.0, kUnitCentimetre, " 5.00cm "},
        {{0, 0}, {0, 40}, 0.5, 0.25, kUnitCentimetre, " 2.00cm "},
        {{0, 0}, {30, 40}, 0.5, 0.25, kUnitPixel, " 50px "},
        {{0, 0}, {1, 1}, 0.5, 0.25, 7, " 1px "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDistanceLabel(c.a, c.b, c.rowSpacing, c.columnSpacing, c.unit), QString(c.label));
    // Takes its spacings in the same row-then-column order as the label, so x uses 0.25.
    EXPECT_DOUBLE_EQ(MeasureDistanceMm({0, 0}, {40, 0}, 0.5, 0.25), 10.0);
}

} // namespace
