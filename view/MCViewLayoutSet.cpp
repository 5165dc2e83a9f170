/*
 * Builds one layout per view mode and gives each its start arrangement; ConfigureEditLayout finds
 * the edit layout by mode and does nothing before ConfigureStartLayouts has created it.
 */
#include "view/MCViewLayoutSet.h"

size_t MCViewLayoutSet::CreateLayouts()
{
    // Appends without clearing, so a second call adds another set behind the first.
    for (int i = 0; i < kViewModeCount; ++i)
        m_layouts.push_back(std::make_unique<MCViewLayout>());
    return m_layouts.size();
}

void MCViewLayoutSet::ConfigureStartLayouts()
{
    CreateLayouts();
    if (MCViewLayout* single = GetLayout(kViewModeSingleFrame)) {
        single->SetGrid(1, 1);
        single->CreateCells();
    }
    for (ViewMode mode : {kViewModeEdit, kViewModeFourFrames}) {
        if (MCViewLayout* layout = GetLayout(mode)) {
            layout->SetGrid(2, 2);
            layout->CreateCells();
        }
    }
}

void MCViewLayoutSet::ConfigureEditLayout()
{
    if (MCViewLayout* edit = GetLayout(kViewModeEdit)) {
        edit->SetEditCells();
        edit->CreateCells();
    }
}
