#pragma once

// The marching-ants outline of the zoom-window rectangle: dashes of 6 pixels,
// white and black in turn (a period of 12), running clockwise around the
// rectangle (the top edge left to right, the right edge down, the bottom edge
// right to left, the left edge up) and continuing across each corner. The
// phase (0..11) shifts the pattern one pixel along that path per step, so the
// dashes march as the view's 50 ms timer raises it.

#include "platform/PlatformTypes.h"

#include <QColor>

#include <vector>

class QPainter;

inline constexpr int kAntsDash = 6;
inline constexpr int kAntsPeriod = 12;

// The colour of pixel k of the path (k from 0 at the top-left corner) at a
// phase: white for the first dash of each period, black for the second.
QColor MarchingAntsColor(int k, int phase);

// The outline's pixels in path order: the rectangle's edges at left, top,
// right - 1 and bottom - 1 (the rectangle is half-open); empty for an empty
// rectangle, the single row or column for a rectangle one pixel high or wide.
std::vector<MPoint> MarchingAntsPath(const MRect& rc);

void DrawMarchingAnts(QPainter& painter, const MRect& rc, int phase);
