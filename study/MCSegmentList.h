#pragma once

// An owning list of line segments with a current index (see MCOwningList):
// the paraxial lines of a panoramic line and the OrthoMPR cut lines.

#include "study/MCLineSegment.h"
#include "study/MCOwningList.h"

#include <cstdint>

class MCSegmentList : public MCOwningList<MCLineSegment> {
public:
    // Removes every segment with that owner index. The current segment stays
    // current when it is kept; when it is removed, the first segment left
    // after it becomes current, or the last one when none follows.
    void RemoveOwnedBy(int64_t owner);
    // Builds and appends a segment (made current); false when its path is empty.
    bool AddSegment(MPoint start, MPoint end, double xScale = 1.0, double yScale = 1.0);
    // Appends a copy (made current) when it has as many raster points as the source.
    bool AddCopy(const MCLineSegment& segment);
};
