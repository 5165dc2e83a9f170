#include "paint/AnnotationPainter.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "paint/MCViewCell.h"
#include "paint/ViewDrawing.h"
#include "paint/ViewMapping.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

MPoint Offset(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

} // namespace

double DistanceLabelAngle(const MCAnnotation& a)
{
    return a.m_pFont ? std::trunc(a.m_pFont->m_dAngle + 0.5) : 0.0;
}

double TextLabelAngle(const MCAnnotation& a)
{
    return DistanceLabelAngle(a) / 10.0;
}

QFont AnnotationFont(const MCAnnotation& a, double zoom)
{
    QFont font = a.GetQFont();
    const double size = std::trunc(double(a.m_nFontSize) * zoom);
    font.setPixelSize(size >= 1.0 ? int(std::min(size, 100000.0)) : 1);
    font.setStrikeOut(false);
    return font;
}

void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees)
{
    DrawAnnotationLabel(painter, p, text, angleDegrees, ViewAnnotationRules());
}

void PaintTextAnnotation(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const double z = cell.GetZoom();
    const MPoint p = ImageToScreen(cell, a.m_ptOffset);
    const int w = int(std::trunc(a.m_rcText.Width() * z));
    const int h = int(std::trunc(a.m_rcText.Height() * z));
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
    painter.setPen(QColorFromAnnotationColor(a.m_color));
    painter.setClipRect(QRect(p.x, p.y, w, h), Qt::IntersectClip);
    painter.translate(p.x, p.y);
    const double angle = TextLabelAngle(a);
    if (angle != 0.0)
        painter.rotate(-angle);
    painter.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, a.m_strText);
    painter.restore();
}

void PaintArrow(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const MPoint pa = a.GetPoint(0), pb = a.GetPoint(1);
    const MPoint sa = ImageToScreen(cell, Offset(pa, a.m_ptOffset));
    const MPoint sb = ImageToScreen(cell, Offset(pb, a.m_ptOffset));
    // The head follows the record's direction on the image.
    DrawArrowPicture(painter, sa, sb, GetSegmentAngle(pa, pb), cell.GetZoom(),
        QColorFromAnnotationColor(a.m_color), ViewAnnotationRules());
    if (bHandles) {
        DrawHandle(painter, sa, 4, ViewColors::kSelection);
        DrawHandle(painter, sb, 4, ViewColors::kSelection);
    }
}

void PaintDistance(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles,
    double rowSpacing, double columnSpacing, int unit)
{
    const MPoint pa = a.GetPoint(0), pb = a.GetPoint(1);
    const MPoint sa = ImageToScreen(cell, Offset(pa, a.m_ptOffset));
    const MPoint sb = ImageToScreen(cell, Offset(pb, a.m_ptOffset));
    DrawDistancePicture(painter, sa, sb, FormatDistanceLabel(pa, pb, rowSpacing, columnSpacing, unit),
        AnnotationFont(a, cell.GetZoom()), DistanceLabelAngle(a), QColorFromAnnotationColor(a.m_color),
        a.m_nLineWidth, ViewAnnotationRules());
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
    const QColor color = QColorFromAnnotationColor(a.m_color);
    DrawAnglePicture(painter, v, p1, p2, color, a.m_nLineWidth, ViewAnnotationRules());
    if (!a.m_strText.isEmpty()) {
        painter.save();
        painter.setFont(AnnotationFont(a, cell.GetZoom()));
        painter.setPen(color);
        DrawTextAt(painter, ImageToScreen(cell, a.m_ptOffset), a.m_strText, TextLabelAngle(a));
        painter.restore();
    }
    if (bHandles) {
        DrawHandle(painter, v, 4, ViewColors::kSelection);
        DrawHandle(painter, p1, 4, ViewColors::kSelection);
        DrawHandle(painter, p2, 4, ViewColors::kSelection);
    }
}
