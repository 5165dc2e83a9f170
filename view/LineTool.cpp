/*
 * Carries out the dental line tools on the view's axial cell. Each tool keeps its running gesture
 * as one alternative of the context's gesture variant, and Owns tells which tool that alternative
 * belongs to. Every event first goes through TakeEvent, which needs a document. It ends a paraxial
 * drawing left behind when the current panoramic line changed. Client points are mapped into the
 * axial image and the segments are edited there. The reformatted cells (panoramic and paraxial
 * images) and the view are refreshed after each edit, at once while stretching and later
 * otherwise. The drawn line or segment is moved out of the gesture before Take ends it, and only
 * then is it placed in the document.
 */
#include "view/LineTool.h"

#include "imaging/MCImage.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"
#include "view/LineGeometry.h"
#include "view/MCDragState.h"

#include <Qt>

#include <cstdlib>

namespace {

// Hit tolerance of segment and paraxial end points, image pixels per axis.
constexpr int32_t kEndPointTolerance = 3;
// Hit tolerance of the live paraxial's handle.
constexpr int32_t kHandleTolerance = 5;

// SegmentOfDrag for a document or a read-only one.
template <typename Doc> MCLineSegment* FindSegmentOfDrag(Doc* pDoc, const MCSegmentEndDrag& drag)
{
    if (!pDoc)
        return nullptr;
    // The drag names its line by index, not by pointer. A line removed since the grab yields null
    // here instead of a stale object.
    const MCPanoramicLine* line = pDoc->GetPanoramicLines().At(drag.nLine);
    if (!line)
        return nullptr;
    // bParaxial picks which list nSegment indexes: the line's paraxials or its panoramic segments.
    const auto segments = drag.bParaxial ? line->Paraxials().Items() : line->Segments();
    // Negative indices, such as the -1 a popup keeps when no end was grabbed, and indices past the
    // end both give null.
    if (drag.nSegment < 0 || size_t(drag.nSegment) >= segments.size())
        return nullptr;
    return segments[size_t(drag.nSegment)].get();
}

} // namespace

// The non-const and const overloads share the template, so both look the segment up the same way.
MCLineSegment* SegmentOfDrag(CHalvoraDoc* pDoc, const MCSegmentEndDrag& drag)
{
    return FindSegmentOfDrag(pDoc, drag);
}

const MCLineSegment* SegmentOfDrag(const CHalvoraDoc* pDoc, const MCSegmentEndDrag& drag)
{
    return FindSegmentOfDrag(pDoc, drag);
}

bool IsOnItsLine(const CHalvoraDoc& doc, const MCParaxialDrawing& drawing)
{
    return drawing.nLine == doc.GetPanoramicLines().GetCurrentIndex();
}

// ---- the shared base ------------------------------------------------------------

bool MCLineTool::TakeEvent()
{
    CHalvoraDoc* doc = m_context.Document();
    if (!doc)
        return false;
    const MCParaxialDrawing* drawing = m_context.Gesture().Get<MCParaxialDrawing>();
    // The stale drawing is dropped, but true is still returned, so the tool goes on with the event
    // and the gesture idle.
    if (drawing && !IsOnItsLine(*doc, *drawing))
        m_context.CancelGesture(GestureEnd::kDrop);
    return true;
}

bool MCLineTool::IsCellActive() const
{
    return m_context.Document() && m_picking.ActiveCellIndex() == kCurrentFrameCell;
}

MCPanoramicLine* MCLineTool::CurrentLine() const
{
    CHalvoraDoc* doc = m_context.Document();
    return doc ? doc->GetCurrentPanoramicLine() : nullptr;
}

