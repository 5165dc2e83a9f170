// The commands that choose the mouse tool, show or hide classes of drawn
// objects and choose the zoom policy. The mouse tool and the zoom mode are the
// study view's, the visibility flags and the policy live in the shared view
// state (MCAppState); the handlers change them, the update handlers check and
// enable the items from them.

#include "app/CHalvoraApp.h"

#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/MCCommandTable.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"

#include <initializer_list>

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
    bool MCAppState::*pFlag;
    std::initializer_list<MouseTool> disablingTools; // tools that draw these objects
};

struct ToolCommand {
    int nId;
    MouseTool tool;
    int nZoomMode; // -1: not a zoom tool
    bool MCAppState::*pForcedFlag; // null: none
};

// Drops the display bitmaps of the series' frames and of its two OrthoMPR
// images: each is built again when it is next shown, with or without its
// overlays as the flag now says.
void DropFrameBitmaps(MCSeriesVolume& series)
{
    for (uint32_t p = 0; p < series.GetFrameCount(); ++p) {
        if (MCFrame* frame = series.GetFrame(p); frame && frame->GetLayer())
            frame->GetLayer()->DeleteBitmap();
    }
    for (const int32_t plane : {kOrthoSagittal, kOrthoCoronal}) {
        if (MCFrame* frame = series.GetMprFrame(plane); frame && frame->GetLayer())
            frame->GetLayer()->DeleteBitmap();
    }
}

} // namespace

void CHalvoraApp::RepaintActiveView()
{
    if (CHalvoraView* view = ActiveView())
        view->update();
}

void CHalvoraApp::RegisterToolCommands()
{
    MCCommandTable& c = m_pMainFrame->Commands();

    static const VisibilityCommand kVisibility[] = {
        {kCmdShowAnnotations, &MCAppState::m_bShowAnnotations, {}},
        {kCmdShowTextsAndArrows, &MCAppState::m_bShowTextsAndArrows,
            {kToolAnnotationText, kToolAnnotationArrow, kToolMoveAnnotation, kToolEraseAnnotation}},
        {kCmdShowMeasurements, &MCAppState::m_bShowMeasurements, {kToolMeasureDistance, kToolMeasureAngle}},
        {kCmdShowOverlays, &MCAppState::m_bShowOverlays, {}},
        {kCmdShowLines, &MCAppState::m_bShowLines, {kToolParaxialLine, kToolPanoramicLine}},
    };
    for (const VisibilityCommand& command : kVisibility) {
        c.SetHandler(
            command.nId,
            [this, flag = command.pFlag] {
                State().*flag = !(State().*flag);
                // Overlays are painted into the frames' bitmaps: those are
                // built again so the frames on the screen follow at once.
                CHalvoraView* view = ActiveView();
                if (flag == &MCAppState::m_bShowOverlays && view && view->GetDocument())
                    DropFrameBitmaps(view->GetDocument()->GetSeries());
                RepaintActiveView();
            },
            [this, &command](MCCmdUI& ui) {
                ui.SetCheck(State().*command.pFlag);
                const CHalvoraView* view = ActiveView();
                for (MouseTool tool : command.disablingTools)
                    if (view && view->GetMouseTool() == tool)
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
            [this, policy = command.policy] {
                State().m_nZoomPolicy = policy;
                if (g_userOptions)
                    g_userOptions->m_nZoomPolicy = policy;
            },
            [this, policy = command.policy](MCCmdUI& ui) { ui.SetCheck(State().m_nZoomPolicy == policy); });
    }

    static const ToolCommand kTools[] = {
        {kCmdToolPan, kToolPan, -1, nullptr},
        {kCmdToolWindowLevel, kToolWindowLevel, -1, nullptr},
        {kCmdToolZoomInOut, kToolZoom, kZoomInOut, nullptr},
        {kCmdToolZoomWindow, kToolZoom, kZoomWindow, nullptr},
        {kCmdToolDynamicZoom, kToolZoom, kZoomDynamic, nullptr},
        {kCmdToolPanoramicLine, kToolPanoramicLine, -1, &MCAppState::m_bShowLines},
        {kCmdToolParaxialLine, kToolParaxialLine, -1, &MCAppState::m_bShowLines},
        {kCmdToolEditLines, kToolEditLines, -1, &MCAppState::m_bShowLines},
        {kCmdToolVerticalLiveParaxial, kToolVerticalLiveParaxial, -1, &MCAppState::m_bShowLines},
        {kCmdToolAngularLiveParaxial, kToolAngularLiveParaxial, -1, &MCAppState::m_bShowLines},
        {kCmdToolOrthoMpr, kToolOrthoMpr, -1, nullptr},
        {kCmdToolMeasureDistance, kToolMeasureDistance, -1, &MCAppState::m_bShowMeasurements},
        {kCmdToolMeasureAngle, kToolMeasureAngle, -1, &MCAppState::m_bShowMeasurements},
        {kCmdToolAnnotationText, kToolAnnotationText, -1, &MCAppState::m_bShowTextsAndArrows},
        {kCmdToolAnnotationArrow, kToolAnnotationArrow, -1, &MCAppState::m_bShowTextsAndArrows},
        {kCmdToolEraseAnnotation, kToolEraseAnnotation, -1, nullptr},
        {kCmdToolMoveAnnotation, kToolMoveAnnotation, -1, nullptr},
    };
    for (const ToolCommand& command : kTools) {
        c.SetHandler(
            command.nId,
            [this, &command] {
                if (command.pForcedFlag)
                    State().*command.pForcedFlag = true;
                CHalvoraView* view = ActiveView();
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
