// The study view's mouse tools driven by Qt Test mouse and key events,
// offscreen: cell activation, the window/level drag, pan, the three zoom
// modes, wheel browsing, Escape, and the annotation and measurement tools.

#include "ViewSeriesHarness.h"
#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLineList.h"
#include "study/MCSegmentList.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"
#include "support/ViewTestUtil.h"
#include "view/AnnotationCommands.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/DragSnapshot.h"
#include "view/MCDlgAddAnnotation.h"
#include "view/MCViewState.h"
#include "view/PlacementTool.h"
#include "view/ViewZoomCommands.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace halvora::test;

// Drives the study view with synthetic Qt Test mouse, wheel and key events, then checks the
// document, the cells and the annotation lists. Before and after each slot, init and cleanup build
// and tear down a fresh document and view through the shared harness, so no state carries from one
// slot to the next. A slot then loads a named test series with Load before it touches the view.
// While a button is held, gestures are read through the view's Gesture accessor, and placed
// annotations are read back from the list of the cell they went into. The recording prompt
// collects texts and popup menus instead of showing them, and a per-test dialog runner answers the
// text dialog; registering MPoint as a metatype lets the data-driven angle test carry points in
// its columns.
Q_DECLARE_METATYPE(MPoint)

namespace {

using RecordingPrompt = MCRecordingPrompt;

// Midpoint of a rectangle by integer division, so left 0 and right 11 give 5; tests use it to hit
// the middle of a cell or of its shown image.
QPoint Centre(const MRect& rc)
{
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace

// One Qt Test fixture: Qt runs each private slot as a test, in declaration order, with init before
// it and cleanup after it; the functions under the second private label are plain helpers that Qt
// does not run.
class ViewMouseTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickInAnotherCellOnlyActivatesIt();
    void windowLevelDragFollowsTheMouseAndCommitsOnRelease();
    void windowLevelReleaseAppliesToAllFramesWithTheOption();
    void controlWithTheReleaseKeepsTheWindowToTheCurrentFrame();
    void panMovesWholeImagePixels();
    void zoomInAndOutAtTheClickedPoint();
    void zoomWindowDragSpansAnchorAndCursor();
    void dynamicZoomFollowsVerticalMovement();
    void wheelMovesOneFramePerMessage();
    void escapeCancelsAShapeBeingPlaced();
    void cursorFollowsTheToolAndTheDrag_data();
    void cursorFollowsTheToolAndTheDrag();
    void withoutADocumentClicksDoNothing();
    void distanceToolPlacesTwoPointsInTheFramesList();
    void distanceTakesTheFontSizeOfItsCellsList_data();
    void distanceTakesTheFontSizeOfItsCellsList();
    void arrowEndStaysInsideTheImage();
    void eraseToolDeletesTheAnnotationUnderTheClick();
    void angleToolPlacesVertexAndArmsWithALabelBesideTheVertex();
    void anglesAreMeasuredInMillimetres_data();
    void anglesAreMeasuredInMillimetres();
    void moveToolDragsAWholeAnnotationAsOneUndoStep();
    void moveToolDragsOneEndOfADistanceInPlace();
    void textToolAddsTheDialogsAnnotationAtTheClick();
    void textToolOpensNoDialogOverAnEmptyLineCell();
    void measurementGoesToAllFramesAndIsDeletedFromOneOnly();
    void rightClickOnAMeasurementOffersItsPopup();

private:
    // Loads a named test series into the document and records a failure if loading fails or raised
    // any prompt text.
    void Load(const QString& series);
    // A click, the move to the next point and a click there, as a user places
    // the first two points of an annotation.
    void ClickAndClick(QPoint first, QPoint second);
    // The single-frame view, its image at 100 %.
    void ShowSingleFrameAtFullSize();
    // Dereferences GetCell without a check, so it assumes the single-frame layout has a cell 0;
    // the reference belongs to the view and is only good while m_view lives.
    MCViewCell& Single() { return *m_view->GetCell(kViewModeSingleFrame, 0); }
    // A window/level drag 20 pixels to the left on a four-frame series with
    // "apply to all frames" on, left before its release; returns where it
    // stands.
    QPoint StartAllFramesWindowDrag();

    // Collects the texts and popup menus the view would show; tests read m_texts and m_menus, and
    // set m_nChoice to answer a menu.
    RecordingPrompt m_prompt;
    // Owned here, replaced by the harness in init and by a slot that restarts it with other
    // options; cleanup releases the document and the view.
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void ViewMouseTest::init()
{
    // If the harness cannot start, the failure ends init and Qt Test does not run the slot's body.
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
}

void ViewMouseTest::cleanup()
{
    // Runs after every slot, a failed one included, so each slot starts from a new document and
    // view.
    StopViewHarness(m_doc, m_view);
}

void ViewMouseTest::Load(const QString& series)
{
    QVERIFY(LoadViewSeries(*m_doc, series));
    // Any text the recording prompt received during the load counts as an error, joined with '|'
    // into the failure message.
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    // Lets events posted during the load run before the slot looks at the view.
    QCoreApplication::processEvents();
}

void ViewMouseTest::ShowSingleFrameAtFullSize()
{
    // Single-frame mode comes first so that the zoom set next applies to that mode's cell 0; at
    // 1.0 one image pixel covers one client pixel, which later slots use to turn client offsets
    // into image coordinates.
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 1.0, true);
}

void ViewMouseTest::ClickAndClick(QPoint first, QPoint second)
{
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first);
    QTest::mouseMove(m_view.get(), second);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, second);
}

void ViewMouseTest::clickInAnotherCellOnlyActivatesIt()
{
    Load("square");
    // The zoom tool is chosen so that a click that did zoom would show up as a changed zoom in
    // cell 2.
    m_view->SelectMouseTool(kToolZoom);
    // After a load the view starts in edit mode with cell 0 active.
    QCOMPARE(m_view->GetViewMode(), kViewModeEdit);
    QCOMPARE(m_view->GetActiveCell(), 0);
    const MCViewCell& panoramic = *m_view->GetCell(kViewModeEdit, 2);
    const double zoom = panoramic.GetZoom();
    // A left click in an inactive cell moves the focus there without applying the zoom tool.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, Centre(panoramic.GetCellRect()));
    QCOMPARE(m_view->GetActiveCell(), 2);
    QCOMPARE(panoramic.GetZoom(), zoom); // the click did not zoom

    // A right click in the coronal cell does nothing, also when it is active.
    const MCViewCell& coronal = *m_view->GetCell(kViewModeEdit, 3);
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, Centre(coronal.GetCellRect()));
    QCOMPARE(m_view->GetActiveCell(), 2);
    // Cell 0 behaves differently: a right click there does make it the active cell.
    QTest::mouseClick(
        m_view.get(), Qt::RightButton, {}, Centre(m_view->GetCell(kViewModeEdit, 0)->GetCellRect()));
    QCOMPARE(m_view->GetActiveCell(), 0);
}

