#pragma once

// The placing tools of the study view. The shape tools (arrow, distance,
// angle) share one skeleton: a click on an image of the active cell starts a
// shape, the mouse stretches its last point inside the image, the next click
// places the next point and the last one commits a copy to the active cell's
// annotation list. The text tool asks for its text at the click and adds it
// at once. The eraser deletes the annotation under the cursor.

#include "paint/MouseTools.h"
#include "view/ViewTool.h"

#include <functional>
#include <memory>

// A new shape of a kind (kAnnotationArrow, kAnnotationDistance,
// kAnnotationAngle) with all its points at p over the active cell's image: its
// image rectangle, font size and, for angles, the spacing they are measured
// in. Null without an image.
std::unique_ptr<MCAnnotation> NewPlacedShape(const MCToolContext& context, const MCImagePicking& picking,
    const MCActiveAnnotations& annotations, int32_t nKind, const MPoint* points, int nPoints);

// Whether the current frame is the one the placement was started on (its
// display position and the series' frame shown there).
bool IsOnPlacementFrame(const CHalvoraDoc& doc, const MCShapePlacement& placement);
// Whether the placement's points can still go where it was started: its frame
// is current and the active cell's list is the one of its first click.
bool IsOnPlacementImage(
    const MCToolContext& context, const MCActiveAnnotations& annotations, const MCShapePlacement& placement);

// What the shape tools share: the placement click by click, its end, and the
// selection of the first shape of the kind when the tool is chosen.
class MCShapeTool : public MCViewTool {
public:
    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint pt, Qt::KeyboardModifiers) override;
    bool Release(MPoint pt, Qt::KeyboardModifiers) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // kKeep commits a shape with all its points as its last click would;
    // anything less goes.
    void Cancel(MCViewGesture::Kind& ended, GestureEnd how) override;
    void Activate() override;

protected:
    // nKind: kAnnotationArrow, kAnnotationDistance or kAnnotationAngle, with
    // nPoints points.
    MCShapeTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations,
        int32_t nKind, int nPoints);

    // The colour and text style of a new shape.
    virtual void Style(MCAnnotation& shape) const = 0;
    // A click that places a point before the last one; false for the last click.
    virtual bool PlaceNext(MCShapePlacement&, MPoint) { return false; }
    // The shape follows the cursor at client point pt.
    virtual void Stretch(MCShapePlacement& placement, MPoint pt) = 0;
    // Whether the shape has all its points (none of them without a length).
    virtual bool IsComplete(const MCShapePlacement& placement) const = 0;
    // Whether a shape of its last click is added; one that is not takes the
    // selection of the active cell's list away.
    virtual bool IsKept(const MCAnnotation&) const { return true; }
    // The client point in image pixels of the active cell, kept in its image
    // along the line from the anchor.
    MPoint ClippedPoint(MPoint anchor, MPoint pt) const;

    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;

private:
    // The placement has ended: a copy of its shape goes to the active cell's
    // list (the current frame's through the document).
    void Commit(std::unique_ptr<MCAnnotation> shape);
    // The shape of this tool's kind being placed; null when none is. One whose
    // image is no longer shown where it was started ends first, as Escape
    // ends it.
    MCShapePlacement* Placement();

    const int32_t m_nKind;
    const int m_nPoints;
};

// The shape tool chosen as the mouse tool: the tool placing its kind of
// record in the table of annotation kinds; null for a tool that places no
// shape.
std::unique_ptr<MCShapeTool> MakeShapeTool(
    MouseTool tool, MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations);

// An arrow: two clicks; in the annotation colour.
class MCArrowTool final : public MCShapeTool {
public:
    MCArrowTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations);

protected:
    void Style(MCAnnotation& shape) const override;
    void Stretch(MCShapePlacement& placement, MPoint pt) override;
    bool IsComplete(const MCShapePlacement& placement) const override;
};

// A distance: two clicks; in the measurement style with the distance colour,
// labelled with its length, which is never upside down. A distance without a
// length is not added.
class MCDistanceTool final : public MCShapeTool {
public:
    MCDistanceTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations);

protected:
    void Style(MCAnnotation& shape) const override;
    void Stretch(MCShapePlacement& placement, MPoint pt) override;
    bool IsComplete(const MCShapePlacement& placement) const override;
    bool IsKept(const MCAnnotation& shape) const override;
};

// An angle: the vertex, the end of the first arm, the end of the second; in
// the measurement style with the angle colour, labelled with its degrees
// beside the vertex once both arms exist.
class MCAngleTool final : public MCShapeTool {
public:
    MCAngleTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations);

protected:
    void Style(MCAnnotation& shape) const override;
    bool PlaceNext(MCShapePlacement& placement, MPoint pt) override;
    void Stretch(MCShapePlacement& placement, MPoint pt) override;
    bool IsComplete(const MCShapePlacement& placement) const override;
};

// The text tool: a click on an image asks for the text (the view's dialog)
// and adds it there, to the current frame or line, or to every one.
class MCTextTool final : public MCViewTool {
public:
    // Asks for a text annotation: the annotation and whether it goes to every
    // frame or line; null when the user cancels.
    using AskText = std::function<std::unique_ptr<MCAnnotation>(bool& bToAll)>;

    MCTextTool(MCToolContext& context, const MCImagePicking& picking, MCActiveAnnotations& annotations,
        AskText askText)
        : MCViewTool(context)
        , m_picking(picking)
        , m_annotations(annotations)
        , m_askText(std::move(askText))
    {
    }

    bool Press(MPoint pt, Qt::KeyboardModifiers) override;
    bool Move(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Release(MPoint, Qt::KeyboardModifiers) override { return false; }
    bool Owns(const MCViewGesture::Kind&) const override { return false; }
    std::optional<Qt::CursorShape> Cursor(bool bOnImage) const override;
    // The first text is selected in every frame.
    void Activate() override;

private:
    const MCImagePicking& m_picking;
    MCActiveAnnotations& m_annotations;
    AskText m_askText;
};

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