void MCLineTool::Cancel(MCViewGesture::Kind& ended, GestureEnd)
{
    // A continuation copy never replaced the document's line, so restoring its index brings back
    // the line as it was before the drawing.
    if (const MCPanoramicDrawing* drawing = std::get_if<MCPanoramicDrawing>(&ended)) {
        // A continued line was never taken from the document: it is current again.
        m_lines.RestoreContinuedLine(drawing->nContinuedLine);
        m_reformatted.RefreshReformattedImages();
    } else if (std::holds_alternative<MCParaxialDrawing>(ended)) {
        m_reformatted.RefreshParaxialCell();
    }
}

bool MCLineTool::IsSegmentEndAt(MPoint pt, bool bParaxial) const
{
    const MCPanoramicLine* line = CurrentLine();
    MPoint p;
    // Every test must pass: the point lies over cell 0, cell 0 is active, there is a current line,
    // and the point maps into the axial image. A point that cannot be mapped is never a hit.
    if (!m_context.Document() || m_axial.CellIndexAt(pt) != 0 || m_picking.ActiveCellIndex() != 0 || !line
        || !m_axial.MapToAxialImage(pt, &p))
        return false;
    // Only whether some end was found matters here, not which one.
    int32_t which = -1;
    return FindSegmentEndAt(
               bParaxial ? line->Paraxials().Items() : line->Segments(), p, kEndPointTolerance, &which)
        >= 0;
}

bool MCLineTool::GrabSegmentEnd(std::span<const std::unique_ptr<MCLineSegment>> segments, MPoint pt,
    int64_t* pSegment, int32_t* pEnd) const
{
    MPoint p;
    m_axial.MapToAxialImage(pt, &p);
    int32_t which = -1;
    const int64_t index = FindSegmentEndAt(segments, p, kEndPointTolerance, &which);
    // *pSegment and *pEnd are written only when an end is found, so callers keep their initial
    // values on a miss.
    if (index < 0)
        return false;
    *pSegment = index;
    *pEnd = which;
    return true;
}

bool MCLineTool::OpenPopupAt(MPoint pt)
{
    MCViewGesture& gesture = m_context.Gesture();
    // The popup opens only over a panoramic segment end (bParaxial false) and only with no gesture
    // running.
    if (!gesture.IsIdle() || !IsSegmentEndAt(pt, false))
        return false;
    const MCPanoramicLineList& lines = m_context.Document()->GetPanoramicLines();
    // nSegment starts at -1, and GrabSegmentEnd overwrites it with the grabbed index. The end
    // found is not kept, because the popup records only the segment.
    MCPanoramicPopup popup{lines.GetCurrentIndex(), -1};
    int32_t which = 0;
    GrabSegmentEnd(lines.GetCurrent()->Segments(), pt, &popup.nSegment, &which);
    gesture.Begin(popup);
    m_context.RepaintLater();
    m_lines.ShowPanoramicPopup(pt);
    return true;
}

void MCLineTool::BeginSegment(MPoint pt, bool bAngular)
{
    MPoint p;
    m_axial.MapToAxialImage(pt, &p);
    auto segment = std::make_unique<MCLineSegment>();
    // The segment starts as a single point at the click; moves then stretch its end away from that
    // start.
    segment->SetEndPoints(p, p);
    // The current line's index is recorded, so TakeEvent can drop this drawing once another line
    // becomes current.
    const int64_t line = m_context.Document()->GetPanoramicLines().GetCurrentIndex();
    m_context.Gesture().Begin(MCParaxialDrawing{std::move(segment), bAngular, line});
}

MPoint MCLineTool::ClipBand(MPoint anchor, MPoint pt) const
{
    // The anchor is converted to client coordinates so that it and the cursor are clipped in one
    // space.
    return m_axial.ClipToActiveCell(m_axial.AxialToClient(anchor), pt);
}

// ---- the panoramic line -----------------------------------------------------------

bool MCPanoramicLineTool::Owns(const MCViewGesture::Kind& gesture) const
{
    // The segment-point popup counts as this tool's gesture, next to the drawing itself.
    return std::holds_alternative<MCPanoramicDrawing>(gesture)
        || std::holds_alternative<MCPanoramicPopup>(gesture);
}

