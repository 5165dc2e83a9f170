#pragma once

// The placing tools of the study view, one per kind the table of annotation
// kinds places. A kind placed point by point (an arrow, a distance, an angle)
// has a shape tool driven by the kind's row: a click on an image of the active
// cell starts the record, the mouse stretches the points not placed yet
// inside the image, each click places the next point and the last one commits
// a copy to the active cell's annotation list. The text tool asks for its text
// at the click and adds it at once. The eraser deletes the annotation under
// the cursor.

#include "imaging/AnnotationShapes.h"
#include "paint/MouseTools.h"
#include "view/ViewTool.h"

#include <functional>
#include <memory>

// A new record of a kind placed by points, with its points over the active
// cell's image: its image rectangle, font size (when it has a label), the
// spacing a label it composes is measured in, and the pixel length a label
// its drawing composes stores. Null without an image.
std::unique_ptr<MCAnnotation> NewPlacedShape(const MCToolContext& context, const MCImagePicking& picking,
    const MCActiveAnnotations& annotations, int32_t nKind, const MPoint* points, int nPoints);

// Whether the current frame is the one the placement was started on (its
// display position and the series' frame shown there).
bool IsOnPlacementFrame(const CHalvoraDoc& doc, const MCShapePlacement& placement);
// Whether the placement's points can still go where it was started: its frame
// is current and the active cell's list is the one of its first click.
bool IsOnPlacementImage(
    const MCToolContext& context, const MCActiveAnnotations& annotations, const MCShapePlacement& placement);

// The tool placing records of one kind point by point, as the kind's shape
// says: how many points, its style (the measurement style, or the kind's
// colour), the label it shows while it is placed (none that it composes until
// every point but the last is placed; a box beside the first point once they
// are), and whether one whose points do not all differ is added.
class MCShapeTool final : public MCViewTool {
public:
    MCShapeTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations,
        const MCAnnotationShape& shape);

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // kKeep commits a shape with all its points as its last click would;
    // anything less goes.
    void Cancel(MCViewGesture::Kind& ended, GestureEnd how) override;
    // The first record of the kind is selected in every frame.
    void Activate() override;

private:
    // The colour and text style of a new record.
    void Style(MCAnnotation& shape) const;
    // A click that places a point before the last one; false for the last click.
    bool PlaceNext(MCShapePlacement& placement, MPoint pt);
    // The points not placed yet follow the cursor at client point pt.
    void Stretch(MCShapePlacement& placement, MPoint pt);
    // Whether a label the record composes waits for more points.
    bool IsLabelPending(const MCShapePlacement& placement) const;
    // Whether the shape has all its points, none two the same.
    bool IsComplete(const MCShapePlacement& placement) const;
    // Whether a shape of its last click is added; one that is not takes the
    // selection of the active cell's list away.
    bool IsKept(const MCAnnotation& shape) const;
    // The client point in image pixels of the active cell, kept in its image
    // along the line from the anchor.
    MPoint ClippedPoint(MPoint anchor, MPoint pt) const;
    // The placement has ended: a copy of its shape goes to the active cell's
    // list (the current frame's through the document).
    void Commit(std::unique_ptr<MCAnnotation> shape);
    // The shape of this tool's kind being placed; null when none is. One whose
    // image is no longer shown where it was started ends first, as Escape
    // ends it.
    MCShapePlacement* Placement();

    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;
    const MCAnnotationShape& m_shape;
};

// The text tool of a kind placed as a text: a click on an image asks for the
// text (the view's dialog) and adds it there, to the current frame or line,
// or to every one.
class MCTextTool final : public MCViewTool {
public:
    // Asks for a text annotation: the annotation and whether it goes to every
    // frame or line; null when the user cancels.
    using AskText = std::function<std::unique_ptr<MCAnnotation>(bool& bToAll)>;

    MCTextTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations,
        const MCAnnotationShape& shape, AskText askText)
        : MCViewTool(context)
        , m_picking(picking)
        , m_annotations(annotations)
        , m_shape(shape)
        , m_askText(std::move(askText))
    {
    }

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Release(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Owns(const MCViewGesture::Kind&) const override { return false; }
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;
    // The first record of the kind is selected in every frame.
    void Activate() override;

private:
    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;
    const MCAnnotationShape& m_shape;
    AskText m_askText;
};

// The tool chosen as the mouse tool that places the kind of record the table
// of annotation kinds names for it: a shape tool for a kind placed point by
// point, else a text tool asking with askText; null for a tool that places
// no kind.
std::unique_ptr<MCViewTool> MakePlacingTool(MouseTool tool, MCToolContext& context,
    const MCImagePicking& picking, MCActiveAnnotations& annotations, MCTextTool::AskText askText);

class MCEraseTool final : public MCViewTool {
public:
    MCEraseTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations)
        : MCViewTool(context)
        , m_picking(picking)
        , m_annotations(annotations)
    {
    }
    // A click over an annotation of the active cell's list deletes it.
    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Release(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Owns(const MCViewGesture::Kind&) const override { return false; }
    // A pointing hand over an annotation, else no entry.
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;

private:
    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;
};
