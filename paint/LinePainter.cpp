/*
 * Paints the dental panoramic and paraxial lines, their crossing marks and the OrthoMPR cut lines
 * onto view cells with a QPainter. Each public painter reads one MCLineDrawState and chooses what
 * to draw from its drawing flags and tool. Every point is held in image pixels and goes through
 * ImageToScreen for the target cell; a frame shift of the current line is added in image pixels
 * before that mapping. PaintParaxialLines, PaintPanoramicLines and PaintCurrentPoints wrap their
 * drawing in painter save and restore so pen, brush and composition changes stay inside.
 */
#include "paint/LinePainter.h"

#include "imaging/AnnotationGeometry.h"
#include "paint/AnnotationDrawing.h"
#include "paint/MCViewCell.h"
#include "paint/ViewDrawing.h"
#include "paint/ViewMapping.h"
#include "study/MCLineSegment.h"
#include "study/MCPanoramicLine.h"
#include "study/MCPanoramicLineList.h"
#include "study/MCSegmentList.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>

namespace {

// Screen pixels left blank on each side of the centre, measured along the line's screen direction.
constexpr int kOrthoCentreGap = 10;

// Works in image pixels; callers shift before calling ImageToScreen.
MPoint Shifted(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

QPen OnePixelPen(const QColor& color, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color);
    pen.setWidth(1);
    pen.setStyle(style);
    // Square caps extend a line half a pen width past each end point, so the end pixels are
    // covered.
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

// A drawn or live paraxial segment: orange end handles, an orange line, then
// yellow handles over the ends.
void PaintMarkedSegment(QPainter& painter, const MCViewCell& cell, const MCLineSegment* segment)
{
    // A segment with all four coordinates at -1 is unset and draws nothing.
    if (!segment || !IsSegmentSet(*segment))
        return;
    const MPoint a = ImageToScreen(cell, segment->GetStart()), b = ImageToScreen(cell, segment->GetEnd());
    DrawHandle(painter, a, 3, ViewColors::kOrange);
    DrawHandle(painter, b, 3, ViewColors::kOrange);
    DrawSolidLine(painter, a, b, ViewColors::kOrange);
    DrawHandle(painter, a, 4, ViewColors::kSelection);
    DrawHandle(painter, b, 4, ViewColors::kSelection);
}

// A circle segment along its raster path, point to point.
void PaintRasterPath(QPainter& painter, const MCViewCell& cell, const MCLineSegment& segment, MPoint shift)
{
    if (segment.GetPath().empty())
        return;
    QPolygon polyline;
    // Each path point is shifted and mapped to the screen on its own, so the polyline follows the
    // cell's zoom and pan.
    polyline.reserve(qsizetype(segment.GetPath().size()));
    for (const MPoint& p : segment.GetPath()) {
        const MPoint s = ImageToScreen(cell, Shifted(p, shift));
        polyline << QPoint(s.x, s.y);
    }
    // A one-point path still marks its pixel, drawn with the pen the caller set.
    if (polyline.size() == 1)
        painter.drawPoint(polyline.front());
    else
        painter.drawPolyline(polyline);
}

// Colours and handle options for one PaintPanoramicLine call; the defaults give the plain
// panoramic colour, a solid pen and handles only at the line's two ends.
struct MCPanoramicStyle {
    QColor m_line = ViewColors::kPanoramic;
    const MCLineSegment* m_pEditSegment = nullptr; // drawn in its own colour
    bool m_bMarkCircles = false; // circle segments in their own colour
    bool m_bHandleEveryEnd = false; // handles at every straight segment's end
    Qt::PenStyle m_penStyle = Qt::SolidLine;
    // False suppresses every handle, including those asked for by m_bHandleEveryEnd.
    bool m_bHandles = true;
};

// One panoramic line as a polyline: straight segments from the previous point
// to their end (the first starting at its start), circle segments along their
// raster path. Returns the screen points of its first point and of the end of
// its last segment when that one is straight.
void PaintPanoramicLine(QPainter& painter, const MCViewCell& cell, const MCPanoramicLine& line,
    const MCPanoramicStyle& style, MPoint shift, MPoint* first, MPoint* lastStraightEnd,
    bool* hasLastStraight)
{
    *hasLastStraight = false;
    // On an empty line first and lastStraightEnd are left untouched; callers read them only for
    // non-empty lines.
    if (line.Segments().empty())
        return;
    // Only the front segment's own start is used; each later straight segment starts wherever the
    // previous one ended. Example: straight A to B, circle P0..Pk, straight to D draws A-B, the
    // path, then Pk-D.
    MPoint current = ImageToScreen(cell, Shifted(line.Segments().front()->GetStart(), shift));
    *first = current;
    for (const auto& segment : line.Segments()) {
        // The edited segment's colour wins over the circle marking.
        QColor color = style.m_line;
        if (segment.get() == style.m_pEditSegment)
            color = ViewColors::kEditSegment;
        else if (segment->IsCircle() && style.m_bMarkCircles)
            color = ViewColors::kCircleSegment;
        painter.setPen(OnePixelPen(color, style.m_penStyle));
        if (segment->IsCircle()) {
            PaintRasterPath(painter, cell, *segment, shift);
            // A circle with an empty path leaves current as it was, so the next straight segment
            // continues from the previous point.
            if (!segment->GetPath().empty())
                current = ImageToScreen(cell, Shifted(segment->GetPath().back(), shift));
            *hasLastStraight = false;
            continue;
        }
        const MPoint end = ImageToScreen(cell, Shifted(segment->GetEnd(), shift));
        painter.drawLine(current.x, current.y, end.x, end.y);
        current = end;
        if (style.m_bHandles && style.m_bHandleEveryEnd)
            DrawHandle(painter, end, 3, style.m_line);
        *lastStraightEnd = end;
        *hasLastStraight = true;
    }
    // Start and end handles are drawn after all segments so they lie on top of them.
    if (style.m_bHandles) {
        DrawHandle(painter, *first, 3, style.m_line);
        if (*hasLastStraight)
            DrawHandle(painter, *lastStraightEnd, 3, style.m_line);
    }
}

bool LinesShown(const MCLineDrawState& state)
{
    // The OrthoMPR tool hides every dental line, whatever m_bShowLines says.
    return state.m_bShowLines && state.m_nTool != kToolOrthoMpr;
}

const MCPanoramicLine* CurrentLine(const MCLineDrawState& state)
{
    return state.m_pLines ? state.m_pLines->GetCurrent() : nullptr;
}

MPoint ClampToRect(MPoint p, const MRect& rc)
{
    // std::clamp needs low <= high; taking the max keeps that for a reversed rectangle, collapsing
    // it onto its left or top edge.
    return {std::clamp(p.x, rc.left, std::max(rc.left, rc.right)),
        std::clamp(p.y, rc.top, std::max(rc.top, rc.bottom))};
}

} // namespace

bool IsSegmentSet(const MCLineSegment& segment)
{
    // Only all four coordinates at -1 mean unset; a segment with just some at -1 counts as set.
    return !(segment.GetStart().x == -1 && segment.GetStart().y == -1 && segment.GetEnd().x == -1
        && segment.GetEnd().y == -1);
}

MPoint PanoramicShiftAtFrame(const MCPanoramicLine& line, uint32_t nCurrentFrame, uint32_t nFrames)
{
    // With fewer than two frames there is no last frame to scale to, and dividing by n - 1 would
    // be by zero.
    if (nFrames < 2)
        return {};
    const int64_t c = nCurrentFrame, n1 = int64_t(nFrames) - 1;
    // 64-bit products avoid overflow. Example: shift 30, four frames (n1 3): frame 2 gives 20,
    // frame 3 gives 30. Division truncates toward zero: shift -10 at frame 1 gives -3.
    return {int32_t(int64_t(line.GetShiftX()) * c / n1), int32_t(int64_t(line.GetShiftY()) * c / n1)};
}

void PaintParaxialLines(QPainter& painter, const MCViewCell& axialCell, const MCLineDrawState& state)
{
    if (!LinesShown(state))
        return;
    painter.save();
    const MCPanoramicLine* current = CurrentLine(state);
    // The branch order sets precedence: a paraxial being drawn, then a panoramic being drawn, then
    // the live tools, then the current line's paraxials.
    if (state.m_bDrawingParaxial) {
        PaintMarkedSegment(painter, axialCell, state.m_pDrawnSegment);
    } else if (state.m_bDrawingPanoramic) {
        if (state.m_pDrawnLine) {
            for (const auto& paraxial : state.m_pDrawnLine->Paraxials().Items()) {
                if (!IsSegmentSet(*paraxial))
                    continue;
                DrawSolidLine(painter, ImageToScreen(axialCell, paraxial->GetStart()),
                    ImageToScreen(axialCell, paraxial->GetEnd()), ViewColors::kOrange);
            }
        }
    } else if (state.m_nTool == kToolVerticalLiveParaxial) {
        if (current)
            PaintMarkedSegment(painter, axialCell, current->GetLiveParaxial());
    } else if (state.m_nTool == kToolAngularLiveParaxial) {
        const MCLineSegment* drawn = state.m_pDrawnSegment;
        if (drawn && IsSegmentSet(*drawn)) {
            // The rubber line of the tool, inverted over whatever lies below.
            const QPainter::CompositionMode mode = painter.compositionMode();
            // Each pixel drawn in this mode is inverted whatever the pen colour, so the rubber
            // line shows on any background.
            painter.setCompositionMode(QPainter::RasterOp_NotDestination);
            const MPoint a = ImageToScreen(axialCell, drawn->GetStart());
            DrawHandle(painter, a, 3, Qt::white);
            DrawHandle(painter, a, 4, Qt::white);
            DrawSolidLine(painter, a, ImageToScreen(axialCell, drawn->GetEnd()), Qt::white);
            // Reset before PaintMarkedSegment so the angular paraxial is drawn in its normal
            // colours.
            painter.setCompositionMode(mode);
        }
        if (current)
            PaintMarkedSegment(painter, axialCell, current->GetAngularParaxial());
    } else if (current) {
        const MCLineSegment* currentParaxial = current->Paraxials().GetCurrent();
        for (const auto& paraxial : current->Paraxials().Items()) {
            // A paraxial without a raster path is skipped.
            if (paraxial->GetPath().empty())
                continue;
            const MPoint a = ImageToScreen(axialCell, paraxial->GetStart());
            const MPoint b = ImageToScreen(axialCell, paraxial->GetEnd());
            DrawHandle(painter, a, 3, ViewColors::kParaxialStart);
            DrawHandle(painter, b, 3, ViewColors::kParaxialEnd);
            DrawSolidLine(painter, a, b,
                paraxial.get() == currentParaxial ? ViewColors::kSelection : ViewColors::kOrange);
        }
    }
    painter.restore();
}

void PaintPanoramicLines(QPainter& painter, const MCViewCell& axialCell, const MCLineDrawState& state)
{
    if (!LinesShown(state))
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Outputs reused by every PaintPanoramicLine call below; each call resets hasLastStraight and
    // rewrites first and lastEnd only for a non-empty line.
    MPoint first, lastEnd;
    bool hasLastStraight = false;
    // The line being drawn gets handles at every straight end, then larger selection handles at
    // its two ends.
    if (state.m_bDrawingPanoramic && state.m_pDrawnLine) {
        MCPanoramicStyle style;
        style.m_bHandleEveryEnd = true;
        PaintPanoramicLine(
            painter, axialCell, *state.m_pDrawnLine, style, {}, &first, &lastEnd, &hasLastStraight);
        if (!state.m_pDrawnLine->Segments().empty()) {
            DrawHandle(painter, first, 4, ViewColors::kSelection);
            if (hasLastStraight)
                DrawHandle(painter, lastEnd, 4, ViewColors::kSelection);
        }
    }
    const MCPanoramicLine* current = CurrentLine(state);
    if (state.m_pLines) {
        for (const auto& line : state.m_pLines->Items()) {
            if (!line)
                continue;
            const bool isCurrent = line.get() == current;
            MCPanoramicStyle style;
            style.m_bHandleEveryEnd = isCurrent;
            // Segment and circle marking apply only while no line is being drawn.
            if (isCurrent && !state.m_bDrawingPanoramic) {
                style.m_pEditSegment = state.m_pEditSegment;
                style.m_bMarkCircles = true;
            }
            PaintPanoramicLine(painter, axialCell, *line, style, {}, &first, &lastEnd, &hasLastStraight);
            if (isCurrent && !line->Segments().empty()) {
                DrawHandle(painter, first, 4, ViewColors::kSelection);
                if (hasLastStraight)
                    DrawHandle(painter, lastEnd, 4, ViewColors::kSelection);
            }
        }
    }
    // Frame 0 and single-frame series give a zero shift, so the dotted copy would overlap the line
    // and is skipped.
    if (current && state.m_nFrames > 0) {
        const MPoint shift = PanoramicShiftAtFrame(*current, state.m_nCurrentFrame, state.m_nFrames);
        if (shift.x != 0 || shift.y != 0) {
            MCPanoramicStyle style;
            style.m_penStyle = Qt::DotLine;
            style.m_bHandles = false;
            PaintPanoramicLine(
                painter, axialCell, *current, style, shift, &first, &lastEnd, &hasLastStraight);
        }
    }
    painter.restore();
}

void PaintCurrentPoints(QPainter& painter, const MCViewCell& cell, bool isPanoramicCell,
    int32_t nPanoramicHeight, const MCLineDrawState& state)
{
    const MCPanoramicLine* line = CurrentLine(state);
    if (!line)
        return;
    // The crossing is taken with the tool's own paraxial, or the segment being drawn with the
    // paraxial line tool.
    const MCLineSegment* segment = nullptr;
    if (state.m_nTool == kToolVerticalLiveParaxial)
        segment = line->GetLiveParaxial();
    else if (state.m_nTool == kToolAngularLiveParaxial)
        segment = line->GetAngularParaxial();
    else if (state.m_nTool == kToolParaxialLine && state.m_bDrawingParaxial)
        segment = state.m_pDrawnSegment;
    MPoint crossing;
    // Stays -1 when neither a tool segment nor a current paraxial exists; a negative column from
    // either source means nothing is marked.
    int column = -1;
    if (segment) {
        column = line->FindCrossing(*segment, crossing);
    } else if (const MCLineSegment* current = line->Paraxials().GetCurrent()) {
        // The current paraxial line at its own station, as the paraxial
        // images dialog numbers it.
        const MCParaxialStation station = line->FindStation(*current, state.m_pixelScale);
        crossing = station.point;
        column = station.nColumn;
    }
    if (column < 0)
        return;
    painter.save();
    if (!isPanoramicCell) {
        const MPoint p = ImageToScreen(cell, crossing);
        painter.setPen(OnePixelPen(ViewColors::kOrange));
        painter.setBrush(ViewColors::kPanoramic);
        // The box (x - 3, y - 3) .. (x + 3, y + 3), right and bottom outside.
        painter.drawRect(p.x - 3, p.y - 3, 5, 5);
    } else if (nPanoramicHeight > 0 && !line->Segments().empty()) {
        // The column and rows are in panoramic image pixels, from row 0 to the last row, mapped
        // through the panoramic cell.
        DrawSolidLine(painter, ImageToScreen(cell, {column, 0}),
            ImageToScreen(cell, {column, nPanoramicHeight - 1}), ViewColors::kOrange);
    }
    painter.restore();
}

void PaintOrthoCutLine(QPainter& painter, const MCViewCell& cell, const MCLineSegment& line, MPoint centre,
    const QColor& color, bool bCentreHandle)
{
    // Only a line with a raster path is drawn, though the drawing uses its start and end.
    if (line.GetPath().empty())
        return;
    const MPoint a = ImageToScreen(cell, line.GetStart()), b = ImageToScreen(cell, line.GetEnd());
    const MPoint c = ImageToScreen(cell, centre);
    DrawHandle(painter, a, 2, color);
    DrawHandle(painter, b, 2, color);
    if (bCentreHandle)
        DrawHandle(painter, c, 2, color);
    // The angle comes from the screen end points, so the gap is in screen pixels at any zoom.
    const double angle = GetSegmentAngle(a, b);
    // The points 10 pixels back and forward from the centre along the line, clamped so a centre
    // near the cell edge keeps both pieces inside its destination.
    const MPoint before = ClampToRect(PointAlongDegrees(c, angle, -kOrthoCentreGap), cell.GetDest());
    const MPoint beyond = ClampToRect(PointAlongDegrees(c, angle, kOrthoCentreGap), cell.GetDest());
    painter.save();
    // From the start end to the gap, then from beyond the gap to the other end.
    DrawSolidLine(painter, a, before, color);
    DrawSolidLine(painter, beyond, b, color);
    painter.restore();
}
