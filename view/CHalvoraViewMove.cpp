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

// Within tests a square box, not a circle: with q at (13,7), p at (10,10) is within and p at
// (14,10) is not; the subtraction is done in 64 bits.
constexpr int kGrabTolerance = 3; // image pixels, on both axes

bool Within(MPoint p, MPoint q)
{
    return std::abs(int64_t(p.x) - q.x) <= kGrabTolerance && std::abs(int64_t(p.y) - q.y) <= kGrabTolerance;
}

// Used to add an annotation's m_ptOffset to one of its stored points, giving the point where it is
// drawn.
MPoint Plus(MPoint p, MPoint by)
{
    return {p.x + by.x, p.y + by.y};
}

} // namespace

// Kind of the annotation hit at the point, or 0 when nothing is hit; the Is…AtPoint and
// Is…AtCursor checks below only compare this with one kind.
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

// The screen point is mapped into the active cell's image, then every annotation of nKind is
// tested at both ends, each taken as its stored point plus m_ptOffset. Example: an end stored at
// (100,50) with offset (5,0) shows at (105,50), so a point mapping to (107,48) finds it.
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

// Like IsLineEndAtPoint, but it tests all three points of every angle and compares them without
// adding m_ptOffset.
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

// The active list is named by indices, so later drag steps can look it up again with
// AnnotationListOf. The display position of the current frame is turned into a frame index through
// m_frameOrder, and only for the axial cell; line and paraxial indices are filled whatever the
// cell. Without a document the key keeps its default values.
MCAnnotationListKey CHalvoraView::ActiveAnnotationListKey() const
{
    MCAnnotationListKey key;
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return key;
    key.nCell = GetAnnotationCell();
    const MCSeriesVolume& series = doc->m_series;
    const uint32_t position = doc->GetCurrentFrame();
    if (key.nCell == kEditCellAxial && position < series.m_frameOrder.size())
        key.nFrame = series.m_frameOrder[position].m_nFrameIndex;
    key.nLine = series.m_panoramicLines.m_nCurrent;
    if (const MCPanoramicLine* line = series.m_panoramicLines.GetCurrent())
        key.nParaxial = line->m_paraxials.m_nCurrent;
    return key;
}

// Every index is range-checked and a null entry gives null. nFrame indexes m_frames directly, as
// it holds a frame index, not a display position. Every other cell needs a valid line; the
// panoramic cell gets the line's list, the paraxial cell needs a valid paraxial index too, and any
// other cell gets null.
MCAnnotationList* CHalvoraView::AnnotationListOf(const MCAnnotationListKey& key) const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return nullptr;
    MCSeriesVolume& series = doc->m_series;
    if (key.nCell == kEditCellAxial) {
        if (key.nFrame < 0 || size_t(key.nFrame) >= series.m_frames.size()
            || !series.m_frames[size_t(key.nFrame)])
            return nullptr;
        return &series.m_frames[size_t(key.nFrame)]->m_annotations;
    }
    MCPanoramicLineList& lines = series.m_panoramicLines;
    if (key.nLine < 0 || key.nLine >= lines.GetCount() || !lines.m_lines[size_t(key.nLine)])
        return nullptr;
    MCPanoramicLine& line = *lines.m_lines[size_t(key.nLine)];
    if (key.nCell == kEditCellPanoramic)
        return &line.m_annotations;
    if (key.nCell != kEditCellParaxial || key.nParaxial < 0 || key.nParaxial >= line.m_paraxials.GetCount())
        return nullptr;
    MCLineSegment* paraxial = line.m_paraxials.m_segments[size_t(key.nParaxial)].get();
    return paraxial ? &paraxial->m_annotations : nullptr;
}

// Linear search for the first annotation with this id; null items are skipped, and an unresolvable
// key or unknown id gives null.
MCAnnotation* CHalvoraView::FindAnnotation(const MCAnnotationListKey& key, int32_t nId) const
{
    const MCAnnotationList* list = AnnotationListOf(key);
    if (!list)
        return nullptr;
    for (MCAnnotation* item : list->Items())
        if (item && item->m_nId == nId)
            return item;
    return nullptr;
}