void ViewMouseTest::windowLevelDragFollowsTheMouseAndCommitsOnRelease()
{
    // A document made with "Apply Window To All" off.
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.m_bApplyWindowToAll = false;
    // The harness is stopped and started again so that the document is created with these options
    // instead of the defaults init used.
    StopViewHarness(m_doc, m_view);
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt, options));
    Load("ramp4");
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->SelectMouseTool(kToolWindowLevel);
    // The sensitivity of 50 is a factor in step below; any other value would change every expected
    // number.
    QCOMPARE(UserOptions().m_nMouseSensitivity, 50);
    // Frame 3's width is kept so the end of the slot can show that other frames were not touched.
    const int32_t otherWidth = m_doc->GetWindowWidth(3);
    const int32_t centre = m_doc->GetCurrentWindowCenter();
    const int32_t width = m_doc->GetCurrentWindowWidth();
    const int32_t widthMax = m_doc->GetCurrentWidthMax();
    QVERIFY(widthMax >= 2048); // a step of 4 or more per pixel
    // Window change per client pixel of drag: with widthMax 2048 it is 2048 * 50 / 25600 = 4.0, so
    // a move of (-10, -5) lowers the width by 40 and the centre by 20.
    const double step = widthMax * 50 / 25600.0;

    const QPoint origin = Centre(Single().GetDest());
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, origin);
    // While the button is held, the gesture holder keeps a window/level drag; after the release it
    // no longer does.
    QVERIFY(m_view->Gesture().Is<MCWindowLevelDrag>());
    QTest::mouseMove(m_view.get(), origin + QPoint(-10, -5));
    // Vertical movement drives the centre and horizontal movement the width; each product is
    // truncated to int32_t before it is added.
    QCOMPARE(m_doc->GetCurrentWindowCenter(), centre + int32_t(-5 * step));
    QCOMPARE(m_doc->GetCurrentWindowWidth(), width + int32_t(-10 * step));
    // Measured from the drag's origin, not from the last move.
    QTest::mouseMove(m_view.get(), origin + QPoint(-10, -5));
    QCOMPARE(m_doc->GetCurrentWindowWidth(), width + int32_t(-10 * step));
    // Far left: the width stops at 1; far up, the centre at its lowest value.
    QTest::mouseMove(m_view.get(), origin + QPoint(-100000, -100000));
    QCOMPARE(m_doc->GetCurrentWindowWidth(), 1);
    QCOMPARE(m_doc->GetCurrentWindowCenter(), m_doc->GetCurrentCenterMin());
    // The release position sets the final window, again measured from the origin: (4, 2) gives
    // width + 4 * step and centre + 2 * step, which is 16 and 8 at a step of 4, and it undoes the
    // clamp of the last move.
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, origin + QPoint(4, 2));
    QVERIFY(!m_view->Gesture().Is<MCWindowLevelDrag>());
    QCOMPARE(m_doc->GetCurrentWindowCenter(), centre + int32_t(2 * step));
    QCOMPARE(m_doc->GetCurrentWindowWidth(), width + int32_t(4 * step));
    // Without the apply-to-all option only the current frame changed.
    QCOMPARE(m_doc->GetWindowWidth(3), otherWidth);
}

// On a document made with the options' default, "Apply Window To All" on.
QPoint ViewMouseTest::StartAllFramesWindowDrag()
{
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->SelectMouseTool(kToolWindowLevel);
    const QPoint origin = Centre(Single().GetDest());
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, origin);
    // Moving 20 pixels left narrows the current frame's window; the button stays down so each
    // caller chooses how to release.
    QTest::mouseMove(m_view.get(), origin + QPoint(-20, 0));
    return origin + QPoint(-20, 0);
}

void ViewMouseTest::windowLevelReleaseAppliesToAllFramesWithTheOption()
{
    Load("ramp4");
    const int32_t width = m_doc->GetCurrentWindowWidth();
    const int32_t otherWidth = m_doc->GetWindowWidth(3);
    const QPoint end = StartAllFramesWindowDrag();
    QCOMPARE(m_doc->GetWindowWidth(3), otherWidth); // the drag changes the current frame only
    // Only the release spreads the current frame's window to the other frames.
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, end);
    // On failure the message shows the current width, the width before the drag and frame 0's
    // width.
    QVERIFY2(m_doc->GetCurrentWindowWidth() < width,
        qPrintable(QString("%1 %2 %3")
                       .arg(m_doc->GetCurrentWindowWidth())
                       .arg(width)
                       .arg(m_doc->GetWindowWidth(0))));
    // Every frame, frame 3 included, must now carry the current frame's width.
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i)
        QCOMPARE(m_doc->GetWindowWidth(i), m_doc->GetCurrentWindowWidth());
}

// Control comes with the release event only; the keyboard does not hold it.
void ViewMouseTest::controlWithTheReleaseKeepsTheWindowToTheCurrentFrame()
{
    Load("ramp4");
    const int32_t width = m_doc->GetCurrentWindowWidth();
    const int32_t otherWidth = m_doc->GetWindowWidth(3);
    const QPoint end = StartAllFramesWindowDrag();
    // The release is built by hand because the control modifier has to ride on the event itself;
    // Qt::NoButton is the set of buttons still held after it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(end), QPointF(m_view->mapToGlobal(end)),
        Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(m_view.get(), &release);
    // The keyboard state Qt reports has no control key, so the outcome below can only come from
    // the event's modifiers.
    QVERIFY(!QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    QVERIFY(m_view->Gesture().IsIdle());
    QVERIFY(m_doc->GetCurrentWindowWidth() < width);
    // Frame 3 keeps its old width although the option is on, because control on the release limits
    // the change to the current frame.
    QCOMPARE(m_doc->GetWindowWidth(3), otherWidth);
}

void ViewMouseTest::panMovesWholeImagePixels()
{
    Load("s256");
    m_view->SetViewMode(kViewModeSingleFrame);
    // At zoom 4 one image pixel spans four client pixels, which sets the thresholds below.
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 4.0, true);
    m_view->Zoom().CentreOnImagePoint({128, 128});
    m_view->SelectMouseTool(kToolPan);
    // The source rectangle is the part of the image on show; panning shifts it by whole image
    // pixels.
    const MRect source = Single().GetSource();
    const QPoint start = Centre(Single().GetDest());
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, start);
    QVERIFY(m_view->Gesture().Is<MCPanDrag>());
    QTest::mouseMove(m_view.get(), start + QPoint(3, -3)); // less than one image pixel
    QCOMPARE(Single().GetSource(), source);
    QTest::mouseMove(m_view.get(), start + QPoint(9, -9)); // the movement added up: two pixels
    // Nine client pixels at zoom 4 are 2.25 image pixels, truncated to 2. The image follows the
    // mouse, so a drag to the right takes the source's left edge 2 pixels left, and a drag up
    // takes its top 2 pixels down.
    QCOMPARE(Single().GetSource().left, source.left - 2);
    QCOMPARE(Single().GetSource().top, source.top + 2);
    // Released outside the view, the pan still ends.
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(-50, -50));
    QVERIFY(!m_view->Gesture().Is<MCPanDrag>());
}

