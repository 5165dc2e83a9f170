// The OrthoMPR tool through Qt Test mouse events, offscreen, on the
// coordinate-encoding series of tests/fixtures/make-reformat (voxel x + 64 y +
// 4096 z, 16 slices, two image rows per slice): the grab distance and the
// cursor over the centre, the frame that follows a vertical drag in the
// coronal cell, the planes rebuilt through the dragged centre, and a message
// box raised by a drag step.

#include "ViewSeriesHarness.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "paint/ViewMapping.h"
#include "study/MCDocMainFrame.h"
#include "study/OrthoCentreDrag.h"
#include "tests/study/FailingAllocations.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/MCViewState.h"
#include "view/ViewZoomCommands.h"

#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <vector>

using namespace halvora::test;

namespace {

// The main frame's frame controls as the document drives them: the current
// frame at each refresh.
class FrameControls final : public MCDocMainFrame {
public:
    explicit FrameControls(CHalvoraDoc& doc)
        : m_doc(doc)
    {
    }
    void BindDocument(CHalvoraDoc*) override { }
    void SyncCurrentFrame() override { m_shown.push_back(m_doc.GetCurrentFrame()); }
    CHalvoraDoc& m_doc;
    std::vector<uint32_t> m_shown;
};

struct Voxel {
    int x, y, z;
    bool operator==(const Voxel&) const = default;
};

// A prompt whose message box takes the focus as a real one does: a modal
// dialog runs, and the button comes up over it. Its first box also ends the
// allocation failures a test injected.
class FocusTakingPrompt final : public MCQuietPrompt {
public:
    int MessageBox(
        const QString& text, const QString& caption, MPromptIcon icon, MPromptButtons buttons) override
    {
        failalloc::Disarm();
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(5, 5));
            dialog.accept();
        });
        dialog.exec();
        return MCQuietPrompt::MessageBox(text, caption, icon, buttons);
    }
};

Voxel VoxelAt(const MCImage& image, int col, int row)
{
    uint16_t v;
    std::memcpy(&v, image.GetPixels() + 2 * (size_t(row) * image.GetWidth() + col), 2);
    return {v % 64, (v / 64) % 64, v / 4096};
}

} // namespace

class OrthoMprTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pressGrabsWithinTenImagePixels_data();
    void pressGrabsWithinTenImagePixels();
    void coronalDragMovesTheFrameByTheRowScale();
    void planesFollowTheDraggedCentre();
    void zoomedPreviewMapsPointsAsTheFullImage();
    void aMessageBoxDuringTheDragLeavesOneBuildOfThePlanes();
    void cutLinesMarkEachPlaneInItsColour();

private:
    // Whether the OrthoMPR drag runs in that image.
    bool OrthoDragIn(OrthoDragImage image) const
    {
        const MCOrthoDrag* drag = m_view->Gesture().Get<MCOrthoDrag>();
        return drag && drag->image == image;
    }
    // Client point of an image point of an edit-mode cell.
    QPoint ClientOf(int cell, MPoint image) const
    {
        int x = image.x, y = image.y;
        m_view->Mapping().ImageToScreen(uint32_t(cell), &x, &y);
        return {x, y};
    }
    // Both OrthoMPR images hold the voxels through the centre: coronal column
    // i of frame row f is (i, centre y, z of frame f), sagittal column j is
    // (centre x, j, z); rowStep rows per frame (a full image is stretched to
    // two, bilinear without offset, so its even rows are the frames).
    void CheckPlanes(MPoint centre, int rowStep);

    MCQuietPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
    std::unique_ptr<FrameControls> m_controls;
    std::vector<int> m_order; // z of each display position
};

