/*
 * Computes directions, vertex angles, hit quads and distances for annotation points given in
 * integer pixels. Coordinate differences are taken in 64 bits, so points near the int32 limits do
 * not overflow before the conversion to double. Hit testing builds a band with BuildSegmentQuad
 * and tests points against it with IsPointInQuad, which sums the vertex angles from
 * GetVertexAngle.
 */
#include "imaging/AnnotationGeometry.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Direction of a to b in radians, by the rule of GetSegmentAngle.
double SegmentDirection(MPoint a, MPoint b)
{
    const int64_t dx = int64_t(b.x) - a.x;
    if (dx != 0)
        return std::atan2(double(int64_t(a.y) - b.y), double(dx));
    if (b.y == a.y)
        return 0.0;
    return b.y < a.y ? std::numbers::pi / 2 : -std::numbers::pi / 2;
}

} // namespace

double GetSegmentAngle(MPoint a, MPoint b)
{
    // Example: a=(0,0) and b=(10,-10), where b is up and to the right on screen, give
    // atan2(10,10), which is 45 degrees.
    const int64_t dx = int64_t(b.x) - a.x;
    if (dx != 0)
        return std::atan2(double(int64_t(a.y) - b.y), double(dx)) * kDegreesPerRadian;
    if (b.y == a.y)
        return 0.0;
    return b.y < a.y ? 90.0 : -90.0;
}

double GetVertexAngle(MPoint a, MPoint b, MPoint c)
{
    if (b == a)
        return 0.0;
    const double e = SegmentDirection(a, b);
    const double cx = double(int64_t(c.x) - a.x);
    const double cy = double(int64_t(c.y) - a.y);
    // c - a turned by -e in the y-up frame: the first ray then lies on +x.
    const double x = cx * std::cos(e) - cy * std::sin(e);
    // Example: a=(0,0), b=(10,0) and c=(0,-10) give e=0, x=0 and y=10, so the angle is exactly 90.
    const double y = -(cx * std::sin(e) + cy * std::cos(e));
    if (x == 0.0)
        return y == 0.0 ? 0.0 : 90.0;
    return std::fabs(std::atan2(y, x)) * kDegreesPerRadian;
}

double GetVertexAngle(MPoint a, MPoint b, MPoint c, double rowSpacing, double columnSpacing)
{
    const double sy = rowSpacing > 0.0 && std::isfinite(rowSpacing) ? rowSpacing : 1.0;
    const double sx = columnSpacing > 0.0 && std::isfinite(columnSpacing) ? columnSpacing : 1.0;
    // When the spacings are equal, the common scale cancels in the angle, so the unscaled path
    // gives the same result.
    if (sx == sy || b == a)
        return GetVertexAngle(a, b, c);
    const double bx = double(int64_t(b.x) - a.x) * sx, by = double(int64_t(b.y) - a.y) * sy;
    const double cx = double(int64_t(c.x) - a.x) * sx, cy = double(int64_t(c.y) - a.y) * sy;
    // atan2(cross, dot) gives the signed angle between the scaled rays. For example, b=(10,0),
    // c=(10,10), rowSpacing 2 and columnSpacing 1 give atan2(200,100), which is 63.43 degrees,
    // against 45 degrees unscaled.
    return std::fabs(std::atan2(bx * cy - by * cx, bx * cx + by * cy)) * kDegreesPerRadian;
}

bool BuildSegmentQuad(MPoint p0, MPoint p1, int width, MPoint quad[4])
{
    if (p0 == p1)
        return false;
    const double t = GetSegmentAngle(p0, p1) * std::numbers::pi / 180.0;
    const double h = width * 0.5;
    const double s = std::sin(t) * h;
    const double c = std::cos(t) * h;
    auto corner = [](int32_t x, int32_t y, double ox, double oy) {
        return MPoint{static_cast<int32_t>(x + ox), static_cast<int32_t>(y + oy)};
    };
    // Example: p0=(0,0), p1=(10,0) and width 4 give t=0, s=0 and c=2, so the corners are (0,-2),
    // (10,-2), (10,2) and (0,2).
    quad[0] = corner(p0.x, p0.y, -s, -c);
    quad[1] = corner(p1.x, p1.y, -s, -c);
    quad[2] = corner(p1.x, p1.y, s, c);
    quad[3] = corner(p0.x, p0.y, s, c);
    return true;
}

bool IsPointInQuad(MPoint p, const MPoint quad[4])
{
    constexpr double kTolerance = 0.001;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const int n = (i + 1) % 4;
        if (p == quad[i] || p == quad[n])
            return true;
        // Each edge subtends an angle at p; for a point strictly inside, the four angles sum to
        // 2π, and for a point outside, the sum falls short.
        const double a = GetVertexAngle(p, quad[i], quad[n]) * std::numbers::pi / 180.0;
        if (std::fabs(a - std::numbers::pi) < kTolerance)
            return true; // on the edge
        sum += a;
    }
    return std::fabs(sum - 2 * std::numbers::pi) < kTolerance;
}

double MeasureDistance(double x0, double y0, double x1, double y1, double sx, double sy)
{
    const double dx = (x1 - x0) * sx;
    const double dy = (y0 - y1) * sy;
    return std::sqrt(dx * dx + dy * dy);
}

double GetPixelDistance(int x0, int y0, int x1, int y1)
{
    const double dx = double(x1) - x0;
    const double dy = double(y1) - y0;
    // Example: (0,0) to (3,4) gives exactly 5; adding 0.5 before trunc rounds a distance of 2.5 up
    // to 3.
    return std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5);
}

double GetPixelDistance(MPoint p0, MPoint p1)
{
    return GetPixelDistance(p0.x, p0.y, p1.x, p1.y);
}
