// The arrow, distance and angle tools of the study view: the first click
// places the shape, the rubber band follows the mouse inside the image of the
// active cell, the last click commits the record to the active cell's list.

#include "view/CHalvoraView.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDlgAddAnnotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The rounded pixel length of a distance measurement.
double RoundedLength(MPoint a, MPoint b)
{
    return std::trunc(std::hypot(double(b.x - a.x), double(b.y - a.y)) + 0.5);
}

} // namespace

MCAnnotationList* CHalvoraView::GetActiveAnnotationList() const
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return nullptr;
    switch (GetAnnotationCell()) {
    case kEditCellAxial: {
        MCFrame* frame = doc->GetCurrentFrameObject();
        return frame ? &frame->m_annotations : nullptr;
    }
    case kEditCellParaxial: {
        MCLineSegment* segment = GetParaxialLine(GetCurrentParaxialIndex());
        return segment ? &segment->m_annotations : nullptr;
    }
    case kEditCellPanoramic: {
        MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent();
        return line ? &line->m_annotations : nullptr;
    }
    default:
        return nullptr;
    }
}

MCAnnotation* CHalvoraView::CreateArrowAnnotation(MPoint a, MPoint b) const
{
    CHalvoraDoc* doc = GetDocument();
    int32_t width = 0, height = 0;
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !GetActiveImageSize(&width, &height))
        return nullptr;
    auto* annotation = new MCAnnotation(kAnnotationArrow);
    annotation->m_rcImage = {0, 0, width, height};
    if (annotation->m_nFontSize == 0)
        annotation->UpdateAutoFontSize();
    annotation->SetPoint(0, a);
    annotation->SetPoint(1, b);
    return annotation;
}

MCShapePlacement* CHalvoraView::ShapeBeingPlaced(int32_t nKind)
{
    MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    return placement && placement->pShape && placement->pShape->m_nKind == nKind ? placement : nullptr;
}

const MCAnnotation* CHalvoraView::GetNewAnnotation() const
{
    const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    return placement ? placement->pShape.get() : nullptr;
}

int32_t CHalvoraView::GetClickCount() const
{
    if (const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>())
        return placement->nClicks;
    if (const MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>())
        return drawing->nClicks;
    return m_gesture.Is<MCParaxialDrawing>() ? 1 : 0;
}

bool CHalvoraView::HandleArrowTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || AppState().m_nMouseTool != kToolAnnotationArrow)
        return false;
    if (nStep == 0 && m_gesture.IsIdle()) {
        if (CellFromPoint(pt) == 0)
            return false;
        MPoint p = pt;
        ScreenToImageAtPoint(&p);
        std::unique_ptr<MCAnnotation> arrow(CreateArrowAnnotation(p, p));
        if (!arrow)
            return true;
        arrow->m_color = AnnotationColorFromColorRef(AppState().m_crAnnotationColor);
        m_gesture.Begin(MCShapePlacement{std::move(arrow), 1, p, {}});
        return true;
    }
    MCShapePlacement* placement = ShapeBeingPlaced(kAnnotationArrow);
    if (!placement)
        return false;
    if (nStep == 1) {
        if (GetActiveCell() < 0)
            return true;
        MPoint p = pt;
        ScreenToImageUnclamped(uint32_t(GetActiveCell()), &p);
        ClipLineEndToImage(placement->ptStart, &p);
        placement->pShape->SetPoint(1, p);
        repaint();
        return true;
    }
    if (nStep != 0)
        return true;

    // The second click commits the arrow with the end the last move gave it.
    CommitNewAnnotation();
    return true;
}

MCAnnotation* CHalvoraView::CreateDistanceMeasurement(MPoint a, MPoint b) const
{
    CHalvoraDoc* doc = GetDocument();
    int32_t width = 0, height = 0;
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !GetActiveImageSize(&width, &height))
        return nullptr;
    auto* annotation = new MCAnnotation(kAnnotationDistance);
    annotation->m_rcImage = {0, 0, width, height};
    annotation->m_nFontSize = doc->GetCurrentFrameObject()->m_annotations.m_nDefaultFontSize;
    if (annotation->m_nFontSize == 0)
        annotation->UpdateAutoFontSize();
    annotation->SetPoint(0, a);
    annotation->SetPoint(1, b);
    annotation->SetText(QString::asprintf("%.2f", RoundedLength(a, b)));
    return annotation;
}