void OrthoMprTest::init()
{
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    m_controls = std::make_unique<FrameControls>(*m_doc);
    m_doc->SetMainFrame(m_controls.get());
    QVERIFY(LoadFixtureSeries(*m_doc, "reformat/gray16x2"));
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QFile order(FixtureFile("reformat/gray16x2.order"));
    QVERIFY(order.open(QIODevice::ReadOnly));
    m_order.clear();
    for (const QByteArray& line : order.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            m_order.push_back(line.trimmed().toInt());
    QCOMPARE(m_order.size(), size_t(16));
    m_view->SelectMouseTool(kToolOrthoMpr);
    // Frame 8: the crosshair in the plane images lies at row 16 of 32.
    m_doc->SetCurrentFrame(8);
    m_controls->m_shown.clear();
    QCoreApplication::processEvents();
}

void OrthoMprTest::cleanup()
{
    m_doc->SetMainFrame(nullptr);
    StopViewHarness(m_doc, m_view);
    m_controls.reset();
}

void OrthoMprTest::CheckPlanes(MPoint centre, int rowStep)
{
    const MCSeriesVolume& series = m_doc->GetSeries();
    QCOMPARE(series.GetOrthoMpr().m_ptCenter, centre);
    for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
        QVERIFY(series.GetMprFrame(plane));
        const MCImage& image = *series.GetMprFrame(plane)->GetLayer()->GetImage();
        QCOMPARE(image.GetWidth(), 64);
        QCOMPARE(image.GetHeight(), 16 * rowStep);
        for (int f = 0; f < 16; ++f) {
            for (int i = 0; i < 64; ++i) {
                const Voxel expected = plane == kOrthoCoronal ? Voxel{i, centre.y, m_order[size_t(f)]}
                                                              : Voxel{centre.x, i, m_order[size_t(f)]};
                QVERIFY2(VoxelAt(image, i, f * rowStep) == expected,
                    qPrintable(QStringLiteral("plane %1 column %2 frame %3").arg(plane).arg(i).arg(f)));
            }
        }
    }
}

void OrthoMprTest::pressGrabsWithinTenImagePixels_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("grabs");
    QTest::newRow("axial 10, 10") << 0 << 10 << 10 << true;
    QTest::newRow("axial -10, -10") << 0 << -10 << -10 << true;
    QTest::newRow("axial 11 right") << 0 << 11 << 0 << false;
    QTest::newRow("axial 11 up") << 0 << 0 << -11 << false;
    QTest::newRow("coronal 10, -10") << 3 << 10 << -10 << true;
    QTest::newRow("coronal 11 down") << 3 << 0 << 11 << false;
    QTest::newRow("sagittal -10, 10") << 4 << -10 << 10 << true;
    QTest::newRow("sagittal -11 left") << 4 << -11 << 0 << false;
}

void OrthoMprTest::pressGrabsWithinTenImagePixels()
{
    QFETCH(int, cell);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, grabs);
    const MCSeriesVolume& series = m_doc->GetSeries();
    const MPoint handle = cell == 0 ? series.GetOrthoMpr().m_ptCenter
        : cell == 3                 ? series.GetOrthoMpr().m_ptCoronal
                                    : series.GetOrthoMpr().m_ptSagittal;
    QCOMPARE(series.GetOrthoMpr().m_ptCenter, (MPoint{32, 32}));
    QCOMPARE(handle.y, cell == 0 ? 32 : 16);
    m_view->ActivateCell(cell);
    const QPoint pt = ClientOf(cell, {handle.x + dx, handle.y + dy});

    // The cursor shows where the centre can be grabbed; elsewhere the view's own.
    QTest::mouseMove(m_view.get(), pt + QPoint(1, 1));
    QTest::mouseMove(m_view.get(), pt);
    QCOMPARE(m_view->testAttribute(Qt::WA_SetCursor), grabs);
    if (grabs)
        QCOMPARE(m_view->cursor().shape(), Qt::SizeAllCursor);

    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, pt);
    QCOMPARE(m_view->OrthoCells().IsOrthoDragging(), grabs);
    QCOMPARE(OrthoDragIn(kOrthoDragAxial), grabs && cell == 0);
    QCOMPARE(OrthoDragIn(kOrthoDragCoronal), grabs && cell == 3);
    QCOMPARE(OrthoDragIn(kOrthoDragSagittal), grabs && cell == 4);
    // The press itself moves the centre there (in a plane: along its cut line).
    const MPoint moved = !grabs ? MPoint{32, 32}
        : cell == 0             ? MPoint{32 + dx, 32 + dy}
        : cell == 3             ? MPoint{32 + dx, 32}
                                : MPoint{32, 32 + dx};
    QCOMPARE(series.GetOrthoMpr().m_ptCenter, moved);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, pt);
    QVERIFY(!m_view->OrthoCells().IsOrthoDragging());
    QCOMPARE(series.GetOrthoMpr().m_ptCenter, moved);
    QVERIFY(m_prompt.m_texts.isEmpty());
}

