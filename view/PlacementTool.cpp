/*
 * Places annotations on the view's active image. MakePlacingTool picks a shape tool placed point
 * by point, or a text tool driven by a dialog, from the annotation kind a mouse tool places, and
 * an eraser deletes the record under the cursor. A shape placement begins on the first press with
 * every point at the click and lives in the view gesture as an MCShapePlacement. It records the
 * frame and annotation list it began on, gains one point per further press while moves stretch the
 * unplaced points to the clipped cursor, and is committed by the last press. A step that finds the
 * frame or list changed drops the gesture, and a gesture cancelled with kKeep commits only a
 * complete placement.
 */
#include "view/PlacementTool.h"

#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "paint/AnnotationDrawing.h"
#include "paint/AnnotationKinds.h"
#include "study/CHalvoraDoc.h"
#include "view/MCViewState.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The current measurement style (face, size, weight, italic, underline) and
// the current colour of its kind on a new measurement.
void ApplyMeasurementStyle(MCAnnotation& annotation, const MCTextStyles& styles)
{
    // The current text angle is kept across the change of face; a record without a font gets an
    // angle of 0.
    const double angle = annotation.GetFont() ? annotation.GetFont()->GetAngle() : 0.0;
    annotation.SetFont(styles.m_strMeasurementFontFace, angle);
    // A height of 0 or less leaves the size the record already has.
    if (styles.m_nMeasurementFontHeight > 0)
        annotation.SetFontSize(styles.m_nMeasurementFontHeight);
    // Bold selects weight 800, otherwise 400.
    annotation.SetFontStyle(styles.m_bMeasurementFontBold ? 800 : 400, styles.m_bMeasurementFontItalic,
        styles.m_bMeasurementFontUnderline);
    annotation.SetColor(AnnotationColorFromColorRef(styles.Color(annotation.GetKind())));
}

// Whether no two of the record's points are the same.
bool AllPointsDiffer(const MCAnnotation& shape)
{
    // Compares every pair once, for example 3 pairs for 3 points.
    const int count = shape.ShapePointCount();
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (shape.GetPoint(i) == shape.GetPoint(j))
                return false;
    return true;
}

MPoint FirstPoint(const MCShapePlacement& placement)
{
    // A default point for an empty placement; Press always seeds placed with the first click.
    return placement.placed.empty() ? MPoint{} : placement.placed.front();
}

// The label box of a record beside its first point v, on the side away from
// the arms toward p1 and p2.
void PlaceLabelBeside(MCAnnotation& shape, MPoint v, MPoint p1, MPoint p2)
{
    // GetSegmentAngle gives degrees; both arm angles are converted to radians here.
    const double t1 = GetSegmentAngle(v, p1) * std::numbers::pi / 180.0;
    const double t2 = GetSegmentAngle(v, p2) * std::numbers::pi / 180.0;
    const MPoint q1 = PointAlongRadians(v, t1, 30.0);
    // m is the longer of the 30-pixel step along the first arm and the distance to p2.
    const double m = std::max(GetPixelDistance(v, q1), GetPixelDistance(v, p2));
    // Both arms are turned by pi and drawn at length m, so their midpoint, the anchor, lies on the
    // side facing away from the arms.
    const MPoint a1 = PointAlongRadians(v, t1 + std::numbers::pi, m);
    const MPoint a2 = PointAlongRadians(v, t2 + std::numbers::pi, m);
    const MPoint anchor{a1.x + (a2.x - a1.x) / 2, a1.y + (a2.y - a1.y) / 2};
    const MSize extent = shape.GetTextExtent();
    shape.SetOffset(
        {anchor.x < v.x ? v.x - extent.cx - 3 : v.x + 3, anchor.y < v.y ? v.y - extent.cy - 3 : v.y + 3});
}

} // namespace

std::unique_ptr<MCViewTool> MakePlacingTool(MouseTool tool, MCToolContext& context,
    const MCImagePicking& picking, MCActiveAnnotations& annotations, MCTextTool::AskText askText)
{
    // Null when the mouse tool places no annotation kind.
    const MCAnnotationKindRow* placed = FindKindPlacedBy(tool);
    if (!placed)
        return nullptr;
    if (placed->IsPlacedByPoints())
        return std::make_unique<MCShapeTool>(context, picking, annotations, *placed);
    return std::make_unique<MCTextTool>(context, picking, annotations, *placed, std::move(askText));
}

