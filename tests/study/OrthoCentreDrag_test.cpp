// The OrthoMPR tool's arithmetic: the rows per frame of the plane images, the
// frame of a row, and drags of the centre in the axial image and in both plane
// images on the coordinate-encoding series, whose plane images must hold the
// voxels through the new centre. The drags run the two OrthoMPR workers for
// every step (memory-saving mode: both decode frames at once), so they also
// run under ThreadSanitizer with the "tsan" preset.
#include <gtest/gtest.h>

#include <optional>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "study/OrthoCentreDrag.h"
#include "tests/study/ReformatTestSupport.h"

using namespace reformattest;

namespace {

struct RowScaleCase {
    const char* name;
    const char* spacing; // Pixel Spacing, null: none
    const char* thickness; // Slice Thickness, null: none
    double expected;
};

class OrthoRowScale : public testing::TestWithParam<RowScaleCase> { };

// One file with a merged header of these elements.
TEST_P(OrthoRowScale, OfOneFileComesFromThicknessOverTheFinerSpacing)
{
    const RowScaleCase& c = GetParam();
    doctest::DocFixture fx;
    MCSeriesVolume& series = fx.doc.GetSeries();
    auto header = std::make_unique<CDicomFile>();
    if (c.spacing) {
        const CDicomTag tag(0x0028, 0x0030, QString::fromLatin1(c.spacing), QString());
        header->SetTag(&tag);
    }
    if (c.thickness) {
        const CDicomTag tag(0x0018, 0x0050, QString::fromLatin1(c.thickness), QString());
        header->SetTag(&tag);
    }
    series.SetMergedHeader(std::move(header));
    EXPECT_DOUBLE_EQ(GetOrthoRowScale(fx.doc), c.expected);
    // One rule: the rows the drag maps back are those the images were built with.
    EXPECT_DOUBLE_EQ(GetOrthoRowScale(fx.doc), series.GetSliceScale());
}

INSTANTIATE_TEST_SUITE_P(Cases, OrthoRowScale,
    testing::Values(RowScaleCase{"ThicknessOverTheFinerSpacing", "0.5\\0.25", "2.0", 8.0},
        RowScaleCase{"RowSpacingZeroIsNoSpacing", "0\\0.5", "2.0", 1.0},
        RowScaleCase{"NegativeRowSpacingIsNoSpacing", "-0.5\\0.5", "2.0", 1.0},
        RowScaleCase{"ColumnSpacingZeroLeavesTheRows", "0.5\\0", "2.0", 4.0},
        RowScaleCase{"NoThickness", "0.5\\0.5", nullptr, 1.0},
        RowScaleCase{"ThicknessZeroGivesOne", "0.5\\0.5", "0", 1.0},
        RowScaleCase{"NoPixelSpacing", nullptr, "2.0", 1.0}),
    [](const testing::TestParamInfo<RowScaleCase>& info) { return std::string(info.param.name); });

TEST(OrthoRowScale, OfSeveralFilesComesFromTheSliceSpacing)
{
    doctest::DocFixture empty;
    EXPECT_EQ(GetOrthoRowScale(empty.doc), 1.0);
    // Slice step 1.0 mm and 0.5 mm over rows 0.5 mm apart.
    LoadedSeries x2("gray16x2", false), x1("gray16", false);
    ASSERT_TRUE(x2.loaded && x1.loaded);
    EXPECT_DOUBLE_EQ(GetOrthoRowScale(x2.fx.doc), 2.0);
    EXPECT_DOUBLE_EQ(GetOrthoRowScale(x1.fx.doc), 1.0);
}

TEST(OrthoFrameOfRow, RoundsToTheNearestFrameWithinTheSeries)
{
    struct {
        int32_t row;
        double scale;
        uint32_t frames;
        uint32_t expected;
    } const cases[] = {
        {0, 2.0, 16, 0},
        {2, 2.0, 16, 1},
        {3, 2.0, 16, 2}, // 1.5 rounds up
        {4, 2.5, 16, 2}, // 1.6
        {30, 2.0, 16, 15},
        {31, 2.0, 16, 15}, // 15.5: beyond the last frame
        {400, 2.0, 16, 15},
        {-1, 2.0, 16, 0}, // -0.5 + 0.5
        {-3, 2.0, 16, 0}, // above the first row: the first frame, not the last
        {-2000000000, 0.5, 16, 0},
        {5, -1.0, 16, 0},
        {7, 1.0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetOrthoFrameOfRow(c.row, c.scale, c.frames), c.expected)
            << c.row << " / " << c.scale << " of " << c.frames;
}

TEST(OrthoGrab, HoldsWithinTenPixelsOnBothAxes)
{
    const MPoint centre{30, 40};
    EXPECT_TRUE(IsWithinOrthoGrab(centre, {40, 50}));
    EXPECT_TRUE(IsWithinOrthoGrab(centre, {20, 30}));
    EXPECT_FALSE(IsWithinOrthoGrab(centre, {41, 40}));
    EXPECT_FALSE(IsWithinOrthoGrab(centre, {30, 29}));
    EXPECT_FALSE(IsWithinOrthoGrab(centre, {INT32_MIN, 40}));
}

// Both plane images of a build hold the voxels through the centre: coronal
// column i of row f is (i, centre y, z of frame f), sagittal column j is
// (centre x, j, z). A full build has two rows per frame (slice scale 2),
// bilinear between them: its even rows are the frames.
void ExpectPlanesThroughCentre(LoadedSeries& s, MPoint centre, bool bFull, const char* what)
{
    MCSeriesVolume& volume = s.volume();
    ASSERT_EQ(volume.GetOrthoMpr().m_ptCenter, centre) << what;
    const int rowStep = bFull ? 2 : 1;
    for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
        ASSERT_TRUE(volume.GetMprFrame(plane)) << what;
        const MCImage& image = *volume.GetMprFrame(plane)->GetLayer()->GetImage();
        ASSERT_EQ(image.GetWidth(), 64) << what;
        ASSERT_EQ(image.GetHeight(), 16 * rowStep) << what;
        for (int f = 0; f < 16; ++f) {
            for (int i = 0; i < 64; ++i) {
                const Voxel expected = plane == kOrthoCoronal ? Voxel{i, centre.y, s.order[size_t(f)]}
                                                              : Voxel{centre.x, i, s.order[size_t(f)]};
                ASSERT_EQ(Decode16(image, i, f * rowStep), expected)
                    << what << ", plane " << plane << ", column " << i << ", frame " << f;
            }
        }
    }
}

struct AngleCase {
    const char* name;
    double angle;
};

class OrthoGrabAndRelease : public testing::TestWithParam<AngleCase> { };

// A plane's crosshair grabbed and released where it was leaves the centre
// where it was, at every turn of the cut lines: the column of the plane,
// which is stretched from the cut line's raster path, is taken back to the
// raster point it shows. The whole width of the plane takes the grab.
TEST_P(OrthoGrabAndRelease, LeavesTheCentreWhereItWas)
{
    MCBuildStatus status;
    LoadedSeries s("gray16", false);
    ASSERT_TRUE(s.loaded);
    CHalvoraDoc& doc = s.fx.doc;
    MCSeriesVolume& series = s.volume();
    for (const MPoint centre : {MPoint{32, 32}, MPoint{20, 41}, MPoint{45, 12}}) {
        SCOPED_TRACE(testing::Message() << "centre " << centre.x << "," << centre.y);
        series.ComputeOrthoMpr(centre.x, centre.y, GetParam().angle, 0.0, 0.0, false);
        for (OrthoDragImage image : {kOrthoDragCoronal, kOrthoDragSagittal}) {
            const MPoint grab = GetOrthoGrabPoint(series, image);
            ASSERT_TRUE(MoveOrthoCentre(doc, image, grab, false, status)) << "image " << image;
            EXPECT_EQ(series.GetOrthoMpr().m_ptCenter, centre) << "image " << image;
            EXPECT_EQ(GetOrthoGrabPoint(series, image), grab) << "image " << image;
        }
        // The last column of the stretched plane lies on the cut line's end;
        // beyond it the centre stays.
        const MCLineSegment& cutLine = *series.GetOrthoCutLines().Items()[kCutCoronalPlane];
        const int32_t last = cutLine.GetReformatWidth() - 1;
        const MPoint end = cutLine.GetPath().back();
        EXPECT_FALSE(MoveOrthoCentre(doc, kOrthoDragCoronal, {last + 1, 0}, false, status));
        ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragCoronal, {last, 0}, false, status));
        EXPECT_EQ(series.GetOrthoMpr().m_ptCenter, (MPoint{end.x, centre.y}));
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, OrthoGrabAndRelease,
    testing::Values(AngleCase{"Deg0", 0.0}, AngleCase{"Deg15", 15.0}, AngleCase{"Deg30", 30.0},
        AngleCase{"Deg45", 45.0}, AngleCase{"Deg60", 60.0}, AngleCase{"Deg90", 90.0},
        AngleCase{"Deg135", 135.0}),
    [](const testing::TestParamInfo<AngleCase>& info) { return std::string(info.param.name); });

