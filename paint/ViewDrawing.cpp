/*
 * Converts colours from both packed layouts and paints frames, handles and solid lines from filled
 * strips and pens, with rounding helpers for coordinates.
 */
#include "paint/ViewDrawing.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

QColor QColorFromColorRef(MColorRef color)
{
    return QColor(ColorRefRed(color), ColorRefGreen(color), ColorRefBlue(color));
}

QColor QColorFromAnnotationColor(uint32_t color)
{
    // Red is read from bits 16 to 23 and blue from the low byte, the reverse of the COLORREF
    // order.
    return QColor(int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF));
}

void FrameRectangle(QPainter& painter, const MRect& rc, const QColor& color)
{
    if (rc.IsEmpty())
        return;
    const int w = rc.Width(), h = rc.Height();
    // Each edge is a one-pixel strip; right and bottom are exclusive, so rc (0,0,4,3) paints rows
    // 0 and 2 and columns 0 and 3.
    painter.fillRect(rc.left, rc.top, w, 1, color);
    painter.fillRect(rc.left, rc.bottom - 1, w, 1, color);
    painter.fillRect(rc.left, rc.top, 1, h, color);
    painter.fillRect(rc.right - 1, rc.top, 1, h, color);
}

void DrawHandle(QPainter& painter, MPoint p, int size, const QColor& color)
{
    // With an exclusive right edge, size 3 around x 10 frames columns 7 to 12, six pixels wide.
    FrameRectangle(painter, {p.x - size, p.y - size, p.x + size, p.y + size}, color);
}

QPen SolidViewPen(const QColor& color, int width)
{
    QPen pen(color);
    pen.setWidth(width <= 1 ? 1 : width);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(width <= 1 ? Qt::SquareCap : Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void DrawSolidLine(QPainter& painter, MPoint a, MPoint b, const QColor& color, int width)
{
    painter.setPen(SolidViewPen(color, width));
    painter.drawLine(a.x, a.y, b.x, b.y);
}

int32_t ClampToInt(double whole)
{
    if (std::isnan(whole))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // Clamping before the cast keeps an out-of-range value from overflowing int32_t.
    return static_cast<int32_t>(std::clamp(whole, lo, hi));
}

int32_t RoundHalfUp(double v)
{
    // 2.5 gives 3, but -2.5 gives trunc(-2.0) = -2 and -2.6 gives -2, since truncation runs toward
    // zero.
    return ClampToInt(std::trunc(v + 0.5));
}
