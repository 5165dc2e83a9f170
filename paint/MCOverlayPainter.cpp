#include "paint/MCOverlayPainter.h"

#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "paint/AnnotationPainter.h"
#include "paint/MCViewLayout.h"
#include "paint/ViewDrawing.h"
#include "study/CHalvoraDoc.h"

#include <QPainter>

namespace {

// The display position passed with the lists that belong to no frame.
constexpr int kNoFrame = -1;

bool HasOrthoBitmap(const CHalvoraDoc& doc, int plane)
{
    const MCFrame* frame = doc.GetSeries().GetMprFrame(plane);
    return frame && frame->GetLayer() && frame->GetLayer()->HasBitmap();
}

} // namespace

const MCViewCell* MCOverlayPainter::Cell(int cell) const
{
    return cell >= 0 && m_scene.m_pLayout ? m_scene.m_pLayout->GetCell(size_t(cell)) : nullptr;
}

void MCOverlayPainter::DrawCellOverlays(QPainter& painter, ViewMode mode, int cell, int d, int kind) const
{
    if (mode != kViewModeFourFrames) {
        if (cell == kCurrentFrameCell) {
            DrawPanoramicLines(painter);
            DrawParaxialLines(painter);
        }
        DrawCurrentPoints(painter, cell);
        DrawOrthoLines(painter, cell);
    }
    // The move tool draws the passes of the lists it can drag in over its
    // snapshot (DrawAllPasses); the other frames of a four-frame page keep
    // theirs in it.
    if (m_scene.m_bMovingAnnotation && (mode != kViewModeFourFrames || cell == CurrentFrameCell()))
        return;
    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        DrawListPass(painter, d, kind, cell, row);
}

std::optional<MCAnnotationListId> MCOverlayPainter::ListOfImage(int d, int kind) const
{
    // The image kinds are the edit cells that show them; kNoFrame (-1) names
    // no display position.
    const CHalvoraDoc* doc = m_scene.m_pDocument;
    return doc ? CellListId(doc->GetSeries(), kind, uint32_t(d)) : std::nullopt;
}

const MCAnnotationList* MCOverlayPainter::GetAnnotationList(const std::optional<MCAnnotationListId>& id) const
{
    const CHalvoraDoc* doc = m_scene.m_pDocument;
    if (!doc || !id)
        return nullptr;
    // The reformatted images' lists are hidden while a line is being drawn.
    if (id->owner != AnnotationListOwner::kFrame
        && (m_scene.m_lines.m_bDrawingParaxial || m_scene.m_lines.m_bDrawingPanoramic))
        return nullptr;
    return FindAnnotationList(doc->GetSeries(), *id);
}

void MCOverlayPainter::DrawListPass(
    QPainter& painter, int d, int kind, int cell, const MCAnnotationKindRow& row) const
{
    const CHalvoraDoc* doc = m_scene.m_pDocument;
    if (!doc || !m_scene.m_shown.IsShown(row.shownClass))
        return;
    if (cell < 0)
        cell = kind;
    const std::optional<MCAnnotationListId> id = ListOfImage(d, kind);
    const MCAnnotationList* list = GetAnnotationList(id);
    // A grabbed annotation (move tool) is drawn with its list; on a frame
    // only a record placed point by point is drawn before it is added.
    const MCAnnotation* placed = m_scene.m_pPlaced;
    const bool isNew = placed && placed->GetKind() == row.kind && cell == m_scene.m_nActiveCell
        && (!id || id->owner != AnnotationListOwner::kFrame || row.IsPlacedByPoints());
    if (!list && !isNew)
        return;
    const MCViewCell* target = Cell(cell);
    if (!target)
        return;
    // Distances are labelled with the spacing of the pixels of the image
    // the list lies on.
    double rowSpacing = 1.0, columnSpacing = 1.0;
    ListPixelSpacing(*doc, id, rowSpacing, columnSpacing);
    MCAnnotationCanvas canvas
        = CellAnnotationCanvas(*target, rowSpacing, columnSpacing, m_scene.m_nDistanceUnit);
    canvas.m_nTool = m_scene.m_lines.m_nTool;
    const MCAnnotationRules rules = ViewAnnotationRules();
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if (isNew)
        DrawAnnotationRecord(painter, *placed, canvas, rules, canvas.ShowsHandles(*placed));
    if (list)
        DrawAnnotationsOfKind(painter, list->Items(), row.kind, canvas, rules);
    painter.restore();
}

