// The mouse-tool, visibility and zoom-policy commands on the running shell:
// which item is checked and enabled, which flag a tool forces on, what reaches
// the study view.

#include "AppFixture.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "imaging/MCAnnotation.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "support/NewAnnotation.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"

#include <QTest>

#include <iterator>
#include <memory>
#include <optional>

namespace {

// Counts the paint events of the view.
class PaintCounter : public QObject {
public:
    // Reset to 0 by the test before each step it measures, then counts the Paint events the view
    // received since.
    int m_nPaints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        // Returning false passes every event on to the view, so the view still paints; the filter
        // only counts.
        return false;
    }
};

} // namespace

// Each slot runs against a fresh application: init starts one through the fixture and cleanup
// tears it down, so the mouse tool, the shown classes and the panoramic line list start from their
// defaults in every slot.
class ToolCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_fixture.SetUp());
        // StartApp is called only after SetUp succeeded; a null app fails the slot before its body
        // runs.
        m_app = m_fixture.StartApp();
        QVERIFY(m_app);
    }
    void cleanup()
    {
        // Cleared before TearDown; the next init sets it again from StartApp.
        m_app = nullptr;
        m_fixture.TearDown();
    }

    void toolCommandsCheckTheirToolAndForceTheirFlag()
    {
        MCCommandTable& c = m_app->GetMainWnd()->Commands();
        MCViewState& state = m_app->GetView()->State();
        const CHalvoraView& view = *m_app->GetView();
        // The shell starts on the panoramic-line tool, and the command table reports that item
        // checked.
        QCOMPARE(view.GetMouseTool(), kToolPanoramicLine);
        QVERIFY(c.Query(kCmdToolPanoramicLine).m_bChecked);

        // The text tool forces texts and arrows on, and that item cannot be
        // switched off while the tool is active.
        state.SetShown(kShowTextsAndArrows, false);
        QVERIFY(c.Execute(kCmdToolAnnotationText));
        QCOMPARE(view.GetMouseTool(), kToolAnnotationText);
        QVERIFY(state.IsShown(kShowTextsAndArrows));
        const MCCmdUI texts = c.Query(kCmdShowTextsAndArrows);
        QVERIFY(texts.m_bChecked);
        QVERIFY(!texts.m_bEnabled);
        // A disabled item refuses to run: Execute returns false, and the texts flag stays on.
        QVERIFY(!c.Execute(kCmdShowTextsAndArrows));
        // Only the class the active tool draws is locked; measurements remain switchable under the
        // text tool.
        QVERIFY(c.Query(kCmdShowMeasurements).m_bEnabled);

        state.SetShown(kShowMeasurements, false);
        // Moving to the angle tool moves the lock: measurements are forced on and locked, and
        // texts and arrows become switchable again.
        QVERIFY(c.Execute(kCmdToolMeasureAngle));
        QVERIFY(state.IsShown(kShowMeasurements));
        QVERIFY(!c.Query(kCmdShowMeasurements).m_bEnabled);
        QVERIFY(c.Query(kCmdShowTextsAndArrows).m_bEnabled);

        // Dynamic zoom checks only its own item; Zoom In/Out puts mode 0 back.
        QVERIFY(c.Execute(kCmdToolDynamicZoom));
        // Dynamic zoom is a mode of the single zoom mouse tool, so the tool reads kToolZoom while
        // the mode reads kZoomDynamic.
        QCOMPARE(view.GetMouseTool(), kToolZoom);
        QCOMPARE(view.GetZoomMode(), kZoomDynamic);
        for (int id : {kCmdToolZoomInOut, kCmdToolZoomWindow, kCmdToolMeasureAngle})
            QVERIFY(!c.Query(id).m_bChecked);
        QVERIFY(c.Query(kCmdToolDynamicZoom).m_bChecked);
        // Zoom In/Out keeps the zoom tool and only sets the mode back to kZoomInOut.
        QVERIFY(c.Execute(kCmdToolZoomInOut));
        QCOMPARE(view.GetZoomMode(), kZoomInOut);

        // Another tool leaves the zoom mode as it was: no zoom item checked.
        QVERIFY(c.Execute(kCmdToolZoomWindow));
        // Zoom Window sets the mode, then Pan leaves the zoom tool; the mode still reads
        // kZoomWindow, yet no zoom item shows checked because the zoom tool is not active.
        QVERIFY(c.Execute(kCmdToolPan));
        QCOMPARE(view.GetZoomMode(), kZoomWindow);
        for (int id : {kCmdToolZoomInOut, kCmdToolZoomWindow, kCmdToolDynamicZoom})
            QVERIFY(!c.Query(id).m_bChecked);
        QVERIFY(c.Query(kCmdToolPan).m_bChecked);
    }

    // Table-driven: every tool command runs with all three classes hidden, and row.shown names the
    // single class that must end up shown, or none.
    void eachToolCommandShowsTheClassItDraws()
    {
        // With texts and arrows, measurements and lines hidden, choosing a
        // tool shows the class of what it draws and leaves the others hidden.
        MCCommandTable& c = m_app->GetMainWnd()->Commands();
        MCViewState& state = m_app->GetView()->State();
        MCPanoramicLineList& lines = m_app->GetDocument()->GetPanoramicLines();
        // One panoramic line in the document enables the paraxial-line command; without it that
        // command is disabled and Execute fails.
        lines.Append(std::make_unique<MCPanoramicLine>()); // for the paraxial-line tool
        lines.SetCurrent(-1);
        constexpr MShownLayer kClasses[] = {kShowTextsAndArrows, kShowMeasurements, kShowLines};
        const struct {
            int nId;
            // An empty optional marks a tool that shows no class at all.
            std::optional<MShownLayer> shown;
        } kRows[] = {
            {kCmdToolPan, {}},
            {kCmdToolWindowLevel, {}},
            {kCmdToolZoomInOut, {}},
            {kCmdToolZoomWindow, {}},
            {kCmdToolDynamicZoom, {}},
            {kCmdToolPanoramicLine, kShowLines},
            {kCmdToolParaxialLine, kShowLines},
            {kCmdToolEditLines, kShowLines},
            {kCmdToolVerticalLiveParaxial, kShowLines},
            {kCmdToolAngularLiveParaxial, kShowLines},
            {kCmdToolOrthoMpr, {}},
            {kCmdToolMeasureDistance, kShowMeasurements},
            {kCmdToolMeasureAngle, kShowMeasurements},
            {kCmdToolAnnotationText, kShowTextsAndArrows},
            {kCmdToolAnnotationArrow, kShowTextsAndArrows},
            {kCmdToolEraseAnnotation, {}},
            {kCmdToolMoveAnnotation, {}},
        };
        for (const auto& row : kRows) {
            // All three classes are hidden again before each row, so a row sees only what its own
            // command turned on.
            for (MShownLayer layer : kClasses)
                state.SetShown(layer, false);
            QVERIFY2(c.Execute(row.nId), qPrintable(QString::number(row.nId)));
            // Comparing the optional with a layer is false when it is empty, so a row without a
            // class expects all three hidden; for kCmdToolMeasureAngle only kShowMeasurements may
            // be shown.
            for (MShownLayer layer : kClasses)
                QVERIFY2(state.IsShown(layer) == (row.shown == layer),
                    qPrintable(QString("command %1, class %2").arg(row.nId).arg(int(layer))));
        }
    }

    // Tools are selected on the view directly, not through commands, and each row says whether the
    // three lockable items stay enabled under that tool.
    void visibilityItemsLockUnderTheToolsThatDrawThem()
    {
        // Texts and arrows are locked on under the tools that place, move or
        // erase them, measurements under the measuring tools, lines under the
        // panoramic- and paraxial-line tools.
        MCCommandTable& c = m_app->GetMainWnd()->Commands();
        CHalvoraView& view = *m_app->GetView();
        MCPanoramicLineList& lines = m_app->GetDocument()->GetPanoramicLines();
        lines.Append(std::make_unique<MCPanoramicLine>());
        lines.SetCurrent(-1);
        const struct {
            MouseTool tool;
            bool bTexts, bMeasurements, bLines; // enabled
        } kRows[] = {
            {kToolPan, true, true, true},
            {kToolWindowLevel, true, true, true},
            {kToolMeasureDistance, true, false, true},
            {kToolMeasureAngle, true, false, true},
            {kToolAnnotationText, false, true, true},
            {kToolAnnotationArrow, false, true, true},
            {kToolMoveAnnotation, false, true, true},
            {kToolEraseAnnotation, false, true, true},
            {kToolZoom, true, true, true},
            {kToolParaxialLine, true, true, false},
            {kToolVerticalLiveParaxial, true, true, true},
            {kToolAngularLiveParaxial, true, true, true},
            {kToolPanoramicLine, true, true, false},
            {kToolEditLines, true, true, true},
            {kToolOrthoMpr, true, true, true},
        };
        // The table must hold one row per tool from kToolPan up to kToolCount, so a change in the
        // number of tools without a matching row fails to compile.
        static_assert(std::size(kRows) == kToolCount - kToolPan);
        for (const auto& row : kRows) {
            view.SelectMouseTool(row.tool);
            QCOMPARE(view.GetMouseTool(), row.tool);
            QCOMPARE(c.Query(kCmdShowTextsAndArrows).m_bEnabled, row.bTexts);
            QCOMPARE(c.Query(kCmdShowMeasurements).m_bEnabled, row.bMeasurements);
            QCOMPARE(c.Query(kCmdShowLines).m_bEnabled, row.bLines);
            // No tool in the table locks the annotations or overlays items.
            QVERIFY(c.Query(kCmdShowAnnotations).m_bEnabled && c.Query(kCmdShowOverlays).m_bEnabled);
        }
    }

    void linesStayOnWithTheLineToolsAndParaxialNeedsAPanoramicLine()
    {
        MCCommandTable& c = m_app->GetMainWnd()->Commands();
        MCViewState& state = m_app->GetView()->State();
        // At start lines are locked by the panoramic-line tool, and the paraxial tool is disabled
        // because the document has no panoramic line yet.
        QVERIFY(!c.Query(kCmdShowLines).m_bEnabled); // the panoramic-line tool is the start tool
        QVERIFY(!c.Query(kCmdToolParaxialLine).m_bEnabled);
        QVERIFY(!c.Execute(kCmdToolParaxialLine));

        QVERIFY(c.Execute(kCmdToolWindowLevel));
        // Lines were on from the start tool; under window/level the item is free, and executing it
        // hides them.
        QVERIFY(c.Execute(kCmdShowLines));
        QVERIFY(!state.IsShown(kShowLines));
        // Edit lines turns lines back on but, unlike the panoramic and paraxial tools, leaves the
        // item switchable.
        QVERIFY(c.Execute(kCmdToolEditLines));
        QVERIFY(state.IsShown(kShowLines));
        QVERIFY(c.Query(kCmdShowLines).m_bEnabled); // edit lines does not lock it

        MCPanoramicLineList& lines = m_app->GetDocument()->GetPanoramicLines();
        lines.Append(std::make_unique<MCPanoramicLine>());
        lines.SetCurrent(-1);
        // With one line in the document the paraxial tool can be chosen, and it locks lines like
        // the panoramic tool.
        QVERIFY(c.Execute(kCmdToolParaxialLine));
        QCOMPARE(m_app->GetView()->GetMouseTool(), kToolParaxialLine);
        QVERIFY(!c.Query(kCmdShowLines).m_bEnabled);

        m_app->GetView()->SelectMouseTool(kToolPanoramicLine);
        QCOMPARE(m_app->GetView()->GetMouseTool(), kToolPanoramicLine);
    }

    // Executing a tool command must end whatever gesture is in progress, whether a drag or a shape
    // with some points placed.
    void toolChangeEndsTheViewsDrag()
    {
        CHalvoraView* view = m_app->GetView();
        // A drag, then a shape with one point placed.
        view->ToolContext().Gesture().Begin(MCPanDrag{});
        QVERIFY(m_app->GetMainWnd()->Commands().Execute(kCmdToolPan));
        QVERIFY(view->Gesture().IsIdle());
        view->ToolContext().Gesture().Begin(
            MCShapePlacement{std::make_unique<MCAnnotation>(NewAnnotation(kAnnotationDistance)), 1, {}, {}});
        QVERIFY(m_app->GetMainWnd()->Commands().Execute(kCmdToolPan));
        QVERIFY(view->Gesture().IsIdle());
        // After the reset no new annotation remains and the click count is 0, so the next shape
        // starts from its first point.
        QCOMPARE(view->Gesture().GetNewAnnotation(), nullptr);
        QCOMPARE(view->Gesture().GetClickCount(), 0);
    }

    // Toggling a visibility class must repaint the view; changing the zoom policy must not.
    void visibilityRepaintsAndZoomPolicyDoesNot()
    {
        MCCommandTable& c = m_app->GetMainWnd()->Commands();
        MCViewState& state = m_app->GetView()->State();
        CHalvoraView* view = m_app->GetView();
        PaintCounter counter;
        view->installEventFilter(&counter);
        // Flushes the first paints so they are not counted against the commands below.
        QCoreApplication::processEvents();

        // Overlays start shown, so the first toggle hides them and the second shows them again.
        for (bool expected : {false, true}) {
            counter.m_nPaints = 0;
            QVERIFY(c.Execute(kCmdShowOverlays));
            QCOMPARE(state.IsShown(kShowOverlays), expected);
            QCOMPARE(c.Query(kCmdShowOverlays).m_bChecked, expected);
            // Repaints arrive through the event loop, so QTRY_VERIFY keeps processing events until
            // a paint is counted or the wait times out.
            QTRY_VERIFY(counter.m_nPaints > 0);
        }

        // Drains paints still queued from the toggles before the count is reset to 0.
        QCoreApplication::processEvents();
        counter.m_nPaints = 0;
        QVERIFY(c.Execute(kCmdZoomPolicyShrinkToFit));
        QCOMPARE(state.GetZoomPolicy(), kZoomPolicyShrinkToFit);
        // The chosen policy is also stored in the user options, as an int32 value.
        QCOMPARE(g_userOptions->m_nZoomPolicy, int32_t(kZoomPolicyShrinkToFit));
        // The four policy items act as a radio group: only the chosen one reports checked.
        for (int id : {kCmdZoomPolicyNone, kCmdZoomPolicyFitAlways, kCmdZoomPolicyEnlargeToFit})
            QVERIFY(!c.Query(id).m_bChecked);
        QVERIFY(c.Query(kCmdZoomPolicyShrinkToFit).m_bChecked);
        QCoreApplication::processEvents();
        // After the event loop has run, no paint has come from the policy change.
        QCOMPARE(counter.m_nPaints, 0);
        view->removeEventFilter(&counter);
    }

private:
    AppFixture m_fixture;
    CHalvoraApp* m_app = nullptr;
};

// QTEST_MAIN provides main and runs each private slot, with init before it and cleanup after it.
QTEST_MAIN(ToolCommandsTest)
#include "toolcommands_qtest.moc"
