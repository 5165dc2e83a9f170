#include "study/MCLineSegment.h"

#include "imaging/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>

namespace {

// Truncation toward zero into int32; out-of-range and NaN values (which only a
// degenerate clip can produce) saturate instead of being undefined.
int32_t TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t Abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// The coordinate on the minor axis for a step on the major axis: single
// precision for the fraction and the product, the rounding in double.
int32_t MinorCoordinate(int32_t major, int32_t major0, int32_t major1, int32_t minor0, int32_t minor1)
{
    const float t = static_cast<float>(Abs64(int64_t(major) - major0))
        / static_cast<float>(Abs64(int64_t(major1) - major0));
    const float v = t * static_cast<float>(Abs64(int64_t(minor1) - minor0));
    const int64_t r = static_cast<int64_t>(static_cast<double>(v) + 0.5);
    const int64_t m = minor1 > minor0 ? minor0 + r : minor0 - r;
    return static_cast<int32_t>(std::clamp<int64_t>(m, std::min(minor0, minor1), std::max(minor0, minor1)));
}

} // namespace

MCLineSegment::MCLineSegment() = default;

MCLineSegment::MCLineSegment(MPoint start, MPoint end, double xScale, double yScale)
    : m_ptStart{TruncToInt(start.x * xScale + 0.5), TruncToInt(start.y * yScale + 0.5)}
    , m_ptEnd{TruncToInt(end.x * xScale + 0.5), TruncToInt(end.y * yScale + 0.5)}
{
    Rasterize();
}

MCLineSegment::MCLineSegment(MPoint centre, int32_t radius, int32_t maxX, int32_t maxY)
    : m_ptStart(centre)
    , m_ptEnd{centre.x, TruncToInt(double(centre.y) - radius)}
    , m_nRadius(radius)
    , m_bCircle(true)
{
    TraceCircle(maxX, maxY);
}

MCLineSegment::MCLineSegment(const MCLineSegment& other)
    : m_ptStart(other.m_ptStart)
    , m_ptEnd(other.m_ptEnd)
    , m_nRadius(other.m_nRadius)
    , m_nImageWidth(other.m_nImageWidth)
    , m_nImageHeight(other.m_nImageHeight)
    , m_bCircle(other.m_bCircle)
    , m_dColumnScale(other.m_dColumnScale)
    , m_nOwnerSegment(other.m_nOwnerSegment)
    , m_ptStation(other.m_ptStation)
{
    if (other.m_path.empty()) {
        Rasterize();
        return;
    }
    // A path that cannot be copied leaves the copy without one.
    try {
        m_path = other.m_path;
    } catch (const std::bad_alloc&) {
        m_path.clear();
    }
}

MCLineSegment::~MCLineSegment() = default;

void MCLineSegment::ClearPath()
{
    m_path.clear();
    m_path.shrink_to_fit();
    m_ptStart = {-1, -1};
    m_ptEnd = {-1, -1};
    m_nOwnerSegment = -1;
    m_ptStation = {-1, -1};
    m_nImageWidth = 0;
    m_nImageHeight = 0;
}

void MCLineSegment::Clear()
{
    ClearPath();
    m_annotations.Clear();
}

void MCLineSegment::SetEndPoints(MPoint start, MPoint end)
{
    m_ptStart = start;
    m_ptEnd = end;
    m_ptStation = {-1, -1};
    Rasterize();
}

bool MCLineSegment::HasEndPoints() const
{
    return m_ptStart.x != -1 && m_ptStart.y != -1 && m_ptEnd.x != -1 && m_ptEnd.y != -1;
}

void MCLineSegment::Rasterize()
{
    m_path.clear();
    if (!HasEndPoints())
        return;
    // A path that cannot be allocated stays empty.
    try {
        BuildStraightPath();
    } catch (const std::bad_alloc&) {
        m_path.clear();
        m_path.shrink_to_fit();
    }
}

void MCLineSegment::BuildStraightPath()
{
    const int32_t x0 = m_ptStart.x, y0 = m_ptStart.y, x1 = m_ptEnd.x, y1 = m_ptEnd.y;
    const int64_t adx = Abs64(int64_t(x1) - x0);
    const int64_t ady = Abs64(int64_t(y1) - y0);
    m_path.push_back(m_ptStart);
    if (adx <= 1 && ady <= 1)
        return;
    m_path.reserve(static_cast<size_t>(std::max(adx, ady)) + 1);
    if (ady < adx) {
        const int32_t step = x1 > x0 ? 1 : -1;
        for (int32_t x = x0 + step; x != x1; x += step)
            m_path.push_back({x, MinorCoordinate(x, x0, x1, y0, y1)});
    } else {
        const int32_t step = y1 > y0 ? 1 : -1;
        for (int32_t y = y0 + step; y != y1; y += step)
            m_path.push_back({MinorCoordinate(y, y0, y1, x0, x1), y});
    }
    m_path.push_back(m_ptEnd);
}

void MCLineSegment::TraceCircle(int32_t maxX, int32_t maxY)
{
    m_path.clear();
    try {
        TraceQuarters(maxX, maxY);
    } catch (const std::bad_alloc&) {
        m_path.clear();
        m_path.shrink_to_fit();
    }
}

