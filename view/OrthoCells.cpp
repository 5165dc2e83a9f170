#include "view/OrthoCells.h"

#include "view/BuildMessages.h"
#include "view/CellMapping.h"
#include "view/ViewCells.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "paint/MouseTools.h"
#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "study/OrthoCentreDrag.h"

#include <algorithm>
#include <utility>

namespace {

// The image of a cell in which the centre can be grabbed; false for others.
// The plane images are cells of the edit mode only.
bool OrthoImageOfCell(ViewMode mode, int nCell, OrthoDragImage* pImage)
{
    if (nCell == kEditCellAxial) {
        *pImage = kOrthoDragAxial;
        return true;
    }
    const int32_t plane = mode == kViewModeEdit ? EditCellPlane(nCell) : -1;
    if (plane < 0)
        return false;
    *pImage = OrthoDragImageOfPlane(plane);
    return true;
}

// The edit mode's cell that shows a plane.
MCViewCell* PlaneCell(MCViewCells& cells, int32_t nPlane)
{
    const int32_t cell = EditCellOfPlane(nPlane);
    return cell >= 0 ? cells.GetCell(kViewModeEdit, uint32_t(cell)) : nullptr;
}

// The pixels of an OrthoMPR frame; null when it or they are missing.
const MCImage* OrthoPixels(CHalvoraDoc& doc, int nPlane)
{
    MCFrame* frame = doc.GetSeries().GetMprFrame(nPlane);
    return frame && frame->GetLayer() ? frame->GetLayer()->GetPixels() : nullptr;
}

void SetCellImageSize(MCViewCell& cell, const MCImage& pixels)
{
    cell.SetImageSize(uint32_t(std::max(pixels.GetWidth(), 0)), uint32_t(std::max(pixels.GetHeight(), 0)));
}

} // namespace

bool MCOrthoCells::IsOrthoCentreAtCursor() const
{
    CHalvoraDoc* doc = m_cells.Document();
    const MPoint cursor = m_tools.Cursor();
    OrthoDragImage image;
    if (!doc || m_mapping.CellFromPoint(cursor) == 0
        || !OrthoImageOfCell(m_cells.Mode(), m_mapping.CellIndexFromPoint(cursor), &image))
        return false;
    MPoint p = cursor;
    if (!m_mapping.ScreenToImage(uint32_t(m_mapping.CellIndexFromPoint(cursor)), &p))
        return false;
    return IsWithinOrthoGrab(GetOrthoGrabPoint(doc->GetSeries(), image), p);
}

bool MCOrthoCells::IsOrthoDragging() const
{
    return m_tools.Gesture().Is<MCOrthoDrag>();
}

bool MCOrthoCells::OrthoImageAt(MPoint pt, OrthoDragImage* pImage) const
{
    return OrthoImageOfCell(m_cells.Mode(), m_mapping.CellIndexFromPoint(pt), pImage);
}

void MCOrthoCells::BuildOrthoPlanesInFull()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return;
    MCSeriesVolume& series = doc->GetSeries();
    const MCBuildStatus status = series.ComputeOrthoMprAt(series.GetOrthoMpr().m_ptCenter, false);
    ShowOrthoPlanes();
    ShowBuildMessages(status);
}

void MCOrthoCells::ShowOrthoPlanes()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return;
    // The full images are stretched already: both axes take the x zoom.
    for (int32_t nPlane = 0; nPlane < kOrthoPlaneCount; ++nPlane) {
        MCViewCell* cell = PlaneCell(m_cells, nPlane);
        if (!cell)
            continue;
        if (const MCImage* pixels = OrthoPixels(*doc, nPlane))
            SetCellImageSize(*cell, *pixels);
        cell->SetZoom(cell->GetZoomX(), cell->GetZoomX());
    }
    m_tools.RepaintLater();
}

bool MCOrthoCells::MapOrthoDragPoint(OrthoDragImage image, MPoint* pPt) const
{
    if (image == kOrthoDragAxial)
        return m_mapping.ScreenToImage(kEditCellAxial, pPt);
    const int32_t plane = OrthoPlaneOfDragImage(image);
    const MCViewCell* cell = plane >= 0 ? PlaneCell(m_cells, plane) : nullptr;
    if (!cell)
        return false;
    // A preview stands for the full image: the point is taken at the size
    // the full build will have, which the cut line keeps.
    const CHalvoraDoc* doc = m_cells.Document();
    const MCLineSegment* cutLine = doc ? doc->GetOrthoCutLine(kOrthoPlaneCuts[plane].nAxialLine) : nullptr;
    *pPt = cutLine ? ScreenToShownImage(*cell, *pPt, cutLine->GetImageWidth(), cutLine->GetImageHeight())
                   : ::ScreenToImageUnclamped(*cell, *pPt);
    return true;
}

void MCOrthoCells::ShowOrthoPreview()
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return;
    // A preview has one row per frame; the cell shows it at the physical size
    // the full image will have, which the build left in the cut line.
    for (int32_t nPlane = 0; nPlane < kOrthoPlaneCount; ++nPlane) {
        MCViewCell* cell = PlaneCell(m_cells, nPlane);
        const MCImage* pixels = OrthoPixels(*doc, nPlane);
        const MCLineSegment* cutLine = doc->GetOrthoCutLine(kOrthoPlaneCuts[nPlane].nAxialLine);
        if (!cell || !pixels || !cutLine)
            continue;
        SetCellImageSize(*cell, *pixels);
        cell->SetZoomForSize(
            cell->GetZoomX(), cell->GetZoomY(), cutLine->GetImageWidth(), cutLine->GetImageHeight());
    }
    m_tools.RepaintLater();
}
