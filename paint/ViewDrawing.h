#pragma once

// Small painting primitives of the study view, with the pixel rules of the
// desktop drawing calls the view's pictures were designed with: rectangles are
// half-open (right and bottom lie outside), a frame is one pixel wide inside
// its rectangle, and a handle is the frame of a small square around a point.
// Everything paints without antialiasing.

#include "platform/PlatformTypes.h"

#include <QColor>

class QPainter;
class QPen;

// Colours: a COLORREF (0x00BBGGRR) and an annotation record's colour
// (0x00RRGGBB).
QColor QColorFromColorRef(MColorRef color);
QColor QColorFromAnnotationColor(uint32_t color);

// The fixed colours of the view's overlays.
namespace ViewColors {
inline const QColor kSelection{255, 255, 0}; // selection handles
inline const QColor kOrange{255, 128, 0}; // drawn and live paraxial lines, crossings
inline const QColor kParaxialStart{255, 0, 0};
inline const QColor kParaxialEnd{0, 128, 255};
inline const QColor kPanoramic{255, 64, 255};
inline const QColor kEditSegment{64, 255, 255}; // selected segment of the current line
inline const QColor kCircleSegment{255, 255, 64}; // circle segment of the current line
inline const QColor kCaptionFill{160, 190, 255};
inline const QColor kCaptionBorder{120, 150, 220};
inline const QColor kActiveCellFrame{192, 0, 0};
} // namespace ViewColors

// A one-pixel frame inside the half-open rectangle; nothing for an empty one.
void FrameRectangle(QPainter& painter, const MRect& rc, const QColor& color);

// The frame of the square (p.x - size, p.y - size, p.x + size, p.y + size).
void DrawHandle(QPainter& painter, MPoint p, int size, const QColor& color);

// The view's solid pen: width at least 1, square ends for one pixel, round
// ends when wider, round joins.
QPen SolidViewPen(const QColor& color, int width);
// A solid line of that pen (1: one pixel, both ends included).
void DrawSolidLine(QPainter& painter, MPoint a, MPoint b, const QColor& color, int width = 1);

// trunc(v + 0.5) as an int, limited to the int range; 0 for NaN.
int32_t RoundHalfUp(double v);
// A whole number as an int, limited to the int range; 0 for NaN.
int32_t ClampToInt(double whole);
