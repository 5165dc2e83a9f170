#pragma once

// The view's layouts, one per view mode (indexed by ViewMode). Every lookup
// checks the index and the pointer and answers null for a missing layout or
// cell.

#include "paint/MCViewLayout.h"
#include "paint/ViewMode.h"

#include <cstddef>
#include <memory>
#include <vector>

class MCViewLayoutSet {
public:
    // Appends three layouts with their start values; returns the layout count.
    size_t CreateLayouts();
    // Deletes every layout (and so every cell), releasing the vector's storage.
    void Clear()
    {
        m_layouts.clear();
        m_layouts.shrink_to_fit();
    }

    size_t GetCount() const { return m_layouts.size(); }
    MCViewLayout* GetLayout(int nMode) { return Find(nMode); }
    const MCViewLayout* GetLayout(int nMode) const { return Find(nMode); }
    MCViewCell* GetCell(int nMode, size_t nIndex)
    {
        const MCViewLayout* layout = Find(nMode);
        return layout ? layout->GetCell(nIndex) : nullptr;
    }

    // The three layouts: single frame 1 x 1, edit and four frames 2 x 2, each
    // with its cells created. The view's cells then switch the edit layout to
    // its own arrangement (ConfigureEditLayout).
    void ConfigureStartLayouts();
    // The edit layout switched to the arrangement of the edit cells, its cells
    // created.
    void ConfigureEditLayout();

private:
    MCViewLayout* Find(int nMode) const
    {
        return nMode >= 0 && size_t(nMode) < m_layouts.size() ? m_layouts[size_t(nMode)].get() : nullptr;
    }

    std::vector<std::unique_ptr<MCViewLayout>> m_layouts;
};
