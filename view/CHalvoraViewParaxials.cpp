// The Panoramic and Paraxial menus of the study view: stepping through the
// panoramic lines of the series and the paraxial lines of the current one,
// deleting them, the paraxial line properties, and the vertical live paraxial
// that a finished panoramic line gets.

#include "view/CHalvoraView.h"

#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "view/MCDlgParaxialProperties.h"

#include <algorithm>

namespace {

MCPanoramicLineList* LinesOf(CHalvoraDoc* doc)
{
    return doc ? &doc->m_series.m_panoramicLines : nullptr;
}

MCSegmentList* ParaxialsOf(CHalvoraDoc* doc)
{
    MCPanoramicLine* line = doc ? doc->m_series.m_panoramicLines.GetCurrent() : nullptr;
    return line ? &line->m_paraxials : nullptr;
}

// The rules shared by the line list and a line's paraxial list: it has items,
// and the current one is not the first / not the last.
template <typename List> bool HasItems(const List* list)
{
    return list && list->GetCount() > 0;
}

template <typename List> bool CanGoBack(const List* list)
{
    return HasItems(list) && list->m_nCurrent > 0;
}

template <typename List> bool CanGoForward(const List* list)
{
    return HasItems(list) && list->m_nCurrent < list->GetCount() - 1;
}

// Makes item index current when the list has it.
template <typename List> void MakeCurrent(List& list, int64_t index)
{
    if (index >= 0 && index < list.GetCount())
        list.m_nCurrent = index;
}

} // namespace

bool CHalvoraView::OnUpdateDeletePanoramics() const
{
    return HasItems(LinesOf(GetDocument()));
}

bool CHalvoraView::OnUpdateFirstPanoramic() const
{
    return CanGoBack(LinesOf(GetDocument()));
}

bool CHalvoraView::OnUpdateLastPanoramic() const
{
    return CanGoForward(LinesOf(GetDocument()));
}

bool CHalvoraView::OnUpdateDeleteAllParaxials() const
{
    return HasItems(ParaxialsOf(GetDocument()));
}

bool CHalvoraView::OnUpdateFirstParaxial() const
{
    return CanGoBack(ParaxialsOf(GetDocument()));
}

bool CHalvoraView::OnUpdateLastParaxial() const
{
    return CanGoForward(ParaxialsOf(GetDocument()));
}

// ---- panoramic lines ---------------------------------------------------------------

void CHalvoraView::OnDeleteAllPanoramics()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->m_series.m_panoramicLines.Clear();
    if (MCPanoramicDrawing* drawing = m_gesture.Get<MCPanoramicDrawing>())
        drawing->nContinuedLine = -1;
    RefreshPanoramicImage(doc);
    update();
    // The paraxial line tool needs a panoramic line: back to drawing one.
    if (AppState().m_nMouseTool == kToolParaxialLine) {
        AppState().m_nMouseTool = kToolPanoramicLine;
        ResetToolState();
    }
}

void CHalvoraView::SelectPanoramicLine(int64_t nIndex)
{
    MCPanoramicLineList* lines = LinesOf(GetDocument());
    if (!lines)
        return;
    MakeCurrent(*lines, nIndex);
    RefreshReformattedImages();
    update();
}

void CHalvoraView::OnFirstPanoramic()
{
    SelectPanoramicLine(0);
}

void CHalvoraView::OnPreviousPanoramic()
{
    // Never below the first line (the menu item is disabled there anyway).
    if (const MCPanoramicLineList* lines = LinesOf(GetDocument()))
        SelectPanoramicLine(lines->m_nCurrent - 1);
}

void CHalvoraView::OnNextPanoramic()
{
    if (const MCPanoramicLineList* lines = LinesOf(GetDocument()))
        SelectPanoramicLine(lines->m_nCurrent + 1);
}

void CHalvoraView::OnLastPanoramic()
{
    if (const MCPanoramicLineList* lines = LinesOf(GetDocument()))
        SelectPanoramicLine(lines->GetCount() - 1);
}

// ---- paraxial lines ----------------------------------------------------------------

void CHalvoraView::OnDeleteAllParaxials()
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return;
    line->m_paraxials.Clear();
    RefreshParaxialImage(doc);
    update();
}

void CHalvoraView::SelectParaxialLine(int64_t nIndex)
{
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return;
    MakeCurrent(line->m_paraxials, nIndex);
    // With no current paraxial line the old image stays.
    if (MCLineSegment* paraxial = line->m_paraxials.GetCurrent())
        ShowParaxialImageOf(paraxial, line->m_nShiftX, line->m_nShiftY, true);
    update();
}

void CHalvoraView::OnFirstParaxial()
{
    SelectParaxialLine(0);
}

void CHalvoraView::OnPreviousParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(GetDocument()))
        SelectParaxialLine(paraxials->m_nCurrent - 1);
}

void CHalvoraView::OnNextParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(GetDocument()))
        SelectParaxialLine(paraxials->m_nCurrent + 1);
}

void CHalvoraView::OnLastParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(GetDocument()))
        SelectParaxialLine(paraxials->GetCount() - 1);
}

// ---- properties and the live paraxial ---------------------------------------------

void CHalvoraView::OnParaxialProperties()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    MCDlgParaxialProperties dialog(parentWidget());
    doc->GetPixelSpacing(dialog.m_dPixelSpacing[0], dialog.m_dPixelSpacing[1]);
    // The spin buttons stop at the smaller side of the current image.
    int32_t largest = 512;
    if (const MCImage* image = doc->GetCurrentImage())
        largest = int32_t(std::min(uint32_t(image->GetWidth()), uint32_t(image->GetHeight())));
    dialog.m_nMaxDistance = largest;
    dialog.m_nMaxLength = largest;
    dialog.OnInitDialog();
    const int result = m_runDialog ? m_runDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    m_nParaxialDistance = dialog.m_nDistance;
    m_nParaxialLength = dialog.m_nLength;
}

void CHalvoraView::StartVerticalLiveParaxial()
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || line->m_pLiveParaxial)
        return;
    const MCImage* image = doc->GetCurrentImage();
    line->CreateLiveParaxialAtStart(
        image ? image->GetWidth() : 0, image ? image->GetHeight() : 0, m_nParaxialLength / 2);
    const QImage* bitmap = Images().BuildLiveParaxialImageOf(*line);
    if (bitmap && AppState().m_nMouseTool == kToolVerticalLiveParaxial)
        FitCellToBitmap(kEditCellParaxial, *bitmap);
}
