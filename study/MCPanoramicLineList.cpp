/*
 * Appends a copy of a panoramic line only when copying kept all its segments.
 */
#include "study/MCPanoramicLineList.h"

bool MCPanoramicLineList::AddCopy(const MCPanoramicLine& line)
{
    auto copy = std::make_unique<MCPanoramicLine>(line);
    if (copy->Segments().size() != line.Segments().size())
        return false;
    Append(std::move(copy));
    return true;
}
