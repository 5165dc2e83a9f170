// The navigation tools of the study view: pan, window/level and the three
// zoom modes. The arithmetic is NavigationTools; here the view applies it to
// the active cell and the document and repaints.

#include "view/CHalvoraView.h"

#include "platform/MCAppState.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/NavigationTools.h"

namespace {

bool IsZoomTool(ZoomMode mode)
{
    return AppState().m_nMouseTool == kToolZoom && AppState().m_nZoomMode == mode;
}

} // namespace

bool CHalvoraView::HandlePanTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    switch (nStep) {
    case 0:
        if (AppState().m_nMouseTool == kToolPan) {
            m_bPanning = true;
            m_ptLastMouse = pt;
        }
        return m_bPanning;
    case 1: {
        if (!m_bPanning)
            return false;
        int dx = 0, dy = 0;
        if (PanStep(m_ptLastMouse, pt, GetActiveCellZoom(), &dx, &dy)) {
            m_ptLastMouse = pt;
            ScrollActiveCell(dx, dy);
        }
        return true;
    }
    default:
        if (!m_bPanning)
            return false;
        m_bPanning = false;
        update();
        return true;
    }
}

bool CHalvoraView::HandleWindowLevelTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return false;
    if (nStep == 0) {
        if (AppState().m_nMouseTool == kToolWindowLevel) {
            m_bWindowLevelDrag = true;
            m_ptLastMouse = pt;
            m_nStartWindowCenter = doc->GetCurrentWindowCenter();
            m_nStartWindowWidth = doc->GetCurrentWindowWidth();
        }
        return m_bWindowLevelDrag;
    }
    if (!m_bWindowLevelDrag)
        return false;
    if (nStep == 2)
        m_bWindowLevelDrag = false;
    if (!doc->GetCurrentFrameObject())
        return true;

    const MCWindowLevelLimits limits{m_nStartWindowCenter, m_nStartWindowWidth, doc->GetCurrentCenterMin(),
        doc->GetCurrentCenterMax(), doc->GetCurrentWidthMax()};
    const MCWindowLevel window
        = WindowLevelFromDrag(m_ptLastMouse, pt, limits, UserOptions().m_nMouseSensitivity);
    if (nStep == 1) {
        // The current frame follows the mouse; the reformatted cells too.
        doc->SetCurrentWindowLevel(window.nCenter, window.nWidth);
        RefreshPanoramicImage(doc);
        RefreshParaxialImage(doc);
        repaint();
        return true;
    }
    doc->ApplyWindowLevel(window.nCenter, window.nWidth);
    RefreshPanoramicImage(doc);
    RefreshParaxialImage(doc);
    doc->m_series.ResetOrthoMpr();
    update();
    return true;
}

void CHalvoraView::ZoomAtCursor(bool bIn)
{
    const int active = GetActiveCell();
    SetCellZoom(GetViewMode(), uint32_t(active), StepToolZoom(GetActiveCellZoom(), bIn), false);
}

bool CHalvoraView::ZoomInAtCursor()
{
    if (!GetDocument() || !IsZoomTool(kZoomInOut))
        return false;
    MPoint pt;
    if (!ScreenToImageAtCursor(&pt))
        return false;
    if (GetActiveCell() < 0 || !GetCell(GetViewMode(), uint32_t(GetActiveCell())))
        return true;
    ZoomAtCursor(true);
    CentreOnImagePoint(pt);
    return true;
}

bool CHalvoraView::ZoomOutAtCursor()
{
    if (!GetDocument() || !IsZoomTool(kZoomInOut))
        return false;
    MPoint pt;
    if (!ScreenToImageAtCursor(&pt))
        return false;
    if (GetActiveCell() < 0 || !GetCell(GetViewMode(), uint32_t(GetActiveCell())))
        return true;
    ZoomAtCursor(false);
    CentreOnImagePoint(pt);
    return true;
}

bool CHalvoraView::HandleZoomWindowTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    switch (nStep) {
    case 0:
        if (IsZoomTool(kZoomWindow) && CellFromPoint(pt) != 0) {
            BeginZoomWindowDrag();
            m_rcZoomWindow = {pt.x, pt.y, pt.x, pt.y};
            m_nAntsPhase = 0;
            m_bZoomWindowDrag = true;
            m_ptLastMouse = pt;
            StartAntsTimer();
        }
        return m_bZoomWindowDrag;
    case 1: {
        if (!m_bZoomWindowDrag)
            return false;
        // The next timer tick draws the outline.
        const MCViewCell* cell = GetActiveCellObject();
        if (cell)
            m_rcZoomWindow = ZoomWindowRect(m_ptLastMouse, pt, cell->m_rcDest);
        return true;
    }
    default:
        if (!m_bZoomWindowDrag)
            return false;
        m_bZoomWindowDrag = false;
        ReleaseOverlayDCs();
        KillAntsTimer();
        m_nAntsPhase = 0;
        ZoomToWindowRect();
        return true;
    }
}

bool CHalvoraView::HandleDynamicZoomTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    switch (nStep) {
    case 0:
        if (IsZoomTool(kZoomDynamic) && ScreenToImageAtCursor(&m_ptSaved[0])) {
            m_bDynamicZoomDrag = true;
            m_ptLastMouse = pt;
        }
        return m_bDynamicZoomDrag;
    case 1: {
        if (!m_bDynamicZoomDrag)
            return false;
        const int active = GetActiveCell();
        if (active >= 0 && GetCell(GetViewMode(), uint32_t(active))) {
            const double zoom = DynamicZoom(GetActiveCellZoom(), m_ptLastMouse.y, pt.y);
            SetCellZoom(GetViewMode(), uint32_t(active), zoom, false);
            CentreOnImagePoint(m_ptSaved[0]);
            m_ptLastMouse.y = pt.y;
        }
        return true;
    }
    default:
        if (!m_bDynamicZoomDrag)
            return false;
        m_bDynamicZoomDrag = false;
        update();
        return true;
    }
}