std::unique_ptr<MCAnnotation> NewPlacedShape(const MCToolContext& context, const MCImagePicking& picking,
    const MCActiveAnnotations& annotations, int32_t nKind, const MPoint* points, int nPoints)
{
    CHalvoraDoc* doc = context.Document();
    int32_t width = 0, height = 0;
    // No record is made without a document, frames, a current frame object and a known active
    // image size.
    if (!doc || doc->GetFrameCount() == 0 || !doc->GetCurrentFrameObject()
        || !picking.ActiveImageSize(&width, &height))
        return nullptr;
    const MCAnnotationDefaults& defaults = doc->GetAnnotationDefaults();
    // Each new record takes the next id from the document's annotation id counter.
    auto shape = std::make_unique<MCAnnotation>(nKind, doc->AnnotationIds().Next(), defaults);
    const MCAnnotationShape& form = shape->Shape();
    const MCCellAnnotations target = ActiveCellAnnotations(context, annotations);
    shape->SetImageSize(width, height);
    if (form.ComposesLabel()) {
        // Measured in millimetres, with the spacing the distances are measured in:
        // that of a frame, or of a reformatted image's pixels.
        double rowSpacing = 1.0, columnSpacing = 1.0;
        // Both start at 1.0 before ListPixelSpacing is asked for the spacing of the target list.
        ListPixelSpacing(*doc, target.Id(), rowSpacing, columnSpacing);
        shape->SetPixelSpacing(rowSpacing, columnSpacing);
    }
    // The label takes the font size of the list the shape goes into, as a
    // text placed there does: a panoramic or paraxial image's list has its own.
    if (form.label != MCAnnotationLabel::kNone && target.List())
        shape->SetFontSize(target.List()->GetDefaultFontSize());
    // A size of 0 means neither the defaults nor the list set one; the automatic size from the
    // defaults' font sizes is used then.
    if (shape->GetFontSize() == 0)
        shape->UpdateAutoFontSize(defaults.fontSizes);
    for (int i = 0; i < nPoints; ++i)
        shape->SetPoint(i, points[i]);
    // The label is computed from the points just set; from Press, all of them are the same click.
    shape->SetText(PixelLabelText(form, shape->GetPoints()));
    return shape;
}

bool IsOnPlacementFrame(const CHalvoraDoc& doc, const MCShapePlacement& placement)
{
    const MCSeriesVolume& series = doc.GetSeries();
    const uint32_t position = series.GetCurrentFrame();
    // A current frame outside the frame order counts as index 0.
    const int32_t index
        = position < series.GetFrameOrder().size() ? series.GetFrameOrder()[position].m_nFrameIndex : 0;
    // Both the position and the frame index that Press recorded must match.
    return position == placement.nFramePosition && index == placement.nFrameIndex;
}

bool IsOnPlacementImage(
    const MCToolContext& context, const MCActiveAnnotations& annotations, const MCShapePlacement& placement)
{
    const CHalvoraDoc* doc = context.Document();
    return doc && IsOnPlacementFrame(*doc, placement)
        && ActiveCellAnnotations(context, annotations).Id() == placement.list;
}

// ---- records placed point by point ---------------------------------------------

MCShapeTool::MCShapeTool(MCToolContext& context, const MCImagePicking& picking,
    MCActiveAnnotations& annotations, const MCAnnotationShape& shape)
    : MCViewTool(context)
    , m_picking(picking)
    , m_annotations(annotations)
    , m_shape(shape)
{
}

bool MCShapeTool::Owns(const MCViewGesture::Kind& gesture) const
{
    const auto* placement = std::get_if<MCShapePlacement>(&gesture);
    // A placement of another kind belongs to another shape tool.
    return placement && placement->pShape && placement->pShape->GetKind() == m_shape.kind;
}

void MCShapeTool::Activate()
{
    if (CHalvoraDoc* doc = m_context.Document())
        doc->SelectFirstAnnotationOfKind(m_shape.kind);
}