// Works only under the move-annotation tool. The first callback starts the gesture when an
// annotation is grabbed, the second moves it by each mouse step, and the third commits the move
// and repaints.
bool CHalvoraView::HandleMoveTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    return MCDragState<MCAnnotationMove>(m_gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            // There must be an annotation under the cursor and the press point must map into an
            // image; the grabbed annotation is then the one hit at that image point.
            if (!AnnotationAtCursor() || !ScreenToImageAtPoint(&p))
                return false;
            MCAnnotation* grabbed = HitTestAnnotation(p);
            if (!grabbed)
                return false;
            // The drag measures in image pixels of the cell under the mouse.
            m_gesture.m_ptLast = p;
            // Begun before the snapshot: it is taken without the annotation passes.
            m_gesture.Begin(MCAnnotationMove{ActiveAnnotationListKey(), grabbed->m_nId, grabbed->m_ptOffset});
            // Called after Begin, so the annotation is already counted as moving when the drag
            // starts (see the comment above).
            BeginAnnotationDrag(*grabbed);
            return true;
        },
        [this](MCAnnotationMove& move, MPoint p) {
            // The annotation is looked up again from the stored key and id on every step, so one
            // that is gone by now is just not moved. Example: last (40,40) and now (43,38) ask for
            // MoveBy(3,-2) and make (43,38) the new last point.
            MCAnnotation* grabbed = FindAnnotation(move.list, move.nId);
            const MPoint last = m_gesture.m_ptLast;
            if (grabbed && ScreenToImageAtPoint(&p) && (p.x != last.x || p.y != last.y)) {
                // Refused when the annotation would leave the image; the
                // next step is still measured from here.
                grabbed->MoveBy(p.x - last.x, p.y - last.y);
                m_gesture.m_ptLast = p;
                update(); // the snapshot with the annotation passes over it
            }
        },
        [this](const MCAnnotationMove& move, MPoint) {
            // The move is committed before the overlay device contexts are released and a repaint
            // is queued.
            CommitAnnotationMove(move);
            ReleaseOverlayDCs();
            update();
        });
}

void CHalvoraView::CommitAnnotationMove(const MCAnnotationMove& move)
{
    // The new offset becomes one undo step; the record of the previous state
    // goes back to where it was, so that undo returns the annotation there.
    MCAnnotationList* list = AnnotationListOf(move.list);
    MCAnnotation* grabbed = FindAnnotation(move.list, move.nId);
    if (!grabbed || !list)
        return;
    // Selection is made exclusive: the grabbed annotation ends up as the only selected item, and
    // the list is then handed its offset.
    for (MCAnnotation* item : list->Items())
        item->m_bSelected = item == grabbed ? 1 : 0;
    const MPoint offset = grabbed->m_ptOffset;
    list->SetSelectedOffset(offset.x, offset.y);
    // Example: an offset saved as (0,0) and dragged to (12,5) gives the list (12,5), and the
    // annotation's own field goes back to (0,0).
    grabbed->m_ptOffset = move.ptSavedOffset;
}

