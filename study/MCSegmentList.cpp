#include "study/MCSegmentList.h"

#include <algorithm>

void MCSegmentList::RemoveOwnedBy(int64_t owner)
{
    // The current segment stays current; when it goes itself, the first one
    // left behind it is current (or the last one).
    int64_t current = GetCurrentIndex();
    for (int64_t i = GetCount() - 1; i >= 0; --i) {
        if (At(i)->GetOwnerSegment() == owner) {
            RemoveAt(i);
            if (i < current)
                --current;
        }
    }
    SetCurrent(std::min(current, GetCount() - 1));
}

bool MCSegmentList::AddSegment(MPoint start, MPoint end, double xScale, double yScale)
{
    auto segment = std::make_unique<MCLineSegment>(start, end, xScale, yScale);
    if (segment->GetPath().empty())
        return false;
    Append(std::move(segment));
    return true;
}

bool MCSegmentList::AddCopy(const MCLineSegment& segment)
{
    auto copy = std::make_unique<MCLineSegment>(segment);
    if (copy->GetPathCount() != segment.GetPathCount())
        return false;
    Append(std::move(copy));
    return true;
}