MCShapePlacement* MCShapeTool::Placement()
{
    MCShapePlacement* placement = m_context.Gesture().Get<MCShapePlacement>();
    // Get finds a placement of any kind; Owns filters out those of another kind.
    if (!placement || !Owns(m_context.Gesture().Value()))
        return nullptr;
    // Leaving the frame or list where the placement started drops the unfinished record rather
    // than carrying its points to another image.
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
    // Placement() may have just dropped a stale gesture, leaving the gesture idle, so this press
    // starts a new placement.
    if (gesture.IsIdle()) {
        if (!m_picking.IsOnImage(pt))
            return false;
        MPoint p = pt;
        m_picking.MapToImage(&p);
        // Every point starts at the click, so the record begins with no extent until moves open
        // it.
        const std::vector<MPoint> points(size_t(m_shape.nPoints), p);
        std::unique_ptr<MCAnnotation> shape = NewPlacedShape(
            m_context, m_picking, m_annotations, m_shape.kind, points.data(), m_shape.nPoints);
        // A record that could not be made still consumes the press.
        if (!shape)
            return true;
        Style(*shape);
        // Every point is picked on the frame and in the list current now.
        MCShapePlacement started{std::move(shape), 1, {p}};
        // A label composed from points that are not all placed yet stays empty.
        if (IsLabelPending(started))
            started.pShape->SetText(QStringLiteral(""));
        const MCSeriesVolume& series = m_context.Document()->GetSeries();
        started.nFramePosition = series.GetCurrentFrame();
        if (series.GetCurrentFrame() < series.GetFrameOrder().size())
            started.nFrameIndex = series.GetFrameOrder()[series.GetCurrentFrame()].m_nFrameIndex;
        started.list = ActiveCellAnnotations(m_context, m_annotations).Id();
        gesture.Begin(std::move(started));
        return true;
    }
    // A gesture of another tool or kind is not handled here.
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
    // The points stretch only while a cell is active, but the move is consumed either way during a
    // placement.
    if (m_picking.ActiveCellIndex() >= 0) {
        Stretch(*placement, pt);
        m_context.RepaintNow();
    }
    return true;
}

bool MCShapeTool::Release(MPoint, Qt::KeyboardModifiers)
{
    // Points are placed on press, so a release is only consumed while a placement is running.
    return Placement() != nullptr;
}

MPoint MCShapeTool::ClippedPoint(MPoint anchor, MPoint pt) const
{
    // The point is clipped with the first point as its anchor.
    MPoint p = m_picking.MapToActiveImage(pt);
    m_picking.ClipToActiveImage(anchor, &p);
    return p;
}

void MCShapeTool::Commit(std::unique_ptr<MCAnnotation> shape)
{
    if (m_context.Document() && shape) {
        // A record that is not kept is discarded, and the selection of the target list is cleared.
        if (!IsKept(*shape))
            m_annotations.SelectInActiveList(nullptr); // the target's selection goes
        else
            ActiveCellAnnotations(m_context, m_annotations).AddShape(*shape);
    }
    m_context.RepaintLater();
}

void MCShapeTool::Cancel(MCViewGesture::Kind& ended, GestureEnd how)
{
    auto* placement = std::get_if<MCShapePlacement>(&ended);
    // Commits only on kKeep, with all points placed, no two alike, and still on the starting
    // image; otherwise the record goes with the gesture.
    if (how == GestureEnd::kKeep && placement && IsComplete(*placement)
        && IsOnPlacementImage(m_context, m_annotations, *placement))
        Commit(std::move(placement->pShape));
}

void MCShapeTool::Style(MCAnnotation& shape) const
{
    // Measurements take the whole measurement style; other kinds take only the colour of their
    // kind.
    if (m_shape.IsMeasurement())
        ApplyMeasurementStyle(shape, m_context.TextStyles());
    else
        shape.SetColor(AnnotationColorFromColorRef(m_context.TextStyles().Color(m_shape.kind)));
}

bool MCShapeTool::PlaceNext(MCShapePlacement& placement, MPoint pt)
{
    // With nPoints 3, the second press adds a point (1 + 1 < 3, nClicks becomes 2) and the third
    // returns false, which commits.
    if (placement.nClicks + 1 >= m_shape.nPoints)
        return false;
    // The point goes where the click is, kept in the image.
    placement.placed.push_back(ClippedPoint(FirstPoint(placement), pt));
    ++placement.nClicks;
    return true;
}

bool MCShapeTool::IsLabelPending(const MCShapePlacement& placement) const
{
    // nClicks + 1 counts the point following the cursor along with the placed ones.
    return m_shape.ComposesLabel() && !m_shape.HasAllPoints(placement.nClicks + 1);
}

