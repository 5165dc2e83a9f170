/*
 * Turns two points and a row and column spacing into a length and its label: FormatDistanceLabel
 * picks millimetres with two decimals, centimetres (the millimetres divided by 10) or whole pixels
 * by unit, and both physical cases go through MeasureDistanceMm.
 */
#include "imaging/DistanceLabel.h"

#include "imaging/AnnotationGeometry.h"

#include <cmath>

namespace {

void NormaliseSpacing(double& rowSpacing, double& columnSpacing)
{
    // Spacings 0 and 0.5 thus measure as 1 and 1.
    if (rowSpacing == 0.0 || columnSpacing == 0.0) {
        rowSpacing = 1.0;
        columnSpacing = 1.0;
    }
}

} // namespace

double MeasureDistanceMm(MPoint a, MPoint b, double rowSpacing, double columnSpacing)
{
    NormaliseSpacing(rowSpacing, columnSpacing);
    return MeasureDistance(a.x, a.y, b.x, b.y, columnSpacing, rowSpacing);
}

QString FormatDistanceLabel(MPoint a, MPoint b, double rowSpacing, double columnSpacing, int unit)
{
    switch (unit) {
    case kUnitMillimetre:
        return QLatin1Char(' ') + QString::number(MeasureDistanceMm(a, b, rowSpacing, columnSpacing), 'f', 2)
            + QLatin1String("mm ");
    case kUnitCentimetre:
        return QLatin1Char(' ')
            + QString::number(MeasureDistanceMm(a, b, rowSpacing, columnSpacing) / 10.0, 'f', 2)
            + QLatin1String("cm ");
    default:
        // The cast truncates, so 7.9 pixels reads 7px.
        return QLatin1Char(' ') + QString::number(static_cast<long long>(GetPixelDistance(a, b)))
            + QLatin1String("px ");
    }
}
