// The dental line tools of the study view: the panoramic line drawn as a
// polyline on the axial frame of cell 0, single paraxial lines, and the
// edit-lines drags of panoramic points and paraxial ends. While a line is
// drawn or dragged the panoramic image (cell 2 of the edit mode) and the
// paraxial image (cell 1) follow at once.

#include "view/CHalvoraView.h"

#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/LineTools.h"
#include "view/MCDragState.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace {

// Hit tolerance of segment and paraxial end points, image pixels per axis.
constexpr int32_t kEndPointTolerance = 3;

// Shift as the keyboard state has it during a mouse event.
bool IsShiftHeld()
{
    return QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
}

} // namespace

bool CHalvoraView::IsLineToolCellActive() const
{
    return GetDocument() && GetActiveCell() == 0;
}

bool CHalvoraView::MapToAxialImage(MPoint pt, MPoint* pImage) const
{
    *pImage = pt;
    return ScreenToImage(0, pImage);
}

MPoint CHalvoraView::ClipToActiveCell(MPoint anchor, MPoint cursor) const
{
    const MCViewCell* cell = GetCell(GetViewMode(), uint32_t(std::max(GetActiveCell(), 0)));
    MPoint p = cell ? ClipRubberBandToRect(anchor, cursor, cell->m_rcDest) : cursor;
    ScreenToImage(0, &p);
    return p;
}

void CHalvoraView::ShowPanoramicImageOf(MCPanoramicLine* pLine, bool bFit)
{
    m_pPanoramicImage.reset();
    m_pPanoramicBitmap.reset();
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !pLine)
        return;
    m_pPanoramicImage = doc->m_series.BuildPanoramicImage(pLine);
    if (m_pPanoramicImage)
        m_pPanoramicBitmap = CreateDisplayBitmap(m_pPanoramicImage.get(), IsCurrentFileInverted());
    if (m_pPanoramicBitmap)
        ShowBitmapInCell(kEditCellPanoramic, *m_pPanoramicBitmap, bFit);
    else
        m_pPanoramicImage.reset();
}

void CHalvoraView::ShowParaxialImageOf(MCLineSegment* pSegment, int32_t nShiftX, int32_t nShiftY, bool bFit)
{
    m_pParaxialImage.reset();
    m_pParaxialBitmap.reset();
    CHalvoraDoc* doc = GetDocument();
    if (!doc || !pSegment)
        return;
    m_pParaxialImage = doc->m_series.ReformatAlongSegment(pSegment, nShiftX, nShiftY);
    if (m_pParaxialImage)
        m_pParaxialBitmap = CreateDisplayBitmap(m_pParaxialImage.get(), IsCurrentFileInverted());
    if (m_pParaxialBitmap)
        ShowBitmapInCell(kEditCellParaxial, *m_pParaxialBitmap, bFit);
    else
        m_pParaxialImage.reset();
}

void CHalvoraView::ShowBitmapInCell(uint32_t nCell, const QImage& bitmap, bool bFit)
{
    if (bFit) {
        FitCellToBitmap(nCell, bitmap);
        return;
    }
    MCViewCell* cell = GetCell(kViewModeEdit, nCell);
    if (!cell)
        return;
    cell->m_nImageWidth = uint32_t(bitmap.width());
    cell->m_nImageHeight = uint32_t(bitmap.height());
    cell->SetZoomForSize(cell->m_dZoomX, cell->m_dZoomY, bitmap.width(), bitmap.height());
}

const MCPanoramicLine* CHalvoraView::GetDrawnLine() const
{
    const MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>();
    return drawing ? drawing->pLine.get() : nullptr;
}

const MCLineSegment* CHalvoraView::GetDrawnSegment() const
{
    const MCParaxialDrawing* drawing = m_gesture.Get<MCParaxialDrawing>();
    return drawing ? drawing->pSegment.get() : nullptr;
}

bool CHalvoraView::IsDrawingParaxial() const
{
    const MCParaxialDrawing* drawing = m_gesture.Get<MCParaxialDrawing>();
    return drawing && !drawing->bAngular;
}

bool CHalvoraView::IsAngularParaxialLive() const
{
    const MCParaxialDrawing* drawing = m_gesture.Get<MCParaxialDrawing>();
    return drawing && drawing->bAngular;
}

