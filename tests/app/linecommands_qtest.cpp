// The Panoramic and Paraxial menus on the running shell with a loaded
// series: which items each state of the lines enables, what navigating and
// deleting does to the lines and the reformatted cells, and the live
// paraxial tools a user reaches from the Paraxial menu and toolbar.

#include "AppFixture.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/CommandIds.h"
#include "view/MCDlgViewParaxial.h"
#include "view/ViewZoomCommands.h"

#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace halvora::test;

namespace {

// The thirteen Panoramic and Paraxial menu commands whose state the tests check. Any command here
// that a test does not expect enabled must be disabled, so a wrong extra enable fails as surely as
// a missing one.
const QList<int> kLineCommands
    = {kCmdDeleteCurrentPanoramic, kCmdDeleteAllPanoramics, kCmdFirstPanoramic, kCmdPreviousPanoramic,
        kCmdNextPanoramic, kCmdLastPanoramic, kCmdDeleteCurrentParaxial, kCmdDeleteAllParaxials,
        kCmdFirstParaxial, kCmdPreviousParaxial, kCmdNextParaxial, kCmdLastParaxial, kCmdParaxialProperties};

// Byte-for-byte comparison of two images. Returns false if either is null, so a missing view image
// never matches a missing expected image. Width, height and size are compared first, so memcmp
// only reads a->GetSize() bytes when both buffers have that size.
bool SameImage(const MCImage* a, const MCImage* b)
{
    return a && b && a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight()
        && a->GetSize() == b->GetSize() && std::memcmp(a->GetRawImage(), b->GetRawImage(), a->GetSize()) == 0;
}

} // namespace

// Each test runs against an app started in init with the ramp4 series loaded, and cleanup tears it
// down, so no lines or tool choice carry over between tests.
class LineCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void updateRulesFollowTheLines_data();
    void updateRulesFollowTheLines();
    void navigationRebuildsTheReformattedCells();
    void invertingTheFrameOrderRebuildsTheReformattedCells();
    void commandsFollowLinesDrawnWithTheMouse();
    void deleteAllWithTheParaxialToolBringsThePanoramicToolBack();
    void toolbarFollowsTheToolTheViewSwitchesTo();
    void liveParaxialToolsAreReachableAndFollowTheMouse();
    void viewParaxialsShowsOneSheetPerParaxialOfADrawnArch();

private:
    // These accessors reach the running app, and are valid only between init and cleanup, because
    // cleanup clears m_app.
    MCCommandTable& Commands() { return m_app->GetMainWnd()->Commands(); }
    CHalvoraDoc& Doc() { return *m_app->GetDocument(); }
    CHalvoraView& View() { return *m_app->GetView(); }
    // Lines from (x, 5 + 8 i) to (x + 40, 5 + 8 i), each with paraxials every
    // 10 raster points; the last one stays current.
    void AddLines(int count, int step);
    QPoint At(int x, int y);
    bool LoadFixtureSeries(const QString& folder);

    AppFixture m_fixture;
    CHalvoraApp* m_app = nullptr;
};

void LineCommandsTest::init()
{
    // The fixture must be set up before StartApp. A failed QVERIFY here ends init, and the test
    // body does not run.
    QVERIFY(m_fixture.SetUp());
    m_app = m_fixture.StartApp();
    QVERIFY(m_app);

    QVERIFY(LoadFixtureSeries("viewseries/ramp4"));
}

bool LineCommandsTest::LoadFixtureSeries(const QString& folder)
{
    // Files are listed by name, so the series is assembled in the same order on every run.
    const QDir dir(FixtureFile(folder));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    // The trailing zeros are passed as they stand. processEvents then lets the app handle what
    // loading posted before the caller continues.
    const bool loaded = Doc().LoadSeries(std::move(tree), 0, 0, 0).IsLoaded();
    QCoreApplication::processEvents();
    return loaded;
}

void LineCommandsTest::cleanup()
{
    m_app = nullptr;
    m_fixture.TearDown();
}

void LineCommandsTest::AddLines(int count, int step)
{
    for (int i = 0; i < count; ++i) {
        MCPanoramicLine line;
        // Line i runs horizontally from (10, 5 + 8i) to (50, 5 + 8i): 41 raster points, with rows
        // at y = 5, 13, 21, and so on.
        QVERIFY(line.StartLine({10, 5 + 8 * i}, {50, 5 + 8 * i}));
        // With step 10 the single segment gets five paraxials, as the data rows name them. With
        // step 0 none are created, and the other arguments are passed as they stand.
        if (step > 0)
            line.CreateParaxialLines(line.Segments()[0].get(), 64, 64, step, 10);
        QVERIFY(Doc().GetPanoramicLines().AddCopy(line));
    }
}

