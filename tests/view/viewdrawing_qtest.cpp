// The study view's drawing over its cells, shown offscreen at a fixed size with
// synthetic series and checked on grab() pixels: captions and the active-cell
// frame, annotations and measurements with their labels, the dental lines, the
// marching ants of the zoom-window drag, the annotation drag, the tool-state
// reset, and what a loaded series does to every cell's zoom.

#include "ViewSeriesHarness.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "paint/AnnotationPainter.h"
#include "paint/ViewMapping.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCSeriesVolume.h"
#include "support/NewAnnotation.h"
#include "support/RecordingPrompt.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/DragSnapshot.h"
#include "view/MCViewState.h"
#include "view/MarchingAnts.h"
#include "view/ViewZoomCommands.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace halvora::test;

namespace {

const QRgb kRed = qRgb(192, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kDistanceRed = qRgb(255, 0, 0); // the default distance colour
const QRgb kMagenta = qRgb(255, 64, 255);
const QRgb kGrey = qRgb(128, 128, 128); // the fixtures' frames (2048 of 0..4095)

using RecordingPrompt = MCRecordingPrompt;

// The pixels of the two one-pixel rings just outside a cell.
int RingPixels(const MRect& c)
{
    const int w = c.Width(), h = c.Height();
    return 2 * (w + 4) + 2 * (h + 4) - 4 + 2 * (w + 2) + 2 * (h + 2) - 4;
}

int CountPixels(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == color ? 1 : 0;
    return count;
}

int CountPixelsIn(const QImage& image, const MRect& rc, QRgb color)
{
    int count = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            count += image.pixel(x, y) == color ? 1 : 0;
    return count;
}

// The grab with the label region (inside the label's box, one pixel in) cleared
// to bg and the expected text written as the view writes labels.
QImage ExpectLabel(
    const QImage& grab, MPoint pos, const QFont& font, double angle, const QString& text, QRgb bg)
{
    QImage ref = grab.copy();
    QPainter painter(&ref);
    QTransform t;
    t.translate(pos.x, pos.y);
    t.rotate(-angle);
    const QFontMetrics metrics(font);
    const QRect region
        = t.mapRect(QRect(0, 0, metrics.horizontalAdvance(text), metrics.height())).adjusted(1, 1, -1, -1);
    painter.setClipRect(region);
    painter.fillRect(region, QColor(bg));
    painter.setFont(font);
    painter.setPen(QColor(kDistanceRed));
    DrawTextAt(painter, pos, text, angle);
    return ref;
}

} // namespace

class ViewDrawingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void captionsAndExactlyOneActiveFrame();
    void orthoSectionsAreCaptionedByAnatomy();
    void fourFrameCellsShowTheirOwnFramesAnnotations();
    void arrowHeadDefaultColourAndHandles();
    void distanceLabelsInMillimetres_data();
    void distanceLabelsInMillimetres();
    void distanceLineBrokenOnlyAroundAFittingLabel();
    void panoramicLineFollowsTheMappedPath();
    void marchingAntsMarchOnTheTimer();
    void annotationDragDrawsOverItsSnapshot();
    void toolResetSelectsTheToolsFirstAnnotation();
    void zoomPolicyAppliedToEveryCell_data();
    void zoomPolicyAppliedToEveryCell();
    void secondLoadLeavesOneState();
    void sampleStudyInAllThreeModesWithCornerTexts();
    void undecodableFramesSayWhyInTheirCells();
    void paintDoesNotWaitForAnotherThreadsDecode();

private:
    void Load(CHalvoraDoc& doc, const QString& series, const QString& root = QStringLiteral("viewseries/"));
    QImage Grab() { return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The phase of the zoom-window drag's ants; -1 without the drag.
    int AntsPhase() const
    {
        const MCZoomWindowDrag* drag = m_view->Gesture().Get<MCZoomWindowDrag>();
        return drag ? drag->nAntsPhase : -1;
    }
    // A panoramic line being drawn, one segment so far.
    void BeginLineDrawing()
    {
        auto line = std::make_unique<MCPanoramicLine>();
        QVERIFY(line->StartLine({1, 1}, {20, 20}));
        m_view->ToolContext().Gesture().Begin(MCPanoramicDrawing{std::move(line), 1, false, -1});
        QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    }
    MCFrame* Frame(uint32_t position) { return m_doc->GetSeries().GetFrame(position); }
    // The single-frame cell at zoom 1 (64 x 64 at (468, 368)).
    const MCViewCell& SingleFrameAt(double zoom);

    RecordingPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void ViewDrawingTest::init()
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
    QCoreApplication::processEvents();
}

void ViewDrawingTest::cleanup()
{
    m_doc->SetView(nullptr);
    m_view.reset();
    m_doc.reset();
    SetUserPrompt(nullptr);
}

void ViewDrawingTest::Load(CHalvoraDoc& doc, const QString& series, const QString& root)
{
    QVERIFY(LoadFixtureSeries(doc, root + series));
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
}

const MCViewCell& ViewDrawingTest::SingleFrameAt(double zoom)
{
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->Zoom().SetCellZoom(kViewModeSingleFrame, 0, zoom, true);
    return *m_view->GetCell(kViewModeSingleFrame, 0);
}

void ViewDrawingTest::captionsAndExactlyOneActiveFrame()
{
    Load(*m_doc, QStringLiteral("aniso"));
    QCOMPARE(m_doc->GetFrameCount(), 6u);
    MCViewLayout* edit = m_view->GetLayout(kViewModeEdit);
    for (int active : {0, 4}) {
        edit->SetActiveCell(active);
        const QImage grab = Grab();
        for (uint32_t i = 0; i < 6; ++i) {
            const MRect& c = edit->GetCell(i)->GetCellRect();
            QCOMPARE(grab.pixel(c.right - 3, c.top - 3), qRgb(160, 190, 255));
            QCOMPARE(grab.pixel(c.left - 2, c.top - 25), qRgb(120, 150, 220));
        }
        // Exactly the two rings of the active cell are red.
        QCOMPARE(CountPixels(grab, kRed), RingPixels(edit->GetCell(uint32_t(active))->GetCellRect()));
    }
    // One cell, no frame.
    m_view->SetViewMode(kViewModeSingleFrame);
    QCOMPARE(CountPixels(Grab(), kRed), 0);

    // Four frames: a page from display position 4 holding the current frame 5;
    // its cells 2 and 3 lie beyond the last frame and stay black and unframed.
    m_doc->SetCurrentFrame(5);
    m_view->SetViewMode(kViewModeFourFrames);
    m_view->SetFourFramePageFirst(4);
    const QImage grab = Grab();
    const MCViewLayout* page = m_view->GetLayout(kViewModeFourFrames);
    QCOMPARE(CountPixels(grab, kRed), RingPixels(page->GetCell(1)->GetCellRect()));
    for (uint32_t i = 0; i < 4; ++i) {
        const MCViewCell* cell = page->GetCell(i);
        const MRect& d = cell->GetDest();
        const QRgb centre = grab.pixel((d.left + d.right) / 2, (d.top + d.bottom) / 2);
        QCOMPARE(centre, i < 2 ? kGrey : qRgb(0, 0, 0));
        if (i >= 2)
            QCOMPARE(grab.pixel(cell->GetCellRect().left - 1, (d.top + d.bottom) / 2), qRgb(0, 0, 0));
    }
}

// A series that changes only from the patient's right to left (axial,
// anterior up): the section cut along the axial image's left-right line shows
// that change along its width and is the coronal one; the section along the
// anterior-posterior line is the same across its width and is the sagittal one.
void ViewDrawingTest::orthoSectionsAreCaptionedByAnatomy()
{
    Load(*m_doc, QStringLiteral("lr"));
    CDicomOrientationLabels labels;
    QVERIFY(m_doc->GetCurrentFile()->GetOrientationLabels(labels));
    QCOMPARE(QStringList({labels.m_strLeft, labels.m_strRight, labels.m_strTop, labels.m_strBottom}),
        QStringList({"R", "L", "A", "P"}));

    const QImage grab = Grab();
    QStringList shown;
    for (int cell : {int(kEditCellCoronal), int(kEditCellSagittal)}) {
        const MCViewCell* c = m_view->GetCell(kViewModeEdit, uint32_t(cell));
        QVERIFY(c && c->HasImage());
        const MRect& d = c->GetDest();
        const int y = (d.top + d.bottom) / 2;
        const int leftGrey = qRed(grab.pixel(d.left + 1, y));
        const int rightGrey = qRed(grab.pixel(d.right - 2, y));
        const bool changesAcross = rightGrey - leftGrey > 128;
        QVERIFY2(changesAcross || leftGrey == rightGrey, qPrintable(QString::number(cell)));
        const QString caption = QString::fromLatin1(EditCellCaption(cell));
        QCOMPARE(caption, QStringLiteral("%1 View").arg(changesAcross ? "Coronal" : "Sagittal"));
        shown << caption;
    }
    QCOMPARE(shown, QStringList({"Coronal View", "Sagittal View"}));
    // The print page's coronal and sagittal images are the same sections
    // (doubled; the coronal one as wide as the axial image, the sagittal one
    // as its height).
    const std::unique_ptr<MCBitmap> coronal = m_view->PrintSource().GetPrintPlaneImage(kOrthoCoronal);
    const std::unique_ptr<MCBitmap> sagittal = m_view->PrintSource().GetPrintPlaneImage(kOrthoSagittal);
    QVERIFY(coronal && sagittal);
    QCOMPARE(coronal->GetWidth(), 2 * int(m_view->GetCell(kViewModeEdit, kEditCellCoronal)->GetImageWidth()));
    QCOMPARE(
        sagittal->GetWidth(), 2 * int(m_view->GetCell(kViewModeEdit, kEditCellSagittal)->GetImageWidth()));
    QVERIFY(coronal->GetWidth() != sagittal->GetWidth());
    // Captions, printed labels and file names agree on the planes' names.
    QCOMPARE(QString::fromLatin1(EditCellCaption(kEditCellCoronal)),
        QString::fromLatin1(OrthoPlaneName(kOrthoCoronal)) + " View");
    QCOMPARE(QString::fromLatin1(EditCellCaption(kEditCellSagittal)),
        QString::fromLatin1(OrthoPlaneName(kOrthoSagittal)) + " View");
}

void ViewDrawingTest::fourFrameCellsShowTheirOwnFramesAnnotations()
{
    Load(*m_doc, QStringLiteral("aniso"));
    MCAnnotation upper = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    MCAnnotation lower = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    upper.SetPoint(0, {10, 10});
    upper.SetPoint(1, {50, 10});
    lower.SetPoint(0, {10, 40});
    lower.SetPoint(1, {50, 40});
    m_doc->AddShapeAnnotation(Frame(4), upper);
    m_doc->AddShapeAnnotation(Frame(5), lower);
    m_doc->SetCurrentFrame(5);
    m_view->SetViewMode(kViewModeFourFrames);
    m_view->SetFourFramePageFirst(4);
    const QImage grab = Grab();
    const MCViewLayout* page = m_view->GetLayout(kViewModeFourFrames);
    auto at = [&](uint32_t cell, MPoint p) {
        const MPoint s = ImageToScreen(*page->GetCell(cell), p);
        return grab.pixel(s.x, s.y);
    };
    QCOMPARE(at(0, {30, 10}), kYellow); // frame 4's arrow in its own cell
    QCOMPARE(at(0, {30, 40}), kGrey);
    QCOMPARE(at(1, {30, 40}), kYellow); // frame 5's arrow in the next cell
    QCOMPARE(at(1, {30, 10}), kGrey);
}

void ViewDrawingTest::arrowHeadDefaultColourAndHandles()
{
    Load(*m_doc, QStringLiteral("aniso"));
    MCAnnotation arrow = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    arrow.SetPoint(0, {10, 32});
    arrow.SetPoint(1, {60, 32});
    m_doc->AddShapeAnnotation(Frame(0), arrow);
    const MCViewCell& cell = SingleFrameAt(1.0);
    // At its pixel spacing's proportions (rows 0.5 mm apart, columns 0.25 mm):
    // 64 x 128 screen pixels at zoom 1.
    QCOMPARE(cell.GetDest(), (MRect{468, 336, 532, 464}));
    QImage grab = Grab();
    // The default colour, COLORREF 0xFFFF, is yellow.
    const MPoint tip = ImageToScreen(cell, {10, 32}), tail = ImageToScreen(cell, {60, 32});
    QCOMPARE(grab.pixel((tip.x + tail.x) / 2, tip.y), kYellow);
    // The head: 15 pixels long, 17 wide at its base (rows y - 8 .. y + 8 or + 9).
    int top = -1, bottom = -1;
    for (int y = tip.y - 20; y <= tip.y + 20; ++y)
        if (grab.pixel(tip.x + 15, y) == kYellow) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    QCOMPARE(top, tip.y - 8);
    QVERIFY2(bottom == tip.y + 8 || bottom == tip.y + 9, qPrintable(QString::number(bottom - tip.y)));
    QCOMPARE(grab.pixel(tip.x - 4, tip.y), kGrey); // (the 4-pixel shaft's round cap reaches 2 beyond)
    // Selected, it shows its handles only under the arrow tool.
    QCOMPARE(grab.pixel(tail.x - 4, tail.y - 4), kGrey);
    m_view->SelectMouseTool(kToolAnnotationArrow);
    grab = Grab();
    QCOMPARE(grab.pixel(tail.x - 4, tail.y - 4), kYellow);
    // Texts and arrows hidden: nothing yellow in the cell.
    m_view->State().SetShown(kShowTextsAndArrows, false);
    QCOMPARE(CountPixelsIn(Grab(), cell.GetCellRect(), kYellow), 0);
}

void ViewDrawingTest::distanceLabelsInMillimetres_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QPoint>("a");
    QTest::addColumn<QPoint>("b");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("wrong");
    QTest::newRow("0.25 mm, horizontal") << "square" << QPoint(10, 20) << QPoint(50, 20) << " 10.00mm "
                                         << " 20.00mm ";
    // Pixel Spacing [0.5, 0.25]: columns are 0.25 mm apart, rows 0.5 mm.
    QTest::newRow("[0.5, 0.25], horizontal") << "aniso" << QPoint(10, 20) << QPoint(50, 20) << " 10.00mm "
                                             << " 20.00mm ";
    QTest::newRow("[0.5, 0.25], vertical") << "aniso" << QPoint(20, 55) << QPoint(20, 15) << " 20.00mm "
                                           << " 10.00mm ";
}

