#pragma once

// Physical length of a distance measurement and its label, shared by the
// view, the export composer and printing so that all three agree.
//
// Spacings come in DICOM Pixel Spacing order: the row spacing (the distance
// between the centres of adjacent rows, i.e. the vertical size of a pixel)
// first, then the column spacing (the horizontal size). The horizontal
// difference is therefore scaled by the column spacing and the vertical one by
// the row spacing. When either spacing is 0 both count as 1.

#include "platform/PlatformTypes.h"

#include <QString>

#include <cstdint>

// Unit of distance labels.
enum DistanceUnit : int32_t {
    kUnitMillimetre = 0, // " %.2fmm "
    kUnitCentimetre = 1, // " %.2fcm "
    kUnitPixel = 2, // " %dpx " (any other value too)
};

// Length of a-b in millimetres.
double MeasureDistanceMm(MPoint a, MPoint b, double rowSpacing, double columnSpacing);

// The label drawn on a distance measurement, blanks included, in the C locale.
QString FormatDistanceLabel(MPoint a, MPoint b, double rowSpacing, double columnSpacing, int unit);
