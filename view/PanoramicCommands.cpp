/*
 * Runs the panoramic and paraxial line commands of the study view against the document's panoramic
 * line list and the current line's paraxial list. Each popup command is gated by its update rule
 * through IsPanoramicCommandEnabled, then edits the document, asks the reformatted cells to
 * rebuild and has the view repaint. ShowPanoramicPopup stores its client point in m_ptPopup, and
 * the segment commands map that point into the axial image again to find the selected segment end,
 * so they depend on the popup having set it first. Line and paraxial navigation goes through
 * MakeCurrent, so a negative index changes nothing. The paraxial distance and length start from
 * the user options and change only through the properties dialog.
 */
#include "view/PanoramicCommands.h"
#include "view/CellMapping.h"

#include "imaging/MCImage.h"
#include "paint/MCViewLayout.h"
#include "paint/MouseTools.h"
#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "study/MprLinesFile.h"
#include "view/CommandIds.h"
#include "view/LineGeometry.h"
#include "view/MCDlgParaxialProperties.h"
#include "view/StudyFileCommands.h"
#include "view/ViewTool.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Hit tolerance of the selected point, image pixels per axis.
constexpr int32_t kSelectTolerance = 3;

const char kMsgNoMemory[] = "Memory allocation error    ";

void ShowError(const char* pszText)
{
    UserPrompt().MessageBox(QString::fromLatin1(pszText), QString(), MPromptIcon::Error);
}

// Null without a document, so the update rules below can test the returned pointer alone.
MCPanoramicLineList* LinesOf(CHalvoraDoc* doc)
{
    return doc ? &doc->GetPanoramicLines() : nullptr;
}

MCPanoramicLine* CurrentLineOf(CHalvoraDoc* doc)
{
    return doc ? doc->GetCurrentPanoramicLine() : nullptr;
}

// Null when there is no document or no current panoramic line; the paraxial rules then report
// disabled.
MCSegmentList* ParaxialsOf(CHalvoraDoc* doc)
{
    MCPanoramicLine* line = CurrentLineOf(doc);
    return line ? &line->Paraxials() : nullptr;
}

// The rules shared by the line list and a line's paraxial list: it has items,
// and the current one is not the first / not the last.
template <typename List> bool HasItems(const List* list)
{
    return list && list->GetCount() > 0;
}

template <typename List> bool CanGoBack(const List* list)
{
    return HasItems(list) && list->GetCurrentIndex() > 0;
}

template <typename List> bool CanGoForward(const List* list)
{
    // For a list of 3 items, stepping forward is allowed at index 0 and 1 but not at 2 (GetCount()
    // - 1).
    return HasItems(list) && list->GetCurrentIndex() < list->GetCount() - 1;
}

// Makes item index current when the list has it (never none: stepping back
// from the first item stays there).
template <typename List> void MakeCurrent(List& list, int64_t index)
{
    // A negative index, as from a step back at index 0 (0 - 1 = -1), leaves the current item as it
    // is; any other index is passed on to the list's SetCurrent.
    if (index >= 0)
        list.SetCurrent(index);
}

} // namespace

MCPanoramicCommands::MCPanoramicCommands(MCToolContext& view, const MCImagePicking& picking,
    MCReformattedCells& reformatted, const MCAxialMapping& axial, MCMouseToolChoice& tools,
    MCViewDialogs& dialogs)
    : m_view(view)
    , m_picking(picking)
    , m_reformatted(reformatted)
    , m_axial(axial)
    , m_tools(tools)
    , m_dialogs(dialogs)
{
    // Copied once here; later changes to the user options do not reach this object, and only
    // OnParaxialProperties changes these values afterwards.
    const MCUserOptions& options = UserOptions();
    m_nParaxialDistance = options.m_nParaxialDistance;
    m_nParaxialLength = options.m_nParaxialLength;
}

MCPanoramicLine* MCPanoramicCommands::CurrentPanoramicLine() const
{
    CHalvoraDoc* doc = m_view.Document();
    return doc ? doc->GetCurrentPanoramicLine() : nullptr;
}

void MCPanoramicCommands::AddParaxialLine(MCLineSegment* pSegment)
{
    if (CHalvoraDoc* doc = m_view.Document())
        doc->AddParaxialLine(pSegment);
}

bool MCPanoramicCommands::OnUpdatePanoramicEditCommand() const
{
    // All four must hold: a document, cell kCurrentFrameCell active, the panoramic line tool
    // chosen, and no panoramic line being drawn.
    return m_view.Document() && m_picking.ActiveCellIndex() == kCurrentFrameCell
        && m_tools.GetMouseTool() == kToolPanoramicLine && !m_view.Gesture().IsDrawingPanoramic();
}