void ViewMouseTest::zoomInAndOutAtTheClickedPoint()
{
    Load("s1024");
    ShowSingleFrameAtFullSize();
    m_view->Zoom().CentreOnImagePoint({512, 512});
    m_view->SelectZoomTool(kZoomInOut);
    // The spy records every ZoomChanged emission; its first argument is the new zoom.
    QSignalSpy zoomSpy(m_view.get(), &CHalvoraView::ZoomChanged);
    // The image point under the click comes to the cell's centre.
    const MRect dest = Single().GetDest();
    // The click is off the centre, 200 right and 60 down from the image's corner in the cell, so a
    // zoom about the centre alone would fail the check below.
    const QPoint click(dest.left + 200, dest.top + 60);
    MPoint clicked{click.x(), click.y()};
    // ScreenToImage converts the point in place; the QVERIFY requires the conversion to succeed.
    QVERIFY(m_view->Mapping().ScreenToImage(0, &clicked));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, click);
    // One left click steps the zoom from 1.0 to 1.2.
    QCOMPARE(Single().GetZoom(), 1.2);
    QVERIFY(!zoomSpy.isEmpty());
    QCOMPARE(zoomSpy.last().at(0).toDouble(), 1.2);
    MPoint centre{Centre(Single().GetDest()).x(), Centre(Single().GetDest()).y()};
    QVERIFY(m_view->Mapping().ScreenToImage(0, &centre));
    // A tolerance of one image pixel allows for rounding between client and image coordinates.
    QVERIFY2(std::abs(centre.x - clicked.x) <= 1 && std::abs(centre.y - clicked.y) <= 1,
        qPrintable(QString("%1,%2 vs %3,%4").arg(centre.x).arg(centre.y).arg(clicked.x).arg(clicked.y)));
    // A right click at the same point steps back to 1.0.
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, click);
    QCOMPARE(Single().GetZoom(), 1.0);

    // Near the ends the step stops at the limits: from 0.3 a step out gives 0.2, and from 7.9 a
    // step in gives 8.0, not 0.1 or 8.1.
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 0.3, true);
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, Centre(Single().GetDest()));
    QCOMPARE(Single().GetZoom(), 0.2);
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 7.9, true);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, Centre(Single().GetDest()));
    QCOMPARE(Single().GetZoom(), 8.0);
}

void ViewMouseTest::zoomWindowDragSpansAnchorAndCursor()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectZoomTool(kZoomWindow);
    const MRect dest = Single().GetDest();
    const QPoint anchor(dest.left + 100, dest.top + 100);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, anchor);
    QVERIFY(m_view->Gesture().Is<MCZoomWindowDrag>());
    // Pressing starts the rubber band: the ants timer runs and a drag snapshot is held, and both
    // must be gone after the release.
    QVERIFY(m_view->DragSnapshot().IsAntsTimerActive());
    QVERIFY(m_view->DragSnapshot().HasDragSnapshot());
    QTest::mouseMove(m_view.get(), anchor + QPoint(-60, 30));
    // The rectangle is normalised: a drag 60 left and 30 down of the anchor gives left = dest.left
    // + 40, right = the anchor's x, top = the anchor's y and bottom = the anchor's y + 30.
    QCOMPARE(m_view->Gesture().Get<MCZoomWindowDrag>()->rc,
        (MRect{dest.left + 40, dest.top + 100, dest.left + 100, dest.top + 130}));
    // Back to the right: anchor to cursor, not the farthest point reached;
    // beyond the cell it is cut at the destination rectangle.
    QTest::mouseMove(m_view.get(), anchor + QPoint(64, 2000));
    QCOMPARE(m_view->Gesture().Get<MCZoomWindowDrag>()->rc,
        (MRect{dest.left + 100, dest.top + 100, dest.left + 164, dest.bottom}));
    // A last move before the release, so the rectangle spans 64 by 64 client pixels.
    QTest::mouseMove(m_view.get(), anchor + QPoint(64, 64));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, anchor + QPoint(64, 64));
    QVERIFY(!m_view->Gesture().Is<MCZoomWindowDrag>());
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QVERIFY(Single().GetZoom() > 2.0); // 64 pixels fill the cell

    // A click without movement only repaints.
    const double zoom = Single().GetZoom();
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, Centre(Single().GetDest()));
    QCOMPARE(Single().GetZoom(), zoom);
    // The motionless click must also leave no ants timer running.
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());
}

void ViewMouseTest::dynamicZoomFollowsVerticalMovement()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectZoomTool(kZoomDynamic);
    const QPoint start = Centre(Single().GetDest());
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, start);
    QVERIFY(m_view->Gesture().Is<MCDynamicZoomDrag>());
    QTest::mouseMove(m_view.get(), start + QPoint(30, -50)); // 50 pixels up add 1.0
    // Only vertical movement from the press point counts: 50 up adds 1.0 to the starting 1.0, and
    // the 30 to the right adds nothing.
    QCOMPARE(Single().GetZoom(), 2.0);
    QTest::mouseMove(m_view.get(), start + QPoint(0, -40));
    // Measured again from the press, not from the last move: 40 up gives 1.0 + 0.8 = 1.8.
    QCOMPARE(Single().GetZoom(), 1.8);
    QTest::mouseMove(m_view.get(), start + QPoint(0, 1000));
    // 1000 down would subtract 20; the zoom stops at 0.2 instead.
    QCOMPARE(Single().GetZoom(), 0.2);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, start);
    QVERIFY(!m_view->Gesture().Is<MCDynamicZoomDrag>());
}

void ViewMouseTest::wheelMovesOneFramePerMessage()
{
    Load("aniso");
    QCOMPARE(m_doc->GetCurrentFrame(), 0u);
    const QPoint pos = Centre(m_view->GetCell(kViewModeEdit, 0)->GetDest());
    // Sends a wheel event straight to the view with the given vertical angle delta; 120 is one
    // notch in Qt's units.
    auto wheel = [&](int delta) {
        QWheelEvent event(
            pos, m_view->mapToGlobal(pos), {}, {0, delta}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &event);
    };
    wheel(120); // up at the first frame stays there
    QCOMPARE(m_doc->GetCurrentFrame(), 0u);
    // -240 is two notches in one event, yet it moves only one frame, because the view counts
    // messages, not notches.
    wheel(-240);
    QCOMPARE(m_doc->GetCurrentFrame(), 1u);
    // Ten messages bring the view to the last frame, and it stays there instead of wrapping, as
    // the comparison below requires.
    for (int i = 0; i < 10; ++i)
        wheel(-120);
    QCOMPARE(m_doc->GetCurrentFrame(), m_doc->GetFrameCount() - 1);
    // Four notches upward in one message again move just one frame back.
    wheel(480);
    QCOMPARE(m_doc->GetCurrentFrame(), m_doc->GetFrameCount() - 2);
}