int MCOverlayPainter::CurrentFrameCell() const
{
    if (!m_scene.m_pDocument)
        return -1;
    if (m_scene.m_nMode != kViewModeFourFrames)
        return 0;
    const MCViewLayout* page = m_scene.m_pLayout;
    if (!page)
        return -1;
    const int64_t cell = int64_t(m_scene.m_lines.m_nCurrentFrame) - page->GetFirstFrame();
    return cell >= 0 && cell < int64_t(page->GetCellCount()) ? int(cell) : -1;
}

void MCOverlayPainter::DrawAllPasses(QPainter& painter, const MCAnnotationKindRow& row) const
{
    // The current frame through the cell that shows it; the paraxial and
    // panoramic images only where they are shown, in the edit mode.
    if (!m_scene.m_pDocument)
        return;
    auto clipped = [&](int d, int kind, int cell) {
        const MCViewCell* target = Cell(cell);
        if (!target)
            return;
        const MRect& c = target->GetCellRect();
        painter.save();
        painter.setClipRect(QRect(c.left, c.top, c.Width(), c.Height()));
        DrawListPass(painter, d, kind, cell, row);
        painter.restore();
    };
    if (const int cell = CurrentFrameCell(); cell >= 0)
        clipped(int(m_scene.m_lines.m_nCurrentFrame), kEditCellAxial, cell);
    if (m_scene.m_nMode == kViewModeEdit) {
        clipped(kNoFrame, kEditCellParaxial, kEditCellParaxial);
        clipped(kNoFrame, kEditCellPanoramic, kEditCellPanoramic);
    }
}

void MCOverlayPainter::DrawAllAnnotations(QPainter& painter) const
{
    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        DrawAllPasses(painter, row);
}

void MCOverlayPainter::DrawParaxialLines(QPainter& painter) const
{
    const MCViewCell* axial = Cell(kCurrentFrameCell);
    if (m_scene.m_pDocument && axial)
        PaintParaxialLines(painter, *axial, m_scene.m_lines);
}

void MCOverlayPainter::DrawPanoramicLines(QPainter& painter) const
{
    const MCViewCell* axial = Cell(kCurrentFrameCell);
    if (m_scene.m_pDocument && axial)
        PaintPanoramicLines(painter, *axial, m_scene.m_lines);
}

void MCOverlayPainter::DrawCurrentPoints(QPainter& painter, int cell) const
{
    const MCViewCell* target = Cell(cell);
    if (!m_scene.m_pDocument || !target)
        return;
    if (cell == kEditCellAxial) {
        PaintCurrentPoints(painter, *target, false, 0, m_scene.m_lines);
    } else if (cell == kEditCellPanoramic && m_scene.m_nMode == kViewModeEdit && m_scene.m_nPanoramicHeight) {
        PaintCurrentPoints(painter, *target, true, m_scene.m_nPanoramicHeight, m_scene.m_lines);
    }
}

void MCOverlayPainter::DrawOrthoLines(QPainter& painter, int cell) const
{
    const CHalvoraDoc* doc = m_scene.m_pDocument;
    const MCViewCell* target = Cell(cell);
    if (!doc || !target || m_scene.m_lines.m_nTool != kToolOrthoMpr)
        return;
    const MCSeriesVolume& series = doc->GetSeries();
    const MCOrthoMprState& state = series.GetOrthoMpr();
    const auto cuts = series.GetOrthoCutLines().Items();
    auto cut = [&](int index) { return size_t(index) < cuts.size() ? cuts[size_t(index)].get() : nullptr; };
    // The axial image: each plane's cut line, crossing the others at the centre.
    if (cell == kEditCellAxial) {
        for (int32_t plane = 0; plane < kOrthoPlaneCount; ++plane)
            if (const MCLineSegment* line = cut(kOrthoPlaneCuts[plane].nAxialLine))
                PaintOrthoCutLine(
                    painter, *target, *line, state.m_ptCenter, QColor(OrthoPlaneColor(plane)), false);
        return;
    }
    // A plane's image, once built: where the other plane cuts it, through the
    // crosshair.
    const int32_t plane = m_scene.m_nMode == kViewModeEdit ? EditCellPlane(cell) : -1;
    if (plane < 0 || !HasOrthoBitmap(*doc, plane))
        return;
    const OrthoPlaneCuts& planeCuts = kOrthoPlaneCuts[plane];
    if (const MCLineSegment* line = cut(planeCuts.nCrossLine))
        PaintOrthoCutLine(painter, *target, *line, OrthoCrosshair(state, plane),
            QColor(OrthoPlaneColor(planeCuts.nCrossedBy)), true);
}