QPoint LineCommandsTest::At(int x, int y)
{
    // Maps an image point through the view's mapping (first argument 0) into widget coordinates,
    // so QTest mouse events land on that raster point whatever the view's zoom.
    View().Mapping().ImageToScreen(0, &x, &y);
    return {x, y};
}

void LineCommandsTest::updateRulesFollowTheLines_data()
{
    // Each row sets the line count, the current line (-1 for none), the paraxial step and the
    // current paraxial, then lists every command expected enabled. Paraxial Properties is enabled
    // in every row, even with no lines.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("currentLine");
    QTest::addColumn<int>("step"); // paraxials every step raster points (41 points per line); 0: none
    QTest::addColumn<int>("currentParaxial");
    QTest::addColumn<QList<int>>("enabled");
    const QList<int> deletePanoramics = {kCmdDeleteCurrentPanoramic, kCmdDeleteAllPanoramics};
    const QList<int> firstPanoramic = {kCmdFirstPanoramic, kCmdPreviousPanoramic};
    const QList<int> lastPanoramic = {kCmdNextPanoramic, kCmdLastPanoramic};
    const QList<int> deleteParaxials = {kCmdDeleteCurrentParaxial, kCmdDeleteAllParaxials};
    const QList<int> firstParaxial = {kCmdFirstParaxial, kCmdPreviousParaxial};
    const QList<int> lastParaxial = {kCmdNextParaxial, kCmdLastParaxial};
    const QList<int> properties = {kCmdParaxialProperties};

    QTest::newRow("no lines") << 0 << -1 << 0 << -1 << properties;
    QTest::newRow("one line without paraxials") << 1 << 0 << 0 << -1 << deletePanoramics + properties;
    QTest::newRow("three lines, the last current")
        << 3 << 2 << 0 << -1 << deletePanoramics + firstPanoramic + properties;
    // With the first line current, Previous and First are disabled while Next and Last are
    // enabled. The next row shows that no current line behaves the same way.
    QTest::newRow("three lines, the first current")
        << 3 << 0 << 0 << -1 << deletePanoramics + lastPanoramic + properties;
    QTest::newRow("three lines, none current")
        << 3 << -1 << 0 << -1 << deletePanoramics + lastPanoramic + properties;
    QTest::newRow("five paraxials, the first current")
        << 1 << 0 << 10 << 0 << deletePanoramics + deleteParaxials + lastParaxial + properties;
    QTest::newRow("five paraxials, the middle current")
        << 1 << 0 << 10 << 2
        << deletePanoramics + deleteParaxials + firstParaxial + lastParaxial + properties;
    QTest::newRow("five paraxials, the last current")
        << 1 << 0 << 10 << 4 << deletePanoramics + deleteParaxials + firstParaxial + properties;
    // A step of 100 exceeds the line's 41 points, so only one paraxial exists. Neither navigation
    // pair is enabled with nothing to move to.
    QTest::newRow("one paraxial") << 1 << 0 << 100 << 0 << deletePanoramics + deleteParaxials + properties;
}

void LineCommandsTest::updateRulesFollowTheLines()
{
    QFETCH(int, lines);
    QFETCH(int, currentLine);
    QFETCH(int, step);
    QFETCH(int, currentParaxial);
    QFETCH(QList<int>, enabled);
    AddLines(lines, step);
    MCPanoramicLineList& list = Doc().GetPanoramicLines();
    // SetCurrent(-1) leaves no current line, so GetCurrent returns null and no paraxial is made
    // current.
    list.SetCurrent(currentLine);
    if (MCPanoramicLine* line = list.GetCurrent())
        line->Paraxials().SetCurrent(currentParaxial);
    // The command id goes into the failure message, so a failing row names the command whose rule
    // broke.
    for (int id : kLineCommands)
        QVERIFY2(Commands().Query(id).m_bEnabled == enabled.contains(id), qPrintable(QString::number(id)));
    // The actions themselves follow.
    Commands().UpdateAll();
    for (int id : kLineCommands)
        QCOMPARE(Commands().Action(id)->isEnabled(), enabled.contains(id));
}