bool MCPanoramicCommands::OnUpdateInsertPoint() const
{
    const MCPanoramicLine* line = CurrentPanoramicLine();
    // A line with no segments is excluded, as is one whose first segment is a circle.
    return OnUpdatePanoramicEditCommand() && line && !line->Segments().empty()
        && !line->Segments().front()->IsCircle();
}

bool MCPanoramicCommands::OnUpdateDeleteParaxialsInSegment() const
{
    if (!OnUpdatePanoramicEditCommand())
        return false;
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    // CurrentPanoramicLine() is not null here, because FindSelectedSegment returns null when there
    // is no current line.
    return segment && CurrentPanoramicLine()->HasParaxials(segment);
}

bool MCPanoramicCommands::OnUpdateCurrentLineCommand() const
{
    return CurrentPanoramicLine() != nullptr;
}

bool MCPanoramicCommands::OnUpdateNeedsImage() const
{
    // As the zoom commands: a document whose current frame image can be obtained.
    CHalvoraDoc* doc = m_view.Document();
    // Unlike the edit commands, this ignores the active cell and the tool.
    return doc && doc->GetCurrentImage();
}

bool MCPanoramicCommands::IsPanoramicCommandEnabled(int nId) const
{
    // Maps each command id to its update rule; an id not listed is disabled, and
    // OnPanoramicCommand runs no disabled id.
    switch (nId) {
    case kCmdDeleteSelectedPoint:
    case kCmdGenerateParaxialsInSegment:
        return OnUpdatePanoramicEditCommand();
    case kCmdInsertPoint:
    case kCmdContinuePanoramicLine:
        return OnUpdateInsertPoint();
    case kCmdDeleteParaxialsInSegment:
        return OnUpdateDeleteParaxialsInSegment();
    case kCmdDuplicatePanoramicLine:
    case kCmdSaveMprLines:
        return OnUpdateCurrentLineCommand();
    case kCmdLoadMprLines:
        return OnUpdateNeedsImage();
    default:
        return false;
    }
}

void MCPanoramicCommands::ShowPanoramicPopup(MPoint pt)
{
    // The commands find the segment point again from where the popup opened.
    m_ptPopup = pt;
    // Save and Load stand here too, so that the lines file can be reached
    // from where the lines are edited.
    // Each item with the prompt that the status bar shows while it is highlighted.
    static const struct {
        int nId;
        const char* pszText;
        const char* pszPrompt;
    } kItems[] = {
        {kCmdDeleteSelectedPoint, "&Delete Selected Point",
            "Delete the selected point of the panoramic line"},
        {kCmdInsertPoint, "I&nsert Point In Selected Segment",
            "Insert a panoramic point in the selected segment"},
        {0, nullptr, nullptr},
        {kCmdContinuePanoramicLine, "&Continue Panoramic Line",
            "Continue the active panoramic line from its last point"},
        {kCmdDuplicatePanoramicLine, "D&ublicate Panoramic Line",
            "Insert a copy of the active panoramic line"},
        {0, nullptr, nullptr},
        {kCmdDeleteParaxialsInSegment, "Delete &Paraxials In Selected Segment",
            "Delete paraxials in the selected segment"},
        {kCmdGenerateParaxialsInSegment, "&Generate Paraxials In Selected Segmend",
            "Generate paraxials in the selected segmend"},
        {0, nullptr, nullptr},
        {kCmdSaveMprLines, "&Save MPR Lines...", "Save panoramic and paraxials lines in a file"},
        {kCmdLoadMprLines, "&Load MPR Lines...", "Load panoramic and paraxials lines from a file"},
    };
    // Entries with id 0 become separators; every other item takes its enabled state from its
    // update rule at the moment the menu is built.
    QList<MPopupItem> items;
    for (const auto& item : kItems) {
        if (item.nId == 0)
            items.append(MPopupItem{});
        else
            items.append({item.nId, QString::fromLatin1(item.pszText), IsPanoramicCommandEnabled(item.nId),
                QString::fromLatin1(item.pszPrompt)});
    }
    // The menu opens at the popup point converted to global coordinates; a result of 0 is treated
    // below as no choice.
    const int chosen = UserPrompt().TrackPopupMenu(items, m_dialogs.ClientToGlobal(pt));

    // The menu has closed: the point is no longer grabbed.
    if (m_view.Gesture().Is<MCPanoramicPopup>())
        m_view.Gesture().Take();
    m_view.RepaintLater();
    // The command runs only after the grab has ended and the repaint has been queued.
    if (chosen != 0)
        OnPanoramicCommand(chosen);
}

