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

void CHalvoraView::UpdateShiftParaxials(bool bShift)
{
    if (m_drawnLine.m_segments.empty())
        return;
    const MCLineSegment* last = m_drawnLine.m_segments.back().get();
    m_drawnLine.DeleteParaxialsOfSegment(last);
    CHalvoraDoc* doc = GetDocument();
    const MCImage* image = doc ? doc->GetCurrentImage() : nullptr;
    if (image && bShift) {
        m_drawnLine.CreateParaxialLines(
            last, image->GetWidth(), image->GetHeight(), m_nParaxialDistance, m_nParaxialLength / 2);
        if (MCLineSegment* paraxial = m_drawnLine.m_paraxials.GetCurrent())
            ShowParaxialImageOf(paraxial, m_drawnLine.m_nShiftX, m_drawnLine.m_nShiftY, true);
    } else if (m_drawnLine.m_paraxials.GetCount() == 0) {
        m_pParaxialImage.reset();
        m_pParaxialBitmap.reset();
    }
}

bool CHalvoraView::HandlePanoramicLineTool(int nStep, MPoint pt)
{
    if (!IsLineToolCellActive())
        return m_bDrawingPanoramic;
    if (nStep == 0) {
        if (AppState().m_nMouseTool != kToolPanoramicLine || CellFromPoint(pt) == 0)
            return m_bDrawingPanoramic;
        MPoint p;
        MapToAxialImage(pt, &p);
        if (m_nClickCount == 0) {
            if (!m_drawnLine.StartLine(p, p))
                return m_bDrawingPanoramic;
            m_bDrawingPanoramic = true;
            m_ptLastMouse = pt;
            m_nClickCount = 1;
        } else if (m_bDrawingPanoramic) {
            m_ptLastMouse = pt;
            m_drawnLine.AddPoint(p);
            UpdateShiftParaxials(IsShiftHeld());
            update();
            ++m_nClickCount;
        }
        return m_bDrawingPanoramic;
    }
    if (nStep == 1)
        StretchPanoramicLine(pt, IsShiftHeld());
    return m_bDrawingPanoramic;
}

void CHalvoraView::StretchPanoramicLine(MPoint pt, bool bShift)
{
    if (!IsLineToolCellActive() || !m_bDrawingPanoramic || m_drawnLine.m_segments.empty())
        return;
    MCLineSegment* first = m_drawnLine.m_segments.front().get();
    if (first->m_bCircle)
        return;
    MCLineSegment* last = m_drawnLine.m_segments.back().get();
    last->SetEndPoints(last->m_ptStart, ClipToActiveCell(m_ptLastMouse, pt));
    last->Rasterize();
    UpdateShiftParaxials(bShift);
    ShowPanoramicImageOf(&m_drawnLine, true);
    repaint();
}

void CHalvoraView::FinishPanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    MCPanoramicLineList& lines = doc->m_series.m_panoramicLines;
    // A continued line is replaced by its continuation, now the last line.
    if (lines.AddCopy(m_drawnLine) && m_pContinuedLine) {
        const int64_t index = lines.IndexOf(m_pContinuedLine);
        if (index >= 0)
            lines.RemoveAt(index);
    }
    m_pContinuedLine = nullptr;
    m_drawnLine.RemoveAllSegments();
    m_bDrawingPanoramic = false;
    m_nClickCount = 0;
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    ShowPanoramicImageOf(line, true);
    // No current paraxial line empties the paraxial cell.
    if (line)
        ShowParaxialImageOf(line->m_paraxials.GetCurrent(), line->m_nShiftX, line->m_nShiftY, true);
    StartVerticalLiveParaxial();
    update();
}

