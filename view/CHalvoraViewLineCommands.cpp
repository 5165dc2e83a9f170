// The commands on a drawn panoramic line: the popup of a segment end point
// (delete or insert a point, continue or duplicate the line, delete or
// generate the paraxial lines of a segment) and the MPR lines file that keeps
// the lines of a study for a later day. Every command that changes the current
// line or its paraxial lines ends by rebuilding the reformatted images.

#include "view/CHalvoraView.h"

#include "imaging/MCImage.h"
#include "platform/MCAppState.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "study/MprLinesFile.h"
#include "view/LineTools.h"

#include <QFileInfo>

#include <new>
#include <utility>

namespace {

enum : int {
    kCmdDeleteSelectedPoint = 32869,
    kCmdInsertPoint = 32871,
    kCmdContinuePanoramicLine = 32872,
    kCmdDuplicatePanoramicLine = 32874,
    kCmdDeleteParaxialsInSegment = 32876,
    kCmdGenerateParaxialsInSegment = 32877,
    kCmdSaveMprLines = 32885,
    kCmdLoadMprLines = 32886,
};

// Hit tolerance of the selected point, image pixels per axis.
constexpr int32_t kSelectTolerance = 3;

const char kMsgNoMemory[] = "Memory allocation error    ";
const char kMsgCannotCreate[] = "The file could not be created    ";
const char kMsgInvalidType[] = "Invalid file type    ";
const char kMsgPartial[] = "The file contains partial content    ";
const char kMprFilter[] = "Curved MPR File (*.mpr)";

void ShowError(const char* pszText)
{
    UserPrompt().MessageBox(QString::fromLatin1(pszText), QString(), MPromptIcon::Error);
}

} // namespace

bool CHalvoraView::OnUpdatePanoramicEditCommand() const
{
    return GetDocument() && GetActiveCell() == 0 && AppState().m_nMouseTool == kToolPanoramicLine
        && !IsDrawingPanoramic();
}

bool CHalvoraView::OnUpdateInsertPoint() const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    return OnUpdatePanoramicEditCommand() && line && !line->m_segments.empty()
        && !line->m_segments.front()->m_bCircle;
}

bool CHalvoraView::OnUpdateDeleteParaxialsInSegment() const
{
    if (!OnUpdatePanoramicEditCommand())
        return false;
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    return segment && GetCurrentPanoramicLine()->HasParaxials(segment);
}

bool CHalvoraView::OnUpdateCurrentLineCommand() const
{
    return GetCurrentPanoramicLine() != nullptr;
}

bool CHalvoraView::IsPanoramicCommandEnabled(int nId) const
{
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

void CHalvoraView::ShowPanoramicPopup(MPoint pt)
{
    // The commands find the segment point again from where the popup opened.
    m_ptPopup = pt;
    // Save and Load stand here too, so that the lines file can be reached
    // from where the lines are edited.
    // Each item with the string table's prompt that the status bar shows.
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
    QList<MPopupItem> items;
    for (const auto& item : kItems) {
        if (item.nId == 0)
            items.append(MPopupItem{});
        else
            items.append({item.nId, QString::fromLatin1(item.pszText), IsPanoramicCommandEnabled(item.nId),
                QString::fromLatin1(item.pszPrompt)});
    }
    const QPoint global = mapToGlobal(QPoint(pt.x, pt.y));
    const int chosen = UserPrompt().TrackPopupMenu(items, {global.x(), global.y()});

    // The menu has closed: the point is no longer grabbed.
    if (m_gesture.Is<MCPanoramicPopup>())
        m_gesture.Take();
    update();
    if (chosen != 0)
        OnPanoramicCommand(chosen);
}

void CHalvoraView::OnPanoramicCommand(int nId)
{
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

MCLineSegment* CHalvoraView::FindSelectedSegment(int32_t* pWhich) const
{
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return nullptr;
    // The click is mapped as the right click that grabbed the point mapped it.
    MPoint p;
    MapToAxialImage(m_ptPopup, &p);
    const int64_t index = FindSegmentEndAt(line->m_segments, p, kSelectTolerance, pWhich);
    return index >= 0 ? line->m_segments[size_t(index)].get() : nullptr;
}

void CHalvoraView::OnDeleteSelectedPoint()
{
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return;
    if (line->m_segments.size() == 1 || (!line->m_segments.empty() && line->m_segments.front()->m_bCircle)) {
        DeleteCurrentPanoramicLine();
        return;
    }
    int32_t which = -1;
    MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    line->DeletePoint(segment, which);
    // The panoramic image changes its columns: its annotations no longer fit.
    line->m_annotations.Clear();
    RefreshReformattedImages();
    update();
}

void CHalvoraView::OnInsertPoint()
{
    int32_t which = -1;
    MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    GetCurrentPanoramicLine()->InsertPoint(segment);
    RefreshReformattedImages();
    update();
}

void CHalvoraView::OnDeleteParaxialsInSegment()
{
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    GetCurrentPanoramicLine()->DeleteParaxialsOfSegment(segment);
    RefreshReformattedImages();
    update();
}

void CHalvoraView::OnGenerateParaxialsInSegment()
{
    int32_t which = -1;
    const MCLineSegment* segment = FindSelectedSegment(&which);
    if (!segment)
        return;
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    const MCImage* image = doc->GetCurrentImage();
    const bool bPixels = image && image->GetRawImage();
    line->CreateParaxialLines(segment, bPixels ? image->GetWidth() : 0, bPixels ? image->GetHeight() : 0,
        m_nParaxialDistance, m_nParaxialLength / 2);
    ShowParaxialImageOf(line->m_paraxials.GetCurrent(), line->m_nShiftX, line->m_nShiftY, true);
    update();
}

void CHalvoraView::OnContinuePanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line || GetActiveCell() != 0 || !m_gesture.IsIdle())
        return;
    auto drawn = std::make_unique<MCPanoramicLine>();
    drawn->CopyFrom(*line);
    // The drawing goes on from the last raster point: a one-point segment
    // there, which the rubber band stretches toward the cursor.
    const MPoint cursor = CursorPosition();
    const int nPoints = drawn->GetPathLength();
    MPoint last;
    if (nPoints > 0 && drawn->GetPathPoint(nPoints - 1, last)) {
        drawn->AddPoint(last);
        int x = last.x, y = last.y;
        ImageToScreen(0, &x, &y);
        m_gesture.m_ptLast = {x, y};
    }
    // The line stays in the document until the continuation is finished, so
    // that nothing is lost when the drawing is abandoned.
    m_gesture.Begin(
        MCPanoramicDrawing{std::move(drawn), 1, false, doc->m_series.m_panoramicLines.m_nCurrent});
    HandlePanoramicLineTool(1, cursor);
    update();
}

