/*
 * Pan, window/level and zoom tools, each stepping its own gesture kind through MCDragState: a
 * begin callback starts the gesture, and returning false leaves the press unclaimed; a move
 * callback updates from the gesture's m_ptLast; a release callback finishes. Owns names the kinds
 * a tool answers for, and Cursor checks the running gesture before the idle shape. Pan and dynamic
 * zoom advance m_ptLast as they go, while window/level and the zoom window keep it as the drag's
 * origin.
 */
#include "view/NavigationTool.h"

#include "paint/MCViewCell.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/BuildMessages.h"
#include "view/MCDragState.h"
#include "view/NavigationMath.h"

// ---- pan ------------------------------------------------------------------------------

bool MCPanTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCPanDrag>(gesture);
}

std::optional<Qt::CursorShape> MCPanTool::Cursor(bool bOnImage) const
{
    if (m_context.Gesture().Is<MCPanDrag>())
        return Qt::ClosedHandCursor;
    return MCDragTool::Cursor(bOnImage);
}

bool MCPanTool::Step(int nStep, MPoint pt, Qt::KeyboardModifiers)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCPanDrag>(gesture).Step(
        nStep, pt,
        [&gesture](MPoint) {
            // Pan begins wherever the press lands, without an image check.
            gesture.Begin(MCPanDrag{});
            return true;
        },
        [this, &gesture](MCPanDrag&, MPoint p) {
            int dx = 0, dy = 0;
            double w = 1.0, h = 1.0;
            m_zoom.ActivePixelSize(&w, &h);
            const double z = m_zoom.ActiveZoom();
            // One image pixel spans zoom x pixel size screen pixels; while PanStep returns false
            // m_ptLast stays put, so slow moves add up.
            if (PanStep(gesture.m_ptLast, p, z * w, z * h, &dx, &dy)) {
                gesture.m_ptLast = p;
                m_zoom.ScrollActiveCell(dx, dy);
            }
        },
        [this](const MCPanDrag&, MPoint) { m_context.RepaintLater(); });
}

// ---- window/level ---------------------------------------------------------------------

bool MCWindowLevelTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCWindowLevelDrag>(gesture);
}

std::optional<Qt::CursorShape> MCWindowLevelTool::Cursor(bool bOnImage) const
{
    return bOnImage || m_context.Gesture().Is<MCWindowLevelDrag>() ? Qt::SizeAllCursor : Qt::ArrowCursor;
}

bool MCWindowLevelTool::Step(int nStep, MPoint pt, Qt::KeyboardModifiers modifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCWindowLevelDrag>(gesture).Step(
        nStep, pt,
        [doc, &gesture](MPoint) {
            // The window at the press is kept in the gesture, so every move is computed from it
            // rather than from the previous move.
            gesture.Begin(MCWindowLevelDrag{doc->GetCurrentWindowCenter(), doc->GetCurrentWindowWidth()});
            return true;
        },
        [this](const MCWindowLevelDrag& drag, MPoint p) { DragWindowTo(drag, p, false, false); },
        [this, modifiers](const MCWindowLevelDrag& drag, MPoint p) {
            // Only the release reads Control; moves always pass false.
            DragWindowTo(drag, p, true, modifiers.testFlag(Qt::ControlModifier));
        });
}

void MCWindowLevelTool::DragWindowTo(
    const MCWindowLevelDrag& drag, MPoint pt, bool bRelease, bool bCurrentFrameOnly)
{
    CHalvoraDoc* doc = m_context.Document();
    if (!doc || !doc->GetCurrentFrameObject())
        return;
    const MCWindowLevelLimits limits{drag.nStartCenter, drag.nStartWidth, doc->GetCurrentCenterMin(),
        doc->GetCurrentCenterMax(), doc->GetCurrentWidthMax()};
    // m_ptLast is never advanced here, so it stays the drag's origin and the window follows the
    // total displacement.
    const MCWindowLevel window
        = WindowLevelFromDrag(m_context.Gesture().m_ptLast, pt, limits, UserOptions().m_nMouseSensitivity);
    if (!bRelease) {
        // The current frame follows the mouse; the reformatted cells too.
        doc->SetCurrentWindowLevel(window.nCenter, window.nWidth);
        m_reformatted.RefreshReformattedWindow();
        m_context.RepaintNow();
        return;
    }
    // The release applies the window by the document's rule, resets the OrthoMPR and reports its
    // build status after queueing the repaint.
    doc->ApplyWindowLevel(window.nCenter, window.nWidth, bCurrentFrameOnly);
    m_reformatted.RefreshReformattedWindow();
    const MCBuildStatus status = doc->GetSeries().ResetOrthoMpr();
    m_context.RepaintLater();
    ShowBuildMessages(status);
}

