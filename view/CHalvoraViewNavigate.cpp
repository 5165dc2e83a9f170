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

// True only when the mouse tool is zoom and the zoom mode is this one.
bool IsZoomTool(ZoomMode mode)
{
    return AppState().m_nMouseTool == kToolZoom && AppState().m_nZoomMode == mode;
}

} // namespace

// The pan gesture starts only under the pan tool.
bool CHalvoraView::HandlePanTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    return MCDragState<MCPanDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint) {
            if (AppState().m_nMouseTool != kToolPan)
                return false;
            m_gesture.Begin(MCPanDrag{});
            return true;
        },
        [this](MCPanDrag&, MPoint p) {
            int dx = 0, dy = 0;
            // m_ptLast advances only when PanStep reports a step, so mouse moves too small to give
            // one add up until they do.
            if (PanStep(m_gesture.m_ptLast, p, GetActiveCellZoom(), &dx, &dy)) {
                m_gesture.m_ptLast = p;
                ScrollActiveCell(dx, dy);
            }
        },
        [this](const MCPanDrag&, MPoint) { update(); });
}

bool CHalvoraView::HandleWindowLevelTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return false;
    // The start values are taken from the document at the press; the move and the release both go
    // through DragWindowTo, which differ only in bRelease.
    return MCDragState<MCWindowLevelDrag>(m_gesture).Step(
        nStep, pt,
        [this, doc](MPoint) {
            if (AppState().m_nMouseTool != kToolWindowLevel)
                return false;
            m_gesture.Begin(MCWindowLevelDrag{doc->GetCurrentWindowCenter(), doc->GetCurrentWindowWidth()});
            return true;
        },
        [this](const MCWindowLevelDrag& drag, MPoint p) { DragWindowTo(drag, p, false); },
        [this](const MCWindowLevelDrag& drag, MPoint p) { DragWindowTo(drag, p, true); });
}

// The new window is worked out from m_ptLast to the mouse point, limited by the start values and
// the current centre and width limits, and scaled by the user's mouse sensitivity. Nothing happens
// without a current frame.
void CHalvoraView::DragWindowTo(const MCWindowLevelDrag& drag, MPoint pt, bool bRelease)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !doc->GetCurrentFrameObject())
        return;
    const MCWindowLevelLimits limits{drag.nStartCenter, drag.nStartWidth, doc->GetCurrentCenterMin(),
        doc->GetCurrentCenterMax(), doc->GetCurrentWidthMax()};
    const MCWindowLevel window
        = WindowLevelFromDrag(m_gesture.m_ptLast, pt, limits, UserOptions().m_nMouseSensitivity);
    if (!bRelease) {
        // The current frame follows the mouse; the reformatted cells too.
        doc->SetCurrentWindowLevel(window.nCenter, window.nWidth);
        RefreshPanoramicImage(doc);
        RefreshParaxialImage(doc);
        repaint();
        return;
    }
    // On release the window goes through ApplyWindowLevel rather than SetCurrentWindowLevel; after
    // the reformatted images are refreshed the OrthoMPR state is reset and a repaint is queued
    // rather than done at once.
    doc->ApplyWindowLevel(window.nCenter, window.nWidth);
    RefreshPanoramicImage(doc);
    RefreshParaxialImage(doc);
    doc->m_series.ResetOrthoMpr();
    update();
}

// The active cell is not checked here; both callers do that first.
void CHalvoraView::ZoomAtCursor(bool bIn)
{
    const int active = GetActiveCell();
    SetCellZoom(GetViewMode(), uint32_t(active), StepToolZoom(GetActiveCellZoom(), bIn), false);
}

// Returns false when the zoom tool is not in in/out mode or the cursor is off any image, and true
// without zooming when there is no active cell. The image point is read before the zoom so the
// cell can be centred on it afterwards.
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

// Mirror of ZoomInAtCursor, stepping the zoom down.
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
    // The drag starts only under the window-zoom mode and where CellFromPoint does not give 0; the
    // rectangle begins with no size at the press point and the marching-ants timer is started.
    return MCDragState<MCZoomWindowDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            if (!IsZoomTool(kZoomWindow) || CellFromPoint(p) == 0)
                return false;
            BeginZoomWindowDrag();
            m_gesture.Begin(MCZoomWindowDrag{{p.x, p.y, p.x, p.y}, 0});
            StartAntsTimer();
            return true;
        },
        [this](MCZoomWindowDrag& drag, MPoint p) {
            // The next timer tick draws the outline.
            if (const MCViewCell* cell = GetActiveCellObject())
                drag.rc = ZoomWindowRect(m_gesture.m_ptLast, p, cell->m_rcDest);
        },
        [this](const MCZoomWindowDrag& drag, MPoint) {
            ReleaseOverlayDCs();
            KillAntsTimer();
            ZoomToWindowRect(drag.rc);
        });
}

// The image point under the cursor at the press stays fixed. Each move changes the zoom from the
// vertical motion since the last step and re-centres on that point; only m_ptLast.y advances, as
// only y is used.
bool CHalvoraView::HandleDynamicZoomTool(int nStep, MPoint pt)
{
    if (!GetDocument())
        return false;
    return MCDragState<MCDynamicZoomDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint) {
            MPoint image;
            if (!IsZoomTool(kZoomDynamic) || !ScreenToImageAtCursor(&image))
                return false;
            m_gesture.Begin(MCDynamicZoomDrag{image});
            return true;
        },
        [this](const MCDynamicZoomDrag& drag, MPoint p) {
            const int active = GetActiveCell();
            if (active < 0 || !GetCell(GetViewMode(), uint32_t(active)))
                return;
            const double zoom = DynamicZoom(GetActiveCellZoom(), m_gesture.m_ptLast.y, p.y);
            SetCellZoom(GetViewMode(), uint32_t(active), zoom, false);
            CentreOnImagePoint(drag.ptImage);
            m_gesture.m_ptLast.y = p.y;
        },
        [this](const MCDynamicZoomDrag&, MPoint) { update(); });
}
