#pragma once

// Plain geometry of the dental line tools: where the rubber band of a line
// being drawn ends when the cursor leaves the cell, and which end point of a
// list of segments a click grabs.

#include "platform/PlatformTypes.h"

#include <cstdint>
#include <memory>
#include <span>

class MCLineSegment;

// The rubber band from anchor toward cursor kept inside rc (client
// coordinates): the cursor moved along the line from the anchor onto the
// rectangle's border, first for x then for y, truncating toward zero.
MPoint ClipRubberBandToRect(MPoint anchor, MPoint cursor, const MRect& rc);

// The first segment (in order, its start before its end) with an end point
// within tolerance of p on both axes; -1 for none. *pWhich gets 0 for the
// start, 1 for the end.
int64_t FindSegmentEndAt(
    std::span<const std::unique_ptr<MCLineSegment>> segments, MPoint p, int32_t tolerance, int32_t* pWhich);