void OrthoMprTest::coronalDragMovesTheFrameByTheRowScale()
{
    QCOMPARE(GetOrthoRowScale(*m_doc), 2.0);
    const MCViewCell& coronal = *m_view->GetCell(kViewModeEdit, kEditCellCoronal);
    const MCViewCell& sagittal = *m_view->GetCell(kViewModeEdit, kEditCellSagittal);
    QCOMPARE(coronal.GetImageHeight(), 32u);
    // A press in the coronal cell while the axial cell is active only makes
    // it active.
    const QPoint crosshair = ClientOf(kEditCellCoronal, m_doc->GetSeries().GetOrthoMpr().m_ptCoronal);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, crosshair);
    QCOMPARE(m_view->GetActiveCell(), int(kEditCellCoronal));
    QVERIFY(!m_view->OrthoCells().IsOrthoDragging());
    QCOMPARE(m_doc->GetSeries().GetOrthoMpr().m_ptCenter, (MPoint{32, 32}));
    // Zooms that differ on the two axes: the release evens them.
    m_view->GetCell(kViewModeEdit, kEditCellCoronal)->SetZoom(2.0, 3.0);
    m_view->GetCell(kViewModeEdit, kEditCellSagittal)->SetZoom(1.5, 2.5);

    // Moves relative to the press, so each row lies where the mapping puts it.
    const MPoint start = m_doc->GetSeries().GetOrthoMpr().m_ptCoronal;
    QCOMPARE(start, (MPoint{32, 16}));
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, ClientOf(kEditCellCoronal, start));
    QVERIFY(OrthoDragIn(kOrthoDragCoronal));
    struct {
        int row;
        uint32_t frame;
    } const moves[] = {{19, 10}, {21, 11}, {4, 2}, {-1, 0}, {-9, 0}, {40, 15}, {13, 7}};
    for (const auto& move : moves) {
        QTest::mouseMove(m_view.get(), ClientOf(kEditCellCoronal, {start.x, move.row}));
        QCOMPARE(m_doc->GetSeries().GetCurrentFrame(), move.frame);
        // A preview: one row per frame, shown at the full image's height.
        QCOMPARE(coronal.GetImageHeight(), 16u);
        QCOMPARE(coronal.GetDest().bottom - coronal.GetDest().top, int(32 * coronal.GetZoomY() + 0.5));
    }
    QVERIFY(m_controls->m_shown.empty()); // the frame controls wait for the release
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, ClientOf(kEditCellCoronal, {start.x, 23}));
    QCOMPARE(m_controls->m_shown, std::vector<uint32_t>{12});
    QCOMPARE(m_doc->GetCurrentFrame(), 12u);
    QCOMPARE(m_doc->GetSeries().GetOrthoMpr().m_ptCoronal, (MPoint{32, 24}));
    for (const MCViewCell* cell : {&coronal, &sagittal}) {
        QCOMPARE(cell->GetZoomY(), cell->GetZoomX());
        QCOMPARE(cell->GetImageWidth(), 64u);
        QCOMPARE(cell->GetImageHeight(), 32u);
    }
    QCOMPARE(coronal.GetZoomX(), 2.0);
    QCOMPARE(sagittal.GetZoomX(), 1.5);
    CheckPlanes({32, 32}, 2);
    QVERIFY(m_prompt.m_texts.isEmpty());
}

