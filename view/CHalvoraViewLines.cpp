// The study view's side of the dental line tools (LineTool): the panoramic
// and paraxial cells showing a line or segment being drawn or dragged, and
// the live paraxial's image.

#include "view/CHalvoraView.h"

#include "paint/MouseTools.h"
#include "study/CHalvoraDoc.h"
#include "view/LineTool.h"
#include "view/ViewZoomCommands.h"

// Asks the image store for the panoramic image of pLine and puts it in the edit mode's panoramic
// cell; when the build returns null the cell is left as it was.
void CHalvoraView::ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit)
{
    if (const QImage* bitmap = Images().BuildPanoramicImageOf(pLine))
        ShowBitmapInCell(kEditCellPanoramic, *bitmap, bFit);
}

// The shifts go to the image builder unchanged; as with the panoramic image, a null build leaves
// the paraxial cell untouched.
void CHalvoraView::ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit)
{
    if (const QImage* bitmap = Images().BuildParaxialImageOf(pSegment, nShiftX, nShiftY))
        ShowBitmapInCell(kEditCellParaxial, *bitmap, bFit);
}

// Unlike the two calls above, this does not go through ShowBitmapInCell, so the cell's image size
// and zoom change only when bFit asks for a fit to the built image.
void CHalvoraView::ShowLiveParaxialImageOf(const MCPanoramicLine& line, bool bFit)
{
    const QImage* bitmap = Images().BuildLiveParaxialImageOf(line);
    if (bitmap && bFit)
        FitCellToBitmap(kEditCellParaxial, *bitmap);
}

// The panoramic image is refreshed before the paraxial one, both from the document the cells hold.
void CHalvoraView::RefreshReformattedWindow()
{
    m_images.RefreshPanoramicImage(m_cells.Document());
    m_images.RefreshParaxialImage(m_cells.Document());
}

void CHalvoraView::ShowBitmapInCell(uint32_t nCell, const QImage& bitmap, bool bFit)
{
    MCViewCell* cell = GetCell(kViewModeEdit, nCell);
    if (!cell)
        return;
    // The image size is set first so that the zoom derived on the next line, which keeps the
    // cell's current zoom factors, is fitted to the new size; a fit then replaces that zoom with
    // the cell's fit zoom.
    cell->SetImageSize(uint32_t(bitmap.width()), uint32_t(bitmap.height()));
    cell->SetZoomForSize(cell->GetZoomX(), cell->GetZoomY(), bitmap.width(), bitmap.height());
    if (bFit)
        m_pZoom->SetCellZoom(kViewModeEdit, nCell, m_pZoom->GetFitZoom(kViewModeEdit, nCell), true);
}

// The segment comes from an open panoramic popup, else from a segment-end drag on the axial side
// (not bParaxial); with neither, both indices stay -1 when SegmentOfDrag is asked.
const MCLineSegment* CHalvoraView::SelectedSegment() const
{
    int64_t nLine = -1, nSegment = -1;
    if (const MCPanoramicPopup* popup = m_gesture.Get<MCPanoramicPopup>()) {
        nLine = popup->nLine;
        nSegment = popup->nSegment;
    } else if (const MCSegmentEndDrag* drag = m_gesture.Get<MCSegmentEndDrag>(); drag && !drag->bParaxial) {
        nLine = drag->nLine;
        nSegment = drag->nSegment;
    }
    return SegmentOfDrag(GetDocument(), MCSegmentEndDrag{nLine, nSegment, 0, false});
}
