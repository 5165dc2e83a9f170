/*
 * Maps between the drag images and the OrthoMPR planes, finds the point by which the centre is
 * grabbed, and turns a plane-image row into a frame. MoveOrthoCentre is one drag step. In a
 * coronal or sagittal image it first makes the row's frame current, then maps the column through
 * the cut line's raster path to a centre coordinate. It then has the series rebuild both planes,
 * collecting messages in status.
 */
#include "study/OrthoCentreDrag.h"

#include "study/CHalvoraDoc.h"
#include "study/MCLineSegment.h"
#include "study/MCSeriesVolume.h"
#include "study/OrthoCutLines.h"

#include <cmath>
#include <cstdlib>

OrthoDragImage OrthoDragImageOfPlane(int32_t nPlane)
{
    switch (nPlane) {
    case kOrthoCoronal:
        return kOrthoDragCoronal;
    case kOrthoSagittal:
        return kOrthoDragSagittal;
    // Any value other than the two plane constants, including the axial one, maps to the axial
    // image.
    default:
        return kOrthoDragAxial;
    }
}

int32_t OrthoPlaneOfDragImage(OrthoDragImage image)
{
    switch (image) {
    case kOrthoDragCoronal:
        return kOrthoCoronal;
    case kOrthoDragSagittal:
        return kOrthoSagittal;
    default:
        return -1;
    }
}

MPoint GetOrthoGrabPoint(const MCSeriesVolume& series, OrthoDragImage image)
{
    return OrthoCrosshair(series.GetOrthoMpr(), OrthoPlaneOfDragImage(image));
}

bool IsWithinOrthoGrab(MPoint grab, MPoint imagePoint)
{
    return std::llabs(int64_t(imagePoint.x) - grab.x) <= kOrthoGrabTolerance
        && std::llabs(int64_t(imagePoint.y) - grab.y) <= kOrthoGrabTolerance;
}

double GetOrthoRowScale(const CHalvoraDoc& doc)
{
    // The rows per frame the plane images were built with.
    return doc.GetSeries().GetSliceScale();
}

uint32_t GetOrthoFrameOfRow(int32_t nRow, double dRowScale, uint32_t nFrames)
{
    if (nFrames == 0)
        return 0;
    // Rounds half up: row 27 at scale 2.5 gives 10.8 + 0.5 = 11.3, so frame 11.
    const double f = std::trunc(double(nRow) / dRowScale + 0.5);
    // The negated test also catches NaN, e.g. row 0 divided by a scale of 0.
    if (!(f > 0.0))
        return 0;
    // nFrames - 1 cannot wrap here, since zero frames returned above.
    if (f >= double(nFrames - 1))
        return nFrames - 1;
    return uint32_t(f);
}

bool MoveOrthoCentre(
    CHalvoraDoc& doc, OrthoDragImage image, MPoint imagePoint, bool bPreview, MCBuildStatus& status)
{
    MCSeriesVolume& series = doc.GetSeries();
    MPoint centre = imagePoint;
    if (image == kOrthoDragCoronal || image == kOrthoDragSagittal) {
        doc.SetCurrentFrameNoRefresh(
            GetOrthoFrameOfRow(imagePoint.y, GetOrthoRowScale(doc), doc.GetFrameCount()));
        const int32_t nLine = image == kOrthoDragCoronal ? kCutCoronalPlane : kCutSagittalPlane;
        const MCLineSegment* pCutLine = doc.GetOrthoCutLine(nLine);
        // An early false return keeps the frame change made above but rebuilds nothing.
        if (pCutLine == nullptr)
            return false;
        const MCLineSegment& cutLine = *pCutLine;
        // The column is one of the stretched plane's.
        const int64_t nIndex = OrthoPathIndexOfColumn(cutLine, imagePoint.x, series.GetPixelScale());
        if (nIndex < 0)
            return false;
        const MPoint onLine = cutLine.GetPath()[size_t(nIndex)];
        centre = series.GetOrthoMpr().m_ptCenter;
        // Only one coordinate follows the drag; the other stays the stored centre's.
        if (image == kOrthoDragCoronal)
            centre.x = onLine.x;
        else
            centre.y = onLine.y;
    }
    status.Append(series.ComputeOrthoMprAt(centre, bPreview));
    return true;
}