void OrthoMprTest::planesFollowTheDraggedCentre()
{
    // In the axial cell the centre follows the mouse.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, ClientOf(0, {32, 32}));
    QVERIFY(OrthoDragIn(kOrthoDragAxial));
    QTest::mouseMove(m_view.get(), ClientOf(0, {25, 41}));
    CheckPlanes({25, 41}, 1);
    QTest::mouseMove(m_view.get(), ClientOf(0, {12, 50}));
    CheckPlanes({12, 50}, 1);
    QCOMPARE(m_view->GetCell(kViewModeEdit, kEditCellSagittal)->GetImageHeight(), 16u);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, ClientOf(0, {12, 50}));
    CheckPlanes({12, 50}, 2);
    QCOMPARE(m_doc->GetCurrentFrame(), 8u); // the axial drag keeps the frame

    // Sideways in the sagittal cell the centre's y follows the column.
    m_view->ActivateCell(kEditCellSagittal);
    const MPoint crosshair = m_doc->GetSeries().GetOrthoMpr().m_ptSagittal;
    QCOMPARE(crosshair, (MPoint{50, 16}));
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, ClientOf(kEditCellSagittal, crosshair));
    QVERIFY(OrthoDragIn(kOrthoDragSagittal));
    QTest::mouseMove(m_view.get(), ClientOf(kEditCellSagittal, {20, 16}));
    CheckPlanes({12, 20}, 1);
    // Beyond the end of the cut line the planes stay; the release still gives
    // them their full build.
    QTest::mouseMove(m_view.get(), ClientOf(kEditCellSagittal, {-30, 16}));
    CheckPlanes({12, 20}, 1);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, ClientOf(kEditCellSagittal, {-30, 16}));
    CheckPlanes({12, 20}, 2);
    QCOMPARE(m_view->GetCell(kViewModeEdit, kEditCellSagittal)->GetImageHeight(), 32u);
    QVERIFY(m_prompt.m_texts.isEmpty());
}

// A plane cell zoomed far past its size shows the middle of its image; while
// the drag shows previews (one row per frame, one column per raster point,
// drawn at the full image's size) a point of the cell still lands on the
// full image's row and column under it.
void OrthoMprTest::zoomedPreviewMapsPointsAsTheFullImage()
{
    m_view->ActivateCell(kEditCellCoronal);
    m_view->Zoom().SetCellZoom(kViewModeEdit, kEditCellCoronal, 12.0, false);
    const MCViewCell& cell = *m_view->GetCell(kViewModeEdit, kEditCellCoronal);
    QVERIFY(cell.GetSource().top > 0);
    QVERIFY(cell.GetSource().left > 0);
    const QPoint crosshair = ClientOf(kEditCellCoronal, m_doc->GetSeries().GetOrthoMpr().m_ptCoronal);
    const QPoint offsets[] = {{0, 0}, {0, 30}, {0, -42}, {25, 13}, {-37, -20}};
    std::vector<MPoint> full;
    for (const QPoint offset : offsets)
        full.push_back(
            ScreenToImageUnclamped(cell, {crosshair.x() + offset.x(), crosshair.y() + offset.y()}));

    QTest::mouseMove(m_view.get(), crosshair);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, crosshair);
    QVERIFY(OrthoDragIn(kOrthoDragCoronal));
    for (size_t k = 0; k < full.size(); ++k) {
        QTest::mouseMove(m_view.get(), crosshair + offsets[k]);
        QCOMPARE(cell.GetImageHeight(), 16u);
        QCOMPARE(m_doc->GetSeries().GetCurrentFrame(), GetOrthoFrameOfRow(full[k].y, 2.0, 16));
        // At angle 0 the column is the centre's x.
        QCOMPARE(m_doc->GetSeries().GetOrthoMpr().m_ptCenter, (MPoint{full[k].x, 32}));
    }
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, crosshair + offsets[4]);
    QCOMPARE(m_doc->GetCurrentFrame(), GetOrthoFrameOfRow(full[4].y, 2.0, 16));
    QVERIFY(m_prompt.m_texts.isEmpty());
}

