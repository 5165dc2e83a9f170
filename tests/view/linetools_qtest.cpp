// The dental line tools of the study view driven by Qt Test mouse and key
// events, offscreen, on a small loaded volume: drawing and finishing the
// panoramic line, Escape, paraxial lines and the edit-lines drag.

#include "ViewSeriesHarness.h"
#include "paint/MCViewLayout.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "support/ViewTestUtil.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/LineGeometry.h"
#include "view/MCViewState.h"
#include "view/PanoramicCommands.h"
#include "view/ViewZoomCommands.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

using namespace halvora::test;

Q_DECLARE_METATYPE(MPoint)

// Readable failure messages of QCOMPARE on points.
char* toString(const MPoint& pt)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pt.x).arg(pt.y));
}

class LineToolsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rubberBandIsClippedToTheCell_data();
    void rubberBandIsClippedToTheCell();
    void clicksDrawAPanoramicLineAndRightClickFinishesIt();
    void escapeDiscardsTheLineBeingDrawn();
    void paraxialToolAddsALineWithItsImage();
    void editLinesDragMovesAPanoramicPoint();
    void shiftGeneratesParaxialsOfTheLastSegment();
    void shiftWithTheMoveEventGeneratesParaxials();
    void shiftKeyAddsAndRemovesParaxialsWithoutAMove();
    void placedShiftParaxialsAreThoseOfGenerate_data();
    void placedShiftParaxialsAreThoseOfGenerate();
    void backspaceTakesTheLastSegmentBack_data();
    void backspaceTakesTheLastSegmentBack();
    void liveParaxialsFollowTheMouse();
    void paraxialsStandAtRightAnglesInMillimetres_data();
    void paraxialsStandAtRightAnglesInMillimetres();

private:
    void Load(const QString& series);
    // The client point of an axial image point in cell 0 of the edit mode.
    QPoint At(int x, int y) const;
    // The edit-lines drag of a segment end that runs; null for none.
    const MCSegmentEndDrag* EndDrag() const { return m_view->Gesture().Get<MCSegmentEndDrag>(); }
    void DrawThreePointLine();

    MCQuietPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void LineToolsTest::init()
{
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
}

void LineToolsTest::cleanup()
{
    StopViewHarness(m_doc, m_view);
}

void LineToolsTest::Load(const QString& series)
{
    QVERIFY(LoadViewSeries(*m_doc, series));
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QCoreApplication::processEvents();
    QCOMPARE(m_view->GetViewMode(), kViewModeEdit);
    QCOMPARE(m_view->GetActiveCell(), 0);
}

QPoint LineToolsTest::At(int x, int y) const
{
    m_view->Mapping().ImageToScreen(0, &x, &y);
    return {x, y};
}

void LineToolsTest::DrawThreePointLine()
{
    m_view->SelectMouseTool(kToolPanoramicLine);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    QTest::mouseMove(m_view.get(), At(30, 40));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(30, 40));
    QTest::mouseMove(m_view.get(), At(50, 12));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(50, 12));
    QTest::mouseMove(m_view.get(), At(50, 12));
}

void LineToolsTest::rubberBandIsClippedToTheCell_data()
{
    QTest::addColumn<MPoint>("anchor");
    QTest::addColumn<MPoint>("cursor");
    QTest::addColumn<MPoint>("expected");
    // The cell is 100..200 on both axes.
    QTest::newRow("inside") << MPoint{150, 150} << MPoint{160, 170} << MPoint{160, 170};
    QTest::newRow("left") << MPoint{150, 150} << MPoint{50, 100} << MPoint{100, 125};
    QTest::newRow("right") << MPoint{150, 150} << MPoint{250, 150} << MPoint{200, 150};
    QTest::newRow("top") << MPoint{150, 150} << MPoint{170, 50} << MPoint{160, 100};
    QTest::newRow("bottom vertical") << MPoint{150, 150} << MPoint{150, 300} << MPoint{150, 200};
    QTest::newRow("corner") << MPoint{150, 150} << MPoint{300, 300} << MPoint{200, 200};
}