const MCLineSegment* CHalvoraView::SelectedSegment() const
{
    int64_t nLine = -1, nSegment = -1;
    if (const MCPanoramicPopup* popup = m_gesture.Get<MCPanoramicPopup>()) {
        nLine = popup->nLine;
        nSegment = popup->nSegment;
    } else if (const MCSegmentEndDrag* drag = m_gesture.Get<MCSegmentEndDrag>(); drag && !drag->bParaxial) {
        nLine = drag->nLine;
        nSegment = drag->nSegment;
    }
    return SegmentOf(MCSegmentEndDrag{nLine, nSegment, 0, false});
}

void CHalvoraView::UpdateShiftParaxials(MCPanoramicLine& drawn, bool bShift)
{
    if (drawn.m_segments.empty())
        return;
    const MCLineSegment* last = drawn.m_segments.back().get();
    drawn.DeleteParaxialsOfSegment(last);
    CHalvoraDoc* doc = GetDocument();
    const MCImage* image = doc ? doc->GetCurrentImage() : nullptr;
    if (image && bShift) {
        drawn.CreateParaxialLines(
            last, image->GetWidth(), image->GetHeight(), m_nParaxialDistance, m_nParaxialLength / 2);
        if (MCLineSegment* paraxial = drawn.m_paraxials.GetCurrent())
            ShowParaxialImageOf(paraxial, drawn.m_nShiftX, drawn.m_nShiftY, true);
    } else if (drawn.m_paraxials.GetCount() == 0) {
        m_pParaxialImage.reset();
        m_pParaxialBitmap.reset();
    }
}

bool CHalvoraView::HandlePanoramicLineTool(int nStep, MPoint pt)
{
    if (!IsLineToolCellActive())
        return IsDrawingPanoramic();
    if (nStep == 0) {
        if (AppState().m_nMouseTool != kToolPanoramicLine || CellFromPoint(pt) == 0)
            return IsDrawingPanoramic();
        MPoint p;
        MapToAxialImage(pt, &p);
        if (m_gesture.IsIdle()) {
            auto line = std::make_unique<MCPanoramicLine>();
            if (!line->StartLine(p, p))
                return false;
            m_gesture.m_ptLast = pt;
            m_gesture.Begin(MCPanoramicDrawing{std::move(line), 1, false, -1});
        } else if (MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>()) {
            m_gesture.m_ptLast = pt;
            ++drawing->nClicks;
            MCPanoramicLine& line = *drawing->pLine;
            line.AddPoint(p);
            UpdateShiftParaxials(line, IsShiftHeld());
            update();
        }
        return IsDrawingPanoramic();
    }
    if (nStep == 1)
        StretchPanoramicLine(pt, IsShiftHeld());
    return IsDrawingPanoramic();
}

void CHalvoraView::StretchPanoramicLine(MPoint pt, bool bShift)
{
    MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>();
    if (!IsLineToolCellActive() || !drawing || drawing->pLine->m_segments.empty())
        return;
    MCPanoramicLine& line = *drawing->pLine;
    if (line.m_segments.front()->m_bCircle)
        return;
    MCLineSegment* last = line.m_segments.back().get();
    last->SetEndPoints(last->m_ptStart, ClipToActiveCell(m_gesture.m_ptLast, pt));
    last->Rasterize();
    UpdateShiftParaxials(line, bShift);
    ShowPanoramicImageOf(&line, true);
    repaint();
}

void CHalvoraView::FinishPanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>();
    if (!doc || !drawing)
        return;
    const std::unique_ptr<MCPanoramicLine> drawn = std::move(drawing->pLine);
    const int64_t continued = drawing->nContinuedLine;
    m_gesture.Take();
    MCPanoramicLineList& lines = doc->m_series.m_panoramicLines;
    // A continued line is replaced by its continuation, now the last line.
    if (drawn && lines.AddCopy(*drawn) && continued >= 0 && continued < lines.GetCount() - 1)
        lines.RemoveAt(continued);
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    ShowPanoramicImageOf(line, true);
    // No current paraxial line empties the paraxial cell.
    if (line)
        ShowParaxialImageOf(line->m_paraxials.GetCurrent(), line->m_nShiftX, line->m_nShiftY, true);
    StartVerticalLiveParaxial();
    update();
}

void CHalvoraView::EndLineDrawing(MCViewGesture::Kind& ended)
{
    if (const MCPanoramicDrawing* drawing = std::get_if<MCPanoramicDrawing>(&ended)) {
        // A continued line was never taken from the document: it is current again.
        RestoreContinuedLine(drawing->nContinuedLine);
        RefreshReformattedImages();
    } else if (std::holds_alternative<MCParaxialDrawing>(ended)) {
        RefreshParaxialImage(GetDocument());
    }
}

