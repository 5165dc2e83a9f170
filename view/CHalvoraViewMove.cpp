// The move tool of the study view: a drag grabs one end of an arrow or
// distance, one point of an angle, or else the whole annotation under the
// click, in the annotation list of the active cell.

#include "view/CHalvoraView.h"

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDragState.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kGrabTolerance = 3; // image pixels, on both axes

bool Within(MPoint p, MPoint q)
{
    return std::abs(int64_t(p.x) - q.x) <= kGrabTolerance && std::abs(int64_t(p.y) - q.y) <= kGrabTolerance;
}

MPoint Plus(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

} // namespace

int32_t CHalvoraView::KindAtPoint(MPoint imagePoint) const
{
    const MCAnnotation* hit = HitTestAnnotation(imagePoint);
    return hit ? hit->m_nKind : 0;
}

int32_t CHalvoraView::KindAtCursor() const
{
    const MCAnnotation* hit = AnnotationAtCursor();
    return hit ? hit->m_nKind : 0;
}

bool CHalvoraView::IsTextAtPoint(MPoint imagePoint) const
{
    return KindAtPoint(imagePoint) == kAnnotationText;
}
bool CHalvoraView::IsArrowAtPoint(MPoint imagePoint) const
{
    return KindAtPoint(imagePoint) == kAnnotationArrow;
}
bool CHalvoraView::IsDistanceAtPoint(MPoint imagePoint) const
{
    return KindAtPoint(imagePoint) == kAnnotationDistance;
}
bool CHalvoraView::IsAngleAtPoint(MPoint imagePoint) const
{
    return KindAtPoint(imagePoint) == kAnnotationAngle;
}
bool CHalvoraView::IsTextAtCursor() const
{
    return KindAtCursor() == kAnnotationText;
}
bool CHalvoraView::IsArrowAtCursor() const
{
    return KindAtCursor() == kAnnotationArrow;
}
bool CHalvoraView::IsDistanceAtCursor() const
{
    return KindAtCursor() == kAnnotationDistance;
}
bool CHalvoraView::IsAngleAtCursor() const
{
    return KindAtCursor() == kAnnotationAngle;
}

bool CHalvoraView::IsLineEndAtPoint(MPoint pt, int32_t nKind) const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    if (!list || GetActiveCell() < 0)
        return false;
    MPoint p = pt;
    ScreenToImage(uint32_t(GetActiveCell()), &p);
    for (const MCAnnotation* item : list->Items()) {
        if (item->m_nKind != nKind)
            continue;
        if (Within(p, Plus(item->GetPoint(0), item->m_ptOffset))
            || Within(p, Plus(item->GetPoint(1), item->m_ptOffset)))
            return true;
    }
    return false;
}

bool CHalvoraView::IsArrowEndAtPoint(MPoint pt) const
{
    return IsLineEndAtPoint(pt, kAnnotationArrow);
}
bool CHalvoraView::IsDistanceEndAtPoint(MPoint pt) const
{
    return IsLineEndAtPoint(pt, kAnnotationDistance);
}

bool CHalvoraView::IsAngleVertexAtPoint(MPoint pt) const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    if (!list || GetActiveCell() < 0)
        return false;
    MPoint p = pt;
    ScreenToImage(uint32_t(GetActiveCell()), &p);
    for (const MCAnnotation* item : list->Items()) {
        if (item->m_nKind != kAnnotationAngle)
            continue;
        for (int i = 0; i < 3; ++i) {
            if (Within(p, item->GetPoint(i)))
                return true;
        }
    }
    return false;
}

bool CHalvoraView::HandleMoveTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    return MCDragState(m_bMovingAnnotation, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint p) {
                if (!AnnotationAtCursor() || !ScreenToImageAtPoint(&p))
                    return false;
                // The drag measures in image pixels of the cell under the mouse.
                m_ptLastMouse = p;
                m_pNewAnnotation = HitTestAnnotation(p);
                if (!m_pNewAnnotation)
                    return false;
                // Set before the snapshot: it is taken without the annotation passes.
                m_bMovingAnnotation = true;
                BeginAnnotationDrag();
                m_ptSavedOffset = m_pNewAnnotation->m_ptOffset;
                return true;
            },
            [this](MPoint p) {
                if (m_pNewAnnotation && ScreenToImageAtPoint(&p)
                    && (p.x != m_ptLastMouse.x || p.y != m_ptLastMouse.y)) {
                    // Refused when the annotation would leave the image; the
                    // next step is still measured from here.
                    m_pNewAnnotation->MoveBy(p.x - m_ptLastMouse.x, p.y - m_ptLastMouse.y);
                    m_ptLastMouse = p;
                    update(); // the snapshot with the annotation passes over it
                }
            },
            [this, doc](MPoint) {
                CommitAnnotationMove(*doc);
                m_pNewAnnotation = nullptr;
                ReleaseOverlayDCs();
                update();
            });
}

