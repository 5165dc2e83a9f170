#include "study/MCPanoramicLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Truncation toward zero; ends far outside the image saturate (they are
// clipped to it afterwards).
int32_t SaturatingTrunc(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(
        v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

double Distance(MPoint a, MPoint b)
{
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Whether P meets the pair (a, b) of consecutive raster points of a crossing
// line: it equals one of them or lies within one pixel of both.
bool MeetsPair(MPoint p, MPoint a, MPoint b)
{
    return p == a || p == b || (Distance(p, a) <= 1.0 && Distance(p, b) <= 1.0);
}

// The direction used for perpendiculars on a segment (straight-segment rule).
double StraightDirection(const MCLineSegment& segment)
{
    return GetLineAngle(segment.GetStart(), segment.GetEnd());
}

// Length of the straight run from a to b in the unit of the scale.
double UnitLength(MPoint a, MPoint b, MCPixelScale scale)
{
    return std::hypot((double(b.x) - a.x) * scale.dColumn, (double(b.y) - a.y) * scale.dRow);
}

// One raster point of a panoramic line: its segment, its index in that
// segment's path and its place along the line (arc length from the line's
// start in the unit of the scale).
struct RasterPlace {
    size_t segment;
    size_t point;
    double along;
};

// The places of every raster point of the segments, in order. On a straight
// segment a point's place is its projection on the segment's direction, which
// grows along the raster path; a circle is measured along its path. Between
// two segments the line runs on from one's end to the next one's start (the
// joint). Points of a segment whose ends coincide are left out (no paraxial
// is generated on them) unless bPointSegments: then they lie at its start.
std::vector<RasterPlace> RasterPlaces(
    const std::vector<const MCLineSegment*>& segments, MCPixelScale scale, bool bPointSegments = false)
{
    std::vector<RasterPlace> places;
    double offset = 0.0;
    const MCLineSegment* previous = nullptr;
    for (size_t s = 0; s < segments.size(); ++s) {
        const MCLineSegment& segment = *segments[s];
        const std::vector<MPoint>& path = segment.GetPath();
        if (path.empty())
            continue;
        if (previous)
            offset += UnitLength(previous->GetEnd(), segment.GetStart(), scale);
        previous = &segment;
        if (segment.IsCircle()) {
            double along = 0.0;
            for (size_t i = 0; i < path.size(); ++i) {
                if (i > 0)
                    along += UnitLength(path[i - 1], path[i], scale);
                places.push_back({s, i, offset + along});
            }
            offset += along;
            continue;
        }
        const double length = UnitLength(segment.GetStart(), segment.GetEnd(), scale);
        if (!(length > 0.0)) {
            for (size_t i = 0; bPointSegments && i < path.size(); ++i)
                places.push_back({s, i, offset});
            continue;
        }
        const double ux = (double(segment.GetEnd().x) - segment.GetStart().x) * scale.dColumn / length;
        const double uy = (double(segment.GetEnd().y) - segment.GetStart().y) * scale.dRow / length;
        for (size_t i = 0; i < path.size(); ++i) {
            const double along = (double(path[i].x) - segment.GetStart().x) * scale.dColumn * ux
                + (double(path[i].y) - segment.GetStart().y) * scale.dRow * uy;
            places.push_back({s, i, offset + along});
        }
        offset += length;
    }
    return places;
}

// The places paraxial lines stand at: for every multiple of step from the
// line's start to its end, the raster point whose place is nearest to it
// (the earlier one on a tie), whichever segment it lies in; each point once.
// So no station is further from its multiple than half a raster step, at a
// joint too.
std::vector<RasterPlace> StationPlaces(const std::vector<RasterPlace>& places, int32_t step)
{
    std::vector<RasterPlace> stations;
    if (places.empty() || step < 1)
        return stations;
    constexpr double kSamePlace = 1e-9;
    // Multiples that come out a rounding error past the end count as on it.
    const double end = places.back().along + 1e-9 * step;
    size_t j = 0;
    size_t last = places.size();
    for (double k = 0.0; k * step <= end; k += 1.0) {
        const double t = k * step;
        // A joint that two segments share is one point (its places differ by
        // rounding at most): the later segment's.
        while (j + 1 < places.size()
            && (places[j + 1].along <= places[j].along + kSamePlace
                || std::fabs(places[j + 1].along - t) < std::fabs(places[j].along - t)))
            ++j;
        if (j != last)
            stations.push_back(places[j]);
        last = j;
    }
    return stations;
}

// Panoramic-image columns of a segment's raster points: point j stands in
// column trunc(j x its column scale + 0.5) after the earlier segments'. Scales
// come from files too: a wild one saturates instead of overflowing.
int64_t ColumnInSegment(const MCLineSegment& segment, size_t j)
{
    return SaturatingTrunc(double(j) * segment.GetColumnScale() + 0.5);
}

// Where a line crosses one segment: the crossing in the unit of the scale and
// the segment's raster point nearest to it.
struct SegmentCrossing {
    double x = 0.0;
    double y = 0.0;
    size_t point = 0;
};

// Where line crosses segment: where the two cross as drawn (a straight
// segment; half a pixel's slack for the rounded ends), else the raster point
// of the segment that meets line's raster (as FindCrossing meets it) nearest
// to line's centre. A line of one raster point crosses nothing.
std::optional<SegmentCrossing> CrossSegment(
    const MCLineSegment& segment, const MCLineSegment& line, MCPixelScale scale)
{
    const std::vector<MPoint>& path = segment.GetPath();
    const std::vector<MPoint>& other = line.GetPath();
    if (path.empty() || other.size() < 2)
        return std::nullopt;
    const auto unit = [scale](MPoint p) { return std::pair{p.x * scale.dColumn, p.y * scale.dRow}; };
    const auto [ax, ay] = unit(segment.GetStart());
    const auto [cx, cy] = unit(line.GetStart());
    const auto [lx, ly] = unit(line.GetEnd());
    const double fx = lx - cx, fy = ly - cy;
    if (!segment.IsCircle() && segment.GetStart() != segment.GetEnd()) {
        const auto [bx, by] = unit(segment.GetEnd());
        const double ex = bx - ax, ey = by - ay;
        const double length = std::hypot(ex, ey);
        const double d = ex * fy - ey * fx;
        if (d != 0.0) {
            // a + t e = c + u f, both within their ends.
            const double t = ((cx - ax) * fy - (cy - ay) * fx) / d;
            const double u = ((cx - ax) * ey - (cy - ay) * ex) / d;
            const double slack = 0.5 / length;
            if (t >= -slack && t <= 1.0 + slack && u >= -0.01 && u <= 1.01) {
                const double along = std::clamp(t, 0.0, 1.0) * length;
                SegmentCrossing crossing{ax + t * ex, ay + t * ey, 0};
                double nearest = std::numeric_limits<double>::infinity();
                for (size_t j = 0; j < path.size(); ++j) {
                    const auto [px, py] = unit(path[j]);
                    const double off = std::fabs(((px - ax) * ex + (py - ay) * ey) / length - along);
                    if (off < nearest) {
                        nearest = off;
                        crossing.point = j;
                    }
                }
                return crossing;
            }
        }
    }
    const double mx = cx + fx / 2, my = cy + fy / 2;
    std::optional<SegmentCrossing> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < path.size(); ++j) {
        for (size_t k = 0; k + 1 < other.size(); ++k) {
            if (!MeetsPair(path[j], other[k], other[k + 1]))
                continue;
            const auto [px, py] = unit(path[j]);
            const double distance = std::hypot(px - mx, py - my);
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = SegmentCrossing{px, py, j};
            }
            break;
        }
    }
    return nearest;
}

// The segment line crosses: preferred when it crosses that one, else the one
// whose crossing lies nearest line's centre (the earlier on a tie); -1 for
// none. Its crossing goes to crossing.
int64_t CrossedSegment(std::span<const std::unique_ptr<MCLineSegment>> segments, const MCLineSegment& line,
    int64_t preferred, MCPixelScale scale, SegmentCrossing& crossing)
{
    if (preferred >= 0 && size_t(preferred) < segments.size()) {
        if (const auto own = CrossSegment(*segments[size_t(preferred)], line, scale)) {
            crossing = *own;
            return preferred;
        }
    }
    const double mx = (double(line.GetStart().x) + line.GetEnd().x) / 2 * scale.dColumn;
    const double my = (double(line.GetStart().y) + line.GetEnd().y) / 2 * scale.dRow;
    int64_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < segments.size(); ++s) {
        const auto c = CrossSegment(*segments[s], line, scale);
        if (!c)
            continue;
        const double distance = std::hypot(c->x - mx, c->y - my);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int64_t(s);
            crossing = *c;
        }
    }
    return best;
}

} // namespace

