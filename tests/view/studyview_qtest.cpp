// The study view shown offscreen at a fixed size with a loaded series: where
// the grabbed pixels show the frame, zoom commands and the Zoom combo value,
// view modes and resizing.
#include "imaging/MCFrame.h"
#include "paint/ViewMapping.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/RecordingPrompt.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/MCViewState.h"
#include "view/ViewZoomCommands.h"

#include "ViewSeriesHarness.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace halvora::test;

namespace {

using RecordingPrompt = MCRecordingPrompt;

} // namespace

class StudyViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noDocumentPaintsBlack();
    void grabbedPixelsShowTheFrameWhereTheMappingPutsIt_data();
    void grabbedPixelsShowTheFrameWhereTheMappingPutsIt();
    void zoomCommandsAndTheZoomCombo();
    void editModeShowsTheAxialCellAndCaptions();
    void fourFramePageLeavesCellsBeyondTheLastFrameEmpty();
    void resizeLaysOutAndFitsAgain();
    void cornerTextsOnFramesWhenAnnotationsShow();
    void hitTestsMappingAndPanningThroughTheView();
    void displayBitmapsFollowTheOrientationFlags();
    void paraxialAccessorsAndLineDeletion();
    void nonSquarePixelsAreDrawnAtTheirProportions_data();
    void nonSquarePixelsAreDrawnAtTheirProportions();
    void everyMouseToolIdHasItsTool();

private:
    // Loads CT_small.dcm (128 x 128, one frame) into the document.
    void LoadCtSmall();
    // Every image pixel of the cell is at its mapped place in the grab.
    void CheckCellPixels(const QImage& grab, const MCViewCell& cell, const QImage& bitmap);

    RecordingPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void StudyViewTest::init()
{
    SetUserPrompt(&m_prompt);
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
    m_view = std::make_unique<CHalvoraView>();
    m_view->SetDocument(m_doc.get());
    m_view->State().SetShown(kShowAnnotations, false); // no corner texts over the pixels compared
    m_doc->SetView(m_view.get());
    m_view->resize(1000, 800);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void StudyViewTest::cleanup()
{
    m_doc->SetView(nullptr);
    m_view.reset();
    m_doc.reset();
    SetUserPrompt(nullptr);
}

void StudyViewTest::LoadCtSmall()
{
    CFileNames names;
    names.AddUnique(PydicomFile("test_files/CT_small.dcm"));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    const MCSeriesLoadResult result = m_doc->LoadSeries(std::move(tree), 0, 0, 0);
    QVERIFY(result);
    QVERIFY(result.GetMessages().empty());
    QVERIFY(m_prompt.m_texts.isEmpty());
    QCOMPARE(m_doc->GetFrameCount(), 1u);
    QCoreApplication::processEvents();
}

void StudyViewTest::CheckCellPixels(const QImage& grab, const MCViewCell& cell, const QImage& bitmap)
{
    const double z = cell.GetZoom();
    int checked = 0;
    for (int y = cell.GetSource().top; y < cell.GetSource().bottom; ++y) {
        for (int x = cell.GetSource().left; x < cell.GetSource().right; ++x) {
            // The middle of the image pixel's square on the screen.
            const MPoint topLeft = ImageToScreen(cell, {x, y});
            const int sx = topLeft.x + int(z / 2), sy = topLeft.y + int(z / 2);
            if (sx >= cell.GetDest().right || sy >= cell.GetDest().bottom)
                continue;
            if (z >= 1.0) // the mapping back rounds: the square's corner maps to its pixel
                QCOMPARE(ScreenToImage(cell, topLeft), (MPoint{x, y}));
            if (grab.pixel(sx, sy) != bitmap.pixel(x, y))
                QFAIL(qPrintable(
                    QStringLiteral("image pixel (%1, %2) at (%3, %4)").arg(x).arg(y).arg(sx).arg(sy)));
            ++checked;
        }
    }
    QVERIFY(checked > 100);
    // Just outside the destination the cell is black.
    const MRect& d = cell.GetDest();
    if (d.left - 1 > cell.GetCellRect().left)
        QCOMPARE(grab.pixel(d.left - 1, (d.top + d.bottom) / 2), qRgb(0, 0, 0));
    if (d.bottom < cell.GetCellRect().bottom)
        QCOMPARE(grab.pixel((d.left + d.right) / 2, d.bottom), qRgb(0, 0, 0));
}

void StudyViewTest::noDocumentPaintsBlack()
{
    CHalvoraView alone;
    alone.resize(300, 200);
    const QImage grab = alone.grab().toImage();
    for (int y = 0; y < grab.height(); y += 7)
        for (int x = 0; x < grab.width(); x += 7)
            QCOMPARE(grab.pixel(x, y), qRgb(0, 0, 0));
    // A document without a series: black too.
    const QImage empty = m_view->grab().toImage();
    QCOMPARE(empty.pixel(500, 400), qRgb(0, 0, 0));
    QCOMPARE(empty.pixel(20, 10), qRgb(0, 0, 0));
}

void StudyViewTest::grabbedPixelsShowTheFrameWhereTheMappingPutsIt_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("flipped");
    QTest::newRow("fit") << 0.0 << false;
    QTest::newRow("actual size") << 1.0 << false;
    QTest::newRow("zoom 2.5") << 2.5 << false;
    QTest::newRow("zoom 9, partly shown") << 9.0 << false;
}

