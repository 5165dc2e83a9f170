#pragma once

// Readable failure messages for the geometry types of the view tests, and a
// cell of a given size and zoom.

#include "platform/PlatformTypes.h"
#include "paint/MCViewLayout.h"

#include <cstdint>
#include <ostream>

inline void PrintTo(const MRect& rc, std::ostream* os)
{
    *os << "(" << rc.left << ", " << rc.top << ", " << rc.right << ", " << rc.bottom << ")";
}

inline void PrintTo(const MPoint& pt, std::ostream* os)
{
    *os << "(" << pt.x << ", " << pt.y << ")";
}

// A cell showing a w x h image in rc at the same zoom on both axes.
inline MCViewCell Cell(MRect rc, uint32_t w, uint32_t h, double zoom = 1.0)
{
    MCViewCell cell;
    cell.SetCellRect(rc);
    cell.SetImageSize(w, h);
    cell.SetZoom(zoom, zoom);
    return cell;
}