std::unique_ptr<MCLineSegment> BuildPerpendicular(
    MPoint p, double u, int32_t halfLength, int32_t width, int32_t height, MCPixelScale scale)
{
    const double l = halfLength;
    MPoint q0, q1;
    if (scale.IsSquare()) {
        const double s = std::sin(u * kRadiansPerDegree);
        const double c = std::cos(u * kRadiansPerDegree);
        q0 = {SaturatingTrunc(p.x - l * s), SaturatingTrunc(p.y - l * c)};
        q1 = {SaturatingTrunc(p.x + l * s), SaturatingTrunc(p.y + l * c)};
    } else {
        // The direction as it is in the unit of the scale, the perpendicular
        // there, and its ends back in pixels.
        const double r = u * kRadiansPerDegree;
        const double v = std::atan2(std::sin(r) * scale.dRow, std::cos(r) * scale.dColumn);
        const double dx = l * std::sin(v) / scale.dColumn;
        const double dy = l * std::cos(v) / scale.dRow;
        q0 = {SaturatingTrunc(std::round(p.x - dx)), SaturatingTrunc(std::round(p.y - dy))};
        q1 = {SaturatingTrunc(std::round(p.x + dx)), SaturatingTrunc(std::round(p.y + dy))};
    }
    return std::make_unique<MCLineSegment>(
        ClipTowardPoint(q0, p, width, height), ClipTowardPoint(q1, p, width, height));
}

