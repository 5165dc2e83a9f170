// Painting of annotation records over a cell, checked on the pixels of an
// image painted the way the view paints.

#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "paint/AnnotationPainter.h"
#include "paint/MCViewCell.h"
#include "paint/ViewDrawing.h"
#include "platform/MCUserOptions.h"
#include "support/NewAnnotation.h"

#include "support/ViewTestUtil.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);

// A cell showing a w x h image at zoom z with its top-left corner at the
// client origin.
MCViewCell MakeCell(int w, int h, double z)
{
    MCViewCell cell;
    cell.SetCellRect({0, 0, int(w * z), int(h * z)});
    cell.SetImageSize(uint32_t(w), uint32_t(h));
    cell.SetZoom(z, z);
    return cell;
}

QImage BlackImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// The rows of column x whose pixel has the colour, as (first, last); (-1, -1)
// for none.
std::pair<int, int> ColumnSpan(const QImage& image, int x, QRgb color)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == color) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// A record over the cell as the view's overlay painter draws it: on the
// cell's canvas, under the view's rules.
void DrawAsTheView(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles,
    double rowSpacing = 1.0, double columnSpacing = 1.0, int unit = kUnitMillimetre)
{
    DrawAnnotationRecord(painter, a, CellAnnotationCanvas(cell, rowSpacing, columnSpacing, unit),
        ViewAnnotationRules(), bHandles);
}

std::unique_ptr<MCAnnotation> MakeTwoPoint(int kind, MPoint a, MPoint b)
{
    auto record = std::make_unique<MCAnnotation>(NewAnnotation(kind));
    record->SetPoint(0, a);
    record->SetPoint(1, b);
    return record;
}

} // namespace

TEST(ArrowHead, SizeFollowsZoomAndIsOdd)
{
    struct Row {
        double zoom;
        int length;
    } rows[] = {{1.0, 15}, {2.0, 29}, {0.5, 7}, {0.25, 5}, {1.5, 21}};
    for (const Row& row : rows) {
        const MCArrowHead head = ComputeArrowHead({100, 100}, 0.0, row.zoom);
        EXPECT_EQ(head.m_nLength, row.length) << row.zoom;
        // Horizontal shaft: the base is vertical, u / 2 + 1 to each side.
        const double e = row.length * 0.5 + 1.0;
        EXPECT_EQ(head.m_pts[1], (MPoint{100 + row.length, RoundHalfUp(100 - e)})) << row.zoom;
        EXPECT_EQ(head.m_pts[2], (MPoint{100 + row.length, RoundHalfUp(100 + e)})) << row.zoom;
    }
    // Pointing up (tail below the tip): the base lies below the tip.
    const MCArrowHead down = ComputeArrowHead({50, 50}, -90.0, 1.0);
    EXPECT_EQ(down.m_pts[1].y, 65);
    EXPECT_EQ(down.m_pts[2].y, 65);
}

TEST(ArrowPainting, DefaultColourIsYellowAndHeadHasItsSize)
{
    ASSERT_EQ(UserOptions().GetAnnotationColor("DAnnoColor"), MColorRef(0xFFFF));
    auto arrow = MakeTwoPoint(kAnnotationArrow, {20, 30}, {80, 30});
    const MCViewCell cell = MakeCell(100, 60, 1.0);
    QImage image = BlackImage(100, 60);
    {
        QPainter painter(&image);
        DrawAsTheView(painter, cell, *arrow, false);
    }
    EXPECT_EQ(image.pixel(50, 30), kYellow);
    // The base of the head, 15 pixels from the tip, is 17 pixels wide
    // (2 x (7.5 + 1), corners rounded to y - 8 and y + 9); one column further
    // only the 4-pixel shaft remains.
    const auto base = ColumnSpan(image, 35, kYellow);
    EXPECT_GE(base.second - base.first + 1, 17) << base.first << ".." << base.second;
    EXPECT_LE(base.second - base.first + 1, 18) << base.first << ".." << base.second;
    EXPECT_EQ(base.first, 22);
    const auto shaft = ColumnSpan(image, 40, kYellow);
    EXPECT_LE(shaft.second - shaft.first + 1, 5);
    EXPECT_GE(shaft.second - shaft.first + 1, 4);
    // Nothing before the tip.
    EXPECT_EQ(ColumnSpan(image, 17, kYellow).first, -1);
}

TEST(ArrowPainting, SelectedArrowGetsHandles)
{
    auto arrow = MakeTwoPoint(kAnnotationArrow, {20, 30}, {80, 30});
    arrow->SetColor(0x0000FF); // blue, so the yellow handles stand out
    const MCViewCell cell = MakeCell(100, 60, 1.0);
    QImage image = BlackImage(100, 60);
    {
        QPainter painter(&image);
        DrawAsTheView(painter, cell, *arrow, true);
    }
    // A handle of size 4 at the tail: the frame of (76, 26) .. (84, 34).
    EXPECT_EQ(image.pixel(83, 26), kYellow);
    EXPECT_EQ(image.pixel(76, 33), kYellow);
    EXPECT_EQ(image.pixel(84, 30), kBlack);
}

