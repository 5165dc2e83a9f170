// The navigation tools of the study view: pan, window/level and the three
// zoom modes. The arithmetic is NavigationTools; here the view applies it to
// the active cell and the document and repaints.

#include "view/CHalvoraView.h"

#include "platform/MCAppState.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDragState.h"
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
    return MCDragState(m_bPanning, m_ptLastMouse)
        .Step(
            nStep, pt, [](MPoint) { return AppState().m_nMouseTool == kToolPan; },
            [this](MPoint p) {
                int dx = 0, dy = 0;
                if (PanStep(m_ptLastMouse, p, GetActiveCellZoom(), &dx, &dy)) {
                    m_ptLastMouse = p;
                    ScrollActiveCell(dx, dy);
                }
            },
            [this](MPoint) { update(); });
}

bool CHalvoraView::HandleWindowLevelTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return false;
    return MCDragState(m_bWindowLevelDrag, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this, doc](MPoint) {
                if (AppState().m_nMouseTool != kToolWindowLevel)
                    return false;
                m_nStartWindowCenter = doc->GetCurrentWindowCenter();
                m_nStartWindowWidth = doc->GetCurrentWindowWidth();
                return true;
            },
            [this](MPoint p) { DragWindowTo(p, false); }, [this](MPoint p) { DragWindowTo(p, true); });
}

void CHalvoraView::DragWindowTo(MPoint pt, bool bRelease)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !doc->GetCurrentFrameObject())
        return;
    const MCWindowLevelLimits limits{m_nStartWindowCenter, m_nStartWindowWidth, doc->GetCurrentCenterMin(),
        doc->GetCurrentCenterMax(), doc->GetCurrentWidthMax()};
    const MCWindowLevel window
        = WindowLevelFromDrag(m_ptLastMouse, pt, limits, UserOptions().m_nMouseSensitivity);
    if (!bRelease) {
        // The current frame follows the mouse; the reformatted cells too.
        doc->SetCurrentWindowLevel(window.nCenter, window.nWidth);
        RefreshPanoramicImage(doc);
        RefreshParaxialImage(doc);
        repaint();
        return;
    }
    doc->ApplyWindowLevel(window.nCenter, window.nWidth);
    RefreshPanoramicImage(doc);
    RefreshParaxialImage(doc);
    doc->m_series.ResetOrthoMpr();
    update();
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
    return MCDragState(m_bZoomWindowDrag, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint p) {
                if (!IsZoomTool(kZoomWindow) || CellFromPoint(p) == 0)
                    return false;
                BeginZoomWindowDrag();
                m_rcZoomWindow = {p.x, p.y, p.x, p.y};
                m_nAntsPhase = 0;
                StartAntsTimer();
                return true;
            },
            [this](MPoint p) {
                // The next timer tick draws the outline.
                if (const MCViewCell* cell = GetActiveCellObject())
                    m_rcZoomWindow = ZoomWindowRect(m_ptLastMouse, p, cell->m_rcDest);
            },
            [this](MPoint) {
                ReleaseOverlayDCs();
                KillAntsTimer();
                m_nAntsPhase = 0;
                ZoomToWindowRect();
            });
}

bool CHalvoraView::HandleDynamicZoomTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    return MCDragState(m_bDynamicZoomDrag, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint) { return IsZoomTool(kZoomDynamic) && ScreenToImageAtCursor(&m_ptSaved[0]); },
            [this](MPoint p) {
                const int active = GetActiveCell();
                if (active < 0 || !GetCell(GetViewMode(), uint32_t(active)))
                    return;
                const double zoom = DynamicZoom(GetActiveCellZoom(), m_ptLastMouse.y, p.y);
                SetCellZoom(GetViewMode(), uint32_t(active), zoom, false);
                CentreOnImagePoint(m_ptSaved[0]);
                m_ptLastMouse.y = p.y;
            },
            [this](MPoint) { update(); });
}