void ViewMouseTest::escapeCancelsAShapeBeingPlaced()
{
    Load("square");
    // A distance placement is started by hand with one click counted, as if its first click had
    // been made.
    m_view->ToolContext().Gesture().Begin(
        MCShapePlacement{std::make_unique<MCAnnotation>(NewAnnotation(kAnnotationDistance)), 1, {}, {}});
    // Escape drops the pending annotation and resets the click count.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);
    QCOMPARE(m_view->Gesture().GetClickCount(), 0);
    QTest::keyClick(m_view.get(), Qt::Key_Escape); // nothing in progress: nothing

    // An angle with two of its three points.
    m_view->ToolContext().Gesture().Begin(
        MCShapePlacement{std::make_unique<MCAnnotation>(NewAnnotation(kAnnotationAngle)), 2, {}, {}});
    // With two of an angle's three points placed, Escape still discards the whole shape.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);
}

void ViewMouseTest::cursorFollowsTheToolAndTheDrag_data()
{
    // Each row names a tool, the zoom mode (used only for the zoom tool), whether the cursor is
    // over the image, and the cursor shape expected.
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("zoomMode");
    QTest::addColumn<bool>("onImage");
    QTest::addColumn<int>("shape");
    QTest::newRow("pan on the image") << int(kToolPan) << 0 << true << int(Qt::CrossCursor);
    // The pan tool shows its cross only over the image and the arrow beside it.
    QTest::newRow("pan off the image") << int(kToolPan) << 0 << false << int(Qt::ArrowCursor);
    QTest::newRow("window/level") << int(kToolWindowLevel) << 0 << true << int(Qt::SizeAllCursor);
    QTest::newRow("text") << int(kToolAnnotationText) << 0 << true << int(Qt::IBeamCursor);
    QTest::newRow("zoom in/out") << int(kToolZoom) << int(kZoomInOut) << true << int(Qt::SizeVerCursor);
    QTest::newRow("zoom window") << int(kToolZoom) << int(kZoomWindow) << true << int(Qt::SizeFDiagCursor);
    QTest::newRow("distance") << int(kToolMeasureDistance) << 0 << true << int(Qt::CrossCursor);
}

void ViewMouseTest::cursorFollowsTheToolAndTheDrag()
{
    QFETCH(int, tool);
    QFETCH(int, zoomMode);
    QFETCH(bool, onImage);
    QFETCH(int, shape);
    Load("s256");
    ShowSingleFrameAtFullSize();
    // The zoom tool is chosen through SelectZoomTool so that its mode is set; every other tool
    // through SelectMouseTool.
    if (tool == kToolZoom)
        m_view->SelectZoomTool(ZoomMode(zoomMode));
    else
        m_view->SelectMouseTool(MouseTool(tool));
    const MRect dest = Single().GetDest();
    // Off the image means 5 pixels left of the image's left edge inside the cell.
    const QPoint pt = onImage ? Centre(dest) : QPoint(dest.left - 5, dest.top + 5);
    QVERIFY(!onImage || dest.left > 5);
    // Qt drops a move to where the last one ended: come from a point beside it.
    QTest::mouseMove(m_view.get(), pt + QPoint(1, 1));
    QTest::mouseMove(m_view.get(), pt);
    // The shape is read from the widget's cursor after the hover.
    QCOMPARE(int(m_view->cursor().shape()), shape);
}

void ViewMouseTest::withoutADocumentClicksDoNothing()
{
    // The view loses its document while m_doc stays alive, so the frame index read below comes
    // from the untouched document.
    m_view->SetDocument(nullptr);
    m_view->SelectMouseTool(kToolPan);
    // A press with no document must start no pan.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(!m_view->Gesture().Is<MCPanDrag>());
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // A downward wheel message would move to frame 1 if the view still reached the document.
    QWheelEvent event(
        QPointF(100, 100), QPointF(100, 100), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_view.get(), &event);
    QCOMPARE(m_doc->GetCurrentFrame(), 0u);
}

void ViewMouseTest::distanceToolPlacesTwoPointsInTheFramesList()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->Zoom().CentreOnImagePoint({128, 128});
    m_view->SelectMouseTool(kToolMeasureDistance);
    // A distinct colour for distance labels, so the stored colour shows the tool took it from the
    // setting on the view.
    SetTextColor(*m_view, kAnnotationDistance, MakeColorRef(0x11, 0x22, 0x33));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    const int before = list.GetItemCount();
    const MRect dest = Single().GetDest();
    // The source rectangle gives the image coordinate of the cell's corner, so at zoom 1 client
    // offsets add to src.left and src.top.
    const MRect src = Single().GetSource();
    const QPoint first(dest.left + 10, dest.top + 10);

    // The first click starts a pending distance with one point placed; nothing is in the list yet.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first);
    QVERIFY(m_view->Gesture().GetNewAnnotation()
        && m_view->Gesture().GetNewAnnotation()->GetKind() == kAnnotationDistance);
    QCOMPARE(m_view->Gesture().GetClickCount(), 1);
    QTest::mouseMove(m_view.get(), first + QPoint(30, 40));
    // Hovering moves the pending second point: 30 right and 40 down from the first click is image
    // (src.left + 40, src.top + 50).
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetPoint(1), (MPoint{src.left + 40, src.top + 50}));
    // The label follows the line, never upside down.
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetFont()->GetAngle(), GetSegmentAngle({0, 0}, {30, 40}));
    // The second click commits the shape to the current frame's list and clears the pending one.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first + QPoint(30, 40));
    QVERIFY(!m_view->Gesture().GetNewAnnotation());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);
    QCOMPARE(list.GetItemCount(), before + 1);
    const MCAnnotation& added = *list.Items().back();
    QCOMPARE(added.GetKind(), int32_t(kAnnotationDistance));
    QCOMPARE(added.GetPoint(0), (MPoint{src.left + 10, src.top + 10}));
    QCOMPARE(added.GetPoint(1), (MPoint{src.left + 40, src.top + 50}));
    QCOMPARE(added.GetColor(), 0x112233u);
    // The record carries the whole image's rectangle, 256 by 256 here.
    QCOMPARE(added.GetImageRect(), (MRect{0, 0, 256, 256}));

    // Two clicks at one place add nothing.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first);
    QCOMPARE(list.GetItemCount(), before + 1);
    // The second of the two clicks at one place also ends the gesture, so no half-placed shape is
    // left pending.
    QVERIFY(!m_view->Gesture().GetNewAnnotation());
}

void ViewMouseTest::distanceTakesTheFontSizeOfItsCellsList_data()
{
    // Each row picks the edit-mode cell whose list should receive the distance.
    QTest::addColumn<uint32_t>("cell");
    QTest::newRow("axial") << uint32_t(kEditCellAxial);
    QTest::newRow("paraxial") << uint32_t(kEditCellParaxial);
    QTest::newRow("panoramic") << uint32_t(kEditCellPanoramic);
}