void LineCommandsTest::navigationRebuildsTheReformattedCells()
{
    MCBuildStatus status;
    AddLines(3, 10);
    MCPanoramicLineList& lines = Doc().GetPanoramicLines();
    // AddLines left the last of three lines current, so Next has nowhere to go and Execute reports
    // false, while Previous succeeds.
    QCOMPARE(lines.GetCurrentIndex(), int64_t(2));
    QVERIFY(!Commands().Execute(kCmdNextPanoramic));
    QVERIFY(Commands().Execute(kCmdPreviousPanoramic));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(1));
    MCPanoramicLine* second = lines.GetCurrent();
    // The panoramic is built straight from the series for the now-current second line. The view's
    // cell must hold the same bytes, which shows navigation rebuilt it.
    std::unique_ptr<MCImage> expected = Doc().GetSeries().BuildPanoramicImage(second, status);
    QVERIFY(SameImage(View().Images().PanoramicImage(), expected.get()));
    QVERIFY(Commands().Execute(kCmdFirstPanoramic));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(0));
    QVERIFY(Commands().Execute(kCmdLastPanoramic));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(2));

    // The paraxial commands move through the current line's paraxials and
    // show each one's image in the paraxial cell, fitted.
    MCPanoramicLine* line = lines.GetCurrent();
    // Step 10 over 41 points gives five paraxials.
    QCOMPARE(line->Paraxials().GetCount(), int64_t(5));
    QVERIFY(Commands().Execute(kCmdFirstParaxial));
    QCOMPARE(line->Paraxials().GetCurrentIndex(), int64_t(0));
    // Two Next commands from index 0 reach index 2.
    QVERIFY(Commands().Execute(kCmdNextParaxial));
    QVERIFY(Commands().Execute(kCmdNextParaxial));
    QCOMPARE(line->Paraxials().GetCurrentIndex(), int64_t(2));
    expected = Doc().GetSeries().ReformatAlongSegment(line->Paraxials().GetCurrent(), 0, 0, status);
    QVERIFY(SameImage(View().Images().ParaxialImage(), expected.get()));
    const MCViewCell& cell = *View().GetCell(kViewModeEdit, kEditCellParaxial);
    // The paraxial cell takes the bitmap's width and the fit zoom for its mode and cell, rather
    // than keeping its earlier zoom.
    QCOMPARE(int(cell.GetImageWidth()), View().Images().ParaxialBitmap()->width());
    QCOMPARE(cell.GetZoom(), View().Zoom().GetFitZoom(kViewModeEdit, kEditCellParaxial));
    QVERIFY(Commands().Execute(kCmdPreviousParaxial));
    QCOMPARE(line->Paraxials().GetCurrentIndex(), int64_t(1));
    QVERIFY(Commands().Execute(kCmdLastParaxial));
    QCOMPARE(line->Paraxials().GetCurrentIndex(), int64_t(4));

    // Deleting: the current paraxial, then all of them (the cell empties).
    QVERIFY(Commands().Execute(kCmdDeleteCurrentParaxial));
    QCOMPARE(line->Paraxials().GetCount(), int64_t(4));
    QCOMPARE(line->Paraxials().GetCurrentIndex(), int64_t(3));
    QVERIFY(Commands().Execute(kCmdDeleteAllParaxials));
    QCOMPARE(line->Paraxials().GetCount(), int64_t(0));
    // With no paraxials, the paraxial cell has no image and the navigation commands go disabled.
    QVERIFY(!View().Images().ParaxialImage());
    QVERIFY(!Commands().Query(kCmdFirstParaxial).m_bEnabled);

    // Deleting the current line (index 2 of 3) leaves two lines, with index 1 current.
    QVERIFY(Commands().Execute(kCmdDeleteCurrentPanoramic));
    QCOMPARE(lines.GetCount(), int64_t(2));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(1));
}

