// Reformatted images of series with non-square pixels are drawn at physical
// proportions: width and height in the same unit (the finer of the two pixel
// spacings, so that no column or row of the frames is lost), so an image's
// aspect is that of the cut line's length in mm over the stack's height in
// mm, and a distance drawn on it measures the mm between the voxels it joins. The series
// (tests/fixtures/make-reformat "wide" and "tall") encode each voxel's own coordinates as R = x, G = y, B =
// z; the expected figures come from their spacings and the line ends alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/DistanceLabel.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/OrthoCutLines.h"
#include "tests/study/ReformatTestSupport.h"

using namespace reformattest;

namespace {

constexpr int kColumns = 64;
constexpr int kRows = 48;
constexpr int kSlices = 16;
constexpr double kSliceStep = 0.25; // mm

struct SeriesSpacing {
    const char* name;
    double row; // mm between rows (vertical pixel size)
    double column; // mm between columns (horizontal pixel size)
};
constexpr SeriesSpacing kWide{"wide", 0.5, 0.25};
constexpr SeriesSpacing kTall{"tall", 0.25, 0.5};

enum class Cut { kAlongRow, kAlongColumn, kAt30Degrees };
enum class Build { kPanoramic, kParaxial, kPlane };

struct ProportionCase {
    std::string name;
    SeriesSpacing series;
    Cut cut;
    Build build;
};

// The line ends of a cut in pixels: a whole row, a whole column, and a line
// descending to the right at 30 degrees in millimetres (12 mm long).
void CutEnds(const SeriesSpacing& s, Cut cut, MPoint& a, MPoint& b)
{
    switch (cut) {
    case Cut::kAlongRow:
        a = {0, 20}, b = {kColumns - 1, 20};
        return;
    case Cut::kAlongColumn:
        a = {30, 0}, b = {30, kRows - 1};
        return;
    case Cut::kAt30Degrees: {
        const double t = 30.0 * M_PI / 180.0;
        a = {4, 4};
        b = {4 + int(std::lround(12.0 * std::cos(t) / s.column)),
            4 + int(std::lround(12.0 * std::sin(t) / s.row))};
        return;
    }
    }
}

// The voxel an image pixel shows, in mm (the RGB ramps decode to fractional
// positions where the stretch interpolates).
struct Millimetres {
    double x, y, z;
};
Millimetres VoxelMm(const MCImage& image, MPoint p, const SeriesSpacing& s)
{
    const Voxel v = DecodeRgb(image, p.x, p.y);
    return {v.x * s.column, v.y * s.row, v.z * kSliceStep};
}

class ReformatProportions : public testing::TestWithParam<ProportionCase> { };

TEST_P(ReformatProportions, ImageHasThePhysicalAspectAndDistancesMeasureTheirMillimetres)
{
    MCBuildStatus status;
    const ProportionCase& c = GetParam();
    const SeriesSpacing& s = c.series;
    LoadedSeries series(s.name, false);
    ASSERT_TRUE(series.loaded);
    MCSeriesVolume& volume = series.volume();
    ASSERT_EQ(volume.GetFrameImage(0)->GetWidth(), kColumns);
    ASSERT_EQ(volume.GetFrameImage(0)->GetHeight(), kRows);

    MPoint a, b;
    CutEnds(s, c.cut, a, b);
    std::unique_ptr<MCImage> image;
    const MCLineSegment* pLine = nullptr;
    MCPanoramicLine panoramic;
    MCLineSegment paraxial;
    switch (c.build) {
    case Build::kPanoramic:
        ASSERT_TRUE(panoramic.StartLine(a, b));
        image = volume.BuildPanoramicImage(&panoramic, status);
        pLine = panoramic.Segments().front().get();
        break;
    case Build::kParaxial:
        paraxial.SetEndPoints(a, b);
        image = volume.ReformatAlongSegment(&paraxial, 0, 0, status);
        pLine = &paraxial;
        break;
    case Build::kPlane: {
        // The coronal plane through (30, 20): along the row at angle 0, the
        // sagittal one along the column; at 30 degrees the coronal plane is
        // turned in pixels, which is another slope in mm.
        const bool sagittal = c.cut == Cut::kAlongColumn;
        volume.ComputeOrthoMpr(30, 20, c.cut == Cut::kAt30Degrees ? 30.0 : 0.0, 0, 0, false);
        const int plane = sagittal ? kOrthoSagittal : kOrthoCoronal;
        ASSERT_TRUE(volume.GetMprFrame(plane));
        image = std::make_unique<MCImage>(*volume.GetMprFrame(plane)->GetLayer()->GetImage());
        pLine = volume.GetOrthoCutLines().Items()[size_t(plane)].get();
        a = pLine->GetStart(), b = pLine->GetEnd();
        break;
    }
    }
    ASSERT_TRUE(image);
    ASSERT_TRUE(pLine);

    // Width and height in the finer spacing: the line from its first to its
    // last pixel (within one pixel of either side) and the stack.
    const double unit = std::min(s.row, s.column);
    const double lineMm = std::hypot((b.x - a.x) * s.column, (b.y - a.y) * s.row);
    const double stackMm = kSlices * kSliceStep;
    const double widthMm = image->GetWidth() * unit, heightMm = image->GetHeight() * unit;
    EXPECT_NEAR(widthMm, lineMm, std::hypot(s.column, s.row) + unit / 2);
    EXPECT_NEAR(heightMm, stackMm, unit / 2);
    EXPECT_NEAR(double(image->GetWidth()) / image->GetHeight(), lineMm / stackMm, 0.1 * lineMm / stackMm);
    EXPECT_EQ(pLine->GetImageWidth(), image->GetWidth());
    EXPECT_EQ(pLine->GetImageHeight(), image->GetHeight());

    // A distance across the image measures the mm between the voxels it joins
    // (nearest sampling and the stretch place each end within a voxel).
    double rowSpacing = 0.0, columnSpacing = 0.0;
    ASSERT_TRUE(series.fx.doc.GetReformatPixelSpacing(rowSpacing, columnSpacing));
    const int w = image->GetWidth(), h = image->GetHeight();
    const MPoint p{w / 8, h / 4}, q{7 * w / 8, 3 * h / 4};
    const Millimetres mp = VoxelMm(*image, p, s), mq = VoxelMm(*image, q, s);
    const double physical = std::sqrt(
        (mq.x - mp.x) * (mq.x - mp.x) + (mq.y - mp.y) * (mq.y - mp.y) + (mq.z - mp.z) * (mq.z - mp.z));
    ASSERT_GT(physical, 2.0);
    EXPECT_NEAR(MeasureDistanceMm(p, q, rowSpacing, columnSpacing), physical,
        2.0 * std::sqrt(s.column * s.column + s.row * s.row + kSliceStep * kSliceStep));

    // In a plane image the crosshair's column shows the centre, and a drag
    // there leads back to it.
    if (c.build == Build::kPlane) {
        const bool sagittal = c.cut == Cut::kAlongColumn;
        const MPoint crosshair
            = sagittal ? volume.GetOrthoMpr().m_ptSagittal : volume.GetOrthoMpr().m_ptCoronal;
        ASSERT_GE(crosshair.x, 0);
        ASSERT_LT(crosshair.x, w);
        const Voxel centre = DecodeRgb(*image, crosshair.x, 0);
        EXPECT_LE(std::abs(centre.x - 30), 1);
        EXPECT_LE(std::abs(centre.y - 20), 1);
        const int64_t index = OrthoPathIndexOfColumn(*pLine, crosshair.x, volume.GetPixelScale());
        ASSERT_GE(index, 0);
        EXPECT_LE(std::abs(pLine->GetPath()[size_t(index)].x - 30), 1);
        EXPECT_LE(std::abs(pLine->GetPath()[size_t(index)].y - 20), 1);
    }
}

std::vector<ProportionCase> AllCases()
{
    std::vector<ProportionCase> cases;
    for (const SeriesSpacing& s : {kWide, kTall})
        for (const auto& [cut, cutName] : {std::pair{Cut::kAlongRow, "AlongRow"},
                 std::pair{Cut::kAlongColumn, "AlongColumn"}, std::pair{Cut::kAt30Degrees, "At30Degrees"}})
            for (const auto& [build, buildName] : {std::pair{Build::kPanoramic, "Panoramic"},
                     std::pair{Build::kParaxial, "Paraxial"}, std::pair{Build::kPlane, "Plane"}}) {
                cases.push_back({std::string(s.name) + "_" + buildName + cutName, s, cut, build});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NonSquarePixels, ReformatProportions, testing::ValuesIn(AllCases()),
    [](const testing::TestParamInfo<ProportionCase>& info) { return info.param.name; });

// The scales the images are built with: the frames' pixel shape (columns per
// row spacing), the pixel in units of the finer spacing and rows per frame.
TEST(ReformatProportions, ColumnAndSliceScalesComeFromTheSpacings)
{
    for (const auto& [name, column, pixelWidth, pixelHeight, slice] : {std::tuple{"wide", 0.5, 1.0, 2.0, 1.0},
             std::tuple{"tall", 2.0, 2.0, 1.0, 1.0}, std::tuple{"gray16", 1.0, 1.0, 1.0, 1.0}}) {
        SCOPED_TRACE(name);
        LoadedSeries series(name, false);
        ASSERT_TRUE(series.loaded);
        EXPECT_DOUBLE_EQ(series.volume().GetColumnScale(), column);
        EXPECT_DOUBLE_EQ(series.volume().GetPixelScale().dColumn, pixelWidth);
        EXPECT_DOUBLE_EQ(series.volume().GetPixelScale().dRow, pixelHeight);
        EXPECT_DOUBLE_EQ(series.volume().GetSliceScale(), slice);
    }
}

} // namespace
