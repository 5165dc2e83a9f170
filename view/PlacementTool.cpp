#include "view/PlacementTool.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The rounded pixel length of a distance measurement.
double RoundedLength(MPoint a, MPoint b)
{
    return std::trunc(std::hypot(double(b.x - a.x), double(b.y - a.y)) + 0.5);
}

// The point at distance r from v in the direction t (radians, counter-clockwise
// on the screen), each coordinate rounded half up.
MPoint PointAlong(MPoint v, double t, double r)
{
    return {int(std::trunc(std::cos(t) * r + v.x + 0.5)), int(std::trunc(v.y - std::sin(t) * r + 0.5))};
}

// The current measurement style (face, size, weight, italic, underline) and a
// colour on a new measurement.
void ApplyMeasurementStyle(MCAnnotation& annotation, MColorRef color)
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

int32_t KindOfTool(MouseTool tool)
{
    switch (tool) {
    case kToolAnnotationArrow:
        return kAnnotationArrow;
    case kToolMeasureDistance:
        return kAnnotationDistance;
    case kToolMeasureAngle:
        return kAnnotationAngle;
    default:
        return kAnnotationText;
    }
}

} // namespace

std::unique_ptr<MCAnnotation> NewPlacedShape(
    const MCToolContext& context, int32_t nKind, const MPoint* points, int nPoints)
{
    CHalvoraDoc* doc = context.Document();
    int32_t width = 0, height = 0;
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !context.ActiveImageSize(&width, &height))
        return nullptr;
    auto shape = std::make_unique<MCAnnotation>(nKind);
    shape->m_rcImage = {0, 0, width, height};
    if (nKind == kAnnotationAngle) {
        // Measured in millimetres, with the spacing the distances are measured in:
        // that of a frame, or of a reformatted image's pixels.
        double rowSpacing = 1.0, columnSpacing = 1.0;
        if (context.ActiveAnnotationCell() == kEditCellAxial)
            doc->GetPixelSpacing(rowSpacing, columnSpacing);
        else
            doc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
        shape->m_dRowSpacing = rowSpacing;
        shape->m_dColumnSpacing = columnSpacing;
    }
    if (nKind != kAnnotationArrow)
        shape->m_nFontSize = doc->GetCurrentFrameObject()->m_annotations.m_nDefaultFontSize;
    if (shape->m_nFontSize == 0)
        shape->UpdateAutoFontSize();
    for (int i = 0; i < nPoints; ++i)
        shape->SetPoint(i, points[i]);
    if (nKind == kAnnotationDistance)
        shape->SetText(QString::asprintf("%.2f", RoundedLength(points[0], points[1])));
    return shape;
}

bool IsOnPlacementFrame(const CHalvoraDoc& doc, const MCShapePlacement& placement)
{
    const MCSeriesVolume& series = doc.GetSeries();
    const uint32_t position = series.GetCurrentFrame();
    const int32_t index
        = position < series.GetFrameOrder().size() ? series.GetFrameOrder()[position].m_nFrameIndex : 0;
    return position == placement.nFramePosition && index == placement.nFrameIndex;
}

bool IsOnPlacementImage(const MCToolContext& context, const MCShapePlacement& placement)
{
    const CHalvoraDoc* doc = context.Document();
    return doc && IsOnPlacementFrame(*doc, placement) && ActiveListKey(context) == placement.list;
}

MCPlacementTool::MCPlacementTool(MCToolContext& context, MouseTool tool, AskText askText)
    : MCViewTool(context)
    , m_nKind(KindOfTool(tool))
    , m_askText(std::move(askText))
{
}

bool MCPlacementTool::Owns(const MCViewGesture::Kind& gesture) const
{
    const auto* placement = std::get_if<MCShapePlacement>(&gesture);
    return placement && placement->pShape && placement->pShape->m_nKind == m_nKind;
}

MCShapePlacement* MCPlacementTool::Placement()
{
    MCShapePlacement* placement = m_context.Gesture().Get<MCShapePlacement>();
    if (!placement || !Owns(m_context.Gesture().Value()))
        return nullptr;
    if (!IsOnPlacementImage(m_context, *placement)) {
        m_context.CancelGesture(GestureEnd::kDrop);
        return nullptr;
    }
    return placement;
}

