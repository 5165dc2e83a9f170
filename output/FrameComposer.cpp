#include "output/FrameComposer.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/CDicomFile.h"
#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCFrame.h"
#include "paint/CornerTexts.h"
#include "paint/PrintSource.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Degrees to radians as the export has always turned them.
constexpr double kExportDegreesToRadians = 3.14159 / 180.0;

int RoundHalfUp(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

QColor AnnotationColor(const MCAnnotation& a)
{
    return QColor::fromRgb(0xFF000000u | (a.GetColor() & 0x00FFFFFFu));
}

// The record's font at the image's own resolution: its face (generic sans
// serif when there is none), its size in pixels, bold unless the weight is 400.
QFont ExportFont(const MCAnnotation& a)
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

// A text with its top-left corner at (x, y), unclipped.
void DrawLayoutText(QPainter& painter, double x, double y, const QString& text)
{
    painter.drawText(QRectF(x, y, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

QSizeF MeasureLayoutText(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop, text).size();
}

QPen SolidPen(const QColor& colour, int width)
{
    QPen pen(colour);
    pen.setWidth(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

std::span<MCAnnotation* const> FrameAnnotations(const CHalvoraDoc* pDoc, uint32_t nPosition)
{
    const MCFrame* pFrame = pDoc->GetSeries().GetFrame(nPosition);
    if (!pFrame)
        return {};
    return pFrame->m_annotations.Items();
}

void DrawHandleSquare(QPainter& painter, MPoint p)
{
    painter.drawRect(p.x - 3, p.y - 3, 7, 7);
}

void DrawMappedLine(QPainter& painter, const ExportScale& scale, MPoint from, MPoint to)
{
    const MPoint a = scale.Map(from);
    const MPoint b = scale.Map(to);
    painter.drawLine(a.x, a.y, b.x, b.y);
}

int ActiveViewUnit(CHalvoraDoc* pDoc)
{
    if (const MCPrintSource* pSource = PrintSourceOf(pDoc))
        return pSource->GetDistanceUnit();
    return kNoActiveViewUnit;
}

} // namespace

MPoint ExportScale::Map(MPoint p) const
{
    return {RoundHalfUp(p.x * x), RoundHalfUp(p.y * y)};
}

MPoint ExportPointAlong(MPoint p, double angleDegrees, double r)
{
    const double a = angleDegrees * kExportDegreesToRadians;
    return {RoundHalfUp(p.x + r * std::cos(a)), RoundHalfUp(p.y - r * std::sin(a))};
}

void ExportArrowHead(MPoint p0, MPoint p1, MPoint head[3])
{
    const double angle = GetSegmentAngle(p0, p1);
    const double a = angle * kExportDegreesToRadians;
    const MPoint q = ExportPointAlong(p0, angle, 14.0);
    head[0] = p0;
    head[1] = {RoundHalfUp(q.x - 8.0 * std::sin(a)), RoundHalfUp(q.y - 8.0 * std::cos(a))};
    head[2] = {RoundHalfUp(q.x + 8.0 * std::sin(a)), RoundHalfUp(q.y + 8.0 * std::cos(a))};
}

void DrawExportTexts(const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, const ExportScale& scale)
{
    if (!AppState().m_bShowTextsAndArrows)
        return;
    for (const MCAnnotation* a : FrameAnnotations(pDoc, nPosition)) {
        if (!a || a->GetKind() != kAnnotationText || a->GetText().isEmpty())
            continue;
        painter.setFont(ExportFont(*a));
        painter.setPen(AnnotationColor(*a));
        const MPoint at = scale.Map(a->GetOffset());
        DrawLayoutText(painter, at.x, at.y, a->GetText());
    }
}

void DrawExportArrows(
    const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, const ExportScale& scale)
{
    if (!AppState().m_bShowTextsAndArrows)
        return;
    for (const MCAnnotation* a : FrameAnnotations(pDoc, nPosition)) {
        if (!a || a->GetKind() != kAnnotationArrow)
            continue;
        const QColor colour = AnnotationColor(*a);
        const MPoint p0 = scale.Map(a->GetPoint(0));
        const MPoint p1 = scale.Map(a->GetPoint(1));
        painter.setPen(SolidPen(colour, 4));
        painter.drawLine(p0.x, p0.y, p1.x, p1.y);
        MPoint head[3];
        ExportArrowHead(p0, p1, head);
        const QPoint triangle[3] = {{head[0].x, head[0].y}, {head[1].x, head[1].y}, {head[2].x, head[2].y}};
        painter.setPen(SolidPen(colour, 1));
        painter.setBrush(colour);
        painter.drawPolygon(triangle, 3);
        painter.setBrush(Qt::NoBrush);
    }
}

void DrawExportDistances(const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, int nDistanceUnit,
    const ExportScale& scale)
{
    if (!AppState().m_bShowMeasurements)
        return;
    double dRow = 1.0;
    double dColumn = 1.0;
    pDoc->GetPixelSpacing(dRow, dColumn);
    if (dRow == 0.0 || dColumn == 0.0)
        dRow = dColumn = 1.0;
    const int unit = nDistanceUnit == kNoActiveViewUnit ? int(kUnitMillimetre) : nDistanceUnit;
    for (const MCAnnotation* a : FrameAnnotations(pDoc, nPosition)) {
        if (!a || a->GetKind() != kAnnotationDistance)
            continue;
        const QColor colour = AnnotationColor(*a);
        painter.setPen(SolidPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        MPoint pa = a->GetPoint(0);
        MPoint pb = a->GetPoint(1);
        pa = {pa.x + a->GetOffset().x, pa.y + a->GetOffset().y};
        pb = {pb.x + a->GetOffset().x, pb.y + a->GetOffset().y};
        // The length in image pixels and spacing; the line and its label on
        // the picture.
        const QString text = FormatDistanceLabel(pa, pb, dRow, dColumn, unit);
        pa = scale.Map(pa);
        pb = scale.Map(pb);
        DrawHandleSquare(painter, pa);
        DrawHandleSquare(painter, pb);

        double m = GetSegmentAngle(pa, pb);
        if (m < -90.0 || m > 90.0) {
            std::swap(pa, pb);
            m = GetSegmentAngle(pa, pb);
        }
        const double dx = pb.x - pa.x;
        const double dy = pb.y - pa.y;
        const int nLength = RoundHalfUp(std::sqrt(dx * dx + dy * dy));
        const QFont font = ExportFont(*a);
        const QSizeF extent = MeasureLayoutText(font, text);
        const int nTextWidth = RoundHalfUp(extent.width());
        const int nTextHeight = RoundHalfUp(extent.height());
        const double rad = m * kExportDegreesToRadians;
        const int shiftX = RoundHalfUp(nTextHeight / 2.0 * std::sin(rad));
        const int shiftY = RoundHalfUp(nTextHeight / 2.0 * std::cos(rad));

        MPoint origin;
        if (nLength > nTextWidth + 4) {
            const int gap = (nLength - nTextWidth) / 2;
            const MPoint c = ExportPointAlong(pa, m, gap);
            const MPoint d = ExportPointAlong(pb, m, -gap);
            painter.drawLine(pa.x, pa.y, c.x, c.y);
            painter.drawLine(d.x, d.y, pb.x, pb.y);
            origin = {c.x - shiftX, c.y - shiftY};
        } else {
            painter.drawLine(pa.x, pa.y, pb.x, pb.y);
            const MPoint s = ExportPointAlong(pa, m, RoundHalfUp((nLength - nTextWidth) / 2.0));
            origin = {s.x + shiftX, s.y + shiftY};
        }
        painter.save();
        painter.setFont(font);
        painter.setPen(colour);
        painter.translate(origin.x, origin.y);
        painter.rotate(-m);
        DrawLayoutText(painter, 0, 0, text);
        painter.restore();
    }
}

void DrawExportAngles(
    const CHalvoraDoc* pDoc, uint32_t nPosition, QPainter& painter, const ExportScale& scale)
{
    if (!AppState().m_bShowMeasurements)
        return;
    for (const MCAnnotation* a : FrameAnnotations(pDoc, nPosition)) {
        if (!a || a->GetKind() != kAnnotationAngle)
            continue;
        const QColor colour = AnnotationColor(*a);
        const MPoint v = scale.Map(a->GetPoint(0));
        const MPoint p1 = scale.Map(a->GetPoint(1));
        const MPoint p2 = scale.Map(a->GetPoint(2));
        painter.setPen(SolidPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        DrawHandleSquare(painter, p1);
        DrawHandleSquare(painter, p2);
        painter.drawLine(v.x, v.y, p1.x, p1.y);
        painter.drawLine(v.x, v.y, p2.x, p2.y);
        const double a1 = GetSegmentAngle(v, p1);
        const double a2 = GetSegmentAngle(v, p2);
        if (ExportPointAlong(v, a1, 30.0) != ExportPointAlong(v, a2, 30.0)) {
            // The arc runs between the two angles taken clockwise on the screen.
            const double b1 = 360.0 - (a1 < 0.0 ? a1 + 360.0 : a1);
            const double b2 = 360.0 - (a2 < 0.0 ? a2 + 360.0 : a2);
            double start = 0.0;
            double sweep = 0.0;
            if (b1 < 180.0) {
                if (b2 - b1 >= 0.0 && b2 - b1 <= 180.0) {
                    start = b1;
                    sweep = b2 - b1;
                } else {
                    start = b2;
                    sweep = b1 - b2;
                }
            } else if (b1 - b2 >= 0.0 && b1 - b2 <= 180.0) {
                start = b2;
                sweep = b1 - b2;
            } else {
                start = b1;
                sweep = b2 - b1;
            }
            if (sweep < 0.0)
                sweep += 360.0;
            // Qt counts arcs counter-clockwise in sixteenths of a degree.
            painter.drawArc(
                QRect(v.x - 30, v.y - 30, 60, 60), -RoundHalfUp(start * 16.0), -RoundHalfUp(sweep * 16.0));
        }
        if (!a->GetText().isEmpty()) {
            painter.setFont(ExportFont(*a));
            painter.setPen(colour);
            const MPoint at = scale.Map(a->GetOffset());
            DrawLayoutText(painter, at.x, at.y, a->GetText());
        }
    }
}

void DrawExportPanoramicLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale)
{
    if (!AppState().m_bShowLines)
        return;
    painter.setPen(SolidPen(QColor(255, 64, 255), 1));
    for (const auto& line : pDoc->GetPanoramicLines().m_lines) {
        if (!line)
            continue;
        for (const auto& segment : line->m_segments) {
            if (segment)
                DrawMappedLine(painter, scale, segment->GetStart(), segment->GetEnd());
        }
    }
}

void DrawExportParaxialLines(const CHalvoraDoc* pDoc, QPainter& painter, const ExportScale& scale)
{
    if (!AppState().m_bShowLines)
        return;
    const MCPanoramicLine* pLine = pDoc->GetCurrentPanoramicLine();
    if (!pLine)
        return;
    painter.setPen(SolidPen(QColor(255, 128, 0), 1));
    for (const auto& segment : pLine->m_paraxials.m_segments) {
        if (segment && !segment->GetPath().empty())
            DrawMappedLine(painter, scale, segment->GetStart(), segment->GetEnd());
    }
}

namespace {

std::unique_ptr<MCBitmap> DibOf(std::unique_ptr<QImage> pImage)
{
    if (!pImage)
        return nullptr;
    auto pBitmap = std::make_unique<MCBitmap>(*pImage);
    if (pBitmap->GetSize() == 0)
        return nullptr;
    return pBitmap;
}

double ColumnScaleOf(CHalvoraDoc* pDoc)
{
    return pDoc ? pDoc->GetSeries().GetColumnScale() : 1.0;
}

// The frame bitmap with its overlays as a 32-bit image, its columns
// dColumnScale rows wide resampled to square pixels of the finer spacing (the
// narrower side stretched to the wider one; untouched for a scale of 1), with
// the resolution tags equal across and down (the source's), which is what the
// picture then has; null when there is none.
std::unique_ptr<QImage> FramePicture(const QImage& bitmap, double dColumnScale)
{
    auto pImage = std::make_unique<QImage>(bitmap.convertToFormat(QImage::Format_RGB32));
    if (pImage->isNull())
        return nullptr;
    if (dColumnScale != 1.0 && dColumnScale > 0.0 && std::isfinite(dColumnScale)) {
        const double w = pImage->width(), h = pImage->height();
        const int width = int(std::lround(dColumnScale > 1.0 ? w * dColumnScale : w));
        const int height = int(std::lround(dColumnScale < 1.0 ? h / dColumnScale : h));
        QImage stretched = pImage->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (stretched.isNull())
            return nullptr;
        stretched.setDotsPerMeterX(pImage->dotsPerMeterX());
        stretched.setDotsPerMeterY(pImage->dotsPerMeterX());
        *pImage = std::move(stretched);
    }
    return pImage;
}

// The frame at display position nPosition (limited to the last frame) as
// FramePicture gives it, with the corner texts along the picture's edges and
// the annotations and lines drawn at their image positions mapped onto it.
std::unique_ptr<QImage> ComposeFrame(CHalvoraDoc* pDoc, int nPosition, int nDistanceUnit, double dColumnScale)
{
    if (!pDoc || nPosition < 0)
        return nullptr;
    MCSeriesVolume& series = pDoc->GetSeries();
    if (series.GetFrameCount() == 0)
        return nullptr;
    // A position past the end composes the last frame: its bitmap and its
    // annotations together.
    const uint32_t nLast = series.GetFrameCount() - 1;
    const uint32_t nTarget = std::min(static_cast<uint32_t>(nPosition), nLast);
    const QImage* pBitmap = series.GetFrameBitmap(nTarget);
    if (!pBitmap || pBitmap->isNull())
        return nullptr;
    std::unique_ptr<QImage> pImage = FramePicture(*pBitmap, dColumnScale);
    if (!pImage)
        return nullptr;
    const ExportScale scale{
        double(pImage->width()) / pBitmap->width(), double(pImage->height()) / pBitmap->height()};

    {
        QPainter painter(pImage.get());
        if (AppState().m_bShowAnnotations) {
            DrawCornerTexts(painter, static_cast<int>(nTarget), pDoc->GetFileOfFrame(nTarget),
                pDoc->GetWindowCenter(nTarget), pDoc->GetWindowWidth(nTarget), 0, 0, pImage->width(),
                pImage->height(), 1.0);
        }
        DrawExportTexts(pDoc, nTarget, painter, scale);
        DrawExportArrows(pDoc, nTarget, painter, scale);
        DrawExportDistances(pDoc, nTarget, painter, nDistanceUnit, scale);
        DrawExportAngles(pDoc, nTarget, painter, scale);
        DrawExportPanoramicLines(pDoc, painter, scale);
        DrawExportParaxialLines(pDoc, painter, scale);
    }
    return pImage;
}

} // namespace

std::unique_ptr<QImage> ComposeFrameWithOverlays(CHalvoraDoc* pDoc, int nPosition)
{
    return ComposeFrameWithOverlays(pDoc, nPosition, pDoc ? ActiveViewUnit(pDoc) : kNoActiveViewUnit);
}

std::unique_ptr<QImage> ComposeFrameWithOverlays(CHalvoraDoc* pDoc, int nPosition, int nDistanceUnit)
{
    return ComposeFrame(pDoc, nPosition, nDistanceUnit, 1.0);
}

std::unique_ptr<QImage> ComposeCurrentFrameWithOverlays(CHalvoraDoc* pDoc)
{
    if (!pDoc)
        return nullptr;
    return ComposeFrameWithOverlays(pDoc, static_cast<int>(pDoc->GetCurrentFrame()));
}

std::unique_ptr<MCBitmap> ComposeFrameDib(CHalvoraDoc* pDoc, int nPosition)
{
    return DibOf(ComposeFrameWithOverlays(pDoc, nPosition));
}

std::unique_ptr<QImage> ComposeFrameAtPhysicalProportions(CHalvoraDoc* pDoc, int nPosition)
{
    return ComposeFrame(
        pDoc, nPosition, pDoc ? ActiveViewUnit(pDoc) : kNoActiveViewUnit, ColumnScaleOf(pDoc));
}

std::unique_ptr<MCBitmap> ComposeFrameDibAtPhysicalProportions(CHalvoraDoc* pDoc, int nPosition)
{
    return DibOf(ComposeFrameAtPhysicalProportions(pDoc, nPosition));
}