MCPanoramicLine::MCPanoramicLine(const MCPanoramicLine& other)
{
    CopyFrom(other);
    if (other.m_pLiveParaxial)
        m_pLiveParaxial = std::make_unique<MCLineSegment>(*other.m_pLiveParaxial);
    if (other.m_pAngularParaxial)
        m_pAngularParaxial = std::make_unique<MCLineSegment>(*other.m_pAngularParaxial);
}

MCPanoramicLine::~MCPanoramicLine() = default;

void MCPanoramicLine::Clear()
{
    m_segments.clear();
    m_paraxials.Clear();
    m_pLiveParaxial.reset();
    m_pAngularParaxial.reset();
    m_annotations.Clear();
}

void MCPanoramicLine::RemoveAllSegments()
{
    m_segments.clear();
    m_paraxials.Clear();
    m_nShiftX = 0;
    m_nShiftY = 0;
}

void MCPanoramicLine::RemoveLastSegment()
{
    if (m_segments.empty())
        return;
    if (m_segments.size() == 1) {
        RemoveAllSegments();
        return;
    }
    m_paraxials.RemoveOwnedBy(static_cast<int64_t>(m_segments.size()) - 1);
    m_segments.pop_back();
}

bool MCPanoramicLine::StartLine(MPoint a, MPoint b)
{
    auto segment = std::make_unique<MCLineSegment>(a, b);
    if (segment->GetPath().empty())
        return false;
    RemoveAllSegments();
    m_segments.push_back(std::move(segment));
    return true;
}