bool CHalvoraView::OnPanoramicRightClick(MPoint pt)
{
    if (!IsLineToolCellActive())
        return false;
    const MouseTool tool = AppState().m_nMouseTool;
    if ((tool == kToolPanoramicLine || tool == kToolEditLines) && m_gesture.IsIdle()
        && IsPanoramicPointAt(pt)) {
        // The commands find the segment point again from where the popup opened.
        m_ptPopup = pt;
        const MCPanoramicLineList& lines = GetDocument()->m_series.m_panoramicLines;
        MCPanoramicPopup popup{lines.m_nCurrent, -1};
        int32_t which = 0;
        GrabSegmentEnd(lines.GetCurrent()->m_segments, pt, &popup.nSegment, &which);
        m_gesture.Begin(popup);
        update();
        ShowPanoramicPopup(pt);
        return true;
    }
    if (tool == kToolPanoramicLine && IsDrawingPanoramic()) {
        FinishPanoramicLine();
        return true;
    }
    return IsDrawingPanoramic();
}

bool CHalvoraView::IsPanoramicPointAt(MPoint pt) const
{
    if (!GetDocument() || CellIndexFromPoint(pt) != 0 || GetActiveCell() != 0)
        return false;
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return false;
    MPoint p;
    if (!MapToAxialImage(pt, &p))
        return false;
    int32_t which = -1;
    return FindSegmentEndAt(line->m_segments, p, kEndPointTolerance, &which) >= 0;
}

bool CHalvoraView::IsParaxialEndAt(MPoint pt) const
{
    if (!GetDocument() || CellIndexFromPoint(pt) != 0 || GetActiveCell() != 0)
        return false;
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return false;
    MPoint p;
    if (!MapToAxialImage(pt, &p))
        return false;
    int32_t which = -1;
    return FindSegmentEndAt(line->m_paraxials.m_segments, p, kEndPointTolerance, &which) >= 0;
}

void CHalvoraView::FinishParaxialLine()
{
    MCParaxialDrawing* drawing = m_gesture.Get<MCParaxialDrawing>();
    if (!drawing || drawing->bAngular)
        return;
    const std::unique_ptr<MCLineSegment> drawn = std::move(drawing->pSegment);
    m_gesture.Take();
    if (drawn && drawn->GetPathCount() > 0)
        AddParaxialLine(drawn.get());
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (line) {
        if (MCLineSegment* paraxial = line->m_paraxials.GetCurrent())
            ShowParaxialImageOf(paraxial, line->m_nShiftX, line->m_nShiftY, true);
    }
    update();
}

bool CHalvoraView::HandleParaxialLineTool(int nStep, MPoint pt)
{
    if (!IsLineToolCellActive() || AppState().m_nMouseTool != kToolParaxialLine)
        return IsDrawingParaxial();
    if (nStep == 0) {
        if (CellFromPoint(pt) == 0)
            return IsDrawingParaxial();
        if (m_gesture.IsIdle()) {
            MPoint p;
            MapToAxialImage(pt, &p);
            auto segment = std::make_unique<MCLineSegment>();
            segment->SetEndPoints(p, p);
            m_gesture.m_ptLast = pt;
            m_gesture.Begin(MCParaxialDrawing{std::move(segment), false});
            return true;
        }
        if (IsDrawingParaxial()) {
            FinishParaxialLine();
            return true;
        }
        return false;
    }
    if (nStep == 1 && IsDrawingParaxial()) {
        MCLineSegment& segment = *m_gesture.Get<MCParaxialDrawing>()->pSegment;
        MPoint anchor;
        MapToAxialImage(m_gesture.m_ptLast, &anchor);
        segment.SetEndPoints(anchor, ClipToActiveCell(m_gesture.m_ptLast, pt));
        const MCPanoramicLine* line = GetCurrentPanoramicLine();
        ShowParaxialImageOf(&segment, line ? line->m_nShiftX : 0, line ? line->m_nShiftY : 0, true);
        repaint();
    }
    return IsDrawingParaxial();
}

bool CHalvoraView::FinishParaxialOnRightClick(MPoint pt)
{
    if (IsLineToolCellActive() && AppState().m_nMouseTool == kToolParaxialLine && CellFromPoint(pt) != 0
        && IsDrawingParaxial()) {
        FinishParaxialLine();
        return true;
    }
    return IsDrawingParaxial();
}