// A distance's label starts at the font size of the list the tool puts it
// into: the image's own, not the current frame's when it is placed on a
// reformatted image. (The tool then gives it the measurement style, whose
// font replaces that size.)
void ViewMouseTest::distanceTakesTheFontSizeOfItsCellsList()
{
    QFETCH(uint32_t, cell);
    Load("ramp4"); // four frames of 64 x 64
    MCPanoramicLine arch;
    // A three-point arch, which gives two segments, gets paraxial lines on its second segment, so
    // the paraxial and panoramic cells have images to click on.
    QVERIFY(arch.StartLine({10, 10}, {30, 40}));
    QVERIFY(arch.AddPoint({50, 12}));
    arch.CreateParaxialLines(arch.Segments()[1].get(), 64, 64, 8, 20);
    QVERIFY(m_doc->GetPanoramicLines().AddCopy(arch));
    MCPanoramicLine& line = *m_doc->GetPanoramicLines().GetCurrent();
    QVERIFY(line.Paraxials().GetCount() > 1);
    line.Paraxials().SetCurrent(1);
    // The reformatted images are rebuilt after the arch changes, so the cells hold their new
    // images.
    m_view->Images().RefreshReformattedImages();
    m_view->SetViewMode(kViewModeEdit);
    m_view->SelectMouseTool(kToolMeasureDistance);
    const MCViewCell& shown = *m_view->GetCell(kViewModeEdit, cell);
    // At least 4 pixels wide and high, so the points at a quarter and three quarters of the width
    // are distinct.
    QVERIFY(shown.GetImageWidth() >= 4 && shown.GetImageHeight() >= 4);
    if (cell != kEditCellAxial) // the click activates the cell
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, Centre(shown.GetDest()));
    QCOMPARE(m_view->GetActiveCell(), int(cell));

    // Each list a size of its own, the other paraxial line's list another.
    MCAnnotationList& frameList = m_doc->GetCurrentFrameObject()->Annotations();
    MCAnnotationList& paraxialList = line.Paraxials().Items()[1]->Annotations();
    // Four different sizes, so a match identifies which list the tool chose.
    frameList.SetDefaultFontSize(30);
    paraxialList.SetDefaultFontSize(11);
    line.Paraxials().Items()[0]->Annotations().SetDefaultFontSize(17);
    line.Annotations().SetDefaultFontSize(9);
    // The axial cell uses the current frame's list, the paraxial cell the current paraxial line's
    // list, and the panoramic cell the arch's own list.
    const MCAnnotationList& target = cell == kEditCellAxial ? frameList
        : cell == kEditCellParaxial                         ? paraxialList
                                                            : line.Annotations();

    // The record the distance tool starts from, made with the view's own roles.
    const MPoint points[2] = {{int(shown.GetImageWidth() / 4), 1}, {int(shown.GetImageWidth() * 3 / 4), 2}};
    // Called directly to read the starting font size of the record the tool would make, before any
    // click places the shape.
    const std::unique_ptr<MCAnnotation> made = NewPlacedShape(
        m_view->ToolContext(), m_view->Mapping(), m_view->Annotations(), kAnnotationDistance, points, 2);
    QVERIFY(made);
    QCOMPARE(made->GetFontSize(), target.GetDefaultFontSize());

    // And the tool puts it into that list.
    const auto at = [&](MPoint image) {
        m_view->Mapping().ImageToScreen(cell, &image.x, &image.y);
        return QPoint(image.x, image.y);
    };
    const int before = target.GetItemCount();
    // Placing by mouse must add exactly one distance to that same list.
    ClickAndClick(at(points[0]), at(points[1]));
    QCOMPARE(target.GetItemCount(), before + 1);
    QCOMPARE(target.Items().back()->GetKind(), int32_t(kAnnotationDistance));
}

void ViewMouseTest::arrowEndStaysInsideTheImage()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolAnnotationArrow);
    // Arrows take the text annotation colour, set here to a distinct value.
    SetTextColor(*m_view, kAnnotationText, MakeColorRef(0xAA, 0xBB, 0xCC));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    const int before = list.GetItemCount();
    const MRect dest = Single().GetDest();
    QCOMPARE(Single().GetSource(), (MRect{0, 0, 256, 256})); // the whole image at zoom 1
    // At zoom 1, with the whole image shown, client (dest.left + 100, dest.top + 100) is image
    // (100, 100).
    const QPoint first(dest.left + 100, dest.top + 100);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first);
    QVERIFY(m_view->Gesture().GetNewAnnotation()
        && m_view->Gesture().GetNewAnnotation()->GetKind() == kAnnotationArrow);
    // Beyond the image's right edge (still over the view: between the clicks no
    // button is held, so the view only hears moves over itself): the end stops
    // at the edge.
    QVERIFY(first.x() + 300 < m_view->width());
    QTest::mouseMove(m_view.get(), first + QPoint(300, 0));
    const MPoint end = m_view->Gesture().GetNewAnnotation()->GetPoint(1);
    // Accepts x from 254 to 256, so the check does not depend on how the edge is rounded, and
    // requires the row to stay at 100.
    QVERIFY2(
        end.x >= 254 && end.x <= 256 && end.y == 100, qPrintable(QString("%1,%2").arg(end.x).arg(end.y)));
    // Clicking at the same far point commits the clamped end, not the cursor's position.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first + QPoint(300, 0));
    QVERIFY(!m_view->Gesture().GetNewAnnotation());
    QCOMPARE(list.GetItemCount(), before + 1);
    const MCAnnotation& added = *list.Items().back();
    QCOMPARE(added.GetKind(), int32_t(kAnnotationArrow));
    QCOMPARE(added.GetPoint(0), (MPoint{100, 100}));
    QCOMPARE(added.GetPoint(1), end);
    QCOMPARE(added.GetColor(), 0xAABBCCu);
}

void ViewMouseTest::eraseToolDeletesTheAnnotationUnderTheClick()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolMeasureDistance);
    const MRect dest = Single().GetDest();
    const QPoint first(dest.left + 20, dest.top + 100);
    // A horizontal distance from image x 20 to x 120 on row 100.
    ClickAndClick(first, first + QPoint(100, 0));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    QCOMPARE(list.GetItemCount(), 1);

    m_view->SelectMouseTool(kToolEraseAnnotation);
    // Beside the line nothing goes; on it the distance goes.
    QTest::mouseMove(m_view.get(), first + QPoint(50, 60));
    // 60 pixels below the line the forbidden cursor shows that nothing would be erased there.
    QCOMPARE(int(m_view->cursor().shape()), int(Qt::ForbiddenCursor));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first + QPoint(50, 60));
    QCOMPARE(list.GetItemCount(), 1);
    QTest::mouseMove(m_view.get(), first + QPoint(50, 0));
    // Over the middle of the line the cursor turns into a pointing hand, and a click removes the
    // distance.
    QCOMPARE(int(m_view->cursor().shape()), int(Qt::PointingHandCursor));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, first + QPoint(50, 0));
    QCOMPARE(list.GetItemCount(), 0);
}

