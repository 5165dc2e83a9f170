#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "study/MCPanoramicLine.h"
#include "study/MCPanoramicLineList.h"
#include "study/MprLinesFile.h"
#include "tests/study/PolylineSupport.h"

#include <QBuffer>

namespace {

using linetest::Polyline;
using Path = std::vector<MPoint>;

// Owners of the line's paraxials, in list order.
std::vector<int64_t> Owners(const MCPanoramicLine& line)
{
    std::vector<int64_t> owners;
    for (const auto& p : line.Paraxials().Items())
        owners.push_back(p->GetOwnerSegment());
    return owners;
}

// A polyline (0,0)-(10,0)-(20,0)-(30,0) built by AddPoint, with paraxials every
// 5 raster points on each segment.
MCPanoramicLine ThreeSegmentLine()
{
    MCPanoramicLine line;
    EXPECT_TRUE(line.StartLine({0, 40}, {10, 40}));
    EXPECT_TRUE(line.AddPoint({20, 40}));
    EXPECT_TRUE(line.AddPoint({30, 40}));
    for (const auto& s : line.Segments())
        line.CreateParaxialLines(s.get(), 100, 80, 5, 10);
    return line;
}

TEST(PanoramicLine, AppendedSegmentsDoNotRepeatTheJoint)
{
    MCPanoramicLine line;
    EXPECT_FALSE(line.AddPoint({5, 5}));
    ASSERT_TRUE(line.StartLine({0, 0}, {10, 0}));
    ASSERT_TRUE(line.AddPoint({20, 0}));
    ASSERT_EQ(line.Segments().size(), 2u);
    EXPECT_EQ(line.Segments()[1]->GetStart(), (MPoint{11, 0}));
    EXPECT_EQ(line.GetPathLength(), 21);
    MPoint p;
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(line.GetPathPoint(i, p));
        EXPECT_EQ(p, (MPoint{i, 0}));
    }
    EXPECT_FALSE(line.GetPathPoint(21, p));
    EXPECT_FALSE(line.GetPathPoint(-1, p));

    // One pixel past the end: a one-point segment at that point.
    ASSERT_TRUE(line.AddPoint({21, 1}));
    EXPECT_EQ(line.Segments().back()->GetPath(), (Path{{21, 1}}));
    // A diagonal continuation starts at the raster point after the joint.
    ASSERT_TRUE(line.AddPoint({25, 5}));
    EXPECT_EQ(line.Segments().back()->GetStart(), (MPoint{22, 2}));
}

TEST(PanoramicLine, StartLineAndSetFirstSegmentReplaceEverything)
{
    MCPanoramicLine line = ThreeSegmentLine();
    line.SetShift(3, 0);
    ASSERT_FALSE(line.Paraxials().Items().empty());
    const MCLineSegment first({1, 1}, {9, 9});
    ASSERT_TRUE(line.SetFirstSegment(first));
    EXPECT_EQ(line.Segments().size(), 1u);
    EXPECT_TRUE(line.Paraxials().Items().empty());
    EXPECT_EQ(line.Paraxials().GetCurrentIndex(), -1);
    EXPECT_EQ(line.GetShiftX(), 0);
    EXPECT_FALSE(line.SetFirstSegment(MCLineSegment()));
    EXPECT_EQ(line.Segments().size(), 1u);
    EXPECT_TRUE(line.StartLine({0, 0}, {0, 0}));
    EXPECT_FALSE(line.StartLine({-2, 0}, {5, 5})); // -2 becomes -1: no path
}

TEST(PanoramicLine, ParaxialGenerationTables)
{
    // A 10-point segment with step 4: paraxials at raster points 0, 4 and 8.
    MCPanoramicLine line;
    ASSERT_TRUE(line.StartLine({0, 50}, {9, 50}));
    line.CreateParaxialLines(line.Segments()[0].get(), 200, 80, 4, 50);
    ASSERT_EQ(line.Paraxials().GetCount(), 3);
    EXPECT_EQ(line.Paraxials().GetCurrentIndex(), 2);
    const int xs[] = {0, 4, 8};
    for (int i = 0; i < 3; ++i) {
        const MCLineSegment& p = *line.Paraxials().Items()[i];
        EXPECT_EQ(p.GetStart(), (MPoint{xs[i], 0})); // 50 - 50 on the left (above)
        EXPECT_EQ(p.GetEnd(), (MPoint{xs[i], 79})); // clipped at the last row
        EXPECT_EQ(p.GetOwnerSegment(), 0);
    }

    // Half-length 50 at raster point (100, 60) of a rightward segment in a
    // 200 x 80 image: (100, 10) to (100, 79).
    MCPanoramicLine right;
    ASSERT_TRUE(right.StartLine({50, 60}, {150, 60}));
    right.CreateParaxialLines(right.Segments()[0].get(), 200, 80, 50, 50);
    ASSERT_EQ(right.Paraxials().GetCount(), 3);
    EXPECT_EQ(right.Paraxials().Items()[1]->GetStart(), (MPoint{100, 10}));
    EXPECT_EQ(right.Paraxials().Items()[1]->GetEnd(), (MPoint{100, 79}));

    // A leftward segment has its first end below.
    MCPanoramicLine left;
    ASSERT_TRUE(left.StartLine({150, 40}, {50, 40}));
    left.CreateParaxialLines(left.Segments()[0].get(), 200, 80, 200, 20);
    ASSERT_EQ(left.Paraxials().GetCount(), 1);
    EXPECT_EQ(left.Paraxials().Items()[0]->GetStart(), (MPoint{150, 60}));
    EXPECT_EQ(left.Paraxials().Items()[0]->GetEnd(), (MPoint{150, 20}));

    // Regenerating replaces; a zero step or a one-point segment gives none.
    line.CreateParaxialLines(line.Segments()[0].get(), 200, 80, 5, 50);
    EXPECT_EQ(line.Paraxials().GetCount(), 2);
    line.CreateParaxialLines(line.Segments()[0].get(), 200, 80, 0, 50);
    EXPECT_EQ(line.Paraxials().GetCount(), 0);
    MCPanoramicLine dot;
    ASSERT_TRUE(dot.StartLine({5, 5}, {5, 5}));
    dot.CreateParaxialLines(dot.Segments()[0].get(), 200, 80, 1, 50);
    EXPECT_EQ(dot.Paraxials().GetCount(), 0);
}

