// The study view's drawing over each cell's image: annotation and measurement
// passes, the panoramic and paraxial lines, the current crossing and the
// OrthoMPR cut lines. The pictures themselves are AnnotationPainter's and
// LinePainter's; this file decides what is drawn where.

#include "view/CHalvoraView.h"

#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "paint/AnnotationPainter.h"
#include "paint/ViewDrawing.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/LinePainter.h"

#include <QPainter>

namespace {

// Image kinds of the list passes.
constexpr int kListFrame = 0;
// When a pass is given a negative cell, DrawListPass and the Draw… passes use this list kind as
// the cell index.
constexpr int kListParaxial = 1;
constexpr int kListPanoramic = 2;

// True only when that plane's MPR frame exists and has a layer with a bitmap.
bool HasOrthoBitmap(const CHalvoraDoc& doc, int plane)
{
    const MCFrame* frame = doc.m_series.m_mprFrames[plane].get();
    return frame && frame->m_pLayer && frame->m_pLayer->m_pBitmap;
}

} // namespace

// Outside the four-frames mode, the panoramic and paraxial lines go on cell 0 only, while current
// points and ortho cut lines are tried on every cell; annotation passes come last, so they lie
// over the lines.
void CHalvoraView::DrawCellOverlays(QPainter& painter, ViewMode mode, int cell, int d, int kind)
{
    if (mode != kViewModeFourFrames) {
        if (cell == 0) {
            DrawPanoramicLines(painter);
            DrawParaxialLines(painter);
        }
        DrawCurrentPoints(painter, cell);
        DrawOrthoLines(painter, cell);
    }
    if (m_gesture.Is<MCAnnotationMove>())
        return; // the move tool draws the passes over its snapshot
    DrawTextAnnotations(painter, d, kind, cell);
    DrawArrows(painter, d, kind, cell);
    DrawDistances(painter, d, kind, cell);
    DrawAngles(painter, d, kind, cell);
}

// For the frame kind, d is the frame number and a negative d gives null; for the two reformatted
// kinds the list belongs to the current panoramic line or its current paraxial; any other kind
// gives null.
const MCAnnotationList* CHalvoraView::GetAnnotationList(int d, int kind) const
{
    const CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return nullptr;
    if (kind == kListFrame) {
        const MCFrame* frame = d >= 0 ? doc->m_series.GetFrame(uint32_t(d)) : nullptr;
        return frame ? &frame->m_annotations : nullptr;
    }
    if (kind != kListParaxial && kind != kListPanoramic)
        return nullptr;
    // The reformatted images' lists are hidden while a line is being drawn.
    if (IsDrawingParaxial() || IsDrawingPanoramic())
        return nullptr;
    const MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent();
    if (!line)
        return nullptr;
    if (kind == kListPanoramic)
        return &line->m_annotations;
    const MCLineSegment* paraxial = line->m_paraxials.GetCurrent();
    return paraxial ? &paraxial->m_annotations : nullptr;
}

template <typename PaintItem>
void CHalvoraView::DrawListPass(
    QPainter& painter, int d, int kind, int cell, int32_t annotationKind, PaintItem paintItem)
{
    // A negative cell falls back to the list kind as the cell index.
    if (cell < 0)
        cell = kind;
    const MCAnnotationList* list = GetAnnotationList(d, kind);
    // A grabbed annotation (move tool) is drawn with its list.
    const MCAnnotation* placed = GetNewAnnotation();
    // The shape being placed is drawn only in the active cell and only in the pass of its own
    // kind, never as a text on a frame list; it is painted first, under the list's items.
    const bool isNew = placed && placed->m_nKind == annotationKind && cell == GetActiveCell()
        && !(kind == kListFrame && annotationKind == kAnnotationText);
    // A missing list still lets a placed shape be drawn; the cell must exist either way.
    if (!list && !isNew)
        return;
    if (!GetCell(GetViewMode(), uint32_t(cell)))
        return;
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if (isNew)
        paintItem(*placed);
    if (list) {
        for (const MCAnnotation* item : list->Items()) {
            if (!item || item->m_nKind != annotationKind)
                continue;
            // Text annotations with an empty string are not painted.
            if (annotationKind == kAnnotationText && item->m_strText.isEmpty())
                continue;
            paintItem(*item);
        }
    }
    painter.restore();
}

void CHalvoraView::DrawTextAnnotations(QPainter& painter, int d, int kind, int cell)
{
    if (!AppState().m_bShowTextsAndArrows)
        return;
    // through is the cell index given to the painter, with the same fallback to the list kind as
    // in DrawListPass.
    const int through = cell < 0 ? kind : cell;
    DrawListPass(painter, d, kind, cell, kAnnotationText,
        [&](const MCAnnotation& a) { DrawTextAnnotation(painter, through, a); });
}

