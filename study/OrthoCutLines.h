#pragma once

// Geometry of the OrthoMPR cut lines: the two perpendicular lines through a
// point of an image, turned clockwise on the screen by an angle. In the axial
// image they are the lines the sagittal and coronal planes are cut along; in
// the sagittal and coronal images they are the drawn crosshair.

#include "platform/PlatformTypes.h"

#include <cstdint>

// An OrthoMPR angle in degrees reduced into [0, 360) with fmod, so that every
// multiple of 90 (also negative ones and 360) comes out exactly 0, 90, 180 or
// 270. NaN and infinities give 0.
double ReduceOrthoAngle(double angle);

// The two lines through (x, y) (clamped to the image) of an image width x
// height pixels, turned by angle degrees: points[0]-points[1] is the first line
// (left to right at angle 0), points[2]-points[3] the second one (top to
// bottom at angle 0). At angles that are not multiples of 90 the ends are the
// crossings with the image's border lines x = 0, x = width, y = 0, y = height
// and may lie one pixel outside the image. Sizes below 1 count as 1.
void ComputeCutLines(int32_t width, int32_t height, int32_t x, int32_t y, double angle, MPoint points[4]);