void LineToolsTest::rubberBandIsClippedToTheCell()
{
    QFETCH(MPoint, anchor);
    QFETCH(MPoint, cursor);
    QFETCH(MPoint, expected);
    QCOMPARE(ClipRubberBandToRect(anchor, cursor, MRect{100, 100, 200, 200}), expected);
}

void LineToolsTest::clicksDrawAPanoramicLineAndRightClickFinishesIt()
{
    MCBuildStatus status;
    Load("ramp4");
    QCOMPARE(m_view->GetMouseTool(), kToolPanoramicLine);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(m_view->Gesture().GetClickCount(), 1);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments().size(), size_t(1));
    const MCLineSegment& first = *m_view->Gesture().GetDrawnLine()->Segments()[0];
    QCOMPARE(first.GetStart(), (MPoint{10, 10}));
    QCOMPARE(first.GetEnd(), (MPoint{10, 10}));

    // Moving stretches the segment and the panoramic cell follows.
    QTest::mouseMove(m_view.get(), At(30, 40));
    QCOMPARE(first.GetEnd(), (MPoint{30, 40}));
    QVERIFY(m_view->Images().PanoramicImage());
    QVERIFY(m_view->Images().PanoramicBitmap());

    // The second click fixes the end and starts the next segment.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(30, 40));
    QCOMPARE(m_view->Gesture().GetClickCount(), 2);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments().size(), size_t(2));
    QTest::mouseMove(m_view.get(), At(50, 12));
    const MCLineSegment& second = *m_view->Gesture().GetDrawnLine()->Segments()[1];
    QCOMPARE(second.GetEnd(), (MPoint{50, 12}));
    // Clicked where the band ended, the joint is the click's own point.
    QCOMPARE(second.GetStart(), (MPoint{30, 40}));

    // A move outside the cell keeps the band's end on the image border
    QTest::mouseMove(m_view.get(), QPoint(m_view->width() - 2, At(50, 12).y()));
    // (on the line from the last point (30, 40) toward the cursor)
    QCOMPARE(second.GetEnd().x, 63);
    QVERIFY(second.GetEnd().y > 12 && second.GetEnd().y < 40);
    QTest::mouseMove(m_view.get(), At(50, 12));
    QCOMPARE(second.GetEnd(), (MPoint{50, 12}));

    // The right click finishes: the line is the document's current line, the
    // panoramic cell shows its image fitted.
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(50, 12));
    QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(m_view->Gesture().GetClickCount(), 0);
    QCOMPARE(m_view->Gesture().GetDrawnLine(), nullptr);
    const MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    QCOMPARE(lines.GetCount(), int64_t(1));
    const MCPanoramicLine* line = lines.GetCurrent();
    QVERIFY(line);
    QCOMPARE(line->Segments().size(), size_t(2));
    QCOMPARE(line->Segments()[0]->GetStart(), (MPoint{10, 10}));
    QCOMPARE(line->Segments()[0]->GetEnd(), (MPoint{30, 40}));
    QCOMPARE(line->Segments()[1]->GetEnd(), (MPoint{50, 12}));
    QVERIFY(m_view->Images().PanoramicImage());
    QVERIFY(m_view->Images().PanoramicBitmap());
    const MCViewCell& panoramic = *m_view->GetCell(kViewModeEdit, kEditCellPanoramic);
    QCOMPARE(int(panoramic.GetImageWidth()), m_view->Images().PanoramicBitmap()->width());
    QCOMPARE(int(panoramic.GetImageHeight()), m_view->Images().PanoramicBitmap()->height());
    QCOMPARE(panoramic.GetZoom(), m_view->Zoom().GetFitZoom(kViewModeEdit, kEditCellPanoramic));
    // The image is the finished line's own panoramic image.
    const std::unique_ptr<MCImage> expected
        = m_doc->GetSeries().BuildPanoramicImage(const_cast<MCPanoramicLine*>(line), status);
    QVERIFY(expected);
    QCOMPARE(m_view->Images().PanoramicImage()->GetWidth(), expected->GetWidth());
    QCOMPARE(m_view->Images().PanoramicImage()->GetHeight(), expected->GetHeight());
}

