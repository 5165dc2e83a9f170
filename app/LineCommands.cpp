/*
 * Binds the study view's line and zoom commands, and View Paraxials, to a command table. Two
 * static tables pair each command id with a handler and an update rule as member pointers. Bind
 * turns each row into a handler and updater closure for one target, and Unbind clears them by id.
 * RegisterLineCommands binds the panoramic and paraxial rows to the view's LineCommands() object
 * and the zoom rows to the view itself. UnregisterLineCommands must run before that view or
 * document goes, as the closures hold references to them.
 */
#include "app/LineCommands.h"

#include "app/CommandIds.h"
#include "app/MCCommandTable.h"
#include "app/MCWidgetPrompt.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/MCDlgViewParaxial.h"
#include "view/PanoramicCommands.h"

#include <cstddef>

namespace {

// A command carried out by an object the view owns, or by the view itself.
template <typename Target> struct BoundCommand {
    // The id must already be in the table, since SetHandler ignores unknown ids.
    int nId;
    void (Target::*pHandler)();
    // A const predicate whose result becomes the command's enabled state; it sets no check mark.
    bool (Target::*pUpdate)() const;
};

using LineCommand = BoundCommand<MCPanoramicCommands>;
using ViewCommand = BoundCommand<CHalvoraView>;

// Rows may share an update rule: Previous Panoramic is enabled exactly when First Panoramic is,
// and Next when Last is, so each step command follows its end command.
const LineCommand kLineCommands[] = {
    {kCmdDeleteCurrentPanoramic, &MCPanoramicCommands::OnDeleteCurrentPanoramic,
        &MCPanoramicCommands::OnUpdateDeletePanoramics},
    {kCmdDeleteAllPanoramics, &MCPanoramicCommands::OnDeleteAllPanoramics,
        &MCPanoramicCommands::OnUpdateDeletePanoramics},
    {kCmdFirstPanoramic, &MCPanoramicCommands::OnFirstPanoramic,
        &MCPanoramicCommands::OnUpdateFirstPanoramic},
    {kCmdPreviousPanoramic, &MCPanoramicCommands::OnPreviousPanoramic,
        &MCPanoramicCommands::OnUpdateFirstPanoramic},
    {kCmdNextPanoramic, &MCPanoramicCommands::OnNextPanoramic, &MCPanoramicCommands::OnUpdateLastPanoramic},
    {kCmdLastPanoramic, &MCPanoramicCommands::OnLastPanoramic, &MCPanoramicCommands::OnUpdateLastPanoramic},
    {kCmdDeleteCurrentParaxial, &MCPanoramicCommands::OnDeleteCurrentParaxial,
        &MCPanoramicCommands::OnUpdateDeleteCurrentParaxial},
    {kCmdDeleteAllParaxials, &MCPanoramicCommands::OnDeleteAllParaxials,
        &MCPanoramicCommands::OnUpdateDeleteAllParaxials},
    {kCmdFirstParaxial, &MCPanoramicCommands::OnFirstParaxial, &MCPanoramicCommands::OnUpdateFirstParaxial},
    {kCmdPreviousParaxial, &MCPanoramicCommands::OnPreviousParaxial,
        &MCPanoramicCommands::OnUpdateFirstParaxial},
    {kCmdNextParaxial, &MCPanoramicCommands::OnNextParaxial, &MCPanoramicCommands::OnUpdateLastParaxial},
    {kCmdLastParaxial, &MCPanoramicCommands::OnLastParaxial, &MCPanoramicCommands::OnUpdateLastParaxial},
    {kCmdParaxialProperties, &MCPanoramicCommands::OnParaxialProperties,
        &MCPanoramicCommands::OnUpdateParaxialProperties},
    {kCmdSaveMprLines, &MCPanoramicCommands::OnSaveMprLines,
        &MCPanoramicCommands::OnUpdateCurrentLineCommand},
    {kCmdLoadMprLines, &MCPanoramicCommands::OnLoadMprLines, &MCPanoramicCommands::OnUpdateNeedsImage},
};

const ViewCommand kViewCommands[] = {
    {kCmdZoomActualSize, &CHalvoraView::OnZoomActualSize, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomIn, &CHalvoraView::OnZoomIn, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomOut, &CHalvoraView::OnZoomOut, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitOnScreen, &CHalvoraView::OnZoomFitOnScreen, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitWidth, &CHalvoraView::OnZoomFitWidth, &CHalvoraView::OnUpdateNeedsImage},
    {kCmdZoomFitHeight, &CHalvoraView::OnZoomFitHeight, &CHalvoraView::OnUpdateNeedsImage},
};

// Binds each command of a table to the target's handler and update rule.
template <typename Target, std::size_t N>
void Bind(MCCommandTable& commands, const BoundCommand<Target> (&table)[N], Target& target)
{
    // Iterating by reference matters: the closures capture command, a row of a static table that
    // outlives them, and target, which must stay alive until Unbind replaces the handlers.
    for (const BoundCommand<Target>& command : table) {
        // Each call refreshes the state of every command in the table, so binding a table of N
        // rows runs N full refreshes.
        commands.SetHandler(
            command.nId, [&target, &command] { (target.*command.pHandler)(); },
            [&target, &command](MCCmdUI& ui) { ui.Enable((target.*command.pUpdate)()); });
    }
}

template <typename Target, std::size_t N>
void Unbind(MCCommandTable& commands, const BoundCommand<Target> (&table)[N])
{
    // An empty handler makes Query report the command disabled, so its action greys out.
    for (const BoundCommand<Target>& command : table)
        commands.SetHandler(command.nId, {});
}

} // namespace

void OnViewParaxials(CHalvoraDoc& doc, QWidget* mainWindow)
{
    MCDlgViewParaxial dialog(&doc, mainWindow);
    dialog.OnInitDialog();
    WidgetPrompt().ExecDialog(dialog);
}

bool OnUpdateViewParaxials(const CHalvoraDoc& doc)
{
    // A document with no paraxials leaves View Paraxials disabled; one or more enables it.
    return doc.GetParaxialCount() > 0;
}

void RegisterLineCommands(MCCommandTable& commands, CHalvoraDoc& doc, CHalvoraView& view, QWidget* mainWindow)
{
    commands.SetHandler(
        kCmdViewParaxials, [&doc, mainWindow] { OnViewParaxials(doc, mainWindow); },
        [&doc](MCCmdUI& ui) { ui.Enable(OnUpdateViewParaxials(doc)); });
    Bind(commands, kLineCommands, view.LineCommands());
    Bind(commands, kViewCommands, view);
}

void UnregisterLineCommands(MCCommandTable& commands)
{
    commands.SetHandler(kCmdViewParaxials, {});
    Unbind(commands, kLineCommands);
    Unbind(commands, kViewCommands);
}
