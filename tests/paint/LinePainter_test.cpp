// The dental lines over the axial and panoramic cells, checked on the pixels
// of an image painted the way the view paints.

#include "paint/LinePainter.h"
#include "paint/MCViewCell.h"
#include "paint/ViewDrawing.h"
#include "paint/ViewMapping.h"
#include "study/MCPanoramicLineList.h"

#include "support/ViewTestUtil.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kMagenta = qRgb(255, 64, 255);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kOrange = qRgb(255, 128, 0);

// An image of width x height pixels at the zoom in a 150 x 300 cell.
MCViewCell ShownCell(uint32_t width, uint32_t height, double zoom)
{
    MCViewCell cell;
    cell.SetCellRect({0, 0, 150, 300});
    cell.SetImageSize(width, height);
    cell.SetZoom(zoom, zoom);
    return cell;
}

// A 100 x 100 image shown at zoom 2: 75 columns from column 12 fill the
// cell's width, the 200 rows are centred from y = 50.
MCViewCell ZoomedCell()
{
    return ShownCell(100, 100, 2.0);
}

struct Scene {
    MCPanoramicLineList lines;
    MCLineDrawState state;
    Scene()
    {
        auto line = std::make_unique<MCPanoramicLine>();
        EXPECT_TRUE(line->StartLine({30, 20}, {60, 20}));
        EXPECT_TRUE(line->AddPoint({60, 50}));
        lines.Append(std::move(line));
        state.m_pLines = &lines;
        state.m_nTool = kToolPanoramicLine;
        state.m_nFrames = 1;
    }
};