TEST(DistanceLayout, GapOnlyWhenTheLineIsLongerThanItsLabelPlusFour)
{
    struct Row {
        int length;
        int label;
        bool gap;
        int inset;
    } rows[] = {{40, 30, true, 5}, {35, 30, true, 2}, {34, 30, false, 0}, {20, 30, false, 0}};
    for (const Row& row : rows) {
        const MCDistanceLayout layout = LayoutDistance({10, 50}, {10 + row.length, 50}, row.label, 14, 0.0);
        EXPECT_EQ(layout.m_bGap, row.gap) << row.length;
        if (row.gap) {
            EXPECT_EQ(layout.m_ptGapStart, (MPoint{10 + row.inset, 50}));
            EXPECT_EQ(layout.m_ptGapEnd, (MPoint{10 + row.length - row.inset, 50}));
            // The label starts at the gap, half its height above the line.
            EXPECT_EQ(layout.m_ptLabel, (MPoint{10 + row.inset, 43}));
        } else {
            EXPECT_EQ(layout.m_ptLabel, (MPoint{10 + row.length / 2 - 15, 43}));
        }
    }
    // A line drawn right to left puts the label at the gap's far end (its
    // left), where the text starts; trunc(7 cos 180 + 0.5) = -6.
    const MCDistanceLayout back = LayoutDistance({50, 50}, {10, 50}, 30, 14, 0.0);
    ASSERT_TRUE(back.m_bGap);
    EXPECT_EQ(back.m_ptLabel, (MPoint{15, 44}));
    // A vertical line (upward): the label is turned and shifted to its left.
    const MCDistanceLayout up = LayoutDistance({50, 90}, {50, 10}, 30, 14, 90.0);
    EXPECT_EQ(up.m_ptGapStart, (MPoint{50, 65}));
    EXPECT_EQ(up.m_ptLabel, (MPoint{43, 65}));
}

TEST(DistancePainting, GapForTheLabelOnlyWhenItFits)
{
    // The label's text comes from the shared helper (its table is in the
    // imaging tests); the line's pixels show whether the gap was left for it.
    const QRgb red = qRgb(255, 0, 0);
    struct Row {
        double zoom;
        int fontSize;
        bool gap;
    } rows[] = {{4.0, 4, true}, {1.0, 40, false}};
    for (const Row& row : rows) {
        auto distance = MakeTwoPoint(kAnnotationDistance, {30, 40}, {70, 40});
        EXPECT_EQ(distance->GetColor(), 0xFF0000u); // COLORREF 255 stored as 0x00RRGGBB
        distance->SetFontSize(row.fontSize);
        const MCViewCell cell = MakeCell(100, 80, row.zoom);
        QImage image = BlackImage(int(100 * row.zoom), int(80 * row.zoom));
        {
            QPainter painter(&image);
            DrawAsTheView(painter, cell, *distance, false, 0.5, 0.25, kUnitMillimetre);
        }
        const int y = RoundHalfUp(40 * row.zoom);
        const int x0 = RoundHalfUp(30 * row.zoom), x1 = RoundHalfUp(70 * row.zoom);
        const QFontMetrics metrics(AnnotationFont(*distance, row.zoom));
        const int n = x1 - x0, v = metrics.horizontalAdvance(QStringLiteral(" 10.00mm "));
        ASSERT_EQ(n > v + 4, row.gap) << "fixture: line " << n << ", label " << v;
        if (row.gap) {
            // Just after the start of the gap lies the label's leading blank.
            const int gapStart = x0 + (n - v) / 2;
            EXPECT_EQ(image.pixel(gapStart - 1, y), red);
            EXPECT_EQ(image.pixel(gapStart + 1, y), kBlack);
        } else {
            // Whole: red all along (the red label drawn over it keeps it red).
            for (int x = x0; x <= x1; ++x)
                ASSERT_EQ(image.pixel(x, y), red) << "x " << x << " zoom " << row.zoom;
        }
    }
}

TEST(TextPainting, TextStaysInItsBoxAndHandlesMarkTheBox)
{
    MCAnnotation text = NewAnnotation(kAnnotationText);
    text.SetFontSize(12);
    text.SetText(QStringLiteral("WWWWWWWWWWWW"));
    text.SetOffset({10, 10});
    text.SetTextRect({0, 0, 20, 12}); // narrower than the text: clipped
    const MCViewCell cell = MakeCell(100, 60, 2.0);
    QImage image = BlackImage(200, 120);
    {
        QPainter painter(&image);
        DrawAsTheView(painter, cell, text, true);
    }
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == kBlack || p == kYellow)
                continue;
            // Anything else is glyph (antialiased) pixels: inside the box only.
            EXPECT_TRUE(x >= 20 && x < 60 && y >= 20 && y < 44) << x << "," << y;
            ++inside;
        }
    }
    EXPECT_GT(inside, 0);
    // Handles of size 2 at the box's corners and edge middles: (20, 20) etc.
    for (const MPoint p : {MPoint{20, 20}, MPoint{40, 20}, MPoint{60, 20}, MPoint{60, 44}, MPoint{20, 44}})
        EXPECT_EQ(image.pixel(p.x - 2, p.y - 2), kYellow) << p.x << "," << p.y;
}

TEST(AnglePainting, ArmsArcAndHandles)
{
    MCAnnotation angle = NewAnnotation(kAnnotationAngle);
    angle.SetPoint(0, {50, 50});
    angle.SetPoint(1, {90, 50});
    angle.SetPoint(2, {50, 10});
    angle.SetFontSize(10);
    angle.SetColor(0x00FF00);
    const QRgb green = qRgb(0, 255, 0);
    const MCViewCell cell = MakeCell(100, 100, 1.0);
    QImage image = BlackImage(100, 100);
    {
        QPainter painter(&image);
        DrawAsTheView(painter, cell, angle, false);
    }
    EXPECT_EQ(image.pixel(70, 50), green);
    EXPECT_EQ(image.pixel(50, 30), green);
    // The arc over the inner (upper right) quarter, radius 30.
    EXPECT_EQ(image.pixel(50 + 21, 50 - 21), green);
    EXPECT_NE(image.pixel(50 - 21, 50 + 21), green);
}
