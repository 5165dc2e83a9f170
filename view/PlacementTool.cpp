#include "view/PlacementTool.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/AnnotationDrawing.h"
#include "paint/AnnotationKinds.h"
#include "paint/MCViewLayout.h"
#include "study/CHalvoraDoc.h"
#include "view/MCViewState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The rounded pixel length of a distance measurement.
double RoundedLength(MPoint a, MPoint b)
{
    return std::trunc(std::hypot(double(b.x - a.x), double(b.y - a.y)) + 0.5);
}

// The current measurement style (face, size, weight, italic, underline) and
// the current colour of its kind on a new measurement.
void ApplyMeasurementStyle(MCAnnotation& annotation, const MCTextStyles& styles)
{
    const double angle = annotation.GetFont() ? annotation.GetFont()->GetAngle() : 0.0;
    annotation.SetFont(styles.m_strMeasurementFontFace, angle);
    if (styles.m_nMeasurementFontHeight > 0)
        annotation.SetFontSize(styles.m_nMeasurementFontHeight);
    annotation.SetFontStyle(styles.m_bMeasurementFontBold ? 800 : 400, styles.m_bMeasurementFontItalic,
        styles.m_bMeasurementFontUnderline);
    annotation.SetColor(AnnotationColorFromColorRef(styles.Color(annotation.GetKind())));
}

// Two points apart.
bool Differ(MPoint a, MPoint b)
{
    return a.x != b.x || a.y != b.y;
}

using ShapeToolMaker
    = std::unique_ptr<MCShapeTool> (*)(MCToolContext&, const MCImagePicking&, MCActiveAnnotations&);

template <class Tool>
std::unique_ptr<MCShapeTool> MakeOf(
    MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
{
    return std::make_unique<Tool>(context, picking, annotations);
}

struct ShapeToolRow {
    MCAnnotationKind kind;
    ShapeToolMaker make;
};

// The shape tool of each kind placed by clicks.
const ShapeToolRow kShapeTools[] = {
    {kAnnotationArrow, &MakeOf<MCArrowTool>},
    {kAnnotationDistance, &MakeOf<MCDistanceTool>},
    {kAnnotationAngle, &MakeOf<MCAngleTool>},
};

} // namespace