void ViewDrawingTest::distanceLabelsInMillimetres()
{
    QFETCH(QString, series);
    QFETCH(QPoint, a);
    QFETCH(QPoint, b);
    QFETCH(QString, label);
    QFETCH(QString, wrong);
    Load(*m_doc, series);
    MCAnnotation distance = NewAnnotation(kAnnotationDistance, m_doc->AnnotationIds());
    distance.SetFontSize(5);
    distance.SetPoint(0, {a.x(), a.y()});
    distance.SetPoint(1, {b.x(), b.y()});
    m_doc->AddShapeAnnotation(Frame(0), distance);
    MCAnnotation* added = Frame(0)->Annotations().Items().back();
    added->SetFontSize(5);
    const double zoom = 4.0;
    const MCViewCell& cell = SingleFrameAt(zoom);
    const QImage grab = Grab();

    // Where the view puts the label, and what the label's pixels must be.
    const MPoint sa = ImageToScreen(cell, added->GetPoint(0)), sb = ImageToScreen(cell, added->GetPoint(1));
    const QFont font = AnnotationFont(*added, zoom);
    const QFontMetrics metrics(font);
    const double angle = std::trunc(added->GetFont()->GetAngle() + 0.5);
    const MCDistanceLayout layout
        = LayoutDistance(sa, sb, metrics.horizontalAdvance(label), metrics.height(), angle);
    QVERIFY(layout.m_bGap);
    const QImage expected = ExpectLabel(grab, layout.m_ptLabel, font, angle, label, kGrey);
    QVERIFY2(expected == grab, qPrintable(label));
    QVERIFY(ExpectLabel(grab, layout.m_ptLabel, font, angle, wrong, kGrey) != grab);
    // The line's pieces lead up to the gap.
    QCOMPARE(grab.pixel(sa.x + (sa.x < sb.x ? 4 : 0),
                 sa.y
                     + (sa.y < sb.y        ? 4
                             : sa.y > sb.y ? -4
                                           : 0)),
        kDistanceRed);
}