bool MCPanoramicLine::SetFirstSegment(const MCLineSegment& segment)
{
    auto copy = std::make_unique<MCLineSegment>(segment);
    if (copy->GetPathCount() != segment.GetPathCount() || copy->GetPath().empty())
        return false;
    RemoveAllSegments();
    m_segments.push_back(std::move(copy));
    return true;
}

bool MCPanoramicLine::AddPoint(MPoint p)
{
    if (m_segments.empty())
        return false;
    const MCLineSegment step(m_segments.back()->GetEnd(), p);
    const MPoint start = step.GetPath().size() >= 2 ? step.GetPath()[1] : p;
    auto segment = std::make_unique<MCLineSegment>(start, p);
    if (segment->GetPath().empty())
        return false;
    m_segments.push_back(std::move(segment));
    return true;
}

void MCPanoramicLine::CopyFrom(const MCPanoramicLine& other)
{
    if (&other == this)
        return;
    if (other.m_segments.empty())
        RemoveAllSegments();
    else if (SetFirstSegment(*other.m_segments.front())) {
        for (size_t i = 1; i < other.m_segments.size(); ++i)
            AddPoint(other.m_segments[i]->GetEnd());
    }
    for (const auto& paraxial : other.m_paraxials.Items())
        m_paraxials.AddCopy(*paraxial);
    m_nShiftX = other.m_nShiftX;
    m_nShiftY = other.m_nShiftY;
}

std::vector<int32_t> MCPanoramicLine::PanoramicColumnWidths(MCPixelScale scale) const
{
    std::vector<const MCLineSegment*> segments;
    for (const auto& segment : m_segments)
        segments.push_back(segment.get());
    const std::vector<RasterPlace> places = RasterPlaces(segments, scale, true);
    // Where each segment's columns start, in the unit of the scale: its first
    // place; after the last one, a step of its points past its last place.
    std::vector<std::optional<double>> starts(m_segments.size() + 1);
    for (const RasterPlace& place : places) {
        if (!starts[place.segment])
            starts[place.segment] = place.along;
    }
    if (!places.empty()) {
        const RasterPlace& last = places.back();
        const size_t nPoints = m_segments[last.segment]->GetPath().size();
        const double first = *starts[last.segment];
        const double step = nPoints > 1 ? (last.along - first) / double(nPoints - 1) : 1.0;
        starts.back() = last.along + (step > 0.0 ? step : 1.0);
    }
    std::vector<int32_t> widths(m_segments.size(), 0);
    int64_t nColumn = 0;
    for (size_t s = 0; s < m_segments.size(); ++s) {
        if (!starts[s])
            continue;
        size_t next = s + 1;
        while (!starts[next])
            ++next;
        const int64_t nEnd = SaturatingTrunc(std::floor(*starts[next] + 0.5));
        widths[s] = int32_t(std::clamp<int64_t>(nEnd - nColumn, 1, std::numeric_limits<int32_t>::max()));
        nColumn += widths[s];
    }
    return widths;
}

int MCPanoramicLine::GetPathLength() const
{
    int64_t total = 0;
    for (const auto& segment : m_segments)
        total += segment->GetPathCount();
    return static_cast<int>(total);
}

bool MCPanoramicLine::GetPathPoint(int index, MPoint& point) const
{
    if (index < 0)
        return false;
    size_t i = static_cast<size_t>(index);
    for (const auto& segment : m_segments) {
        if (i < segment->GetPath().size()) {
            point = segment->GetPath()[i];
            return true;
        }
        i -= segment->GetPath().size();
    }
    return false;
}

int MCPanoramicLine::FindCrossing(const MCLineSegment& line, MPoint& point) const
{
    const std::vector<MPoint>& other = line.GetPath();
    int64_t column = 0;
    for (const auto& segment : m_segments) {
        for (size_t j = 0; j < segment->GetPath().size(); ++j) {
            const MPoint p = segment->GetPath()[j];
            point = p;
            if (other.size() < 2)
                continue;
            for (size_t k = 0; k + 1 < other.size(); ++k) {
                if (MeetsPair(p, other[k], other[k + 1]))
                    return static_cast<int>(column + ColumnInSegment(*segment, j));
            }
        }
        column += ColumnInSegment(*segment, segment->GetPath().size());
    }
    return -1;
}