void LineToolsTest::escapeDiscardsTheLineBeingDrawn()
{
    Load("ramp4");
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    QTest::mouseMove(m_view.get(), At(30, 40));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(30, 40));
    QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(m_view->Gesture().GetClickCount(), 0);
    QCOMPARE(m_view->Gesture().GetDrawnLine(), nullptr);
    QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(0));
    QVERIFY(!m_view->Images().PanoramicImage());
    // A right click afterwards finishes nothing.
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(30, 40));
    QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(0));
}

void LineToolsTest::paraxialToolAddsALineWithItsImage()
{
    Load("ramp4");
    DrawThreePointLine();
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(50, 12));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    QVERIFY(line);
    const int64_t before = line->Paraxials().GetCount();

    m_view->SelectMouseTool(kToolParaxialLine);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(20, 30));
    QVERIFY(m_view->Gesture().IsDrawingParaxial());
    QTest::mouseMove(m_view.get(), At(40, 20));
    QVERIFY(m_view->Images().ParaxialImage());
    // The release of the first click does not end the drawing.
    QVERIFY(m_view->Gesture().IsDrawingParaxial());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(40, 20));
    QVERIFY(!m_view->Gesture().IsDrawingParaxial());
    QCOMPARE(line->Paraxials().GetCount(), before + 1);
    const MCLineSegment* added = line->Paraxials().GetCurrent();
    QVERIFY(added);
    QCOMPARE(added->GetStart(), (MPoint{20, 30}));
    QCOMPARE(added->GetEnd(), (MPoint{40, 20}));
    QVERIFY(m_view->Images().ParaxialBitmap());
    const MCViewCell& paraxial = *m_view->GetCell(kViewModeEdit, kEditCellParaxial);
    QCOMPARE(int(paraxial.GetImageWidth()), m_view->Images().ParaxialBitmap()->width());

    // The edit-lines tool drags its end; the other end stays.
    m_view->SelectMouseTool(kToolEditLines);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(41, 21));
    QVERIFY(EndDrag() && EndDrag()->bParaxial);
    QCOMPARE(EndDrag()->nEnd, 1);
    QTest::mouseMove(m_view.get(), At(45, 26));
    QCOMPARE(added->GetStart(), (MPoint{20, 30}));
    QCOMPARE(added->GetEnd(), (MPoint{45, 26}));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(45, 26));
    QVERIFY(m_view->Gesture().IsIdle());
}

void LineToolsTest::editLinesDragMovesAPanoramicPoint()
{
    Load("ramp4");
    DrawThreePointLine();
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(50, 12));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    QVERIFY(line);
    const int panoramicWidth = m_view->Images().PanoramicImage()->GetWidth();

    m_view->SelectMouseTool(kToolEditLines);
    // The joint between the two segments: the first segment's end wins.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(31, 41));
    QVERIFY(EndDrag() && !EndDrag()->bParaxial);
    QCOMPARE(EndDrag()->nEnd, 1);
    QCOMPARE(EndDrag()->nSegment, int64_t(0));
    QTest::mouseMove(m_view.get(), At(30, 55));
    QCOMPARE(line->Segments()[0]->GetEnd(), (MPoint{30, 55}));
    QCOMPARE(line->Segments()[1]->GetStart(), (MPoint{30, 55}));
    QCOMPARE(line->Segments()[0]->GetStart(), (MPoint{10, 10}));
    QVERIFY(m_view->Images().PanoramicImage()->GetWidth() != panoramicWidth);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(30, 55));
    QVERIFY(m_view->Gesture().IsIdle());

    // A press away from every point grabs nothing.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(5, 60));
    QVERIFY(!EndDrag());
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(5, 60));
}

// Paraxials at 0, 4, 8, ... pixels along a line's only segment, square pixels.
static int64_t ParaxialsEvery4Pixels(const MCLineSegment& segment)
{
    const double length = std::hypot(
        double(segment.GetEnd().x - segment.GetStart().x), double(segment.GetEnd().y - segment.GetStart().y));
    return int64_t(std::floor(length / 4.0)) + 1;
}

