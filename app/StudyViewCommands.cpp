/*
 * Binds the study view's commands into the command table through small row tables. Each
 * BoundCommand row pairs an id with a member handler and a const update predicate on an object the
 * view owns. Bind turns every row into a handler lambda and an enable rule. The study file rows
 * add a Save and a Load command per codec, each enabled by the codec's own check against the
 * document. The lambdas hold references to the document, the view's objects and the static rows,
 * so UnregisterStudyViewCommands, which clears the same ids, must run before the document or view
 * goes away.
 */
#include "app/StudyViewCommands.h"

#include "app/MCCommandTable.h"
#include "app/MCWidgetPrompt.h"
#include "study/CHalvoraDoc.h"
#include "study/MprLinesFile.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/MCDlgViewParaxial.h"
#include "view/PanoramicCommands.h"
#include "view/ViewZoomCommands.h"

#include <cstddef>

namespace {

// A command carried out by an object the view owns.
template <typename Target> struct BoundCommand {
    int nId;
    void (Target::*pHandler)();
    // Its result becomes only the item's enabled state. No row sets a check mark.
    bool (Target::*pUpdate)() const;
};

using LineCommand = BoundCommand<MCPanoramicCommands>;
using ViewZoomCommand = BoundCommand<MCViewZoomCommands>;

// Previous shares First's update rule and Next shares Last's, for panoramics and paraxials alike,
// so each pair is enabled and disabled together.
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
};

// The record files of the study with their Save and Load commands: each
// file kind is one row (its codec says what it saves and when).
struct StudyFileCommand {
    int nSaveId;
    int nLoadId;
    // A reference, so the codec object a row names must outlive the bindings made from it.
    const MCStudyFile& file;
};

const StudyFileCommand kStudyFileCommands[] = {
    {kCmdSaveMprLines, kCmdLoadMprLines, kMprLinesStudyFile},
};

const ViewZoomCommand kZoomCommands[] = {
    {kCmdZoomActualSize, &MCViewZoomCommands::OnZoomActualSize, &MCViewZoomCommands::OnUpdateNeedsImage},
    {kCmdZoomIn, &MCViewZoomCommands::OnZoomIn, &MCViewZoomCommands::OnUpdateNeedsImage},
    {kCmdZoomOut, &MCViewZoomCommands::OnZoomOut, &MCViewZoomCommands::OnUpdateNeedsImage},
    {kCmdZoomFitOnScreen, &MCViewZoomCommands::OnZoomFitOnScreen, &MCViewZoomCommands::OnUpdateNeedsImage},
    {kCmdZoomFitWidth, &MCViewZoomCommands::OnZoomFitWidth, &MCViewZoomCommands::OnUpdateNeedsImage},
    {kCmdZoomFitHeight, &MCViewZoomCommands::OnZoomFitHeight, &MCViewZoomCommands::OnUpdateNeedsImage},
};

// Binds each command of a table to the target's handler and update rule.
template <typename Target, std::size_t N>
void Bind(MCCommandTable& commands, const BoundCommand<Target> (&table)[N], Target& target)
{
    // command is a reference into the static table, not a copy, so capturing it by reference in
    // both lambdas stays valid after the loop ends.
    for (const BoundCommand<Target>& command : table) {
        commands.SetHandler(
            command.nId, [&target, &command] { (target.*command.pHandler)(); },
            [&target, &command](MCCmdUI& ui) { ui.Enable((target.*command.pUpdate)()); });
    }
}

// Walks the same table as Bind, so every id Bind set gets an empty handler.
template <typename Target, std::size_t N>
void Unbind(MCCommandTable& commands, const BoundCommand<Target> (&table)[N])
{
    for (const BoundCommand<Target>& command : table)
        commands.SetHandler(command.nId, {});
}

// Save and Load run through the panoramic commands object, while their enable rules ask the codec
// directly about the document.
void BindStudyFiles(MCCommandTable& commands, CHalvoraDoc& doc, MCPanoramicCommands& target)
{
    for (const StudyFileCommand& command : kStudyFileCommands) {
        const MCStudyFile& file = command.file;
        commands.SetHandler(
            command.nSaveId, [&target, &file] { target.OnSaveStudyFile(file); },
            [&doc, &file](MCCmdUI& ui) { ui.Enable(file.canSave(doc)); });
        commands.SetHandler(
            command.nLoadId, [&target, &file] { target.OnLoadStudyFile(file); },
            [&doc, &file](MCCmdUI& ui) { ui.Enable(file.canLoad(doc)); });
    }
}

} // namespace

// OnInitDialog is called before the dialog runs modally through the prompt service. The dialog
// lives on the stack and is gone when this returns.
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

// The view's panoramic commands object is bound twice, by the line table and by the study files.
// UnregisterStudyViewCommands must clear every id set here.
void RegisterStudyViewCommands(
    MCCommandTable& commands, CHalvoraDoc& doc, CHalvoraView& view, QWidget* mainWindow)
{
    commands.SetHandler(
        kCmdViewParaxials, [&doc, mainWindow] { OnViewParaxials(doc, mainWindow); },
        [&doc](MCCmdUI& ui) { ui.Enable(OnUpdateViewParaxials(doc)); });
    Bind(commands, kLineCommands, view.PanoramicCommands());
    BindStudyFiles(commands, doc, view.PanoramicCommands());
    Bind(commands, kZoomCommands, view.Zoom());
}

void UnregisterStudyViewCommands(MCCommandTable& commands)
{
    commands.SetHandler(kCmdViewParaxials, {});
    Unbind(commands, kLineCommands);
    for (const StudyFileCommand& command : kStudyFileCommands) {
        commands.SetHandler(command.nSaveId, {});
        commands.SetHandler(command.nLoadId, {});
    }
    Unbind(commands, kZoomCommands);
}