// The screen shows what the print page and the paraxial sheets build from
// the new order.
void LineCommandsTest::invertingTheFrameOrderRebuildsTheReformattedCells()
{
    MCBuildStatus status;
    QVERIFY(LoadFixtureSeries("reformat/gray16")); // every voxel tells its slice
    AddLines(1, 10);
    // The refresh is called explicitly, so the cells hold images built from the line in the
    // original frame order before the order is inverted.
    View().Images().RefreshReformattedImages();
    MCPanoramicLine* line = Doc().GetCurrentPanoramicLine();
    std::unique_ptr<MCImage> before = Doc().GetSeries().BuildPanoramicImage(line, status);
    QVERIFY(SameImage(View().Images().PanoramicImage(), before.get()));
    // The 3D pane's volume holds the frames in display order: its last slab
    // becomes the first (built again on its thread).
    QTRY_VERIFY(Doc().GetVolume());
    const uint32_t depth = Doc().GetVolume()->GetDepth();
    QCOMPARE(depth, 16u);
    // Reads one slab of the volume into a float buffer of GetSliceSize samples.
    auto slice = [this](int32_t z) {
        std::vector<float> samples(Doc().GetVolume()->GetSliceSize());
        Doc().GetVolume()->ReadSamples(z, samples.data());
        return samples;
    };
    // The last slab is recorded before inverting, so after inversion slab 0 can be compared with
    // it.
    const std::vector<float> lastSlab = slice(int32_t(depth) - 1);
    QVERIFY(Commands().Execute(kCmdInvertFrameOrder));
    // Inverting builds the volume again, so the test waits for it before comparing.
    QTRY_VERIFY(Doc().GetVolume());
    QCOMPARE(Doc().GetVolume()->GetDepth(), depth);
    QCOMPARE(slice(0), lastSlab);
    std::unique_ptr<MCImage> panoramic = Doc().GetSeries().BuildPanoramicImage(line, status);
    // The panoramic from the reordered series must differ from the earlier one, and the view must
    // show the new one rather than a stale cell.
    QVERIFY(!SameImage(panoramic.get(), before.get()));
    QVERIFY(SameImage(View().Images().PanoramicImage(), panoramic.get()));
    std::unique_ptr<MCImage> paraxial
        = Doc().GetSeries().ReformatAlongSegment(line->Paraxials().GetCurrent(), 0, 0, status);
    QVERIFY(SameImage(View().Images().ParaxialImage(), paraxial.get()));
}

// Lines drawn with the mouse enable the commands that work on them once the
// event loop has been through, as an idle update would: no other command
// has to run first.
void LineCommandsTest::commandsFollowLinesDrawnWithTheMouse()
{
    auto enabled = [this](int id) { return Commands().Action(id)->isEnabled(); };
    // The panoramic line tool is active from the start, so clicks in the view draw panoramic
    // lines.
    QCOMPARE(m_app->GetView()->GetMouseTool(), kToolPanoramicLine);
    // Running the event loop lets the idle update bring the actions in line with an empty line
    // list.
    QCoreApplication::processEvents();
    for (int id : {kCmdToolParaxialLine, kCmdDeleteCurrentPanoramic, kCmdDeleteAllPanoramics,
             kCmdFirstPanoramic, kCmdDeleteAllParaxials, kCmdViewParaxials})
        QVERIFY2(!enabled(id), qPrintable(QString::number(id)));

    // Two panoramic lines: a click, the band moved, a click, a right click.
    QWidget* view = &View();
    // Each line starts at (10, y) and ends at (50, y + 4): a left click, a move, a left click, and
    // a right click that finishes the line.
    for (int y : {12, 30}) {
        QTest::mouseClick(view, Qt::LeftButton, {}, At(10, y));
        QTest::mouseMove(view, At(50, y + 4));
        QTest::mouseClick(view, Qt::LeftButton, {}, At(50, y + 4));
        QTest::mouseClick(view, Qt::RightButton, {}, At(50, y + 4));
    }
    QCOMPARE(Doc().GetPanoramicLines().GetCount(), int64_t(2));
    QCoreApplication::processEvents();
    for (int id : {kCmdToolParaxialLine, kCmdDeleteCurrentPanoramic, kCmdDeleteAllPanoramics,
             kCmdFirstPanoramic, kCmdPreviousPanoramic})
        QVERIFY2(enabled(id), qPrintable(QString::number(id)));
    // The second line drawn is current and last, so Next is disabled while Previous and First are
    // enabled.
    QVERIFY(!enabled(kCmdNextPanoramic));
    // Lines drawn this way have no paraxials yet, so Delete All Paraxials stays disabled.
    QVERIFY(!enabled(kCmdDeleteAllParaxials));

    // A paraxial line across the current one: two clicks.
    QVERIFY(Commands().Execute(kCmdToolParaxialLine));
    // From (30, 22) to (32, 48) the paraxial crosses the current second line, which runs near y =
    // 32 at x = 31, and misses the first line near y = 12 to 16.
    QTest::mouseClick(view, Qt::LeftButton, {}, At(30, 22));
    QTest::mouseMove(view, At(32, 48));
    QTest::mouseClick(view, Qt::LeftButton, {}, At(32, 48));
    QCOMPARE(Doc().GetParaxialCount(), int64_t(1));
    QCoreApplication::processEvents();
    for (int id : {kCmdDeleteCurrentParaxial, kCmdDeleteAllParaxials, kCmdViewParaxials})
        QVERIFY2(enabled(id), qPrintable(QString::number(id)));
}