bool CHalvoraView::OnPanoramicRightClick(MPoint pt)
{
    if (!IsLineToolCellActive())
        return false;
    const MouseTool tool = AppState().m_nMouseTool;
    if ((tool == kToolPanoramicLine || tool == kToolEditLines) && !m_bDrawingPanoramic
        && IsPanoramicPointAt(pt)) {
        // The commands find the segment point again from where the popup opened.
        m_ptSaved[0] = pt;
        MCPanoramicLine* line = GetCurrentPanoramicLine();
        if (GrabSegmentEnd(line->m_segments, pt)) {
            m_pEditLine = line;
            m_bSegmentHasParaxials = line->HasParaxials(m_pEditSegment);
        }
        update();
        ShowPanoramicPopup(pt);
        return true;
    }
    if (tool == kToolPanoramicLine && m_bDrawingPanoramic && m_nClickCount >= 1) {
        FinishPanoramicLine();
        return true;
    }
    return m_bDrawingPanoramic;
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
    if (m_drawnSegment.GetPathCount() > 0)
        AddParaxialLine(&m_drawnSegment);
    m_drawnSegment.ClearPath();
    m_bDrawingParaxial = false;
    m_nClickCount = 0;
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
        return m_bDrawingParaxial;
    if (nStep == 0) {
        if (CellFromPoint(pt) == 0)
            return m_bDrawingParaxial;
        if (m_nClickCount == 0) {
            m_bDrawingParaxial = true;
            m_nClickCount = 1;
            m_ptLastMouse = pt;
            MPoint p;
            MapToAxialImage(pt, &p);
            m_drawnSegment.SetEndPoints(p, p);
            return true;
        }
        if (m_nClickCount == 1 && m_bDrawingParaxial) {
            FinishParaxialLine();
            return true;
        }
        return m_bDrawingParaxial;
    }
    if (nStep == 1 && m_bDrawingParaxial) {
        MPoint anchor;
        MapToAxialImage(m_ptLastMouse, &anchor);
        m_drawnSegment.SetEndPoints(anchor, ClipToActiveCell(m_ptLastMouse, pt));
        const MCPanoramicLine* line = GetCurrentPanoramicLine();
        ShowParaxialImageOf(&m_drawnSegment, line ? line->m_nShiftX : 0, line ? line->m_nShiftY : 0, true);
        repaint();
    }
    return m_bDrawingParaxial;
}

bool CHalvoraView::FinishParaxialOnRightClick(MPoint pt)
{
    if (IsLineToolCellActive() && AppState().m_nMouseTool == kToolParaxialLine && CellFromPoint(pt) != 0
        && m_nClickCount >= 1 && m_bDrawingParaxial) {
        FinishParaxialLine();
        return true;
    }
    return m_bDrawingParaxial;
}

bool CHalvoraView::GrabSegmentEnd(const std::vector<std::unique_ptr<MCLineSegment>>& segments, MPoint pt)
{
    MPoint p;
    MapToAxialImage(pt, &p);
    int32_t which = -1;
    const int64_t index = FindSegmentEndAt(segments, p, kEndPointTolerance, &which);
    if (index < 0)
        return false;
    m_nGrabbedPoint = which;
    m_pEditSegment = segments[size_t(index)].get();
    return true;
}

MPoint CHalvoraView::DraggedSegmentEnd(MPoint pt, MPoint* pOther) const
{
    MPoint p = pt;
    ScreenToImageUnclamped(uint32_t(GetActiveCell()), &p);
    *pOther = m_nGrabbedPoint == 0 ? m_pEditSegment->m_ptEnd : m_pEditSegment->m_ptStart;
    ClipLineEndToImage(*pOther, &p);
    return p;
}

void CHalvoraView::EndSegmentDrag()
{
    m_pEditLine = nullptr;
    m_pEditSegment = nullptr;
    update();
}

