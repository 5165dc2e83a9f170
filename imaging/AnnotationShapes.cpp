/*
 * Builds the label texts of annotation records from their points. PointOf reads a missing point as
 * (0,0), so a record with too few points still yields a number rather than reading past the span.
 */
#include "imaging/AnnotationShapes.h"

#include "imaging/AnnotationGeometry.h"

namespace {

MPoint PointOf(std::span<const MPoint> points, size_t i)
{
    return i < points.size() ? points[i] : MPoint{};
}

} // namespace

QString PixelLabelText(const MCAnnotationShape& shape, std::span<const MPoint> points)
{
    if (shape.label != MCAnnotationLabel::kLength)
        return {};
    return QString::number(GetPixelDistance(PointOf(points, 0), PointOf(points, 1)), 'f', 2);
}

QString ComposedLabelText(
    const MCAnnotationShape& shape, std::span<const MPoint> points, double rowSpacing, double columnSpacing)
{
    if (shape.label != MCAnnotationLabel::kDegrees)
        return {};
    const double degrees = GetVertexAngle(
        PointOf(points, 0), PointOf(points, 1), PointOf(points, 2), rowSpacing, columnSpacing);
    return QString::number(degrees, 'f', 2) + QChar(0x00B0);
}