void ViewDrawingTest::distanceLineBrokenOnlyAroundAFittingLabel()
{
    Load(*m_doc, QStringLiteral("square"));
    for (int fontSize : {5, 30}) {
        MCAnnotation distance = NewAnnotation(kAnnotationDistance, m_doc->AnnotationIds());
        distance.SetPoint(0, {12, 30});
        distance.SetPoint(1, {52, 30});
        Frame(0)->Annotations().Clear();
        m_doc->AddShapeAnnotation(Frame(0), distance);
        Frame(0)->Annotations().Items().back()->SetFontSize(fontSize);
        const MCViewCell& cell = SingleFrameAt(1.0);
        const QImage grab = Grab();
        const MPoint sa = ImageToScreen(cell, {12, 30}), sb = ImageToScreen(cell, {52, 30});
        const QFontMetrics metrics(AnnotationFont(*Frame(0)->Annotations().Items().back(), 1.0));
        const int v = metrics.horizontalAdvance(QStringLiteral(" 10.00mm "));
        const bool gap = sb.x - sa.x > v + 4;
        QCOMPARE(gap, fontSize == 5);
        int red = 0;
        for (int x = sa.x; x <= sb.x; ++x)
            red += grab.pixel(x, sa.y) == kDistanceRed ? 1 : 0;
        if (gap)
            QVERIFY2(red < sb.x - sa.x - 10, qPrintable(QString::number(red)));
        else
            QCOMPARE(red, sb.x - sa.x + 1); // the label drawn in red over it keeps it red
    }
}