void LineToolsTest::shiftGeneratesParaxialsOfTheLastSegment()
{
    Load("ramp4");
    QCOMPARE(m_view->PanoramicCommands().ParaxialDistance(), 4);
    QCOMPARE(m_view->PanoramicCommands().ParaxialLength(), 100);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    // Shift held while the band moves: the move carries it.
    QTest::keyPress(m_view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    QVERIFY(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    m_view->OnMouseMove(MPoint{At(30, 40).x(), At(30, 40).y()}, Qt::ShiftModifier);
    const MCLineSegment& segment = *m_view->Gesture().GetDrawnLine()->Segments()[0];
    // One paraxial every 4 pixels of the segment's length (not of its raster
    // points, which a slanted segment has fewer of).
    const int64_t expected = ParaxialsEvery4Pixels(segment);
    QCOMPARE(expected, int64_t(10)); // 36.06 pixels long, 31 raster points
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), expected);
    QVERIFY(m_view->Images().ParaxialImage());

    // Released: the last segment's paraxials go and the paraxial cell empties.
    QTest::keyRelease(m_view.get(), Qt::Key_Shift, Qt::NoModifier);
    m_view->OnMouseMove(MPoint{At(30, 40).x(), At(30, 40).y()});
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), int64_t(0));
    QVERIFY(!m_view->Images().ParaxialImage());
    QVERIFY(!m_view->Images().ParaxialBitmap());
}

// Shift comes with the move events only; the keyboard does not hold it.
void LineToolsTest::shiftWithTheMoveEventGeneratesParaxials()
{
    Load("ramp4");
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    auto move = [this](Qt::KeyboardModifiers modifiers) {
        const QPoint to = At(30, 40);
        QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(m_view->mapToGlobal(to)), Qt::NoButton,
            Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(m_view.get(), &event);
    };
    move(Qt::ShiftModifier);
    QVERIFY(!QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
    const MCLineSegment& segment = *m_view->Gesture().GetDrawnLine()->Segments()[0];
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), ParaxialsEvery4Pixels(segment));
    QVERIFY(m_view->Images().ParaxialImage());
    move(Qt::NoModifier);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), int64_t(0));
    QVERIFY(!m_view->Images().ParaxialImage());
}

void LineToolsTest::shiftKeyAddsAndRemovesParaxialsWithoutAMove()
{
    Load("ramp4");
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(10, 10));
    QTest::mouseMove(m_view.get(), At(30, 40));
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), int64_t(0));
    const MCLineSegment& segment = *m_view->Gesture().GetDrawnLine()->Segments()[0];
    const int64_t expected = ParaxialsEvery4Pixels(segment);

    // Shift down: the last segment gets its paraxials at once, the paraxial
    // cell shows the current one.
    QTest::keyPress(m_view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    QVERIFY(m_view->Gesture().Get<MCPanoramicDrawing>()->bShiftDown);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), expected);
    QVERIFY(m_view->Images().ParaxialImage());
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments()[0]->GetEnd(), (MPoint{30, 40}));

    // The key's auto-repeat rebuilds nothing.
    m_view->Gesture().Get<MCPanoramicDrawing>()->pLine->Paraxials().Clear();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
    QCoreApplication::sendEvent(m_view.get(), &repeat);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), int64_t(0));

    // Shift up (reported with Shift still among the modifiers): they go again.
    QTest::keyRelease(m_view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    QVERIFY(!m_view->Gesture().Get<MCPanoramicDrawing>()->bShiftDown);
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Paraxials().GetCount(), int64_t(0));
    QVERIFY(!m_view->Images().ParaxialImage());
    QVERIFY(!m_view->Images().ParaxialBitmap());
}

void LineToolsTest::placedShiftParaxialsAreThoseOfGenerate_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<bool>("continued"); // the last two segments drawn as a continuation
    QTest::newRow("0.25 mm square") << "sq256" << false;
    QTest::newRow("rows 0.5 mm, columns 0.25 mm") << "tall256" << false;
    QTest::newRow("rows 0.25 mm, columns 0.5 mm") << "wide256" << false;
    QTest::newRow("0.25 mm square, continued") << "sq256" << true;
}