void CHalvoraView::ApplyMeasurementStyle(MCAnnotation& annotation, MColorRef color) const
{
    const MCAppState& state = AppState();
    const double angle = annotation.m_pFont ? annotation.m_pFont->m_dAngle : 0.0;
    annotation.SetFont(state.m_strMeasurementFontFace, angle);
    if (state.m_nMeasurementFontHeight > 0)
        annotation.m_nFontSize = state.m_nMeasurementFontHeight;
    annotation.m_pFont->m_nWeight = state.m_bMeasurementFontBold ? 800 : 400;
    annotation.m_pFont->m_bItalic = state.m_bMeasurementFontItalic ? 1 : 0;
    annotation.m_pFont->m_bUnderline = state.m_bMeasurementFontUnderline ? 1 : 0;
    annotation.m_color = AnnotationColorFromColorRef(color);
}

bool CHalvoraView::HandleDistanceTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || AppState().m_nMouseTool != kToolMeasureDistance)
        return false;
    if (nStep == 0 && m_gesture.IsIdle()) {
        if (CellFromPoint(pt) == 0)
            return false;
        MPoint p = pt;
        ScreenToImageAtPoint(&p);
        std::unique_ptr<MCAnnotation> distance(CreateDistanceMeasurement(p, p));
        if (!distance)
            return true;
        ApplyMeasurementStyle(*distance, AppState().m_crDistanceColor);
        m_gesture.Begin(MCShapePlacement{std::move(distance), 1, p, {}});
        return true;
    }
    MCShapePlacement* placement = ShapeBeingPlaced(kAnnotationDistance);
    if (!placement)
        return false;
    if (nStep == 1) {
        if (GetActiveCell() < 0)
            return true;
        MPoint p = pt;
        ScreenToImageUnclamped(uint32_t(GetActiveCell()), &p);
        ClipLineEndToImage(placement->ptStart, &p);
        MCAnnotation& distance = *placement->pShape;
        // The label is never upside down.
        double angle = GetSegmentAngle(placement->ptStart, p);
        if (angle > 90.0 || angle < -90.0)
            angle = GetSegmentAngle(p, placement->ptStart);
        if (distance.m_pFont)
            distance.m_pFont->m_dAngle = angle;
        distance.SetPoint(0, placement->ptStart);
        distance.SetPoint(1, p);
        repaint();
        return true;
    }
    if (nStep != 0)
        return true;

    // The second click commits the measurement, unless it has no length.
    CommitNewAnnotation();
    return true;
}

MCAnnotation* CHalvoraView::HitTestAnnotation(MPoint imagePoint) const
{
    const MCAnnotationList* list = GetActiveAnnotationList();
    return list ? list->HitTest(imagePoint) : nullptr;
}

MCAnnotation* CHalvoraView::AnnotationAtCursor() const
{
    MPoint p = CursorPosition();
    if (!ScreenToImageAtPoint(&p))
        return nullptr;
    return HitTestAnnotation(p);
}

bool CHalvoraView::HandleEraseTool(int nStep)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || nStep != 0 || AppState().m_nMouseTool != kToolEraseAnnotation)
        return false;
    const MCAnnotation* hit = AnnotationAtCursor();
    if (!hit)
        return false;
    const int32_t id = hit->m_nId;
    if (GetAnnotationCell() == kEditCellAxial)
        doc->DeleteFrameAnnotation(doc->GetCurrentFrameObject(), id);
    else if (MCAnnotationList* list = GetActiveAnnotationList())
        list->DeleteById(id);
    update();
    return true;
}

MCAnnotation* CHalvoraView::CreateAngleMeasurement(MPoint vertex, MPoint p1, MPoint p2) const
{
    CHalvoraDoc* doc = GetDocument();
    int32_t width = 0, height = 0;
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !GetActiveImageSize(&width, &height))
        return nullptr;
    auto* annotation = new MCAnnotation(kAnnotationAngle);
    annotation->m_rcImage = {0, 0, width, height};
    // Measured in millimetres, with the spacing the distances are measured in:
    // that of a frame, or of a reformatted image's pixels.
    double rowSpacing = 1.0, columnSpacing = 1.0;
    if (GetAnnotationCell() == kEditCellAxial)
        doc->GetPixelSpacing(rowSpacing, columnSpacing);
    else
        doc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
    annotation->m_dRowSpacing = rowSpacing;
    annotation->m_dColumnSpacing = columnSpacing;
    annotation->m_nFontSize = doc->GetCurrentFrameObject()->m_annotations.m_nDefaultFontSize;
    if (annotation->m_nFontSize == 0)
        annotation->UpdateAutoFontSize();
    annotation->SetPoint(0, vertex);
    annotation->SetPoint(1, p1);
    annotation->SetPoint(2, p2);
    return annotation;
}

