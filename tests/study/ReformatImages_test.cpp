// Panoramic, paraxial and OrthoMPR images of series whose voxels encode their
// own coordinates (made with pydicom, display order from pydicom): every
// sample must come from the voxel it claims to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "study/MCPanoramicLine.h"
#include "study/OrthoCutLines.h"
#include "tests/study/PolylineSupport.h"
#include "tests/study/ReformatTestSupport.h"

using namespace reformattest;
using linetest::Polyline;

namespace {

std::string Name(const std::vector<MPoint>& points)
{
    std::string s;
    for (const MPoint& p : points)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// Axis-parallel lines and polylines are not stretched (their lengths equal
// their raster counts) and the slice scale is 1: pixel (column j, row i) is
// raster point j of frame i. Lines drawn right to left or bottom to top are as
// wide as the same lines drawn the other way.
TEST(ReformatImages, PanoramicColumnsAreTheirRasterPointsAndRowsTheirSlices)
{
    MCBuildStatus status;
    for (bool memorySaving : {false, true}) {
        LoadedSeries series("gray16", memorySaving);
        ASSERT_TRUE(series.loaded);
        const std::vector<std::vector<MPoint>> lines = {
            {{0, 10}, {63, 10}},
            {{63, 30}, {0, 30}},
            {{20, 0}, {20, 63}},
            {{45, 63}, {45, 0}},
            {{0, 5}, {30, 5}, {30, 40}, {60, 40}},
            {{63, 63}, {2, 63}, {2, 1}},
        };
        for (const auto& points : lines) {
            SCOPED_TRACE(Name(points) + (memorySaving ? " memory-saving" : ""));
            MCPanoramicLine line = Polyline(points);
            auto image = series.volume().BuildPanoramicImage(&line, status);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->GetWidth(), line.GetPathLength());
            ASSERT_EQ(image->GetHeight(), 16);
            for (const auto& segment : line.Segments()) {
                EXPECT_EQ(segment->GetColumnScale(), 1.0);
                EXPECT_EQ(segment->GetImageWidth(), int32_t(segment->GetPathCount()));
                EXPECT_EQ(segment->GetImageHeight(), 16);
            }
            for (int j = 0; j < image->GetWidth(); ++j) {
                MPoint p;
                ASSERT_TRUE(line.GetPathPoint(j, p));
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(Decode16(*image, j, i), (Voxel{p.x, p.y, series.order[size_t(i)]}))
                        << "column " << j << " row " << i;
            }
        }
    }
}

// Oblique lines are stretched to their length by bilinear interpolation, which
// is exact on the linear ramps of the RGB series: column c of a line of raster
// count k and width w decodes to the ideal point at c * k / w within 1. The
// width is the line's length and one raster step more, rounded: a column per
// unit of length along the line, as the paraxials are spaced.
TEST(ReformatImages, ObliqueColumnsFollowTheLineWithinOnePixel)
{
    MCBuildStatus status;
    LoadedSeries series("rgb", false);
    ASSERT_TRUE(series.loaded);
    LoadedSeries gray("gray16", false);
    ASSERT_TRUE(gray.loaded);
    const std::vector<std::pair<MPoint, MPoint>> cases
        = {{{0, 0}, {63, 63}}, {{63, 0}, {0, 63}}, {{0, 0}, {63, 31}}, {{5, 60}, {40, 2}}};
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(Name({a, b}));
        MCPanoramicLine line = Polyline({a, b});
        auto image = series.volume().BuildPanoramicImage(&line, status);
        ASSERT_TRUE(image);
        const int k = line.GetPathLength();
        const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
        const int width = int(length * k / (k - 1) + 0.5);
        ASSERT_EQ(image->GetWidth(), width);
        ASSERT_EQ(image->GetHeight(), 16);
        EXPECT_DOUBLE_EQ(line.Segments()[0]->GetColumnScale(), double(width) / k);
        for (int c = 0; c < width; ++c) {
            const double t = double(c) * k / width / (k - 1); // 0 .. about 1 along the line
            const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
            for (int i = 0; i < 16; ++i) {
                const Voxel v = DecodeRgb(*image, c, i);
                ASSERT_LE(std::fabs(v.x - x), 1.0 + 1e-9) << "column " << c;
                ASSERT_LE(std::fabs(v.y - y), 1.0 + 1e-9) << "column " << c;
                ASSERT_EQ(v.z, series.order[size_t(i)]);
            }
        }
        // The 16-bit series along the main diagonal: v - 4096 z = 65 x.
        if (a.x == a.y && b.x == b.y) {
            MCPanoramicLine diagonal = Polyline({a, b});
            auto image16 = gray.volume().BuildPanoramicImage(&diagonal, status);
            ASSERT_TRUE(image16);
            for (int c = 0; c < width; ++c) {
                const double x = a.x + double(c) * k / width / (k - 1) * (b.x - a.x);
                const int row = 3;
                const double decoded = (Sample16(*image16, c, row) - 4096.0 * gray.order[row]) / 65.0;
                ASSERT_LE(std::fabs(decoded - x), 1.0) << "column " << c;
            }
        }
    }
}

