#include "paint/AnnotationPainter.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "paint/MCViewCell.h"
#include "paint/ViewDrawing.h"
#include "paint/ViewMapping.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr int kArrowShaftWidth = 4;
constexpr int kAngleArcRadius = 30;

MPoint Offset(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

// The label angle of a text or angle record: its font angle taken as tenths
// of a degree, as those records have always been drawn.
double TenthsAngle(const MCAnnotation& a)
{
    return a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) / 10.0 : 0.0;
}

// The label angle of a distance: its font angle in whole degrees.
double DegreesAngle(const MCAnnotation& a)
{
    return a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) : 0.0;
}

QPen SolidPen(const QColor& color, int width)
{
    QPen pen(color);
    pen.setWidth(std::max(1, width));
    pen.setCapStyle(width <= 1 ? Qt::SquareCap : Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

MCArrowHead ComputeArrowHead(MPoint tip, double angleDegrees, double zoom)
{
    MCArrowHead head;
    int u = RoundHalfUp(zoom * 14.0);
    if (u % 2 == 0)
        ++u;
    head.m_nLength = u;
    const double t = angleDegrees * kRadiansPerDegree;
    const double s = std::sin(t), c = std::cos(t);
    const int cx = RoundHalfUp(c * u + tip.x);
    const int cy = RoundHalfUp(tip.y - u * s);
    const double e = u * 0.5 + 1.0;
    head.m_pts[0] = tip;
    head.m_pts[1] = {RoundHalfUp(cx - e * s), RoundHalfUp(cy - e * c)};
    head.m_pts[2] = {RoundHalfUp(cx + e * s), RoundHalfUp(cy + e * c)};
    return head;
}

MCDistanceLayout LayoutDistance(MPoint a, MPoint b, int labelWidth, int labelHeight, double labelAngleDegrees)
{
    MCDistanceLayout layout;
    const double dx = double(int64_t(b.x) - a.x), dy = double(int64_t(b.y) - a.y);
    const int n = RoundHalfUp(std::sqrt(dx * dx + dy * dy));
    const double angle = GetSegmentAngle(a, b);
    const double h = labelHeight / 2.0;
    if (n > labelWidth + 4) {
        const int gap = int(std::trunc((n - labelWidth) * 0.5));
        layout.m_bGap = true;
        layout.m_ptGapStart = PointAlong(a, angle, gap);
        layout.m_ptGapEnd = PointAlong(b, angle, -gap);
        const double t = angle * kRadiansPerDegree;
        const int sx = RoundHalfUp(h * std::sin(t)), sy = RoundHalfUp(h * std::cos(t));
        if (angle >= -90.0 && angle <= 90.0)
            layout.m_ptLabel = {layout.m_ptGapStart.x - sx, layout.m_ptGapStart.y - sy};
        else
            layout.m_ptLabel = {layout.m_ptGapEnd.x + sx, layout.m_ptGapEnd.y + sy};
        return layout;
    }
    // Centred on the middle along the label's own direction, then moved across
    // it by half the label's height.
    const double t = labelAngleDegrees * kRadiansPerDegree;
    const double mx = (double(a.x) + b.x) / 2.0, my = (double(a.y) + b.y) / 2.0;
    const double half = labelWidth / 2.0;
    layout.m_ptLabel = {RoundHalfUp(mx - half * std::cos(t) - h * std::sin(t)),
        RoundHalfUp(my + half * std::sin(t) - h * std::cos(t))};
    return layout;
}

QFont AnnotationFont(const MCAnnotation& a, double zoom)
{
    QFont font = a.GetQFont();
    const double size = std::trunc(double(a.GetFontSize()) * zoom);
    font.setPixelSize(size >= 1.0 ? int(std::min(size, 100000.0)) : 1);
    font.setStrikeOut(false);
    return font;
}

void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees)
{
    const QFontMetrics metrics(painter.font());
    painter.save();
    painter.translate(p.x, p.y);
    if (angleDegrees != 0.0)
        painter.rotate(-angleDegrees);
    painter.drawText(0, metrics.ascent(), text);
    painter.restore();
}

void PaintTextAnnotation(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const double z = cell.GetZoom();
    const MPoint p = ImageToScreen(cell, a.GetOffset());
    const int w = int(std::trunc(a.GetTextRect().Width() * z));
    const int h = int(std::trunc(a.GetTextRect().Height() * z));
    if (bHandles) {
        const MPoint handles[6] = {{p.x, p.y}, {p.x + w / 2, p.y}, {p.x + w, p.y}, {p.x + w, p.y + h},
            {p.x + w / 2, p.y + h}, {p.x, p.y + h}};
        for (const MPoint& q : handles)
            DrawHandle(painter, q, 2, ViewColors::kSelection);
    }
    if (w <= 0 || h <= 0)
        return;
    painter.save();
    painter.setFont(AnnotationFont(a, z));
    painter.setPen(QColorFromAnnotationColor(a.GetColor()));
    painter.setClipRect(QRect(p.x, p.y, w, h), Qt::IntersectClip);
    painter.translate(p.x, p.y);
    const double angle = TenthsAngle(a);
    if (angle != 0.0)
        painter.rotate(-angle);
    painter.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, a.GetText());
    painter.restore();
}

