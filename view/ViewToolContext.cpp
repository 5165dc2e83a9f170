/*
 * Carries the non-inline calls of the view's tool context. Each call forwards to the cells,
 * mapping, zoom commands, reformatted images or drag snapshot given to the constructor and keeps
 * no state of its own. Most calls first check for an active cell (a negative ActiveCell() means
 * none) or a document, and then fall back to cell 0, to 1.0 or to doing nothing.
 */
#include "view/ViewToolContext.h"

#include "imaging/MCImage.h"
#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "view/LineGeometry.h"

#include <algorithm>

// Stores references only, so every object passed in must outlive the context.
MCViewToolContext::MCViewToolContext(MCViewCells& cells, MCViewGesture& gesture, MCViewWidget& widget,
    const MCCellMapping& mapping, MCViewZoomCommands& zoom, MCReformattedImages& images,
    MCDragSnapshot& snapshot, const MCViewState& state)
    : m_cells(cells)
    , m_gesture(gesture)
    , m_widget(widget)
    , m_mapping(mapping)
    , m_zoom(zoom)
    , m_images(images)
    , m_snapshot(snapshot)
    , m_state(state)
{
}

// ---- MCToolContext -------------------------------------------------------------------

MPoint MCViewToolContext::MapToActiveImage(MPoint pt) const
{
    // With no active cell the point is returned still in client coordinates; otherwise it is
    // mapped with the unclamped mapping of the active cell.
    if (m_cells.ActiveCell() >= 0)
        m_mapping.ScreenToImageUnclamped(uint32_t(m_cells.ActiveCell()), &pt);
    return pt;
}

bool MCViewToolContext::ClipToActiveImage(MPoint anchor, MPoint* pEnd) const
{
    int32_t w = 0, h = 0;
    // Fails on a null pEnd or when the annotation cell has no image, and then leaves *pEnd
    // untouched.
    if (!pEnd || !ActiveImageSize(&w, &h))
        return false;
    *pEnd = ::ClipLineEndToImage(anchor, *pEnd, w, h);
    return true;
}

bool MCViewToolContext::ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const
{
    CHalvoraDoc* doc = m_cells.Document();
    if (!doc)
        return false;
    const MCImage* image = nullptr;
    // The image is chosen by the annotation cell, not by the active cell index: axial takes the
    // document's current image, paraxial and panoramic take the reformatted images, and any other
    // value gives no image.
    switch (m_cells.AnnotationCell()) {
    case kEditCellAxial:
        image = doc->GetCurrentImage();
        break;
    case kEditCellParaxial:
        image = m_images.ParaxialImage();
        break;
    case kEditCellPanoramic:
        image = m_images.PanoramicImage();
        break;
    default:
        break;
    }
    // On failure the width and height outputs are left as they were.
    if (!image)
        return false;
    *pWidth = image->GetWidth();
    *pHeight = image->GetHeight();
    return true;
}

void MCViewToolContext::ActivePixelSize(double* pdWidth, double* pdHeight) const
{
    const int active = m_cells.ActiveCell();
    // Without an active cell, cell 0 of the current mode is used; a missing cell gives 1.0 for
    // both sizes.
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), uint32_t(active >= 0 ? active : 0));
    *pdWidth = cell ? cell->m_dPixelWidth : 1.0;
    *pdHeight = cell ? cell->m_dPixelHeight : 1.0;
}

void MCViewToolContext::SetActiveZoom(double zoom)
{
    // Passes bRepaint false, so the zoom is announced but no repaint is requested here.
    if (m_cells.ActiveCell() >= 0)
        m_zoom.SetCellZoom(m_cells.Mode(), uint32_t(m_cells.ActiveCell()), zoom, false);
}

void MCViewToolContext::RefreshReformattedWindow()
{
    // Both reformatted images are refreshed from the current document, which may be null.
    m_images.RefreshPanoramicImage(m_cells.Document());
    m_images.RefreshParaxialImage(m_cells.Document());
}

void MCViewToolContext::BeginZoomWindowSnapshot()
{
    // Starts the zoom-window drag snapshot and its ants timer; EndSnapshot undoes both by
    // releasing the overlay DCs and killing the timer.
    m_snapshot.BeginZoomWindowDrag();
    m_snapshot.StartAntsTimer();
}

void MCViewToolContext::EndSnapshot()
{
    m_snapshot.ReleaseOverlayDCs();
    m_snapshot.KillAntsTimer();
}

// ---- MCLineToolContext -----------------------------------------------------------------

bool MCViewToolContext::MapToAxialImage(MPoint pt, MPoint* pImage) const
{
    *pImage = pt;
    // Always maps through cell 0, taken as the axial cell, and returns whether that mapping
    // succeeded.
    return m_mapping.ScreenToImage(0, pImage);
}

MPoint MCViewToolContext::AxialToClient(MPoint image) const
{
    // Maps back through cell 0 with no success check.
    m_mapping.ImageToScreen(0, &image.x, &image.y);
    return image;
}

MPoint MCViewToolContext::ClipToActiveCell(MPoint anchor, MPoint cursor) const
{
    // The rubber band is clipped to the destination rect of the active cell, or of cell 0 when
    // none is active. The result is then mapped through cell 0 whichever cell clipped it, and the
    // mapping's result is ignored. With no cell, the cursor is mapped unclipped.
    const MCViewCell* cell = m_cells.GetCell(m_cells.Mode(), uint32_t(std::max(m_cells.ActiveCell(), 0)));
    MPoint p = cell ? ClipRubberBandToRect(anchor, cursor, cell->m_rcDest) : cursor;
    m_mapping.ScreenToImage(0, &p);
    return p;
}

// ---- MCPanoramicCommandsContext and MCAnnotationContext -----------------------------------
