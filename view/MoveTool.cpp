#include "view/MoveTool.h"

#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/ViewDrawing.h"
#include "study/AnnotationLists.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDragState.h"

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

// The first point of the record within reach of the image point (moved by
// the offset where the offset displaces the points); -1 for none.
int PointWithin(const MCAnnotation& item, MPoint p)
{
    const MPoint offset = item.Shape().bOffsetMovesPoints ? item.GetOffset() : MPoint{0, 0};
    for (int i = 0; i < item.ShapePointCount(); ++i)
        if (Within(p, Plus(item.GetPoint(i), offset)))
            return i;
    return -1;
}

MCAnnotation* HitAt(const MCActiveAnnotations& annotations, MPoint imagePoint)
{
    const MCAnnotationList* list = annotations.ActiveAnnotationList();
    return list ? list->HitItem(imagePoint) : nullptr;
}

// The list and annotation a key and id name now; null when gone.
MCAnnotationList* ListOf(CHalvoraDoc* doc, const MCAnnotationListKey& key)
{
    return doc && key ? FindAnnotationList(doc->GetSeries(), *key) : nullptr;
}

MCAnnotation* Find(CHalvoraDoc* doc, const MCAnnotationListKey& key, int32_t nId)
{
    const MCAnnotationList* list = ListOf(doc, key);
    return list ? list->FindAnnotation(nId) : nullptr;
}

// Whether a point of a record of the kind in the active cell's list lies
// within reach of the client point, mapped through the active cell.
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

// The anchor a point dragged by displacement is kept in the image from: the
// point before it, or the second for the first (the other end of a two-point
// record).
int AnchorOf(int point)
{
    return point > 0 ? point - 1 : 1;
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
            gesture.Begin(MCAnnotationMove{ActiveCellAnnotations(m_context, m_annotations).Id(),
                grabbed->GetId(), grabbed->GetOffset()});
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

bool MCMoveTool::GrabPoint(MPoint pt)
{
    MPoint p = pt;
    m_picking.MapToImage(&p);
    const MCAnnotation* hit = HitAt(m_annotations, p);
    // The record hit has its point within reach, and a record of its kind in
    // the active cell's list has one within reach of the client point.
    if (!hit || !IsShapePointAt(m_picking, m_annotations, pt, hit->GetKind()))
        return false;
    const int point = PointWithin(*hit, p);
    if (point < 0)
        return false;
    const std::span<const MPoint> points = hit->GetPoints();
    m_context.Gesture().Begin(MCAnnotationPointDrag{ActiveCellAnnotations(m_context, m_annotations).Id(),
        hit->GetId(), hit->GetKind(), point, std::vector<MPoint>(points.begin(), points.end())});
    // Begun before the snapshot, as for a whole move.
    m_snapshot.BeginPointDragSnapshot();
    return true;
}

bool MCMoveTool::DragPoint(int nStep, MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    return MCDragState<MCAnnotationPointDrag>(gesture).Step(
        nStep, pt, [this](MPoint p) { return GrabPoint(p); },
        [this, &gesture](MCAnnotationPointDrag& drag, MPoint p) {
            MCAnnotation* grabbed = Find(m_context.Document(), drag.list, drag.nId);
            if (!grabbed || size_t(drag.nPoint) >= drag.saved.size())
                return;
            const MCAnnotationShape& shape = grabbed->Shape();
            const MPoint offset = shape.bOffsetMovesPoints ? grabbed->GetOffset() : MPoint{0, 0};
            if (shape.pointDrag == MCPointDrag::kToCursor) {
                if (!m_picking.MapToImage(&p))
                    return;
                drag.saved[size_t(drag.nPoint)] = {p.x - offset.x, p.y - offset.y};
                // Each point set renews what the record derives from its
                // points (an angle's degrees); a label box stays where it is.
                for (size_t i = 0; i < drag.saved.size(); ++i)
                    grabbed->SetPoint(int(i), drag.saved[i]);
                m_context.RepaintNow();
                return;
            }
            // The displacement is measured from where the drag began, the
            // point kept in the image along the line from its anchor.
            const size_t anchor = size_t(AnchorOf(drag.nPoint));
            if (anchor >= drag.saved.size())
                return;
            double w = 1.0, h = 1.0;
            m_zoom.ActivePixelSize(&w, &h);
            const double zx = m_zoom.ActiveZoom() * w, zy = m_zoom.ActiveZoom() * h;
            const MPoint start = drag.saved[size_t(drag.nPoint)];
            const MPoint origin = gesture.m_ptLast;
            MPoint moved{start.x + RoundHalfUp((p.x - origin.x) / zx) + offset.x,
                start.y + RoundHalfUp((p.y - origin.y) / zy) + offset.y};
            if (m_picking.ClipToActiveImage(Plus(drag.saved[anchor], offset), &moved)) {
                grabbed->SetPoint(drag.nPoint, {moved.x - offset.x, moved.y - offset.y});
                m_context.RepaintNow();
            }
        },
        // The annotation stays in its list as dragged.
        [this](const MCAnnotationPointDrag&, MPoint) {
            m_snapshot.EndSnapshot();
            m_context.RepaintLater();
        });
}