void LineCommandsTest::deleteAllWithTheParaxialToolBringsThePanoramicToolBack()
{
    AddLines(2, 10);
    QVERIFY(Commands().Execute(kCmdToolParaxialLine));
    QCOMPARE(m_app->GetView()->GetMouseTool(), kToolParaxialLine);
    // Deleting every line while the paraxial tool is active switches the view back to the
    // panoramic line tool and checks its command.
    QVERIFY(Commands().Execute(kCmdDeleteAllPanoramics));
    QCOMPARE(Doc().GetPanoramicLines().GetCount(), int64_t(0));
    QCOMPARE(Doc().GetPanoramicLines().GetCurrentIndex(), int64_t(-1));
    QCOMPARE(m_app->GetView()->GetMouseTool(), kToolPanoramicLine);
    QVERIFY(Commands().Query(kCmdToolPanoramicLine).m_bChecked);
    QVERIFY(!View().Images().PanoramicImage());
    QVERIFY(!View().Images().ParaxialImage());
    // With no lines left only Paraxial Properties is enabled, matching the data row with no lines.
    for (int id : kLineCommands)
        QCOMPARE(Commands().Query(id).m_bEnabled, id == kCmdParaxialProperties);
}

void LineCommandsTest::toolbarFollowsTheToolTheViewSwitchesTo()
{
    // The last panoramic line deleted in the view itself (as from the
    // panoramic popup, not through a menu command): the toolbar shows the
    // panoramic line tool at once, not at the next idle update.
    AddLines(1, 10);
    QVERIFY(Commands().Execute(kCmdToolParaxialLine));
    QVERIFY(Commands().Action(kCmdToolParaxialLine)->isChecked());
    // The view is called directly, bypassing the command table. The actions' checked state must
    // change at once, without UpdateAll or an event loop pass.
    View().DeleteCurrentPanoramicLine();
    QVERIFY(Commands().Action(kCmdToolPanoramicLine)->isChecked());
    QVERIFY(!Commands().Action(kCmdToolParaxialLine)->isChecked());
}

void LineCommandsTest::liveParaxialToolsAreReachableAndFollowTheMouse()
{
    MCBuildStatus status;
    // On the Paraxial menu and the Paraxial/Panoramic toolbar.
    QMenu* paraxialMenu = nullptr;
    // The Paraxial menu is found by its exact text, mnemonic ampersand included.
    for (QAction* action : m_app->GetMainWnd()->menuBar()->actions())
        if (action->text() == "Para&xial")
            paraxialMenu = action->menu();
    QVERIFY(paraxialMenu);
    // The toolbar is looked up by its object name.
    const QToolBar* toolbar = m_app->GetMainWnd()->findChild<QToolBar*>("ParaxialPanoramicToolbar");
    QVERIFY(toolbar);
    for (int id : {kCmdToolVerticalLiveParaxial, kCmdToolAngularLiveParaxial}) {
        QAction* action = Commands().Action(id);
        QVERIFY(paraxialMenu->actions().contains(action));
        QVERIFY(toolbar->actions().contains(action));
        QVERIFY(Commands().Query(id).m_bEnabled);
    }
    // The tool tip of the vertical live paraxial action must read Vertical Live Paraxial.
    QCOMPARE(Commands().Action(kCmdToolVerticalLiveParaxial)->toolTip(), QString("Vertical Live Paraxial"));

    // A line drawn and finished with the mouse has its live paraxial at once.
    CHalvoraView* view = &View();
    // The line runs from (10, 30) to (50, 20) and is finished with a right click.
    QTest::mouseClick(view, Qt::LeftButton, {}, At(10, 30));
    QTest::mouseMove(view, At(50, 20));
    QTest::mouseClick(view, Qt::LeftButton, {}, At(50, 20));
    QTest::mouseClick(view, Qt::RightButton, {}, At(50, 20));
    MCPanoramicLine* line = Doc().GetCurrentPanoramicLine();
    QVERIFY(line);
    QVERIFY(line->GetLiveParaxial());

    // Lines are hidden first, so the check below proves that choosing a live paraxial tool shows
    // them again.
    m_app->GetView()->State().SetShown(kShowLines, false);
    QVERIFY(Commands().Execute(kCmdToolVerticalLiveParaxial));
    QCOMPARE(m_app->GetView()->GetMouseTool(), kToolVerticalLiveParaxial);
    QVERIFY(m_app->GetView()->State().IsShown(kShowLines));
    QVERIFY(Commands().Query(kCmdToolVerticalLiveParaxial).m_bChecked);
    const std::vector<MPoint> before = line->GetLiveParaxial()->GetPath();
    // The middle point of the live paraxial's path serves as a handle. Pressing there must start
    // an MCLiveParaxialDrag gesture.
    const MPoint handle = before[before.size() / 2];
    QTest::mousePress(view, Qt::LeftButton, {}, At(handle.x, handle.y));
    QVERIFY(view->Gesture().Is<MCLiveParaxialDrag>());
    // During the move, before any release, the path changes and the paraxial cell already holds
    // the image reformatted along the new path.
    QTest::mouseMove(view, At(40, 23));
    QVERIFY(line->GetLiveParaxial()->GetPath() != before);
    std::unique_ptr<MCImage> expected
        = Doc().GetSeries().ReformatAlongSegment(line->GetLiveParaxial(), 0, 0, status);
    QVERIFY(SameImage(view->Images().ParaxialImage(), expected.get()));
    QTest::mouseRelease(view, Qt::LeftButton, {}, At(40, 23));
    // Releasing the button ends the drag gesture.
    QVERIFY(!view->Gesture().Is<MCLiveParaxialDrag>());

    QVERIFY(Commands().Execute(kCmdToolAngularLiveParaxial));
    QCOMPARE(m_app->GetView()->GetMouseTool(), kToolAngularLiveParaxial);
    // Choosing the angular tool clears the vertical tool's check, so the two behave as one
    // exclusive choice.
    QVERIFY(!Commands().Query(kCmdToolVerticalLiveParaxial).m_bChecked);
}

