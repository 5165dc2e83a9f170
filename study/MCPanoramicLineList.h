#pragma once

// The panoramic lines of the loaded series, with a current index (-1 for
// none): appending moves it to the new line, removing keeps it in range,
// clearing sets it to -1.

#include "study/MCPanoramicLine.h"

#include <cstdint>
#include <memory>
#include <vector>

class MCPanoramicLineList {
public:
    MCPanoramicLineList() = default;
    MCPanoramicLineList(const MCPanoramicLineList&) = delete;
    MCPanoramicLineList& operator=(const MCPanoramicLineList&) = delete;
    ~MCPanoramicLineList();

    // Clears and deletes every line.
    void Clear();
    // Deletes the line when the index is valid; then, when the current index is
    // no longer below the count, decreases it by one.
    void RemoveAt(int64_t index);
    // Appends a copy (made current) when it has as many segments as the source.
    bool AddCopy(const MCPanoramicLine& line);

    int64_t GetCount() const { return static_cast<int64_t>(m_lines.size()); }
    MCPanoramicLine* GetCurrent() const;
    // Position of line in the list, -1 when it is not one of its lines.
    int64_t IndexOf(const MCPanoramicLine* line) const;

    std::vector<std::unique_ptr<MCPanoramicLine>> m_lines;
    int64_t m_nCurrent = -1;
};
