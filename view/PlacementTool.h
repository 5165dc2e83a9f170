#pragma once

// The placing tools of the study view as one skeleton: a click on an image of
// the active cell starts a shape (arrow, distance, angle), the mouse stretches
// its last point inside the image, the next click places the next point and
// the last one commits a copy to the active cell's annotation list; the text
// tool asks for its text at the click and adds it at once. The eraser deletes
// the annotation under the cursor.

#include "platform/MCAppState.h"
#include "view/ViewTool.h"

#include <functional>
#include <memory>

// A new shape of a kind (kAnnotationArrow, kAnnotationDistance,
// kAnnotationAngle) with all its points at p over the active cell's image: its
// image rectangle, font size and, for measurements, the current measurement
// style with the colour of the kind, the spacing of angles; without colour
// and style with bStyled false. Null without an image.
std::unique_ptr<MCAnnotation> NewPlacedShape(
    const MCToolContext& context, int32_t nKind, const MPoint* points, int nPoints);

// Whether the current frame is the one the placement was started on (its
// display position and the series' frame shown there).
bool IsOnPlacementFrame(const CHalvoraDoc& doc, const MCShapePlacement& placement);
// Whether the placement's points can still go where it was started: its frame
// is current and the active cell's list is the one of its first click.
bool IsOnPlacementImage(const MCToolContext& context, const MCShapePlacement& placement);

class MCPlacementTool : public MCViewTool {
public:
    // Asks for a text annotation (the view's dialog): the annotation and
    // whether it goes to every frame or line; null when the user cancels.
    using AskText = std::function<std::unique_ptr<MCAnnotation>(bool& bToAll)>;

    // tool: kToolAnnotationArrow, kToolMeasureDistance, kToolMeasureAngle or
    // kToolAnnotationText (which needs askText).
    MCPlacementTool(MCToolContext& context, MouseTool tool, AskText askText = {});

    bool Press(MPoint pt) override;
    bool Move(MPoint pt) override;
    bool Release(MPoint pt) override;
    bool Owns(const MCViewGesture::Kind& gesture) const override;
    // kKeep commits a shape with all its points as its last click would;
    // anything less goes.
    void Cancel(MCViewGesture::Kind& ended, GestureEnd how) override;

    // An arrow or distance with two distinct points (a distance of a length),
    // an angle with both arms.
    static bool IsComplete(const MCShapePlacement& placement);

private:
    // The shape of this tool's kind being placed; null when none is. One whose
    // image is no longer shown where it was started ends first, as Escape
    // ends it.
    MCShapePlacement* Placement();
    // The shape follows the cursor at client point pt.
    void Stretch(MCShapePlacement& placement, MPoint pt);
    // The last click: the placement ends and a copy of its shape goes to the
    // active cell's list (a distance only with a length).
    void Commit(std::unique_ptr<MCAnnotation> shape);
    bool PlaceText(MPoint pt);

    int32_t m_nKind;
    AskText m_askText;
};

class MCEraseTool : public MCViewTool {
public:
    using MCViewTool::MCViewTool;
    // A click over an annotation of the active cell's list deletes it.
    bool Press(MPoint pt) override;
    bool Move(MPoint) override { return false; }
    bool Release(MPoint) override { return false; }
    bool Owns(const MCViewGesture::Kind&) const override { return false; }
};
