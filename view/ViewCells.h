#pragma once

// The study view's cells as plain data: the document shown, the layouts of
// the three view modes (MCViewLayoutSet) with each one's active cell and first
// frame, and the current mode, with the rules that read them together (the
// active cell, whose annotations it shows, the four-frame page). The view owns
// one; each of its helpers gets it, read-only where it only maps or reads.

#include "paint/ViewMode.h"
#include "view/MCViewLayoutSet.h"

#include <cstdint>

class CHalvoraDoc;

class MCViewCells {
public:
    // The three layouts with the edit cells, the edit mode current.
    MCViewCells();
    MCViewCells(const MCViewCells&) = delete;
    MCViewCells& operator=(const MCViewCells&) = delete;

    // The document shown (not owned); null for none.
    CHalvoraDoc* Document() { return m_pDocument; }
    const CHalvoraDoc* Document() const { return m_pDocument; }
    void SetDocument(CHalvoraDoc* pDoc) { m_pDocument = pDoc; }

    ViewMode Mode() const { return m_nMode; }
    void SetMode(ViewMode mode) { m_nMode = mode; }

    // The layouts by mode, a mode's layout and a cell of it; null for a
    // missing layout or cell.
    MCViewLayoutSet& Layouts() { return m_layouts; }
    MCViewLayout* GetLayout(ViewMode mode) { return m_layouts.GetLayout(mode); }
    const MCViewLayout* GetLayout(ViewMode mode) const { return m_layouts.GetLayout(mode); }
    MCViewCell* GetCell(ViewMode mode, uint32_t nIndex) { return m_layouts.GetCell(mode, nIndex); }
    uint32_t CellCountOfMode(ViewMode mode) const;
    uint32_t CellCount() const { return CellCountOfMode(m_nMode); }

    // The active cell of the current mode / of a mode; -1 without a document
    // or layout.
    int ActiveCell() const { return ActiveCellOfMode(m_nMode); }
    int ActiveCellOfMode(ViewMode mode) const;
    // The current mode's active cell; null for none.
    MCViewCell* ActiveCellObject();
    // Whose annotations the active cell shows, as a cell of the edit mode
    // (whether it has a list of its own: EditCellHasAnnotations): the active
    // cell of the edit mode, the single frame's cell as kEditCellAxial (the
    // current frame), -1 for none. Every cell of the four-frame page shows a
    // frame; the active one is the current frame's (kEditCellAxial), the
    // others -1.
    int AnnotationCell() const;

    // The four-frame page: its first display position and its cell count;
    // false without the page.
    bool GetFourFramePage(int32_t& nFirst, int32_t& nCells) const;
    // The page starts at a display position; its active cell follows the
    // current frame.
    void SetFourFramePageFirst(int32_t nFirst);
    void SyncFourFrameActiveCell();

private:
    MCViewLayout* FourFramePage();

    CHalvoraDoc* m_pDocument = nullptr;
    MCViewLayoutSet m_layouts;
    ViewMode m_nMode = kViewModeEdit;
};