void PaintArrow(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const MPoint pa = a.GetPoint(0), pb = a.GetPoint(1);
    const MPoint sa = ImageToScreen(cell, Offset(pa, a.GetOffset()));
    const MPoint sb = ImageToScreen(cell, Offset(pb, a.GetOffset()));
    const QColor color = QColorFromAnnotationColor(a.GetColor());
    painter.save();
    DrawSolidLine(painter, sa, sb, color, kArrowShaftWidth);
    const MCArrowHead head = ComputeArrowHead(sa, GetSegmentAngle(pa, pb), cell.GetZoom());
    QPolygon triangle;
    for (const MPoint& q : head.m_pts)
        triangle << QPoint(q.x, q.y);
    painter.setPen(SolidPen(color, 1));
    painter.setBrush(color);
    painter.drawPolygon(triangle);
    painter.restore();
    if (bHandles) {
        DrawHandle(painter, sa, 4, ViewColors::kSelection);
        DrawHandle(painter, sb, 4, ViewColors::kSelection);
    }
}

void PaintDistance(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles,
    double rowSpacing, double columnSpacing, int unit)
{
    const MPoint pa = a.GetPoint(0), pb = a.GetPoint(1);
    const MPoint sa = ImageToScreen(cell, Offset(pa, a.GetOffset()));
    const MPoint sb = ImageToScreen(cell, Offset(pb, a.GetOffset()));
    const QColor color = QColorFromAnnotationColor(a.GetColor());
    DrawHandle(painter, sa, 3, color);
    DrawHandle(painter, sb, 3, color);

    const QString label = FormatDistanceLabel(pa, pb, rowSpacing, columnSpacing, unit);
    painter.save();
    painter.setFont(AnnotationFont(a, cell.GetZoom()));
    const QFontMetrics metrics(painter.font());
    const double labelAngle = DegreesAngle(a);
    const MCDistanceLayout layout
        = LayoutDistance(sa, sb, metrics.horizontalAdvance(label), metrics.height(), labelAngle);
    if (layout.m_bGap) {
        DrawSolidLine(painter, sa, layout.m_ptGapStart, color, a.GetLineWidth());
        DrawSolidLine(painter, layout.m_ptGapEnd, sb, color, a.GetLineWidth());
    } else {
        DrawSolidLine(painter, sa, sb, color, a.GetLineWidth());
    }
    painter.setPen(color);
    DrawTextAt(painter, layout.m_ptLabel, label, labelAngle);
    painter.restore();
    if (bHandles) {
        DrawHandle(painter, sa, 4, ViewColors::kSelection);
        DrawHandle(painter, sb, 4, ViewColors::kSelection);
    }
}

void PaintAngle(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const MPoint v = ImageToScreen(cell, a.GetPoint(0));
    const MPoint p1 = ImageToScreen(cell, a.GetPoint(1));
    const MPoint p2 = ImageToScreen(cell, a.GetPoint(2));
    const QColor color = QColorFromAnnotationColor(a.GetColor());
    DrawHandle(painter, p1, 3, color);
    DrawHandle(painter, p2, 3, color);
    painter.save();
    DrawSolidLine(painter, v, p1, color, a.GetLineWidth());
    DrawSolidLine(painter, v, p2, color, a.GetLineWidth());

    double a1 = GetSegmentAngle(v, p1), a2 = GetSegmentAngle(v, p2);
    if (a1 < 0.0)
        a1 += 360.0;
    if (a2 < 0.0)
        a2 += 360.0;
    if (PointAlong(v, a1, kAngleArcRadius) != PointAlong(v, a2, kAngleArcRadius)) {
        // Counter-clockwise from one arm to the other over the inner angle.
        double span = a2 - a1;
        if (span < 0.0)
            span += 360.0;
        double start = a1;
        if (span > 180.0) {
            start = a2;
            span = 360.0 - span;
        }
        painter.setPen(SolidPen(color, a.GetLineWidth()));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(
            QRect(v.x - kAngleArcRadius, v.y - kAngleArcRadius, 2 * kAngleArcRadius, 2 * kAngleArcRadius),
            int(std::lround(start * 16.0)), int(std::lround(span * 16.0)));
    }
    if (!a.GetText().isEmpty()) {
        painter.setFont(AnnotationFont(a, cell.GetZoom()));
        painter.setPen(color);
        DrawTextAt(painter, ImageToScreen(cell, a.GetOffset()), a.GetText(), TenthsAngle(a));
    }
    painter.restore();
    if (bHandles) {
        DrawHandle(painter, v, 4, ViewColors::kSelection);
        DrawHandle(painter, p1, 4, ViewColors::kSelection);
        DrawHandle(painter, p2, 4, ViewColors::kSelection);
    }
}