void MCShapeTool::Stretch(MCShapePlacement& placement, MPoint pt)
{
    MCAnnotation& shape = *placement.pShape;
    const MPoint first = FirstPoint(placement);
    const MPoint cursor = ClippedPoint(first, pt);
    // The points not placed yet follow the cursor (a label the record
    // composes, or one along the line, follows them).
    for (int i = placement.nClicks; i < shape.ShapePointCount(); ++i)
        shape.SetPoint(i, cursor);
    if (IsLabelPending(placement)) {
        // There is nothing to label yet.
        shape.SetText(QStringLiteral(""));
        return;
    }
    // The label box is placed from the first point, the last placed point and the cursor.
    if (m_shape.labelPlace == MCLabelPlace::kBoxBesideFirstPoint && !placement.placed.empty())
        PlaceLabelBeside(shape, first, placement.placed.back(), cursor);
}

bool MCShapeTool::IsComplete(const MCShapePlacement& placement) const
{
    // Every point before the last placed, and no two of them the same.
    const MCAnnotation* item = placement.pShape.get();
    // nClicks + 1 includes the point at the cursor, which is not placed yet.
    return item && m_shape.HasAllPoints(placement.nClicks + 1) && AllPointsDiffer(*item);
}

bool MCShapeTool::IsKept(const MCAnnotation& shape) const
{
    // Only kinds flagged bDroppedWithoutExtent need distinct points to be kept.
    return !m_shape.bDroppedWithoutExtent || AllPointsDiffer(shape);
}

// ---- texts and the eraser ---------------------------------------------------------------

std::optional<Qt::CursorShape> MCTextTool::Cursor(bool bOnImage) const
{
    // Always a cursor of its own: I-beam on the image, arrow elsewhere.
    return bOnImage ? Qt::IBeamCursor : Qt::ArrowCursor;
}

void MCTextTool::Activate()
{
    if (CHalvoraDoc* doc = m_context.Document())
        doc->SelectFirstAnnotationOfKind(m_shape.kind);
}

bool MCTextTool::Press(MPoint pt, Qt::KeyboardModifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    // The on-image test uses the current cursor; pt gives the text's offset below.
    if (!doc || !m_picking.IsOnImage(m_context.Cursor()))
        return false;
    // An empty paraxial or panoramic cell has nothing to hold a text: no
    // dialog, rather than a text typed in and then lost.
    if (const MCCellAnnotations target = ActiveCellAnnotations(m_context, m_annotations);
        !target.Id() || (!target.IsFrame() && !target.List()))
        return true;
    bool bToAll = false;
    // With no ask callback, nothing is placed; the dialog also sets bToAll.
    const std::unique_ptr<MCAnnotation> asked = m_askText ? m_askText(bToAll) : nullptr;
    if (!asked)
        return true;
    MCAnnotation& annotation = *asked;

    MPoint p = pt;
    m_picking.MapToImage(&p);
    annotation.SetOffset(p);
    // The choice to apply to all is stored in the document before the text is added.
    doc->SetApplyAnnotationsToAll(bToAll);
    // The list as it is after the dialog.
    ActiveCellAnnotations(m_context, m_annotations).AddText(annotation, bToAll);
    m_context.RepaintLater();
    return true;
}

std::optional<Qt::CursorShape> MCEraseTool::Cursor(bool bOnImage) const
{
    if (!bOnImage)
        return Qt::ArrowCursor;
    // A pointing hand over a record, and the forbidden sign elsewhere on the image.
    return AnnotationAtCursor(m_context, m_picking, m_annotations) ? Qt::PointingHandCursor
                                                                   : Qt::ForbiddenCursor;
}

bool MCEraseTool::Press(MPoint, Qt::KeyboardModifiers)
{
    CHalvoraDoc* doc = m_context.Document();
    MCAnnotationList* list = m_annotations.ActiveAnnotationList();
    MPoint p = m_context.Cursor();
    // The hit test runs in image coordinates; a cursor that does not map gives no hit, and the
    // press is not consumed.
    const MCAnnotation* hit = doc && list && m_picking.MapToImage(&p) ? list->HitItem(p) : nullptr;
    if (!hit)
        return false;
    // Deleted by id through the active cell's annotations.
    ActiveCellAnnotations(m_context, m_annotations).Delete(hit->GetId());
    m_context.RepaintLater();
    return true;
}