namespace {

// The point at distance r from v in the direction t (radians, counter-clockwise
// on the screen), each coordinate rounded half up.
MPoint PointAlong(MPoint v, double t, double r)
{
    return {int(std::trunc(std::cos(t) * r + v.x + 0.5)), int(std::trunc(v.y - std::sin(t) * r + 0.5))};
}

} // namespace

bool CHalvoraView::HandleAngleTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || AppState().m_nMouseTool != kToolMeasureAngle)
        return false;
    if (nStep == 0 && m_gesture.IsIdle()) {
        if (CellFromPoint(pt) == 0)
            return false;
        MPoint p = pt;
        ScreenToImageAtPoint(&p);
        std::unique_ptr<MCAnnotation> angle(CreateAngleMeasurement(p, p, p));
        if (!angle)
            return true;
        ApplyMeasurementStyle(*angle, AppState().m_crAngleColor);
        // No label until the second arm exists.
        angle->SetText(QStringLiteral(""));
        // The vertex stays the anchor, in client pixels.
        m_gesture.m_ptLast = pt;
        m_gesture.Begin(MCShapePlacement{std::move(angle), 1, p, {}});
        return true;
    }
    MCShapePlacement* placement = ShapeBeingPlaced(kAnnotationAngle);
    if (!placement)
        return false;
    if (nStep == 0 && placement->nClicks == 1) {
        placement->ptSecondClick = pt;
        placement->nClicks = 2;
        return true;
    }
    if (nStep == 1) {
        if (GetActiveCell() < 0)
            return true;
        const uint32_t cell = uint32_t(GetActiveCell());
        MCAnnotation& angle = *placement->pShape;
        MPoint v = m_gesture.m_ptLast;
        ScreenToImageUnclamped(cell, &v);
        MPoint cursor = pt;
        ScreenToImageUnclamped(cell, &cursor);
        ClipLineEndToImage(v, &cursor);
        if (placement->nClicks == 1) {
            // Both arms follow the cursor until the second click; there is no
            // angle to label yet.
            angle.SetPoint(1, cursor);
            angle.SetPoint(2, cursor);
            angle.SetText(QStringLiteral(""));
        } else {
            MPoint p1 = placement->ptSecondClick;
            ScreenToImageUnclamped(cell, &p1);
            ClipLineEndToImage(v, &p1);
            angle.SetPoint(2, cursor); // renews the degrees text
            // The label sits beside the vertex, on the side away from both arms.
            const double t1 = GetSegmentAngle(v, p1) * std::numbers::pi / 180.0;
            const double t2 = GetSegmentAngle(v, cursor) * std::numbers::pi / 180.0;
            const MPoint q1 = PointAlong(v, t1, 30.0);
            const double m = std::max(GetPixelDistance(v, q1), GetPixelDistance(v, cursor));
            const MPoint a1 = PointAlong(v, t1 + std::numbers::pi, m);
            const MPoint a2 = PointAlong(v, t2 + std::numbers::pi, m);
            const MPoint anchor{a1.x + (a2.x - a1.x) / 2, a1.y + (a2.y - a1.y) / 2};
            const MSize extent = angle.GetTextExtent();
            angle.m_ptOffset.x = anchor.x < v.x ? v.x - extent.cx - 3 : v.x + 3;
            angle.m_ptOffset.y = anchor.y < v.y ? v.y - extent.cy - 3 : v.y + 3;
        }
        repaint();
        return true;
    }
    if (nStep != 0)
        return true;

    // The third click commits the angle as the last move left it.
    CommitNewAnnotation();
    return true;
}