bool MCPanoramicLineTool::Press(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    if (!TakeEvent())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    // A press off the active cell or off the image changes nothing. It still reports whether a
    // panoramic line is being drawn.
    if (!IsCellActive() || !m_picking.IsOnImage(pt))
        return gesture.IsDrawingPanoramic();
    MPoint p;
    m_axial.MapToAxialImage(pt, &p);
    // The first click makes a one-point line with one click, Shift unlatched, -1 for the continued
    // line (a new line, not a continuation) and the click as anchor. If StartLine fails, nothing
    // begins.
    if (gesture.IsIdle()) {
        auto line = std::make_unique<MCPanoramicLine>();
        if (!line->StartLine(p, p))
            return false;
        gesture.Begin(MCPanoramicDrawing{std::move(line), 1, false, -1, p});
    } else if (MCPanoramicDrawing* drawing = gesture.Get<MCPanoramicDrawing>()) {
        // Each later click becomes the anchor the band is stretched from. It also counts as a
        // click and is added to the line.
        drawing->ptAnchor = p;
        ++drawing->nClicks;
        drawing->pLine->AddPoint(p);
        // The Shift state of the click decides whether the segment just ended keeps paraxials.
        UpdateShiftParaxials(*drawing, modifiers.testFlag(Qt::ShiftModifier));
        m_context.RepaintLater();
    }
    return gesture.IsDrawingPanoramic();
}

bool MCPanoramicLineTool::Move(MPoint pt, Qt::KeyboardModifiers modifiers)
{
    if (!TakeEvent())
        return false;
    // The stretch also needs a drawing with segments, and StretchPanoramicLine checks for that
    // itself.
    if (IsCellActive())
        StretchPanoramicLine(pt, modifiers.testFlag(Qt::ShiftModifier));
    return m_context.Gesture().IsDrawingPanoramic();
}

bool MCPanoramicLineTool::Release(MPoint, Qt::KeyboardModifiers)
{
    // The line is drawn click by click: the release ends nothing.
    TakeEvent();
    return false;
}

bool MCPanoramicLineTool::RightPress(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent() || !IsCellActive())
        return false;
    // Over a segment point of the current line (nothing being drawn) the
    // point is grabbed for the popup's commands; while drawing the line is
    // finished.
    if (OpenPopupAt(pt))
        return true;
    if (!m_context.Gesture().IsDrawingPanoramic())
        return false;
    FinishPanoramicLine();
    return true;
}

bool MCPanoramicLineTool::Key(int nKey, bool bDown, Qt::KeyboardModifiers modifiers)
{
    MCPanoramicDrawing* drawing = m_context.Gesture().Get<MCPanoramicDrawing>();
    if (!drawing || !m_context.Document())
        return false;
    if (nKey == Qt::Key_Shift) {
        // The latch makes the key's auto-repeat do nothing more. The key state
        // is taken from the key itself: the platform reports the modifiers as
        // they were before this press.
        if (bDown && drawing->bShiftDown)
            return true;
        drawing->bShiftDown = bDown;
        // The band is stretched again at the last known cursor, so the paraxials appear or go when
        // Shift changes, without a mouse move.
        StretchPanoramicLine(m_context.Cursor(), bDown);
        return true;
    }
    // Only a Backspace press acts; its release and other keys are left to others.
    if (nKey != Qt::Key_Backspace || !bDown)
        return false;
    MCPanoramicLine& line = *drawing->pLine;
    // The last segment's index is removed from the Shift set before the segment goes. With 3
    // segments, index 2 is erased, so the set never names a segment that no longer exists.
    drawing->shiftSegments.erase(line.Segments().size() - 1);
    line.RemoveLastSegment();
    // Taking back the only segment leaves nothing drawn, so the whole drawing is dropped.
    if (line.Segments().empty()) {
        m_context.CancelGesture(GestureEnd::kDrop);
        return true;
    }
    // The band now follows the cursor from the start of the new last segment.
    drawing->ptAnchor = line.Segments().back()->GetStart();
    drawing->nClicks = int32_t(line.Segments().size());
    // Shift counts if it is latched from the key or present in the event's modifiers.
    StretchPanoramicLine(m_context.Cursor(), drawing->bShiftDown || modifiers.testFlag(Qt::ShiftModifier));
    return true;
}