// Memory runs out for both planes of a drag step's preview: the message box
// that says so takes the focus, which ends the drag with the full build of
// both planes. What the cells show is then that one build, both planes at
// full size: never one plane of the full build beside the other of the
// preview.
void OrthoMprTest::aMessageBoxDuringTheDragLeavesOneBuildOfThePlanes()
{
    // The 3D volume's workers allocate too: the failures are for the OrthoMPR
    // workers alone.
    QTRY_VERIFY(!m_doc->IsVolumeBuilding());
    m_view->activateWindow();
    m_view->setFocus();
    QTRY_VERIFY(m_view->hasFocus());
    FocusTakingPrompt prompt;
    SetUserPrompt(&prompt);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, ClientOf(0, {32, 32}));
    QVERIFY(OrthoDragIn(kOrthoDragAxial));
    {
        // Every allocation of the OrthoMPR workers, from the next build on.
        failalloc::Scoped failing(1, failalloc::Threads::kOthersFromNth);
        QTest::mouseMove(m_view.get(), ClientOf(0, {25, 41}));
    }
    SetUserPrompt(&m_prompt);
    QVERIFY(!m_view->OrthoCells().IsOrthoDragging());
    QCOMPARE(prompt.m_texts, QStringList(2, QStringLiteral("There is not enough memory!    ")));
    CheckPlanes({25, 41}, 2);
    for (uint32_t nCell : {kEditCellSagittal, kEditCellCoronal}) {
        const MCViewCell& cell = *m_view->GetCell(kViewModeEdit, nCell);
        QCOMPARE(cell.GetImageWidth(), 64u);
        QCOMPARE(cell.GetImageHeight(), 32u);
        QCOMPARE(cell.GetZoomY(), cell.GetZoomX());
    }

    // The user carries on: the drag is over, nothing moves.
    QTest::mouseMove(m_view.get(), ClientOf(0, {12, 50}));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, ClientOf(0, {12, 50}));
    CheckPlanes({25, 41}, 2);
    QVERIFY(m_prompt.m_texts.isEmpty());
}

// Each plane has its colour: its cut line across the axial image, and the
// line where it cuts the other plane's image (at angle 0 all of them are
// straight rows or columns of the image, so a point a quarter of the way from
// a line's start to its crosshair lies on the drawn line).
void OrthoMprTest::cutLinesMarkEachPlaneInItsColour()
{
    const QRgb green = qRgb(0, 208, 0), cyan = qRgb(0, 208, 208);
    const MCSeriesVolume& series = m_doc->GetSeries();
    const MCOrthoMprState& state = series.GetOrthoMpr();
    struct {
        int cell;
        OrthoCutLine line;
        MPoint crosshair;
        QRgb colour;
    } const cases[] = {
        {kEditCellAxial, kCutCoronalPlane, state.m_ptCenter, green},
        {kEditCellAxial, kCutSagittalPlane, state.m_ptCenter, cyan},
        {kEditCellCoronal, kCutCoronalCross, state.m_ptCoronal, cyan},
        {kEditCellSagittal, kCutSagittalCross, state.m_ptSagittal, green},
    };
    const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const auto& c : cases) {
        const MCLineSegment* line = m_doc->GetOrthoCutLine(c.line);
        QVERIFY(line && !line->GetPath().empty());
        const MPoint start = line->GetStart();
        const QPoint onLine = ClientOf(
            c.cell, {start.x + (c.crosshair.x - start.x) / 4, start.y + (c.crosshair.y - start.y) / 4});
        QVERIFY2(grab.pixel(onLine) == c.colour, qPrintable(QStringLiteral("cut line %1").arg(c.line)));
    }
    // Without the OrthoMPR tool none of them is drawn.
    m_view->SelectMouseTool(kToolPan);
    const QImage without = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const auto& c : cases) {
        const MPoint start = m_doc->GetOrthoCutLine(c.line)->GetStart();
        const QPoint onLine = ClientOf(
            c.cell, {start.x + (c.crosshair.x - start.x) / 4, start.y + (c.crosshair.y - start.y) / 4});
        QVERIFY(without.pixel(onLine) != c.colour);
    }
}

QTEST_MAIN(OrthoMprTest)
#include "orthompr_qtest.moc"