void ViewDrawingTest::panoramicLineFollowsTheMappedPath()
{
    Load(*m_doc, QStringLiteral("aniso"));
    auto line = std::make_unique<MCPanoramicLine>();
    QVERIFY(line->StartLine({10, 12}, {50, 12}));
    QVERIFY(line->AddPoint({50, 52}));
    m_doc->GetPanoramicLines().Append(std::move(line));
    m_doc->GetPanoramicLines().SetCurrent(0);
    m_view->update();
    const QImage grab = Grab();
    const MCViewCell* axial = m_view->GetCell(kViewModeEdit, kEditCellAxial);
    const MCPanoramicLine& drawn = *m_doc->GetPanoramicLines().Items()[0];
    int checked = 0;
    for (const auto& segment : drawn.Segments()) {
        for (const MPoint& p : segment->GetPath()) {
            if (std::abs(p.x - 10) + std::abs(p.y - 12) < 3 || std::abs(p.x - 50) < 2)
                continue; // the handles at the first point and the segment ends
            const MPoint s = ImageToScreen(*axial, p);
            QCOMPARE(grab.pixel(s.x, s.y), kMagenta);
            ++checked;
        }
    }
    QVERIFY(checked > 30);
    const MPoint off = ImageToScreen(*axial, {30, 30});
    QCOMPARE(grab.pixel(off.x, off.y), kGrey);
    // Lines hidden: none of that colour left.
    m_view->State().SetShown(kShowLines, false);
    QCOMPARE(CountPixelsIn(Grab(), axial->GetCellRect(), kMagenta), 0);
}