int64_t MCPanoramicLine::SegmentCrossedBy(const MCLineSegment& line, MCPixelScale scale) const
{
    SegmentCrossing crossing;
    return CrossedSegment(m_segments, line, -1, scale, crossing);
}

MCParaxialStation MCPanoramicLine::FindStation(const MCLineSegment& paraxial, MCPixelScale scale) const
{
    MCParaxialStation station;
    const int64_t owner = paraxial.GetOwnerSegment();
    const bool bOwned = owner >= 0 && owner < static_cast<int64_t>(m_segments.size());
    int64_t s = -1;
    size_t j = 0;
    if (bOwned && paraxial.GetStation() != MPoint{-1, -1}) {
        const std::vector<MPoint>& path = m_segments[size_t(owner)]->GetPath();
        const auto at = std::find(path.begin(), path.end(), paraxial.GetStation());
        if (at != path.end()) {
            s = owner;
            j = size_t(at - path.begin());
        }
    }
    if (s < 0) {
        SegmentCrossing crossing;
        s = CrossedSegment(m_segments, paraxial, bOwned ? owner : -1, scale, crossing);
        if (s < 0)
            return station;
        j = crossing.point;
        // A generated paraxial read back from a file no longer knows its point,
        // and where its ends cross the segment can lie more than half a raster
        // step off it: they are truncated toward zero (rounded on non-square
        // pixels), which leaves its centre up to half a pixel before the point
        // on each axis. Its centre rounded up is its point, the one found or one
        // beside it.
        const MPoint centre{
            SaturatingTrunc(std::ceil((double(paraxial.GetStart().x) + paraxial.GetEnd().x) / 2)),
            SaturatingTrunc(std::ceil((double(paraxial.GetStart().y) + paraxial.GetEnd().y) / 2))};
        const std::vector<MPoint>& path = m_segments[size_t(s)]->GetPath();
        for (size_t k = j > 0 ? j - 1 : 0; k <= j + 1 && k < path.size(); ++k) {
            if (path[k] == centre) {
                j = k;
                break;
            }
        }
    }
    // The places of its segment's points follow from the segments up to it.
    std::vector<const MCLineSegment*> segments;
    int64_t column = 0;
    for (size_t i = 0; i < size_t(s); ++i) {
        segments.push_back(m_segments[i].get());
        column += ColumnInSegment(*m_segments[i], m_segments[i]->GetPath().size());
    }
    const MCLineSegment& segment = *m_segments[size_t(s)];
    segments.push_back(&segment);
    for (const RasterPlace& place : RasterPlaces(segments, scale, true)) {
        if (place.segment == size_t(s) && place.point == j) {
            station.dAlong = place.along;
            break;
        }
    }
    station.nSegment = s;
    station.nPoint = j;
    station.point = segment.GetPath()[j];
    station.nColumn = static_cast<int>(column + ColumnInSegment(segment, j));
    return station;
}

void MCPanoramicLine::AppendSegment(std::unique_ptr<MCLineSegment> segment)
{
    if (segment)
        m_segments.push_back(std::move(segment));
}

int64_t MCPanoramicLine::IndexOf(const MCLineSegment* segment) const
{
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].get() == segment)
            return static_cast<int64_t>(i);
    }
    return -1;
}

void MCPanoramicLine::RenumberOwners(int64_t after, int64_t delta)
{
    for (const auto& paraxial : m_paraxials.Items()) {
        if (paraxial->GetOwnerSegment() > after)
            paraxial->SetOwnerSegment(paraxial->GetOwnerSegment() + delta);
    }
}

void MCPanoramicLine::DeleteParaxialsOfSegment(const MCLineSegment* segment)
{
    const int64_t index = IndexOf(segment);
    if (index >= 0)
        m_paraxials.RemoveOwnedBy(index);
}