QImage Paint(const MCViewCell& cell, const MCLineDrawState& state, bool paraxials)
{
    QImage image(150, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    if (paraxials)
        PaintParaxialLines(painter, cell, state);
    else
        PaintPanoramicLines(painter, cell, state);
    return image;
}

// A 100 x 40 panoramic image at zoom 1.
MCViewCell PanoramicCell()
{
    return ShownCell(100, 40, 1.0);
}

// The current points over a black 150 x 300 image, as the axial or the
// panoramic cell (40 rows high) paints them.
QImage PaintCurrent(const MCViewCell& cell, bool isPanoramicCell, const MCLineDrawState& state)
{
    QImage image(150, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintCurrentPoints(painter, cell, isPanoramicCell, isPanoramicCell ? 40 : 0, state);
    return image;
}

QRgb At(const QImage& image, const MCViewCell& cell, MPoint imagePoint)
{
    const MPoint p = ImageToScreen(cell, imagePoint);
    return image.pixel(p.x, p.y);
}

} // namespace

TEST(PanoramicLinePainting, FollowsTheMappedPath)
{
    Scene scene;
    const MCViewCell cell = ZoomedCell();
    ASSERT_EQ(cell.GetSource().left, 12); // the mapping is exercised off the origin
    scene.state.m_bShowLines = true;
    const QImage image = Paint(cell, scene.state, false);
    // Every raster point of both segments lies on a magenta pixel, except at
    // the handles of the current line (its first point and segment ends).
    for (const auto& segment : scene.lines.Items()[0]->Segments())
        for (const MPoint& p : segment->GetPath())
            if ((p.x > 33 && p.x < 58) || (p.y > 23 && p.y < 47)) {
                ASSERT_EQ(At(image, cell, p), kMagenta) << p.x << "," << p.y;
            }
    // Yellow handles of size 4 at the first point and the last end.
    const MPoint first = ImageToScreen(cell, {30, 20});
    EXPECT_EQ(image.pixel(first.x - 4, first.y - 4), kYellow);
    const MPoint last = ImageToScreen(cell, {60, 50});
    EXPECT_EQ(image.pixel(last.x + 3, last.y + 3), kYellow);
    // Off the line: black.
    EXPECT_EQ(At(image, cell, {45, 35}), kBlack);
}

TEST(PanoramicLinePainting, HiddenWithLinesOffOrTheOrthoMprTool)
{
    Scene scene;
    const MCViewCell cell = ZoomedCell();
    const QImage blank = [] {
        QImage image(150, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }();
    scene.state.m_bShowLines = false;
    EXPECT_EQ(Paint(cell, scene.state, false), blank);
    scene.state.m_bShowLines = true;
    scene.state.m_nTool = kToolOrthoMpr;
    EXPECT_EQ(Paint(cell, scene.state, false), blank);
}

TEST(PanoramicLinePainting, DottedCopyShiftedForTheCurrentFrame)
{
    Scene scene;
    scene.lines.Items()[0]->SetShift(20, 0);
    const MCViewCell cell = ZoomedCell();
    // A single frame: no copy (and no division by n - 1 = 0).
    scene.state.m_nFrames = 1;
    const QImage single = Paint(cell, scene.state, false);
    // Frame 2 of 3: the copy lies 20 x 2 / 2 = 20 pixels to the right.
    EXPECT_EQ(PanoramicShiftAtFrame(*scene.lines.Items()[0], 2, 3), (MPoint{20, 0}));
    EXPECT_EQ(PanoramicShiftAtFrame(*scene.lines.Items()[0], 1, 3), (MPoint{10, 0}));
    scene.state.m_nFrames = 3;
    scene.state.m_nCurrentFrame = 2;
    const QImage shifted = Paint(cell, scene.state, false);
    int onCopy = 0, offCopy = 0;
    for (int y = 25; y < 47; ++y) { // the vertical segment moved to x = 80
        const MPoint p = ImageToScreen(cell, {80, y});
        ++(shifted.pixel(p.x, p.y) == kMagenta ? onCopy : offCopy);
        EXPECT_EQ(single.pixel(p.x, p.y), kBlack);
    }
    EXPECT_GT(onCopy, 0); // dotted: some pixels on,
    EXPECT_GT(offCopy, 0); // some off
}

TEST(ParaxialLinePainting, CurrentYellowOthersOrangeWithColouredEnds)
{
    Scene scene;
    MCSegmentList& paraxials = scene.lines.Items()[0]->Paraxials();
    ASSERT_TRUE(paraxials.AddSegment({40, 10}, {40, 30}));
    ASSERT_TRUE(paraxials.AddSegment({50, 10}, {50, 30}));
    paraxials.SetCurrent(0);
    const MCViewCell cell = ZoomedCell();
    const QImage image = Paint(cell, scene.state, true);
    EXPECT_EQ(At(image, cell, {40, 20}), kYellow);
    EXPECT_EQ(At(image, cell, {50, 20}), kOrange);
    // Handles of size 3: red at the start, blue at the end.
    const MPoint start = ImageToScreen(cell, {50, 10}), end = ImageToScreen(cell, {50, 30});
    EXPECT_EQ(image.pixel(start.x - 3, start.y - 3), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(end.x - 3, end.y - 3), qRgb(0, 128, 255));
}

TEST(CurrentPointPainting, CrossingBoxAndPanoramicColumn)
{
    Scene scene;
    MCSegmentList& paraxials = scene.lines.Items()[0]->Paraxials();
    ASSERT_TRUE(paraxials.AddSegment({40, 10}, {40, 30}));
    const MCViewCell cell = ZoomedCell();
    MPoint crossing;
    const int column = scene.lines.Items()[0]->FindCrossing(*paraxials.GetCurrent(), crossing);
    ASSERT_EQ(crossing, (MPoint{40, 20}));
    ASSERT_GE(column, 0);

    QImage image = PaintCurrent(cell, false, scene.state);
    const MPoint p = ImageToScreen(cell, crossing);
    EXPECT_EQ(image.pixel(p.x - 3, p.y - 3), kOrange);
    EXPECT_EQ(image.pixel(p.x, p.y), kMagenta);

    // The panoramic cell: a vertical orange line at the crossing's column.
    const MCViewCell panoramic = PanoramicCell();
    image = PaintCurrent(panoramic, true, scene.state);
    for (int row : {0, 20, 39})
        EXPECT_EQ(At(image, panoramic, {column, row}), kOrange) << row;
    EXPECT_EQ(At(image, panoramic, {column + 2, 20}), kBlack);
}

// The current paraxial line is marked where it stands: across the corner of
// the line it meets the first segment first, but it belongs to the second,
// which crosses it at its centre.
TEST(CurrentPointPainting, TheCurrentParaxialAtItsOwnStation)
{
    Scene scene;
    MCPanoramicLine& line = *scene.lines.Items()[0];
    MCSegmentList& paraxials = line.Paraxials();
    ASSERT_TRUE(paraxials.AddSegment({52, 14}, {68, 30}));
    paraxials.GetCurrent()->SetOwnerSegment(line.SegmentCrossedBy(*paraxials.GetCurrent()));
    ASSERT_EQ(paraxials.GetCurrent()->GetOwnerSegment(), 1);
    MPoint first;
    const int firstColumn = line.FindCrossing(*paraxials.GetCurrent(), first);
    ASSERT_EQ(first.y, 20); // on the first segment
    const MCParaxialStation station = line.FindStation(*paraxials.GetCurrent());
    ASSERT_EQ(station.point, (MPoint{60, 22}));
    ASSERT_GT(station.nColumn, firstColumn + 2);

    const MCViewCell cell = ZoomedCell();
    QImage image = PaintCurrent(cell, false, scene.state);
    const MPoint p = ImageToScreen(cell, station.point), q = ImageToScreen(cell, first);
    EXPECT_EQ(image.pixel(p.x - 3, p.y - 3), kOrange);
    EXPECT_NE(image.pixel(q.x - 3, q.y - 3), kOrange);

    const MCViewCell panoramic = PanoramicCell();
    image = PaintCurrent(panoramic, true, scene.state);
    EXPECT_EQ(At(image, panoramic, {station.nColumn, 20}), kOrange);
    EXPECT_EQ(At(image, panoramic, {firstColumn, 20}), kBlack);
}
