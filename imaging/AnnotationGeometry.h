#pragma once

// Plane geometry of annotations and measurements, in image pixels (x right,
// y down). Direction angles are degrees counter-clockwise as seen on the
// screen, i.e. the arc tangent of minus dy over dx.

#include "platform/PlatformTypes.h"

// Direction of the segment a to b in degrees: exactly 90 (b above a) or -90
// (b below a) for vertical segments, 0 for identical points.
double GetSegmentAngle(MPoint a, MPoint b);

// Unsigned angle in degrees (0 to 180) at a between the rays a-b and a-c;
// 0 when b equals a.
double GetVertexAngle(MPoint a, MPoint b, MPoint c);
// The same angle in the plane of the anatomy, for pixels rowSpacing high and
// columnSpacing wide (any unit, DICOM Pixel Spacing order): the vertical
// differences scaled by the row spacing, the horizontal ones by the column
// spacing. Equal spacings give GetVertexAngle; a spacing that is not a
// positive number counts as 1.
double GetVertexAngle(MPoint a, MPoint b, MPoint c, double rowSpacing, double columnSpacing);

// The four corners of a band of the given total width centred on p0-p1, each
// coordinate truncated toward zero. False, with quad unchanged, when p0 == p1.
bool BuildSegmentQuad(MPoint p0, MPoint p1, int width, MPoint quad[4]);

// Whether p lies inside the quadrilateral or on its edge (angle-sum test).
bool IsPointInQuad(MPoint p, const MPoint quad[4]);

// sqrt(((x1 - x0) * sx)^2 + ((y0 - y1) * sy)^2): sx scales the horizontal
// difference, sy the vertical one.
double MeasureDistance(double x0, double y0, double x1, double y1, double sx, double sy);

// The Euclidean distance in pixels rounded half up (a whole number).
double GetPixelDistance(MPoint p0, MPoint p1);
double GetPixelDistance(int x0, int y0, int x1, int y1);