// With rows twice as far apart as columns (a pixel scale of 1 x 2) the step
// and the half-length count columns: along a row a paraxial every step
// columns, along a column every step / 2 rows; each reaches as far to each
// side in millimetres.
TEST(PanoramicLine, ParaxialsOnNonSquarePixelsCountTheFinerSpacing)
{
    const MCPixelScale scale{1.0, 2.0};
    MCPanoramicLine row;
    ASSERT_TRUE(row.StartLine({0, 50}, {16, 50}));
    row.CreateParaxialLines(row.Segments()[0].get(), 200, 80, 4, 10, scale);
    ASSERT_EQ(row.Paraxials().GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Paraxials().Items()[size_t(i)]->GetStart(), (MPoint{4 * i, 45}));
        EXPECT_EQ(row.Paraxials().Items()[size_t(i)]->GetEnd(), (MPoint{4 * i, 55}));
    }
    MCPanoramicLine column;
    ASSERT_TRUE(column.StartLine({20, 10}, {20, 26}));
    column.CreateParaxialLines(column.Segments()[0].get(), 200, 80, 4, 10, scale);
    ASSERT_EQ(column.Paraxials().GetCount(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(column.Paraxials().Items()[size_t(i)]->GetStart(), (MPoint{30, 10 + 2 * i}));
        EXPECT_EQ(column.Paraxials().Items()[size_t(i)]->GetEnd(), (MPoint{10, 10 + 2 * i}));
    }
    // A step below one row stands at every raster point once.
    column.CreateParaxialLines(column.Segments()[0].get(), 200, 80, 1, 10, scale);
    EXPECT_EQ(column.Paraxials().GetCount(), 17);
}

// A point in the unit of the scale.
std::pair<double, double> Unit(MPoint p, MCPixelScale scale)
{
    return {p.x * scale.dColumn, p.y * scale.dRow};
}

// One segment of a line measured along it in the unit of the scale: its ends,
// its length and where it starts (after the segments and joints before it).
struct ArcSegment {
    const MCLineSegment* segment;
    std::pair<double, double> a, b;
    double start;
    double length;
};

// The line's segments in order, walked by arc length across the joints.
std::vector<ArcSegment> ArcSegments(const MCPanoramicLine& line, MCPixelScale scale)
{
    std::vector<ArcSegment> arcs;
    double arc = 0.0;
    for (size_t i = 0; i < line.Segments().size(); ++i) {
        const MCLineSegment& s = *line.Segments()[i];
        if (i > 0) {
            const auto [x0, y0] = Unit(line.Segments()[i - 1]->GetEnd(), scale);
            const auto [x1, y1] = Unit(s.GetStart(), scale);
            arc += std::hypot(x1 - x0, y1 - y0);
        }
        const auto a = Unit(s.GetStart(), scale);
        const auto b = Unit(s.GetEnd(), scale);
        const double length = std::hypot(b.first - a.first, b.second - a.second);
        arcs.push_back({&s, a, b, arc, length});
        arc += length;
    }
    return arcs;
}

// Where each paraxial crosses its line, as arc length from the line's start
// in the unit of the scale: the crossing of the paraxial's own line with its
// segment's, projected on the segment, after the lengths of the segments and
// joints before it.
std::vector<double> ParaxialArcPositions(const MCPanoramicLine& line, MCPixelScale scale)
{
    const std::vector<ArcSegment> arcs = ArcSegments(line, scale);
    std::vector<double> positions;
    for (const auto& p : line.Paraxials().Items()) {
        const ArcSegment& s = arcs[size_t(p->GetOwnerSegment())];
        const auto [ax, ay] = s.a;
        const auto [bx, by] = s.b;
        const auto [cx, cy] = Unit(p->GetStart(), scale);
        const auto [dx, dy] = Unit(p->GetEnd(), scale);
        // a + t (b - a) = c + u (d - c), solved for t.
        const double ex = bx - ax, ey = by - ay, fx = dx - cx, fy = dy - cy;
        const double t = ((cx - ax) * fy - (cy - ay) * fx) / (ex * fy - ey * fx);
        positions.push_back(s.start + t * s.length);
    }
    return positions;
}

