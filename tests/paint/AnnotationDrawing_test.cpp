// The rules by which the outputs draw annotations differently: each case is
// one where an output's rule gives another pixel than the view's.

#include "paint/AnnotationDrawing.h"
#include "support/NewAnnotation.h"

#include "imaging/MCAnnotation.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

struct Output {
    const char* name;
    MCAnnotationRules rules;
};

std::vector<Output> Outputs()
{
    return {{"view", ViewAnnotationRules()}, {"sheet", SheetAnnotationRules()},
        {"print", PrintAnnotationRules()}, {"export", ExportAnnotationRules()}};
}

} // namespace

TEST(AnnotationDrawing, RoundingAndAngleFactorOfEachOutput)
{
    // Half up toward zero, or down for the export.
    EXPECT_EQ(ViewAnnotationRules().Round(-1.7), -1);
    EXPECT_EQ(ExportAnnotationRules().Round(-1.7), -2);
    EXPECT_EQ(ViewAnnotationRules().Round(2.5), 3);
    EXPECT_EQ(ExportAnnotationRules().Round(2.5), 3);
    EXPECT_EQ(RoundPixel(std::nan(""), PixelRounding::kFloorHalfUp), 0);
    EXPECT_EQ(RoundPixel(1e300, PixelRounding::kFloorHalfUp), std::numeric_limits<int32_t>::max());
    EXPECT_DOUBLE_EQ(ToRadians(180.0, AngleFactor::kExport), 3.14159);
    EXPECT_DOUBLE_EQ(ToRadians(180.0, AngleFactor::kPiOver180), std::numbers::pi);
    EXPECT_DOUBLE_EQ(ToRadians(180.0, AngleFactor::kPiThenOver180), std::numbers::pi);
    EXPECT_EQ(PointAlongDegrees({10, 10}, 90.0, 5.0), (MPoint{10, 5}));
    EXPECT_EQ(PointAlongRadians({10, 10}, std::numbers::pi, 5.0), (MPoint{5, 10}));
}

// One pixel back along 45 degrees from the origin, (-0.71, 0.71): the view
// rounds the sum, the print rounds the step and subtracts it.
TEST(AnnotationDrawing, StepsAlongALine)
{
    EXPECT_EQ(ViewAnnotationRules().Along({0, 0}, 45.0, 1, -1), (MPoint{0, 1}));
    EXPECT_EQ(PrintAnnotationRules().Along({0, 0}, 45.0, 1, -1), (MPoint{-1, 0}));
    EXPECT_EQ(ExportAnnotationRules().Along({0, 0}, 45.0, 1, -1), (MPoint{-1, 1}));
}

TEST(AnnotationDrawing, ArrowHeads)
{
    // Pointing left from (10, 10): the view's head at zoom 1 is 15 long and
    // 8.5 to each side; the sheet's, print's and export's 14 and 8.
    const struct {
        const char* output;
        MCAnnotationRules rules;
        MPoint corners[2];
    } rows[] = {
        {"view", ViewAnnotationRules(), {{25, 2}, {25, 19}}},
        {"sheet", SheetAnnotationRules(), {{24, 2}, {24, 18}}},
        {"export", ExportAnnotationRules(), {{24, 2}, {24, 18}}},
    };
    for (const auto& row : rows) {
        const MCArrowHead head = ComputeArrowHead({10, 10}, 0.0, 1.0, row.rules);
        EXPECT_EQ(head.m_pts[0], (MPoint{10, 10})) << row.output;
        EXPECT_EQ(head.m_pts[1], row.corners[0]) << row.output;
        EXPECT_EQ(head.m_pts[2], row.corners[1]) << row.output;
    }
    // Up and to the right at 30 degrees from the origin: the base centre
    // (12.12, -7) rounds to (12, -6); the sheet rounds the offsets
    // (4, 6.93) to (4, 7) first, the view rounds each corner.
    const MCArrowHead sheet = ComputeArrowHead({0, 0}, 30.0, 1.0, SheetAnnotationRules());
    EXPECT_EQ(sheet.m_pts[1], (MPoint{8, -13}));
    EXPECT_EQ(sheet.m_pts[2], (MPoint{16, 1}));
}

