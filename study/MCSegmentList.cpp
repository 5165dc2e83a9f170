#include "study/MCSegmentList.h"

MCSegmentList::~MCSegmentList()
{
    Clear();
}

void MCSegmentList::Clear()
{
    m_segments.clear();
    m_nCurrent = -1;
}

void MCSegmentList::RemoveAt(int64_t index)
{
    if (index >= 0 && index < GetCount())
        m_segments.erase(m_segments.begin() + index);
    if (m_nCurrent >= GetCount())
        --m_nCurrent;
}

void MCSegmentList::RemoveOwnedBy(int64_t owner)
{
    for (int64_t i = GetCount() - 1; i >= 0; --i) {
        if (m_segments[static_cast<size_t>(i)]->GetOwnerSegment() == owner)
            RemoveAt(i);
    }
}

bool MCSegmentList::AddSegment(MPoint start, MPoint end, double xScale, double yScale)
{
    auto segment = std::make_unique<MCLineSegment>(start, end, xScale, yScale);
    if (segment->GetPath().empty())
        return false;
    m_segments.push_back(std::move(segment));
    m_nCurrent = GetCount() - 1;
    return true;
}

bool MCSegmentList::AddCopy(const MCLineSegment& segment)
{
    auto copy = std::make_unique<MCLineSegment>(segment);
    if (copy->GetPathCount() != segment.GetPathCount())
        return false;
    m_segments.push_back(std::move(copy));
    m_nCurrent = GetCount() - 1;
    return true;
}

MCLineSegment* MCSegmentList::GetCurrent() const
{
    if (m_nCurrent < 0 || m_nCurrent >= GetCount())
        return nullptr;
    return m_segments[static_cast<size_t>(m_nCurrent)].get();
}