// Paraxials stand every step units of arc length along the line, whatever its
// direction and pixel shape: lines at 0, 37, 45 and 90 degrees in millimetres
// and an arch drawn as a polyline, on square pixels and on pixels twice as
// high as wide and twice as wide as high (the step of 40 units is 10 mm at
// a finer spacing of 0.25 mm). Each step keeps within half a millimetre (2
// units) of the step; raster steps once made a 45 degree line's 40 units 56.
TEST(PanoramicLine, ParaxialsStandEveryStepAlongTheArc)
{
    constexpr int32_t kStep = 40;
    constexpr double kMillimetresPerUnit = 0.25;
    const std::vector<std::pair<const char*, MCPixelScale>> scales{
        {"square", {1.0, 1.0}}, {"rows twice as far", {1.0, 2.0}}, {"columns twice as far", {2.0, 1.0}}};
    struct Shape {
        const char* name;
        std::vector<std::pair<double, double>> millimetres; // corners of the line
    };
    std::vector<Shape> shapes;
    for (double degrees : {0.0, 37.0, 45.0, 90.0}) {
        const double r = degrees * std::numbers::pi / 180.0;
        shapes.push_back({degrees == 0.0 ? "0 degrees"
                : degrees == 37.0        ? "37 degrees"
                : degrees == 45.0        ? "45 degrees"
                                         : "90 degrees",
            {{5.0, 5.0}, {5.0 + 60.0 * std::cos(r), 5.0 + 60.0 * std::sin(r)}}});
    }
    Shape arch{"arch", {}};
    for (int i = 0; i <= 12; ++i) {
        const double x = 5.0 + 5.0 * i;
        arch.millimetres.push_back({x, 5.0 + 0.04 * (x - 35.0) * (x - 35.0)});
    }
    shapes.push_back(arch);

    for (const auto& [scaleName, scale] : scales) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(scaleName) + ", " + shape.name);
            std::vector<MPoint> corners;
            for (const auto& [x, y] : shape.millimetres)
                corners.push_back({int32_t(std::lround(x / kMillimetresPerUnit / scale.dColumn)),
                    int32_t(std::lround(y / kMillimetresPerUnit / scale.dRow))});
            MCPanoramicLine line;
            ASSERT_TRUE(line.StartLine(corners[0], corners[1]));
            for (size_t i = 2; i < corners.size(); ++i)
                ASSERT_TRUE(line.AddPoint(corners[i]));
            for (const auto& segment : line.Segments())
                line.CreateParaxialLines(segment.get(), 2000, 2000, kStep, 20, scale);
            const std::vector<double> positions = ParaxialArcPositions(line, scale);
            ASSERT_GE(positions.size(), 6u);
            EXPECT_NEAR(positions.front(), 0.0, 1.0);
            for (size_t i = 1; i < positions.size(); ++i)
                EXPECT_NEAR(
                    (positions[i] - positions[i - 1]) * kMillimetresPerUnit, kStep * kMillimetresPerUnit, 0.5)
                    << "paraxial " << i;
        }
    }
}

// The places of all raster points of the line along it, in order, in the
// unit of the scale (as ParaxialArcPositions measures them).
std::vector<double> RasterArcPositions(const MCPanoramicLine& line, MCPixelScale scale)
{
    std::vector<double> positions;
    for (const ArcSegment& s : ArcSegments(line, scale)) {
        const auto [ax, ay] = s.a;
        const auto [bx, by] = s.b;
        for (const MPoint& p : s.segment->GetPath()) {
            const auto [px, py] = Unit(p, scale);
            positions.push_back(s.start + ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / s.length);
        }
    }
    return positions;
}

// Every multiple of the step along the line gets one paraxial, at the raster
// point of the whole line nearest to it, whichever segment that point lies
// in: none stands further from its place than half of the larger raster step
// beside its point, across joints too, and none is missing or doubled,
// whichever order the segments are generated in. The arch of four segments
// drawn on 0.5 mm pixels with a paraxial every 1 mm once stood 1.8 mm apart
// at a joint; the other arches have joints one raster step apart on pixels of
// 0.5 x 0.25 mm and 0.25 x 0.5 mm, a paraxial every 1 mm (4 units of 0.25 mm).
TEST(PanoramicLine, ParaxialsStandAtTheNearestRasterPointAcrossJoints)
{
    struct Case {
        const char* name;
        MCPixelScale scale;
        int32_t step;
        std::vector<MPoint> corners;
        int split; // the segment split at its midpoint (a joint both halves share); -1 none
    };
    std::vector<MPoint> archRows, archColumns;
    for (int i = 0; i <= 8; ++i) {
        const double x = 5.0 + 5.0 * i; // mm
        const double y = 5.0 + 0.06 * (x - 25.0) * (x - 25.0);
        archRows.push_back({int32_t(std::lround(x / 0.25)), int32_t(std::lround(y / 0.5))});
        archColumns.push_back({int32_t(std::lround(x / 0.5)), int32_t(std::lround(y / 0.25))});
    }
    const std::vector<MPoint> fourSegments{{40, 160}, {70, 100}, {128, 70}, {186, 100}, {216, 160}};
    const std::vector<Case> cases{
        {"four segments, 0.5 mm square", {1.0, 1.0}, 2, fourSegments, -1},
        {"four segments, the first split", {1.0, 1.0}, 2, fourSegments, 0},
        {"arch, rows 0.5 mm, columns 0.25 mm", {1.0, 2.0}, 4, archRows, -1},
        {"arch, rows 0.25 mm, columns 0.5 mm", {2.0, 1.0}, 4, archColumns, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCPanoramicLine line;
        ASSERT_TRUE(line.StartLine(c.corners[0], c.corners[1]));
        for (size_t i = 2; i < c.corners.size(); ++i)
            ASSERT_TRUE(line.AddPoint(c.corners[i]));
        if (c.split >= 0)
            line.InsertPoint(line.Segments()[size_t(c.split)].get());
        const std::vector<double> raster = RasterArcPositions(line, c.scale);
        constexpr double kSame = 1e-9; // a shared joint is one place
        for (size_t i = 1; i < raster.size(); ++i)
            ASSERT_GE(raster[i], raster[i - 1] - kSame);
        for (const bool bReverse : {false, true}) {
            SCOPED_TRACE(bReverse ? "last segment first" : "first segment first");
            // Paraxials of no length: each is the raster point it stands at.
            for (size_t i = 0; i < line.Segments().size(); ++i)
                line.CreateParaxialLines(line.Segments()[bReverse ? line.Segments().size() - 1 - i : i].get(),
                    500, 500, c.step, 0, c.scale);
            // Where each stands in the line's raster points.
            std::vector<size_t> points;
            for (const auto& paraxial : line.Paraxials().Items()) {
                const size_t owner = size_t(paraxial->GetOwnerSegment());
                ASSERT_LT(owner, line.Segments().size());
                size_t first = 0;
                for (size_t i = 0; i < owner; ++i)
                    first += line.Segments()[i]->GetPath().size();
                const std::vector<MPoint>& path = line.Segments()[owner]->GetPath();
                const auto at = std::find(path.begin(), path.end(), paraxial->GetStart());
                ASSERT_NE(at, path.end()) << "not on its segment";
                points.push_back(first + size_t(at - path.begin()));
            }
            std::sort(points.begin(), points.end());
            EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end()) << "doubled";
            const size_t expected = size_t(std::floor(raster.back() / c.step + 1e-9)) + 1;
            ASSERT_EQ(points.size(), expected);
            for (size_t k = 0; k < points.size(); ++k) {
                // The raster steps beside the point, a shared joint counted once.
                const size_t j = points[k];
                double before = 0.0, after = 0.0;
                for (size_t i = j; i-- > 0 && before <= kSame;)
                    before = raster[j] - raster[i];
                for (size_t i = j + 1; i < raster.size() && after <= kSame; ++i)
                    after = raster[i] - raster[j];
                EXPECT_NEAR(raster[j], double(k) * c.step, std::max(before, after) / 2 + kSame)
                    << "station " << k << " at raster point " << j;
            }
        }
    }
}

