#include "study/OrthoCentreDrag.h"

#include "study/CHalvoraDoc.h"
#include "study/MCLineSegment.h"
#include "study/MCSeriesVolume.h"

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
    double dRowSpacing = 1.0;
    double dColumnSpacing = 1.0;
    if (!doc.GetPixelSpacing(dRowSpacing, dColumnSpacing))
        return 1.0;
    double dScale = 1.0;
    double dSpacing = 0.0;
    double dThickness = 0.5;
    if (doc.m_series.m_nFiles > 1 && doc.m_series.GetSliceSpacing(dSpacing))
        dScale = dSpacing / dRowSpacing;
    else if (doc.GetSliceThickness(dThickness))
        dScale = dThickness / dRowSpacing;
    // A thickness of 0 would put every row on no frame at all.
    if (dScale == 0.0 || !std::isfinite(dScale))
        return 1.0;
    return dScale;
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
        if (imagePoint.x < 0 || uint32_t(imagePoint.x) >= cutLine.GetPathCount())
            return false;
        const MPoint onLine = cutLine.m_path[size_t(imagePoint.x)];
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