bool MCPanoramicLineTool::BeginContinuation(Qt::KeyboardModifiers modifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    const MCPanoramicLine* line = CurrentLine();
    // Continuing needs a current line, cell 0 active and no gesture running.
    if (!line || !IsCellActive() || !m_context.Gesture().IsIdle())
        return false;
    auto drawn = std::make_unique<MCPanoramicLine>();
    // The copy is edited; the document's line stays as it is until the continuation is finished.
    drawn->CopyFrom(*line);
    const int nPoints = drawn->GetPathLength();
    MPoint last;
    // A one-point segment at the copy's last path point gives the band a segment to stretch at
    // once.
    if (nPoints > 0 && drawn->GetPathPoint(nPoints - 1, last))
        drawn->AddPoint(last);
    // The continued line's index lets FinishPanoramicLine replace that line, and lets Cancel make
    // it current again.
    m_context.Gesture().Begin(
        MCPanoramicDrawing{std::move(drawn), 1, false, doc->GetPanoramicLines().GetCurrentIndex(), last});
    StretchPanoramicLine(m_context.Cursor(), modifiers.testFlag(Qt::ShiftModifier));
    return true;
}

void MCPanoramicLineTool::UpdateShiftParaxials(MCPanoramicDrawing& drawing, bool bShift)
{
    MCPanoramicLine& drawn = *drawing.pLine;
    // A line without segments has no last segment to give paraxials to.
    if (drawn.Segments().empty())
        return;
    const MCLineSegment* last = drawn.Segments().back().get();
    const size_t index = drawn.Segments().size() - 1;
    // The last segment's paraxials and its Shift mark are always removed first. Each call then
    // leaves either a fresh set for the segment's current position or none at all.
    drawn.DeleteParaxialsOfSegment(last);
    drawing.shiftSegments.erase(index);
    CHalvoraDoc* doc = m_context.Document();
    // New paraxials need Shift, and also a current image.
    if (doc && doc->GetCurrentImage() && bShift) {
        doc->GenerateParaxialLines(drawn, last, m_lines.ParaxialDistance(), m_lines.ParaxialLength());
        drawing.shiftSegments.insert(index);
        if (MCLineSegment* paraxial = drawn.Paraxials().GetCurrent())
            m_reformatted.ShowParaxialImageOf(paraxial, drawn.GetShiftX(), drawn.GetShiftY(), true);
    } else if (drawn.Paraxials().GetCount() == 0) {
        m_reformatted.ClearParaxialImage();
    }
}

void MCPanoramicLineTool::StretchPanoramicLine(MPoint pt, bool bShift)
{
    MCPanoramicDrawing* drawing = m_context.Gesture().Get<MCPanoramicDrawing>();
    if (!IsCellActive() || !drawing || drawing->pLine->Segments().empty())
        return;
    MCPanoramicLine& line = *drawing->pLine;
    // A line whose first segment is a circle is not stretched by the band.
    if (line.Segments().front()->IsCircle())
        return;
    MCLineSegment* last = line.Segments().back().get();
    // The start stays put and only the end follows the clipped cursor. Rasterize runs after the
    // move, before paraxials are made from the segment.
    last->SetEndPoints(last->GetStart(), ClipBand(drawing->ptAnchor, pt));
    last->Rasterize();
    UpdateShiftParaxials(*drawing, bShift);
    // The panoramic cell and the view are updated at once, so both follow every move.
    m_reformatted.ShowPanoramicImageOf(&line, true);
    m_context.RepaintNow();
}

