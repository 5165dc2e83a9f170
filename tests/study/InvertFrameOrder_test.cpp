// Invert Frame Order turns the panoramic, paraxial and OrthoMPR images upside
// down; what the user drew on them must stay on the same anatomy. On the
// coordinate-encoding series every pixel of a reformatted image tells the
// voxel it shows (x + 64 y + 4096 z), so a measurement's ends and a text's box
// are read back as voxels before and after, in the images built again.

#include <gtest/gtest.h>

#include <utility>

#include "imaging/MCAnnotationList.h"
#include "study/OrthoCentreDrag.h"
#include "support/NewAnnotation.h"
#include "tests/study/ReformatTestSupport.h"

using namespace reformattest;

namespace {

// The voxels under an annotation's points in order, or under its text box's
// top-left and bottom-left corners (in either order: a box turned upside down
// has its corners the other way round), in the image its list is drawn over.
std::vector<Voxel> VoxelsUnder(const MCAnnotation& a, const MCImage& image)
{
    std::vector<Voxel> voxels;
    if (a.GetKind() == kAnnotationText) {
        for (int y : {a.GetOffset().y + a.GetTextRect().top, a.GetOffset().y + a.GetTextRect().bottom})
            voxels.push_back(Decode16(image, a.GetOffset().x, y));
        if (voxels[1].z < voxels[0].z)
            std::swap(voxels[0], voxels[1]);
        return voxels;
    }
    const MPoint offset = a.GetKind() == kAnnotationAngle ? MPoint{} : a.GetOffset();
    for (int i = 0; i < a.GetPointCount(); ++i)
        voxels.push_back(Decode16(image, a.GetPoint(i).x + offset.x, a.GetPoint(i).y + offset.y));
    return voxels;
}

// Every point and offset of a list's annotations.
std::vector<MPoint> Points(const MCAnnotationList& list)
{
    std::vector<MPoint> points;
    for (const MCAnnotation* a : list.Items()) {
        for (int i = 0; i < a->GetPointCount(); ++i)
            points.push_back(a->GetPoint(i));
        points.push_back(a->GetOffset());
    }
    return points;
}

TEST(InvertFrameOrder, DrawingsOnReformattedImagesStayOnTheirAnatomy)
{
    MCBuildStatus status;
    LoadedSeries s("gray16x2", false);
    ASSERT_TRUE(s.loaded);
    CHalvoraDoc& doc = s.fx.doc;
    MCSeriesVolume& series = s.volume();
    ASSERT_EQ(series.GetSliceScale(), 2.0); // 16 frames, 32 rows: even rows are frames

    // A straight panoramic line across the arch and one paraxial line across
    // it; their images keep one column per raster point.
    MCPanoramicLine drawn;
    ASSERT_TRUE(drawn.StartLine({8, 20}, {56, 20}));
    drawn.CreateParaxialLines(drawn.Segments()[0].get(), 64, 64, 30, 12);
    ASSERT_TRUE(series.GetPanoramicLines().AddCopy(drawn));
    MCPanoramicLine& line = *series.GetPanoramicLines().GetCurrent();
    ASSERT_GE(line.Paraxials().GetCount(), 1);
    MCLineSegment& paraxial = *line.Paraxials().Items()[0];

    // What the user drew: a measurement from the crown (frame 2) to the root
    // (frame 13) and a text on the panoramic image, an angle on the paraxial one.
    std::unique_ptr<MCImage> panoramic = series.BuildPanoramicImage(&line, status);
    std::unique_ptr<MCImage> section = series.ReformatAlongSegment(&paraxial, 0, 0, status);
    ASSERT_TRUE(panoramic && section);
    ASSERT_EQ(panoramic->GetHeight(), 32);
    MCAnnotation distance = NewAnnotation(kAnnotationDistance);
    MCAnnotation text = NewAnnotation(kAnnotationText);
    MCAnnotation angle = NewAnnotation(kAnnotationAngle);
    distance.SetImageSize(panoramic->GetWidth(), 32);
    text.SetImageSize(panoramic->GetWidth(), 32);
    angle.SetImageSize(section->GetWidth(), 32);
    distance.SetPoint(0, {5, 4});
    distance.SetPoint(1, {40, 26});
    text.SetText(QStringLiteral("root"));
    text.SetOffset({12, 6});
    angle.SetPoint(0, {10, 14});
    angle.SetPoint(1, {20, 2});
    angle.SetPoint(2, {3, 28});
    angle.SetOffset({13, 16});
    line.Annotations().AddFittedCopy(distance);
    line.Annotations().AddFittedCopy(text);
    paraxial.Annotations().AddFittedCopy(angle);
    // A text box whose corners lie on rows of whole frames, whatever the font.
    line.Annotations().Items()[1]->SetTextRect({0, 0, 16, 8});

    auto voxels = [&](const MCAnnotationList& list, const MCImage& image) {
        std::vector<Voxel> all;
        for (const MCAnnotation* a : list.Items())
            for (const Voxel& v : VoxelsUnder(*a, image))
                all.push_back(v);
        return all;
    };
    const std::vector<Voxel> onPanoramic = voxels(line.Annotations(), *panoramic);
    const std::vector<Voxel> onSection = voxels(paraxial.Annotations(), *section);
    const std::vector<MPoint> panoramicPoints = Points(line.Annotations());
    const std::vector<MPoint> sectionPoints = Points(paraxial.Annotations());

    // The OrthoMPR centre on a voxel of frame 5.
    doc.SetCurrentFrame(5);
    series.ComputeOrthoMpr(20, 41, 0.0, 0.0, 0.0, false);
    auto centreVoxels = [&series] {
        std::vector<Voxel> v;
        for (const auto& [plane, point] : {std::pair{kOrthoCoronal, series.GetOrthoMpr().m_ptCoronal},
                 std::pair{kOrthoSagittal, series.GetOrthoMpr().m_ptSagittal}})
            v.push_back(Decode16(*series.GetMprFrame(plane)->GetLayer()->GetImage(), point.x, point.y));
        return v;
    };
    const std::vector<Voxel> centre = centreVoxels();
    ASSERT_EQ(centre.front(), (Voxel{20, 41, s.order[5]}));
    ASSERT_EQ(centre.back(), centre.front());

    for (int inversion = 1; inversion <= 2; ++inversion) {
        SCOPED_TRACE(inversion);
        doc.OnInvertFrameOrder();
        panoramic = series.BuildPanoramicImage(&line, status);
        section = series.ReformatAlongSegment(&paraxial, 0, 0, status);
        ASSERT_TRUE(panoramic && section);
        EXPECT_EQ(voxels(line.Annotations(), *panoramic), onPanoramic);
        EXPECT_EQ(voxels(paraxial.Annotations(), *section), onSection);
        EXPECT_EQ(series.GetOrthoMpr().m_ptCenter, (MPoint{20, 41}));
        EXPECT_EQ(centreVoxels(), centre);
        // The frame shown stays current, at its new position: the axial cell
        // shows the same anatomy.
        EXPECT_EQ(doc.GetCurrentFrame(), inversion == 1 ? 10u : 5u);
        EXPECT_EQ(Decode16(*doc.GetCurrentImage(), 20, 41), centre.front());
    }
    // Twice inverted, every point is back where it was.
    EXPECT_EQ(Points(line.Annotations()), panoramicPoints);
    EXPECT_EQ(Points(paraxial.Annotations()), sectionPoints);
    EXPECT_TRUE(s.fx.loads.m_messages.isEmpty());
    EXPECT_TRUE(s.fx.prompt.m_messages.isEmpty());
}

} // namespace
