/*
 * Computes and paints the annotation pictures (text, arrow, distance and angle) for the view, the
 * paraxial sheet, the print and the export. Every difference between those outputs is carried by
 * an MCAnnotationRules value built by the four rule factories. ComputeArrowHead, LayoutDistance
 * and ComputeAngleArc turn picture points into shapes using the rules' angle factors and rounding,
 * and the Draw…Picture routines paint those shapes. DrawAnnotationRecord maps one record through a
 * canvas into picture points and picks its picture. DrawAnnotationList walks a list kind by kind
 * or as listed, keeping only the classes the canvas shows. The picture routines save and restore
 * any painter state they change.
 */
#include "paint/AnnotationDrawing.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "paint/ViewDrawing.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Pen width of an arrow's shaft. The head is outlined with a 1-pixel pen and filled.
constexpr int kArrowShaftWidth = 4;
// Half size of a square end mark: a 7×7 square, 2 × 3 + 1, centred on the point.
constexpr int kEndMarkSize = 3;

// A text with its top-left corner at the origin, laid out in a box that
// never clips it.
void DrawLayoutText(QPainter& painter, const QString& text)
{
    // The huge rectangle with TextDontClip lets text of any size keep its top-left corner at the
    // origin.
    painter.drawText(QRectF(0, 0, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

} // namespace

MPoint PointAlongRadians(MPoint p, double radians, double r, PixelRounding rounding)
{
    // y is subtracted because picture rows grow downwards, so positive angles turn
    // counter-clockwise on screen. For example, 90° at r = 10 from (0,0) gives (0,−10), above the
    // point.
    return {
        RoundPixel(p.x + r * std::cos(radians), rounding), RoundPixel(p.y - r * std::sin(radians), rounding)};
}

MPoint PointAlongDegrees(MPoint p, double degrees, double r)
{
    // Uses the default rounding that the three-argument call leaves to the declaration.
    return PointAlongRadians(p, degrees * std::numbers::pi / 180.0, r);
}

double ToRadians(double degrees, AngleFactor factor)
{
    // The factors differ only in the order of the multiplication or in the value of pi used. Their
    // results can differ in the last bits and, after rounding, by a pixel, so each output keeps
    // its own factor.
    switch (factor) {
    case AngleFactor::kPiOver180:
        return degrees * (std::numbers::pi / 180.0);
    case AngleFactor::kPiThenOver180:
        return degrees * std::numbers::pi / 180.0;
    case AngleFactor::kExport:
        break;
    }
    return degrees * (3.14159 / 180.0);
}

int RoundPixel(double v, PixelRounding rounding)
{
    // The two modes differ only for negatives. For example, −1.7 gives trunc(−1.2) = −1 but
    // floor(−1.2) = −2.
    return ClampToInt(rounding == PixelRounding::kTruncHalfUp ? std::trunc(v + 0.5) : std::floor(v + 0.5));
}

MPoint MCAnnotationRules::Along(MPoint p, double degrees, int r, int sign) const
{
    const double t = ToRadians(degrees, m_along);
    // With kRoundStep, each component of the step is rounded on its own and added to p. Otherwise
    // the exact end point is rounded as a whole. sign reverses the step.
    if (m_steps == StepRounding::kRoundStep)
        return {p.x + sign * Round(r * std::cos(t)), p.y + sign * Round(-r * std::sin(t))};
    return PointAlongRadians(p, t, double(sign) * r, m_rounding);
}

MPoint MCAnnotationRules::Across(MPoint p, double degrees, double r, int sign) const
{
    const double t = ToRadians(degrees, m_across);
    // (sin t, cos t) is perpendicular to the along direction (cos t, −sin t). At 0° it points
    // down, so sign −1 moves above a horizontal line.
    return {p.x + sign * Round(r * std::sin(t)), p.y + sign * Round(r * std::cos(t))};
}

MPoint MCAnnotationRules::ArcEnd(MPoint p, double degrees, double r) const
{
    // The pixel where an arm at this angle meets the arc radius. ComputeAngleArc compares two of
    // these to decide whether an arc is drawn.
    return PointAlongRadians(p, ToRadians(degrees, m_arcEnds), r, m_rounding);
}

MCAnnotationRules ViewAnnotationRules()
{
    // The defaults of MCAnnotationRules are the view's rules.
    return {};
}

MCAnnotationRules SheetAnnotationRules()
{
    // The sheet uses a fixed 14-pixel head with half width 8 and symmetric rounded side offsets,
    // an aliased head, and records drawn in list order.
    MCAnnotationRules rules;
    rules.m_head = AngleFactor::kPiThenOver180;
    rules.m_headPen = PenShape::kPlain;
    rules.m_nHeadLength = 14;
    rules.m_dHeadHalfWidth = 8.0;
    rules.m_bHeadSidesAsOffsets = true;
    rules.m_bHeadWithoutAntialiasing = true;
    rules.m_order = AnnotationOrder::kAsListed;
    return rules;
}

MCAnnotationRules PrintAnnotationRules()
{
    // Starts from the sheet's rules so the print's arrow heads and list order match the sheet,
    // then changes the lines, labels, arcs and text.
    MCAnnotationRules rules = SheetAnnotationRules();
    rules.m_along = AngleFactor::kPiOver180;
    rules.m_linePen = PenShape::kPrint;
    rules.m_steps = StepRounding::kRoundStep;
    rules.m_bWholeHalfHeight = true;
    rules.m_beside = BesideLabel::kFromFirstEnd;
    rules.m_arc = ArcRule::kPrint;
    rules.m_textAngle = TextAngle::kWholeDegrees;
    rules.m_textBox = TextBox::kClipAfterTurning;
    rules.m_textFont = TextFont::kStored;
    return rules;
}

MCAnnotationRules ExportAnnotationRules()
{
    // Built from the defaults rather than from the sheet, with export-specific angle factors, pens
    // and fonts. Line width is fixed at 1, and arrow heads follow the direction of the drawn
    // points.
    MCAnnotationRules rules;
    rules.m_rounding = PixelRounding::kFloorHalfUp;
    rules.m_along = rules.m_across = rules.m_head = rules.m_arcEnds = AngleFactor::kExport;
    rules.m_shaftPen = rules.m_headPen = rules.m_linePen = PenShape::kExport;
    rules.m_nHeadLength = 14;
    rules.m_dHeadHalfWidth = 8.0;
    rules.m_bSquareEndMarks = true;
    rules.m_bReadLeftToRight = true;
    rules.m_beside = BesideLabel::kFromFirstEnd;
    rules.m_bBesideStepRounded = true;
    rules.m_bLabelAlongLine = true;
    rules.m_bLayoutText = true;
    rules.m_nLineWidth = 1;
    rules.m_bArrowOffset = false;
    rules.m_bHeadAlongPicture = true;
    rules.m_arc = ArcRule::kExportClockwise;
    rules.m_angleLabel = TextAngle::kUpright;
    rules.m_textAngle = TextAngle::kUpright;
    rules.m_textBox = TextBox::kUnbounded;
    rules.m_textFont = TextFont::kExport;
    return rules;
}

QPen AnnotationPen(PenShape shape, const QColor& color, int width)
{
    QPen pen(color);
    switch (shape) {
    case PenShape::kView:
        // The view leaves the pen to SolidViewPen.
        return SolidViewPen(color, width);
    case PenShape::kPrint:
        // Negative widths become 0. Only pens wider than 1 get round caps.
        pen.setWidth(std::max(width, 0));
        pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    case PenShape::kExport:
        pen.setWidth(width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    // kPlain ignores width.
    case PenShape::kPlain:
        break;
    }
    return pen;
}

MCArrowHead ComputeArrowHead(MPoint tip, double angleDegrees, double zoom, const MCAnnotationRules& rules)
{
    MCArrowHead head;
    int u = rules.m_nHeadLength;
    // A non-positive head length from the rules means a zoom-dependent length.
    if (u <= 0) {
        // Grows with the zoom, odd so that the head has a middle pixel.
        u = rules.Round(zoom * 14.0);
        // For example, at zoom 2, 28 becomes 29; at zoom 1.5, 21 stays.
        if (u % 2 == 0)
            ++u;
    }
    head.m_nLength = u;
    // Without a fixed half width, the head's half width follows its length. For example, u = 29
    // gives 15.5.
    const double e = rules.m_dHeadHalfWidth > 0.0 ? rules.m_dHeadHalfWidth : u * 0.5 + 1.0;
    const double t = ToRadians(angleDegrees, rules.m_head);
    const double s = std::sin(t), c = std::cos(t);
    const MPoint base = PointAlongRadians(tip, t, u, rules.m_rounding);
    head.m_pts[0] = tip;
    // Rounding the offset once and applying it both ways keeps the two sides symmetric about the
    // base. The other branch rounds each corner from its exact value.
    if (rules.m_bHeadSidesAsOffsets) {
        const MPoint side{rules.Round(e * s), rules.Round(e * c)};
        head.m_pts[1] = {base.x - side.x, base.y - side.y};
        head.m_pts[2] = {base.x + side.x, base.y + side.y};
    } else {
        head.m_pts[1] = {rules.Round(base.x - e * s), rules.Round(base.y - e * c)};
        head.m_pts[2] = {rules.Round(base.x + e * s), rules.Round(base.y + e * c)};
    }
    return head;
}

MCDistanceLayout LayoutDistance(MPoint a, MPoint b, int labelWidth, int labelHeight, double labelAngleDegrees,
    const MCAnnotationRules& rules)
{
    MCDistanceLayout layout;
    double angle = GetSegmentAngle(a, b);
    // Swapping the ends turns the line so the label reads left to right. Every later step uses the
    // swapped ends.
    if (rules.m_bReadLeftToRight && (angle < -90.0 || angle > 90.0)) {
        std::swap(a, b);
        angle = GetSegmentAngle(a, b);
    }
    layout.m_ptStart = a;
    layout.m_ptEnd = b;
    layout.m_dLabelAngle = rules.m_bLabelAlongLine ? angle : labelAngleDegrees;
    const double dx = double(int64_t(b.x) - a.x), dy = double(int64_t(b.y) - a.y);
    const int n = rules.Round(std::sqrt(dx * dx + dy * dy));
    // With whole half height, a 15-pixel label uses 7 rather than 7.5.
    const double h = rules.m_bWholeHalfHeight ? double(labelHeight / 2) : labelHeight / 2.0;
    const bool bUpright = angle >= -90.0 && angle <= 90.0;
    // For example, a 100-pixel line with a 40-pixel label gives gap = 30. The line is drawn 30
    // pixels in from each end, leaving a 40-pixel hole for the label. A line of 44 pixels or less
    // gets no hole.
    if (n > labelWidth + 4) {
        const int gap = (n - labelWidth) / 2;
        layout.m_bGap = true;
        layout.m_ptGapStart = rules.Along(a, angle, gap, 1);
        layout.m_ptGapEnd = rules.Along(b, angle, gap, -1);
        // The label's top-left corner goes half its height to the reading side of the hole's
        // start, so the text sits centred on the line. For a turned label it starts from the
        // hole's other end.
        layout.m_ptLabel = bUpright ? rules.Across(layout.m_ptGapStart, angle, h, -1)
                                    : rules.Across(layout.m_ptGapEnd, angle, h, 1);
        return layout;
    }
    if (rules.m_beside == BesideLabel::kFromFirstEnd) {
        // Back from the first end by half of what the label is longer than
        // the line, then across to the label's side.
        const int step
            = rules.m_bBesideStepRounded ? rules.Round((n - labelWidth) / 2.0) : (n - labelWidth) / 2;
        layout.m_ptLabel = bUpright ? rules.Across(rules.Along(a, angle, step, 1), angle, h, 1)
                                    : rules.Across(rules.Along(b, angle, step, -1), angle, h, -1);
        return layout;
    }
    // Centred on the middle along the label's own direction, then moved across
    // it by half the label's height.
    const double t = ToRadians(labelAngleDegrees, rules.m_across);
    const double mx = (double(a.x) + b.x) / 2.0, my = (double(a.y) + b.y) / 2.0;
    const double half = labelWidth / 2.0;
    // Subtracting half the width along the label and half the height across it centres the label
    // on the middle of the line.
    layout.m_ptLabel = {rules.Round(mx - half * std::cos(t) - h * std::sin(t)),
        rules.Round(my + half * std::sin(t) - h * std::cos(t))};
    return layout;
}

MCAngleArc ComputeAngleArc(MPoint v, MPoint p1, MPoint p2, int radius, const MCAnnotationRules& rules)
{
    MCAngleArc arc;
    // Results are in sixteenths of a degree, as QPainter::drawArc takes them. The default value,
    // with m_bDrawn false, is returned when both arms meet the radius at the same pixel.
    double a1 = GetSegmentAngle(v, p1), a2 = GetSegmentAngle(v, p2);
    const auto normalised = [](double a) { return a < 0.0 ? a + 360.0 : a; };
    const auto endsDiffer
        = [&](double b1, double b2) { return rules.ArcEnd(v, b1, radius) != rules.ArcEnd(v, b2, radius); };
    switch (rules.m_arc) {
    case ArcRule::kView: {
        a1 = normalised(a1);
        a2 = normalised(a2);
        if (!endsDiffer(a1, a2))
            return arc;
        // Counter-clockwise from one arm to the other over the inner angle.
        double span = a2 - a1;
        if (span < 0.0)
            span += 360.0;
        double start = a1;
        // Taking the shorter way round keeps the arc inside the angle. For example, arms at 30°
        // and 300° give a span of 270°, which becomes a start of 300° and a span of 90°, returned
        // as {4800, 1440}.
        if (span > 180.0) {
            start = a2;
            span = 360.0 - span;
        }
        return {true, int(std::lround(start * 16.0)), int(std::lround(span * 16.0))};
    }
    case ArcRule::kPrint: {
        // Unlike the view, the print compares the arm ends before normalising the angles.
        if (!endsDiffer(a1, a2))
            return arc;
        a1 = normalised(a1);
        a2 = normalised(a2);
        // bFromFirst is true when the counter-clockwise sweep from a1 to a2 is at most 180°;
        // otherwise the arc starts from a2.
        const bool bFromFirst = (a1 < 180.0 && a2 - a1 >= 0.0 && a2 - a1 <= 180.0)
            || (a1 >= 180.0 && (a2 > a1 || a1 - a2 > 180.0));
        const double from = bFromFirst ? a1 : a2;
        const double to = bFromFirst ? a2 : a1;
        double sweep = to - from;
        if (sweep < 0.0)
            sweep += 360.0;
        return {true, rules.Round(from * 16.0), rules.Round(sweep * 16.0)};
    }
    case ArcRule::kExportClockwise:
        break;
    }
    if (!endsDiffer(a1, a2))
        return arc;
    // The two angles mirrored (360 - a), the arc running clockwise on the
    // screen from the smaller one.
    const double b1 = 360.0 - normalised(a1);
    const double b2 = 360.0 - normalised(a2);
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
    return {true, -rules.Round(start * 16.0), -rules.Round(sweep * 16.0)};
}

void DrawAnnotationLabel(
    QPainter& painter, MPoint p, const QString& text, double angleDegrees, const MCAnnotationRules& rules)
{
    painter.save();
    painter.translate(p.x, p.y);
    // Qt's positive rotation turns clockwise on screen, so the angle is negated to turn the label
    // counter-clockwise.
    if (angleDegrees != 0.0)
        painter.rotate(-angleDegrees);
    if (rules.m_bLayoutText)
        DrawLayoutText(painter, text);
    else
        painter.drawText(0, QFontMetrics(painter.font()).ascent(), text);
    painter.restore();
}

QSize MeasureAnnotationLabel(const QFont& font, const QString& text, const MCAnnotationRules& rules)
{
    // Measures the same way the label is drawn. The layout mode's extent covers every line; the
    // other mode gives one line's advance and height.
    if (rules.m_bLayoutText) {
        const QSizeF extent
            = QFontMetricsF(font)
                  .boundingRect(QRectF(0, 0, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop, text)
                  .size();
        return {rules.Round(extent.width()), rules.Round(extent.height())};
    }
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void DrawTextPicture(QPainter& painter, MPoint p, QSize box, const QString& text, const QFont& font,
    const QColor& color, double angleDegrees, const MCAnnotationRules& rules)
{
    // A bounded record whose stored box is empty draws nothing.
    const bool bBounded = rules.m_textBox != TextBox::kUnbounded;
    if (bBounded && box.isEmpty())
        return;
    const QRect rect(QPoint(0, 0), box);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // kClipBeforeTurning clips to the unturned box placed at p. kClipAfterTurning clips to the box
    // after rotation, so the clip turns with the text.
    if (rules.m_textBox == TextBox::kClipBeforeTurning)
        painter.setClipRect(rect.translated(p.x, p.y), Qt::IntersectClip);
    painter.translate(p.x, p.y);
    if (angleDegrees != 0.0)
        painter.rotate(-angleDegrees);
    if (rules.m_textBox == TextBox::kClipAfterTurning)
        painter.setClipRect(rect, Qt::IntersectClip);
    if (bBounded)
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
    else
        DrawLayoutText(painter, text);
    painter.restore();
}

namespace {

// The marks at a measurement's ends.
void DrawEndMark(QPainter& painter, MPoint p, const QColor& color, const MCAnnotationRules& rules)
{
    // The square is drawn with the caller's pen and empty brush, so color only reaches DrawHandle.
    if (rules.m_bSquareEndMarks)
        painter.drawRect(p.x - kEndMarkSize, p.y - kEndMarkSize, 2 * kEndMarkSize + 1, 2 * kEndMarkSize + 1);
    else
        DrawHandle(painter, p, kEndMarkSize, color);
}

void DrawLine(QPainter& painter, MPoint a, MPoint b)
{
    painter.drawLine(a.x, a.y, b.x, b.y);
}

} // namespace

void DrawArrowPicture(QPainter& painter, MPoint tip, MPoint tail, double angleDegrees, double zoom,
    const QColor& color, const MCAnnotationRules& rules)
{
    painter.save();
    // The shaft is drawn before antialiasing is switched off, so only the head is aliased. The
    // restore undoes that change and the brush.
    painter.setPen(AnnotationPen(rules.m_shaftPen, color, kArrowShaftWidth));
    DrawLine(painter, tip, tail);
    const MCArrowHead head = ComputeArrowHead(tip, angleDegrees, zoom, rules);
    QPolygon triangle;
    for (const MPoint& q : head.m_pts)
        triangle << QPoint(q.x, q.y);
    if (rules.m_bHeadWithoutAntialiasing)
        painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(AnnotationPen(rules.m_headPen, color, 1));
    painter.setBrush(color);
    painter.drawPolygon(triangle);
    painter.restore();
}

void DrawDistancePicture(QPainter& painter, MPoint a, MPoint b, const QString& label, const QFont& font,
    double labelAngleDegrees, const QColor& color, int lineWidth, const MCAnnotationRules& rules)
{
    painter.save();
    painter.setPen(AnnotationPen(rules.m_linePen, color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    DrawEndMark(painter, a, color, rules);
    DrawEndMark(painter, b, color, rules);
    const QSize extent = MeasureAnnotationLabel(font, label, rules);
    // The label is measured with the font it will be drawn in, because LayoutDistance needs the
    // label's size.
    const MCDistanceLayout layout
        = LayoutDistance(a, b, extent.width(), extent.height(), labelAngleDegrees, rules);
    if (layout.m_bGap) {
        DrawLine(painter, layout.m_ptStart, layout.m_ptGapStart);
        DrawLine(painter, layout.m_ptGapEnd, layout.m_ptEnd);
    } else {
        DrawLine(painter, layout.m_ptStart, layout.m_ptEnd);
    }
    painter.setFont(font);
    painter.setPen(color);
    DrawAnnotationLabel(painter, layout.m_ptLabel, label, layout.m_dLabelAngle, rules);
    painter.restore();
}

void DrawAnglePicture(QPainter& painter, MPoint v, MPoint p1, MPoint p2, const QColor& color, int lineWidth,
    const MCAnnotationRules& rules)
{
    // The radius is in picture pixels and does not follow the zoom.
    constexpr int kArcRadius = 30;
    painter.save();
    painter.setPen(AnnotationPen(rules.m_linePen, color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    DrawEndMark(painter, p1, color, rules);
    DrawEndMark(painter, p2, color, rules);
    DrawLine(painter, v, p1);
    DrawLine(painter, v, p2);
    const MCAngleArc arc = ComputeAngleArc(v, p1, p2, kArcRadius, rules);
    if (arc.m_bDrawn) {
        painter.drawArc(QRect(v.x - kArcRadius, v.y - kArcRadius, 2 * kArcRadius, 2 * kArcRadius),
            arc.m_nStart, arc.m_nSpan);
    }
    painter.restore();
}

double DistanceLabelAngle(const MCAnnotation& a)
{
    // Rounds half up to whole units; a record without a font is drawn level.
    return a.GetFont() ? std::trunc(a.GetFont()->GetAngle() + 0.5) : 0.0;
}

double TextLabelAngle(const MCAnnotation& a)
{
    // The rounded font angle divided by ten. For example, 452.6 becomes 453, which gives 45.3°.
    return DistanceLabelAngle(a) / 10.0;
}

QFont AnnotationFont(const MCAnnotation& a, double zoom)
{
    QFont font = a.GetQFont();
    const double size = std::trunc(double(a.GetFontSize()) * zoom);
    // For example, size 12 at zoom 0.05 truncates to 0 and becomes 1. The upper bound keeps the
    // int conversion in range.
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
        // Any weight other than 400 is drawn bold.
        font.setBold(a.GetFont()->GetWeight() != 400);
        font.setItalic(a.GetFont()->IsItalic());
        font.setUnderline(a.GetFont()->IsUnderline());
    }
    return font;
}

QSize TextRecordBox(const MCAnnotation& a, double zoom)
{
    // The stored text rectangle scaled by the zoom, with each side truncated.
    return {
        int(std::trunc(a.GetTextRect().Width() * zoom)), int(std::trunc(a.GetTextRect().Height() * zoom))};
}

namespace {

QFont RecordFont(const MCAnnotation& a, double zoom, TextFont rule)
{
    switch (rule) {
    case TextFont::kZoomed:
        return AnnotationFont(a, zoom);
    case TextFont::kStored:
        return a.GetQFont();
    case TextFont::kExport:
        break;
    }
    return ExportAnnotationFont(a);
}

double RecordAngle(const MCAnnotation& a, TextAngle rule)
{
    switch (rule) {
    case TextAngle::kTenths:
        return TextLabelAngle(a);
    case TextAngle::kWholeDegrees:
        return DistanceLabelAngle(a);
    case TextAngle::kUpright:
        break;
    }
    return 0.0;
}

} // namespace

void DrawTextRecord(
    QPainter& painter, const MCAnnotation& a, MPoint p, double zoom, const MCAnnotationRules& rules)
{
    DrawTextPicture(painter, p, TextRecordBox(a, zoom), a.GetText(), RecordFont(a, zoom, rules.m_textFont),
        QColorFromAnnotationColor(a.GetColor()), RecordAngle(a, rules.m_textAngle), rules);
}

bool MCAnnotationCanvas::ShowsHandles(const MCAnnotation& a) const
{
    // Handles need both a selected record and a tool under which its kind shows handles.
    return a.IsSelected() && ShowsHandlesUnder(a.GetKind(), m_nTool);
}

namespace {

constexpr int kPointHandleSize = 4;
constexpr int kBoxHandleSize = 2;

// The record's first n points on the picture, moved by its offset first
// when bMoved.
std::vector<MPoint> PicturePoints(const MCAnnotation& a, int n, bool bMoved, const MCAnnotationCanvas& canvas)
{
    // The offset is added in record coordinates before the canvas maps the points to the picture.
    const MPoint by = bMoved ? a.GetOffset() : MPoint{};
    std::vector<MPoint> points;
    points.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const MPoint p = a.GetPoint(i);
        points.push_back(canvas.ToPicture({p.x + by.x, p.y + by.y}));
    }
    return points;
}

// The handles of a box with its top-left corner at p: its corners and the
// middles of its top and bottom edges.
void DrawBoxHandles(QPainter& painter, MPoint p, QSize box)
{
    const int w = box.width(), h = box.height();
    // Integer halves put the middle handles on the left pixel for odd widths.
    const MPoint handles[6] = {{p.x, p.y}, {p.x + w / 2, p.y}, {p.x + w, p.y}, {p.x + w, p.y + h},
        {p.x + w / 2, p.y + h}, {p.x, p.y + h}};
    for (const MPoint& q : handles)
        DrawHandle(painter, q, kBoxHandleSize, ViewColors::kSelection);
}

int LineWidth(const MCAnnotation& a, const MCAnnotationRules& rules)
{
    // A positive width in the rules, such as the export's 1, overrides the record's own width.
    return rules.m_nLineWidth > 0 ? rules.m_nLineWidth : a.GetLineWidth();
}

// A record's label (an angle's degrees) at its offset.
void DrawOffsetLabel(QPainter& painter, const MCAnnotation& a, const QColor& color,
    const MCAnnotationCanvas& canvas, const MCAnnotationRules& rules)
{
    if (a.GetText().isEmpty())
        return;
    painter.save();
    painter.setFont(RecordFont(a, canvas.m_dZoom, rules.m_textFont));
    painter.setPen(color);
    DrawAnnotationLabel(
        painter, canvas.ToPicture(a.GetOffset()), a.GetText(), RecordAngle(a, rules.m_angleLabel), rules);
    painter.restore();
}

// Whether a record of a list is drawn: a text record without text is not.
bool IsListed(const MCAnnotation* a)
{
    // Null entries are skipped, which lets the drawing loops dereference only listed records.
    return a && !(a->Shape().label == MCAnnotationLabel::kUserText && a->GetText().isEmpty());
}

} // namespace

void DrawAnnotationRecord(QPainter& painter, const MCAnnotation& a, const MCAnnotationCanvas& canvas,
    const MCAnnotationRules& rules, bool bHandles)
{
    const QColor color = QColorFromAnnotationColor(a.GetColor());
    std::vector<MPoint> points;
    switch (a.GetKind()) {
    case kAnnotationText: {
        // Text records are placed by their offset alone. Their handles are drawn first, so the
        // text lies over them.
        const MPoint p = canvas.ToPicture(a.GetOffset());
        if (bHandles)
            DrawBoxHandles(painter, p, TextRecordBox(a, canvas.m_dZoom));
        DrawTextRecord(painter, a, p, canvas.m_dZoom, rules);
        return;
    }
    case kAnnotationArrow: {
        points = PicturePoints(a, 2, rules.m_bArrowOffset, canvas);
        // The head's direction is measured either on the mapped picture points or on the record's
        // stored points.
        const double direction = rules.m_bHeadAlongPicture ? GetSegmentAngle(points[0], points[1])
                                                           : GetSegmentAngle(a.GetPoint(0), a.GetPoint(1));
        DrawArrowPicture(painter, points[0], points[1], direction, canvas.m_dZoom, color, rules);
        break;
    }
    case kAnnotationDistance:
        points = PicturePoints(a, 2, true, canvas);
        DrawDistancePicture(painter, points[0], points[1],
            FormatDistanceLabel(a.GetPoint(0), a.GetPoint(1), canvas.m_dRowSpacing, canvas.m_dColumnSpacing,
                canvas.m_nDistanceUnit),
            RecordFont(a, canvas.m_dZoom, rules.m_textFont), DistanceLabelAngle(a), color,
            LineWidth(a, rules), rules);
        break;
    case kAnnotationAngle:
        // The arms are drawn at the stored points, and only the degree label uses the offset.
        points = PicturePoints(a, 3, false, canvas);
        DrawAnglePicture(painter, points[0], points[1], points[2], color, LineWidth(a, rules), rules);
        DrawOffsetLabel(painter, a, color, canvas, rules);
        break;
    default:
        return;
    }
    // Point handles are drawn after the picture, so they lie on top of it.
    if (bHandles) {
        for (const MPoint& p : points)
            DrawHandle(painter, p, kPointHandleSize, ViewColors::kSelection);
    }
}

void DrawAnnotationsOfKind(QPainter& painter, std::span<MCAnnotation* const> records, int32_t kind,
    const MCAnnotationCanvas& canvas, const MCAnnotationRules& rules)
{
    for (const MCAnnotation* a : records) {
        if (IsListed(a) && a->GetKind() == kind)
            DrawAnnotationRecord(painter, *a, canvas, rules, canvas.ShowsHandles(*a));
    }
}

void DrawAnnotationList(QPainter& painter, std::span<MCAnnotation* const> records,
    const MCAnnotationCanvas& canvas, const MCAnnotationRules& rules)
{
    // By kind: one pass over all records per table row, so records are grouped by kind in table
    // order, and kinds missing from the table are never drawn.
    if (rules.m_order == AnnotationOrder::kByKind) {
        for (const MCAnnotationKindRow& row : kAnnotationKinds) {
            if (canvas.m_shown.IsShown(row.shownClass))
                DrawAnnotationsOfKind(painter, records, row.kind, canvas, rules);
        }
        return;
    }
    // As listed: one pass in list order. A record is skipped when its kind has no table row or its
    // class is hidden.
    for (const MCAnnotation* a : records) {
        const MCAnnotationKindRow* row = a ? FindAnnotationKind(a->GetKind()) : nullptr;
        if (IsListed(a) && row && canvas.m_shown.IsShown(row->shownClass))
            DrawAnnotationRecord(painter, *a, canvas, rules, canvas.ShowsHandles(*a));
    }
}
