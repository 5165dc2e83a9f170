#include "view/MoveTool.h"

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/MCViewLayout.h"
#include "study/AnnotationLists.h"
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

// The first point of the shape within reach of the image point: an arrow's or
// distance's ends moved by its offset, an angle's three points; -1 for none.
int PointWithin(const MCAnnotation& item, MPoint p)
{
    const bool bAngle = item.GetKind() == kAnnotationAngle;
    const MPoint offset = bAngle ? MPoint{0, 0} : item.GetOffset();
    for (int i = 0; i < (bAngle ? 3 : 2); ++i)
        if (Within(p, Plus(item.GetPoint(i), offset)))
            return i;
    return -1;
}

MCAnnotation* HitAt(const MCActiveAnnotations& annotations, MPoint imagePoint)
{
    const MCAnnotationList* list = annotations.ActiveAnnotationList();
    return list ? list->HitTest(imagePoint) : nullptr;
}

// The list and annotation a key and id name now; null when gone.
MCAnnotationList* ListOf(CHalvoraDoc* doc, const MCAnnotationListKey& key)
{
    AnnotationListOwner owner = AnnotationListOwner::kFrame;
    switch (key.nCell) {
    case kEditCellAxial:
        owner = AnnotationListOwner::kFrame;
        break;
    case kEditCellPanoramic:
        owner = AnnotationListOwner::kPanoramic;
        break;
    case kEditCellParaxial:
        owner = AnnotationListOwner::kParaxial;
        break;
    default:
        return nullptr;
    }
    return doc ? FindAnnotationList(doc->GetSeries(), {owner, key.nFrame, key.nLine, key.nParaxial})
               : nullptr;
}

MCAnnotation* Find(CHalvoraDoc* doc, const MCAnnotationListKey& key, int32_t nId)
{
    const MCAnnotationList* list = ListOf(doc, key);
    return list ? list->FindAnnotation(nId) : nullptr;
}

// Whether a point of a shape of the kind (kAnnotationArrow,
// kAnnotationDistance, kAnnotationAngle) in the active cell's list lies within
// reach of the client point, mapped through the active cell.
bool IsShapePointAt(
    const MCImagePicking& picking, const MCActiveAnnotations& annotations, MPoint pt, int32_t nKind)
{
    const MCAnnotationList* list = annotations.ActiveAnnotationList();
    if (!list || !picking.MapToActiveCell(&pt))
        return false;
    for (const MCAnnotation* item : list->Items())
        if (item->GetKind() == nKind && PointWithin(*item, pt) >= 0)
            return true;
    return false;
}

} // namespace

std::optional<Qt::CursorShape> MCMoveTool::Cursor(bool bOnImage) const
{
    if (!bOnImage)
        return Qt::ArrowCursor;
    return AnnotationAtCursor(m_context, m_picking, m_annotations) ? Qt::OpenHandCursor : Qt::CrossCursor;
}

bool MCMoveTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCAnnotationMove>(gesture)
        || std::holds_alternative<MCAnnotationPointDrag>(gesture);
}

bool MCMoveTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    if (!m_context.Document())
        return false;
    // The point handles win over a grab of the whole annotation.
    return DragPoint(0, pt) || MoveWhole(0, pt);
}

bool MCMoveTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    return MoveWhole(1, pt) || DragPoint(1, pt);
}

bool MCMoveTool::Release(MPoint pt, Qt::KeyboardModifiers)
{
    return MoveWhole(2, pt) || DragPoint(2, pt);
}

bool MCMoveTool::MoveWhole(int nStep, MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCAnnotationMove>(gesture).Step(
        nStep, pt,
        [this, &gesture](MPoint p) {
            MPoint cursor = m_context.Cursor();
            if (!m_picking.MapToImage(&cursor) || !HitAt(m_annotations, cursor) || !m_picking.MapToImage(&p))
                return false;
            MCAnnotation* grabbed = HitAt(m_annotations, p);
            if (!grabbed)
                return false;
            // The drag measures in image pixels of the cell under the mouse.
            gesture.m_ptLast = p;
            // Begun before the snapshot: it is taken without the annotation passes.
            gesture.Begin(MCAnnotationMove{
                ActiveListKey(m_context, m_annotations), grabbed->GetId(), grabbed->GetOffset()});
            m_snapshot.BeginAnnotationSnapshot(*grabbed);
            return true;
        },
        [this, &gesture](MCAnnotationMove& move, MPoint p) {
            MCAnnotation* grabbed = Find(m_context.Document(), move.list, move.nId);
            const MPoint last = gesture.m_ptLast;
            if (grabbed && m_picking.MapToImage(&p) && (p.x != last.x || p.y != last.y)) {
                // Refused when the annotation would leave the image; the
                // next step is still measured from here.
                grabbed->MoveBy(p.x - last.x, p.y - last.y);
                gesture.m_ptLast = p;
                m_context.RepaintLater(); // the snapshot with the annotation passes over it
            }
        },
        [this](const MCAnnotationMove& move, MPoint) {
            CommitMove(move);
            m_snapshot.EndSnapshot();
            m_context.RepaintLater();
        });
}

