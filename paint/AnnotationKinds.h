#pragma once

// What the study view and its outputs know of each kind of annotation record:
// the mouse tool that places it, the shown class that hides it, whether it is
// a measurement, and the tools under which a selected record shows its
// handles. A new kind is one row here; the painters, the outputs, the
// commands and the popups read the table rather than naming the kinds.

#include "imaging/MCAnnotation.h"
#include "paint/MouseTools.h"
#include "paint/ShownLayers.h"

#include <cstdint>

struct MCAnnotationKindRow {
    MCAnnotationKind kind;
    MouseTool placingTool;
    MShownLayer shownClass;
    bool bMeasurement;
    // A second tool whose selected records show their handles (a text is
    // edited under the arrow tool as well); kToolCount for none.
    MouseTool alsoHandledBy;
};

// In drawing order: each output draws a list kind by kind, in this order.
inline constexpr MCAnnotationKindRow kAnnotationKinds[] = {
    {kAnnotationText, kToolAnnotationText, kShowTextsAndArrows, false, kToolAnnotationArrow},
    {kAnnotationArrow, kToolAnnotationArrow, kShowTextsAndArrows, false, kToolCount},
    {kAnnotationDistance, kToolMeasureDistance, kShowMeasurements, true, kToolCount},
    {kAnnotationAngle, kToolMeasureAngle, kShowMeasurements, true, kToolCount},
};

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