bool MCPlacementTool::Press(MPoint pt)
{
    if (!m_context.Document())
        return false;
    if (m_nKind == kAnnotationText)
        return PlaceText(pt);
    MCViewGesture& gesture = m_context.Gesture();
    MCShapePlacement* placement = Placement();
    if (gesture.IsIdle()) {
        if (!m_context.IsOnImage(pt))
            return false;
        MPoint p = pt;
        m_context.MapToImage(&p);
        const MPoint points[3] = {p, p, p};
        std::unique_ptr<MCAnnotation> shape
            = NewPlacedShape(m_context, m_nKind, points, m_nKind == kAnnotationAngle ? 3 : 2);
        if (!shape)
            return true;
        if (m_nKind == kAnnotationArrow)
            shape->m_color = AnnotationColorFromColorRef(AppState().m_crAnnotationColor);
        else
            ApplyMeasurementStyle(*shape,
                m_nKind == kAnnotationDistance ? AppState().m_crDistanceColor : AppState().m_crAngleColor);
        if (m_nKind == kAnnotationAngle) {
            // No label until the second arm exists.
            shape->SetText(QStringLiteral(""));
        }
        // Every point is picked on the frame and in the list current now.
        MCShapePlacement started{std::move(shape), 1, p};
        const MCSeriesVolume& series = m_context.Document()->GetSeries();
        started.nFramePosition = series.GetCurrentFrame();
        if (series.GetCurrentFrame() < series.GetFrameOrder().size())
            started.nFrameIndex = series.GetFrameOrder()[series.GetCurrentFrame()].m_nFrameIndex;
        started.list = ActiveListKey(m_context);
        gesture.Begin(std::move(started));
        return true;
    }
    if (!placement)
        return false;
    if (m_nKind == kAnnotationAngle && placement->nClicks == 1) {
        // The first arm ends where the click is, kept in the image.
        placement->ptSecond = m_context.MapToActiveImage(pt);
        m_context.ClipToActiveImage(placement->ptStart, &placement->ptSecond);
        placement->nClicks = 2;
        return true;
    }
    // The last click commits the shape as the last move left it.
    std::unique_ptr<MCAnnotation> shape = std::move(placement->pShape);
    gesture.Take();
    Commit(std::move(shape));
    return true;
}

bool MCPlacementTool::Move(MPoint pt)
{
    MCShapePlacement* placement = Placement();
    if (!placement)
        return false;
    if (m_context.ActiveCellIndex() >= 0) {
        Stretch(*placement, pt);
        m_context.RepaintNow();
    }
    return true;
}

bool MCPlacementTool::Release(MPoint)
{
    return Placement() != nullptr;
}

void MCPlacementTool::Stretch(MCShapePlacement& placement, MPoint pt)
{
    MCAnnotation& shape = *placement.pShape;
    if (m_nKind != kAnnotationAngle) {
        MPoint p = m_context.MapToActiveImage(pt);
        m_context.ClipToActiveImage(placement.ptStart, &p);
        if (m_nKind == kAnnotationDistance) {
            // The label is never upside down.
            double angle = GetSegmentAngle(placement.ptStart, p);
            if (angle > 90.0 || angle < -90.0)
                angle = GetSegmentAngle(p, placement.ptStart);
            if (shape.m_pFont)
                shape.m_pFont->m_dAngle = angle;
            shape.SetPoint(0, placement.ptStart);
        }
        shape.SetPoint(1, p);
        return;
    }
    const MPoint v = placement.ptStart;
    MPoint cursor = m_context.MapToActiveImage(pt);
    m_context.ClipToActiveImage(v, &cursor);
    if (placement.nClicks == 1) {
        // Both arms follow the cursor until the second click; there is no
        // angle to label yet.
        shape.SetPoint(1, cursor);
        shape.SetPoint(2, cursor);
        shape.SetText(QStringLiteral(""));
        return;
    }
    const MPoint p1 = placement.ptSecond;
    shape.SetPoint(2, cursor); // renews the degrees text
    // The label sits beside the vertex, on the side away from both arms.
    const double t1 = GetSegmentAngle(v, p1) * std::numbers::pi / 180.0;
    const double t2 = GetSegmentAngle(v, cursor) * std::numbers::pi / 180.0;
    const MPoint q1 = PointAlong(v, t1, 30.0);
    const double m = std::max(GetPixelDistance(v, q1), GetPixelDistance(v, cursor));
    const MPoint a1 = PointAlong(v, t1 + std::numbers::pi, m);
    const MPoint a2 = PointAlong(v, t2 + std::numbers::pi, m);
    const MPoint anchor{a1.x + (a2.x - a1.x) / 2, a1.y + (a2.y - a1.y) / 2};
    const MSize extent = shape.GetTextExtent();
    shape.m_ptOffset.x = anchor.x < v.x ? v.x - extent.cx - 3 : v.x + 3;
    shape.m_ptOffset.y = anchor.y < v.y ? v.y - extent.cy - 3 : v.y + 3;
}

