#pragma once

// Geometry of the OrthoMPR cut lines: the two perpendicular lines through a
// point of an image, turned clockwise on the screen by an angle. In the axial
// image they are the lines the coronal and sagittal planes are cut along; in
// the coronal and sagittal images they are the drawn crosshair.

#include "platform/PlatformTypes.h"
#include "study/MCPixelScale.h"

#include <cstdint>

class MCLineSegment;

// An OrthoMPR angle in degrees reduced into [0, 360) with fmod, so that every
// multiple of 90 (also negative ones and 360) comes out exactly 0, 90, 180 or
// 270. NaN and infinities give 0.
double ReduceOrthoAngle(double angle);

// The two lines through (x, y) (clamped to the image) of an image width x
// height pixels, turned by angle degrees: points[0]-points[1] is the first line
// (left to right at angle 0), points[2]-points[3] the second one (top to
// bottom at angle 0). At angles that are not multiples of 90 the ends are the
// crossings with the image's border lines x = 0, x = width, y = 0, y = height
// and may lie one pixel outside the image. Sizes below 1 count as 1. The
// angle and the right angle between the lines hold in mm on an image whose
// columns are dColumnScale rows wide (column spacing / row spacing).
void ComputeCutLines(int32_t width, int32_t height, int32_t x, int32_t y, double angle, MPoint points[4],
    double dColumnScale = 1.0);

// A plane image's columns are its cut line's raster path stretched from the
// path's point count to the line's reformat width at the series' pixel scale
// (MCLineSegment::GetReformatWidth, MCSeriesVolume::GetPixelScale), as the
// full build stretches it: column c shows path point c x count / width. The
// path point a column shows (the nearest one; -1 for a column outside the
// image or a line without a path), and the column that shows a path point.
// Both ways round, a column that shows a path point leads back to that point.
int64_t OrthoPathIndexOfColumn(const MCLineSegment& cutLine, int64_t nColumn, MCPixelScale scale);
int32_t OrthoColumnOfPathIndex(const MCLineSegment& cutLine, int64_t nIndex, MCPixelScale scale);
// The crosshair's column in a plane image: the column that shows the path
// point a drag there turns into the centre again. A drag in the coronal
// plane (bX) takes the point's x, one in the sagittal plane its y: the point
// with the centre's x (y), else the nearest x (y); of those the one nearest
// to the centre on the other axis. -1 without a path.
int32_t OrthoCrosshairColumn(const MCLineSegment& cutLine, MPoint centre, bool bX, MCPixelScale scale);