void MCPanoramicCommands::OnPanoramicCommand(int nId)
{
    // Checked again here, so a call by id never runs a command whose rule is off.
    if (!IsPanoramicCommandEnabled(nId))
        return;
    switch (nId) {
    case kCmdDeleteSelectedPoint:
        OnDeleteSelectedPoint();
        break;
    case kCmdInsertPoint:
        OnInsertPoint();
        break;
    case kCmdContinuePanoramicLine:
        OnContinuePanoramicLine();
        break;
    case kCmdDuplicatePanoramicLine:
        OnDuplicatePanoramicLine();
        break;
    case kCmdDeleteParaxialsInSegment:
        OnDeleteParaxialsInSegment();
        break;
    case kCmdGenerateParaxialsInSegment:
        OnGenerateParaxialsInSegment();
        break;
    case kCmdSaveMprLines:
        OnSaveMprLines();
        break;
    case kCmdLoadMprLines:
        OnLoadMprLines();
        break;
    default:
        break;
    }
}

MCLineSegment* MCPanoramicCommands::FindSelectedSegment(int32_t* pWhich) const
{
    const MCPanoramicLine* line = CurrentPanoramicLine();
    if (!line)
        return nullptr;
    // The click is mapped as the right click that grabbed the point mapped it.
    MPoint p;
    // Maps m_ptPopup rather than the cursor, so the segment found is the one where the popup
    // opened, even if the mouse has moved since then.
    m_axial.MapToAxialImage(m_ptPopup, &p);
    // An end point within kSelectTolerance (3) image pixels on each axis counts as hit; a negative
    // index means no segment end is there.
    const int64_t index = FindSegmentEndAt(line->Segments(), p, kSelectTolerance, pWhich);
    return index >= 0 ? line->Segments()[size_t(index)].get() : nullptr;
}