void CHalvoraView::DrawArrows(QPainter& painter, int d, int kind, int cell)
{
    if (!AppState().m_bShowTextsAndArrows)
        return;
    const int through = cell < 0 ? kind : cell;
    DrawListPass(painter, d, kind, cell, kAnnotationArrow,
        [&](const MCAnnotation& a) { DrawArrow(painter, through, a); });
}

void CHalvoraView::DrawDistances(QPainter& painter, int d, int kind, int cell)
{
    if (!AppState().m_bShowMeasurements)
        return;
    const int through = cell < 0 ? kind : cell;
    // Distances on the paraxial and panoramic images are measured with the reformat pixel spacing,
    // those on frames with the frame pixel spacing.
    const bool bReformatted = kind != kListFrame;
    DrawListPass(painter, d, kind, cell, kAnnotationDistance,
        [&](const MCAnnotation& a) { DrawDistance(painter, through, a, bReformatted); });
}

void CHalvoraView::DrawAngles(QPainter& painter, int d, int kind, int cell)
{
    if (!AppState().m_bShowMeasurements)
        return;
    const int through = cell < 0 ? kind : cell;
    DrawListPass(painter, d, kind, cell, kAnnotationAngle,
        [&](const MCAnnotation& a) { DrawAngle(painter, through, a); });
}

// A selected text is drawn as selected only while the text or the arrow tool is active.
void CHalvoraView::DrawTextAnnotation(QPainter& painter, int cell, const MCAnnotation& a)
{
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    if (!target)
        return;
    const MouseTool tool = AppState().m_nMouseTool;
    PaintTextAnnotation(
        painter, *target, a, a.m_bSelected && (tool == kToolAnnotationText || tool == kToolAnnotationArrow));
}

void CHalvoraView::DrawArrow(QPainter& painter, int cell, const MCAnnotation& a)
{
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    if (!target)
        return;
    PaintArrow(painter, *target, a, a.m_bSelected && AppState().m_nMouseTool == kToolAnnotationArrow);
}

void CHalvoraView::DrawDistance(QPainter& painter, int cell, const MCAnnotation& a, bool bReformatted)
{
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    const CHalvoraDoc* doc = GetDocument();
    if (!target || !doc)
        return;
    // Row and column spacing go to PaintDistance together with the print images' distance unit.
    double rowSpacing = 1.0, columnSpacing = 1.0;
    if (bReformatted)
        doc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
    else
        doc->GetPixelSpacing(rowSpacing, columnSpacing);
    PaintDistance(painter, *target, a, a.m_bSelected && AppState().m_nMouseTool == kToolMeasureDistance,
        rowSpacing, columnSpacing, m_pPrintImages->GetDistanceUnit());
}

void CHalvoraView::DrawAngle(QPainter& painter, int cell, const MCAnnotation& a)
{
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    if (!target)
        return;
    PaintAngle(painter, *target, a, a.m_bSelected && AppState().m_nMouseTool == kToolMeasureAngle);
}

// Outside the four-frames mode this is always cell 0; inside it, the current frame minus the
// page's first frame. Example: first frame 8 with four cells puts frame 10 in cell 2, while frame
// 12 gives -1.
int CHalvoraView::CurrentFrameCell() const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return -1;
    if (GetViewMode() != kViewModeFourFrames)
        return 0;
    const MCViewLayout* page = GetLayout(kViewModeFourFrames);
    if (!page)
        return -1;
    const int64_t cell = int64_t(doc->GetCurrentFrame()) - page->m_nFirstFrame;
    return cell >= 0 && cell < int64_t(page->GetCellCount()) ? int(cell) : -1;
}

void CHalvoraView::DrawAllPasses(QPainter& painter, ListPass pass)
{
    // The current frame through the cell that shows it; the paraxial and
    // panoramic images only where they are shown, in the edit mode.
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    // Each pass is clipped to its cell's rectangle and the painter is restored after it; a missing
    // cell is skipped.
    auto clipped = [&](int d, int kind, int cell) {
        const MCViewCell* target = GetCell(GetViewMode(), uint32_t(cell));
        if (!target)
            return;
        const MRect& c = target->m_rcCell;
        painter.save();
        painter.setClipRect(QRect(c.left, c.top, c.Width(), c.Height()));
        (this->*pass)(painter, d, kind, cell);
        painter.restore();
    };
    if (const int cell = CurrentFrameCell(); cell >= 0)
        clipped(int(doc->GetCurrentFrame()), kListFrame, cell);
    if (GetViewMode() == kViewModeEdit) {
        // In the edit mode the paraxial and panoramic lists are drawn in their own cells, so they
        // are passed no negative cell.
        clipped(kCellImageParaxial, kListParaxial, kEditCellParaxial);
        clipped(kCellImagePanoramic, kListPanoramic, kEditCellPanoramic);
    }
}

void CHalvoraView::DrawAllTextAnnotations(QPainter& painter)
{
    DrawAllPasses(painter, &CHalvoraView::DrawTextAnnotations);
}

