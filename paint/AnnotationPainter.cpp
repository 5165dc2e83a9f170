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
    return a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) : 0.0;
}

double TextLabelAngle(const MCAnnotation& a)
{
    return DistanceLabelAngle(a) / 10.0;
}

QFont AnnotationFont(const MCAnnotation& a, double zoom)
{
    QFont font = a.GetQFont();
    const double size = std::trunc(double(a.GetFontSize()) * zoom);
    font.setPixelSize(size >= 1.0 ? int(std::min(size, 100000.0)) : 1);
    font.setStrikeOut(false);
    return font;
}

QFont ExportAnnotationFont(const MCAnnotation& a)
{
    QFont font;
    if (a.GetFont() && !a.GetFont()->GetFaceName().isEmpty())
        font.setFamily(a.GetFont()->GetFaceName());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, a.GetFontSize()));
    if (a.GetFont()) {
        font.setBold(a.GetFont()->GetWeight() != 400);
        font.setItalic(a.GetFont()->IsItalic());
        font.setUnderline(a.GetFont()->IsUnderline());
    }
    return font;
}

QSize TextRecordBox(const MCAnnotation& a, double zoom)
{
    return {
        int(std::trunc(a.GetTextRect().Width() * zoom)), int(std::trunc(a.GetTextRect().Height() * zoom))};
}

void DrawTextRecord(
    QPainter& painter, const MCAnnotation& a, MPoint p, double zoom, const MCAnnotationRules& rules)
{
    QFont font;
    switch (rules.m_textFont) {
    case TextFont::kZoomed:
        font = AnnotationFont(a, zoom);
        break;
    case TextFont::kStored:
        font = a.GetQFont();
        break;
    case TextFont::kExport:
        font = ExportAnnotationFont(a);
        break;
    }
    double angle = 0.0;
    switch (rules.m_textAngle) {
    case TextAngle::kTenths:
        angle = TextLabelAngle(a);
        break;
    case TextAngle::kWholeDegrees:
        angle = DistanceLabelAngle(a);
        break;
    case TextAngle::kUpright:
        break;
    }
    DrawTextPicture(painter, p, TextRecordBox(a, zoom), a.GetText(), font,
        QColorFromAnnotationColor(a.GetColor()), angle, rules);
}

void DrawTextAt(QPainter& painter, MPoint p, const QString& text, double angleDegrees)
{
    DrawAnnotationLabel(painter, p, text, angleDegrees, ViewAnnotationRules());
}

void PaintTextAnnotation(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const double z = cell.GetZoom();
    const MPoint p = ImageToScreen(cell, a.GetOffset());
    const QSize box = TextRecordBox(a, z);
    const int w = box.width(), h = box.height();
    if (bHandles) {
        const MPoint handles[6] = {{p.x, p.y}, {p.x + w / 2, p.y}, {p.x + w, p.y}, {p.x + w, p.y + h},
            {p.x + w / 2, p.y + h}, {p.x, p.y + h}};
        for (const MPoint& q : handles)
            DrawHandle(painter, q, 2, ViewColors::kSelection);
    }
    DrawTextRecord(painter, a, p, z, ViewAnnotationRules());
}

void PaintArrow(QPainter& painter, const MCViewCell& cell, const MCAnnotation& a, bool bHandles)
{
    const MPoint pa = a.GetPoint(0), pb = a.GetPoint(1);
    const MPoint sa = ImageToScreen(cell, Offset(pa, a.GetOffset()));
    const MPoint sb = ImageToScreen(cell, Offset(pb, a.GetOffset()));
    // The head follows the record's direction on the image.
    DrawArrowPicture(painter, sa, sb, GetSegmentAngle(pa, pb), cell.GetZoom(),
        QColorFromAnnotationColor(a.GetColor()), ViewAnnotationRules());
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
    DrawDistancePicture(painter, sa, sb, FormatDistanceLabel(pa, pb, rowSpacing, columnSpacing, unit),
        AnnotationFont(a, cell.GetZoom()), DistanceLabelAngle(a), QColorFromAnnotationColor(a.GetColor()),
        a.GetLineWidth(), ViewAnnotationRules());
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
    DrawAnglePicture(painter, v, p1, p2, color, a.GetLineWidth(), ViewAnnotationRules());
    if (!a.GetText().isEmpty()) {
        painter.save();
        painter.setFont(AnnotationFont(a, cell.GetZoom()));
        painter.setPen(color);
        DrawTextAt(painter, ImageToScreen(cell, a.GetOffset()), a.GetText(), TextLabelAngle(a));
        painter.restore();
    }
    if (bHandles) {
        DrawHandle(painter, v, 4, ViewColors::kSelection);
        DrawHandle(painter, p1, 4, ViewColors::kSelection);
        DrawHandle(painter, p2, 4, ViewColors::kSelection);
    }
}
