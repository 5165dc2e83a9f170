#pragma once

// A panoramic line: a polyline of segments drawn along the dental arch on an
// axial image, the paraxial lines standing across it (each owned by the
// segment it was generated from, or a hand-drawn one by the segment it
// crosses, by index), the annotations of its panoramic image, and the two
// live paraxials of the view's live tools.
//
// A paraxial line's owner is the position of its segment in Segments():
// inserting or removing a segment renumbers the paraxials behind it, and
// changing a segment's geometry first deletes that segment's paraxials. A
// paraxial owned by none (-1) stays through every segment edit.

#include "study/MCLineSegment.h"
#include "study/MCSegmentList.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Where a paraxial line stands on a panoramic line: a raster point of one of
// its segments, its place along the line and its panoramic-image column.
struct MCParaxialStation {
    int64_t nSegment = -1; // -1: the paraxial line does not cross the line
    size_t nPoint = 0; // in that segment's raster path
    MPoint point{-1, -1};
    double dAlong = 0.0; // arc length from the line's start, in the unit of the pixel scale
    int nColumn = -1; // follows the segments' column scales: build the panoramic image first
};

class MCPanoramicLine {
public:
    MCPanoramicLine() = default;
    // Rebuilt from the first segment and the end points of the later ones,
    // with copies of the paraxials, the shifts and the live paraxials; the
    // annotations are not copied.
    MCPanoramicLine(const MCPanoramicLine& other);
    MCPanoramicLine& operator=(const MCPanoramicLine&) = delete;
    ~MCPanoramicLine();

    // Deletes segments, paraxials, live paraxials and annotations.
    void Clear();
    // Deletes every segment and paraxial and zeroes the shifts; the live
    // paraxials and the annotations stay.
    void RemoveAllSegments();
    void RemoveLastSegment();
    // Replaces the line by one segment from a to b; false when its path is empty.
    bool StartLine(MPoint a, MPoint b);
    // Replaces the line by a copy of the segment; false when the copy's path
    // is empty or differs in length.
    bool SetFirstSegment(const MCLineSegment& segment);
    // Continues the polyline to p from the raster point after the last end
    // (so the joint is not repeated); false without segments or path.
    bool AddPoint(MPoint p);
    // Rebuilds this line from other as the copy constructor does; this line's
    // annotations and live paraxials stay.
    void CopyFrom(const MCPanoramicLine& other);

    // The columns each segment takes in the panoramic image, so that its
    // columns follow the line's length as the paraxials are spaced and
    // measured (FindStation: across the joints, one column per unit of the
    // scale): a segment reaches from its first raster point's place to the
    // next segment's (the last one a raster step past its end), both rounded,
    // so that the rounding does not add up along the line. A segment with a
    // raster path takes one column at least; one without takes none.
    std::vector<int32_t> PanoramicColumnWidths(MCPixelScale scale = {}) const;
    // Raster points over all segments.
    int GetPathLength() const;
    bool GetPathPoint(int index, MPoint& point) const;
    // The panoramic-image column at which line crosses this polyline (-1 when
    // it does not); the crossing raster point goes to point.
    int FindCrossing(const MCLineSegment& line, MPoint& point) const;
    // The segment a line drawn across this one belongs to: the one it crosses
    // (as drawn, or where the rasters meet within a pixel), the one whose
    // crossing lies nearest the line's centre when it crosses several; -1 when
    // it crosses none.
    int64_t SegmentCrossedBy(const MCLineSegment& line, MCPixelScale scale = {}) const;
    // The station of one of the paraxial lines: a generated one stands at the
    // raster point it was generated at; any other at the raster point of its
    // owner segment nearest to where it crosses that segment, or, crossing
    // not its owner, of the segment SegmentCrossedBy gives. Its place along the
    // line is measured as the generation spaces the paraxials (across the
    // joints, in the unit of the scale), so it is the same however the line
    // bends back on itself.
    MCParaxialStation FindStation(const MCLineSegment& paraxial, MCPixelScale scale = {}) const;

