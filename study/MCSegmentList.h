#pragma once

// An owning list of line segments with a current index (-1 for none):
// appending moves the current index to the new item, removing keeps it in
// range, clearing sets it to -1. Holds the paraxial lines of a panoramic line
// and the OrthoMPR cut lines.

#include "study/MCLineSegment.h"

#include <cstdint>
#include <memory>
#include <vector>

class MCSegmentList {
public:
    MCSegmentList() = default;
    MCSegmentList(const MCSegmentList&) = delete;
    MCSegmentList& operator=(const MCSegmentList&) = delete;
    ~MCSegmentList();

    void Clear();
    // Deletes the segment when the index is valid; then, when the current index
    // is no longer below the count, decreases it by one.
    void RemoveAt(int64_t index);
    // RemoveAt for every segment with that owner index.
    void RemoveOwnedBy(int64_t owner);
    // Builds and appends a segment (made current); false when its path is empty.
    bool AddSegment(MPoint start, MPoint end, double xScale = 1.0, double yScale = 1.0);
    // Appends a copy (made current) when it has as many raster points as the source.
    bool AddCopy(const MCLineSegment& segment);

    int64_t GetCount() const { return static_cast<int64_t>(m_segments.size()); }
    MCLineSegment* GetCurrent() const;

    std::vector<std::unique_ptr<MCLineSegment>> m_segments;
    int64_t m_nCurrent = -1;
};
