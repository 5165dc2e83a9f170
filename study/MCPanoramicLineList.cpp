#include "study/MCPanoramicLineList.h"

MCPanoramicLineList::~MCPanoramicLineList()
{
    Clear();
}

void MCPanoramicLineList::Clear()
{
    for (const auto& line : m_lines)
        line->Clear();
    m_lines.clear();
    m_nCurrent = -1;
}

void MCPanoramicLineList::RemoveAt(int64_t index)
{
    if (index >= 0 && index < GetCount()) {
        m_lines[static_cast<size_t>(index)]->Clear();
        m_lines.erase(m_lines.begin() + index);
    }
    if (m_nCurrent >= GetCount())
        --m_nCurrent;
}

bool MCPanoramicLineList::AddCopy(const MCPanoramicLine& line)
{
    auto copy = std::make_unique<MCPanoramicLine>(line);
    if (copy->m_segments.size() != line.m_segments.size())
        return false;
    m_lines.push_back(std::move(copy));
    m_nCurrent = GetCount() - 1;
    return true;
}

MCPanoramicLine* MCPanoramicLineList::GetCurrent() const
{
    if (m_nCurrent < 0 || m_nCurrent >= GetCount())
        return nullptr;
    return m_lines[static_cast<size_t>(m_nCurrent)].get();
}

int64_t MCPanoramicLineList::IndexOf(const MCPanoramicLine* line) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].get() == line)
            return static_cast<int64_t>(i);
    }
    return -1;
}