void MCPanoramicLineTool::FinishPanoramicLine()
{
    CHalvoraDoc* doc = m_context.Document();
    MCPanoramicDrawing* drawing = m_context.Gesture().Get<MCPanoramicDrawing>();
    if (!doc || !drawing)
        return;
    // The line, the continued index and the Shift set are moved out before Take, which ends the
    // gesture that owns them.
    const std::unique_ptr<MCPanoramicLine> drawn = std::move(drawing->pLine);
    const int64_t continued = drawing->nContinuedLine;
    const std::set<size_t> shiftSegments = std::move(drawing->shiftSegments);
    m_context.Gesture().Take();
    MCPanoramicLineList& lines = doc->GetPanoramicLines();
    // A missing line, or a copy the list refuses, places nothing, and the continued line then
    // stays.
    const bool bPlaced = drawn && lines.AddCopy(*drawn);
    // A continued line is replaced by its continuation, now the last line.
    if (bPlaced && continued >= 0 && continued < lines.GetCount() - 1)
        lines.RemoveAt(continued);
    MCPanoramicLine* line = CurrentLine();
    // The copy starts each segment at the raster point after the previous
    // end, where the drawn one may have shared the joint: the Shift paraxials
    // are made again for the segments as placed.
    if (bPlaced && line) {
        // Marked indices past the placed line's segment count are skipped.
        for (const size_t index : shiftSegments) {
            if (index < line->Segments().size())
                doc->GenerateParaxialLines(*line, line->Segments()[index].get(), m_lines.ParaxialDistance(),
                    m_lines.ParaxialLength());
        }
    }
    // The panoramic cell is refreshed even when there is no current line.
    m_reformatted.ShowPanoramicImageOf(line, true);
    // No current paraxial line empties the paraxial cell.
    if (line)
        m_reformatted.ShowParaxialImageOf(
            line->Paraxials().GetCurrent(), line->GetShiftX(), line->GetShiftY(), true);
    // The vertical live paraxial is started again for the line as it now stands.
    m_lines.StartVerticalLiveParaxial();
    m_context.RepaintLater();
}

// ---- a paraxial line ----------------------------------------------------------------

bool MCParaxialLineTool::Owns(const MCViewGesture::Kind& gesture) const
{
    const auto* drawing = std::get_if<MCParaxialDrawing>(&gesture);
    // Angular and plain paraxial drawings share one alternative, and bAngular tells which tool
    // owns it.
    return drawing && !drawing->bAngular;
}

bool MCParaxialLineTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    if (!IsCellActive() || !m_picking.IsOnImage(pt))
        return gesture.IsDrawingParaxial();
    // The first press starts the line and the next one finishes it, so the release between them
    // ends nothing.
    if (gesture.IsIdle()) {
        BeginSegment(pt, false);
        return true;
    }
    if (gesture.IsDrawingParaxial()) {
        FinishParaxialLine();
        return true;
    }
    return false;
}

bool MCParaxialLineTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    if (IsCellActive() && gesture.IsDrawingParaxial()) {
        // The segment's start is the anchor of the band, and only its end follows the mouse.
        MCLineSegment& segment = *gesture.Get<MCParaxialDrawing>()->pSegment;
        const MPoint anchor = segment.GetStart();
        segment.SetEndPoints(anchor, ClipBand(anchor, pt));
        const MCPanoramicLine* line = CurrentLine();
        // Without a current line the paraxial image is shown with no shift.
        m_reformatted.ShowParaxialImageOf(
            &segment, line ? line->GetShiftX() : 0, line ? line->GetShiftY() : 0, true);
        m_context.RepaintNow();
    }
    return gesture.IsDrawingParaxial();
}

