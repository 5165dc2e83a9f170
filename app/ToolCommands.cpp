// The commands that choose the mouse tool, show or hide classes of drawn
// objects and choose the zoom policy. The mouse tool and the zoom mode are the
// study view's, the visibility flags and the policy live in its view state
// (MCViewState); the handlers change them, the update handlers check and
// enable the items from them.

#include "app/CHalvoraApp.h"

#include "app/CMainFrame.h"
#include "app/MCCommandTable.h"
#include "paint/AnnotationKinds.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {

// The study view when the main window and its view both exist.
CHalvoraView* ActiveView()
{
    if (!theApp || !theApp->GetMainWnd())
        return nullptr;
    return theApp->GetView();
}

struct VisibilityCommand {
    int nId;
    MShownLayer layer;
    // Tools that draw these objects besides those placing an annotation kind
    // shown in this class (which disable the command as well).
    std::initializer_list<MouseTool> disablingTools;
};

// Whether choosing the tool keeps the command's class of objects shown.
bool DisablesVisibility(const VisibilityCommand& command, MouseTool tool)
{
    const MCAnnotationKindRow* placed = FindKindPlacedBy(tool);
    if (placed && placed->shownClass == command.layer)
        return true;
    return std::find(command.disablingTools.begin(), command.disablingTools.end(), tool)
        != command.disablingTools.end();
}

struct ToolCommand {
    int nId;
    MouseTool tool;
    int nZoomMode; // -1: not a zoom tool
    // Shown when a tool that places no annotation kind is chosen (the line tools).
    std::optional<MShownLayer> forcedLayer;
};

// The class of objects shown when the tool is chosen: that of the annotation
// kind it places (the kinds table says which), else the command's own.
std::optional<MShownLayer> ShownWhenChosen(const ToolCommand& command)
{
    if (const MCAnnotationKindRow* placed = FindKindPlacedBy(command.tool))
        return placed->shownClass;
    return command.forcedLayer;
}

} // namespace

void CHalvoraApp::RegisterToolCommands()
{
    MCCommandTable& c = m_pMainFrame->Commands();

    static const VisibilityCommand kVisibility[] = {
        {kCmdShowAnnotations, kShowAnnotations, {}},
        {kCmdShowTextsAndArrows, kShowTextsAndArrows, {kToolMoveAnnotation, kToolEraseAnnotation}},
        {kCmdShowMeasurements, kShowMeasurements, {}},
        {kCmdShowOverlays, kShowOverlays, {}},
        {kCmdShowLines, kShowLines, {kToolParaxialLine, kToolPanoramicLine}},
    };
    // The view follows its state: it repaints, and builds the frame bitmaps
    // again for the overlays.
    for (const VisibilityCommand& command : kVisibility) {
        c.SetHandler(
            command.nId,
            [layer = command.layer] {
                if (CHalvoraView* view = ActiveView())
                    view->State().SetShown(layer, !view->State().IsShown(layer));
            },
            [&command](MCCmdUI& ui) {
                const CHalvoraView* view = ActiveView();
                ui.SetCheck(view && view->State().IsShown(command.layer));
                if (view && DisablesVisibility(command, view->GetMouseTool()))
                    ui.Enable(false);
            });
    }

    static const struct {
        int nId;
        ZoomPolicy policy;
    } kPolicies[] = {
        {kCmdZoomPolicyNone, kZoomPolicyNone},
        {kCmdZoomPolicyFitAlways, kZoomPolicyFitAlways},
        {kCmdZoomPolicyEnlargeToFit, kZoomPolicyEnlargeToFit},
        {kCmdZoomPolicyShrinkToFit, kZoomPolicyShrinkToFit},
    };
    for (const auto& command : kPolicies) {
        // Takes effect when images are next fitted; nothing is repainted.
        c.SetHandler(
            command.nId,
            [policy = command.policy] {
                if (CHalvoraView* view = ActiveView())
                    view->State().SetZoomPolicy(policy);
                if (g_userOptions)
                    g_userOptions->m_nZoomPolicy = policy;
            },
            [policy = command.policy](MCCmdUI& ui) {
                const CHalvoraView* view = ActiveView();
                ui.SetCheck(view && view->State().GetZoomPolicy() == policy);
            });
    }

    static const ToolCommand kTools[] = {
        {kCmdToolPan, kToolPan, -1, {}},
        {kCmdToolWindowLevel, kToolWindowLevel, -1, {}},
        {kCmdToolZoomInOut, kToolZoom, kZoomInOut, {}},
        {kCmdToolZoomWindow, kToolZoom, kZoomWindow, {}},
        {kCmdToolDynamicZoom, kToolZoom, kZoomDynamic, {}},
        {kCmdToolPanoramicLine, kToolPanoramicLine, -1, kShowLines},
        {kCmdToolParaxialLine, kToolParaxialLine, -1, kShowLines},
        {kCmdToolEditLines, kToolEditLines, -1, kShowLines},
        {kCmdToolVerticalLiveParaxial, kToolVerticalLiveParaxial, -1, kShowLines},
        {kCmdToolAngularLiveParaxial, kToolAngularLiveParaxial, -1, kShowLines},
        {kCmdToolOrthoMpr, kToolOrthoMpr, -1, {}},
        {kCmdToolMeasureDistance, kToolMeasureDistance, -1, {}},
        {kCmdToolMeasureAngle, kToolMeasureAngle, -1, {}},
        {kCmdToolAnnotationText, kToolAnnotationText, -1, {}},
        {kCmdToolAnnotationArrow, kToolAnnotationArrow, -1, {}},
        {kCmdToolEraseAnnotation, kToolEraseAnnotation, -1, {}},
        {kCmdToolMoveAnnotation, kToolMoveAnnotation, -1, {}},
    };
    for (const ToolCommand& command : kTools) {
        c.SetHandler(
            command.nId,
            [&command] {
                CHalvoraView* view = ActiveView();
                if (const std::optional<MShownLayer> layer = ShownWhenChosen(command); view && layer)
                    view->State().SetShown(*layer, true);
                if (view && command.nZoomMode >= 0)
                    view->SelectZoomTool(ZoomMode(command.nZoomMode));
                else if (view)
                    view->SelectMouseTool(command.tool);
            },
            [this, &command](MCCmdUI& ui) {
                const CHalvoraView* view = ActiveView();
                ui.SetCheck(view && view->GetMouseTool() == command.tool
                    && (command.nZoomMode < 0 || view->GetZoomMode() == command.nZoomMode));
                if (command.nId == kCmdToolParaxialLine) {
                    const CHalvoraDoc* doc = GetDocument();
                    ui.Enable(doc && doc->GetPanoramicLines().GetCount() > 0);
                }
            });
    }
    m_pMainFrame->UpdateCommandUI();
}