// Slice step 1.0 mm over row spacing 0.5 mm: twice the rows, z interpolated.
TEST(ReformatImages, SliceScaleTwoDoublesTheRowsWithZInterpolated)
{
    MCBuildStatus status;
    LoadedSeries series("gray16x2", false);
    ASSERT_TRUE(series.loaded);
    EXPECT_DOUBLE_EQ(series.volume().GetSliceScale(), 2.0);
    MCPanoramicLine line = Polyline({{0, 10}, {63, 10}});
    auto image = series.volume().BuildPanoramicImage(&line, status);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetWidth(), 64);
    ASSERT_EQ(image->GetHeight(), 32);
    for (int r = 0; r < 31; ++r) {
        const int lo = series.order[size_t(r / 2)];
        const int hi = series.order[size_t((r + 1) / 2)];
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ(Sample16(*image, j, r), j + 64 * 10 + 4096 * (lo + hi) / 2) << "row " << r;
    }
}

// Paraxial images stand on the perpendiculars; the panoramic column at which
// a paraxial crosses the line shows the crossing point.
TEST(ReformatImages, ParaxialsDecodeToTheirPerpendicularsAndCrossTheirColumn)
{
    MCBuildStatus status;
    LoadedSeries series("rgb", false);
    ASSERT_TRUE(series.loaded);
    for (const auto& points : std::vector<std::vector<MPoint>>{
             {{8, 20}, {56, 20}}, {{6, 50}, {30, 12}, {58, 44}}, {{10, 60}, {60, 5}}}) {
        SCOPED_TRACE(Name(points));
        MCPanoramicLine line = Polyline(points);
        for (const auto& segment : line.Segments())
            line.CreateParaxialLines(segment.get(), 64, 64, 6, 9);
        ASSERT_GT(line.Paraxials().GetCount(), 3);
        auto panoramic = series.volume().BuildPanoramicImage(&line, status);
        ASSERT_TRUE(panoramic);
        for (const auto& paraxial : line.Paraxials().Items()) {
            const MCLineSegment& owner = *line.Segments()[size_t(paraxial->GetOwnerSegment())];
            const double u = GetLineAngle(owner.GetStart(), owner.GetEnd()) * M_PI / 180.0;
            auto image = series.volume().ReformatAlongSegment(paraxial.get(), 0, 0, status);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->GetWidth(), paraxial->GetReformatWidth());
            EXPECT_EQ(paraxial->GetImageWidth(), image->GetWidth());
            EXPECT_EQ(paraxial->GetImageHeight(), 16);
            // The paraxial runs across its owner segment (along (sin u, cos u)
            // up to the rounding of its ends); every column decodes to a point
            // of it.
            const MPoint s = paraxial->GetStart(), e = paraxial->GetEnd();
            const double len = std::hypot(e.x - s.x, e.y - s.y);
            ASSERT_GT(len, 4.0);
            EXPECT_LE(std::fabs((e.x - s.x) * std::cos(u) - (e.y - s.y) * std::sin(u)) / len, 2.0 / len);
            for (int c = 0; c < image->GetWidth(); ++c) {
                const Voxel v = DecodeRgb(*image, c, 7);
                const double off = std::fabs((v.x - s.x) * (e.y - s.y) - (v.y - s.y) * (e.x - s.x)) / len;
                ASSERT_LE(off, 1.0) << "column " << c;
                ASSERT_EQ(v.z, series.order[7]);
            }
            MPoint crossing;
            const int column = line.FindCrossing(*paraxial, crossing);
            ASSERT_GE(column, 0);
            ASSERT_LT(column, panoramic->GetWidth());
            const Voxel v = DecodeRgb(*panoramic, column, 0);
            EXPECT_LE(std::abs(v.x - crossing.x), 1) << column;
            EXPECT_LE(std::abs(v.y - crossing.y), 1) << column;
        }
    }
}