std::unique_ptr<MCShapeTool> MakeShapeTool(
    MouseTool tool, MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
{
    const MCAnnotationKindRow* placed = FindKindPlacedBy(tool);
    if (!placed)
        return nullptr;
    for (const ShapeToolRow& row : kShapeTools) {
        if (row.kind == placed->kind)
            return row.make(context, picking, annotations);
    }
    return nullptr;
}

std::unique_ptr<MCAnnotation> NewPlacedShape(const MCToolContext& context, const MCImagePicking& picking,
    const MCActiveAnnotations& annotations, int32_t nKind, const MPoint* points, int nPoints)
{
    CHalvoraDoc* doc = context.Document();
    int32_t width = 0, height = 0;
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !picking.ActiveImageSize(&width, &height))
        return nullptr;
    const MCAnnotationDefaults& defaults = doc->GetAnnotationDefaults();
    auto shape = std::make_unique<MCAnnotation>(nKind, doc->AnnotationIds().Next(), defaults);
    shape->SetImageSize(width, height);
    if (nKind == kAnnotationAngle) {
        // Measured in millimetres, with the spacing the distances are measured in:
        // that of a frame, or of a reformatted image's pixels.
        double rowSpacing = 1.0, columnSpacing = 1.0;
        if (annotations.ActiveAnnotationCell() == kEditCellAxial)
            doc->GetPixelSpacing(rowSpacing, columnSpacing);
        else
            doc->GetReformatPixelSpacing(rowSpacing, columnSpacing);
        shape->SetPixelSpacing(rowSpacing, columnSpacing);
    }
    if (nKind != kAnnotationArrow)
        shape->SetFontSize(doc->GetCurrentFrameObject()->Annotations().m_nDefaultFontSize);
    if (shape->GetFontSize() == 0)
        shape->UpdateAutoFontSize(defaults.fontSizes);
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

bool IsOnPlacementImage(
    const MCToolContext& context, const MCActiveAnnotations& annotations, const MCShapePlacement& placement)
{
    const CHalvoraDoc* doc = context.Document();
    return doc && IsOnPlacementFrame(*doc, placement)
        && ActiveListKey(context, annotations) == placement.list;
}

// ---- the shape tools' skeleton ---------------------------------------------------

MCShapeTool::MCShapeTool(MCToolContext& context, const MCImagePicking& picking,
    MCActiveAnnotations& annotations, int32_t nKind, int nPoints)
    : MCViewTool(context)
    , m_picking(picking)
    , m_annotations(annotations)
    , m_nKind(nKind)
    , m_nPoints(nPoints)
{
}

bool MCShapeTool::Owns(const MCViewGesture::Kind& gesture) const
{
    const auto* placement = std::get_if<MCShapePlacement>(&gesture);
    return placement && placement->pShape && placement->pShape->GetKind() == m_nKind;
}

void MCShapeTool::Activate()
{
    if (CHalvoraDoc* doc = m_context.Document())
        doc->SelectFirstAnnotationOfKind(m_nKind);
}

MCShapePlacement* MCShapeTool::Placement()
{
    MCShapePlacement* placement = m_context.Gesture().Get<MCShapePlacement>();
    if (!placement || !Owns(m_context.Gesture().Value()))
        return nullptr;
    if (!IsOnPlacementImage(m_context, m_annotations, *placement)) {
        m_context.CancelGesture(GestureEnd::kDrop);
        return nullptr;
    }
    return placement;
}

bool MCShapeTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    if (!m_context.Document())
        return false;
    MCViewGesture& gesture = m_context.Gesture();
    MCShapePlacement* placement = Placement();
    if (gesture.IsIdle()) {
        if (!m_picking.IsOnImage(pt))
            return false;
        MPoint p = pt;
        m_picking.MapToImage(&p);
        const MPoint points[3] = {p, p, p};
        std::unique_ptr<MCAnnotation> shape
            = NewPlacedShape(m_context, m_picking, m_annotations, m_nKind, points, m_nPoints);
        if (!shape)
            return true;
        Style(*shape);
        // Every point is picked on the frame and in the list current now.
        MCShapePlacement started{std::move(shape), 1, p};
        const MCSeriesVolume& series = m_context.Document()->GetSeries();
        started.nFramePosition = series.GetCurrentFrame();
        if (series.GetCurrentFrame() < series.GetFrameOrder().size())
            started.nFrameIndex = series.GetFrameOrder()[series.GetCurrentFrame()].m_nFrameIndex;
        started.list = ActiveListKey(m_context, m_annotations);
        gesture.Begin(std::move(started));
        return true;
    }
    if (!placement)
        return false;
    if (PlaceNext(*placement, pt))
        return true;
    // The last click commits the shape as the last move left it.
    std::unique_ptr<MCAnnotation> shape = std::move(placement->pShape);
    gesture.Take();
    Commit(std::move(shape));
    return true;
}

bool MCShapeTool::Move(MPoint pt, Qt::KeyboardModifiers)
{
    MCShapePlacement* placement = Placement();
    if (!placement)
        return false;
    if (m_picking.ActiveCellIndex() >= 0) {
        Stretch(*placement, pt);
        m_context.RepaintNow();
    }
    return true;
}

bool MCShapeTool::Release(MPoint, Qt::KeyboardModifiers)
{
    return Placement() != nullptr;
}

MPoint MCShapeTool::ClippedPoint(MPoint anchor, MPoint pt) const
{
    MPoint p = m_picking.MapToActiveImage(pt);
    m_picking.ClipToActiveImage(anchor, &p);
    return p;
}