bool MCPanoramicLine::HasParaxials(const MCLineSegment* segment) const
{
    const int64_t index = IndexOf(segment);
    if (index < 0)
        return false;
    for (const auto& paraxial : m_paraxials.Items()) {
        if (paraxial->GetOwnerSegment() == index)
            return true;
    }
    return false;
}

void MCPanoramicLine::MoveSegmentEnd(MCLineSegment* segment, bool bMoveEnd, MPoint p)
{
    const int64_t index = IndexOf(segment);
    if (index < 0)
        return;
    m_paraxials.RemoveOwnedBy(index);
    const int64_t count = static_cast<int64_t>(m_segments.size());
    if (bMoveEnd) {
        segment->SetEndPoints(segment->GetStart(), p);
        if (index + 1 < count) {
            MCLineSegment& next = *m_segments[static_cast<size_t>(index + 1)];
            m_paraxials.RemoveOwnedBy(index + 1);
            next.SetEndPoints(p, next.GetEnd());
        }
    } else {
        segment->SetEndPoints(p, segment->GetEnd());
        if (index > 0) {
            MCLineSegment& previous = *m_segments[static_cast<size_t>(index - 1)];
            m_paraxials.RemoveOwnedBy(index - 1);
            previous.SetEndPoints(previous.GetStart(), p);
        }
    }
}

void MCPanoramicLine::CreateParaxialLines(const MCLineSegment* segment, int32_t width, int32_t height,
    int32_t step, int32_t halfLength, MCPixelScale scale)
{
    if (!segment)
        return;
    const int64_t owner = IndexOf(segment);
    if (owner >= 0)
        m_paraxials.RemoveOwnedBy(owner);
    if (step < 1 || segment->GetStart() == segment->GetEnd())
        return;
    const double straight = StraightDirection(*segment);
    std::vector<size_t> points;
    if (segment->IsCircle()) {
        // On a circle every step-th raster point.
        for (size_t i = 0; i < segment->GetPath().size(); i += static_cast<size_t>(step))
            points.push_back(i);
    } else {
        // A segment that is not part of the line is a line of its own.
        std::vector<const MCLineSegment*> segments;
        if (owner >= 0) {
            for (const auto& s : m_segments)
                segments.push_back(s.get());
        } else {
            segments.push_back(segment);
        }
        const size_t index = owner >= 0 ? static_cast<size_t>(owner) : 0;
        for (const RasterPlace& station : StationPlaces(RasterPlaces(segments, scale), step)) {
            if (station.segment == index)
                points.push_back(station.point);
        }
    }
    for (const size_t i : points) {
        const MPoint p = segment->GetPath()[i];
        // On a circle the paraxials stand along the radius.
        const double u = segment->IsCircle() ? GetLineAngle(segment->GetStart(), p) - 90.0 : straight;
        std::unique_ptr<MCLineSegment> paraxial = BuildPerpendicular(p, u, halfLength, width, height, scale);
        paraxial->SetOwnerSegment(owner);
        paraxial->SetStation(p);
        m_paraxials.AddCopy(*paraxial);
    }
}

void MCPanoramicLine::InsertPoint(MCLineSegment* segment)
{
    const int64_t index = IndexOf(segment);
    if (index < 0)
        return;
    m_paraxials.RemoveOwnedBy(index);
    const MPoint start = segment->GetStart();
    const MPoint end = segment->GetEnd();
    const int32_t hx = static_cast<int32_t>((int64_t(end.x) - start.x) / 2);
    const int32_t hy = static_cast<int32_t>((int64_t(end.y) - start.y) / 2);
    const MPoint middle{start.x + hx, start.y + hy};
    if ((hx == 0 && hy == 0) || middle == end)
        return;
    m_segments.insert(m_segments.begin() + index + 1, std::make_unique<MCLineSegment>(middle, end));
    segment->SetEndPoints(start, middle);
    RenumberOwners(index, +1);
}