bool CHalvoraView::GrabSegmentEnd(const std::vector<std::unique_ptr<MCLineSegment>>& segments, MPoint pt,
    int64_t* pSegment, int32_t* pEnd) const
{
    MPoint p;
    MapToAxialImage(pt, &p);
    int32_t which = -1;
    const int64_t index = FindSegmentEndAt(segments, p, kEndPointTolerance, &which);
    if (index < 0)
        return false;
    *pSegment = index;
    *pEnd = which;
    return true;
}

MCLineSegment* CHalvoraView::SegmentOf(const MCSegmentEndDrag& drag) const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return nullptr;
    const MCPanoramicLineList& lines = doc->m_series.m_panoramicLines;
    if (drag.nLine < 0 || drag.nLine >= lines.GetCount() || !lines.m_lines[size_t(drag.nLine)])
        return nullptr;
    const MCPanoramicLine& line = *lines.m_lines[size_t(drag.nLine)];
    const auto& segments = drag.bParaxial ? line.m_paraxials.m_segments : line.m_segments;
    if (drag.nSegment < 0 || size_t(drag.nSegment) >= segments.size())
        return nullptr;
    return segments[size_t(drag.nSegment)].get();
}

MPoint CHalvoraView::DraggedSegmentEnd(
    const MCLineSegment& segment, int32_t nEnd, MPoint pt, MPoint* pOther) const
{
    MPoint p = pt;
    ScreenToImageUnclamped(uint32_t(GetActiveCell()), &p);
    *pOther = nEnd == 0 ? segment.m_ptEnd : segment.m_ptStart;
    ClipLineEndToImage(*pOther, &p);
    return p;
}

void CHalvoraView::EndSegmentDrag()
{
    update();
}

bool CHalvoraView::HandleEditPanoramicPoint(int nStep, MPoint pt)
{
    if (AppState().m_nMouseTool != kToolEditLines || !IsLineToolCellActive())
        return false;
    const MCSegmentEndDrag* running = m_gesture.Get<MCSegmentEndDrag>();
    if (nStep != 0 && (!running || running->bParaxial))
        return false;
    return MCDragState<MCSegmentEndDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            if (!IsPanoramicPointAt(p))
                return false;
            const MCPanoramicLineList& lines = GetDocument()->m_series.m_panoramicLines;
            MCPanoramicLine* line = lines.GetCurrent();
            MCSegmentEndDrag drag{lines.m_nCurrent, -1, 0, false};
            if (!GrabSegmentEnd(line->m_segments, p, &drag.nSegment, &drag.nEnd))
                return false;
            // The panoramic image changes its columns: its annotations no longer fit.
            line->m_annotations.Clear();
            m_gesture.Begin(drag);
            update();
            return true;
        },
        [this](const MCSegmentEndDrag& drag, MPoint p) {
            MCLineSegment* segment = SegmentOf(drag);
            if (!segment)
                return;
            // SegmentOf found the line.
            MCPanoramicLine& line = *GetDocument()->m_series.m_panoramicLines.m_lines[size_t(drag.nLine)];
            MPoint other;
            line.MoveSegmentEnd(segment, drag.nEnd == 1, DraggedSegmentEnd(*segment, drag.nEnd, p, &other));
            ShowPanoramicImageOf(&line, false);
            ShowParaxialImageOf(line.m_paraxials.GetCurrent(), line.m_nShiftX, line.m_nShiftY, false);
            repaint();
        },
        [this](const MCSegmentEndDrag&, MPoint) { EndSegmentDrag(); });
}

bool CHalvoraView::HandleEditParaxialEnd(int nStep, MPoint pt)
{
    if (AppState().m_nMouseTool != kToolEditLines || !IsLineToolCellActive())
        return false;
    const MCSegmentEndDrag* running = m_gesture.Get<MCSegmentEndDrag>();
    if (nStep != 0 && (!running || !running->bParaxial))
        return false;
    return MCDragState<MCSegmentEndDrag>(m_gesture).Step(
        nStep, pt,
        [this](MPoint p) {
            if (!IsParaxialEndAt(p))
                return false;
            const MCPanoramicLineList& lines = GetDocument()->m_series.m_panoramicLines;
            MCSegmentEndDrag drag{lines.m_nCurrent, -1, 0, true};
            if (!GrabSegmentEnd(lines.GetCurrent()->m_paraxials.m_segments, p, &drag.nSegment, &drag.nEnd))
                return false;
            m_gesture.Begin(drag);
            return true;
        },
        [this](const MCSegmentEndDrag& drag, MPoint p) {
            MCLineSegment* segment = SegmentOf(drag);
            if (!segment)
                return;
            MPoint other;
            const MPoint end = DraggedSegmentEnd(*segment, drag.nEnd, p, &other);
            if (drag.nEnd == 0)
                segment->SetEndPoints(end, other);
            else
                segment->SetEndPoints(other, end);
            const MCPanoramicLine* line = GetCurrentPanoramicLine();
            ShowParaxialImageOf(segment, line ? line->m_nShiftX : 0, line ? line->m_nShiftY : 0, false);
            repaint();
        },
        [this](const MCSegmentEndDrag&, MPoint) { EndSegmentDrag(); });
}

