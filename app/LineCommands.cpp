#include "app/LineCommands.h"

#include "app/CommandIds.h"
#include "app/MCCommandTable.h"
#include "app/MCWidgetPrompt.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/MCDlgViewParaxial.h"

namespace {

struct ViewCommand {
    int nId;
    void (CHalvoraView::*pHandler)();
    bool (CHalvoraView::*pUpdate)() const;
};

const ViewCommand kViewCommands[] = {
    {kCmdDeleteCurrentPanoramic, &CHalvoraView::OnDeleteCurrentPanoramic,
        &CHalvoraView::OnUpdateDeletePanoramics},
    {kCmdDeleteAllPanoramics, &CHalvoraView::OnDeleteAllPanoramics, &CHalvoraView::OnUpdateDeletePanoramics},
    {kCmdFirstPanoramic, &CHalvoraView::OnFirstPanoramic, &CHalvoraView::OnUpdateFirstPanoramic},
    {kCmdPreviousPanoramic, &CHalvoraView::OnPreviousPanoramic, &CHalvoraView::OnUpdateFirstPanoramic},
    {kCmdNextPanoramic, &CHalvoraView::OnNextPanoramic, &CHalvoraView::OnUpdateLastPanoramic},
    {kCmdLastPanoramic, &CHalvoraView::OnLastPanoramic, &CHalvoraView::OnUpdateLastPanoramic},
    {kCmdDeleteCurrentParaxial, &CHalvoraView::OnDeleteCurrentParaxial,
        &CHalvoraView::OnUpdateDeleteCurrentParaxial},
    {kCmdDeleteAllParaxials, &CHalvoraView::OnDeleteAllParaxials, &CHalvoraView::OnUpdateDeleteAllParaxials},
    {kCmdFirstParaxial, &CHalvoraView::OnFirstParaxial, &CHalvoraView::OnUpdateFirstParaxial},
    {kCmdPreviousParaxial, &CHalvoraView::OnPreviousParaxial, &CHalvoraView::OnUpdateFirstParaxial},
    {kCmdNextParaxial, &CHalvoraView::OnNextParaxial, &CHalvoraView::OnUpdateLastParaxial},
    {kCmdLastParaxial, &CHalvoraView::OnLastParaxial, &CHalvoraView::OnUpdateLastParaxial},
    {kCmdParaxialProperties, &CHalvoraView::OnParaxialProperties, &CHalvoraView::OnUpdateParaxialProperties},
    {kCmdSaveMprLines, &CHalvoraView::OnSaveMprLines, &CHalvoraView::OnUpdateCurrentLineCommand},
    {kCmdLoadMprLines, &CHalvoraView::OnLoadMprLines, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomActualSize, &CHalvoraView::OnZoomActualSize, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomIn, &CHalvoraView::OnZoomIn, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomOut, &CHalvoraView::OnZoomOut, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitOnScreen, &CHalvoraView::OnZoomFitOnScreen, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitWidth, &CHalvoraView::OnZoomFitWidth, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitHeight, &CHalvoraView::OnZoomFitHeight, &CHalvoraView::OnUpdateNeedsImage},
};

} // namespace

void OnViewParaxials(CHalvoraDoc& doc, QWidget* mainWindow)
{
    MCDlgViewParaxial dialog(&doc, mainWindow);
    dialog.OnInitDialog();
    WidgetPrompt().ExecDialog(dialog);
}

bool OnUpdateViewParaxials(const CHalvoraDoc& doc)
{
    return doc.GetParaxialCount() > 0;
}

void RegisterLineCommands(MCCommandTable& commands, CHalvoraDoc& doc, CHalvoraView& view, QWidget* mainWindow)
{
    commands.SetHandler(
        kCmdViewParaxials, [&doc, mainWindow] { OnViewParaxials(doc, mainWindow); },
        [&doc](MCCmdUI& ui) { ui.Enable(OnUpdateViewParaxials(doc)); });
    for (const ViewCommand& command : kViewCommands) {
        commands.SetHandler(
            command.nId, [&view, &command] { (view.*command.pHandler)(); },
            [&view, &command](MCCmdUI& ui) { ui.Enable((view.*command.pUpdate)()); });
    }
}

void UnregisterLineCommands(MCCommandTable& commands)
{
    commands.SetHandler(kCmdViewParaxials, {});
    for (const ViewCommand& command : kViewCommands)
        commands.SetHandler(command.nId, {});
}