bool CHalvoraView::HandleMoveLinePoint(int nStep, MPoint pt, int32_t nKind)
{
    if (!GetDocument() || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    // Each kind's handler steps only its own drags.
    const MCAnnotationPointDrag* running = m_gesture.Get<MCAnnotationPointDrag>();
    // A step other than 0 is passed on only while a point drag of this very kind is running; step
    // 0 may start a new one.
    if (nStep != 0 && (!running || running->nKind != nKind))
        return false;
    return MCDragState<MCAnnotationPointDrag>(m_gesture).Step(
        nStep, pt,
        [this, nKind](MPoint p) {
            if (!IsLineEndAtPoint(p, nKind))
                return false;
            ScreenToImageAtPoint(&p);
            const MCAnnotation* hit = HitTestAnnotation(p);
            if (!hit || hit->m_nKind != nKind)
                return false;
            const MPoint start = hit->GetPoint(0), end = hit->GetPoint(1);
            MCAnnotationPointDrag drag{ActiveAnnotationListKey(), hit->m_nId, nKind, 0, {}};
            // When both ends are within tolerance, as on a very short line, end 0 is taken.
            if (Within(p, Plus(start, hit->m_ptOffset)))
                drag.nPoint = 0;
            else if (Within(p, Plus(end, hit->m_ptOffset)))
                drag.nPoint = 1;
            else
                return false;
            // ptSaved[0] keeps the fixed end and ptSaved[1] the dragged end, both as stored,
            // without the offset; for nPoint 1 that is start then end.
            drag.ptSaved[0] = drag.nPoint == 0 ? end : start;
            drag.ptSaved[1] = drag.nPoint == 0 ? start : end;
            m_gesture.Begin(std::move(drag));
            return true;
        },
        [this](MCAnnotationPointDrag& drag, MPoint p) {
            MCAnnotation* grabbed = FindAnnotation(drag.list, drag.nId);
            if (!grabbed)
                return;
            // The displacement is measured from where the drag began.
            const double z = GetActiveCellZoom();
            const MPoint offset = grabbed->m_ptOffset;
            const MPoint origin = m_gesture.m_ptLast;
            // The screen move from the drag origin is divided by the zoom and rounded with trunc(x
            // + 0.5), then added to the dragged end's saved position and the offset. Example: zoom
            // 2, origin (100,100), mouse (111,106), saved end (50,60), offset (2,0): 5.5 gives 6
            // and 3 gives 3, so moved is (58,63).
            MPoint moved{drag.ptSaved[1].x + int(std::trunc((p.x - origin.x) / z + 0.5)) + offset.x,
                drag.ptSaved[1].y + int(std::trunc((p.y - origin.y) / z + 0.5)) + offset.y};
            // The candidate is only stored, with the offset taken off again, when
            // ClipLineEndToImage accepts it against the fixed end's drawn position; otherwise the
            // end stays where it was.
            if (ClipLineEndToImage(Plus(drag.ptSaved[0], offset), &moved)) {
                grabbed->SetPoint(drag.nPoint, {moved.x - offset.x, moved.y - offset.y});
                repaint();
            }
        },
        [this](const MCAnnotationPointDrag&, MPoint) { EndPointDrag(); });
}

void CHalvoraView::EndPointDrag()
{
    // The annotation stays in its list as dragged.
    update();
}

bool CHalvoraView::HandleMoveArrowPoint(int nStep, MPoint pt)
{
    return HandleMoveLinePoint(nStep, pt, kAnnotationArrow);
}

bool CHalvoraView::HandleMoveDistancePoint(int nStep, MPoint pt)
{
    return HandleMoveLinePoint(nStep, pt, kAnnotationDistance);
}

// Like HandleMoveLinePoint, but for the three points of an angle, and the dragged point follows
// the mouse's image position directly rather than a rounded delta.
bool CHalvoraView::HandleMoveAnglePoint(int nStep, MPoint pt)
{
    if (!GetDocument() || AppState().m_nMouseTool != kToolMoveAnnotation)
        return false;
    const MCAnnotationPointDrag* running = m_gesture.Get<MCAnnotationPointDrag>();
    if (nStep != 0 && (!running || running->nKind != kAnnotationAngle))
        return false;
    return MCDragState<MCAnnotationPointDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            if (!IsAngleVertexAtPoint(p))
                return false;
            ScreenToImageAtPoint(&p);
            const MCAnnotation* hit = HitTestAnnotation(p);
            if (!hit || hit->m_nKind != kAnnotationAngle)
                return false;
            MCAnnotationPointDrag drag{ActiveAnnotationListKey(), hit->m_nId, kAnnotationAngle, -1, {}};
            // All three points are kept, and the first one within tolerance is the one dragged;
            // the comparison uses the stored points without the offset.
            for (int i = 0; i < 3; ++i) {
                drag.ptSaved[i] = hit->GetPoint(i);
                if (drag.nPoint < 0 && Within(p, drag.ptSaved[i]))
                    drag.nPoint = i;
            }
            if (drag.nPoint < 0)
                return false;
            m_gesture.Begin(std::move(drag));
            return true;
        },
        [this](MCAnnotationPointDrag& drag, MPoint p) {
            MCAnnotation* grabbed = FindAnnotation(drag.list, drag.nId);
            if (!grabbed || !ScreenToImageAtPoint(&p))
                return;
            // Only the dragged point takes the new image position, but all three are set again on
            // the annotation.
            drag.ptSaved[drag.nPoint] = p;
            // Each point set renews the degrees text; the label stays where it is.
            for (int i = 0; i < 3; ++i)
                grabbed->SetPoint(i, drag.ptSaved[i]);
            repaint();
        },
        [this](const MCAnnotationPointDrag&, MPoint) { EndPointDrag(); });
}