// ---- zoom -----------------------------------------------------------------------------

bool MCZoomTool::Press(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    // In the in/out mode a press zooms at once and starts no drag.
    if (m_nZoomMode == kZoomInOut)
        return ZoomAtCursor(true);
    return MCDragTool::Press(pt, modifiers);
}

bool MCZoomTool::RightPress(MPoint, Qt::KeyboardModifiers)
{
    return m_nZoomMode == kZoomInOut && ZoomAtCursor(false);
}

bool MCZoomTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCZoomWindowDrag>(gesture)
        || std::holds_alternative<MCDynamicZoomDrag>(gesture);
}

std::optional<Qt::CursorShape> MCZoomTool::Cursor(bool bOnImage) const
{
    const MCViewGesture& gesture = m_context.Gesture();
    if (gesture.Is<MCZoomWindowDrag>())
        return Qt::SizeFDiagCursor;
    if (gesture.Is<MCDynamicZoomDrag>())
        return Qt::SizeVerCursor;
    if (!bOnImage)
        return Qt::ArrowCursor;
    return m_nZoomMode == kZoomWindow ? Qt::SizeFDiagCursor : Qt::SizeVerCursor;
}

bool MCZoomTool::Step(int nStep, MPoint pt, Qt::KeyboardModifiers)
{
    // Each begin callback checks the mode, so at most one of the two drags starts.
    return ZoomWindow(nStep, pt) || DynamicZoom(nStep, pt);
}

bool MCZoomTool::ZoomAtCursor(bool bIn)
{
    if (!m_context.Document())
        return false;
    MPoint pt;
    // No image point under the cursor leaves the press unclaimed; with no active cell mapping the
    // press is claimed without zooming.
    if (!m_picking.MapCursorToImage(&pt))
        return false;
    if (!m_picking.ActiveCellMapping())
        return true;
    m_zoom.SetActiveZoom(StepToolZoom(m_zoom.ActiveZoom(), bIn));
    // The image point was taken before the zoom changed, so the point clicked ends up centred.
    m_zoom.CentreOnImagePoint(pt);
    return true;
}

bool MCZoomTool::ZoomWindow(int nStep, MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCZoomWindowDrag>(gesture).Step(
        nStep, pt,
        [this, &gesture](MPoint p) {
            // The zoom window starts only in its mode and only on the image; its rectangle begins
            // as the press point alone.
            if (m_nZoomMode != kZoomWindow || !m_picking.IsOnImage(p))
                return false;
            m_snapshot.BeginZoomWindowSnapshot();
            gesture.Begin(MCZoomWindowDrag{{p.x, p.y, p.x, p.y}, 0});
            return true;
        },
        [this, &gesture](MCZoomWindowDrag& drag, MPoint p) {
            // The next timer tick draws the outline.
            if (const MCViewCell* cell = m_picking.ActiveCellMapping())
                drag.rc = ZoomWindowRect(gesture.m_ptLast, p, cell->GetDest());
        },
        [this](const MCZoomWindowDrag& drag, MPoint) {
            // The rectangle used is the last one a move computed; a release with no move zooms to
            // the single press point.
            m_snapshot.EndSnapshot();
            m_zoom.ZoomToWindowRect(drag.rc);
        });
}

bool MCZoomTool::DynamicZoom(int nStep, MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCDynamicZoomDrag>(gesture).Step(
        nStep, pt,
        [this, &gesture](MPoint) {
            MPoint image;
            if (m_nZoomMode != kZoomDynamic || !m_picking.MapCursorToImage(&image))
                return false;
            // Kept for the whole drag: the image point under the cursor at the press, on which
            // each move centres.
            gesture.Begin(MCDynamicZoomDrag{image});
            return true;
        },
        [this, &gesture](const MCDynamicZoomDrag& drag, MPoint p) {
            if (!m_picking.ActiveCellMapping())
                return;
            // Example: from a zoom of 1.0, 10 pixels up gives 1.0 + 10 x 0.02 = 1.2; m_ptLast.y
            // then moves on, so each step adds only the new motion.
            m_zoom.SetActiveZoom(::DynamicZoom(m_zoom.ActiveZoom(), gesture.m_ptLast.y, p.y));
            m_zoom.CentreOnImagePoint(drag.ptImage);
            gesture.m_ptLast.y = p.y;
        },
        [this](const MCDynamicZoomDrag&, MPoint) { m_context.RepaintLater(); });
}
