#include "study/OrthoCutLines.h"

#include "study/MCLineSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

namespace {

// Truncation toward zero; values beyond int64 (a tangent near a vertical)
// saturate instead of being undefined.
int64_t Trunc(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t ToInt32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

MPoint Point(int64_t x, int64_t y)
{
    return {ToInt32(x), ToInt32(y)};
}

} // namespace

double ReduceOrthoAngle(double angle)
{
    if (!std::isfinite(angle))
        return 0.0;
    double reduced = std::fmod(angle, 360.0);
    if (reduced < 0.0)
        reduced += 360.0;
    // -1e-20 + 360 rounds to 360.
    if (reduced >= 360.0)
        reduced = 0.0;
    return reduced;
}

void ComputeCutLines(
    int32_t width, int32_t height, int32_t x, int32_t y, double angle, MPoint points[4], double dColumnScale)
{
    const double columnScale = dColumnScale > 0.0 && std::isfinite(dColumnScale) ? dColumnScale : 1.0;
    const int64_t a = std::max<int32_t>(width, 1);
    const int64_t b = std::max<int32_t>(height, 1);
    const int64_t xc = std::clamp<int64_t>(x, 0, a - 1);
    const int64_t yc = std::clamp<int64_t>(y, 0, b - 1);
    MPoint p[4] = {Point(0, yc), Point(a - 1, yc), Point(xc, 0), Point(xc, b - 1)};

    angle = ReduceOrthoAngle(angle);
    const double u = angle >= 270.0 ? angle - 270.0
        : angle >= 180.0            ? angle - 180.0
        : angle >= 90.0             ? angle - 90.0
                                    : angle;
    if (angle != 0.0 && angle != 90.0 && angle != 180.0 && angle != 270.0) {
        // Every division below happens only in a branch whose condition makes
        // its divisor non-zero.
        // The slopes in pixels of the two lines at right angles in mm: rows
        // per column of the first, columns per row of the second (both the
        // tangent for square pixels).
        const double tangent = std::tan(u * std::numbers::pi / 180.0);
        double t = tangent * columnScale;
        const double dxc = double(xc), dyc = double(yc), da = double(a), db = double(b);
        // The first line (y grows by t per column) against x = 0 and x = a.
        const int64_t bl = Trunc(dyc - dxc * t + 0.5);
        if (bl < 0)
            p[0] = Point(Trunc(std::fabs(double(bl) * dxc) / (dxc * t) + 0.5), 0);
        else if (bl > b - 1)
            p[0] = Point(Trunc(((double(bl) - db) * dxc) / std::fabs(dxc * t) + 0.5), b - 1);
        else
            p[0] = Point(0, bl);
        const int64_t d = Trunc(dyc + (da - dxc) * t + 0.5);
        if (d < 0)
            p[1] = Point(a - Trunc(((da - dxc) * double(d)) / ((da - dxc) * t) + 0.5), 0);
        else if (d > b - 1)
            p[1] = Point(a - Trunc(((double(d) - db) * (da - dxc)) / ((da - dxc) * t) + 0.5), b - 1);
        else
            p[1] = Point(a - 1, d);
        // The second line (x grows by t per row upward) against y = 0 and y = b.
        t = tangent / columnScale;
        const int64_t e = Trunc(dxc + dyc * t + 0.5);
        if (e < 0)
            p[2] = Point(0, Trunc(double(e) * dyc / (dyc * t) + 0.5));
        else if (e > a - 1)
            p[2] = Point(a - 1, Trunc((double(e) - da) * dyc / (dyc * t) + 0.5));
        else
            p[2] = Point(e, 0);
        const int64_t f = Trunc(dxc - (db - dyc) * t + 0.5);
        if (f < 0)
            p[3] = Point(0, b + Trunc((db - dyc) * double(f) / ((db - dyc) * t) + 0.5));
        else if (f > a - 1)
            p[3] = Point(a - 1, b + Trunc((double(f) - da) * (db - dyc) / ((db - dyc) * t) + 0.5));
        else
            p[3] = Point(f, b - 1);
    }

    // Each quarter turn hands the roles of the four ends on.
    static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {2, 3, 1, 0}, {1, 0, 3, 2}, {3, 2, 0, 1}};
    const int quarter = angle < 90.0 ? 0 : angle < 180.0 ? 1 : angle < 270.0 ? 2 : 3;
    for (int i = 0; i < 4; ++i)
        points[i] = p[kOrder[quarter][i]];
}

int64_t OrthoPathIndexOfColumn(const MCLineSegment& cutLine, int64_t nColumn, MCPixelScale scale)
{
    const int64_t nPoints = int64_t(cutLine.GetPath().size());
    const int64_t nWidth = std::max<int64_t>(cutLine.GetReformatWidth(scale), 1);
    if (nPoints == 0 || nColumn < 0 || nColumn >= nWidth)
        return -1;
    return std::min(nPoints - 1, Trunc(double(nColumn) * double(nPoints) / double(nWidth) + 0.5));
}

int32_t OrthoColumnOfPathIndex(const MCLineSegment& cutLine, int64_t nIndex, MCPixelScale scale)
{
    const int64_t nPoints = int64_t(cutLine.GetPath().size());
    const int64_t nWidth = std::max<int64_t>(cutLine.GetReformatWidth(scale), 1);
    if (nPoints == 0)
        return -1;
    nIndex = std::clamp<int64_t>(nIndex, 0, nPoints - 1);
    return ToInt32(std::min(nWidth - 1, Trunc(double(nIndex) * double(nWidth) / double(nPoints) + 0.5)));
}

int32_t OrthoCrosshairColumn(const MCLineSegment& cutLine, MPoint centre, bool bX, MCPixelScale scale)
{
    int64_t nBest = -1;
    std::pair<int64_t, int64_t> best{std::numeric_limits<int64_t>::max(), 0};
    for (size_t i = 0; i < cutLine.GetPath().size(); ++i) {
        const int64_t dx = std::abs(int64_t(cutLine.GetPath()[i].x) - centre.x);
        const int64_t dy = std::abs(int64_t(cutLine.GetPath()[i].y) - centre.y);
        const std::pair<int64_t, int64_t> distance = bX ? std::pair{dx, dy} : std::pair{dy, dx};
        if (distance < best) {
            best = distance;
            nBest = int64_t(i);
        }
    }
    return nBest < 0 ? -1 : OrthoColumnOfPathIndex(cutLine, nBest, scale);
}