void MCLineSegment::TraceQuarters(int32_t maxX, int32_t maxY)
{
    const int64_t cx = m_ptStart.x;
    const int64_t cy = m_ptStart.y;
    const int64_t r = m_nRadius;
    // Half-height of the circle at column x; r^2 in double, so it cannot overflow.
    auto dy = [&](int64_t x) {
        const double d = double(r) * double(r) - double(x - cx) * double(x - cx);
        return d > 0 ? static_cast<int64_t>(std::sqrt(d)) : int64_t(0);
    };
    auto clampX
        = [&](int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, 0, std::max(0, maxX))); };
    auto clampY
        = [&](int64_t y) { return static_cast<int32_t>(std::clamp<int64_t>(y, 0, std::max(0, maxY))); };
    // Each quarter holds at most 2r + 1 points: room for all of them at once,
    // so that the path takes no more than a circle needs.
    if (r >= 0)
        m_path.reserve(static_cast<size_t>(8 * (r + 1)));
    auto append = [&](int64_t x, int64_t y) {
        const MPoint p{clampX(x), clampY(y)};
        if (m_path.empty() || m_path.back() != p)
            m_path.push_back(p);
    };
    // Each quarter: the column's point, then, when the next column of the
    // quarter lies more than one row away, the rows in between at this column.
    auto fill = [&](int64_t x, int64_t y, int64_t yNext) {
        append(x, y);
        for (int64_t v = y + 1; v < yNext; ++v)
            append(x, v);
        for (int64_t v = y - 1; v > yNext; --v)
            append(x, v);
    };
    for (int64_t x = cx; x <= cx + r; ++x) // top right, downward
        fill(x, clampY(cy - dy(x)), x < cx + r ? clampY(cy - dy(x + 1)) : clampY(cy - dy(x)));
    for (int64_t x = cx + r; x >= cx; --x) // bottom right, leftward
        fill(x, clampY(cy + dy(x)), x > cx ? clampY(cy + dy(x - 1)) : clampY(cy + dy(x)));
    for (int64_t x = cx; x >= cx - r; --x) // bottom left, upward
        fill(x, clampY(cy + dy(x)), x > cx - r ? clampY(cy + dy(x - 1)) : clampY(cy + dy(x)));
    for (int64_t x = cx - r; x <= cx; ++x) // top left, rightward
        fill(x, clampY(cy - dy(x)), x < cx ? clampY(cy - dy(x + 1)) : clampY(cy - dy(x)));
}

bool MCLineSegment::FitsImage(
    MPoint start, MPoint end, bool bCircle, int64_t radius, int32_t width, int32_t height)
{
    auto inside = [&](MPoint p) { return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height; };
    if (bCircle)
        return inside(start) && radius >= 0 && radius <= int64_t(width) + int64_t(height);
    return inside(start) && inside(end);
}

int32_t MCLineSegment::GetReformatWidth(MCPixelScale scale) const
{
    auto usable = [](double v) { return v > 0.0 && std::isfinite(v) ? v : 1.0; };
    const double a = usable(scale.dColumn), b = usable(scale.dRow);
    if (m_bCircle && m_nRadius != 0) {
        if (a == 1.0 && b == 1.0)
            return TruncToInt(m_nRadius * 2 * std::numbers::pi + 0.5);
        // Ramanujan's perimeter of the ellipse with half axes r a and r b.
        const double rx = std::fabs(double(m_nRadius)) * a, ry = std::fabs(double(m_nRadius)) * b;
        const double h = std::sqrt((3 * rx + ry) * (rx + 3 * ry));
        return TruncToInt(std::numbers::pi * (3 * (rx + ry) - h) + 0.5);
    }
    const double w = (double(Abs64(int64_t(m_ptEnd.x) - m_ptStart.x)) + 1.0) * a;
    const double h = (double(Abs64(int64_t(m_ptEnd.y) - m_ptStart.y)) + 1.0) * b;
    return TruncToInt(std::sqrt(w * w + h * h) + 0.5);
}

double GetLineAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return GetSegmentAngle({x0, y0}, {x1, y1});
}

double GetAngleFromLine(MPoint a, MPoint b, MPoint c)
{
    if (a == b)
        return 0.0;
    const double e = GetLineAngle(a, b) * std::numbers::pi / 180.0;
    const double ce = std::cos(e), se = std::sin(e);
    const double ax = a.x * ce - a.y * se, ay = a.x * se + a.y * ce;
    const double cxr = c.x * ce - c.y * se, cyr = c.x * se + c.y * ce;
    const double r = cxr - ax;
    double degrees;
    if (r != 0.0) {
        degrees = std::atan2(ay - cyr, r) * 180.0 / std::numbers::pi;
    } else {
        const double d = cyr - ay;
        degrees = d == 0.0 ? 0.0 : (d < 0.0 ? 90.0 : -90.0);
    }
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

MPoint ClipTowardPoint(MPoint end, MPoint p, int32_t width, int32_t height)
{
    const double px = p.x, py = p.y;
    double x = end.x, y = end.y;
    // Each step moves the end along the line to p onto one border; a step whose
    // line is parallel to that border just clamps.
    if (x < 0) {
        const double y2 = x != px ? py - ((y - py) / (x - px)) * px : y;
        x = 0;
        y = TruncToInt(y2);
    }
    if (x > width - 1) {
        const double y2 = x != px ? py + ((y - py) / (x - px)) * (width - 1 - px) : y;
        x = width - 1;
        y = TruncToInt(y2);
    }
    if (y < 0) {
        const double x2 = y != py ? px - ((x - px) / (y - py)) * py : x;
        y = 0;
        x = TruncToInt(x2);
    }
    if (y > height - 1) {
        const double x2 = y != py ? px + ((x - px) / (y - py)) * (height - 1 - py) : x;
        y = height - 1;
        x = TruncToInt(x2);
    }
    // With p inside the image the end is inside already; an outside p (a line
    // from a file) must not leave the end outside.
    return {std::clamp(TruncToInt(x), 0, std::max(width - 1, 0)),
        std::clamp(TruncToInt(y), 0, std::max(height - 1, 0))};
}