TEST(PanoramicLine, CircleParaxialsStandOnTheRadiusOutwardFirst)
{
    MCPanoramicLine line;
    ASSERT_TRUE(line.SetFirstSegment(MCLineSegment({100, 100}, 30, 199, 199)));
    const MCLineSegment& circle = *line.Segments()[0];
    line.CreateParaxialLines(&circle, 200, 200, 7, 10);
    ASSERT_EQ(static_cast<size_t>(line.Paraxials().GetCount()), (circle.GetPath().size() + 6) / 7);
    for (int64_t i = 0; i < line.Paraxials().GetCount(); ++i) {
        const MCLineSegment& p = *line.Paraxials().Items()[static_cast<size_t>(i)];
        const MPoint on = circle.GetPath()[static_cast<size_t>(i * 7)];
        const double r0 = std::hypot(p.GetStart().x - 100.0, p.GetStart().y - 100.0);
        const double r1 = std::hypot(p.GetEnd().x - 100.0, p.GetEnd().y - 100.0);
        EXPECT_NEAR(r0, 40.0, 2.0) << on.x << "," << on.y; // outward
        EXPECT_NEAR(r1, 20.0, 2.0) << on.x << "," << on.y; // toward the centre
    }
}

// Paraxials of a line that runs past the image (as a loaded line may), and of
// a half-length far beyond it, stay inside the image.
TEST(PanoramicLine, ParaxialsNeverRunBeyondTheImage)
{
    MCPanoramicLine line;
    ASSERT_TRUE(line.StartLine({-30, 70}, {250, 10}));
    for (int32_t halfLength : {20, 2147483647}) {
        line.CreateParaxialLines(line.Segments()[0].get(), 200, 80, 9, halfLength);
        ASSERT_GT(line.Paraxials().GetCount(), 20);
        for (const auto& paraxial : line.Paraxials().Items())
            for (const MPoint& p : paraxial->GetPath())
                ASSERT_TRUE(p.x >= 0 && p.x < 200 && p.y >= 0 && p.y < 80) << p.x << "," << p.y;
    }
}

TEST(PanoramicLine, InsertPointSplitsAndRenumbers)
{
    MCPanoramicLine single;
    ASSERT_TRUE(single.StartLine({0, 0}, {1, 0}));
    single.InsertPoint(single.Segments()[0].get());
    EXPECT_EQ(single.Segments().size(), 1u);
    ASSERT_TRUE(single.StartLine({0, 0}, {5, 0}));
    single.InsertPoint(single.Segments()[0].get());
    ASSERT_EQ(single.Segments().size(), 2u);
    EXPECT_EQ(single.Segments()[0]->GetEnd(), (MPoint{2, 0}));
    EXPECT_EQ(single.Segments()[1]->GetStart(), (MPoint{2, 0}));
    EXPECT_EQ(single.Segments()[1]->GetEnd(), (MPoint{5, 0}));

    MCPanoramicLine line = ThreeSegmentLine();
    EXPECT_EQ(Owners(line), (std::vector<int64_t>{0, 0, 0, 1, 1, 2, 2}));
    line.InsertPoint(line.Segments()[1].get());
    ASSERT_EQ(line.Segments().size(), 4u);
    EXPECT_EQ(Owners(line), (std::vector<int64_t>{0, 0, 0, 3, 3}));
    EXPECT_EQ(line.Segments()[1]->GetEnd(), (MPoint{15, 40})); // (11 + 20) / 2 from 11
}

