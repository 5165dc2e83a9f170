#pragma once

// One straight segment or circle drawn on the axial image, with its raster
// path: a panoramic-line segment, a paraxial line, a live paraxial or an
// OrthoMPR cut line. Coordinates are int32 pixels of the axial image (x right,
// y down); direction angles are degrees counter-clockwise as seen on the
// screen.
//
// The raster path decides which voxels a reformatted image samples, so its
// integer and single-precision steps are kept exactly as the lines files and
// the reformatting expect them.

#include "imaging/MCAnnotationList.h"
#include "platform/PlatformTypes.h"
#include "study/MCPixelScale.h"

#include <cstdint>
#include <vector>

class MCLineSegment {
public:
    // A cleared segment: both ends (-1, -1), no path.
    MCLineSegment();
    // A straight segment; each coordinate is multiplied by its scale and
    // rounded by adding 0.5 and truncating toward zero (-1 becomes 0).
    MCLineSegment(MPoint start, MPoint end, double xScale = 1.0, double yScale = 1.0);
    // A circle around centre, traced with every point clamped to 0..maxX and
    // 0..maxY; the end point is the top of the circle.
    MCLineSegment(MPoint centre, int32_t radius, int32_t maxX, int32_t maxY);
    // Ends, circle flag and radius, path, image size, column scale, owner and
    // station; the annotations are not copied.
    MCLineSegment(const MCLineSegment& other);
    MCLineSegment& operator=(const MCLineSegment&) = delete;
    ~MCLineSegment();

    // Frees the path and the annotations; ends (-1, -1), owner -1, no station,
    // image size 0.
    void Clear();
    // The same, keeping the annotations.
    void ClearPath();
    // New ends, rasterised; a paraxial line moved so no longer knows its station.
    void SetEndPoints(MPoint start, MPoint end);
    // Rebuilds the straight raster path from the two ends: start first, end
    // last; empty when any end coordinate is -1; the start alone when the ends
    // are at most one pixel apart on both axes.
    void Rasterize();

    uint32_t GetPathCount() const { return static_cast<uint32_t>(m_path.size()); }
    bool HasEndPoints() const;

    // Width of an image reformatted along this segment, in the unit of the
    // pixel scale (the unit of the image's height too): the diagonal of the
    // pixel box spanned by the ends, sqrt(((|dx| + 1) c)^2 + ((|dy| + 1) r)^2)
    // rounded, the same in both drawing directions; for a circle the
    // circumference of the ellipse it is on such pixels. With square pixels
    // (scale 1) the length in pixels, 2 pi r for a circle.
    int32_t GetReformatWidth(MCPixelScale scale = {}) const;

    // Whether a segment taken from outside (an MPR lines file) may be built on
    // an image of width x height pixels: a straight segment with both ends
    // inside the image; a circle with its centre inside and a radius of 0 up to
    // width + height (a larger circle lies wholly outside the image and would
    // only be traced along its border, at a cost that grows with the radius).
    static bool FitsImage(
        MPoint start, MPoint end, bool bCircle, int64_t radius, int32_t width, int32_t height);

    // For a circle its centre.
    MPoint GetStart() const { return m_ptStart; }
    // For a circle (centre x, centre y - radius).
    MPoint GetEnd() const { return m_ptEnd; }
    // The raster points, start first.
    const std::vector<MPoint>& GetPath() const { return m_path; }
    int32_t GetRadius() const { return m_nRadius; }
    bool IsCircle() const { return m_bCircle; }

    // Size of the last image reformatted along the segment.
    int32_t GetImageWidth() const { return m_nImageWidth; }
    int32_t GetImageHeight() const { return m_nImageHeight; }
    void SetImageSize(int32_t width, int32_t height)
    {
        m_nImageWidth = width;
        m_nImageHeight = height;
    }
    // Panoramic columns per raster point.
    double GetColumnScale() const { return m_dColumnScale; }
    void SetColumnScale(double scale) { m_dColumnScale = scale; }
    // Paraxial lines: index of their panoramic segment; -1 for none.
    int64_t GetOwnerSegment() const { return m_nOwnerSegment; }
    void SetOwnerSegment(int64_t segment) { m_nOwnerSegment = segment; }
    // Paraxial lines generated on a segment: the raster point of that segment
    // they stand at; (-1, -1) when it is not known (drawn by hand, read from a
    // file or moved since). The lines files do not keep it.
    MPoint GetStation() const { return m_ptStation; }
    void SetStation(MPoint point) { m_ptStation = point; }

    // The annotations of the image reformatted along the segment; the list
    // makes its own edits, so it is handed out to be edited in place.
    MCAnnotationList& Annotations() { return m_annotations; }
    const MCAnnotationList& Annotations() const { return m_annotations; }

private:
    MPoint m_ptStart{-1, -1}; // for a circle its centre
    MPoint m_ptEnd{-1, -1}; // for a circle (centre x, centre y - radius)
    std::vector<MPoint> m_path;
    int32_t m_nRadius = 0;
    int32_t m_nImageWidth = 0; // size of the last image reformatted along it
    int32_t m_nImageHeight = 0;
    bool m_bCircle = false;
    double m_dColumnScale = 1.0; // panoramic columns per raster point
    MCAnnotationList m_annotations;
    int64_t m_nOwnerSegment = -1; // paraxial lines: index of their panoramic segment
    MPoint m_ptStation{-1, -1}; // generated paraxial lines: their raster point on it

private:
    void BuildStraightPath();
    void TraceCircle(int32_t maxX, int32_t maxY);
    void TraceQuarters(int32_t maxX, int32_t maxY);
};

// Direction from (x0, y0) to (x1, y1): exactly 90 / -90 for vertical
// directions, 0 for identical points.
double GetLineAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
inline double GetLineAngle(MPoint a, MPoint b)
{
    return GetLineAngle(a.x, a.y, b.x, b.y);
}
// The angle in [0, 360) of point c seen from a, against the direction a to b.
double GetAngleFromLine(MPoint a, MPoint b, MPoint c);

// Clips the end of a line through the inside point p to the image 0..width-1 x
// 0..height-1 by moving it toward p along the line (x first, then y). The
// result always lies inside the image (also for a p outside it).
MPoint ClipTowardPoint(MPoint end, MPoint p, int32_t width, int32_t height);