void CHalvoraView::CommitAnnotationMove(CHalvoraDoc& doc)
{
    // The new offset becomes one undo step; the record of the previous state
    // goes back to where it was, so that undo returns the annotation there.
    MCAnnotation* grabbed = m_pNewAnnotation;
    MCAnnotationList* list = GetActiveAnnotationList();
    if (!grabbed || !list || (GetAnnotationCell() == kEditCellAxial && !doc.GetCurrentFrameObject()))
        return;
    bool bInList = false;
    for (MCAnnotation* item : list->Items()) {
        item->m_bSelected = item == grabbed ? 1 : 0;
        bInList = bInList || item == grabbed;
    }
    if (bInList) {
        const MPoint offset = grabbed->m_ptOffset;
        list->SetSelectedOffset(offset.x, offset.y);
        grabbed->m_ptOffset = m_ptSavedOffset;
    }
}

bool CHalvoraView::HandleMoveLinePoint(int nStep, MPoint pt, int32_t nKind, bool& bDragging)
{
    if (!GetDocument() || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    return MCDragState(bDragging, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this, nKind](MPoint p) {
                if (!IsLineEndAtPoint(p, nKind))
                    return false;
                ScreenToImageAtPoint(&p);
                MCAnnotation* hit = HitTestAnnotation(p);
                if (!hit || hit->m_nKind != nKind)
                    return false;
                const MPoint start = hit->GetPoint(0), end = hit->GetPoint(1);
                if (Within(p, Plus(start, hit->m_ptOffset)))
                    m_nGrabbedPoint = 0;
                else if (Within(p, Plus(end, hit->m_ptOffset)))
                    m_nGrabbedPoint = 1;
                else
                    return false;
                m_ptSaved[0] = m_nGrabbedPoint == 0 ? end : start;
                m_ptSaved[1] = m_nGrabbedPoint == 0 ? start : end;
                m_pNewAnnotation = hit;
                return true;
            },
            [this](MPoint p) {
                if (!m_pNewAnnotation)
                    return;
                // The displacement is measured from where the drag began.
                const double z = GetActiveCellZoom();
                const MPoint offset = m_pNewAnnotation->m_ptOffset;
                MPoint moved{m_ptSaved[1].x + int(std::trunc((p.x - m_ptLastMouse.x) / z + 0.5)) + offset.x,
                    m_ptSaved[1].y + int(std::trunc((p.y - m_ptLastMouse.y) / z + 0.5)) + offset.y};
                if (ClipLineEndToImage(Plus(m_ptSaved[0], offset), &moved)) {
                    m_pNewAnnotation->SetPoint(m_nGrabbedPoint, {moved.x - offset.x, moved.y - offset.y});
                    repaint();
                }
            },
            [this](MPoint) { EndPointDrag(); });
}

void CHalvoraView::EndPointDrag()
{
    // The annotation stays in its list as dragged.
    m_pNewAnnotation = nullptr;
    update();
}

bool CHalvoraView::HandleMoveArrowPoint(int nStep, MPoint pt)
{
    return HandleMoveLinePoint(nStep, pt, kAnnotationArrow, m_bDraggingArrowPoint);
}

bool CHalvoraView::HandleMoveDistancePoint(int nStep, MPoint pt)
{
    return HandleMoveLinePoint(nStep, pt, kAnnotationDistance, m_bDraggingDistancePoint);
}

bool CHalvoraView::HandleMoveAnglePoint(int nStep, MPoint pt)
{
    if (!GetDocument() || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    return MCDragState(m_bDraggingAnglePoint, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint p) {
                if (!IsAngleVertexAtPoint(p))
                    return false;
                ScreenToImageAtPoint(&p);
                MCAnnotation* hit = HitTestAnnotation(p);
                if (!hit || hit->m_nKind != kAnnotationAngle)
                    return false;
                m_nGrabbedPoint = -1;
                for (int i = 0; i < 3; ++i) {
                    m_ptSaved[i] = hit->GetPoint(i);
                    if (m_nGrabbedPoint < 0 && Within(p, m_ptSaved[i]))
                        m_nGrabbedPoint = i;
                }
                if (m_nGrabbedPoint < 0)
                    return false;
                m_pNewAnnotation = hit;
                return true;
            },
            [this](MPoint p) {
                if (!m_pNewAnnotation || !ScreenToImageAtPoint(&p))
                    return;
                m_ptSaved[m_nGrabbedPoint] = p;
                // Each point set renews the degrees text; the label stays where it is.
                for (int i = 0; i < 3; ++i)
                    m_pNewAnnotation->SetPoint(i, m_ptSaved[i]);
                repaint();
            },
            [this](MPoint) { EndPointDrag(); });
}