void ViewMouseTest::angleToolPlacesVertexAndArmsWithALabelBesideTheVertex()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolMeasureAngle);
    // A distinct colour for angle labels, read back from the committed record.
    SetTextColor(*m_view, kAnnotationAngle, MakeColorRef(0x01, 0x02, 0x03));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    QCOMPARE(Single().GetSource(), (MRect{0, 0, 256, 256}));
    // The image's corner in client coordinates; at zoom 1, with the source starting at (0, 0), an
    // offset from it equals the image coordinate.
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);

    // Vertex (100, 100), first arm to the right, second arm up: 90 degrees.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, origin + QPoint(100, 100));
    QVERIFY(m_view->Gesture().GetNewAnnotation()
        && m_view->Gesture().GetNewAnnotation()->GetKind() == kAnnotationAngle);
    QTest::mouseMove(m_view.get(), origin + QPoint(150, 100));
    // Both arms follow the cursor until the second click, without a label:
    // there is no angle yet.
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetPoint(1), (MPoint{150, 100}));
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetPoint(2), (MPoint{150, 100}));
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetText(), QString());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, origin + QPoint(150, 100));
    // The second click fixes the first arm, and the gesture now counts two clicks.
    QCOMPARE(m_view->Gesture().GetClickCount(), 2);
    QTest::mouseMove(m_view.get(), origin + QPoint(100, 50));
    // The third click at (100, 50) fixes the second arm, pointing up, and commits the angle.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, origin + QPoint(100, 50));
    QVERIFY(!m_view->Gesture().GetNewAnnotation());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);

    QCOMPARE(list.GetItemCount(), 1);
    const MCAnnotation& angle = *list.Items().back();
    QCOMPARE(angle.GetKind(), int32_t(kAnnotationAngle));
    QCOMPARE(angle.GetPoint(0), (MPoint{100, 100}));
    QCOMPARE(angle.GetPoint(1), (MPoint{150, 100}));
    QCOMPARE(angle.GetPoint(2), (MPoint{100, 50}));
    // The label holds the angle with two decimals and a degree sign.
    QCOMPARE(angle.GetText(), QString::fromUtf8("90.00\u00b0"));
    QCOMPARE(angle.GetColor(), 0x010203u);
    // The arms point right and up, so the label sits left of and below the vertex.
    const MSize extent = angle.GetTextExtent();
    QVERIFY(extent.cx > 0);
    // Offset (100 - extent.cx - 3, 103) puts the label's right edge 3 pixels left of the vertex
    // and its top 3 pixels below it.
    QCOMPARE(angle.GetOffset(), (MPoint{100 - extent.cx - 3, 103}));

    // The move tool drags the end of the first arm: 45 degrees, label in place.
    m_view->SelectMouseTool(kToolMoveAnnotation);
    const MPoint label = angle.GetOffset();
    // Pressing at (151, 99), one pixel off the first arm's end at (150, 100), grabs that point and
    // not the whole angle.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, origin + QPoint(151, 99));
    QVERIFY(m_view->Gesture().Get<MCAnnotationPointDrag>());
    QCOMPARE(m_view->Gesture().Get<MCAnnotationPointDrag>()->nKind, int32_t(kAnnotationAngle));
    // Moving that end to (150, 50) makes the arms (50, -50) and (0, -50), which are 45 degrees
    // apart.
    QTest::mouseMove(m_view.get(), origin + QPoint(150, 50));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, origin + QPoint(150, 50));
    QVERIFY(m_view->Gesture().IsIdle());
    const MCAnnotation& moved = *list.Items().back();
    QCOMPARE(moved.GetPoint(0), (MPoint{100, 100}));
    QCOMPARE(moved.GetPoint(1), (MPoint{150, 50}));
    QCOMPARE(moved.GetText(), QString::fromUtf8("45.00\u00b0"));
    // The label offset stays where it was; only the points and the text change.
    QCOMPARE(moved.GetOffset(), label);
}

void ViewMouseTest::anglesAreMeasuredInMillimetres_data()
{
    // Each row gives a series, the vertex, the two arm ends in image pixels and the expected
    // degrees without the sign.
    QTest::addColumn<QString>("series");
    QTest::addColumn<MPoint>("vertex");
    QTest::addColumn<MPoint>("first");
    QTest::addColumn<MPoint>("second");
    QTest::addColumn<QString>("degrees");
    // aniso: rows 0.5 mm apart, columns 0.25 mm; square: 0.25 mm both ways.
    QTest::newRow("right angle stays right")
        << "aniso" << MPoint{20, 20} << MPoint{40, 20} << MPoint{20, 30} << "90.00";
    // 20 columns and 10 rows are both 5 mm: half a right angle (26.57 in pixels).
    QTest::newRow("equal legs in millimetres")
        << "aniso" << MPoint{20, 20} << MPoint{40, 20} << MPoint{40, 30} << "45.00";
    // 5 mm across, 15 mm up: atan 3 (56.31 in pixels).
    QTest::newRow("three to one") << "aniso" << MPoint{10, 40} << MPoint{50, 40} << MPoint{30, 10} << "71.57";
    // Square pixels give the pixel angle itself: atan(10 / 20) = 26.57 degrees.
    QTest::newRow("square pixels as before")
        << "square" << MPoint{20, 20} << MPoint{40, 20} << MPoint{40, 30} << "26.57";
}

void ViewMouseTest::anglesAreMeasuredInMillimetres()
{
    QFETCH(QString, series);
    QFETCH(MPoint, vertex);
    QFETCH(MPoint, first);
    QFETCH(MPoint, second);
    QFETCH(QString, degrees);
    Load(series);
    m_view->SetViewMode(kViewModeSingleFrame);
    // Zoom 4 makes each image pixel 4 client pixels wide, so a point mapped to the screen and back
    // lands on the same pixel.
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 4.0, true);
    m_view->SelectMouseTool(kToolMeasureAngle);
    // Maps an image point of cell 0 to client coordinates.
    auto at = [this](MPoint p) {
        m_view->Mapping().ImageToScreen(0, &p.x, &p.y);
        return QPoint(p.x, p.y);
    };
    // Vertex first, then the first arm; the second arm only hovers before it is checked.
    ClickAndClick(at(vertex), at(first));
    QTest::mouseMove(m_view.get(), at(second));
    // The pending label already shows the millimetre angle before the last click.
    QCOMPARE(m_view->Gesture().GetNewAnnotation()->GetText(), degrees + QChar(0x00B0));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at(second));
    const MCAnnotation& angle = *m_doc->GetCurrentFrameObject()->Annotations().Items().back();
    QCOMPARE(angle.GetPoint(0), vertex);
    QCOMPARE(angle.GetPoint(1), first);
    QCOMPARE(angle.GetPoint(2), second);
    QCOMPARE(angle.GetText(), degrees + QChar(0x00B0));
}

