#include "study/OrthoCentreDrag.h"

#include "study/CHalvoraDoc.h"
#include "study/MCLineSegment.h"
#include "study/MCSeriesVolume.h"
#include "study/OrthoCutLines.h"

#include <cmath>
#include <cstdlib>

MPoint GetOrthoGrabPoint(const MCSeriesVolume& series, OrthoDragImage image)
{
    switch (image) {
    case kOrthoDragSagittal:
        return series.m_ptOrthoSagittal;
    case kOrthoDragCoronal:
        return series.m_ptOrthoCoronal;
    default:
        return series.m_ptOrthoCenter;
    }
}

bool IsWithinOrthoGrab(MPoint grab, MPoint imagePoint)
{
    return std::llabs(int64_t(imagePoint.x) - grab.x) <= kOrthoGrabTolerance
        && std::llabs(int64_t(imagePoint.y) - grab.y) <= kOrthoGrabTolerance;
}

double GetOrthoRowScale(const CHalvoraDoc& doc)
{
    // The rows per frame the plane images were built with.
    return doc.m_series.GetSliceScale();
}

uint32_t GetOrthoFrameOfRow(int32_t nRow, double dRowScale, uint32_t nFrames)
{
    if (nFrames == 0)
        return 0;
    const double f = std::trunc(double(nRow) / dRowScale + 0.5);
    if (!(f > 0.0))
        return 0;
    if (f >= double(nFrames - 1))
        return nFrames - 1;
    return uint32_t(f);
}

bool MoveOrthoCentre(CHalvoraDoc& doc, OrthoDragImage image, MPoint imagePoint, bool bPreview)
{
    MCSeriesVolume& series = doc.m_series;
    MPoint centre = imagePoint;
    if (image == kOrthoDragSagittal || image == kOrthoDragCoronal) {
        doc.SetCurrentFrameNoRefresh(
            GetOrthoFrameOfRow(imagePoint.y, GetOrthoRowScale(doc), doc.GetFrameCount()));
        const int32_t nLine = image == kOrthoDragSagittal ? kCutSagittalPlane : kCutCoronalPlane;
        if (nLine >= series.m_orthoCutLines.GetCount())
            return false;
        const MCLineSegment& cutLine = *series.m_orthoCutLines.m_segments[size_t(nLine)];
        // The column is one of the stretched plane's.
        const int64_t nIndex = OrthoPathIndexOfColumn(cutLine, imagePoint.x, series.GetPixelScale());
        if (nIndex < 0)
            return false;
        const MPoint onLine = cutLine.m_path[size_t(nIndex)];
        centre = series.m_ptOrthoCenter;
        if (image == kOrthoDragSagittal)
            centre.x = onLine.x;
        else
            centre.y = onLine.y;
    }
    series.ComputeOrthoMpr(centre.x, centre.y, series.m_dOrthoAxialAngle, series.m_dOrthoSagittalAngle,
        series.m_dOrthoCoronalAngle, bPreview);
    return true;
}