bool MCParaxialLineTool::Release(MPoint, Qt::KeyboardModifiers)
{
    // A paraxial line being drawn lasts over the release.
    return TakeEvent() && m_context.Gesture().Is<MCParaxialDrawing>();
}

bool MCParaxialLineTool::RightPress(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    // A paraxial line being drawn is finished by a right click on the image.
    MCViewGesture& gesture = m_context.Gesture();
    if (IsCellActive() && m_picking.IsOnImage(pt) && gesture.IsDrawingParaxial()) {
        FinishParaxialLine();
        return true;
    }
    return gesture.IsDrawingParaxial();
}

void MCParaxialLineTool::FinishParaxialLine()
{
    MCParaxialDrawing* drawing = m_context.Gesture().Get<MCParaxialDrawing>();
    // An angular drawing belongs to the angular tool and is not finished here.
    if (!drawing || drawing->bAngular)
        return;
    const std::unique_ptr<MCLineSegment> drawn = std::move(drawing->pSegment);
    m_context.Gesture().Take();
    // A segment with no path points is dropped instead of being added.
    if (drawn && drawn->GetPathCount() > 0)
        m_lines.AddParaxialLine(drawn.get());
    if (MCPanoramicLine* line = CurrentLine()) {
        if (MCLineSegment* paraxial = line->Paraxials().GetCurrent())
            m_reformatted.ShowParaxialImageOf(paraxial, line->GetShiftX(), line->GetShiftY(), true);
    }
    m_context.RepaintLater();
}

// ---- edit lines ---------------------------------------------------------------------

bool MCEditLinesTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCSegmentEndDrag>(gesture);
}

bool MCEditLinesTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    // The press tries panoramic segments before paraxials, so where both are within tolerance the
    // segment is grabbed. Steps 0, 1 and 2 stand for press, move and release.
    return TakeEvent() && (EditSegmentEnd(0, pt, false) || EditSegmentEnd(0, pt, true));
}

bool MCEditLinesTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    return TakeEvent() && (EditSegmentEnd(1, pt, false) || EditSegmentEnd(1, pt, true));
}

bool MCEditLinesTool::Release(MPoint pt, Qt::KeyboardModifiers)
{
    return TakeEvent() && (EditSegmentEnd(2, pt, false) || EditSegmentEnd(2, pt, true));
}

bool MCEditLinesTool::RightPress(MPoint pt, Qt::KeyboardModifiers)
{
    return TakeEvent() && IsCellActive() && OpenPopupAt(pt);
}

MPoint MCEditLinesTool::DraggedSegmentEnd(
    const MCLineSegment& segment, int32_t nEnd, MPoint pt, MPoint* pOther) const
{
    MPoint p = m_picking.MapToActiveImage(pt);
    *pOther = nEnd == 0 ? segment.GetEnd() : segment.GetStart();
    m_picking.ClipToActiveImage(*pOther, &p);
    return p;
}

