#pragma once

// The panoramic lines of the loaded series, with a current index (see
// MCOwningList).

#include "study/MCOwningList.h"
#include "study/MCPanoramicLine.h"

class MCPanoramicLineList : public MCOwningList<MCPanoramicLine> {
public:
    // Appends a copy (made current) when it has as many segments as the source.
    bool AddCopy(const MCPanoramicLine& line);
};