void StudyViewTest::grabbedPixelsShowTheFrameWhereTheMappingPutsIt()
{
    QFETCH(double, zoom);
    LoadCtSmall();
    m_view->SetViewMode(kViewModeSingleFrame);
    MCViewCell* cell = m_view->GetCell(kViewModeSingleFrame, 0);
    QVERIFY(cell);
    QCOMPARE(cell->GetCellRect(), (MRect{4, 4, 996, 796}));
    QCOMPARE(cell->GetImageWidth(), 128u);
    if (zoom == 0.0) {
        // The fit-always policy: min(trunc(988000 / 128), trunc(788000 / 128)) / 1000.
        QCOMPARE(cell->GetZoom(), 6.156);
        QCOMPARE(cell->GetDest(), (MRect{106, 6, 894, 794}));
        QCOMPARE(cell->GetSource(), (MRect{0, 0, 128, 128}));
    } else {
        m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, zoom, true);
    }
    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage bitmap = m_doc->GetSeries().GetFrameBitmap(0, true)->convertToFormat(QImage::Format_RGB32);
    CheckCellPixels(grab, *cell, bitmap);
    // The whole image is shown when it fits: its last row and column too.
    if (cell->GetSource().right == 128) {
        const MPoint last = ImageToScreen(*cell, {127, 127});
        const int half = int(cell->GetZoom() / 2);
        QCOMPARE(grab.pixel(last.x + half, last.y + half), bitmap.pixel(127, 127));
    }
}

void StudyViewTest::zoomCommandsAndTheZoomCombo()
{
    QSignalSpy zooms(m_view.get(), &CHalvoraView::ZoomChanged);
    QVERIFY(!m_view->Zoom().OnUpdateNeedsImage());
    LoadCtSmall();
    QVERIFY(m_view->Zoom().OnUpdateNeedsImage());
    m_view->SetViewMode(kViewModeSingleFrame);
    zooms.clear();

    m_view->Zoom().OnZoomActualSize();
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 1.0);
    QCOMPARE(zooms.last().at(0).toDouble(), 1.0);
    for (int i = 0; i < 50; ++i)
        m_view->Zoom().OnZoomIn();
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 8.0);
    for (int i = 0; i < 50; ++i)
        m_view->Zoom().OnZoomOut();
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 0.2);
    m_view->Zoom().OnZoomFitWidth(); // trunc(993 x 1000 / 128) / 1000
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 7.757);
    m_view->Zoom().OnZoomFitHeight(); // trunc(793 x 1000 / 128) / 1000
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 6.195);
    m_view->Zoom().OnZoomFitOnScreen();
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 6.156);
    QCOMPARE(zooms.last().at(0).toDouble(), 6.156);

    // The Zoom combo sets every cell of the current mode.
    m_view->SetViewMode(kViewModeFourFrames);
    m_view->Zoom().SetZoomAllCells(1.5);
    for (uint32_t i = 0; i < 4; ++i)
        QCOMPARE(m_view->Zoom().GetCellZoom(kViewModeFourFrames, i), 1.5);
    QCOMPARE(m_view->Zoom().GetCellZoom(kViewModeSingleFrame, 0), 6.156);
    // Switching the mode announces the new mode's active cell.
    m_view->SetViewMode(kViewModeSingleFrame);
    QCOMPARE(zooms.last().at(0).toDouble(), 6.156);

    // The zoom window: 50 x 50 client pixels in a cell at zoom 1 is 8 (limited).
    m_view->Zoom().OnZoomActualSize();
    const MRect dest = m_view->GetCell(kViewModeSingleFrame, 0)->GetDest();
    m_view->Zoom().ZoomToWindowRect({dest.left, dest.top, dest.left + 50, dest.top + 50});
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 8.0);
    // Centred on the rectangle's centre: image point (25, 25) as far as the edges allow.
    QCOMPARE(m_view->GetCell(kViewModeSingleFrame, 0)->GetSource().left, 0);
    m_view->Zoom().ZoomToWindowRect({dest.left, dest.top, dest.left, dest.top + 50}); // no width: nothing
    QCOMPARE(m_view->Zoom().GetActiveCellZoom(), 8.0);
}