// An arch drawn click by click with Shift held, paraxials every millimetre,
// but for its third segment: once placed, its paraxials are exactly those
// Generate Paraxials gives its segments (the line placed in the document
// starts each segment at the raster point after the previous end, where the
// drawn one shared the joint), and the third segment has none.
void LineToolsTest::placedShiftParaxialsAreThoseOfGenerate()
{
    QFETCH(QString, series);
    QFETCH(bool, continued);
    Load(series);
    const MPoint corners[] = {{40, 200}, {60, 120}, {100, 70}, {156, 70}, {196, 120}, {216, 200}};
    const auto client = [this](MPoint p) { return MPoint{At(p.x, p.y).x(), At(p.x, p.y).y()}; };
    const auto drawTo = [&](MPoint from, MPoint to, Qt::KeyboardModifiers modifiers) {
        for (int k = 1; k <= 4; ++k)
            m_view->OnMouseMove(
                client({from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4}), modifiers);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, modifiers, At(to.x, to.y));
    };
    const int last = continued ? 3 : 5;
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, At(corners[0].x, corners[0].y));
    for (int i = 1; i <= last; ++i)
        drawTo(corners[i - 1], corners[i], i == 3 ? Qt::NoModifier : Qt::ShiftModifier);
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(corners[last].x, corners[last].y));
    if (continued) {
        m_prompt.m_nChoice = 32872; // Continue Panoramic Line
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(corners[0].x, corners[0].y));
        QVERIFY(m_view->Gesture().IsDrawingPanoramic());
        for (int i = 4; i <= 5; ++i)
            drawTo(corners[i - 1], corners[i], Qt::ShiftModifier);
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(corners[5].x, corners[5].y));
    }
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(1));
    const MCPanoramicLine& placed = *m_doc->GetCurrentPanoramicLine();
    QCOMPARE(placed.Segments().back()->GetEnd(), corners[5]);

    MCPanoramicLine generated(placed);
    generated.Paraxials().Clear();
    for (size_t i = 0; i < generated.Segments().size(); ++i) {
        if (i != 2)
            m_doc->GenerateParaxialLines(generated, generated.Segments()[i].get(),
                m_view->PanoramicCommands().ParaxialDistance(), m_view->PanoramicCommands().ParaxialLength());
    }
    QVERIFY(generated.Paraxials().GetCount() > 50);
    QCOMPARE(placed.Paraxials().GetCount(), generated.Paraxials().GetCount());
    for (int64_t k = 0; k < placed.Paraxials().GetCount(); ++k) {
        const MCLineSegment& a = *placed.Paraxials().At(k);
        const MCLineSegment& b = *generated.Paraxials().At(k);
        QCOMPARE(a.GetOwnerSegment(), b.GetOwnerSegment());
        QCOMPARE(a.GetStart(), b.GetStart());
        QCOMPARE(a.GetEnd(), b.GetEnd());
    }
    QVERIFY(placed.Paraxials().GetCurrent());
}

void LineToolsTest::backspaceTakesTheLastSegmentBack_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("three segments") << 3;
    QTest::newRow("one segment") << 1;
}

void LineToolsTest::backspaceTakesTheLastSegmentBack()
{
    MCBuildStatus status;
    QFETCH(int, points);
    Load("ramp4");
    // A finished line first: a cancelled drawing shows it again.
    DrawThreePointLine();
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(50, 12));
    const MCPanoramicLine* finished = m_doc->GetCurrentPanoramicLine();
    QVERIFY(finished);

    const MPoint clicks[] = {{8, 50}, {20, 30}, {40, 30}, {55, 45}};
    for (int i = 0; i < points; ++i) {
        QTest::mouseMove(m_view.get(), At(clicks[i].x, clicks[i].y));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(clicks[i].x, clicks[i].y));
    }
    const size_t segments = size_t(points); // every click opens a segment
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments().size(), segments);
    const MPoint previousStart
        = m_view->Gesture().GetDrawnLine()->Segments()[segments > 1 ? segments - 2 : 0]->GetStart();
    QTest::mouseMove(m_view.get(), At(60, 20));
    QTest::keyClick(m_view.get(), Qt::Key_Backspace);
    if (segments > 1) {
        QVERIFY(m_view->Gesture().IsDrawingPanoramic());
        QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments().size(), segments - 1);
        // The band follows the cursor from the new last segment's start.
        const MCLineSegment& last = *m_view->Gesture().GetDrawnLine()->Segments().back();
        QCOMPARE(last.GetStart(), previousStart);
        QCOMPARE(last.GetEnd(), (MPoint{60, 20}));
        QTest::mouseMove(m_view.get(), At(50, 50));
        QCOMPARE(last.GetEnd(), (MPoint{50, 50}));
    } else {
        // One segment: the drawing is cancelled as Escape does it.
        QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
        QCOMPARE(m_view->Gesture().GetClickCount(), 0);
        QCOMPARE(m_view->Gesture().GetDrawnLine(), nullptr);
        QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(1));
        const std::unique_ptr<MCImage> expected
            = m_doc->GetSeries().BuildPanoramicImage(const_cast<MCPanoramicLine*>(finished), status);
        QVERIFY(m_view->Images().PanoramicImage());
        QCOMPARE(m_view->Images().PanoramicImage()->GetWidth(), expected->GetWidth());
    }
    QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(1));
}

