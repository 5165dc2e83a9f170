// The study view's mouse and keyboard input: which cell a click goes to, the
// button-down, move and button-up handed to the tool whose gesture runs or
// else to the current tool, the tool cursors, Escape and wheel browsing. Qt grabs the mouse
// for the widget while a button is held, so a drag's moves and its release
// arrive also outside the view.

#include "view/CHalvoraView.h"
#include "view/CellMapping.h"

#include "imaging/MCAnnotation.h"
#include "paint/MouseTools.h"
#include "study/CHalvoraDoc.h"
#include "view/AnnotationCommands.h"
#include "view/NavigationMath.h"
#include "view/ViewZoomCommands.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <optional>

namespace {

MPoint EventPoint(const QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

} // namespace

void CHalvoraView::mousePressEvent(QMouseEvent* event)
{
    m_eventCursor = EventPoint(event);
    if (event->button() == Qt::LeftButton) {
        // A drag whose button-up went elsewhere is over.
        if (m_gesture.HoldsButton())
            CancelGesture(GestureEnd::kKeep);
        OnLButtonDown(*m_eventCursor, event->modifiers());
    } else if (event->button() == Qt::RightButton) {
        OnRButtonDown(*m_eventCursor, event->modifiers());
    } else {
        QWidget::mousePressEvent(event);
    }
    emit CommandStatesMayHaveChanged();
}

void CHalvoraView::mouseMoveEvent(QMouseEvent* event)
{
    m_eventCursor = EventPoint(event);
    // The grab was lost (the button came up where this view did not see it):
    // the drag ends before the move can act on it.
    if (m_gesture.HoldsButton() && !(event->buttons() & Qt::LeftButton))
        CancelGesture(GestureEnd::kKeep);
    OnMouseMove(*m_eventCursor, event->modifiers());
}

void CHalvoraView::mouseReleaseEvent(QMouseEvent* event)
{
    m_eventCursor = EventPoint(event);
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(*m_eventCursor, event->modifiers());
    else
        QWidget::mouseReleaseEvent(event);
    emit CommandStatesMayHaveChanged();
}

void CHalvoraView::wheelEvent(QWheelEvent* event)
{
    OnMouseWheel(event->angleDelta().y());
    event->accept();
    emit CommandStatesMayHaveChanged();
}

void CHalvoraView::keyPressEvent(QKeyEvent* event)
{
    OnKeyDown(event->key(), event->modifiers());
    QWidget::keyPressEvent(event);
    emit CommandStatesMayHaveChanged();
}

void CHalvoraView::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as release and press pairs; only the real release counts.
    if (!event->isAutoRepeat())
        OnKeyUp(event->key(), event->modifiers());
    QWidget::keyReleaseEvent(event);
}

void CHalvoraView::leaveEvent(QEvent* event)
{
    // Outside the view only a held button (a drag) still reports positions.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        m_eventCursor.reset();
    QWidget::leaveEvent(event);
}

void CHalvoraView::focusOutEvent(QFocusEvent* event)
{
    // A shape placed click by click waits for the user's return; a drag
    // cannot, its button-up goes to whatever took the focus.
    if (m_gesture.HoldsButton())
        CancelGesture(GestureEnd::kKeep);
    QWidget::focusOutEvent(event);
}

void CHalvoraView::ActivateCell(int nIndex)
{
    MCViewLayout* layout = GetLayout(GetViewMode());
    if (!layout || nIndex < 0 || uint32_t(nIndex) >= GetCellCount())
        return;
    // A shape being drawn in the cell left behind stays there.
    if (nIndex != layout->GetActiveCell())
        FinishNewAnnotation();
    // A cell of the four-frame page is worked on as the current frame, so the
    // tools, the window and the annotations address the frame it shows.
    CHalvoraDoc* doc = GetDocument();
    if (GetViewMode() == kViewModeFourFrames && doc) {
        const int64_t position = int64_t(layout->GetFirstFrame()) + nIndex;
        if (position >= 0 && position < int64_t(doc->GetFrameCount()))
            doc->SetCurrentFrame(uint32_t(position));
    }
    layout->SetActiveCell(nIndex);
    m_pZoom->AnnounceZoom();
    update();
}

void CHalvoraView::OnLButtonDown(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    // A click in another cell only makes it the active one.
    const int index = m_pMapping->CellIndexFromPoint(pt);
    if (index >= 0 && index != GetActiveCell()) {
        ActivateCell(index);
        return;
    }
    if (MCViewTool* tool = CurrentTool())
        tool->Press(pt, modifiers);
}

void CHalvoraView::OnMouseMove(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    if (!GetDocument())
        return;
    SetToolCursor();
    if (MCViewTool* tool = ToolOfGesture(m_gesture.Value()))
        tool->Move(pt, modifiers);
}

void CHalvoraView::OnLButtonUp(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    if (!GetDocument())
        return;
    if (MCViewTool* tool = ToolOfGesture(m_gesture.Value()); tool && tool->Release(pt, modifiers))
        return;
    // No drag outlives its button.
    if (m_gesture.HoldsButton())
        CancelGesture(GestureEnd::kKeep);
}

void CHalvoraView::OnRButtonDown(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    if (!GetDocument())
        return;
    // Of the edit cells only those with an annotation list take a right
    // click; every cell of the other modes shows a frame and does.
    const int index = m_pMapping->CellIndexFromPoint(pt);
    if (index >= 0 && GetViewMode() == kViewModeEdit && !EditCellHasAnnotations(index))
        return;
    if (index >= 0 && index != GetActiveCell()) {
        ActivateCell(index);
        return;
    }
    if (MCViewTool* tool = CurrentTool(); !tool || !tool->RightPress(pt, modifiers))
        Annotations().ShowAnnotationPopup(pt);
}

void CHalvoraView::OnKeyDown(int nKey, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    if (!GetDocument())
        return;
    // Escape ends whatever runs; what was placed goes. Other keys go to the
    // tool whose gesture runs.
    if (nKey == Qt::Key_Escape && !m_gesture.IsIdle())
        CancelGesture(GestureEnd::kDrop);
    else if (MCViewTool* tool = ToolOfGesture(m_gesture.Value()); tool && !m_gesture.IsIdle())
        tool->Key(nKey, true, modifiers);
}

void CHalvoraView::OnKeyUp(int nKey, Qt::KeyboardModifiers modifiers)
{
    m_eventModifiers = modifiers;
    if (MCViewTool* tool = ToolOfGesture(m_gesture.Value()); tool && !m_gesture.IsIdle())
        tool->Key(nKey, false, modifiers);
}

void CHalvoraView::OnMouseWheel(int nDelta)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || nDelta == 0 || doc->GetFrameCount() == 0)
        return;
    doc->SetCurrentFrame(WheelFramePosition(doc->GetCurrentFrame(), nDelta, doc->GetFrameCount()));
}

bool CHalvoraView::SetToolCursor()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return false;
    // Without a file of the current frame every tool shows the arrow.
    const MCViewTool* tool = CurrentTool();
    const std::optional<Qt::CursorShape> shape = !doc->GetCurrentFile() ? Qt::ArrowCursor
        : tool ? tool->Cursor(m_pMapping->CellFromCursor() != 0)
               : std::nullopt;
    if (!shape) {
        unsetCursor();
        return false;
    }
    setCursor(*shape);
    return true;
}