void ViewMouseTest::moveToolDragsAWholeAnnotationAsOneUndoStep()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolMeasureDistance);
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);
    ClickAndClick(origin + QPoint(20, 100), origin + QPoint(120, 100));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    QCOMPARE(list.GetItemCount(), 1);
    // The record's pointer is kept so the end of the slot can show the earlier snapshot still
    // holds it.
    const MCAnnotation* before = list.Items().back();
    // The snapshot count before the move, to show the drag adds exactly one.
    const int snapshots = list.GetSnapshotCount();

    m_view->SelectMouseTool(kToolMoveAnnotation);
    // Hovering over the middle of the line shows the open hand of a grab.
    QTest::mouseMove(m_view.get(), origin + QPoint(70, 100));
    QCOMPARE(int(m_view->cursor().shape()), int(Qt::OpenHandCursor));
    // Pressing on the line's body, away from its ends, starts a whole-annotation move and takes a
    // drag snapshot.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, origin + QPoint(70, 100));
    QVERIFY(m_view->Gesture().Is<MCAnnotationMove>());
    QVERIFY(m_view->DragSnapshot().HasDragSnapshot());
    QTest::mouseMove(m_view.get(), origin + QPoint(75, 110));
    QTest::mouseMove(m_view.get(), origin + QPoint(80, 120));
    QCOMPARE(before->GetOffset(), (MPoint{10, 20})); // the grabbed record follows
    // A step that would take an end out of the image is refused; the next one
    // is measured from the cursor.
    QTest::mouseMove(m_view.get(), origin + QPoint(250, 120));
    QCOMPARE(before->GetOffset(), (MPoint{10, 20}));
    // The next step counts from (250, 120): (-5, +5) takes the offset from (10, 20) to (5, 25).
    QTest::mouseMove(m_view.get(), origin + QPoint(245, 125));
    QCOMPARE(before->GetOffset(), (MPoint{5, 25}));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, origin + QPoint(245, 125));
    QVERIFY(!m_view->Gesture().Is<MCAnnotationMove>());
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QCOMPARE(m_view->Gesture().GetNewAnnotation(), nullptr);

    // One new snapshot holds the moved record; the previous one keeps the
    // record where it was, for undo.
    QCOMPARE(list.GetSnapshotCount(), snapshots + 1);
    QCOMPARE(list.GetItemCount(), 1);
    const MCAnnotation* after = list.Items().back();
    // The list now holds a new record object with the same id, and the earlier snapshot keeps the
    // old one for undo.
    QVERIFY(after != before);
    QCOMPARE(after->GetId(), before->GetId());
    QCOMPARE(after->GetOffset(), (MPoint{5, 25}));
    // The move is kept as an offset; the stored points stay where they were placed.
    QCOMPARE(after->GetPoint(0), (MPoint{20, 100}));
    // The grabbed record that showed the drag is back at offset (0, 0), as it stands in the
    // earlier snapshot.
    QCOMPARE(before->GetOffset(), (MPoint{0, 0}));
}

void ViewMouseTest::moveToolDragsOneEndOfADistanceInPlace()
{
    Load("s256");
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 2.0, true);
    m_view->Zoom().CentreOnImagePoint({64, 64});
    const MRect src = Single().GetSource();
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);
    // Image point to client point at zoom 2: (x - src.left) * 2 and (y - src.top) * 2 from the
    // image's corner in the cell.
    auto client = [&](int x, int y) { return origin + QPoint((x - src.left) * 2, (y - src.top) * 2); };
    m_view->SelectMouseTool(kToolMeasureDistance);
    // A distance from (40, 60) to (90, 60) in image pixels.
    ClickAndClick(client(40, 60), client(90, 60));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    QCOMPARE(list.GetItemCount(), 1);
    const MCAnnotation* distance = list.Items().back();
    QCOMPARE(distance->GetPoint(1), (MPoint{90, 60}));
    const int snapshots = list.GetSnapshotCount();

    // Grabbed 2 image pixels beside the end, moved by 20 client pixels: 10
    // image pixels at zoom 2, measured from where the drag began.
    m_view->SelectMouseTool(kToolMoveAnnotation);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, client(92, 61));
    QVERIFY(m_view->Gesture().Get<MCAnnotationPointDrag>());
    QCOMPARE(m_view->Gesture().Get<MCAnnotationPointDrag>()->nKind, int32_t(kAnnotationDistance));
    // nPoint 1 is the distance's second end, the one at (90, 60).
    QCOMPARE(m_view->Gesture().Get<MCAnnotationPointDrag>()->nPoint, 1);
    QTest::mouseMove(m_view.get(), client(92, 61) + QPoint(10, 10));
    QTest::mouseMove(m_view.get(), client(92, 61) + QPoint(0, 20));
    // The end keeps the grab's 2-pixel gap from the cursor: it goes from (90, 60) to (90, 70), not
    // to the cursor's (92, 71).
    QCOMPARE(distance->GetPoint(1), (MPoint{90, 70}));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, client(92, 61) + QPoint(0, 20));
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(list.Items().back(), distance); // edited in place, no undo step
    QCOMPARE(list.GetSnapshotCount(), snapshots);
    QCOMPARE(distance->GetPoint(0), (MPoint{40, 60}));
    QCOMPARE(distance->GetPoint(1), (MPoint{90, 70}));
    // The label's angle is recomputed for the line's new direction.
    QCOMPARE(distance->GetFont()->GetAngle(), GetSegmentAngle({40, 60}, {90, 70}));
    // Dragging an end leaves the offset untouched at (0, 0).
    QCOMPARE(distance->GetOffset(), (MPoint{0, 0}));
}

// Without a panoramic line the paraxial and panoramic cells hold no image
// and no list: a text typed there would be lost.
void ViewMouseTest::textToolOpensNoDialogOverAnEmptyLineCell()
{
    Load("square");
    m_view->SelectMouseTool(kToolAnnotationText);
    int runs = 0;
    // The dialog runner replaces the modal run: it counts each call and rejects at once, so
    // nothing blocks.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        ++runs;
        dialog.reject();
        return int(QDialog::Rejected);
    });
    for (uint32_t cell : {kEditCellParaxial, kEditCellPanoramic}) {
        const QPoint pt = Centre(m_view->GetCell(kViewModeEdit, cell)->GetCellRect());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, pt); // activates it
        QCOMPARE(m_view->GetActiveCell(), int(cell));
        QTest::mouseMove(m_view.get(), pt);
        // A second click in the now active, empty cell must not open the dialog.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, pt);
        QCOMPARE(runs, 0);
    }
    // A two-point panoramic line gives the panoramic cell an image and a list.
    MCPanoramicLine line;
    QVERIFY(line.StartLine({10, 10}, {40, 10}));
    QVERIFY(m_doc->GetPanoramicLines().AddCopy(line));
    m_view->Images().RefreshReformattedImages();
    const QPoint pt = Centre(m_view->GetCell(kViewModeEdit, kEditCellPanoramic)->GetCellRect());
    // The panoramic cell is still active from the loop, so a single click there opens the dialog.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, pt);
    QCOMPARE(runs, 1);
}