void MCPanoramicCommands::OnDeleteSelectedPoint()
{
    MCPanoramicLine* line = CurrentPanoramicLine();
    if (!line)
        return;
    // This case is handed to the reformatted cells' DeleteCurrentPanoramicLine before any segment
    // lookup, so it works wherever the popup was opened.
    if (line->Segments().size() == 1 || (!line->Segments().empty() && line->Segments().front()->IsCircle())) {
        m_reformatted.DeleteCurrentPanoramicLine();
        return;
    }
    int32_t which = -1;
    MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    line->DeletePoint(segment, which);
    // The panoramic image changes its columns: its annotations no longer fit.
    line->Annotations().Clear();
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnInsertPoint()
{
    int32_t which = -1;
    MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    // Not null here: FindSelectedSegment found a segment of this line.
    CurrentPanoramicLine()->InsertPoint(segment);
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnDeleteParaxialsInSegment()
{
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    CurrentPanoramicLine()->DeleteParaxialsOfSegment(segment);
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnGenerateParaxialsInSegment()
{
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    MCPanoramicLine* line = CurrentPanoramicLine();
    // Uses the distance and length last accepted in the properties dialog, or those taken from the
    // user options at construction.
    m_view.Document()->GenerateParaxialLines(*line, segment, m_nParaxialDistance, m_nParaxialLength);
    // Shows whichever paraxial is current after the generation, with the line's shift and the
    // fitted flag set to true.
    m_reformatted.ShowParaxialImageOf(
        line->Paraxials().GetCurrent(), line->GetShiftX(), line->GetShiftY(), true);
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnContinuePanoramicLine()
{
    // The repaint is queued only when BeginContinuation reports that a continuation started.
    if (m_tools.BeginContinuation())
        m_view.RepaintLater();
}

bool MCPanoramicCommands::RestoreContinuedLine(int64_t nLine)
{
    CHalvoraDoc* doc = m_view.Document();
    // A negative index, as set once all lines have been deleted, restores nothing and returns
    // false.
    return doc && nLine >= 0 && doc->GetPanoramicLines().SetCurrent(nLine);
}

void MCPanoramicCommands::OnDuplicatePanoramicLine()
{
    CHalvoraDoc* doc = m_view.Document();
    const MCPanoramicLine* line = CurrentPanoramicLine();
    if (!line)
        return;
    try {
        // The document is not null here, since a current line was found. Copying and adding both
        // sit inside the try, so a failed allocation in either one shows the memory message and
        // skips the rebuild.
        const MCPanoramicLine copy(*line);
        doc->GetPanoramicLines().AddCopy(copy);
    } catch (const std::bad_alloc&) {
        ShowError(kMsgNoMemory);
        return;
    }
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnSaveMprLines()
{
    OnSaveStudyFile(kMprLinesStudyFile);
}

void MCPanoramicCommands::OnLoadMprLines()
{
    OnLoadStudyFile(kMprLinesStudyFile);
}

void MCPanoramicCommands::OnSaveStudyFile(const MCStudyFile& file)
{
    if (CHalvoraDoc* doc = m_view.Document())
        SaveStudyFile(*doc, file);
}

void MCPanoramicCommands::OnLoadStudyFile(const MCStudyFile& file)
{
    CHalvoraDoc* doc = m_view.Document();
    // Once the file was read the images follow the current lines (for the
    // lines file, the last line loaded).
    if (!doc || !LoadStudyFile(*doc, file))
        return;
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

bool MCPanoramicCommands::OnUpdateDeletePanoramics() const
{
    return HasItems(LinesOf(m_view.Document()));
}

bool MCPanoramicCommands::OnUpdateFirstPanoramic() const
{
    return CanGoBack(LinesOf(m_view.Document()));
}

bool MCPanoramicCommands::OnUpdateLastPanoramic() const
{
    return CanGoForward(LinesOf(m_view.Document()));
}

bool MCPanoramicCommands::OnUpdateDeleteAllParaxials() const
{
    return HasItems(ParaxialsOf(m_view.Document())) && !IsCurrentLineContinued();
}

bool MCPanoramicCommands::IsCurrentLineContinued() const
{
    const MCPanoramicDrawing* drawing = m_view.Gesture().Get<MCPanoramicDrawing>();
    const CHalvoraDoc* doc = m_view.Document();
    // The >= 0 test keeps a drawing with no continued line (-1) from ever counting as continuing
    // the current line.
    return drawing && doc && drawing->nContinuedLine >= 0
        && drawing->nContinuedLine == doc->GetPanoramicLines().GetCurrentIndex();
}

bool MCPanoramicCommands::OnUpdateFirstParaxial() const
{
    return CanGoBack(ParaxialsOf(m_view.Document()));
}

bool MCPanoramicCommands::OnUpdateLastParaxial() const
{
    return CanGoForward(ParaxialsOf(m_view.Document()));
}

bool MCPanoramicCommands::OnUpdateParaxialProperties() const
{
    return m_view.Document() != nullptr;
}

// ---- panoramic lines ---------------------------------------------------------------

void MCPanoramicCommands::OnDeleteCurrentPanoramic()
{
    // The reformatted cells remove the line and take care of its images.
    m_reformatted.DeleteCurrentPanoramicLine();
}

void MCPanoramicCommands::OnDeleteAllPanoramics()
{
    CHalvoraDoc* doc = m_view.Document();
    if (!doc)
        return;
    // A paraxial line being drawn goes with its line; a continued line is not
    // put back.
    if (m_view.Gesture().Is<MCParaxialDrawing>())
        m_view.CancelGesture(GestureEnd::kDrop);
    doc->GetPanoramicLines().Clear();
    // A panoramic drawing that was continuing a line keeps drawing, but it forgets the index, so
    // abandoning it later restores nothing (RestoreContinuedLine is false for -1).
    if (MCPanoramicDrawing* drawing = m_view.Gesture().Get<MCPanoramicDrawing>())
        drawing->nContinuedLine = -1;
    // With no lines left, only the panoramic cell is refreshed rather than both reformatted
    // images.
    m_reformatted.RefreshPanoramicCell();
    m_view.RepaintLater();
    // The paraxial line tool needs a panoramic line: back to drawing one.
    if (m_tools.GetMouseTool() == kToolParaxialLine)
        m_tools.SelectMouseTool(kToolPanoramicLine);
}

void MCPanoramicCommands::SelectPanoramicLine(int64_t nIndex)
{
    MCPanoramicLineList* lines = LinesOf(m_view.Document());
    if (!lines)
        return;
    MakeCurrent(*lines, nIndex);
    m_reformatted.RefreshReformattedImages();
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnFirstPanoramic()
{
    SelectPanoramicLine(0);
}

void MCPanoramicCommands::OnPreviousPanoramic()
{
    // Never below the first line (the menu item is disabled there anyway).
    if (const MCPanoramicLineList* lines = LinesOf(m_view.Document()))
        SelectPanoramicLine(lines->GetCurrentIndex() - 1);
}

void MCPanoramicCommands::OnNextPanoramic()
{
    if (const MCPanoramicLineList* lines = LinesOf(m_view.Document()))
        SelectPanoramicLine(lines->GetCurrentIndex() + 1);
}

void MCPanoramicCommands::OnLastPanoramic()
{
    // On an empty list this passes -1, which MakeCurrent ignores.
    if (const MCPanoramicLineList* lines = LinesOf(m_view.Document()))
        SelectPanoramicLine(lines->GetCount() - 1);
}

// ---- paraxial lines ----------------------------------------------------------------

void MCPanoramicCommands::OnDeleteCurrentParaxial()
{
    // Refused while the line is continued; otherwise the reformatted cells delete the paraxial and
    // update its image.
    if (!IsCurrentLineContinued())
        m_reformatted.DeleteCurrentParaxialLine();
}

void MCPanoramicCommands::OnDeleteAllParaxials()
{
    MCPanoramicLine* line = CurrentPanoramicLine();
    if (!line || IsCurrentLineContinued())
        return;
    line->Paraxials().Clear();
    // Only the paraxial cell is refreshed after the list is cleared.
    m_reformatted.RefreshParaxialCell();
    m_view.RepaintLater();
}

void MCPanoramicCommands::SelectParaxialLine(int64_t nIndex)
{
    MCPanoramicLine* line = CurrentPanoramicLine();
    if (!line)
        return;
    MakeCurrent(line->Paraxials(), nIndex);
    // With no current paraxial line the old image stays.
    if (MCLineSegment* paraxial = line->Paraxials().GetCurrent())
        m_reformatted.ShowParaxialImageOf(paraxial, line->GetShiftX(), line->GetShiftY(), true);
    m_view.RepaintLater();
}

void MCPanoramicCommands::OnFirstParaxial()
{
    SelectParaxialLine(0);
}

void MCPanoramicCommands::OnPreviousParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(m_view.Document()))
        SelectParaxialLine(paraxials->GetCurrentIndex() - 1);
}

void MCPanoramicCommands::OnNextParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(m_view.Document()))
        SelectParaxialLine(paraxials->GetCurrentIndex() + 1);
}

void MCPanoramicCommands::OnLastParaxial()
{
    if (const MCSegmentList* paraxials = ParaxialsOf(m_view.Document()))
        SelectParaxialLine(paraxials->GetCount() - 1);
}

// ---- properties and the live paraxial ---------------------------------------------

void MCPanoramicCommands::OnParaxialProperties()
{
    CHalvoraDoc* doc = m_view.Document();
    if (!doc)
        return;
    MCDlgParaxialProperties dialog(m_dialogs.DialogParent());
    doc->GetPixelSpacing(dialog.m_dPixelSpacing[0], dialog.m_dPixelSpacing[1]);
    // The spin buttons stop at the smaller side of the current image.
    int32_t largest = 512;
    if (const MCImage* image = doc->GetCurrentImage())
        largest = int32_t(std::min(uint32_t(image->GetWidth()), uint32_t(image->GetHeight())));
    dialog.m_nMaxDistance = largest;
    dialog.m_nMaxLength = largest;
    // The fields are filled before OnInitDialog runs, so it reads the spacing and the limits.
    dialog.OnInitDialog();
    const int result = m_dialogs.RunDialog(dialog);
    // Any result other than Accepted keeps the old distance and length.
    if (result != QDialog::Accepted)
        return;
    m_nParaxialDistance = dialog.m_nDistance;
    m_nParaxialLength = dialog.m_nLength;
}

void MCPanoramicCommands::StartVerticalLiveParaxial()
{
    CHalvoraDoc* doc = m_view.Document();
    MCPanoramicLine* line = CurrentPanoramicLine();
    // Runs at most once per line: a line that already has a live paraxial is left alone. The
    // document is not null when a current line exists.
    if (!line || line->GetLiveParaxial())
        return;
    const MCImage* image = doc->GetCurrentImage();
    // Without a current image, a size of 0 × 0 is passed; half of the paraxial length is passed,
    // for example 40 for a length of 80.
    line->CreateLiveParaxialAtStart(image ? image->GetWidth() : 0, image ? image->GetHeight() : 0,
        m_nParaxialLength / 2, doc->GetSeries().GetPixelScale());
    // The flag tells the image display whether the vertical live paraxial tool is the current
    // mouse tool.
    m_reformatted.ShowLiveParaxialImageOf(*line, m_tools.GetMouseTool() == kToolVerticalLiveParaxial);
}
