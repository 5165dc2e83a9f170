#include "output/PageImages.h"

#include "dicom/CDicomHeader.h"
#include "imaging/AnnotationGeometry.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "paint/AnnotationPainter.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "paint/ViewDrawing.h"
#include "study/AnnotationText.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// A one-pixel pen has flat caps and so leaves out a line's last point, as the
// desktop platform draws lines; wider pens have round ends.
QPen SolidPen(const QColor& colour, int width)
{
    QPen pen(colour);
    pen.setWidth(std::max(width, 0));
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The spacing of the panoramic image's pixels (0 where the series' header
// gives none): the header's, unless the series' pixels are not square; then
// the image is sampled at the finer of the two spacings, both ways (the unit
// of MCSeriesVolume::GetPixelScale), and its scale and labels count that.
bool PanoramicPixelSpacing(CHalvoraDoc* pDoc, double& rowSpacing, double& columnSpacing)
{
    rowSpacing = columnSpacing = 0.0;
    const CDicomHeader* pHeader = pDoc ? pDoc->GetSeries().GetGeometryHeader() : nullptr;
    if (!pHeader)
        return false;
    const bool bSpacing = pHeader->GetPixelSpacing(rowSpacing, columnSpacing);
    if (pDoc->GetSeries().GetColumnScale() != 1.0)
        rowSpacing = columnSpacing = rowSpacing / pDoc->GetSeries().GetPixelScale().dRow;
    return bSpacing;
}

MPoint Moved(MPoint p, MPoint by, int dy)
{
    return {p.x + by.x, p.y + by.y + dy};
}

void DrawPanoramicAnnotations(CHalvoraDoc* pDoc, QPainter& painter, const MCPanoramicLine& line, int b)
{
    for (const MCAnnotation* a : line.m_annotations.Items()) {
        if (!a)
            continue;
        switch (a->GetKind()) {
        case kAnnotationText:
            DrawAnnotationText(painter, *a, a->GetOffset().x, a->GetOffset().y + b,
                a->GetOffset().x + a->GetTextRect().Width(),
                a->GetOffset().y + b + a->GetTextRect().Height());
            break;
        case kAnnotationArrow:
            DrawArrowGdi(painter, *a, b);
            break;
        case kAnnotationDistance:
            DrawDistanceGdi(pDoc, painter, *a, b);
            break;
        case kAnnotationAngle:
            DrawAngleGdi(painter, *a, b);
            break;
        default:
            break;
        }
    }
}

} // namespace

void DrawScaleBar(QPainter& painter, int w, int y, double mmPerPixel)
{
    DrawHorizontalScaleBar(painter, 0, w, y, mmPerPixel, QColorFromAnnotationColor(kPrintScaleColor));
}

void DrawArrowGdi(QPainter& painter, const MCAnnotation& a, int dy)
{
    DrawSheetArrow(painter, a, 0, dy);
}

void DrawDistanceGdi(CHalvoraDoc* pDoc, QPainter& painter, const MCAnnotation& a, int dy)
{
    const QColor colour = QColorFromAnnotationColor(a.GetColor());
    const MPoint p = Moved(a.GetPoint(0), a.GetOffset(), dy);
    const MPoint q = Moved(a.GetPoint(1), a.GetOffset(), dy);
    DrawHandle(painter, p, 3, colour);
    DrawHandle(painter, q, 3, colour);

    const double thetaDegrees = GetSegmentAngle(p, q);
    const double theta = thetaDegrees * kRadiansPerDegree;
    const double dx = q.x - p.x;
    const double dyUp = p.y - q.y;
    const int length = RoundHalfUp(std::sqrt(dx * dx + dyUp * dyUp));
    double rowSpacing = 0.0;
    double columnSpacing = 0.0;
    PanoramicPixelSpacing(pDoc, rowSpacing, columnSpacing);
    const QString label = FormatDistanceLabel(p, q, rowSpacing, columnSpacing, kUnitMillimetre);

    painter.save();
    painter.setFont(a.GetQFont());
    const QFontMetrics metrics = painter.fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(label);
    const int labelHeight = metrics.height();
    painter.setPen(SolidPen(colour, a.GetLineWidth()));
    const auto along = [&](MPoint from, int r, int sign) {
        return MPoint{from.x + sign * RoundHalfUp(r * std::cos(theta)),
            from.y + sign * RoundHalfUp(-r * std::sin(theta))};
    };
    const auto across = [&](MPoint from, int r, int sign) {
        return MPoint{from.x + sign * RoundHalfUp(r * std::sin(theta)),
            from.y + sign * RoundHalfUp(r * std::cos(theta))};
    };
    const bool bUpright = thetaDegrees >= -90.0 && thetaDegrees <= 90.0;
    MPoint start;
    if (length > labelWidth + 4) {
        const int d = (length - labelWidth) / 2;
        const MPoint g1 = along(p, d, 1);
        const MPoint g2 = along(q, d, -1);
        painter.drawLine(p.x, p.y, g1.x, g1.y);
        painter.drawLine(g2.x, g2.y, q.x, q.y);
        start = bUpright ? across(g1, labelHeight / 2, -1) : across(g2, labelHeight / 2, 1);
    } else {
        painter.drawLine(p.x, p.y, q.x, q.y);
        const int shift = (length - labelWidth) / 2;
        start = bUpright ? across(along(p, shift, 1), labelHeight / 2, 1)
                         : across(along(q, shift, -1), labelHeight / 2, -1);
    }
    painter.setPen(colour);
    const double labelAngle = a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) : 0.0;
    DrawTextAt(painter, start, label, labelAngle);
    painter.restore();
}