void StudyViewTest::editModeShowsTheAxialCellAndCaptions()
{
    LoadCtSmall();
    QCOMPARE(m_view->GetViewMode(), kViewModeEdit);
    QCOMPARE(m_view->GetCellCount(), 6u);
    QCOMPARE(m_view->GetActiveCell(), 0);
    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage bitmap = m_doc->GetSeries().GetFrameBitmap(0, true)->convertToFormat(QImage::Format_RGB32);
    const MCViewCell* axial = m_view->GetCell(kViewModeEdit, kEditCellAxial);
    CheckCellPixels(grab, *axial, bitmap);
    // Every cell has its caption strip; the 3D cell shows only its caption.
    for (uint32_t i = 0; i < 6; ++i) {
        const MRect& c = m_view->GetCell(kViewModeEdit, i)->GetCellRect();
        QCOMPARE(grab.pixel(c.right - 3, c.top - 3), qRgb(160, 190, 255));
        QCOMPARE(grab.pixel(c.left - 2, c.top - 25), qRgb(120, 150, 220));
    }
    const MRect& r3d = m_view->GetCell(kViewModeEdit, kEditCell3D)->GetCellRect();
    QCOMPARE(grab.pixel((r3d.left + r3d.right) / 2, (r3d.top + r3d.bottom) / 2), qRgb(0, 0, 0));
    // The active cell's frame is red, two pixels just outside the cell.
    QCOMPARE(grab.pixel(axial->GetCellRect().left - 1, 400), qRgb(192, 0, 0));
    QCOMPARE(grab.pixel(axial->GetCellRect().left - 2, 400), qRgb(192, 0, 0));
    const MRect& sagittal = m_view->GetCell(kViewModeEdit, kEditCellSagittal)->GetCellRect();
    QVERIFY(grab.pixel(sagittal.left - 1, (sagittal.top + sagittal.bottom) / 2) != qRgb(192, 0, 0));
}

void StudyViewTest::fourFramePageLeavesCellsBeyondTheLastFrameEmpty()
{
    LoadCtSmall();
    m_view->SetViewMode(kViewModeFourFrames);
    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage bitmap = m_doc->GetSeries().GetFrameBitmap(0, true)->convertToFormat(QImage::Format_RGB32);
    CheckCellPixels(grab, *m_view->GetCell(kViewModeFourFrames, 0), bitmap);
    // The current frame's cell is framed in red; the empty cells have no frame.
    const MRect& first = m_view->GetCell(kViewModeFourFrames, 0)->GetCellRect();
    QCOMPARE(grab.pixel(first.right, 200), qRgb(192, 0, 0));
    for (uint32_t i = 1; i < 4; ++i) {
        const MRect& c = m_view->GetCell(kViewModeFourFrames, i)->GetCellRect();
        for (int y = c.top - 2; y < c.bottom + 2; y += 5)
            for (int x = c.left - 2; x < c.right + 2; x += 5)
                if (x >= first.right + 2 || y >= first.bottom + 2)
                    QCOMPARE(grab.pixel(x, y), qRgb(0, 0, 0));
    }
}