// At angle 0 the coronal image is the centre's row and the sagittal image its
// column; at 90 the coronal image runs down the column and the sagittal image
// leftward along the row. A preview is not stretched.
TEST(ReformatImages, OrthoMprPlanesAreTheCentresRowAndColumn)
{
    for (const char* name : {"gray16", "gray16x2"}) {
        for (bool memorySaving : {false, true}) {
            LoadedSeries series(name, memorySaving);
            ASSERT_TRUE(series.loaded);
            MCSeriesVolume& volume = series.volume();
            const double scale = volume.GetSliceScale();
            const int rows = int(16 * scale + 0.5);
            volume.SetCurrentPosition(5);
            for (double angle : {0.0, 90.0, 450.0}) {
                for (bool preview : {false, true}) {
                    SCOPED_TRACE(std::string(name) + " angle " + std::to_string(angle)
                        + (preview ? " preview" : "") + (memorySaving ? " memory-saving" : ""));
                    volume.ComputeOrthoMpr(20, 33, angle, 0, 0, preview);
                    ASSERT_EQ(volume.GetOrthoCutLines().GetCount(), 6);
                    const bool turned = angle != 0.0;
                    EXPECT_EQ(volume.GetOrthoMpr().m_dAxialAngle, turned ? 90.0 : 0.0);
                    for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
                        ASSERT_TRUE(volume.GetMprFrame(plane));
                        MCFrame& frame = *volume.GetMprFrame(plane);
                        ASSERT_TRUE(frame.GetLayer() && frame.GetLayer()->GetImage());
                        EXPECT_TRUE(frame.GetLayer()->GetCachedBitmap());
                        const MCImage& image = *frame.GetLayer()->GetImage();
                        ASSERT_EQ(image.GetWidth(), 64);
                        ASSERT_EQ(image.GetHeight(), preview ? 16 : rows);
                        EXPECT_EQ(volume.GetOrthoCutLines().Items()[size_t(plane)]->GetImageWidth(), 64);
                        EXPECT_EQ(volume.GetOrthoCutLines().Items()[size_t(plane)]->GetImageHeight(), rows);
                        const bool alongRow = (plane == kOrthoCoronal) != turned;
                        for (int j = 0; j < 64; ++j) {
                            const int along = plane == kOrthoSagittal && turned ? 63 - j : j;
                            const Voxel expected = alongRow ? Voxel{along, 33, 0} : Voxel{20, along, 0};
                            for (int i = 0; i < image.GetHeight(); i += preview ? 1 : int(scale)) {
                                const int z = series.order[size_t(preview ? i : i / int(scale))];
                                ASSERT_EQ(Decode16(image, j, i), (Voxel{expected.x, expected.y, z}))
                                    << "plane " << plane << " column " << j << " row " << i;
                            }
                        }
                    }
                    // The crosshairs stand on the current frame's row, in the
                    // column that shows the centre.
                    const int level = int(5 * scale + 0.5);
                    const MPoint crosshairs[]
                        = {volume.GetOrthoMpr().m_ptCoronal, volume.GetOrthoMpr().m_ptSagittal};
                    EXPECT_EQ(crosshairs[kOrthoCoronal], (MPoint{turned ? 33 : 20, level}));
                    EXPECT_EQ(crosshairs[kOrthoSagittal], (MPoint{turned ? 63 - 20 : 33, level}));
                    for (int plane : {kOrthoCoronal, kOrthoSagittal})
                        EXPECT_EQ(Decode16(*volume.GetMprFrame(plane)->GetLayer()->GetImage(),
                                      crosshairs[plane].x, preview ? 5 : level),
                            (Voxel{20, 33, series.order[5]}))
                            << "plane " << plane;
                }
            }
        }
    }
}

