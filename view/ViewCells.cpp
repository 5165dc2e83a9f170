/*
 * Reads the layout set through the current mode and the shown document: each mode's cell count and
 * active cell, whose annotations the active cell stands for, and the four-frame page, whose active
 * cell follows the document's current frame.
 */
#include "view/ViewCells.h"

#include "study/CHalvoraDoc.h"

MCViewCells::MCViewCells()
{
    m_layouts.ConfigureStartLayouts();
    m_layouts.ConfigureEditLayout();
}

uint32_t MCViewCells::CellCountOfMode(ViewMode mode) const
{
    const MCViewLayout* layout = GetLayout(mode);
    return layout ? uint32_t(layout->GetCellCount()) : 0;
}

int MCViewCells::ActiveCellOfMode(ViewMode mode) const
{
    const MCViewLayout* layout = GetLayout(mode);
    // Without a document there is no active cell, even where the layout records one.
    return m_pDocument && layout ? layout->GetActiveCell() : -1;
}

MCViewCell* MCViewCells::ActiveCellObject()
{
    const int active = ActiveCell();
    return active >= 0 ? GetCell(m_nMode, uint32_t(active)) : nullptr;
}

int MCViewCells::AnnotationCell() const
{
    const int active = ActiveCell();
    if (m_nMode != kViewModeFourFrames)
        return active;
    int32_t nFirst = 0, nCells = 0;
    const CHalvoraDoc* doc = m_pDocument;
    if (!doc || active < 0 || !GetFourFramePage(nFirst, nCells))
        return -1;
    // Only the cell holding the current frame maps to the axial edit cell; e.g. first frame 8,
    // active cell 2 and current frame 10 give kEditCellAxial, current frame 11 gives -1.
    return int64_t(nFirst) + active == int64_t(doc->GetCurrentFrame()) ? int(kEditCellAxial) : -1;
}

MCViewLayout* MCViewCells::FourFramePage()
{
    return m_layouts.GetCount() >= size_t(kViewModeCount) ? GetLayout(kViewModeFourFrames) : nullptr;
}

bool MCViewCells::GetFourFramePage(int32_t& nFirst, int32_t& nCells) const
{
    const MCViewLayout* page
        = m_layouts.GetCount() >= size_t(kViewModeCount) ? GetLayout(kViewModeFourFrames) : nullptr;
    if (!page)
        return false;
    nFirst = page->GetFirstFrame();
    nCells = int32_t(page->GetCellCount());
    return true;
}

void MCViewCells::SetFourFramePageFirst(int32_t nFirst)
{
    if (MCViewLayout* page = FourFramePage())
        page->SetFirstFrame(nFirst);
    SyncFourFrameActiveCell();
}

void MCViewCells::SyncFourFrameActiveCell()
{
    CHalvoraDoc* doc = m_pDocument;
    MCViewLayout* page = FourFramePage();
    if (!doc || !page || doc->GetFrameCount() == 0)
        return;
    // A current frame before the page or past its last cell leaves the active cell as it was; e.g.
    // first frame 4 with four cells takes frames 4 to 7.
    const int64_t cell = int64_t(doc->GetCurrentFrame()) - page->GetFirstFrame();
    if (cell >= 0 && cell < int64_t(page->GetCellCount()))
        page->SetActiveCell(int(cell));
}