bool CHalvoraView::HandleEditPanoramicPoint(int nStep, MPoint pt)
{
    if (AppState().m_nMouseTool != kToolEditLines || !IsLineToolCellActive())
        return false;
    return MCDragState(m_bDraggingPanoramicPoint, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint p) {
                if (!IsPanoramicPointAt(p))
                    return false;
                MCPanoramicLine* line = GetCurrentPanoramicLine();
                if (!GrabSegmentEnd(line->m_segments, p))
                    return false;
                m_pEditLine = line;
                // The panoramic image changes its columns: its annotations no longer fit.
                line->m_annotations.Clear();
                update();
                return true;
            },
            [this](MPoint p) {
                if (!m_pEditLine || !m_pEditSegment)
                    return;
                MPoint other;
                m_pEditLine->MoveSegmentEnd(
                    m_pEditSegment, m_nGrabbedPoint == 1, DraggedSegmentEnd(p, &other));
                ShowPanoramicImageOf(m_pEditLine, false);
                ShowParaxialImageOf(m_pEditLine->m_paraxials.GetCurrent(), m_pEditLine->m_nShiftX,
                    m_pEditLine->m_nShiftY, false);
                repaint();
            },
            [this](MPoint) { EndSegmentDrag(); });
}

bool CHalvoraView::HandleEditParaxialEnd(int nStep, MPoint pt)
{
    if (AppState().m_nMouseTool != kToolEditLines || !IsLineToolCellActive())
        return false;
    return MCDragState(m_bDraggingParaxialEnd, m_ptLastMouse)
        .Step(
            nStep, pt,
            [this](MPoint p) {
                return IsParaxialEndAt(p)
                    && GrabSegmentEnd(GetCurrentPanoramicLine()->m_paraxials.m_segments, p);
            },
            [this](MPoint p) {
                if (!m_pEditSegment)
                    return;
                MPoint other;
                const MPoint end = DraggedSegmentEnd(p, &other);
                if (m_nGrabbedPoint == 0)
                    m_pEditSegment->SetEndPoints(end, other);
                else
                    m_pEditSegment->SetEndPoints(other, end);
                const MCPanoramicLine* line = GetCurrentPanoramicLine();
                ShowParaxialImageOf(
                    m_pEditSegment, line ? line->m_nShiftX : 0, line ? line->m_nShiftY : 0, false);
                repaint();
            },
            [this](MPoint) { EndSegmentDrag(); });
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
    if (!IsLineToolCellActive())
        return false;
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || !line->m_pLiveParaxial)
        return false;
    if (nStep == 0) {
        if (AppState().m_nMouseTool == kToolVerticalLiveParaxial && CellFromPoint(pt) != 0
            && IsLiveParaxialHandleAt(pt))
            m_bDraggingLiveParaxial = true;
    } else if (nStep == 1 && m_bDraggingLiveParaxial) {
        const MCImage* image = GetDocument()->GetCurrentImage();
        MPoint q = pt;
        if (image && ScreenToImageAtPoint(&q)) {
            MPoint chosen;
            line->CreateLiveParaxialNear(
                chosen, q, image->GetWidth(), image->GetHeight(), m_nParaxialLength / 2);
            ShowParaxialImageOf(line->m_pLiveParaxial.get(), line->m_nShiftX, line->m_nShiftY, true);
            update();
        }
    } else if (nStep == 2) {
        m_bDraggingLiveParaxial = false;
    }
    return false;
}

bool CHalvoraView::HandleAngularLiveParaxialTool(int nStep, MPoint pt)
{
    if (!IsLineToolCellActive())
        return m_bDrawingAngularParaxial;
    if (nStep == 0) {
        if (AppState().m_nMouseTool == kToolAngularLiveParaxial && CellFromPoint(pt) != 0
            && m_nClickCount == 0 && !m_bDrawingAngularParaxial) {
            m_bDrawingAngularParaxial = true;
            m_nClickCount = 1;
            m_ptLastMouse = pt;
            MPoint p;
            MapToAxialImage(pt, &p);
            m_drawnSegment.SetEndPoints(p, p);
        }
        return m_bDrawingAngularParaxial;
    }
    if (nStep == 1 && m_bDrawingAngularParaxial) {
        MPoint anchor;
        MapToAxialImage(m_ptLastMouse, &anchor);
        const MPoint end = ClipToActiveCell(m_ptLastMouse, pt);
        m_drawnSegment.SetEndPoints(anchor, end);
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
    return m_bDrawingAngularParaxial;
}