// A load resets OrthoMPR to the first image's centre; a frame change moves only
// the crosshairs.
TEST(ReformatImages, OrthoMprResetAndCrosshairs)
{
    LoadedSeries series("gray16x2", false);
    ASSERT_TRUE(series.loaded);
    MCSeriesVolume& volume = series.volume();
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCenter, (MPoint{32, 32}));
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCoronal, (MPoint{32, 0}));
    EXPECT_EQ(volume.GetOrthoMpr().m_ptSagittal, (MPoint{32, 0}));
    EXPECT_TRUE(volume.GetMprFrame(kOrthoCoronal) && volume.GetMprFrame(kOrthoSagittal));

    volume.ComputeOrthoMpr(10, 50, -330.0, 95.0, 400.0, false);
    EXPECT_EQ(volume.GetOrthoMpr().m_dAxialAngle, 30.0);
    EXPECT_EQ(volume.GetOrthoMpr().m_dCoronalAngle, 95.0);
    EXPECT_EQ(volume.GetOrthoMpr().m_dSagittalAngle, 40.0);
    const MCLineSegment& coronalLine = *volume.GetOrthoCutLines().Items()[kCutCoronalPlane];
    const MCLineSegment& sagittalLine = *volume.GetOrthoCutLines().Items()[kCutSagittalPlane];
    EXPECT_EQ(coronalLine.GetImageWidth(), coronalLine.GetReformatWidth());
    // Each crosshair's column shows the raster point of its cut line at the
    // centre (the lines pass the centre within half a pixel).
    auto atCentre = [&volume](const MCLineSegment& line, MPoint crosshair) {
        const int64_t i = OrthoPathIndexOfColumn(line, crosshair.x, volume.GetPixelScale());
        return i >= 0 && std::abs(line.GetPath()[size_t(i)].x - 10) <= 1
            && std::abs(line.GetPath()[size_t(i)].y - 50) <= 1;
    };
    EXPECT_TRUE(atCentre(coronalLine, volume.GetOrthoMpr().m_ptCoronal));
    EXPECT_TRUE(atCentre(sagittalLine, volume.GetOrthoMpr().m_ptSagittal));
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCoronal.y, 0);
    const MPoint coronalCrosshair = volume.GetOrthoMpr().m_ptCoronal,
                 sagittalCrosshair = volume.GetOrthoMpr().m_ptSagittal;
    const QByteArray coronal = ImageBytes(volume.GetMprFrame(kOrthoCoronal)->GetLayer()->GetImage());
    volume.SetCurrentPosition(7);
    volume.UpdateOrthoPositions();
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCoronal, (MPoint{coronalCrosshair.x, 14}));
    EXPECT_EQ(volume.GetOrthoMpr().m_ptSagittal, (MPoint{sagittalCrosshair.x, 14}));
    EXPECT_TRUE(ImageBytes(volume.GetMprFrame(kOrthoCoronal)->GetLayer()->GetImage()) == coronal);

    volume.ResetOrthoMpr();
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCenter, (MPoint{32, 32}));
    EXPECT_EQ(volume.GetOrthoMpr().m_dAxialAngle, 0.0);
    EXPECT_EQ(volume.GetOrthoMpr().m_ptCoronal, (MPoint{32, 14}));
}

// Memory-saving and normal loads give the same images, and a memory-saving
// series keeps only the frames it had decoded before (bounded memory).
TEST(ReformatImages, MemorySavingBuildsEqualNormalOnesAndReleaseTheirFrames)
{
    for (const char* name : {"gray16", "rgb"}) {
        SCOPED_TRACE(name);
        LoadedSeries normal(name, false), saving(name, true);
        ASSERT_TRUE(normal.loaded && saving.loaded);
        const int resident = saving.ResidentFrames();
        EXPECT_LT(resident, 16);
        for (LoadedSeries* s : {&normal, &saving})
            s->volume().SetCurrentPosition(9);
        auto build = [](MCSeriesVolume& volume) {
            MCBuildStatus status;
            std::vector<QByteArray> out;
            MCPanoramicLine line = Polyline({{3, 50}, {20, 12}, {44, 9}, {61, 58}});
            for (const auto& segment : line.Segments())
                line.CreateParaxialLines(segment.get(), 64, 64, 7, 12);
            auto panoramic = volume.BuildPanoramicImage(&line, status);
            out.push_back(ImageBytes(panoramic.get()));
            for (const auto& paraxial : line.Paraxials().Items())
                out.push_back(ImageBytes(volume.ReformatAlongSegment(paraxial.get(), 0, 0, status).get()));
            for (bool preview : {true, false}) {
                volume.ComputeOrthoMpr(40, 17, 33.0, 10.0, 20.0, preview);
                for (const MCFrame* frame :
                    {volume.GetMprFrame(kOrthoCoronal), volume.GetMprFrame(kOrthoSagittal)})
                    out.push_back(frame ? ImageBytes(frame->GetLayer()->GetImage()) : QByteArray());
            }
            return out;
        };
        const std::vector<QByteArray> a = build(normal.volume());
        const std::vector<QByteArray> b = build(saving.volume());
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_FALSE(a[i].isEmpty()) << i;
            EXPECT_TRUE(a[i] == b[i]) << i;
        }
        // The current frame was decoded for the OrthoMPR centre; nothing else stays.
        EXPECT_LE(saving.ResidentFrames(), resident + 1);
    }
}