    // Moves the end (bMoveEnd) or the start of one of the line's segments to p,
    // with the touching end of its neighbour.
    void MoveSegmentEnd(MCLineSegment* segment, bool bMoveEnd, MPoint p);
    void DeleteParaxialsOfSegment(const MCLineSegment* segment);
    // Replaces the segment's paraxials by perpendiculars of half-length
    // halfLength, clipped to the image, spaced by length along the line: for
    // each multiple 0, step, 2 step, ... units of arc length counted from the
    // line's start (its earlier segments and joints included) the raster point
    // of the whole line nearest to it stands a paraxial, owned by the segment
    // that point lies in; this segment gets those that lie in it. So the
    // spacing runs on evenly across joints and holds at any angle, and no
    // paraxial stands further than half a raster step from its place.
    // Perpendicular, half-length and step hold in the unit of the pixel scale,
    // so on non-square pixels they hold in millimetres. A circle's paraxials
    // stand at every step-th raster point. Each keeps its raster point as its
    // station (MCLineSegment::GetStation).
    void CreateParaxialLines(const MCLineSegment* segment, int32_t width, int32_t height, int32_t step,
        int32_t halfLength, MCPixelScale scale = {});
    // Splits the segment at its midpoint.
    void InsertPoint(MCLineSegment* segment);
    // Removes the start (which 0) or end (which 1) point of the segment.
    void DeletePoint(MCLineSegment* segment, int which);
    bool HasParaxials(const MCLineSegment* segment) const;

    // The live paraxial: the perpendicular at the first raster point (in the
    // unit of the pixel scale, as the generated paraxials).
    void CreateLiveParaxialAtStart(
        int32_t width, int32_t height, int32_t halfLength, MCPixelScale scale = {});
    // The live paraxial: the perpendicular at the raster point chosen for q (the
    // last one at least as close as the choice so far on both axes, which is
    // not always the Euclidean nearest); the chosen point goes to point.
    void CreateLiveParaxialNear(
        MPoint& point, MPoint q, int32_t width, int32_t height, int32_t halfLength, MCPixelScale scale = {});
    // The angular paraxial from a line dragged from a to b through its crossing
    // with the polyline; none without a crossing.
    void CreateAngularParaxial(MPoint a, MPoint b, int32_t width, int32_t height);

    // Position of segment in Segments(), -1 when it is not part of the line.
    int64_t IndexOf(const MCLineSegment* segment) const;

    // The segments in order; they change through the line's operations (each
    // segment stays editable in place).
    std::span<const std::unique_ptr<MCLineSegment>> Segments() const { return m_segments; }
    // Appends the segment as it is, without joining it to the last one (a line
    // read back from a file); nothing for none.
    void AppendSegment(std::unique_ptr<MCLineSegment> segment);

    // The paraxial lines; the list keeps its own current index, so it is
    // handed out to be edited in place.
    MCSegmentList& Paraxials() { return m_paraxials; }
    const MCSegmentList& Paraxials() const { return m_paraxials; }
    // The annotations of the panoramic image, edited in place as the list's
    // own operations allow.
    MCAnnotationList& Annotations() { return m_annotations; }
    const MCAnnotationList& Annotations() const { return m_annotations; }

    // The shift the images reformatted along the line are sampled with (it
    // adds to their height, see GetReformatHeight). Nothing in the program
    // gives a line a shift; the tests give one (SetShift) to check what
    // copies, resets and reformatting do with it.
    int32_t GetShiftX() const { return m_nShiftX; }
    int32_t GetShiftY() const { return m_nShiftY; }
    void SetShift(int32_t x, int32_t y)
    {
        m_nShiftX = x;
        m_nShiftY = y;
    }

    // The live paraxials (null while there is none), made by the Create
    // functions above.
    MCLineSegment* GetLiveParaxial() const { return m_pLiveParaxial.get(); }
    MCLineSegment* GetAngularParaxial() const { return m_pAngularParaxial.get(); }

private:
    std::vector<std::unique_ptr<MCLineSegment>> m_segments;
    MCSegmentList m_paraxials;
    MCAnnotationList m_annotations;
    int32_t m_nShiftX = 0;
    int32_t m_nShiftY = 0;
    std::unique_ptr<MCLineSegment> m_pLiveParaxial;
    std::unique_ptr<MCLineSegment> m_pAngularParaxial;

    void RenumberOwners(int64_t after, int64_t delta);
};

// The perpendicular of half-length halfLength through p for direction angle u
// (degrees, in pixels), both ends clipped toward p to the image (and kept
// inside it when p lies outside). Right angle and half-length hold in the unit
// of the pixel scale; there the ends are rounded to the nearest pixel (for
// square pixels truncated toward zero).
std::unique_ptr<MCLineSegment> BuildPerpendicular(
    MPoint p, double u, int32_t halfLength, int32_t width, int32_t height, MCPixelScale scale = {});