void MCPlacementTool::Commit(std::unique_ptr<MCAnnotation> item)
{
    CHalvoraDoc* doc = m_context.Document();
    if (doc && item) {
        const int cell = m_context.ActiveAnnotationCell();
        MCFrame* frame = doc->GetCurrentFrameObject();
        MCAnnotationList* list = cell == kEditCellAxial ? nullptr : m_context.ActiveAnnotationList();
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
                m_context.SelectInActiveList(nullptr);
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
    m_context.RepaintLater();
}

bool MCPlacementTool::IsComplete(const MCShapePlacement& placement)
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

void MCPlacementTool::Cancel(MCViewGesture::Kind& ended, GestureEnd how)
{
    auto* placement = std::get_if<MCShapePlacement>(&ended);
    if (how == GestureEnd::kKeep && placement && IsComplete(*placement)
        && IsOnPlacementImage(m_context, *placement))
        Commit(std::move(placement->pShape));
}

bool MCPlacementTool::PlaceText(MPoint pt)
{
    CHalvoraDoc* doc = m_context.Document();
    if (!m_context.IsOnImage(m_context.Cursor()))
        return false;
    // An empty paraxial or panoramic cell has nothing to hold a text: no
    // dialog, rather than a text typed in and then lost.
    const int cell = m_context.ActiveAnnotationCell();
    if (cell < 0 || (cell != kEditCellAxial && !m_context.ActiveAnnotationList()))
        return true;
    bool bToAll = false;
    const std::unique_ptr<MCAnnotation> asked = m_askText ? m_askText(bToAll) : nullptr;
    if (!asked)
        return true;
    MCAnnotation& annotation = *asked;

    MPoint p = pt;
    m_context.MapToImage(&p);
    annotation.m_ptOffset = p;
    doc->SetApplyAnnotationsToAll(bToAll);
    MCPanoramicLine* line = doc->GetCurrentPanoramicLine();
    switch (cell) {
    case kEditCellAxial:
        doc->AddTextAnnotation(annotation, bToAll);
        break;
    case kEditCellParaxial:
        if (line && bToAll) {
            for (const auto& segment : line->m_paraxials.m_segments)
                segment->m_annotations.AddTextCopy(annotation);
        } else if (MCAnnotationList* list = m_context.ActiveAnnotationList()) {
            list->AddTextCopy(annotation);
        }
        break;
    case kEditCellPanoramic:
        if (bToAll) {
            for (const auto& each : doc->GetPanoramicLines().m_lines)
                each->m_annotations.AddTextCopy(annotation);
        } else if (line) {
            line->m_annotations.AddTextCopy(annotation);
        }
        break;
    default:
        break;
    }
    m_context.RepaintLater();
    return true;
}

bool MCEraseTool::Press(MPoint)
{
    CHalvoraDoc* doc = m_context.Document();
    MCAnnotationList* list = m_context.ActiveAnnotationList();
    MPoint p = m_context.Cursor();
    const MCAnnotation* hit = doc && list && m_context.MapToImage(&p) ? list->HitTest(p) : nullptr;
    if (!hit)
        return false;
    const int32_t id = hit->m_nId;
    if (m_context.ActiveAnnotationCell() == kEditCellAxial)
        doc->DeleteFrameAnnotation(doc->GetCurrentFrameObject(), id);
    else
        list->DeleteById(id);
    m_context.RepaintLater();
    return true;
}