void StudyViewTest::resizeLaysOutAndFitsAgain()
{
    LoadCtSmall();
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->Zoom().OnZoomActualSize();
    m_view->resize(600, 500);
    QCoreApplication::processEvents(); // the Fit on Screen the resize posts
    const MCViewCell* cell = m_view->GetCell(kViewModeSingleFrame, 0);
    QCOMPARE(cell->GetCellRect(), (MRect{4, 4, 596, 496}));
    // min(trunc(588000 / 128), trunc(488000 / 128)) / 1000
    QCOMPARE(cell->GetZoom(), 3.812);
    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    CheckCellPixels(
        grab, *cell, m_doc->GetSeries().GetFrameBitmap(0, true)->convertToFormat(QImage::Format_RGB32));
}

void StudyViewTest::cornerTextsOnFramesWhenAnnotationsShow()
{
    LoadCtSmall();
    m_view->SetViewMode(kViewModeSingleFrame);
    auto yellowIn = [](const QImage& grab, const MRect& rc) {
        int count = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                const QRgb p = grab.pixel(x, y);
                count += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60 ? 1 : 0;
            }
        return count;
    };
    const MRect dest = m_view->GetCell(kViewModeSingleFrame, 0)->GetDest();
    const int without = yellowIn(m_view->grab().toImage(), dest);
    m_view->State().SetShown(kShowAnnotations, true);
    const int with = yellowIn(m_view->grab().toImage(), dest);
    QVERIFY2(with > without + 200, qPrintable(QStringLiteral("%1 -> %2").arg(without).arg(with)));
}

void StudyViewTest::hitTestsMappingAndPanningThroughTheView()
{
    // Without a series the view finds no cells to map through... but has its layouts.
    CHalvoraView alone;
    QCOMPARE(alone.Mapping().CellFromPoint({500, 400}), 0);
    QCOMPARE(alone.Mapping().CellIndexFromPoint({500, 400}), -1);
    QCOMPARE(alone.GetActiveCell(), -1);
    QCOMPARE(alone.Zoom().GetActiveCellZoom(), 1.0);
    MPoint untouched{500, 400};
    QVERIFY(!alone.Mapping().ScreenToImage(0, &untouched));
    QVERIFY(!alone.Mapping().ClipToActiveImage({0, 0}, &untouched));
    QCOMPARE(untouched, (MPoint{500, 400}));

    LoadCtSmall();
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->Zoom().OnZoomActualSize(); // 128 x 128 at (436, 336)
    const MCViewCell* cell = m_view->GetCell(kViewModeSingleFrame, 0);
    QCOMPARE(cell->GetDest(), (MRect{436, 336, 564, 464}));
    QCOMPARE(m_view->Mapping().CellFromPoint({564, 464}), 1);
    QCOMPARE(m_view->Mapping().CellFromPoint({565, 464}), 0);
    QCOMPARE(m_view->Mapping().CellIndexFromPoint({565, 464}), 0);
    QCOMPARE(m_view->Mapping().CellIndexFromPoint({4, 4}), -1);
    MPoint p{446, 356};
    QVERIFY(m_view->Mapping().ScreenToImageAtPoint(&p));
    QCOMPARE(p, (MPoint{10, 20}));
    int x = 10, y = 20;
    m_view->Mapping().ImageToScreen(0, &x, &y);
    QCOMPARE(MPoint({x, y}), (MPoint{446, 356}));
    MPoint outside{10, 10};
    QVERIFY(!m_view->Mapping().ScreenToImageAtPoint(&outside));
    QCOMPARE(outside, (MPoint{10, 10}));
    MPoint end{300, 64};
    QVERIFY(m_view->Mapping().ClipToActiveImage({64, 64}, &end));
    QCOMPARE(end, (MPoint{127, 64}));

    // Panning moves nothing while the image fits; zoomed in it stays inside the image.
    m_view->Zoom().ScrollActiveCell(40, 40);
    QCOMPARE(cell->GetSource(), (MRect{0, 0, 128, 128}));
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, 8.0, true);
    QCOMPARE(cell->GetSource(), (MRect{2, 14, 126, 113})); // 124 x 99 pixels, centred
    m_view->Zoom().ScrollActiveCell(-10, 100);
    QCOMPARE(cell->GetSource(), (MRect{4, 0, 128, 99}));
    m_view->Zoom().CentreOnImagePoint({30, 80}); // by (34, -16), as far as the left edge allows
    QCOMPARE(cell->GetSource(), (MRect{0, 16, 124, 115}));
}

