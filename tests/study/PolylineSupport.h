#pragma once

// A panoramic line through given corners, for the line and reformatting tests.

#include "study/MCPanoramicLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace linetest {

// Segment after segment as the panoramic line tool draws it: each later one
// from the raster point after the previous end.
inline MCPanoramicLine Polyline(const std::vector<MPoint>& corners)
{
    MCPanoramicLine line;
    EXPECT_TRUE(line.StartLine(corners[0], corners[1]));
    for (size_t i = 2; i < corners.size(); ++i)
        EXPECT_TRUE(line.AddPoint(corners[i]));
    return line;
}

} // namespace linetest