void ViewDrawingTest::marchingAntsMarchOnTheTimer()
{
    Load(*m_doc, QStringLiteral("aniso"));
    const MCViewCell& cell = SingleFrameAt(4.0);
    const MRect rc{
        cell.GetDest().left + 10, cell.GetDest().top + 10, cell.GetDest().left + 90, cell.GetDest().top + 60};
    // What the zoom-window tool does when its drag begins.
    m_view->DragSnapshot().BeginZoomWindowDrag();
    m_view->ToolContext().Gesture().Begin(MCZoomWindowDrag{rc, 0});
    m_view->DragSnapshot().StartAntsTimer();
    QVERIFY(m_view->DragSnapshot().HasDragSnapshot());

    auto checkOutline = [&](const QImage& grab, int phase) {
        const std::vector<MPoint> path = MarchingAntsPath(rc);
        for (size_t k = 0; k < path.size(); ++k)
            if (QColor(grab.pixel(path[k].x, path[k].y)) != MarchingAntsColor(int(k), phase))
                return false;
        return true;
    };
    const QImage before = Grab();
    QVERIFY(checkOutline(before, 0));
    QCOMPARE(before.pixel(rc.left + 40, rc.top + 20), kGrey); // the snapshot inside
    QTRY_VERIFY(AntsPhase() >= 2);
    m_view->DragSnapshot().KillAntsTimer();
    const int phase = AntsPhase();
    const QImage after = Grab();
    QVERIFY(checkOutline(after, phase));
    QVERIFY(after != before);

    // A tool change in the middle of the drag ends it: no snapshot, no ants, no timer.
    m_view->DragSnapshot().StartAntsTimer();
    m_view->SelectMouseTool(kToolPan);
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(Grab().pixel(rc.left, rc.top), kGrey);
    m_view->DragSnapshot().OnTimer(); // a stray tick without a drag draws nothing
    QCOMPARE(Grab().pixel(rc.left, rc.top), kGrey);

    // A tick during the window/level drag changes nothing.
    m_view->ToolContext().Gesture().Begin(MCWindowLevelDrag{});
    m_view->DragSnapshot().OnTimer();
    QCOMPARE(Grab().pixel(rc.left, rc.top), kGrey);
    m_view->CancelGesture(CHalvoraView::GestureEnd::kDrop);
}

void ViewDrawingTest::annotationDragDrawsOverItsSnapshot()
{
    Load(*m_doc, QStringLiteral("aniso"));
    MCAnnotation arrow = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    arrow.SetImageSize(64, 64);
    arrow.SetPoint(0, {10, 20});
    arrow.SetPoint(1, {40, 20});
    m_doc->AddShapeAnnotation(Frame(0), arrow);
    MCAnnotation* grabbed = Frame(0)->Annotations().Items().back();
    grabbed->SetSelected(false);
    const MCViewCell& cell = SingleFrameAt(2.0);
    // What the move tool does when it grabs the arrow.
    m_view->ToolContext().Gesture().Begin(MCAnnotationMove{{}, grabbed->GetId(), grabbed->GetOffset()});
    m_view->DragSnapshot().BeginAnnotationDrag(*grabbed);
    QVERIFY(m_view->DragSnapshot().HasDragSnapshot());
    QVERIFY(grabbed->IsSelected()); // the document selected it
    const MPoint was = ImageToScreen(cell, {25, 20}), now = ImageToScreen(cell, {25, 30});
    QCOMPARE(Grab().pixel(was.x, was.y), kYellow);
    QVERIFY(grabbed->MoveBy(0, 10));
    m_view->update();
    const QImage moved = Grab();
    // The snapshot holds no annotation: the old place shows the frame.
    QCOMPARE(moved.pixel(was.x, was.y), kGrey);
    QCOMPARE(moved.pixel(now.x, now.y), kYellow);
    m_view->ToolContext().Gesture().Take();
    m_view->DragSnapshot().ReleaseOverlayDCs();
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QCOMPARE(Grab().pixel(now.x, now.y), kYellow);
}