void StudyViewTest::displayBitmapsFollowTheOrientationFlags()
{
    const uint8_t values[6] = {0, 255, 0, 0, 0, 0}; // 3 x 2, one white pixel at (1, 0)
    MCImage image(values, 3, 2, 8, false, 128, 256);
    std::unique_ptr<QImage> plain = m_view->Images().CreateDisplayBitmap(&image, false);
    QCOMPARE(plain->size(), QSize(3, 2));
    QVERIFY(qRed(plain->pixel(1, 0)) > 200);
    m_view->Images().Orientation().m_bFlipVertical = true;
    std::unique_ptr<QImage> flipped = m_view->Images().CreateDisplayBitmap(&image, false);
    QVERIFY(qRed(flipped->pixel(1, 1)) > 200);
    QCOMPARE(qRed(flipped->pixel(1, 0)), 0);
    m_view->Images().Orientation().m_bRotate90 = true;
    std::unique_ptr<QImage> turned = m_view->Images().CreateDisplayBitmap(&image, false);
    QCOMPARE(turned->size(), QSize(2, 3));
    // Inverted: the white pixel turns (nearly) black.
    m_view->Images().Orientation().m_bFlipVertical = m_view->Images().Orientation().m_bRotate90 = false;
    QVERIFY(qRed(m_view->Images().CreateDisplayBitmap(&image, true)->pixel(1, 0)) < 5);
    QVERIFY(!m_view->Images().CreateDisplayBitmap(nullptr, false));
}

void StudyViewTest::paraxialAccessorsAndLineDeletion()
{
    LoadCtSmall();
    QCOMPARE(m_doc->GetParaxialCount(), 0);
    QVERIFY(!m_doc->GetCurrentPanoramicLine());
    MCPanoramicLine arch;
    QVERIFY(arch.StartLine({10, 60}, {110, 60}));
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    QVERIFY(lines.AddCopy(arch));
    QVERIFY(lines.AddCopy(arch));
    QCOMPARE(lines.GetCurrentIndex(), 1);

    MCLineSegment across({60, 40}, {60, 80});
    m_doc->AddParaxialLine(&across);
    m_doc->AddParaxialLine(&across);
    QCOMPARE(across.GetOwnerSegment(), 0); // the segment it crosses
    QCOMPARE(m_doc->GetParaxialCount(), 2);
    const MCSegmentList& paraxials = m_doc->GetCurrentPanoramicLine()->Paraxials();
    QCOMPARE(paraxials.GetCurrentIndex(), 1);
    QVERIFY(paraxials.At(0));
    QVERIFY(!paraxials.At(2));
    QVERIFY(!paraxials.At(-1));
    m_doc->AddParaxialLine(nullptr);
    QCOMPARE(m_doc->GetParaxialCount(), 2);

    m_view->DeleteCurrentParaxialLine();
    QCOMPARE(m_doc->GetParaxialCount(), 1);
    m_view->DeleteCurrentParaxialLine();
    QCOMPARE(m_doc->GetParaxialCount(), 0);
    QVERIFY(!m_view->Images().ParaxialBitmap()); // the paraxial cell is left empty

    // Deleting the last panoramic line while the paraxial line tool is active
    // brings the panoramic line tool back.
    m_view->SelectMouseTool(kToolParaxialLine);
    m_view->DeleteCurrentPanoramicLine();
    QCOMPARE(m_view->GetMouseTool(), kToolParaxialLine); // one line is left
    QCOMPARE(lines.GetCount(), 1);
    m_view->DeleteCurrentPanoramicLine();
    QCOMPARE(lines.GetCount(), 0);
    QCOMPARE(m_view->GetMouseTool(), kToolPanoramicLine);
    QCOMPARE(m_doc->GetParaxialCount(), 0);
}