bool MCEditLinesTool::EditSegmentEnd(int nStep, MPoint pt, bool bParaxial)
{
    if (!IsCellActive())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    const MCSegmentEndDrag* running = gesture.Get<MCSegmentEndDrag>();
    // A move or release acts only in the call whose bParaxial matches the running drag, so the
    // second try of the || never touches the other list.
    if (nStep != 0 && (!running || running->bParaxial != bParaxial))
        return false;
    CHalvoraDoc* doc = m_context.Document();
    // The first lambda grabs an end, the second moves it, and the third only schedules a repaint.
    return MCDragState<MCSegmentEndDrag>(gesture).Step(
        nStep, pt,
        [this, doc, &gesture, bParaxial](MPoint p) {
            if (!IsSegmentEndAt(p, bParaxial))
                return false;
            const MCPanoramicLineList& lines = doc->GetPanoramicLines();
            MCPanoramicLine* line = lines.GetCurrent();
            // The drag starts with segment -1 and end 0, and GrabSegmentEnd fills both before
            // Begin.
            MCSegmentEndDrag drag{lines.GetCurrentIndex(), -1, 0, bParaxial};
            if (!GrabSegmentEnd(
                    bParaxial ? line->Paraxials().Items() : line->Segments(), p, &drag.nSegment, &drag.nEnd))
                return false;
            // The panoramic image changes its columns: its annotations no longer fit.
            if (!bParaxial)
                line->Annotations().Clear();
            gesture.Begin(drag);
            if (!bParaxial)
                m_context.RepaintLater();
            return true;
        },
        [this, doc](const MCSegmentEndDrag& drag, MPoint p) {
            // The segment is looked up again on every move. If its line or segment is gone, the
            // move does nothing.
            MCLineSegment* segment = SegmentOfDrag(doc, drag);
            if (!segment)
                return;
            MPoint other;
            const MPoint end = DraggedSegmentEnd(*segment, drag.nEnd, p, &other);
            if (!drag.bParaxial) {
                // SegmentOfDrag found the line.
                MCPanoramicLine& line = *doc->GetPanoramicLines().At(drag.nLine);
                // Panoramic ends move through the line, nEnd 1 meaning the segment's end. Paraxial
                // ends are set directly, with the other end kept.
                line.MoveSegmentEnd(segment, drag.nEnd == 1, end);
                m_reformatted.ShowPanoramicImageOf(&line, false);
                m_reformatted.ShowParaxialImageOf(
                    line.Paraxials().GetCurrent(), line.GetShiftX(), line.GetShiftY(), false);
            } else {
                if (drag.nEnd == 0)
                    segment->SetEndPoints(end, other);
                else
                    segment->SetEndPoints(other, end);
                const MCPanoramicLine* line = CurrentLine();
                m_reformatted.ShowParaxialImageOf(
                    segment, line ? line->GetShiftX() : 0, line ? line->GetShiftY() : 0, false);
            }
            m_context.RepaintNow();
        },
        [this](const MCSegmentEndDrag&, MPoint) { m_context.RepaintLater(); });
}

// ---- the vertical live paraxial -------------------------------------------------------

bool MCVerticalLiveParaxialTool::Owns(const MCViewGesture::Kind& gesture) const
{
    return std::holds_alternative<MCLiveParaxialDrag>(gesture);
}

bool MCVerticalLiveParaxialTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    const MCPanoramicLine* line = CurrentLine();
    MCViewGesture& gesture = m_context.Gesture();
    // The drag begins only when idle, with a live paraxial and the press on its handle. The press
    // reports false in every case.
    if (IsCellActive() && line && line->GetLiveParaxial() && m_picking.IsOnImage(pt) && gesture.IsIdle()
        && IsLiveParaxialHandleAt(pt))
        gesture.Begin(MCLiveParaxialDrag{});
    return false;
}

bool MCVerticalLiveParaxialTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    MCPanoramicLine* line = CurrentLine();
    if (!IsCellActive() || !line || !line->GetLiveParaxial() || !m_context.Gesture().Is<MCLiveParaxialDrag>())
        return false;
    const MCImage* image = m_context.Document()->GetCurrentImage();
    MPoint q = pt;
    // MapToImage rewrites q in place. A point that cannot be mapped leaves the live paraxial where
    // it is.
    if (image && m_picking.MapToImage(&q)) {
        MPoint chosen;
        // The live paraxial is made again near the cursor, with half the paraxial length and the
        // series' pixel scale.
        line->CreateLiveParaxialNear(chosen, q, image->GetWidth(), image->GetHeight(),
            m_lines.ParaxialLength() / 2, m_context.Document()->GetSeries().GetPixelScale());
        m_reformatted.ShowParaxialImageOf(
            line->GetLiveParaxial(), line->GetShiftX(), line->GetShiftY(), true);
        m_context.RepaintLater();
    }
    return false;
}