TEST(PanoramicLine, DeletePointTable)
{
    struct Case {
        int segment, which;
        std::vector<std::pair<MPoint, MPoint>> segments;
        std::vector<int64_t> owners;
    };
    const Case cases[] = {
        // The end of the middle segment: it takes the next one's end.
        {1, 1, {{{0, 40}, {10, 40}}, {{11, 40}, {30, 40}}}, {0, 0, 0}},
        // The start of the middle segment: the previous one takes its end.
        {1, 0, {{{0, 40}, {20, 40}}, {{21, 40}, {30, 40}}}, {1, 1}},
        // The start of the first or the end of the last segment removes it.
        {0, 0, {{{11, 40}, {20, 40}}, {{21, 40}, {30, 40}}}, {0, 0, 1, 1}},
        {2, 1, {{{0, 40}, {10, 40}}, {{11, 40}, {20, 40}}}, {0, 0, 0, 1, 1}},
        // Other values do nothing.
        {1, 2, {{{0, 40}, {10, 40}}, {{11, 40}, {20, 40}}, {{21, 40}, {30, 40}}}, {0, 0, 0, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        MCPanoramicLine line = ThreeSegmentLine();
        line.DeletePoint(line.Segments()[static_cast<size_t>(c.segment)].get(), c.which);
        SCOPED_TRACE(testing::Message() << "segment " << c.segment << " which " << c.which);
        ASSERT_EQ(line.Segments().size(), c.segments.size());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(line.Segments()[i]->GetStart(), c.segments[i].first);
            EXPECT_EQ(line.Segments()[i]->GetEnd(), c.segments[i].second);
            EXPECT_EQ(line.Segments()[i]->GetPath().back(), c.segments[i].second);
        }
        EXPECT_EQ(Owners(line), c.owners);
        EXPECT_LT(line.Paraxials().GetCurrentIndex(), line.Paraxials().GetCount());
    }
    MCPanoramicLine one;
    ASSERT_TRUE(one.StartLine({0, 0}, {9, 9}));
    one.DeletePoint(one.Segments()[0].get(), 1);
    EXPECT_TRUE(one.Segments().empty());
    // A segment of another line is ignored.
    MCPanoramicLine line = ThreeSegmentLine();
    MCLineSegment stranger({0, 40}, {10, 40});
    line.DeletePoint(&stranger, 0);
    line.InsertPoint(&stranger);
    line.MoveSegmentEnd(&stranger, true, {5, 5});
    EXPECT_EQ(line.Segments().size(), 3u);
    EXPECT_EQ(Owners(line).size(), 7u);
}

TEST(PanoramicLine, MovingAJointMovesTheNeighbourAndDropsBothParaxials)
{
    MCPanoramicLine line = ThreeSegmentLine();
    line.MoveSegmentEnd(line.Segments()[0].get(), true, {10, 45});
    EXPECT_EQ(line.Segments()[0]->GetEnd(), (MPoint{10, 45}));
    EXPECT_EQ(line.Segments()[1]->GetStart(), (MPoint{10, 45}));
    EXPECT_EQ(line.Segments()[1]->GetPath().front(), (MPoint{10, 45}));
    EXPECT_EQ(Owners(line), (std::vector<int64_t>{2, 2}));

    line.MoveSegmentEnd(line.Segments()[2].get(), false, {22, 30});
    EXPECT_EQ(line.Segments()[2]->GetStart(), (MPoint{22, 30}));
    EXPECT_EQ(line.Segments()[1]->GetEnd(), (MPoint{22, 30}));
    EXPECT_TRUE(Owners(line).empty());
    EXPECT_FALSE(line.HasParaxials(line.Segments()[2].get()));

    MCPanoramicLine fresh = ThreeSegmentLine();
    EXPECT_TRUE(fresh.HasParaxials(fresh.Segments()[2].get()));
    fresh.RemoveLastSegment();
    ASSERT_EQ(fresh.Segments().size(), 2u);
    EXPECT_EQ(Owners(fresh), (std::vector<int64_t>{0, 0, 0, 1, 1}));
    fresh.DeleteParaxialsOfSegment(fresh.Segments()[0].get());
    EXPECT_EQ(Owners(fresh), (std::vector<int64_t>{1, 1}));
    fresh.RemoveLastSegment();
    fresh.RemoveLastSegment();
    EXPECT_TRUE(fresh.Segments().empty());
    EXPECT_TRUE(Owners(fresh).empty());
    fresh.RemoveLastSegment();
}

TEST(PanoramicLine, FindCrossingColumns)
{
    MCPanoramicLine line;
    ASSERT_TRUE(line.StartLine({0, 40}, {10, 40}));
    ASSERT_TRUE(line.AddPoint({20, 40}));
    MPoint p;
    EXPECT_EQ(line.FindCrossing(MCLineSegment({15, 0}, {15, 79}), p), 15);
    EXPECT_EQ(p, (MPoint{15, 40}));
    EXPECT_EQ(line.FindCrossing(MCLineSegment({25, 0}, {25, 79}), p), -1);
    EXPECT_EQ(line.FindCrossing(MCLineSegment({15, 0}, {15, 0}), p), -1); // one raster point

    // Column scales: 11 points at 2.0 then 10 points at 0.5.
    line.Segments()[0]->SetColumnScale(2.0);
    line.Segments()[1]->SetColumnScale(0.5);
    EXPECT_EQ(line.FindCrossing(MCLineSegment({3, 0}, {3, 79}), p), 6);
    EXPECT_EQ(line.FindCrossing(MCLineSegment({15, 0}, {15, 79}), p), 22 + 2); // trunc(4 * 0.5 + 0.5)

    // A crossing that passes diagonally between two raster points is found.
    MCPanoramicLine diagonal;
    ASSERT_TRUE(diagonal.StartLine({0, 0}, {10, 10}));
    const MCLineSegment across({0, 11}, {11, 0});
    for (const MPoint& q : across.GetPath())
        ASSERT_NE(q.x, q.y); // no shared raster point
    EXPECT_EQ(diagonal.FindCrossing(across, p), 5);
    EXPECT_EQ(p, (MPoint{5, 5}));
}

TEST(PanoramicLine, LiveParaxials)
{
    MCPanoramicLine line;
    line.CreateLiveParaxialAtStart(200, 80, 20);
    EXPECT_EQ(line.GetLiveParaxial(), nullptr);
    ASSERT_TRUE(line.StartLine({50, 40}, {150, 40}));
    line.CreateLiveParaxialAtStart(200, 80, 20);
    ASSERT_NE(line.GetLiveParaxial(), nullptr);
    EXPECT_EQ(line.GetLiveParaxial()->GetStart(), (MPoint{50, 20}));
    EXPECT_EQ(line.GetLiveParaxial()->GetEnd(), (MPoint{50, 60}));
    EXPECT_EQ(line.GetLiveParaxial()->GetOwnerSegment(), 0);

    // The choice is not the Euclidean nearest point: the first point (0, 10)
    // is exact on x, so every later point (larger dx) is skipped.
    MCPanoramicLine arch;
    ASSERT_TRUE(arch.StartLine({0, 10}, {5, 1}));
    ASSERT_TRUE(arch.AddPoint({30, 1}));
    MPoint chosen{-7, -7};
    arch.CreateLiveParaxialNear(chosen, {0, 0}, 100, 100, 10);
    EXPECT_EQ(chosen, (MPoint{0, 10}));
    ASSERT_NE(arch.GetLiveParaxial(), nullptr);
    EXPECT_EQ(arch.GetLiveParaxial()->GetOwnerSegment(), 0);
    // Walking (0,10) (1,9) (1,8) (2,7) (2,6) (3,5) (3,4) (4,3) ... toward (20, 3),
    // (4, 3) is exact on y, so (20, 1) two pixels away is never chosen.
    arch.CreateLiveParaxialNear(chosen, {20, 3}, 100, 100, 10);
    EXPECT_EQ(chosen, (MPoint{4, 3}));
    EXPECT_EQ(arch.GetLiveParaxial()->GetOwnerSegment(), 0);
    EXPECT_EQ(arch.GetLiveParaxial()->GetStart(), (MPoint{0, 1})); // (-4, -1) clipped toward (4, 3)
    EXPECT_EQ(arch.GetLiveParaxial()->GetEnd(), (MPoint{12, 7}));
    // The last point at least as close on both axes wins.
    arch.CreateLiveParaxialNear(chosen, {25, 1}, 100, 100, 10);
    EXPECT_EQ(chosen, (MPoint{25, 1}));
    EXPECT_EQ(arch.GetLiveParaxial()->GetOwnerSegment(), 1);
    EXPECT_EQ(arch.GetLiveParaxial()->GetStart(), (MPoint{25, 0})); // clipped at the top row
    EXPECT_EQ(arch.GetLiveParaxial()->GetEnd(), (MPoint{25, 11}));
}

TEST(PanoramicLine, AngularParaxialThroughTheCrossing)
{
    MCPanoramicLine line;
    ASSERT_TRUE(line.StartLine({0, 50}, {40, 50}));
    ASSERT_TRUE(line.AddPoint({100, 50}));
    line.CreateAngularParaxial({50, 20}, {50, 60}, 200, 100);
    ASSERT_NE(line.GetAngularParaxial(), nullptr);
    // |P - b| = 10: m = 21, back along the dragged line from b.
    EXPECT_EQ(line.GetAngularParaxial()->GetStart(), (MPoint{50, 60}));
    EXPECT_EQ(line.GetAngularParaxial()->GetEnd(), (MPoint{50, 39}));
    EXPECT_EQ(line.GetAngularParaxial()->GetOwnerSegment(), 1);

    line.CreateAngularParaxial({150, 20}, {150, 60}, 200, 100);
    EXPECT_EQ(line.GetAngularParaxial(), nullptr);
}

TEST(PanoramicLine, CopiesRebuildGeometryButNotAnnotations)
{
    MCPanoramicLine line = ThreeSegmentLine();
    line.Annotations().SetImageSize(100, 100);
    line.Annotations().AddText("panoramic");
    line.SetShift(0, 4);
    line.CreateLiveParaxialAtStart(100, 80, 10);
    const MCPanoramicLine copy(line);
    ASSERT_EQ(copy.Segments().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(copy.Segments()[i]->GetPath(), line.Segments()[i]->GetPath());
    EXPECT_EQ(Owners(copy), Owners(line));
    EXPECT_EQ(copy.Paraxials().GetCurrentIndex(), copy.Paraxials().GetCount() - 1);
    EXPECT_EQ(copy.GetShiftY(), 4);
    ASSERT_NE(copy.GetLiveParaxial(), nullptr);
    EXPECT_EQ(copy.GetLiveParaxial()->GetPath(), line.GetLiveParaxial()->GetPath());
    EXPECT_EQ(copy.Annotations().GetItemCount(), 0);

    MCPanoramicLine other;
    other.Annotations().SetImageSize(10, 10);
    other.Annotations().AddText("mine");
    other.CopyFrom(line);
    EXPECT_EQ(other.Segments().size(), 3u);
    EXPECT_EQ(other.Annotations().GetItemCount(), 1);
    EXPECT_EQ(other.GetLiveParaxial(), nullptr);

    const int32_t id = line.Annotations().Items()[0]->GetId();
    EXPECT_EQ(line.Annotations().FindAnnotation(id), line.Annotations().Items()[0]);
    line.Annotations().SelectAnnotation(line.Annotations().Items()[0]);
    EXPECT_TRUE(line.Annotations().Items()[0]->IsSelected());

    line.Clear();
    EXPECT_TRUE(line.Segments().empty());
    EXPECT_EQ(line.GetLiveParaxial(), nullptr);
    EXPECT_EQ(line.Annotations().GetItemCount(), 0);
}

// Each generated paraxial stands at the raster point it was generated at, on
// a sharp V whose arms the paraxials near the apex cross both (once placed on
// the first arm they cross), on an arch and on lines running into the image's
// border (clipped paraxials), with square pixels and pixels of either shape.
// Read back from a lines file, which does not keep the point, an unclipped
// paraxial is still placed there: where its truncated ends cross the segment
// lies up to 0.7 pixels beside it, more than half the raster step of 1.1
// pixels on the V's second arm.
TEST(PanoramicLine, GeneratedParaxialsStandAtTheirOwnRasterPoint)
{
    struct Case {
        const char* name;
        std::vector<MPoint> corners;
        int32_t size; // of the square image
        int32_t halfLength;
        bool bClipped; // some paraxials reach the border
    };
    const std::vector<Case> cases{
        {"sharp V", {{61, 241}, {149, 60}, {237, 241}}, 300, 50, false},
        {"sharp V in a 256 image", {{41, 221}, {129, 40}, {217, 221}}, 256, 50, true},
        {"arch", {{40, 160}, {70, 100}, {128, 70}, {186, 100}, {216, 160}}, 300, 40, false},
        {"arch, long paraxials", {{40, 160}, {70, 100}, {128, 70}, {186, 100}, {216, 160}}, 256, 200, true},
        {"30 degrees", {{50, 200}, {240, 90}}, 300, 40, false},
    };
    const std::vector<std::pair<const char*, MCPixelScale>> scales{
        {"square", {1.0, 1.0}}, {"rows twice as far", {1.0, 2.0}}, {"columns twice as far", {2.0, 1.0}}};
    for (const Case& c : cases) {
        for (const auto& [scaleName, scale] : scales) {
            SCOPED_TRACE(std::string(c.name) + ", " + scaleName);
            MCPanoramicLine line = Polyline(c.corners);
            MCPanoramicLine points = Polyline(c.corners);
            for (size_t i = 0; i < line.Segments().size(); ++i) {
                line.CreateParaxialLines(line.Segments()[i].get(), c.size, c.size, 10, c.halfLength, scale);
                // Of no length: each is the raster point it stands at.
                points.CreateParaxialLines(points.Segments()[i].get(), c.size, c.size, 10, 0, scale);
            }
            ASSERT_EQ(line.Paraxials().GetCount(), points.Paraxials().GetCount());
            ASSERT_GE(line.Paraxials().GetCount(), 10);

            MCPanoramicLineList saved;
            ASSERT_TRUE(saved.AddCopy(line));
            const QByteArray bytes = EncodeMprLines(saved, c.size, c.size);
            QBuffer buffer;
            buffer.setData(bytes);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            MCPanoramicLineList loaded;
            ASSERT_EQ(ReadMprLines(buffer, loaded).m_nAdded, 1);
            const MCPanoramicLine& read = *loaded.Items()[0];
            ASSERT_EQ(read.Paraxials().GetCount(), line.Paraxials().GetCount());

            bool bSomeClipped = false;
            for (size_t k = 0; k < size_t(line.Paraxials().GetCount()); ++k) {
                const MCLineSegment& paraxial = *line.Paraxials().Items()[k];
                const MCLineSegment& point = *points.Paraxials().Items()[k];
                const MCParaxialStation station = line.FindStation(paraxial, scale);
                EXPECT_EQ(station.nSegment, paraxial.GetOwnerSegment()) << "paraxial " << k;
                EXPECT_EQ(station.point, point.GetStart()) << "paraxial " << k;
                const MCLineSegment& back = *read.Paraxials().Items()[k];
                EXPECT_EQ(back.GetStation(), (MPoint{-1, -1}));
                const bool bBorder
                    = std::min({back.GetStart().x, back.GetStart().y, back.GetEnd().x, back.GetEnd().y}) == 0
                    || std::max({back.GetStart().x, back.GetStart().y, back.GetEnd().x, back.GetEnd().y})
                        == c.size - 1;
                bSomeClipped = bSomeClipped || bBorder;
                if (!bBorder) {
                    EXPECT_EQ(read.FindStation(back, scale).point, point.GetStart()) << "read back " << k;
                }
            }
            EXPECT_EQ(bSomeClipped, c.bClipped);
        }
    }
}

// The place of a station is its raster point's arc length from the line's
// start, the way the paraxials are spaced, and its column the panoramic
// column of that point.
TEST(PanoramicLine, StationsMeasureTheArcAndTheColumn)
{
    MCPanoramicLine line = Polyline({{10, 40}, {30, 40}, {30, 80}});
    line.Segments()[1]->SetColumnScale(0.5);
    // A vertical line across the second segment's raster point (30, 60), 19
    // points into it (it starts at (30, 41)); drawn by hand.
    MCLineSegment across({20, 60}, {40, 60});
    across.SetOwnerSegment(line.SegmentCrossedBy(across));
    EXPECT_EQ(across.GetOwnerSegment(), 1);
    const MCParaxialStation station = line.FindStation(across);
    EXPECT_EQ(station.nSegment, 1);
    EXPECT_EQ(station.nPoint, 19u);
    EXPECT_EQ(station.point, (MPoint{30, 60}));
    EXPECT_DOUBLE_EQ(station.dAlong, 20.0 + 1.0 + 19.0); // first segment, joint, 19 points
    EXPECT_EQ(station.nColumn, 21 + 10); // 21 points of the first, trunc(19 x 0.5 + 0.5)
    // Rows twice as far apart: the vertical parts count twice.
    EXPECT_DOUBLE_EQ(line.FindStation(across, {1.0, 2.0}).dAlong, 20.0 + 2.0 + 38.0);
    // Beside the line it stands nowhere.
    const MCLineSegment beside({50, 10}, {60, 10});
    EXPECT_EQ(line.SegmentCrossedBy(beside), -1);
    EXPECT_EQ(line.FindStation(beside).nSegment, -1);
}

// A paraxial line drawn by hand belongs to the segment it crosses; crossing
// two arms of a V it belongs to the one that crosses it nearer its centre,
// whose crossing is also where it stands. A recorded owner that it crosses
// (as files written before kept the current line's index) is kept as its
// segment; one it does not cross gives way to the crossing nearest its centre.
TEST(PanoramicLine, AHandDrawnParaxialBelongsToTheSegmentItCrosses)
{
    struct Case {
        const char* name;
        MPoint a, b;
        int64_t recorded; // owner as read from a file; -2: drawn now
        int64_t segment; // where it stands; -1 nowhere
    };
    // The V (41, 221) - (129, 40) - (217, 221); at row 120 its arms stand at
    // columns 90 and 168.
    const std::vector<Case> cases{
        {"across the second arm", {150, 110}, {190, 125}, -2, 1},
        {"across both arms, centred near the first", {70, 120}, {180, 120}, -2, 0},
        {"across both arms, centred near the second", {80, 120}, {200, 120}, -2, 1},
        {"beside the V", {20, 20}, {60, 20}, -2, -1},
        {"recorded owner crossed", {70, 120}, {180, 120}, 1, 1},
        {"recorded owner not crossed", {150, 110}, {190, 125}, 0, 1},
        {"recorded owner beyond the line", {70, 120}, {180, 120}, 7, 0},
    };
    const MCPanoramicLine line = Polyline({{41, 221}, {129, 40}, {217, 221}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCLineSegment paraxial(c.a, c.b);
        if (c.recorded == -2) {
            paraxial.SetOwnerSegment(line.SegmentCrossedBy(paraxial));
            EXPECT_EQ(paraxial.GetOwnerSegment(), c.segment);
        } else {
            paraxial.SetOwnerSegment(c.recorded);
        }
        const MCParaxialStation station = line.FindStation(paraxial);
        ASSERT_EQ(station.nSegment, c.segment);
        if (c.segment < 0)
            continue;
        // Within a pixel of where the two cross: arm point s + t (e - s) on
        // the drawn line a + u (b - a).
        const MCLineSegment& arm = *line.Segments()[size_t(c.segment)];
        const double ex = arm.GetEnd().x - arm.GetStart().x, ey = arm.GetEnd().y - arm.GetStart().y;
        const double fx = c.b.x - c.a.x, fy = c.b.y - c.a.y;
        const double t
            = ((c.a.x - arm.GetStart().x) * fy - (c.a.y - arm.GetStart().y) * fx) / (ex * fy - ey * fx);
        const double x = arm.GetStart().x + t * ex, y = arm.GetStart().y + t * ey;
        EXPECT_LE(std::hypot(station.point.x - x, station.point.y - y), 1.0)
            << station.point.x << "," << station.point.y << " for " << x << "," << y;
    }
}

// Removing the paraxials of a segment keeps the current paraxial current
// when it stays (those before it going too); when it goes itself, the first
// one left after it is current, or the last one.
TEST(LineLists, RemovingASegmentsParaxialsKeepsTheCurrentOne)
{
    struct Case {
        const char* name;
        std::vector<int64_t> owners;
        int64_t current;
        int64_t removed; // owner whose paraxials go
        int64_t expected; // index of the current one afterwards
        int64_t expectedOwner;
    };
    const std::vector<Case> cases{
        {"before the current one", {0, 0, 1, 2, 2}, 3, 0, 1, 2},
        {"before and after it", {0, 1, 0, 1, 0}, 3, 0, 1, 1},
        {"after it", {0, 1, 1, 2}, 0, 1, 0, 0},
        {"the current one and those after it", {0, 1, 1, 2}, 1, 1, 1, 2},
        {"the current one, none after it", {0, 1, 2, 2}, 3, 2, 1, 1},
        {"all", {1, 1}, 0, 1, -1, -1},
        {"none current", {0, 1}, -1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCSegmentList list;
        for (size_t i = 0; i < c.owners.size(); ++i) {
            ASSERT_TRUE(list.AddSegment({int32_t(i), 0}, {int32_t(i), 9}));
            list.GetCurrent()->SetOwnerSegment(c.owners[i]);
        }
        ASSERT_TRUE(list.SetCurrent(c.current));
        const MCLineSegment* current = list.GetCurrent();
        const bool bKept = current && current->GetOwnerSegment() != c.removed;
        list.RemoveOwnedBy(c.removed);
        EXPECT_EQ(list.GetCurrentIndex(), c.expected);
        if (c.expected >= 0) {
            EXPECT_EQ(list.GetCurrent()->GetOwnerSegment(), c.expectedOwner);
        }
        if (bKept) {
            EXPECT_EQ(list.GetCurrent(), current);
        }
    }
}

TEST(LineLists, CurrentIndexFollowsAppendAndRemove)
{
    MCPanoramicLineList lines;
    MCPanoramicLine a;
    ASSERT_TRUE(a.StartLine({0, 0}, {10, 0}));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lines.AddCopy(a));
    EXPECT_EQ(lines.GetCurrentIndex(), 2);
    lines.SetCurrent(1);
    lines.RemoveAt(0); // below the current one: the index stays, the next line is current
    EXPECT_EQ(lines.GetCurrentIndex(), 1);
    EXPECT_EQ(lines.GetCount(), 2);
    lines.RemoveAt(1);
    EXPECT_EQ(lines.GetCurrentIndex(), 0);
    lines.RemoveAt(7);
    EXPECT_EQ(lines.GetCount(), 1);
    // Only an index the list has, or none, can be made current.
    EXPECT_FALSE(lines.SetCurrent(1));
    EXPECT_FALSE(lines.SetCurrent(-2));
    EXPECT_EQ(lines.GetCurrentIndex(), 0);
    EXPECT_TRUE(lines.SetCurrent(-1));
    EXPECT_EQ(lines.GetCurrent(), nullptr);
    EXPECT_EQ(lines.Append(nullptr), nullptr);
    EXPECT_EQ(lines.GetCurrentIndex(), -1);
    lines.Clear();
    EXPECT_EQ(lines.GetCurrentIndex(), -1);
    EXPECT_EQ(lines.GetCurrent(), nullptr);

    MCSegmentList segments;
    EXPECT_FALSE(segments.AddSegment({-2, 0}, {4, 4})); // -2 rounds to -1: no path
    ASSERT_TRUE(segments.AddSegment({0, 0}, {4, 4}));
    ASSERT_TRUE(segments.AddSegment({0, 0}, {8, 4}));
    segments.Items()[0]->SetOwnerSegment(3);
    segments.Items()[1]->SetOwnerSegment(3);
    ASSERT_TRUE(segments.AddCopy(*segments.Items()[0]));
    EXPECT_EQ(segments.GetCurrentIndex(), 2);
    EXPECT_EQ(segments.GetCurrent()->GetOwnerSegment(), 3);
    segments.RemoveOwnedBy(3);
    EXPECT_EQ(segments.GetCount(), 0);
    EXPECT_EQ(segments.GetCurrentIndex(), -1);
}

} // namespace