void LineCommandsTest::viewParaxialsShowsOneSheetPerParaxialOfADrawnArch()
{
    // The sample study (its small fixture: 20 slices of 64 x 64).
    QVERIFY(LoadFixtureSeries("samplestudy/CBCT"));
    // Just after loading there are no lines, so View Paraxials is disabled.
    QVERIFY(!Commands().Query(kCmdViewParaxials).m_bEnabled);
    // An arch drawn with Shift held over its last segment.
    CHalvoraView* view = &View();
    // The arch runs from (8, 50) up to (32, 12) and down to (56, 50).
    QTest::mouseClick(view, Qt::LeftButton, {}, At(8, 50));
    QTest::mouseMove(view, At(32, 12));
    QTest::mouseClick(view, Qt::LeftButton, {}, At(32, 12));
    QTest::mouseMove(view, At(56, 50));
    QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(view, Qt::Key_Shift, Qt::ShiftModifier); // (the release keeps none)
    QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
    // The finishing right click carries the Shift modifier. The test then requires the arch to
    // have more than five paraxials.
    QTest::mouseClick(view, Qt::RightButton, Qt::ShiftModifier, At(56, 50));
    QTest::keyRelease(view, Qt::Key_Shift, Qt::NoModifier);
    const MCPanoramicLine* line = Doc().GetCurrentPanoramicLine();
    QVERIFY(line);
    const int64_t paraxials = line->Paraxials().GetCount();
    QVERIFY(paraxials > 5);
    QVERIFY(Commands().Query(kCmdViewParaxials).m_bEnabled);

    size_t sheets = 0;
    bool panoramic = false;
    QString title;
    // The fixture's prompt passes each shown dialog to this hook. It records the sheet count,
    // whether a panoramic sheet exists and the title.
    m_fixture.m_prompt.m_onDialog = [&](QDialog& dialog) {
        if (auto* paraxial = qobject_cast<MCDlgViewParaxial*>(&dialog)) {
            sheets = paraxial->m_paraxialSheets.size();
            panoramic = paraxial->m_pPanoramicSheet != nullptr;
            title = paraxial->windowTitle();
        }
    };
    QVERIFY(Commands().Execute(kCmdViewParaxials));
    QCOMPARE(title, QString("Paraxial Images"));
    // The dialog holds one sheet per paraxial of the arch, plus a separate panoramic sheet.
    QCOMPARE(int64_t(sheets), paraxials);
    QVERIFY(panoramic);
}

QTEST_MAIN(LineCommandsTest)
#include "linecommands_qtest.moc"