void MCMoveTool::CommitMove(const MCAnnotationMove& move)
{
    // The new offset becomes one undo step; the record of the previous state
    // goes back to where it was, so that undo returns the annotation there.
    MCAnnotationList* list = ListOf(m_context.Document(), move.list);
    MCAnnotation* grabbed = Find(m_context.Document(), move.list, move.nId);
    if (!grabbed || !list)
        return;
    list->SelectAnnotation(grabbed);
    const MPoint offset = grabbed->GetOffset();
    list->SetSelectedOffset(offset.x, offset.y);
    grabbed->SetOffset(move.ptSavedOffset);
}

bool MCMoveTool::GrabPoint(MPoint pt, int32_t nKind)
{
    if (!IsShapePointAt(m_picking, m_annotations, pt, nKind))
        return false;
    MPoint p = pt;
    m_picking.MapToImage(&p);
    const MCAnnotation* hit = HitAt(m_annotations, p);
    const int point = hit && hit->GetKind() == nKind ? PointWithin(*hit, p) : -1;
    if (point < 0)
        return false;
    MCAnnotationPointDrag drag{ActiveListKey(m_context, m_annotations), hit->GetId(), nKind, point, {}};
    if (nKind == kAnnotationAngle) {
        for (int i = 0; i < 3; ++i)
            drag.ptSaved[i] = hit->GetPoint(i);
    } else {
        // The fixed end, then the grabbed one.
        drag.ptSaved[0] = hit->GetPoint(1 - point);
        drag.ptSaved[1] = hit->GetPoint(point);
    }
    m_context.Gesture().Begin(std::move(drag));
    return true;
}

bool MCMoveTool::DragPoint(int nStep, MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCAnnotationPointDrag>(gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            return GrabPoint(p, kAnnotationArrow) || GrabPoint(p, kAnnotationDistance)
                || GrabPoint(p, kAnnotationAngle);
        },
        [this, &gesture](MCAnnotationPointDrag& drag, MPoint p) {
            MCAnnotation* grabbed = Find(m_context.Document(), drag.list, drag.nId);
            if (!grabbed)
                return;
            if (drag.nKind == kAnnotationAngle) {
                if (!m_picking.MapToImage(&p))
                    return;
                drag.ptSaved[drag.nPoint] = p;
                // Each point set renews the degrees text; the label stays where it is.
                for (int i = 0; i < 3; ++i)
                    grabbed->SetPoint(i, drag.ptSaved[i]);
                m_context.RepaintNow();
                return;
            }
            // The displacement is measured from where the drag began.
            double w = 1.0, h = 1.0;
            m_zoom.ActivePixelSize(&w, &h);
            const double zx = m_zoom.ActiveZoom() * w, zy = m_zoom.ActiveZoom() * h;
            const MPoint offset = grabbed->GetOffset();
            const MPoint origin = gesture.m_ptLast;
            MPoint moved{drag.ptSaved[1].x + int(std::trunc((p.x - origin.x) / zx + 0.5)) + offset.x,
                drag.ptSaved[1].y + int(std::trunc((p.y - origin.y) / zy + 0.5)) + offset.y};
            if (m_picking.ClipToActiveImage(Plus(drag.ptSaved[0], offset), &moved)) {
                grabbed->SetPoint(drag.nPoint, {moved.x - offset.x, moved.y - offset.y});
                m_context.RepaintNow();
            }
        },
        // The annotation stays in its list as dragged.
        [this](const MCAnnotationPointDrag&, MPoint) { m_context.RepaintLater(); });
}