bool CHalvoraView::IsLiveParaxialHandleAt(MPoint pt) const
{
    if (!GetDocument() || CellIndexFromPoint(pt) != 0 || GetActiveCell() != 0)
        return false;
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || !line->m_pLiveParaxial || line->m_pLiveParaxial->m_path.empty())
        return false;
    MPoint p;
    if (!MapToAxialImage(pt, &p))
        return false;
    const std::vector<MPoint>& path = line->m_pLiveParaxial->m_path;
    const MPoint handle = path[path.size() / 2];
    constexpr int32_t kHandleTolerance = 5;
    return std::abs(handle.x - p.x) <= kHandleTolerance && std::abs(handle.y - p.y) <= kHandleTolerance;
}

bool CHalvoraView::HandleVerticalLiveParaxialTool(int nStep, MPoint pt)
{
    // The release ends the drag whatever else changed.
    if (nStep == 2 && m_gesture.Is<MCLiveParaxialDrag>()) {
        m_gesture.Take();
        return false;
    }
    if (!IsLineToolCellActive())
        return false;
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || !line->m_pLiveParaxial)
        return false;
    if (nStep == 0) {
        if (AppState().m_nMouseTool == kToolVerticalLiveParaxial && CellFromPoint(pt) != 0
            && m_gesture.IsIdle() && IsLiveParaxialHandleAt(pt))
            m_gesture.Begin(MCLiveParaxialDrag{});
    } else if (nStep == 1 && m_gesture.Is<MCLiveParaxialDrag>()) {
        const MCImage* image = GetDocument()->GetCurrentImage();
        MPoint q = pt;
        if (image && ScreenToImageAtPoint(&q)) {
            MPoint chosen;
            line->CreateLiveParaxialNear(
                chosen, q, image->GetWidth(), image->GetHeight(), m_nParaxialLength / 2);
            ShowParaxialImageOf(line->m_pLiveParaxial.get(), line->m_nShiftX, line->m_nShiftY, true);
            update();
        }
    }
    return false;
}

bool CHalvoraView::HandleAngularLiveParaxialTool(int nStep, MPoint pt)
{
    if (!IsLineToolCellActive())
        return IsAngularParaxialLive();
    if (nStep == 0) {
        if (AppState().m_nMouseTool == kToolAngularLiveParaxial && CellFromPoint(pt) != 0
            && m_gesture.IsIdle()) {
            MPoint p;
            MapToAxialImage(pt, &p);
            auto segment = std::make_unique<MCLineSegment>();
            segment->SetEndPoints(p, p);
            m_gesture.m_ptLast = pt;
            m_gesture.Begin(MCParaxialDrawing{std::move(segment), true});
        }
        return IsAngularParaxialLive();
    }
    if (nStep == 1 && IsAngularParaxialLive()) {
        MCLineSegment& segment = *m_gesture.Get<MCParaxialDrawing>()->pSegment;
        MPoint anchor;
        MapToAxialImage(m_gesture.m_ptLast, &anchor);
        const MPoint end = ClipToActiveCell(m_gesture.m_ptLast, pt);
        segment.SetEndPoints(anchor, end);
        m_pParaxialImage.reset();
        m_pParaxialBitmap.reset();
        MCPanoramicLine* line = GetCurrentPanoramicLine();
        const MCImage* image = GetDocument()->GetCurrentImage();
        if (line && image)
            line->CreateAngularParaxial(anchor, end, image->GetWidth(), image->GetHeight());
        if (line && line->m_pAngularParaxial) {
            ShowParaxialImageOf(line->m_pAngularParaxial.get(), line->m_nShiftX, line->m_nShiftY, true);
            repaint();
        } else
            update();
    }
    return IsAngularParaxialLive();
}
