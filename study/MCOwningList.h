#pragma once

// An owning list of items with a current index (-1 for none). The list keeps
// the index in range: appending makes the new item current, removing an item
// moves the index back when it would point past the end, clearing sets it to
// -1, and only an index the list has (or -1) can be made current. The items
// are read in order through Items() or At(); the sequence changes only
// through the list's own operations, while each item stays editable in place.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

template <typename T> class MCOwningList {
public:
    MCOwningList() = default;
    MCOwningList(const MCOwningList&) = delete;
    MCOwningList& operator=(const MCOwningList&) = delete;

    int64_t GetCount() const { return static_cast<int64_t>(m_items.size()); }
    std::span<const std::unique_ptr<T>> Items() const { return m_items; }
    // The item at index; null when the list does not have it.
    T* At(int64_t index) const
    {
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
    }

    int64_t GetCurrentIndex() const { return m_nCurrent; }
    T* GetCurrent() const { return At(m_nCurrent); }
    // Makes the item at index current, or none for -1; false (the current
    // index unchanged) for an index the list does not have.
    bool SetCurrent(int64_t index)
    {
        if (index < -1 || index >= GetCount())
            return false;
        m_nCurrent = index;
        return true;
    }

    // Takes item over and makes it current; null (nothing added) for none.
    T* Append(std::unique_ptr<T> item)
    {
        if (!item)
            return nullptr;
        m_items.push_back(std::move(item));
        m_nCurrent = GetCount() - 1;
        return m_items.back().get();
    }
    // Deletes the item when the index is valid; then, when the current index
    // is no longer below the count, decreases it by one.
    void RemoveAt(int64_t index)
    {
        if (index >= 0 && index < GetCount())
            m_items.erase(m_items.begin() + index);
        if (m_nCurrent >= GetCount())
            --m_nCurrent;
    }
    // Deletes every item; none is current.
    void Clear()
    {
        m_items.clear();
        m_nCurrent = -1;
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
    int64_t m_nCurrent = -1;
};