void ViewDrawingTest::toolResetSelectsTheToolsFirstAnnotation()
{
    Load(*m_doc, QStringLiteral("aniso"));
    for (uint32_t p : {0u, 1u}) {
        for (int i = 0; i < 2; ++i) {
            MCAnnotation distance = NewAnnotation(kAnnotationDistance, m_doc->AnnotationIds());
            distance.SetPoint(0, {10, 10 + 10 * i});
            distance.SetPoint(1, {40, 10 + 10 * i});
            m_doc->AddShapeAnnotation(Frame(p), distance);
        }
    }
    m_view->SelectMouseTool(kToolMeasureDistance);
    // The current frame's first distance is the selected one. (Whether other
    // frames keep theirs is the document's selection rule.)
    const auto items = Frame(0)->Annotations().Items();
    QCOMPARE(int(items[0]->IsSelected()), 1);
    QCOMPARE(int(items[1]->IsSelected()), 0);
    // Another tool selects nothing new; the line being drawn is emptied.
    BeginLineDrawing();
    m_view->SelectMouseTool(kToolPan);
    QCOMPARE(m_view->Gesture().GetDrawnLine(), nullptr);
    QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
}

void ViewDrawingTest::zoomPolicyAppliedToEveryCell_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("series");
    QTest::addColumn<double>("zoom"); // of the 700 x 700 single-frame cell
    // Fit: trunc(696 x 1000 / size) / 1000; the layout's own zoom:
    // trunc(701 x 1000 / size) / 1000, at most 1.
    QTest::newRow("enlarge, 256") << int(kZoomPolicyEnlargeToFit) << "s256" << 2.718;
    QTest::newRow("enlarge, 1024 keeps the layout's") << int(kZoomPolicyEnlargeToFit) << "s1024" << 0.684;
    QTest::newRow("shrink, 1024") << int(kZoomPolicyShrinkToFit) << "s1024" << 0.679;
    QTest::newRow("shrink, 256 keeps the layout's") << int(kZoomPolicyShrinkToFit) << "s256" << 1.0;
    QTest::newRow("none, 256") << int(kZoomPolicyNone) << "s256" << 1.0;
    QTest::newRow("none, 1024") << int(kZoomPolicyNone) << "s1024" << 1.0;
    QTest::newRow("fit always, 256") << int(kZoomPolicyFitAlways) << "s256" << 2.718;
    QTest::newRow("fit always, 1024") << int(kZoomPolicyFitAlways) << "s1024" << 0.679;
}

void ViewDrawingTest::zoomPolicyAppliedToEveryCell()
{
    QFETCH(int, policy);
    QFETCH(QString, series);
    QFETCH(double, zoom);
    m_view->resize(708, 708);
    QCoreApplication::processEvents();
    m_view->State().SetZoomPolicy(ZoomPolicy(policy));
    QSignalSpy zooms(m_view.get(), &CHalvoraView::ZoomChanged);
    Load(*m_doc, series);
    const MCViewCell* single = m_view->GetCell(kViewModeSingleFrame, 0);
    QCOMPARE(single->GetCellRect(), (MRect{4, 4, 704, 704}));
    QCOMPARE(single->GetZoom(), zoom);
    if (policy == kZoomPolicyNone && series == QLatin1String("s256"))
        QCOMPARE(single->GetDest(), (MRect{226, 226, 482, 482})); // centred at 1.0

    // Every cell of every mode by the same rule.
    for (ViewMode mode : {kViewModeSingleFrame, kViewModeEdit, kViewModeFourFrames}) {
        const MCViewLayout* layout = m_view->GetLayout(mode);
        for (uint32_t k = 0; k < layout->GetCellCount(); ++k) {
            const MCViewCell* cell = layout->GetCell(k);
            const double fit = m_view->Zoom().GetFitZoom(mode, k);
            const double own
                = ComputeLayoutZoom(cell->GetCellRect(), cell->GetImageWidth(), cell->GetImageHeight());
            double expected = own;
            switch (policy) {
            case kZoomPolicyFitAlways:
                expected = fit;
                break;
            case kZoomPolicyEnlargeToFit:
                expected = fit > 1.0 ? fit : own;
                break;
            case kZoomPolicyShrinkToFit:
                expected = fit < 1.0 ? fit : own;
                break;
            default:
                expected = 1.0;
                break;
            }
            QVERIFY2(cell->GetZoom() == expected,
                qPrintable(QStringLiteral("mode %1 cell %2: %3, not %4")
                               .arg(mode)
                               .arg(k)
                               .arg(cell->GetZoom())
                               .arg(expected)));
        }
    }
    // The Zoom box ends on the zoom of the current mode's active cell.
    if (policy == kZoomPolicyFitAlways)
        QVERIFY(!zooms.isEmpty());
    if (!zooms.isEmpty())
        QCOMPARE(zooms.last().at(0).toDouble(), m_view->Zoom().GetActiveCellZoom());
}