void StudyViewTest::nonSquarePixelsAreDrawnAtTheirProportions_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("zoom");
    // 64 x 48 pixels: 0.25 x 0.5 mm (16 x 24 mm) and 0.5 x 0.25 mm (32 x 12 mm).
    QTest::newRow("wide pixels, single frame, fit") << "wide" << int(kViewModeSingleFrame) << 0.0;
    QTest::newRow("wide pixels, single frame, zoom 7, partly shown")
        << "wide" << int(kViewModeSingleFrame) << 7.0;
    QTest::newRow("tall pixels, edit mode axial cell, fit") << "tall" << int(kViewModeEdit) << 0.0;
    QTest::newRow("tall pixels, four frames, fit") << "tall" << int(kViewModeFourFrames) << 0.0;
}

// A frame whose pixel spacing is not square is drawn at its proportions in
// mm, and every pixel of it appears where the mapping puts it and maps back
// to itself (the frames of the series encode their pixels' columns and rows
// as red and green).
void StudyViewTest::nonSquarePixelsAreDrawnAtTheirProportions()
{
    QFETCH(QString, series);
    QFETCH(int, mode);
    QFETCH(double, zoom);
    QVERIFY(LoadFixtureSeries(*m_doc, QStringLiteral("reformat/") + series));
    QCoreApplication::processEvents();
    m_view->SetViewMode(ViewMode(mode));
    const uint32_t nCell = mode == kViewModeFourFrames ? uint32_t(m_doc->GetCurrentFrame()) : 0;
    MCViewCell* cell = m_view->GetCell(ViewMode(mode), nCell);
    QVERIFY(cell);
    if (zoom > 0.0)
        m_view->Zoom().SetCellZoom(ViewMode(mode), nCell, zoom, true);
    const double widthMm = series == QLatin1String("wide") ? 16.0 : 32.0;
    const double heightMm = series == QLatin1String("wide") ? 24.0 : 12.0;
    const MRect& d = cell->GetDest();
    const MRect& s = cell->GetSource();
    // Millimetres per screen pixel across and down.
    const double across = widthMm / 64.0 * (s.right - s.left) / (d.right - d.left);
    const double down = heightMm / 48.0 * (s.bottom - s.top) / (d.bottom - d.top);
    QVERIFY2(std::abs(across / down - 1.0) < 0.02, qPrintable(QStringLiteral("%1 %2").arg(across).arg(down)));

    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage bitmap = m_doc->GetSeries()
                              .GetFrameBitmap(m_doc->GetCurrentFrame(), true)
                              ->convertToFormat(QImage::Format_RGB32);
    int checked = 0;
    for (int y = s.top; y < s.bottom; ++y) {
        for (int x = s.left; x < s.right; ++x) {
            const MPoint a = ImageToScreen(*cell, {x, y}), b = ImageToScreen(*cell, {x + 1, y + 1});
            const MPoint middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
            if (middle.x >= d.right || middle.y >= d.bottom || middle.x < d.left || middle.y < d.top)
                continue;
            QCOMPARE(ScreenToImage(*cell, a), (MPoint{x, y}));
            if (grab.pixel(middle.x, middle.y) != bitmap.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("image pixel (%1, %2) at (%3, %4)")
                                     .arg(x)
                                     .arg(y)
                                     .arg(middle.x)
                                     .arg(middle.y)));
            ++checked;
        }
    }
    QVERIFY(checked > 100);
}

// Every mouse tool id has its tool object, so that no tool chosen gets its
// events in silence; no id outside the range has one.
void StudyViewTest::everyMouseToolIdHasItsTool()
{
    for (int tool = kToolPan; tool < kToolCount; ++tool)
        QVERIFY2(m_view->HasTool(MouseTool(tool)), qPrintable(QString::number(tool)));
    QVERIFY(!m_view->HasTool(MouseTool(0)));
    QVERIFY(!m_view->HasTool(kToolCount));
}

QTEST_MAIN(StudyViewTest)
#include "studyview_qtest.moc"
