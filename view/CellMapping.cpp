/*
 * The study view's hit tests and its client/image conversions. Each looks up the current mode's
 * layout or cell and hands it to the global function of the same name. A result is written through
 * the pointer argument and left alone when the cell or pointer is missing. The image-picking side
 * works on the active cell and on the image shown in the annotation cell, while the axial side
 * maps through cell 0.
 */
#include "view/CellMapping.h"

#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "paint/MCViewLayout.h"
#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "view/LineGeometry.h"
#include "view/MCReformattedImages.h"
#include "view/ViewCells.h"
#include "view/ViewWidget.h"

#include <algorithm>

int MCCellMapping::CellFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_cells.GetLayout(m_cells.Mode());
    // Without a document or layout the answer is 0, the same as a point outside every cell.
    return m_cells.Document() && layout ? ::CellFromPoint(*layout, pt) : 0;
}

int MCCellMapping::CellFromCursor() const
{
    return CellFromPoint(m_cursor.CursorPosition());
}

int MCCellMapping::CellIndexFromPoint(MPoint pt) const
{
    const MCViewLayout* layout = m_cells.GetLayout(m_cells.Mode());
    return m_cells.Document() && layout ? ::CellIndexFromPoint(*layout, pt) : -1;
}

void MCCellMapping::ScreenToImageUnclamped(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    // The caller cannot tell whether anything was mapped: nothing is returned.
    if (m_cells.Document() && cell && pPt)
        *pPt = ::ScreenToImageUnclamped(*cell, *pPt);
}

bool MCCellMapping::ScreenToImage(uint32_t nCell, MPoint* pPt) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    if (!m_cells.Document() || !cell || !pPt)
        return false;
    *pPt = ::ScreenToImage(*cell, *pPt);
    return true;
}

void MCCellMapping::ImageToScreen(uint32_t nCell, int* pX, int* pY) const
{
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), nCell);
    // Only the cell is checked here, not the document.
    if (!cell || !pX || !pY)
        return;
    const MPoint p = ::ImageToScreen(*cell, {*pX, *pY});
    *pX = p.x;
    *pY = p.y;
}

bool MCCellMapping::ScreenToImageAtPoint(MPoint* pPt) const
{
    if (!pPt)
        return false;
    const int cell = CellFromPoint(*pPt);
    if (cell == 0)
        return false;
    // CellFromPoint counts from 1, so cell - 1 is the index ScreenToImage expects.
    return ScreenToImage(uint32_t(cell - 1), pPt);
}

bool MCCellMapping::ScreenToImageAtCursor(MPoint* pPt) const
{
    if (!pPt)
        return false;
    *pPt = m_cursor.CursorPosition();
    const int cell = CellIndexFromPoint(*pPt);
    // This hit test is 0-based over cell rectangles, unlike the one in ScreenToImageAtPoint.
    return cell >= 0 && ScreenToImage(uint32_t(cell), pPt);
}

// ---- MCImagePicking ----------------------------------------------------------------------

int MCCellMapping::ActiveCellIndex() const
{
    return m_cells.ActiveCell();
}

const MCViewCell* MCCellMapping::ActiveCellMapping() const
{
    return m_cells.ActiveCellObject();
}

bool MCCellMapping::MapToActiveCell(MPoint* pPt) const
{
    // -1 means no active cell; the short-circuit keeps it from being cast to a huge unsigned
    // index.
    return m_cells.ActiveCell() >= 0 && ScreenToImage(uint32_t(m_cells.ActiveCell()), pPt);
}

MPoint MCCellMapping::MapToActiveImage(MPoint pt) const
{
    // With no active cell the point comes back unmapped.
    if (m_cells.ActiveCell() >= 0)
        ScreenToImageUnclamped(uint32_t(m_cells.ActiveCell()), &pt);
    return pt;
}

bool MCCellMapping::ClipToActiveImage(MPoint anchor, MPoint* pEnd) const
{
    int32_t w = 0, h = 0;
    // On failure the end point is left unchanged.
    if (!pEnd || !ActiveImageSize(&w, &h))
        return false;
    *pEnd = ::ClipLineEndToImage(anchor, *pEnd, w, h);
    return true;
}

bool MCCellMapping::ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return false;
    // The image of the cell whose annotation list is active.
    const int cell = m_cells.AnnotationCell();
    if (!EditCellHasAnnotations(cell))
        return false;
    // The frame case uses the document's current image, the paraxial and panoramic cases the
    // reformatted images, and an ortho plane the pixels of the MPR frame numbered shown.nIndex.
    const CellImage shown = EditCellImage(cell, doc->GetCurrentFrame());
    const MCImage* image = nullptr;
    switch (shown.kind) {
    case kCellShowsFrame:
        image = doc->GetCurrentImage();
        break;
    case kCellShowsParaxial:
        image = m_images.ParaxialImage();
        break;
    case kCellShowsPanoramic:
        image = m_images.PanoramicImage();
        break;
    case kCellShowsOrthoPlane:
        if (MCFrame* frame = doc->GetSeries().GetMprFrame(shown.nIndex); frame && frame->GetLayer())
            image = frame->GetLayer()->GetPixels();
        break;
    // A 3D cell has no pixel image, so no size is reported.
    case kCellShows3D:
        break;
    }
    if (!image)
        return false;
    *pWidth = image->GetWidth();
    *pHeight = image->GetHeight();
    return true;
}

// ---- MCAxialMapping -----------------------------------------------------------------------

bool MCCellMapping::MapToAxialImage(MPoint pt, MPoint* pImage) const
{
    *pImage = pt;
    // The axial mapping always goes through cell 0; when that cell or the document is missing the
    // result is false and *pImage keeps pt.
    return ScreenToImage(0, pImage);
}

MPoint MCCellMapping::AxialToClient(MPoint image) const
{
    // Without cell 0 the point comes back unchanged.
    ImageToScreen(0, &image.x, &image.y);
    return image;
}

MPoint MCCellMapping::ClipToActiveCell(MPoint anchor, MPoint cursor) const
{
    // With no active cell (-1), cell 0's rectangle is used.
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), uint32_t(std::max(m_cells.ActiveCell(), 0)));
    // The cursor is limited to the active cell's destination rectangle, but the mapping below
    // always uses cell 0.
    MPoint p = cell ? ClipRubberBandToRect(anchor, cursor, cell->GetDest()) : cursor;
    ScreenToImage(0, &p);
    return p;
}