void ViewDrawingTest::secondLoadLeavesOneState()
{
    Load(*m_doc, QStringLiteral("aniso"));
    // Leave a line half done, then a drag.
    BeginLineDrawing();
    Load(*m_doc, QStringLiteral("aniso"));
    QCOMPARE(m_view->Gesture().GetDrawnLine(), nullptr);
    m_view->SetViewMode(kViewModeSingleFrame);
    m_view->DragSnapshot().BeginZoomWindowDrag();
    m_view->ToolContext().Gesture().Begin(MCZoomWindowDrag{{500, 400, 560, 450}, 0});
    m_view->DragSnapshot().StartAntsTimer();

    Load(*m_doc, QStringLiteral("square"));
    QVERIFY(!m_view->DragSnapshot().HasDragSnapshot());
    QVERIFY(!m_view->DragSnapshot().IsAntsTimerActive());
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(m_view->GetCellCountOfMode(kViewModeSingleFrame), 1u);
    QCOMPARE(m_view->GetCellCountOfMode(kViewModeEdit), 6u);
    QCOMPARE(m_view->GetCellCountOfMode(kViewModeFourFrames), 4u);
    for (ViewMode mode : {kViewModeSingleFrame, kViewModeEdit, kViewModeFourFrames})
        QCOMPARE(m_view->GetLayout(mode)->GetFrameCount(), 1);
    // The volume follows on its thread.
    QTRY_VERIFY(m_doc->GetVolume());

    // Pixel for pixel what a view that only ever saw the second series shows.
    CHalvoraDoc freshDoc;
    freshDoc.GetSeries().SetMemoryQuery([] { return 65536.0; });
    CHalvoraView fresh;
    fresh.SetDocument(&freshDoc);
    fresh.State().SetShown(kShowAnnotations, false);
    freshDoc.SetView(&fresh);
    fresh.resize(1000, 800);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCoreApplication::processEvents();
    Load(freshDoc, QStringLiteral("square"));
    fresh.SetViewMode(kViewModeSingleFrame);
    QCOMPARE(Grab(), fresh.grab().toImage().convertToFormat(QImage::Format_RGB32));
    freshDoc.SetView(nullptr);
}

void ViewDrawingTest::sampleStudyInAllThreeModesWithCornerTexts()
{
    // The synthetic phantom study (12 slices of 48 x 48).
    Load(*m_doc, QStringLiteral("sample/CBCT"), QStringLiteral("series/"));
    QCOMPARE(m_doc->GetFrameCount(), 12u);
    m_view->State().SetShown(kShowAnnotations, true);
    auto yellowIn = [](const QImage& grab, const MRect& rc) {
        int count = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                const QRgb p = grab.pixel(x, y);
                count += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60 ? 1 : 0;
            }
        return count;
    };
    for (ViewMode mode : {kViewModeEdit, kViewModeSingleFrame, kViewModeFourFrames}) {
        m_view->SetViewMode(mode);
        const QImage grab = Grab();
        const uint32_t frameCells = mode == kViewModeFourFrames ? 4 : 1;
        for (uint32_t i = 0; i < frameCells; ++i) {
            const MCViewCell* cell = m_view->GetCell(mode, i);
            const MRect& d = cell->GetDest();
            QVERIFY2(yellowIn(grab, d) > 50, qPrintable(QStringLiteral("mode %1 cell %2").arg(mode).arg(i)));
            // The image itself: not all one colour.
            QVERIFY(grab.pixel(d.left + d.Width() / 2, d.top + d.Height() / 2)
                    != grab.pixel(d.left + 1, d.top + 1)
                || grab.pixel(d.left + d.Width() / 3, d.top + d.Height() / 2)
                    != grab.pixel(d.left + 1, d.top + 1));
        }
    }
}