bool MCVerticalLiveParaxialTool::Release(MPoint, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    // The release ends the live paraxial's drag whatever else changed.
    if (!m_context.Gesture().Is<MCLiveParaxialDrag>())
        return false;
    // The drag is ended by Take, not by a cancel, so Cancel's refresh does not run for it.
    m_context.Gesture().Take();
    return true;
}

bool MCVerticalLiveParaxialTool::RightPress(MPoint, Qt::KeyboardModifiers)
{
    TakeEvent();
    return false;
}

bool MCVerticalLiveParaxialTool::IsLiveParaxialHandleAt(MPoint pt) const
{
    const MCPanoramicLine* line = CurrentLine();
    MPoint p;
    // As in IsSegmentEndAt, the point must lie over cell 0 with cell 0 active. The live paraxial
    // must also have a path, since its middle point is read next.
    if (!m_context.Document() || m_axial.CellIndexAt(pt) != 0 || m_picking.ActiveCellIndex() != 0 || !line
        || !line->GetLiveParaxial() || line->GetLiveParaxial()->GetPath().empty()
        || !m_axial.MapToAxialImage(pt, &p))
        return false;
    const std::vector<MPoint>& path = line->GetLiveParaxial()->GetPath();
    // The handle is the middle raster point: a path of 7 points gives index 3, and one of 8 gives
    // index 4.
    const MPoint handle = path[path.size() / 2];
    return std::abs(handle.x - p.x) <= kHandleTolerance && std::abs(handle.y - p.y) <= kHandleTolerance;
}

// ---- the angular live paraxial ----------------------------------------------------------

bool MCAngularLiveParaxialTool::Owns(const MCViewGesture::Kind& gesture) const
{
    const auto* drawing = std::get_if<MCParaxialDrawing>(&gesture);
    return drawing && drawing->bAngular;
}

bool MCAngularLiveParaxialTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    // Only an idle gesture starts the live paraxial; later presses while it runs change nothing.
    if (IsCellActive() && m_picking.IsOnImage(pt) && gesture.IsIdle())
        BeginSegment(pt, true);
    return gesture.IsAngularParaxialLive();
}

bool MCAngularLiveParaxialTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    if (!TakeEvent())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    if (!IsCellActive() || !gesture.IsAngularParaxialLive())
        return gesture.IsAngularParaxialLive();
    MCLineSegment& segment = *gesture.Get<MCParaxialDrawing>()->pSegment;
    const MPoint anchor = segment.GetStart();
    const MPoint end = ClipBand(anchor, pt);
    segment.SetEndPoints(anchor, end);
    // The paraxial cell is cleared first, so when no angular paraxial results it stays empty
    // instead of showing the previous one.
    m_reformatted.ClearParaxialImage();
    MCPanoramicLine* line = CurrentLine();
    const MCImage* image = m_context.Document()->GetCurrentImage();
    // The angular paraxial is made again on every move, from the fixed anchor to the clipped end.
    if (line && image)
        line->CreateAngularParaxial(anchor, end, image->GetWidth(), image->GetHeight());
    // An immediate repaint is made only when an angular paraxial exists; otherwise one is
    // scheduled for later.
    if (line && line->GetAngularParaxial()) {
        m_reformatted.ShowParaxialImageOf(
            line->GetAngularParaxial(), line->GetShiftX(), line->GetShiftY(), true);
        m_context.RepaintNow();
    } else {
        m_context.RepaintLater();
    }
    return gesture.IsAngularParaxialLive();
}

bool MCAngularLiveParaxialTool::Release(MPoint, Qt::KeyboardModifiers)
{
    // The angular live paraxial lasts over the release.
    return TakeEvent() && m_context.Gesture().Is<MCParaxialDrawing>();
}

bool MCAngularLiveParaxialTool::RightPress(MPoint, Qt::KeyboardModifiers)
{
    // A right press only runs the shared check and never ends the live paraxial.
    TakeEvent();
    return false;
}
