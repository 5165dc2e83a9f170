// What a user meets first on a loaded study, through the real main frame
// offscreen: the View > Zoom commands and their toolbar, the caption that
// names the study, the four-frame page right after a load and the annotations
// on its frames, and a measurement that stays when another tool is chosen.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "dicom/CDicomHeader.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/ViewMapping.h"
#include "study/CDicomDir.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/CommandIds.h"
#include "view/ViewZoomCommands.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace halvora::test;

namespace {

// A zoom as the Zoom combo shows it: in percent with two decimals in the
// user's locale, without group separators (a fit zoom may pass 1000 %).
QString PercentText(double zoom)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(zoom * 100.0, 'f', 2) + QStringLiteral(" %");
}

// The fit zooms as the zoom commands define them, from the cell's rectangle
// and image size.
double Truncated3(double value)
{
    return std::trunc(value * 1000.0) / 1000.0;
}

double ExpectedZoom(const MCViewCell& cell, int command, double before)
{
    const double W = cell.GetCellRect().right - cell.GetCellRect().left;
    const double H = cell.GetCellRect().bottom - cell.GetCellRect().top;
    const double w = cell.GetImageWidth(), h = cell.GetImageHeight();
    const bool empty = w == 0 || h == 0;
    switch (command) {
    case kCmdZoomActualSize:
        return 1.0;
    case kCmdZoomIn:
        return std::clamp(before + 0.2, 0.2, 8.0);
    case kCmdZoomOut:
        return std::clamp(before - 0.2, 0.2, 8.0);
    case kCmdZoomFitOnScreen:
        return empty ? 1.0 : std::min(Truncated3((W - 4) / w), Truncated3((H - 4) / h));
    case kCmdZoomFitWidth:
        return empty ? 1.0 : Truncated3((W + 1) / w);
    default:
        return empty ? 1.0 : Truncated3((H + 1) / h);
    }
}

// How the creation of a shape ends besides its last click.
enum class Ending { kToolChanged, kOtherCell, kViewMode, kEscape };

const int kZoomIds[]
    = {kCmdZoomActualSize, kCmdZoomIn, kCmdZoomOut, kCmdZoomFitOnScreen, kCmdZoomFitWidth, kCmdZoomFitHeight};

} // namespace

class ViewCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_fixture.SetUp());
        QVERIFY(m_fixture.StartApp());
    }
    void cleanup() { m_fixture.TearDown(); }

    void zoomCommandsAreGreyedUntilAnImageIsShown()
    {
        CMainFrame* frame = m_fixture.Frame();
        const QToolBar* zoomBar = frame->Toolbars()[2];
        for (int id : kZoomIds) {
            QAction* action = frame->Commands().Action(id);
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
            QVERIFY(zoomBar->actions().contains(action));
        }
        // No series: the application's name alone.
        QCOMPARE(frame->windowTitle(), QStringLiteral("Halvora"));
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        for (int id : kZoomIds)
            QVERIFY(frame->Commands().Action(id)->isEnabled());
    }

    void zoomCommandsGiveEveryCellTheirZoom_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("edit") << int(kViewModeEdit);
        QTest::newRow("single frame") << int(kViewModeSingleFrame);
        QTest::newRow("four frames") << int(kViewModeFourFrames);
    }
    void zoomCommandsGiveEveryCellTheirZoom()
    {
        QFETCH(int, mode);
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CMainFrame* frame = m_fixture.Frame();
        CHalvoraView* view = m_fixture.App()->GetView();
        view->SetViewMode(ViewMode(mode));
        const uint32_t cells = view->GetCellCount();
        QVERIFY(cells >= 1);
        // Twice Zoom In and Zoom Out, to see the step from a zoom of their own.
        for (int id : {kCmdZoomActualSize, kCmdZoomIn, kCmdZoomIn, kCmdZoomOut, kCmdZoomFitWidth, kCmdZoomOut,
                 kCmdZoomFitHeight, kCmdZoomFitOnScreen}) {
            QList<double> before;
            for (uint32_t i = 0; i < cells; ++i)
                before << view->Zoom().GetCellZoom(ViewMode(mode), i);
            frame->Commands().Action(id)->trigger();
            for (uint32_t i = 0; i < cells; ++i) {
                const MCViewCell* cell = view->GetCell(ViewMode(mode), i);
                QVERIFY(cell);
                const double expected = ExpectedZoom(*cell, id, before[int(i)]);
                QVERIFY2(std::abs(view->Zoom().GetCellZoom(ViewMode(mode), i) - expected) < 1e-9,
                    qPrintable(QStringLiteral("command %1, cell %2: %3, expected %4")
                                   .arg(id)
                                   .arg(i)
                                   .arg(view->Zoom().GetCellZoom(ViewMode(mode), i))
                                   .arg(expected)));
            }
            // The Zoom combo shows the active cell's zoom.
            QCOMPARE(frame->GetZoomCombo()->currentText(), PercentText(view->Zoom().GetActiveCellZoom()));
        }
    }

    void fitOnScreenAfterAChosenZoomFitsAgain()
    {
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CMainFrame* frame = m_fixture.Frame();
        CHalvoraView* view = m_fixture.App()->GetView();
        const double fit = view->Zoom().GetCellZoom(kViewModeEdit, 0);
        QCOMPARE(fit, view->Zoom().GetFitZoom(kViewModeEdit, 0));
        frame->GetZoomCombo()->setCurrentIndex(frame->GetZoomCombo()->findText(PercentText(8.0)));
        QCOMPARE(view->Zoom().GetCellZoom(kViewModeEdit, 0), 8.0);
        frame->Commands().Action(kCmdZoomFitOnScreen)->trigger();
        QCOMPARE(view->Zoom().GetCellZoom(kViewModeEdit, 0), fit);
        QCOMPARE(frame->GetZoomCombo()->currentText(), PercentText(fit));
    }

    // The caption is the application title and the document's title: the
    // patient's name, then the series description (or else the study's).
    void captionNamesTheLoadedStudy()
    {
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        // The DICOMDIR's series record has no description.
        const QString title = QStringLiteral("Sample^Patient - Synthetic CBCT mandible");
        QCOMPARE(m_fixture.App()->GetDocument()->GetTitle(), title);
        QCOMPARE(m_fixture.Frame()->windowTitle(), QStringLiteral("Halvora - ") + title);

        // A load that fails after the shown series was closed (images without
        // pixel data) leaves no series: the caption names no patient.
        CDicomHeader dicomdir;
        const QString path = PydicomFile("test_files/dicomdirtests/TINY_ALPHA/DICOMDIR");
        QVERIFY(dicomdir.OpenDirectory(path));
        CDicomDir tree;
        tree.LoadFromDicomdir(QFileInfo(path).path(), dicomdir);
        QVERIFY(!m_fixture.App()->GetDocument()->LoadSeries(std::move(tree), 0, 0, 0));
        QCOMPARE(m_fixture.App()->GetDocument()->GetFrameCount(), 0u);
        QCOMPARE(m_fixture.Frame()->windowTitle(), QStringLiteral("Halvora"));
    }

    // The sample study browsed to its last page of four frames; then File >
    // Open File(s)... on every file of pydicom's test_files folder and its MR
    // series opened: every cell of the page shows its own frame at once.
    void fourFramesRightAfterALoadShowEachFrame()
    {
        CMainFrame* frame = m_fixture.Frame();
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        QVERIFY(frame->Commands().Execute(kCmdViewModeFourFrames));
        QVERIFY(frame->Commands().Execute(kCmdLastFrame));

        const QDir folder(PydicomFile("test_files"));
        QStringList files;
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
            files << folder.filePath(name);
        QVERIFY(m_fixture.OpenSeriesOfFiles(files, QStringLiteral("(MR, "), Qt::MatchContains));
        CHalvoraDoc* doc = m_fixture.App()->GetDocument();
        QVERIFY(doc->GetFrameCount() >= 4);
        CHalvoraView* view = m_fixture.App()->GetView();
        QCOMPARE(view->GetViewMode(), kViewModeFourFrames);
        const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int32_t first = -1, count = 0;
        QVERIFY(view->GetFourFramePage(first, count));
        QCOMPARE(count, 4);
        for (int i = 0; i < count; ++i) {
            const MCViewCell* cell = view->GetCell(kViewModeFourFrames, uint32_t(i));
            QVERIFY(cell && cell->HasImage());
            const uint32_t position = uint32_t(first + i);
            const QImage* bitmap = doc->GetSeries().GetFrameBitmap(position, true);
            QVERIFY2(bitmap, qPrintable(QStringLiteral("no bitmap at position %1").arg(position)));
            // The centre pixel of each image pixel's square shows that pixel.
            int matching = 0, compared = 0;
            const double z = cell->GetZoom();
            for (int y = cell->GetSource().top; y < cell->GetSource().bottom; y += 4)
                for (int x = cell->GetSource().left; x < cell->GetSource().right; x += 4) {
                    const MPoint p = ImageToScreen(*cell, {x, y});
                    const int sx = p.x + int(z / 2), sy = p.y + int(z / 2);
                    if (sx >= cell->GetDest().right || sy >= cell->GetDest().bottom)
                        continue;
                    ++compared;
                    matching += grab.pixel(sx, sy) == (bitmap->pixel(x, y) | 0xFF000000) ? 1 : 0;
                }
            // Corner texts may cover a few pixels.
            QVERIFY2(compared > 100 && matching > compared * 9 / 10,
                qPrintable(QStringLiteral("cell %1: %2 of %3 pixels").arg(i).arg(matching).arg(compared)));
        }
    }

    // A shape drawn with press, drag and release stays when the user goes on
    // to something else; Escape still cancels it, and a shape with no extent
    // is not kept.
    void aShapeBeingDrawnIsKeptWhenTheUserMovesOn_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("secondArm"); // the angle's second click made
        QTest::addColumn<QPoint>("drag"); // from the first point
        QTest::addColumn<int>("kept"); // the annotation kind kept, 0 none
        const int distance = kCmdToolMeasureDistance, arrow = kCmdToolAnnotationArrow;
        const int angle = kCmdToolMeasureAngle;
        const QPoint drag(40, 25);
        QTest::newRow("distance, another tool")
            << distance << int(Ending::kToolChanged) << false << drag << int(kAnnotationDistance);
        QTest::newRow("arrow, another tool")
            << arrow << int(Ending::kToolChanged) << false << drag << int(kAnnotationArrow);
        QTest::newRow("distance, another cell")
            << distance << int(Ending::kOtherCell) << false << drag << int(kAnnotationDistance);
        QTest::newRow("arrow, another view mode")
            << arrow << int(Ending::kViewMode) << false << drag << int(kAnnotationArrow);
        QTest::newRow("angle with both arms, another tool")
            << angle << int(Ending::kToolChanged) << true << drag << int(kAnnotationAngle);
        QTest::newRow("angle with one arm, another tool")
            << angle << int(Ending::kToolChanged) << false << drag << 0;
        QTest::newRow("distance, Escape") << distance << int(Ending::kEscape) << false << drag << 0;
        QTest::newRow("arrow, Escape") << arrow << int(Ending::kEscape) << false << drag << 0;
        QTest::newRow("distance without length, another tool")
            << distance << int(Ending::kToolChanged) << false << QPoint(0, 0) << 0;
    }
    void aShapeBeingDrawnIsKeptWhenTheUserMovesOn()
    {
        QFETCH(int, tool);
        QFETCH(int, ending);
        QFETCH(bool, secondArm);
        QFETCH(QPoint, drag);
        QFETCH(int, kept);
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CMainFrame* frame = m_fixture.Frame();
        CHalvoraView* view = m_fixture.App()->GetView();
        CHalvoraDoc* doc = m_fixture.App()->GetDocument();
        QVERIFY(frame->Commands().Execute(tool));
        const MRect& dest = view->GetCell(kViewModeEdit, kEditCellAxial)->GetDest();
        const QPoint a(dest.left + 20, dest.top + 20);
        const QPoint b = a + drag;
        const QPoint c = a + QPoint(-10, 35); // the angle's second arm

        QTest::mousePress(view, Qt::LeftButton, {}, a);
        QTest::mouseMove(view, b);
        QTest::mouseRelease(view, Qt::LeftButton, {}, b);
        if (secondArm) {
            QTest::mouseClick(view, Qt::LeftButton, {}, b);
            QTest::mouseMove(view, c);
        }
        MCFrame* current = doc->GetCurrentFrameObject();
        QVERIFY(current);
        const size_t before = current->Annotations().Items().size();

        switch (Ending(ending)) {
        case Ending::kToolChanged:
            QVERIFY(frame->Commands().Execute(kCmdToolPan));
            break;
        case Ending::kOtherCell: {
            const MRect& other = view->GetCell(kViewModeEdit, kEditCellPanoramic)->GetCellRect();
            QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(other.left + 5, other.top + 5));
            QCOMPARE(view->GetActiveCell(), int(kEditCellPanoramic));
            break;
        }
        case Ending::kViewMode:
            QVERIFY(frame->Commands().Execute(kCmdViewModeSingleFrame));
            break;
        case Ending::kEscape:
            QTest::keyClick(view, Qt::Key_Escape);
            break;
        }
        QVERIFY(!view->Gesture().GetNewAnnotation());
        const auto items = current->Annotations().Items();
        QCOMPARE(items.size(), before + (kept ? 1 : 0));
        if (!kept)
            return;
        const MCAnnotation* added = items.back();
        QCOMPARE(added->GetKind(), kept);
        // Where the user put its points, in image pixels of the axial cell.
        const auto image = [view](QPoint p) {
            MPoint m{p.x(), p.y()};
            view->SetViewMode(kViewModeEdit);
            view->Mapping().ScreenToImage(kEditCellAxial, &m);
            return m;
        };
        const MPoint pa = image(a), pb = image(b);
        QCOMPARE(added->GetPoint(0).x, pa.x);
        QCOMPARE(added->GetPoint(0).y, pa.y);
        QCOMPARE(added->GetPoint(1).x, pb.x);
        QCOMPARE(added->GetPoint(1).y, pb.y);
        if (kept == kAnnotationAngle) {
            const MPoint pc = image(c);
            QCOMPARE(added->GetPoint(2).x, pc.x);
            QCOMPARE(added->GetPoint(2).y, pc.y);
            QVERIFY(added->GetText().endsWith(QChar(0x00B0)));
        }
    }

    // Every cell of the four-frame page shows a frame with its annotations:
    // a click makes its frame the current one, the annotation tools then put
    // their shapes on that frame, and a right click selects them there. The
    // paraxial and panoramic lines' lists are left alone.
    void fourFramePageAnnotatesTheFrameOfEachCell_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("cell");
        for (int cell = 0; cell < 4; ++cell) {
            QTest::addRow("arrow, cell %d", cell) << int(kCmdToolAnnotationArrow) << cell;
            QTest::addRow("distance, cell %d", cell) << int(kCmdToolMeasureDistance) << cell;
        }
    }
    void fourFramePageAnnotatesTheFrameOfEachCell()
    {
        QFETCH(int, tool);
        QFETCH(int, cell);
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CMainFrame* frame = m_fixture.Frame();
        CHalvoraView* view = m_fixture.App()->GetView();
        CHalvoraDoc* doc = m_fixture.App()->GetDocument();
        // A panoramic line with paraxial lines, so the paraxial and panoramic
        // cells of the edit mode have lists and images.
        MCPanoramicLine line;
        QVERIFY(line.StartLine({10, 30}, {50, 30}));
        line.CreateParaxialLines(line.Segments()[0].get(), 64, 64, 10, 10);
        QVERIFY(doc->GetPanoramicLines().AddCopy(line));
        view->Images().RefreshReformattedImages();
        const MCPanoramicLine* current = doc->GetCurrentPanoramicLine();
        QVERIFY(current && current->Paraxials().GetCurrent());

        QVERIFY(frame->Commands().Execute(kCmdViewModeFourFrames));
        doc->SetCurrentFrame(10);
        int32_t first = -1, cells = 0;
        QVERIFY(view->GetFourFramePage(first, cells));
        QCOMPARE(first, 7);
        QVERIFY(frame->Commands().Execute(tool));

        const MRect& dest = view->GetCell(kViewModeFourFrames, uint32_t(cell))->GetDest();
        const QPoint a(dest.left + 20, dest.top + 20);
        const QPoint b = a + QPoint(40, 25);
        if (view->GetActiveCell() != cell)
            QTest::mouseClick(view, Qt::LeftButton, {}, a);
        QCOMPARE(view->GetActiveCell(), cell);
        QCOMPARE(doc->GetCurrentFrame(), uint32_t(first + cell));
        QTest::mousePress(view, Qt::LeftButton, {}, a);
        QTest::mouseMove(view, b);
        QTest::mouseRelease(view, Qt::LeftButton, {}, b);
        QTest::mouseClick(view, Qt::LeftButton, {}, b);

        const int kind = tool == kCmdToolAnnotationArrow ? kAnnotationArrow : kAnnotationDistance;
        for (uint32_t p = 0; p < doc->GetFrameCount(); ++p) {
            const auto items = doc->GetSeries().GetFrame(p)->Annotations().Items();
            QCOMPARE(int(items.size()), p == uint32_t(first + cell) ? 1 : 0);
        }
        const MCAnnotation* added
            = doc->GetSeries().GetFrame(uint32_t(first + cell))->Annotations().Items().back();
        QCOMPARE(added->GetKind(), kind);
        MPoint pa{a.x(), a.y()}, pb{b.x(), b.y()};
        QVERIFY(view->Mapping().ScreenToImage(uint32_t(cell), &pa)
            && view->Mapping().ScreenToImage(uint32_t(cell), &pb));
        QCOMPARE(added->GetPoint(0).x, pa.x);
        QCOMPARE(added->GetPoint(0).y, pa.y);
        QCOMPARE(added->GetPoint(1).x, pb.x);
        QCOMPARE(added->GetPoint(1).y, pb.y);
        QVERIFY(current->Annotations().Items().empty());
        for (const auto& paraxial : current->Paraxials().Items())
            QVERIFY(paraxial->Annotations().Items().empty());

        // The right click on it selects it, in the fourth cell too.
        doc->SelectFrameAnnotation(doc->GetCurrentFrameObject(), nullptr);
        QVERIFY(!added->IsSelected());
        const QPoint middle = (a + b) / 2;
        QTest::mouseClick(view, Qt::RightButton, {}, middle);
        QVERIFY(added->IsSelected());
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(ViewCommandsTest)
#include "viewcommands_qtest.moc"