void MCShapeTool::Commit(std::unique_ptr<MCAnnotation> shape)
{
    if (CHalvoraDoc* doc = m_context.Document(); doc && shape) {
        const bool bFrame = m_annotations.ActiveAnnotationCell() == kEditCellAxial;
        MCFrame* frame = doc->GetCurrentFrameObject();
        MCAnnotationList* list = bFrame ? nullptr : m_annotations.ActiveAnnotationList();
        if (!IsKept(*shape))
            m_annotations.SelectInActiveList(nullptr); // the target's selection goes
        else if (bFrame)
            doc->AddShapeAnnotation(frame, *shape);
        else if (list)
            list->AddFittedCopy(*shape);
    }
    m_context.RepaintLater();
}

void MCShapeTool::Cancel(MCViewGesture::Kind& ended, GestureEnd how)
{
    auto* placement = std::get_if<MCShapePlacement>(&ended);
    if (how == GestureEnd::kKeep && placement && IsComplete(*placement)
        && IsOnPlacementImage(m_context, m_annotations, *placement))
        Commit(std::move(placement->pShape));
}

// ---- arrows -------------------------------------------------------------------------

MCArrowTool::MCArrowTool(
    MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
    : MCShapeTool(context, picking, annotations, kAnnotationArrow, 2)
{
}

void MCArrowTool::Style(MCAnnotation& shape) const
{
    shape.SetColor(AnnotationColorFromColorRef(m_context.TextStyles().Color(kAnnotationArrow)));
}

void MCArrowTool::Stretch(MCShapePlacement& placement, MPoint pt)
{
    placement.pShape->SetPoint(1, ClippedPoint(placement.ptStart, pt));
}

bool MCArrowTool::IsComplete(const MCShapePlacement& placement) const
{
    const MCAnnotation* item = placement.pShape.get();
    return item && Differ(item->GetPoint(0), item->GetPoint(1));
}

// ---- distances ----------------------------------------------------------------------

MCDistanceTool::MCDistanceTool(
    MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
    : MCShapeTool(context, picking, annotations, kAnnotationDistance, 2)
{
}

void MCDistanceTool::Style(MCAnnotation& shape) const
{
    ApplyMeasurementStyle(shape, m_context.TextStyles());
}

void MCDistanceTool::Stretch(MCShapePlacement& placement, MPoint pt)
{
    MCAnnotation& shape = *placement.pShape;
    const MPoint p = ClippedPoint(placement.ptStart, pt);
    // The label is never upside down.
    double angle = GetSegmentAngle(placement.ptStart, p);
    if (angle > 90.0 || angle < -90.0)
        angle = GetSegmentAngle(p, placement.ptStart);
    shape.SetLabelAngle(angle);
    shape.SetPoint(0, placement.ptStart);
    shape.SetPoint(1, p);
}

bool MCDistanceTool::IsComplete(const MCShapePlacement& placement) const
{
    return placement.pShape && IsKept(*placement.pShape);
}

bool MCDistanceTool::IsKept(const MCAnnotation& shape) const
{
    return RoundedLength(shape.GetPoint(0), shape.GetPoint(1)) != 0.0;
}

// ---- angles -------------------------------------------------------------------------

MCAngleTool::MCAngleTool(
    MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
    : MCShapeTool(context, picking, annotations, kAnnotationAngle, 3)
{
}

void MCAngleTool::Style(MCAnnotation& shape) const
{
    ApplyMeasurementStyle(shape, m_context.TextStyles());
    // No label until the second arm exists.
    shape.SetText(QStringLiteral(""));
}

bool MCAngleTool::PlaceNext(MCShapePlacement& placement, MPoint pt)
{
    if (placement.nClicks != 1)
        return false;
    // The first arm ends where the click is, kept in the image.
    placement.ptSecond = ClippedPoint(placement.ptStart, pt);
    placement.nClicks = 2;
    return true;
}

void MCAngleTool::Stretch(MCShapePlacement& placement, MPoint pt)
{
    MCAnnotation& shape = *placement.pShape;
    const MPoint v = placement.ptStart;
    const MPoint cursor = ClippedPoint(v, pt);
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
    const MPoint q1 = PointAlongRadians(v, t1, 30.0);
    const double m = std::max(GetPixelDistance(v, q1), GetPixelDistance(v, cursor));
    const MPoint a1 = PointAlongRadians(v, t1 + std::numbers::pi, m);
    const MPoint a2 = PointAlongRadians(v, t2 + std::numbers::pi, m);
    const MPoint anchor{a1.x + (a2.x - a1.x) / 2, a1.y + (a2.y - a1.y) / 2};
    const MSize extent = shape.GetTextExtent();
    shape.SetOffset(
        {anchor.x < v.x ? v.x - extent.cx - 3 : v.x + 3, anchor.y < v.y ? v.y - extent.cy - 3 : v.y + 3});
}

bool MCAngleTool::IsComplete(const MCShapePlacement& placement) const
{
    // Both arms placed (the second click made) and neither of no length.
    const MCAnnotation* item = placement.pShape.get();
    if (!item)
        return false;
    const MPoint a = item->GetPoint(0), b = item->GetPoint(1), c = item->GetPoint(2);
    return placement.nClicks == 2 && Differ(b, a) && Differ(c, a) && Differ(c, b);
}

// ---- texts and the eraser ---------------------------------------------------------------

std::optional<Qt::CursorShape> MCTextTool::Cursor(bool bOnImage) const
{
    return bOnImage ? Qt::IBeamCursor : Qt::ArrowCursor;
}

void MCTextTool::Activate()
{
    if (CHalvoraDoc* doc = m_context.Document())
        doc->SelectFirstAnnotationOfKind(kAnnotationText);
}

bool MCTextTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    if (!doc || !m_picking.IsOnImage(m_context.Cursor()))
        return false;
    // An empty paraxial or panoramic cell has nothing to hold a text: no
    // dialog, rather than a text typed in and then lost.
    const int cell = m_annotations.ActiveAnnotationCell();
    if (cell < 0 || (cell != kEditCellAxial && !m_annotations.ActiveAnnotationList()))
        return true;
    bool bToAll = false;
    const std::unique_ptr<MCAnnotation> asked = m_askText ? m_askText(bToAll) : nullptr;
    if (!asked)
        return true;
    MCAnnotation& annotation = *asked;

    MPoint p = pt;
    m_picking.MapToImage(&p);
    annotation.SetOffset(p);
    doc->SetApplyAnnotationsToAll(bToAll);
    MCPanoramicLine* line = doc->GetCurrentPanoramicLine();
    switch (cell) {
    case kEditCellAxial:
        doc->AddTextAnnotation(annotation, bToAll);
        break;
    case kEditCellParaxial:
        if (line && bToAll) {
            for (const auto& segment : line->Paraxials().Items())
                segment->Annotations().AddFittedCopy(annotation);
        } else if (MCAnnotationList* list = m_annotations.ActiveAnnotationList()) {
            list->AddFittedCopy(annotation);
        }
        break;
    case kEditCellPanoramic:
        if (bToAll) {
            for (const auto& each : doc->GetPanoramicLines().Items())
                each->Annotations().AddFittedCopy(annotation);
        } else if (line) {
            line->Annotations().AddFittedCopy(annotation);
        }
        break;
    default:
        break;
    }
    m_context.RepaintLater();
    return true;
}

std::optional<Qt::CursorShape> MCEraseTool::Cursor(bool bOnImage) const
{
    if (!bOnImage)
        return Qt::ArrowCursor;
    return AnnotationAtCursor(m_context, m_picking, m_annotations) ? Qt::PointingHandCursor
                                                                   : Qt::ForbiddenCursor;
}

bool MCEraseTool::Press(MPoint, Qt::KeyboardModifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    MCAnnotationList* list = m_annotations.ActiveAnnotationList();
    MPoint p = m_context.Cursor();
    const MCAnnotation* hit = doc && list && m_picking.MapToImage(&p) ? list->HitTest(p) : nullptr;
    if (!hit)
        return false;
    const int32_t id = hit->GetId();
    if (m_annotations.ActiveAnnotationCell() == kEditCellAxial)
        doc->DeleteFrameAnnotation(doc->GetCurrentFrameObject(), id);
    else
        list->DeleteById(id);
    m_context.RepaintLater();
    return true;
}