bool CHalvoraView::RestoreContinuedLine(int64_t nLine)
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || nLine < 0 || nLine >= doc->m_series.m_panoramicLines.GetCount())
        return false;
    doc->m_series.m_panoramicLines.m_nCurrent = nLine;
    return true;
}

void CHalvoraView::OnDuplicatePanoramicLine()
{
    CHalvoraDoc* doc = GetDocument();
    const MCPanoramicLine* line = GetCurrentPanoramicLine();
    if (!line)
        return;
    try {
        const MCPanoramicLine copy(*line);
        doc->m_series.m_panoramicLines.AddCopy(copy);
    } catch (const std::bad_alloc&) {
        ShowError(kMsgNoMemory);
        return;
    }
    RefreshReformattedImages();
    update();
}

void CHalvoraView::OnSaveMprLines()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc || doc->m_series.m_panoramicLines.GetCount() == 0)
        return;
    QString path = UserPrompt().ChooseTextFileToSave(
        QStringLiteral("Save As"), MprLinesFileName(doc->GetTitle()), QString::fromLatin1(kMprFilter));
    if (path.isEmpty())
        return;
    // The dialog's default extension.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".mpr");
    const MCImage* image = doc->GetCurrentImage();
    const bool bPixels = image && image->GetRawImage();
    const QByteArray bytes = EncodeMprLines(
        doc->m_series.m_panoramicLines, bPixels ? image->GetWidth() : 0, bPixels ? image->GetHeight() : 0);
    if (!SaveMprLinesFile(path, bytes))
        ShowError(kMsgCannotCreate);
}

void CHalvoraView::OnLoadMprLines()
{
    CHalvoraDoc* doc = GetDocument();
    if (!doc)
        return;
    const QStringList chosen = UserPrompt().ChooseFilesToOpen(
        QStringLiteral("Open"), QString(), QString::fromLatin1(kMprFilter), false);
    if (chosen.isEmpty())
        return;
    const MprLinesReadResult result = LoadMprLinesFile(chosen.first(), doc->m_series.m_panoramicLines);
    switch (result.m_status) {
    case MprLinesStatus::kOk:
        break;
    case MprLinesStatus::kCannotOpen:
        ShowError(kMsgCannotCreate);
        break;
    case MprLinesStatus::kInvalidType:
        ShowError(kMsgInvalidType);
        break;
    case MprLinesStatus::kPartial:
        ShowError(kMsgPartial);
        break;
    case MprLinesStatus::kNoMemory:
        ShowError(kMsgNoMemory);
        break;
    }
    // Once its lines were read the images follow the current line, the last
    // one loaded.
    if (!result.m_bHeaderComplete)
        return;
    RefreshReformattedImages();
    update();
}