// A frame that cannot be decoded (one JPEG-LS file of six) leaves its cell with
// the reason instead of black; when it is the current frame the whole view
// still draws its cells.
void ViewDrawingTest::undecodableFramesSayWhyInTheirCells()
{
    const QString dir = ScratchDir("view-undecodable");
    for (const QString& name : QDir(FixtureFile("viewseries/aniso")).entryList(QDir::Files))
        QVERIFY(QFile::copy(FixtureFile("viewseries/aniso/" + name), dir + name));
    RunTool("dcmcjpls", {FixtureFile("viewseries/aniso/IM2"), dir + "IM2.jls"});
    QVERIFY(QFile::remove(dir + "IM2"));
    QVERIFY(QFile::rename(dir + "IM2.jls", dir + "IM2"));
    CFileNames names;
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir + name);
    CDicomDir tree;
    tree.AddFiles(names, QString());
    const MCSeriesLoadResult result = m_doc->LoadSeries(std::move(tree), 0, 0, 0);
    QVERIFY(result);
    QCOMPARE(result.GetMessages().size(), size_t(1));
    QCOMPARE(result.GetMessages().front().m_strText,
        "1 file(s) could not be decoded    \n" + dir
            + "IM2: its transfer syntax is not supported (JPEG-LS Lossless)");
    QVERIFY(m_prompt.m_texts.isEmpty());
    uint32_t undecodable = m_doc->GetFrameCount();
    for (uint32_t p = 0; p < m_doc->GetFrameCount(); ++p) {
        if (!m_doc->GetSeries().GetFrameDecodeError(p).isEmpty())
            undecodable = p;
    }
    QVERIFY(undecodable < 4);

    const QRgb text = qRgb(255, 200, 0);
    m_view->SetViewMode(kViewModeFourFrames);
    m_view->SetFourFramePageFirst(0);
    QImage grab = Grab();
    const MCViewLayout* page = m_view->GetLayout(kViewModeFourFrames);
    for (uint32_t i = 0; i < 4; ++i) {
        const MRect& c = page->GetCell(i)->GetCellRect();
        QCOMPARE(CountPixelsIn(grab, c, text) > 0, i == undecodable);
        QCOMPARE(CountPixelsIn(grab, c, kGrey) > 0, i != undecodable);
    }

    m_doc->SetCurrentFrame(undecodable);
    m_view->SetViewMode(kViewModeSingleFrame);
    grab = Grab();
    QVERIFY(CountPixelsIn(grab, m_view->GetCell(kViewModeSingleFrame, 0)->GetCellRect(), text) > 0);
    m_view->SetViewMode(kViewModeEdit);
    grab = Grab();
    QVERIFY(CountPixelsIn(grab, m_view->GetLayout(kViewModeEdit)->GetCell(0)->GetCellRect(), text) > 0);
}

namespace {

std::optional<uint64_t> FourHundredMegabytes()
{
    return uint64_t(400) << 20;
}

} // namespace

// Memory-saving mode decodes a frame when its cell is painted. A JPEG 2000
// decoder of about 180 MB that does not fit beside the 300 of 400 MB another
// thread holds for 1.5 s is not waited for: the paint is over while the
// other thread still holds them, and the cell says why; once that decode has
// ended the view paints again by itself and the cell shows the frame.
void ViewDrawingTest::paintDoesNotWaitForAnotherThreadsDecode()
{
    const QString dir = ScratchDir("view-paint-without-waiting");
    QVERIFY(QFile::copy(FixtureFile("j2kmulti/ba16/IMG0"), dir + "IMG0"));
    CFileNames names;
    names.AddUnique(dir + "IMG0");
    CDicomDir tree;
    tree.AddFiles(names, QString());
    m_doc->GetSeries().SetMemorySaving(true);
    QVERIFY(m_doc->LoadSeries(std::move(tree), 0, 0, 0));
    QCOMPARE(m_doc->GetFrameCount(), 3u);
    m_doc->SetCurrentFrame(1);
    m_view->SetViewMode(kViewModeSingleFrame);
    QCoreApplication::processEvents();
    MCLayer* layer = Frame(1)->GetLayer();
    QVERIFY(layer != nullptr && layer->FetchesPixels());
    layer->DeleteBitmap();
    layer->ReleasePixels();

    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&FourHundredMegabytes);
    std::atomic<bool> bHeld{false}, bEnded{false};
    std::thread holder([&] {
        MDecodeReservation decoder;
        if (FitsDecoderBudget(uint64_t(300) << 20, "the decoder", nullptr, &decoder))
            bHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bEnded = true;
    });
    // No event runs meanwhile: the grab below is the paint that decodes.
    while (!bHeld && !bEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QRgb text = qRgb(255, 200, 0);
    const MRect cell = m_view->GetCell(kViewModeSingleFrame, 0)->GetCellRect();
    const QImage refused = Grab();
    const bool bPaintedWhileHeld = !bEnded;
    const bool bRefused = layer->GetImage() == nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(layer->GetImage() != nullptr, 10000);
    holder.join();
    SetDecodeMemoryQuery(previous);
    QVERIFY(bHeld.load());
    QVERIFY(bPaintedWhileHeld);
    QVERIFY(bRefused);
    QVERIFY(CountPixelsIn(refused, cell, text) > 0);
    const QImage shown = Grab();
    QCOMPARE(CountPixelsIn(shown, cell, text), 0);
    const MRect& dest = m_view->GetCell(kViewModeSingleFrame, 0)->GetDest();
    QVERIFY(shown.pixel(dest.left + dest.Width() / 3, dest.top + dest.Height() / 2)
        != shown.pixel(dest.left + dest.Width() / 2, dest.top + dest.Height() / 2));
}

QTEST_MAIN(ViewDrawingTest)
#include "viewdrawing_qtest.moc"