bool CHalvoraView::HandleTextTool(int nStep, MPoint pt)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || nStep != 0 || AppState().m_nMouseTool != kToolAnnotationText || CellFromCursor() == 0)
        return false;
    // An empty paraxial or panoramic cell has nothing to hold a text: no
    // dialog, rather than a text typed in and then lost.
    const int cell = GetAnnotationCell();
    if (cell < 0 || (cell == kEditCellParaxial && !GetParaxialLine(GetCurrentParaxialIndex()))
        || (cell == kEditCellPanoramic && !doc->m_series.m_panoramicLines.GetCurrent()))
        return true;
    MCDlgAddAnnotation dialog(parentWidget(), doc);
    if (RunAnnotationDialog(dialog) != QDialog::Accepted)
        return true;

    MPoint p = pt;
    ScreenToImageAtPoint(&p);
    MCAnnotation& annotation = dialog.m_annotation;
    annotation.m_ptOffset = p;
    const bool bToAll = dialog.m_nApplyToAll != 0;
    doc->m_bApplyAnnotationsToAll = bToAll ? 1 : 0;
    switch (cell) {
    case kEditCellAxial:
        doc->AddTextAnnotation(annotation, bToAll);
        break;
    case kEditCellParaxial:
        if (MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent(); line && bToAll) {
            for (const auto& segment : line->m_paraxials.m_segments)
                segment->m_annotations.AddTextCopy(annotation);
        } else if (MCLineSegment* segment = GetParaxialLine(GetCurrentParaxialIndex())) {
            segment->m_annotations.AddTextCopy(annotation);
        }
        break;
    case kEditCellPanoramic:
        if (bToAll) {
            for (const auto& line : doc->m_series.m_panoramicLines.m_lines)
                line->m_annotations.AddTextCopy(annotation);
        } else if (MCPanoramicLine* line = doc->m_series.m_panoramicLines.GetCurrent()) {
            line->m_annotations.AddTextCopy(annotation);
        }
        break;
    default:
        break;
    }
    update();
    return true;
}

void CHalvoraView::CommitNewAnnotation()
{
    MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    if (!placement) {
        update();
        return;
    }
    // The placement ends before the shape goes to its list.
    const std::unique_ptr<MCAnnotation> item = std::move(placement->pShape);
    m_gesture.Take();
    CHalvoraDoc* doc = GetDocument();
    if (doc && item) {
        const int cell = GetAnnotationCell();
        MCFrame* frame = doc->GetCurrentFrameObject();
        MCAnnotationList* list = cell == kEditCellAxial ? nullptr : GetActiveAnnotationList();
        switch (item->m_nKind) {
        case kAnnotationArrow:
            if (cell == kEditCellAxial)
                doc->AddArrowAnnotation(frame, *item);
            else if (list)
                list->AddArrowCopy(*item);
            break;
        case kAnnotationDistance:
            if (RoundedLength(item->GetPoint(0), item->GetPoint(1)) != 0.0) {
                if (cell == kEditCellAxial)
                    doc->AddDistanceMeasurement(frame, *item);
                else if (list)
                    list->AddDistanceCopy(*item);
            } else {
                // A distance without length is not added; the target's selection goes.
                SelectInActiveCell(nullptr);
            }
            break;
        case kAnnotationAngle:
            if (cell == kEditCellAxial)
                doc->AddAngleMeasurement(frame, *item);
            else if (list)
                list->AddAngleCopy(*item);
            break;
        default:
            break;
        }
    }
    update();
}

void CHalvoraView::DropNewAnnotation()
{
    if (m_gesture.Is<MCShapePlacement>())
        m_gesture.Take();
    update();
}

bool CHalvoraView::IsPlacementComplete(const MCShapePlacement& placement)
{
    const MCAnnotation* item = placement.pShape.get();
    if (!item)
        return false;
    const MPoint a = item->GetPoint(0), b = item->GetPoint(1);
    switch (item->m_nKind) {
    case kAnnotationArrow:
        return a.x != b.x || a.y != b.y;
    case kAnnotationDistance:
        return RoundedLength(a, b) != 0.0;
    case kAnnotationAngle: {
        // Both arms placed (the second click made) and neither of no length.
        const MPoint c = item->GetPoint(2);
        return placement.nClicks == 2 && (b.x != a.x || b.y != a.y) && (c.x != a.x || c.y != a.y)
            && (c.x != b.x || c.y != b.y);
    }
    default:
        return false;
    }
}

void CHalvoraView::FinishNewAnnotation()
{
    const MCShapePlacement* placement = m_gesture.Get<MCShapePlacement>();
    if (!placement)
        return;
    if (IsPlacementComplete(*placement))
        CommitNewAnnotation();
    else
        DropNewAnnotation();
}