void MCPanoramicLine::DeletePoint(MCLineSegment* segment, int which)
{
    if (which != 0 && which != 1)
        return;
    const int64_t index = IndexOf(segment);
    if (index < 0)
        return;
    m_paraxials.RemoveOwnedBy(index);
    const int64_t last = static_cast<int64_t>(m_segments.size()) - 1;
    if ((which == 1 && index == last) || (which == 0 && index == 0)) {
        m_segments.erase(m_segments.begin() + index);
    } else if (which == 1) {
        MCLineSegment& next = *m_segments[static_cast<size_t>(index + 1)];
        m_paraxials.RemoveOwnedBy(index + 1);
        segment->SetEndPoints(segment->GetStart(), next.GetEnd());
        m_segments.erase(m_segments.begin() + index + 1);
    } else {
        MCLineSegment& previous = *m_segments[static_cast<size_t>(index - 1)];
        m_paraxials.RemoveOwnedBy(index - 1);
        previous.SetEndPoints(previous.GetStart(), segment->GetEnd());
        m_segments.erase(m_segments.begin() + index);
    }
    RenumberOwners(index, -1);
}

void MCPanoramicLine::CreateLiveParaxialAtStart(
    int32_t width, int32_t height, int32_t halfLength, MCPixelScale scale)
{
    if (m_segments.empty() || m_segments.front()->GetPath().empty())
        return;
    const MCLineSegment& first = *m_segments.front();
    auto live = BuildPerpendicular(
        first.GetPath().front(), StraightDirection(first), halfLength, width, height, scale);
    live->SetOwnerSegment(0);
    m_pLiveParaxial = std::move(live);
}

void MCPanoramicLine::CreateLiveParaxialNear(
    MPoint& point, MPoint q, int32_t width, int32_t height, int32_t halfLength, MCPixelScale scale)
{
    int64_t bestX = (int64_t(1) << 28) - 1;
    int64_t bestY = bestX;
    int64_t chosenSegment = -1;
    MPoint chosen;
    for (size_t s = 0; s < m_segments.size(); ++s) {
        for (const MPoint& p : m_segments[s]->GetPath()) {
            const int64_t dx = std::abs(int64_t(p.x) - q.x);
            if (dx > bestX)
                continue;
            const int64_t dy = std::abs(int64_t(p.y) - q.y);
            if (dy <= bestY) {
                chosen = p;
                chosenSegment = static_cast<int64_t>(s);
                bestX = dx;
                bestY = dy;
            }
        }
    }
    if (chosenSegment < 0)
        return;
    const MCLineSegment& segment = *m_segments[static_cast<size_t>(chosenSegment)];
    auto live = BuildPerpendicular(chosen, StraightDirection(segment), halfLength, width, height, scale);
    live->SetOwnerSegment(chosenSegment);
    m_pLiveParaxial = std::move(live);
    point = chosen;
}

void MCPanoramicLine::CreateAngularParaxial(MPoint a, MPoint b, int32_t width, int32_t height)
{
    m_pAngularParaxial.reset();
    const MCLineSegment dragged(a, b);
    MPoint crossing;
    if (FindCrossing(dragged, crossing) < 0)
        return;
    const double m = std::trunc((Distance(crossing, b) + 0.5) * 2);
    const double o = (GetLineAngle(a, b) - 90.0) * kRadiansPerDegree;
    const MPoint q{
        SaturatingTrunc(b.x + m * std::sin(o) + 0.5), SaturatingTrunc(b.y + m * std::cos(o) + 0.5)};
    auto angular = std::make_unique<MCLineSegment>(
        ClipTowardPoint(b, crossing, width, height), ClipTowardPoint(q, crossing, width, height));
    for (size_t s = 0; s < m_segments.size(); ++s) {
        for (const MPoint& p : m_segments[s]->GetPath()) {
            if (p == crossing) {
                angular->SetOwnerSegment(static_cast<int64_t>(s));
                break;
            }
        }
    }
    m_pAngularParaxial = std::move(angular);
}