// A line of 10 pixels with a label of 30 x 14: too short for a gap. The view
// (and the sheet) centre the label above the middle; the print and the export
// start it back from the first end, below the line. trunc(v + 0.5) takes
// -10 to -9 and -7 to -6, floor(v + 0.5) keeps them.
TEST(AnnotationDrawing, LabelBesideAShortDistance)
{
    const MPoint expected[] = {{-9, -6}, {-9, -6}, {-9, 7}, {-10, 7}};
    const std::vector<Output> outputs = Outputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const MCDistanceLayout layout = LayoutDistance({0, 0}, {10, 0}, 30, 14, 0.0, outputs[i].rules);
        EXPECT_FALSE(layout.m_bGap) << outputs[i].name;
        EXPECT_EQ(layout.m_ptLabel, expected[i]) << outputs[i].name;
    }
}

// Drawn right to left, the export swaps the ends and turns the label with the
// line; the others keep the ends and the record's label angle.
TEST(AnnotationDrawing, DistanceReadLeftToRight)
{
    for (const Output& output : Outputs()) {
        const MCDistanceLayout layout = LayoutDistance({200, 40}, {0, 50}, 30, 14, 3.0, output.rules);
        ASSERT_TRUE(layout.m_bGap) << output.name;
        const bool bSwapped = output.rules.m_bReadLeftToRight;
        EXPECT_EQ(layout.m_ptStart, (bSwapped ? MPoint{0, 50} : MPoint{200, 40})) << output.name;
        EXPECT_NEAR(layout.m_dLabelAngle, bSwapped ? 2.862 : 3.0, 0.001) << output.name;
        // The label stands above the line either way.
        EXPECT_LT(layout.m_ptLabel.y, 45) << output.name;
    }
}

// Arms at 180 and 0 degrees: a straight angle. The view draws the lower half
// counter-clockwise from 180 degrees; the print starts at the second arm and
// the export runs clockwise from 180 degrees, both over the upper half.
TEST(AnnotationDrawing, ArcOfAStraightAngle)
{
    const struct {
        MCAnnotationRules rules;
        MCAngleArc arc;
    } rows[] = {
        {ViewAnnotationRules(), {true, 2880, 2880}},
        {PrintAnnotationRules(), {true, 0, 2880}},
        {ExportAnnotationRules(), {true, -2880, -2880}},
    };
    for (const auto& row : rows) {
        const MCAngleArc arc = ComputeAngleArc({100, 100}, {50, 100}, {150, 100}, 30, row.rules);
        EXPECT_EQ(arc.m_bDrawn, row.arc.m_bDrawn);
        EXPECT_EQ(arc.m_nStart, row.arc.m_nStart);
        EXPECT_EQ(arc.m_nSpan, row.arc.m_nSpan);
    }
    // Arms in one direction: no arc anywhere.
    for (const Output& output : Outputs())
        EXPECT_FALSE(ComputeAngleArc({0, 0}, {40, 30}, {80, 60}, 30, output.rules).m_bDrawn) << output.name;
}

