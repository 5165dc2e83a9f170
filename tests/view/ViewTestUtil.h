#pragma once

// Readable failure messages for the geometry types of the view tests.

#include "platform/PlatformTypes.h"

#include <ostream>

inline void PrintTo(const MRect& rc, std::ostream* os)
{
    *os << "(" << rc.left << ", " << rc.top << ", " << rc.right << ", " << rc.bottom << ")";
}

inline void PrintTo(const MPoint& pt, std::ostream* os)
{
    *os << "(" << pt.x << ", " << pt.y << ")";
}