void ViewMouseTest::textToolAddsTheDialogsAnnotationAtTheClick()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolAnnotationText);
    SetTextColor(*m_view, kAnnotationText, MakeColorRef(0x10, 0x20, 0x30));
    // A 20-point bold style for annotation text, read back from the record.
    SetTextStyle(*m_view, &MCTextStyles::m_nAnnotationFontHeight, 20);
    SetTextStyle(*m_view, &MCTextStyles::m_bAnnotationFontBold, 1);
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();

    // Cancelled: nothing is added.
    int runs = 0;
    // The first runner rejects, so the first click must add nothing.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        ++runs;
        dialog.reject();
        return int(QDialog::Rejected);
    });
    QTest::mouseMove(m_view.get(), origin + QPoint(40, 50));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, origin + QPoint(40, 50));
    QCOMPARE(runs, 1);
    QCOMPARE(list.GetItemCount(), 0);

    QString title;
    qsizetype longest = 0;
    // The second runner fills the dialog as a user would and accepts it.
    m_view->SetDialogRunner([&](QDialog& dialog) {
        auto& add = static_cast<MCDlgAddAnnotation&>(dialog);
        title = add.windowTitle();
        add.TextEdit()->setText(QString(70, QChar('x'))); // cut at 64 characters
        // Records the length the edit kept after the 70-character text.
        longest = add.TextEdit()->text().size();
        add.TextEdit()->setText("Molar 36");
        // Ticking Apply to all asks for a copy on every loaded frame.
        add.ApplyToAllBox()->setChecked(true);
        add.accept();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, origin + QPoint(40, 50));
    QCOMPARE(title, QString("Add Annotation"));
    QCOMPARE(longest, qsizetype(64));
    QCOMPARE(list.GetItemCount(), 1);
    const MCAnnotation& text = *list.Items().back();
    QCOMPARE(text.GetKind(), int32_t(kAnnotationText));
    QCOMPARE(text.GetText(), QString("Molar 36"));
    // At zoom 1 the click's offset (40, 50) from the image's corner becomes the text's image
    // offset.
    QCOMPARE(text.GetOffset(), (MPoint{40, 50}));
    QCOMPARE(text.GetColor(), 0x102030u);
    QCOMPARE(text.GetFontSize(), 20);
    // The bold style shows as font weight 800.
    QCOMPARE(text.GetFont()->GetWeight(), 800);
    // The text rectangle has been measured, so it has a positive extent.
    QVERIFY(text.GetTextRect().right > 0 && text.GetTextRect().bottom > 0);
    // The box was ticked: every loaded frame has a copy with the same id, and
    // the next dialog starts ticked.
    QCOMPARE(m_doc->GetApplyAnnotationsToAll(), 1);
    int copies = 0;
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i) {
        const MCFrame* frame = m_doc->GetSeries().GetFrame(i);
        // Null frames and frames without a layer are skipped; only loaded frames are expected to
        // hold a copy.
        if (!frame || !frame->GetLayer())
            continue;
        QCOMPARE(frame->Annotations().GetItemCount(), 1);
        QCOMPARE(frame->Annotations().Items().back()->GetId(), text.GetId());
        ++copies;
    }
    QVERIFY(copies >= 1);

    // Without a document the dialog ends at once.
    MCDlgAddAnnotation orphan(nullptr, nullptr, m_view->State().Styles());
    QCOMPARE(orphan.exec(), -1);
}

void ViewMouseTest::measurementGoesToAllFramesAndIsDeletedFromOneOnly()
{
    Load("ramp4"); // four frames of 64 x 64
    QVERIFY(m_doc->GetFrameCount() > 1);
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolMeasureDistance);
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);
    // A distance from (10, 30) to (50, 30) in image pixels, since the zoom is 1.
    ClickAndClick(origin + QPoint(10, 30), origin + QPoint(50, 30));
    MCFrame* current = m_doc->GetCurrentFrameObject();
    // Selecting at image point (30, 30), the middle of the line, makes it the annotation the menu
    // commands act on.
    m_view->Annotations().SelectAnnotationAt({30, 30});
    const MCAnnotation* selected = m_view->Annotations().GetSelectedAnnotation();
    QVERIFY(selected);
    const int32_t id = selected->GetId();
    // With more than one frame, adding to all is allowed.
    QVERIFY(m_view->Annotations().CanAddToAll());

    m_view->Annotations().OnAddArrowToAll(); // another kind: nothing
    // Every frame then holds one record with the selected one's id, and no second copy appears on
    // the current frame.
    m_view->Annotations().OnAddMeasurementToAll();
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i) {
        const MCFrame* frame = m_doc->GetSeries().GetFrame(i);
        QCOMPARE(frame->Annotations().GetItemCount(), 1);
        QCOMPARE(frame->Annotations().Items().back()->GetId(), id);
    }

    m_view->Annotations().OnDeleteArrow(); // another kind: nothing
    QCOMPARE(current->Annotations().GetItemCount(), 1);
    // Deleting the measurement removes it from the current frame only.
    m_view->Annotations().OnDeleteMeasurement();
    QCOMPARE(current->Annotations().GetItemCount(), 0);
    for (uint32_t i = 0; i < m_doc->GetFrameCount(); ++i) {
        const MCFrame* frame = m_doc->GetSeries().GetFrame(i);
        // The copies on every other frame stay.
        if (frame != current)
            QCOMPARE(frame->Annotations().GetItemCount(), 1);
    }
}

void ViewMouseTest::rightClickOnAMeasurementOffersItsPopup()
{
    Load("s256");
    ShowSingleFrameAtFullSize();
    m_view->SelectMouseTool(kToolMeasureDistance);
    const QPoint origin(Single().GetDest().left, Single().GetDest().top);
    ClickAndClick(origin + QPoint(20, 100), origin + QPoint(120, 100));
    const MCAnnotationList& list = m_doc->GetCurrentFrameObject()->Annotations();
    QCOMPARE(list.GetItemCount(), 1);

    // Beside the line: no menu.
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, origin + QPoint(70, 160));
    QVERIFY(m_prompt.m_menus.isEmpty());
    // On it: the measurement menu; one frame, so Add to all is disabled.
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, origin + QPoint(70, 100));
    QCOMPARE(m_prompt.m_menus.size(), 1);
    // The recording prompt keeps the menu as a list of items with id, text and enabled state
    // instead of showing it.
    const QList<MPopupItem>& menu = m_prompt.m_menus.back();
    QCOMPARE(menu.size(), 6);
    QCOMPARE(menu[0].m_strText, QString("&Font..."));
    // 32866 is the id the recorded Delete item carries; it is used below to choose Delete.
    QCOMPARE(menu[3].m_nId, 32866);
    QCOMPARE(menu[3].m_strText, QString("&Delete"));
    QVERIFY(menu[3].m_bEnabled);
    QCOMPARE(menu[5].m_strText, QString("&Add to all frames"));
    QVERIFY(!menu[5].m_bEnabled);
    // Showing the menu this time removed nothing.
    QCOMPARE(list.GetItemCount(), 1);

    // Choosing Delete removes it.
    m_prompt.m_nChoice = 32866;
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, origin + QPoint(70, 100));
    // A second menu is recorded, and the Delete it answered with removed the distance.
    QCOMPARE(m_prompt.m_menus.size(), 2);
    QCOMPARE(list.GetItemCount(), 0);
}

// QTEST_MAIN supplies main: it creates the application object Qt Test needs and runs every slot of
// the fixture.
QTEST_MAIN(ViewMouseTest)
#include "viewmouse_qtest.moc"