TEST(AnnotationDrawing, TextBoxBeforeOrAfterTurning)
{
    // A long text turned a quarter counter-clockwise about (50, 100) runs
    // upward from there, in a box of 60 x 20 pixels.
    struct Case {
        const char* name;
        TextBox box;
        QRect inside; // where its ink may be
        bool bInk;
    };
    const Case cases[] = {
        {"clipped upright: the box lies below the turned text", TextBox::kClipBeforeTurning,
            QRect(50, 100, 60, 20), false},
        {"clipped after turning: the box turns with it", TextBox::kClipAfterTurning, QRect(50, 40, 20, 60),
            true},
        {"unbounded: the whole text", TextBox::kUnbounded, QRect(50, 0, 20, 101), true},
    };
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCAnnotationRules rules;
        rules.m_textBox = c.box;
        for (const QSize size : {QSize(60, 20), QSize(0, 20)}) {
            QImage image(200, 200, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                DrawTextPicture(painter, {50, 100}, size, QStringLiteral("Hg Hg Hg Hg Hg Hg"), font,
                    Qt::black, 90.0, rules);
            }
            QRect painted;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != qRgb(255, 255, 255))
                        painted |= QRect(x, y, 1, 1);
            if (size.width() == 0 && c.box != TextBox::kUnbounded) {
                // An empty box bounds all of the text away.
                EXPECT_TRUE(painted.isEmpty());
                continue;
            }
            EXPECT_TRUE(c.inside.contains(painted) || painted.isEmpty())
                << painted.x() << "," << painted.y() << " " << painted.width() << "x" << painted.height();
            if (c.bInk) {
                EXPECT_FALSE(painted.isEmpty());
                // The unbounded text runs on past the box's 60 pixels.
                if (c.box == TextBox::kUnbounded) {
                    EXPECT_LT(painted.top(), 40);
                }
            }
        }
    }
}

// An arrow and a distance crossing at (20, 20), the distance listed first:
// the outputs that draw kind by kind put the distance (a later kind) on top,
// those that draw as listed the arrow; a hidden class is left out, and the
// selected arrow shows its handles only under a tool that edits it.
TEST(AnnotationDrawing, ListsInTheOutputsOrderWithTheirShownClassesAndHandles)
{
    MCAnnotation distance = NewAnnotation(kAnnotationDistance);
    distance.SetPoint(0, {10, 20});
    distance.SetPoint(1, {90, 20});
    distance.SetFontSize(6);
    distance.SetColor(0xFF0000);
    MCAnnotation arrow = NewAnnotation(kAnnotationArrow);
    arrow.SetPoint(0, {20, 60});
    arrow.SetPoint(1, {20, 5});
    arrow.SetColor(0x0000FF);
    arrow.SetSelected(true);
    MCAnnotation* const list[] = {&distance, &arrow};

    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
    const QRgb yellow = qRgb(255, 255, 0);
    struct Row {
        const char* name;
        MCAnnotationRules rules;
        MShownLayer hidden; // kShownLayerCount: none
        MouseTool tool;
        QRgb crossing;
        bool handles;
    } rows[] = {
        {"view", ViewAnnotationRules(), kShownLayerCount, kToolAnnotationArrow, red, true},
        {"view, measurements hidden", ViewAnnotationRules(), kShowMeasurements, kToolMeasureDistance, blue,
            false},
        {"export, arrows hidden", ExportAnnotationRules(), kShowTextsAndArrows, kToolCount, red, false},
        {"sheet", SheetAnnotationRules(), kShownLayerCount, kToolCount, blue, false},
        {"print, arrows hidden", PrintAnnotationRules(), kShowTextsAndArrows, kToolAnnotationText, red,
            false},
    };
    for (const Row& row : rows) {
        MCAnnotationCanvas canvas;
        if (row.hidden != kShownLayerCount)
            canvas.m_shown.SetShown(row.hidden, false);
        canvas.m_nTool = row.tool;
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            DrawAnnotationList(painter, list, canvas, row.rules);
        }
        EXPECT_EQ(image.pixel(20, 20), row.crossing) << row.name;
        // Where the distance passes the arrow's shaft is hidden with it.
        EXPECT_EQ(image.pixel(10, 20) == black, row.hidden == kShowMeasurements) << row.name;
        // The handle at the tail: the frame of (16, 1) .. (24, 9), its right
        // and bottom edges left out.
        EXPECT_EQ(image.pixel(23, 1) == yellow, row.handles) << row.name;
    }
}