class OrthoCentreDragThreads : public testing::TestWithParam<bool> { };

TEST_P(OrthoCentreDragThreads, DragsMoveTheCentreAndTheFrameAndBuildBothPlanes)
{
    MCBuildStatus status;
    LoadedSeries s("gray16x2", GetParam());
    ASSERT_TRUE(s.loaded);
    CHalvoraDoc& doc = s.fx.doc;
    MCSeriesVolume& volume = s.volume();
    ExpectPlanesThroughCentre(s, {32, 32}, true, "after the load");
    const int syncs = s.fx.frame.m_nSyncs;

    // In the axial image the centre follows the point.
    for (int step = 0; step < 12; ++step) {
        const MPoint p{32 - 2 * step, 32 + 2 * step};
        ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragAxial, p, true, status));
        ExpectPlanesThroughCentre(s, p, false, "axial drag");
    }
    ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragAxial, {10, 54}, false, status));
    ExpectPlanesThroughCentre(s, {10, 54}, true, "axial release");

    // In the coronal image the row picks the frame (two rows per frame) and
    // the column moves the centre along the coronal cut line; its y stays.
    for (int step = 0; step < 12; ++step) {
        const MPoint p{20 + step, 3 * step};
        ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragCoronal, p, true, status));
        EXPECT_EQ(volume.GetCurrentFrame(), GetOrthoFrameOfRow(p.y, 2.0, 16));
        ExpectPlanesThroughCentre(s, {p.x, 54}, false, "coronal drag");
        EXPECT_EQ(volume.GetOrthoMpr().m_ptCoronal, (MPoint{p.x, int32_t(2 * volume.GetCurrentFrame())}));
    }
    // Beyond either end of the line nothing is built; the frame still follows.
    for (int32_t x : {-1, 64, INT32_MIN}) {
        EXPECT_FALSE(MoveOrthoCentre(doc, kOrthoDragCoronal, {x, -7}, true, status));
        EXPECT_EQ(volume.GetCurrentFrame(), 0u);
        EXPECT_EQ(volume.GetOrthoMpr().m_ptCenter, (MPoint{31, 54}));
    }

    // In the sagittal image the column moves the centre's y.
    for (int step = 0; step < 12; ++step) {
        const MPoint p{40 - step, 31 - 2 * step};
        ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragSagittal, p, true, status));
        ExpectPlanesThroughCentre(s, {31, p.x}, false, "sagittal drag");
    }
    ASSERT_TRUE(MoveOrthoCentre(doc, kOrthoDragSagittal, {5, 100}, false, status));
    EXPECT_EQ(volume.GetCurrentFrame(), 15u);
    ExpectPlanesThroughCentre(s, {31, 5}, true, "sagittal release");
    // None of it told the main frame: the drag's frame changes do not refresh.
    EXPECT_EQ(s.fx.frame.m_nSyncs, syncs);
    EXPECT_TRUE(s.fx.loads.m_messages.isEmpty());
    EXPECT_TRUE(s.fx.prompt.m_messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LoadModes, OrthoCentreDragThreads, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "MemorySaving" : "Normal"; });

} // namespace