// Volumes built from images: a signed series whose first image's minimum is
// -1000 (the fill of samples outside the frames).
TEST(ReformatImages, SegmentsOfAHandBuiltVolume)
{
    MCBuildStatus status;
    doctest::RecordingPrompt prompt;
    MCSeriesVolume volume;
    std::vector<std::unique_ptr<MCImage>> images;
    for (int z = 0; z < 4; ++z) {
        std::vector<int16_t> v(200 * 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 200; ++x)
                v[size_t(y) * 200 + x] = int16_t(x + 2000 * z - 1000 + (x == 0 && y == 0 ? 0 : 1));
        images.push_back(std::make_unique<MCImage>(v.data(), 200, 10, 16, true, 0, 0));
    }
    ASSERT_EQ(int32_t(images[0]->GetRawImage()->nMinValue), -1000);
    FillVolume(volume, std::move(images));
    auto at = [](const MCImage& image, int col, int row) {
        int16_t v;
        std::memcpy(&v, image.GetPixels() + 2 * (size_t(row) * image.GetWidth() + col), 2);
        return int(v);
    };

    // Two segments of 120 and 80 columns: 200 columns, the second from 120 on.
    MCPanoramicLine line = Polyline({{0, 5}, {119, 5}, {199, 5}});
    ASSERT_EQ(line.Segments()[1]->GetStart(), (MPoint{120, 5}));
    auto panoramic = volume.BuildPanoramicImage(&line, status);
    ASSERT_TRUE(panoramic);
    EXPECT_EQ(panoramic->GetWidth(), 200);
    EXPECT_EQ(panoramic->GetHeight(), 4);
    for (int c : {0, 119, 120, 199})
        EXPECT_EQ(at(*panoramic, c, 2), c + 4000 - 999) << c;
    const MCLineSegment across({150, 0}, {150, 9});
    MPoint crossing;
    EXPECT_EQ(line.FindCrossing(across, crossing), 150);

    // Raster count and frame count already the target size: built as sampled.
    MCLineSegment inside({10, 2}, {59, 2});
    auto image = volume.ReformatAlongSegment(&inside, 0, 0, status);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 50);
    EXPECT_EQ(at(*image, 0, 0), 10 - 999);

    // Samples beyond the frames read the first image's minimum.
    MCLineSegment beyond({150, 5}, {249, 5});
    image = volume.ReformatAlongSegment(&beyond, 0, 0, status);
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 49, 1), 199 + 2000 - 999);
    for (int c = 50; c < 100; ++c)
        ASSERT_EQ(at(*image, c, 1), -1000) << c;

    // A circle of radius 10 is 63 columns wide.
    MCLineSegment circle({100, 5}, 10, 199, 9);
    image = volume.ReformatAlongSegment(&circle, 0, 0, status);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 63);
    EXPECT_EQ(circle.GetImageWidth(), 63);
    EXPECT_EQ(circle.GetImageHeight(), 4);

    // Nothing to build: no segment, an empty path, no line, no frames.
    MCLineSegment cleared;
    EXPECT_FALSE(volume.ReformatAlongSegment(nullptr, 0, 0, status));
    EXPECT_FALSE(volume.ReformatAlongSegment(&cleared, 0, 0, status));
    EXPECT_FALSE(volume.BuildPanoramicImage(nullptr, status));
    MCPanoramicLine empty;
    EXPECT_FALSE(volume.BuildPanoramicImage(&empty, status));
    EXPECT_TRUE(prompt.m_messages.isEmpty());
    MCSeriesVolume none;
    EXPECT_FALSE(none.ReformatAlongSegment(&inside, 0, 0, status));
    EXPECT_FALSE(none.BuildOrthoImage(kOrthoCoronal, false, status));
    none.ComputeOrthoMpr(1, 1, 0, 0, 0, false);
    EXPECT_FALSE(none.GetMprFrame(0) || none.GetMprFrame(1));
}

} // namespace