void LineToolsTest::liveParaxialsFollowTheMouse()
{
    Load("ramp4");
    DrawThreePointLine();
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(50, 12));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    QVERIFY(line);

    // The finished line has its vertical live paraxial across its first point,
    // with its image; asking again changes nothing.
    QVERIFY(line->GetLiveParaxial());
    const MCLineSegment* live = line->GetLiveParaxial();
    QVERIFY(
        std::find(live->GetPath().begin(), live->GetPath().end(), MPoint{10, 10}) != live->GetPath().end());
    QVERIFY(m_view->Images().LiveParaxialImage());
    QVERIFY(m_view->Images().LiveParaxialBitmap());
    m_view->PanoramicCommands().StartVerticalLiveParaxial();
    QCOMPARE(line->GetLiveParaxial(), live);

    // The vertical live paraxial is dragged by its middle point along the line.
    m_view->SelectMouseTool(kToolVerticalLiveParaxial);
    const std::vector<MPoint> path = line->GetLiveParaxial()->GetPath();
    const MPoint handle = path[path.size() / 2];
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(handle.x + 2, handle.y - 2));
    QVERIFY(m_view->Gesture().Is<MCLiveParaxialDrag>());
    QTest::mouseMove(m_view.get(), At(30, 40));
    // It now crosses the line at the raster point nearest the cursor.
    const std::vector<MPoint>& moved = line->GetLiveParaxial()->GetPath();
    QVERIFY(std::any_of(moved.begin(), moved.end(),
        [](MPoint p) { return std::abs(p.x - 30) <= 1 && std::abs(p.y - 40) <= 1; }));
    QVERIFY(moved.front() != path.front());
    QVERIFY(m_view->Images().ParaxialImage());
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(30, 40));
    QVERIFY(!m_view->Gesture().Is<MCLiveParaxialDrag>());

    // The angular live paraxial stays live over the release until Escape.
    m_view->SelectMouseTool(kToolAngularLiveParaxial);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(8, 30));
    QVERIFY(m_view->Gesture().IsAngularParaxialLive());
    QTest::mouseMove(m_view.get(), At(45, 30));
    QVERIFY(line->GetAngularParaxial());
    QVERIFY(m_view->Images().ParaxialImage());
    QVERIFY(m_view->Gesture().IsAngularParaxialLive());
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(!m_view->Gesture().IsAngularParaxialLive());
    QCOMPARE(m_view->Gesture().GetClickCount(), 0);
}

void LineToolsTest::paraxialsStandAtRightAnglesInMillimetres_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<double>("row"); // mm between rows
    QTest::addColumn<double>("column"); // mm between columns
    QTest::addColumn<int>("angle"); // of the segment in mm, counter-clockwise
    QTest::addColumn<QString>("kind");
    for (const auto& [series, row, column] : {std::tuple{"tallpx", 0.5, 0.25},
             std::tuple{"widepx", 0.25, 0.5}, std::tuple{"squarepx", 0.25, 0.25}})
        for (const int angle : {0, 30, 45, 90})
            for (const char* kind : {"generated", "Shift", "live"})
                QTest::addRow("%s, %d degrees, %s", series, angle, kind)
                    << QString::fromLatin1(series) << row << column << angle << QString::fromLatin1(kind);
}