void DrawAngleGdi(QPainter& painter, const MCAnnotation& a, int dy)
{
    const QColor colour = QColorFromAnnotationColor(a.GetColor());
    const MPoint v = Moved(a.GetPoint(0), {}, dy);
    const MPoint p1 = Moved(a.GetPoint(1), {}, dy);
    const MPoint p2 = Moved(a.GetPoint(2), {}, dy);
    DrawHandle(painter, p1, 3, colour);
    DrawHandle(painter, p2, 3, colour);
    painter.save();
    painter.setPen(SolidPen(colour, a.GetLineWidth()));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(v.x, v.y, p1.x, p1.y);
    painter.drawLine(v.x, v.y, p2.x, p2.y);

    double theta1 = GetSegmentAngle(v, p1);
    double theta2 = GetSegmentAngle(v, p2);
    // The arc is drawn only when its two ends are distinct pixels.
    if (PointAlong(v, theta1, 30.0) != PointAlong(v, theta2, 30.0)) {
        if (theta1 < 0.0)
            theta1 += 360.0;
        if (theta2 < 0.0)
            theta2 += 360.0;
        const bool bFromFirst = (theta1 < 180.0 && theta2 - theta1 >= 0.0 && theta2 - theta1 <= 180.0)
            || (theta1 >= 180.0 && (theta2 > theta1 || theta1 - theta2 > 180.0));
        const double from = bFromFirst ? theta1 : theta2;
        const double to = bFromFirst ? theta2 : theta1;
        double sweep = to - from;
        if (sweep < 0.0)
            sweep += 360.0;
        // Counter-clockwise on the screen, in sixteenths of a degree.
        painter.drawArc(
            QRect(v.x - 30, v.y - 30, 60, 60), RoundHalfUp(from * 16.0), RoundHalfUp(sweep * 16.0));
    }
    if (!a.GetText().isEmpty()) {
        painter.setFont(a.GetQFont());
        painter.setPen(colour);
        // The label's angle is taken in tenths of a degree here.
        const double tenths = a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) : 0.0;
        DrawTextAt(painter, Moved(a.GetOffset(), {}, dy), a.GetText(), tenths / 10.0);
    }
    painter.restore();
}

std::unique_ptr<MCBitmap> RenderPanoramicForPrint(CHalvoraDoc* pDoc, MCBuildStatus& status)
{
    return DoubleBitmap(BuildPanoramicPicture(
        pDoc,
        [pDoc](QPainter& painter, const MCPanoramicLine& line, const std::vector<int>& columns, int w, int h,
            int b) {
            painter.setPen(QColorFromAnnotationColor(kPrintMarkColor));
            DrawCutMarks(painter, columns, b, h);
            double rowSpacing = 0.0;
            double columnSpacing = 0.0;
            // The scale runs along the image's width: the spacing of its columns.
            if (PanoramicPixelSpacing(pDoc, rowSpacing, columnSpacing) && columnSpacing > 0.0)
                DrawScaleBar(painter, w, b + h, columnSpacing);
            DrawPanoramicAnnotations(pDoc, painter, line, b);
        },
        status));
}