void CHalvoraView::DrawAllArrows(QPainter& painter)
{
    DrawAllPasses(painter, &CHalvoraView::DrawArrows);
}

void CHalvoraView::DrawAllDistances(QPainter& painter)
{
    DrawAllPasses(painter, &CHalvoraView::DrawDistances);
}

void CHalvoraView::DrawAllAngles(QPainter& painter)
{
    DrawAllPasses(painter, &CHalvoraView::DrawAngles);
}

// Snapshot of the tool, the line display flag and the drawing and editing state; without a
// document the line list and frame counts keep their defaults.
MCLineDrawState CHalvoraView::LineDrawState() const
{
    MCLineDrawState state;
    const MCAppState& app = AppState();
    state.m_nTool = app.m_nMouseTool;
    state.m_bShowLines = app.m_bShowLines;
    state.m_bDrawingParaxial = IsDrawingParaxial();
    state.m_bDrawingPanoramic = IsDrawingPanoramic();
    state.m_pDrawnSegment = GetDrawnSegment();
    state.m_pDrawnLine = GetDrawnLine();
    state.m_pEditSegment = SelectedSegment();
    if (CHalvoraDoc* doc = GetDocument()) {
        state.m_pLines = &doc->m_series.m_panoramicLines;
        state.m_nFrames = doc->m_series.m_nFrames;
        state.m_nCurrentFrame = doc->m_series.m_nCurrentFrame;
    }
    return state;
}

void CHalvoraView::DrawParaxialLines(QPainter& painter)
{
    // The lines are drawn through cell 0 of the current mode.
    const MCViewCell* axial = GetCell(GetViewMode(), 0);
    if (GetDocument() && axial)
        PaintParaxialLines(painter, *axial, LineDrawState());
}

void CHalvoraView::DrawPanoramicLines(QPainter& painter)
{
    const MCViewCell* axial = GetCell(GetViewMode(), 0);
    if (GetDocument() && axial)
        PaintPanoramicLines(painter, *axial, LineDrawState());
}

void CHalvoraView::DrawCurrentPoints(QPainter& painter, int cell)
{
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    if (!GetDocument() || !target)
        return;
    // The axial cell is painted as not panoramic, with no image height; the panoramic cell only in
    // the edit mode when a panoramic image exists, with that image's height.
    if (cell == kEditCellAxial) {
        PaintCurrentPoints(painter, *target, false, 0, LineDrawState());
    } else if (cell == kEditCellPanoramic && GetViewMode() == kViewModeEdit && m_pPanoramicImage) {
        PaintCurrentPoints(painter, *target, true, m_pPanoramicImage->GetHeight(), LineDrawState());
    }
}

void CHalvoraView::DrawOrthoLines(QPainter& painter, int cell)
{
    CHalvoraDoc* doc = GetDocument();
    const MCViewCell* target = cell >= 0 ? GetCell(GetViewMode(), uint32_t(cell)) : nullptr;
    // Drawn only under the OrthoMPR tool.
    if (!doc || !target || AppState().m_nMouseTool != kToolOrthoMpr)
        return;
    const MCSeriesVolume& series = doc->m_series;
    const auto& cuts = series.m_orthoCutLines.m_segments;
    // An index past the end of the cut list gives null, so a missing cut line is not drawn.
    auto cut = [&](int index) { return size_t(index) < cuts.size() ? cuts[size_t(index)].get() : nullptr; };
    // The axial cell shows both plane cuts, each in its own plane's colour, around the OrthoMPR
    // centre.
    if (cell == kEditCellAxial) {
        if (const MCLineSegment* line = cut(kCutSagittalPlane))
            PaintOrthoCutLine(
                painter, *target, *line, series.m_ptOrthoCenter, ViewColors::kCutSagittalPlane, false);
        if (const MCLineSegment* line = cut(kCutCoronalPlane))
            PaintOrthoCutLine(
                painter, *target, *line, series.m_ptOrthoCenter, ViewColors::kCutCoronalPlane, false);
        return;
    }
    if (GetViewMode() != kViewModeEdit)
        return;
    // The sagittal and coronal cells need the edit mode, a minimum number of cut lines and their
    // plane's MPR bitmap; each draws its cross line in the other plane's colour, around its own
    // centre and with the last flag set.
    if (cell == kEditCellSagittal && cuts.size() >= 4 && HasOrthoBitmap(*doc, kOrthoSagittal)) {
        if (const MCLineSegment* line = cut(kCutSagittalCross))
            PaintOrthoCutLine(
                painter, *target, *line, series.m_ptOrthoSagittal, ViewColors::kCutCoronalPlane, true);
    } else if (cell == kEditCellCoronal && cuts.size() >= 6 && HasOrthoBitmap(*doc, kOrthoCoronal)) {
        if (const MCLineSegment* line = cut(kCutCoronalCross))
            PaintOrthoCutLine(
                painter, *target, *line, series.m_ptOrthoCoronal, ViewColors::kCutSagittalPlane, true);
    }
}