// A paraxial is a cross-section at right angles to the arch in the patient:
// on pixels of either shape the generated, the Shift-drawn and the live
// paraxials stand at 90 degrees to their segment in millimetres and are as
// long as set, in pixels of the finer spacing.
void LineToolsTest::paraxialsStandAtRightAnglesInMillimetres()
{
    QFETCH(QString, series);
    QFETCH(double, row);
    QFETCH(double, column);
    QFETCH(int, angle);
    QFETCH(QString, kind);
    Load(series);
    // A segment of 12 mm through the middle of the 160 x 160 image, a little
    // apart for each kind (no click makes a double click with the last row's).
    const int centre = 80 + 8 * int(QStringList{"generated", "Shift", "live"}.indexOf(kind));
    const double t = angle * std::numbers::pi / 180.0;
    const int hx = int(std::lround(6.0 * std::cos(t) / column)),
              hy = int(std::lround(6.0 * std::sin(t) / row));
    const MPoint a{centre - hx, centre + hy}, b{centre + hx, centre - hy};
    const double lengthMm = m_view->PanoramicCommands().ParaxialLength() * std::min(row, column);

    auto check = [&](const MCLineSegment& segment, const MCLineSegment& paraxial) {
        const double sx = (segment.GetEnd().x - segment.GetStart().x) * column;
        const double sy = (segment.GetEnd().y - segment.GetStart().y) * row;
        const double px = (paraxial.GetEnd().x - paraxial.GetStart().x) * column;
        const double py = (paraxial.GetEnd().y - paraxial.GetStart().y) * row;
        const double between = std::acos((sx * px + sy * py) / std::hypot(sx, sy) / std::hypot(px, py))
            * 180.0 / std::numbers::pi;
        QVERIFY2(std::abs(between - 90.0) <= 1.0, qPrintable(QStringLiteral("%1 degrees").arg(between)));
        QVERIFY2(std::abs(std::hypot(px, py) - lengthMm) <= std::hypot(row, column),
            qPrintable(QStringLiteral("%1 mm").arg(std::hypot(px, py))));
    };

    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(a.x, a.y));
    QTest::mouseMove(m_view.get(), At(b.x, b.y));
    if (kind == "Shift") {
        QTest::keyPress(m_view.get(), Qt::Key_Shift, Qt::ShiftModifier);
        const MCPanoramicLine& drawn = *m_view->Gesture().GetDrawnLine();
        QVERIFY(drawn.Paraxials().GetCount() >= 2);
        for (const auto& paraxial : drawn.Paraxials().Items())
            check(*drawn.Segments().back(), *paraxial);
        QTest::keyRelease(m_view.get(), Qt::Key_Shift, Qt::NoModifier);
        return;
    }
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(b.x, b.y));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    QVERIFY(line);
    const MCLineSegment& segment = *line->Segments().front();
    if (kind == "generated") {
        m_prompt.m_nChoice = 32877; // Generate Paraxials In Selected Segment
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(segment.GetStart().x, segment.GetStart().y));
        QVERIFY(line->Paraxials().GetCount() >= 2);
        for (const auto& paraxial : line->Paraxials().Items())
            check(segment, *paraxial);
        return;
    }
    // The live paraxial at the line's start, then dragged to its middle.
    QVERIFY(line->GetLiveParaxial());
    check(segment, *line->GetLiveParaxial());
    m_view->SelectMouseTool(kToolVerticalLiveParaxial);
    const std::vector<MPoint> path = line->GetLiveParaxial()->GetPath();
    const MPoint handle = path[path.size() / 2];
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(handle.x, handle.y));
    QTest::mouseMove(m_view.get(), At(centre, centre));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, At(centre, centre));
    QVERIFY(line->GetLiveParaxial()->GetPath() != path);
    check(segment, *line->GetLiveParaxial());
}

QTEST_MAIN(LineToolsTest)
#include "linetools_qtest.moc"
