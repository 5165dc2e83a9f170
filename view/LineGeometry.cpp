/*
 * Does the integer geometry the line tools share. One function pulls a rubber band's free end back
 * onto a rectangle's border, along the line from its anchor. The other finds which end point of a
 * list of segments lies near a point. They read only their arguments and keep no state.
 */
#include "view/LineGeometry.h"

#include "study/MCLineSegment.h"

#include <cstdlib>

MPoint ClipRubberBandToRect(MPoint anchor, MPoint cursor, const MRect& rc)
{
    int32_t x = cursor.x;
    int32_t y = cursor.y;
    // The slope is taken in doubles so dy/dx keeps its fraction. For example, anchor (10,10),
    // cursor (-10,30) and left 0 give dx -20, dy 20, and y = -1 * (0 - 10) + 10 = 20, so the
    // result is (0,20).
    const double dx = double(cursor.x) - anchor.x;
    const double dy = double(cursor.y) - anchor.y;
    // A vertical (horizontal) band cannot leave through a side (the top or
    // bottom) unless the anchor is outside too; then the coordinate is clamped.
    if (cursor.x < rc.left) {
        x = rc.left;
        // With dx zero the band is vertical: only x is clamped and y keeps the cursor's value.
        if (dx != 0)
            y = int32_t(dy / dx * (rc.left - anchor.x) + anchor.y);
    }
    // This test uses x after the left clamp, so a band already moved to the left edge is not
    // clamped again here unless the rectangle is empty.
    if (x > rc.right) {
        x = rc.right;
        if (dx != 0)
            y = int32_t(dy / dx * (rc.right - anchor.x) + anchor.y);
    }
    if (y < rc.top) {
        y = rc.top;
        if (dy != 0)
            x = int32_t(dx / dy * (rc.top - anchor.y) + anchor.x);
    }
    if (y > rc.bottom) {
        y = rc.bottom;
        if (dy != 0)
            x = int32_t(dx / dy * (rc.bottom - anchor.y) + anchor.x);
    }
    return {x, y};
}

int64_t FindSegmentEndAt(
    std::span<const std::unique_ptr<MCLineSegment>> segments, MPoint p, int32_t tolerance, int32_t* pWhich)
{
    // A square box test on each axis, not a distance: (p.x+3, p.y-3) is near with tolerance 3.
    const auto near
        = [&](MPoint q) { return std::abs(q.x - p.x) <= tolerance && std::abs(q.y - p.y) <= tolerance; };
    for (size_t i = 0; i < segments.size(); ++i) {
        const MCLineSegment* segment = segments[i].get();
        // Null entries are skipped and keep their index, so the returned index still matches the
        // span.
        if (!segment)
            continue;
        if (near(segment->GetStart())) {
            *pWhich = 0;
            return int64_t(i);
        }
        if (near(segment->GetEnd())) {
            *pWhich = 1;
            return int64_t(i);
        }
    }
    // *pWhich is written only on a hit and is left as it was on a miss.
    return -1;
}
