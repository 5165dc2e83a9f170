#pragma once

// What the study view and its outputs know of each kind of annotation record:
// its shape (imaging/AnnotationShapes.h: points, label, hit, what its offset
// moves), the mouse tool that places it, the shown class that hides it (and
// that choosing the tool shows), and the tools under which a selected record
// shows its handles. A new kind is one
// row here (and its shape); the painters, the outputs, the tools, the
// commands and the popups read the table rather than naming the kinds.

#include "imaging/MCAnnotation.h"
#include "paint/MouseTools.h"
#include "paint/ShownLayers.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

struct MCAnnotationKindRow : MCAnnotationShape {
    MouseTool placingTool;
    MShownLayer shownClass;
    // A second tool whose selected records show their handles (a text is
    // edited under the arrow tool as well); kToolCount for none.
    MouseTool alsoHandledBy;
};

// In drawing order: each output draws a list kind by kind, in this order.
inline constexpr MCAnnotationKindRow kAnnotationKinds[] = {
    {kTextShape, kToolAnnotationText, kShowTextsAndArrows, kToolAnnotationArrow},
    {kArrowShape, kToolAnnotationArrow, kShowTextsAndArrows, kToolCount},
    {kDistanceShape, kToolMeasureDistance, kShowMeasurements, kToolCount},
    {kAngleShape, kToolMeasureAngle, kShowMeasurements, kToolCount},
};

// Each row extends the shape the records of its kind read, in the same order.
constexpr bool RowsExtendTheirShapes()
{
    if (std::size(kAnnotationKinds) != std::size(kAnnotationShapes))
        return false;
    for (size_t i = 0; i < std::size(kAnnotationKinds); ++i)
        if (!(static_cast<const MCAnnotationShape&>(kAnnotationKinds[i]) == kAnnotationShapes[i]))
            return false;
    return true;
}
static_assert(RowsExtendTheirShapes(), "a kind's row and its shape disagree");

// The row of a kind, or null for a value no row has (a record read from a
// file may carry any value).
constexpr const MCAnnotationKindRow* FindAnnotationKind(int32_t kind)
{
    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        if (int32_t(row.kind) == kind)
            return &row;
    return nullptr;
}

// The row of the kind a tool places, or null for a tool that places none.
constexpr const MCAnnotationKindRow* FindKindPlacedBy(MouseTool tool)
{
    for (const MCAnnotationKindRow& row : kAnnotationKinds)
        if (row.placingTool == tool)
            return &row;
    return nullptr;
}

// Whether a selected record of the kind shows its handles under the tool;
// under kToolCount (no tool) none does.
constexpr bool ShowsHandlesUnder(int32_t kind, MouseTool tool)
{
    const MCAnnotationKindRow* row = FindAnnotationKind(kind);
    return row && tool != kToolCount && (row->placingTool == tool || row->alsoHandledBy == tool);
}
