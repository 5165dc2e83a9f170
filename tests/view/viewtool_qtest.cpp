// The study view's mouse tools without a widget: each tool on a document
// with a loaded series, through a context whose one cell shows the frame at
// zoom 1 from the client origin (client and image pixels coincide), driven by
// a named table of press / move / release sequences and judged by the state
// they leave: the annotations of the current frame, the panoramic lines, the
// window, and what the tool asked of the view.

#include "ViewSeriesHarness.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/MCViewCell.h"
#include "paint/MCViewLayout.h"
#include "paint/ViewMapping.h"
#include "platform/MCUserOptions.h"
#include "view/LineTool.h"
#include "view/LineTools.h"
#include "view/MoveTool.h"
#include "view/NavigationTool.h"
#include "view/PlacementTool.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// One cell, the view's requests recorded.
class FakeView : public MCToolContext, public MCLineToolContext {
public:
    // Builds the single 64 by 64 cell at the client origin from the current image's size. The
    // image is used without a null check, so init must have loaded a series first.
    explicit FakeView(CHalvoraDoc& doc)
        : m_doc(doc)
    {
        const MCImage* image = doc.GetCurrentImage();
        m_cell.m_rcCell = {0, 0, 64, 64};
        m_cell.m_nImageWidth = uint32_t(image->GetWidth());
        m_cell.m_nImageHeight = uint32_t(image->GetHeight());
        // Zoom 1 on both axes is what lets the table's client coordinates be read as image points:
        // a press at 10,10 ends up as the arrow point 10,10.
        m_cell.SetZoom(1.0, 1.0);
    }

    CHalvoraDoc* Document() const override { return &m_doc; }
    MCViewGesture& Gesture() override { return m_gesture; }
    int ActiveCellIndex() const override { return 0; }
    const MCViewCell* ActiveCellMapping() const override { return &m_cell; }
    // Both edges are inclusive, so a point on the right or bottom edge of m_rcDest still counts as
    // on the image.
    bool IsOnImage(MPoint pt) const override
    {
        const MRect& rc = m_cell.m_rcDest;
        return pt.x >= rc.left && pt.x <= rc.right && pt.y >= rc.top && pt.y <= rc.bottom;
    }
    // Off the image this fails and leaves the point untouched. On the image it converts the point
    // in place.
    bool MapToImage(MPoint* pPt) const override
    {
        if (!IsOnImage(*pPt))
            return false;
        *pPt = ::ScreenToImage(m_cell, *pPt);
        return true;
    }
    MPoint Cursor() const override { return m_cursor; }
    // The out point gets the client cursor before mapping, so it still holds that client position
    // when the cursor is off the image.
    bool MapCursorToImage(MPoint* pPt) const override
    {
        *pPt = m_cursor;
        return MapToImage(pPt);
    }
    // Unlike MapToImage this skips the on-image test and always reports success.
    bool MapToActiveCell(MPoint* pPt) const override
    {
        *pPt = ::ScreenToImage(m_cell, *pPt);
        return true;
    }
    // The unclamped mapping lets a point outside the cell map past the image's edges instead of
    // onto them.
    MPoint MapToActiveImage(MPoint pt) const override { return ::ScreenToImageUnclamped(m_cell, pt); }
    // Shortens the line from anchor towards the end so the end lies within the image's width and
    // height, then always reports success.
    bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const override
    {
        *pEnd = ::ClipLineEndToImage(
            anchor, *pEnd, int32_t(m_cell.m_nImageWidth), int32_t(m_cell.m_nImageHeight));
        return true;
    }
    bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const override
    {
        *pWidth = int32_t(m_cell.m_nImageWidth);
        *pHeight = int32_t(m_cell.m_nImageHeight);
        return true;
    }
    // With no current frame the tools get no list at all rather than an empty one.
    MCAnnotationList* ActiveAnnotationList() const override
    {
        MCFrame* frame = m_doc.GetCurrentFrameObject();
        return frame ? &frame->m_annotations : nullptr;
    }
    int ActiveAnnotationCell() const override { return kEditCellAxial; }
    void SelectInActiveList(MCAnnotation* pAnnotation) override
    {
        m_doc.SelectAnnotation(m_doc.GetCurrentFrameObject(), pAnnotation);
    }
    // The zoom is only recorded here; Describe reports it whenever it is not exactly 1.0.
    double ActiveZoom() const override { return m_zoom; }
    void SetActiveZoom(double zoom) override { m_zoom = zoom; }
    // Scrolls add up over a drag. In the pan row the steps from 10,10 to 30,25 sum to 20,15.
    void ScrollActiveCell(int dx, int dy) override
    {
        m_scroll.x += dx;
        m_scroll.y += dy;
    }
    // Centre and zoom-window requests are only recorded, for Describe to print.
    void CentreOnImagePoint(MPoint pt) override { m_centre = pt; }
    void ZoomToWindowRect(const MRect& rc) override { m_zoomedTo = rc; }
    void RefreshReformattedWindow() override { }
    // Both kinds of snapshot raise the same flag, so Describe cannot tell them apart.
    void BeginZoomWindowSnapshot() override { m_bSnapshot = true; }
    void BeginAnnotationSnapshot(MCAnnotation&) override { m_bSnapshot = true; }
    void EndSnapshot() override { m_bSnapshot = false; }
    // Stands in for the view ending a gesture from outside the tool. The kind is taken out of the
    // gesture and the snapshot is dropped before the tool's Cancel runs.
    void CancelGesture(GestureEnd how) override
    {
        MCViewGesture::Kind ended = m_gesture.Take();
        m_bSnapshot = false;
        // The tool is told only if one is attached, it owns the gesture kind that was running, and
        // the series is still there.
        if (m_pTool && how != GestureEnd::kSeriesGone && m_pTool->Owns(ended))
            m_pTool->Cancel(ended, how);
    }
    void RepaintNow() override { }
    void RepaintLater() override { }

    // The line tools' cells are not shown; only the lines count.
    void ShowPanoramicImageOf(MCPanoramicLine*, bool) override { }
    void ShowParaxialImageOf(MCLineSegment*, int32_t, int32_t, bool) override { }
    void ClearParaxialImage() override { }
    void RefreshReformattedImages() override { }
    void RefreshParaxialCell() override { }
    void AddParaxialLine(MCLineSegment*) override { }
    void StartVerticalLiveParaxial() override { }
    bool RestoreContinuedLine(int64_t) override { return false; }
    void ShowPanoramicPopup(MPoint) override { }
    // Fixed paraxial spacing; the panoramic rows judge only how many segments a line has.
    int32_t ParaxialDistance() const override { return 4; }
    int32_t ParaxialLength() const override { return 100; }
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const override
    {
        *pImage = ::ScreenToImage(m_cell, pt);
        return true;
    }
    MPoint AxialToClient(MPoint image) const override { return ::ImageToScreen(m_cell, image); }
    // Clips the rubber band to the cell's destination rectangle in client pixels, then converts
    // the clipped end to an image point.
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const override
    {
        return ::ScreenToImage(m_cell, ClipRubberBandToRect(anchor, cursor, m_cell.m_rcDest));
    }
    // One cell, and Shift is never held, so every click reaches the tools unmodified.
    int CellIndexAt(MPoint) const override { return 0; }
    bool IsShiftHeld() const override { return false; }

    // The document is held by reference and must outlive the view; the fixture's m_doc does.
    CHalvoraDoc& m_doc;
    MCViewGesture m_gesture;
    MCViewCell m_cell;
    // Not owned. sequenceLeavesState sets it after building the tool, whose unique_ptr keeps it
    // alive for the whole sequence.
    MCViewTool* m_pTool = nullptr;
    MPoint m_cursor;
    double m_zoom = 1.0;
    MPoint m_scroll;
    // Optional, so that "never asked" differs from a request for the point 0,0.
    std::optional<MPoint> m_centre;
    std::optional<MRect> m_zoomedTo;
    bool m_bSnapshot = false;
};

// Writes "x,y" with no space, the form the table's expected strings use.
QString PointText(MPoint p)
{
    return QStringLiteral("%1,%2").arg(p.x).arg(p.y);
}

} // namespace

class ViewToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sequenceLeavesState_data();
    void sequenceLeavesState();

private:
    // The state as one line: the gesture, the current frame's annotations
    // (kind, points, offset when moved), the panoramic lines, the window in
    // steps of the drag from where it was, and the view's recorded requests.
    QString Describe(const FakeView& view) const;

    // The window as loaded, captured in init so Describe can report only the change.
    std::unique_ptr<CHalvoraDoc> m_doc;
    int32_t m_nStartCentre = 0;
    int32_t m_nStartWidth = 0;
    // Window units per pixel of a window/level drag, so Describe can count changes in pixels.
    double m_windowStep = 1.0;
};

void ViewToolTest::init()
{
    // Clears state left by a previous row, such as the zoom mode that sequenceLeavesState writes
    // into AppState.
    ResetAppState();
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->m_series.SetMemoryQuery([] { return 65536.0; });
    QVERIFY(LoadViewSeries(*m_doc, QStringLiteral("ramp4")));
    m_doc->m_bApplyWindowToAll = 0;
    m_nStartCentre = m_doc->GetCurrentWindowCenter();
    m_nStartWidth = m_doc->GetCurrentWindowWidth();
    // One pixel of a window/level drag is worth this many window units. Describe divides the
    // window's change by it.
    m_windowStep = m_doc->GetCurrentWidthMax() * double(UserOptions().m_nMouseSensitivity) / 25600.0;
    // With a step of at least 4, an error of one window unit moves dc / step by at most 0.25, so
    // qRound still lands on the whole pixel count.
    QVERIFY(m_windowStep >= 4.0);
    // Every sequence starts with one arrow on the frame.
    MCAnnotation arrow(kAnnotationArrow);
    arrow.m_rcImage = {0, 0, 64, 64};
    arrow.SetPoint(0, {10, 50});
    arrow.SetPoint(1, {40, 50});
    m_doc->AddArrowAnnotation(m_doc->GetCurrentFrameObject(), arrow);
}

void ViewToolTest::cleanup()
{
    // The reverse of init: the document goes before the application state is reset.
    m_doc.reset();
    ResetAppState();
}

QString ViewToolTest::Describe(const FakeView& view) const
{
    QStringList facts{view.m_gesture.IsIdle() ? QStringLiteral("idle") : QStringLiteral("running")};
    for (const MCAnnotation* item : m_doc->GetCurrentFrameObject()->m_annotations.Items()) {
        // Points shown per kind: three for an angle, none for text, two for the rest.
        const int points = item->m_nKind == kAnnotationAngle ? 3 : item->m_nKind == kAnnotationText ? 0 : 2;
        static const char* const kNames[] = {"", "text", "arrow", "distance", "angle"};
        // Clamping keeps the index within the five names for any kind value.
        QString fact = QString::fromLatin1(kNames[std::clamp(item->m_nKind, 0, 4)]);
        QStringList at;
        for (int i = 0; i < points; ++i)
            at << PointText(item->GetPoint(i));
        if (points > 0)
            fact += "(" + at.join(' ') + ")";
        // In the first angle row the vertex is 20,20 and the arms go right and down, so the label
        // lands up-left.
        if (item->m_nKind == kAnnotationAngle) {
            // The degrees label beside the vertex, away from both arms (its
            // size is the font's).
            const MPoint v = item->GetPoint(0), at = item->m_ptOffset;
            fact += QStringLiteral(" label %1-%2")
                        .arg(at.y < v.y ? "up" : "down", at.x < v.x ? "left" : "right");
        } else if (item->m_ptOffset.x != 0 || item->m_ptOffset.y != 0) {
            fact += "@" + PointText(item->m_ptOffset);
        }
        facts << fact;
    }
    for (const auto& line : m_doc->m_series.m_panoramicLines.m_lines)
        facts << QStringLiteral("panoramic(%1 segments)").arg(line->m_segments.size());
    // Changes are measured from the loaded window, then rounded to whole drag pixels.
    const int32_t dc = m_doc->GetCurrentWindowCenter() - m_nStartCentre;
    const int32_t dw = m_doc->GetCurrentWindowWidth() - m_nStartWidth;
    if (dc != 0 || dw != 0)
        facts << QStringLiteral("window %1 %2").arg(qRound(dc / m_windowStep)).arg(qRound(dw / m_windowStep));
    if (view.m_zoom != 1.0)
        facts << QStringLiteral("zoom %1").arg(view.m_zoom, 0, 'f', 1);
    if (view.m_centre)
        facts << "centre " + PointText(*view.m_centre);
    if (view.m_scroll.x != 0 || view.m_scroll.y != 0)
        facts << "scroll " + PointText(view.m_scroll);
    if (view.m_zoomedTo) {
        const MRect& rc = *view.m_zoomedTo;
        facts << "zoomed " + PointText({rc.left, rc.top}) + "-" + PointText({rc.right, rc.bottom});
    }
    // The snapshot is listed only while still held, as in the move row that never releases.
    if (view.m_bSnapshot)
        facts << QStringLiteral("snapshot");
    return facts.join(' ');
}

void ViewToolTest::sequenceLeavesState_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("zoomMode");
    // p press, m move, r release, k right press (each at x,y; the cursor goes
    // there first), K an interruption that keeps what was placed, E Escape.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("state");

    // The default zoom mode, used by every row whose tool does not depend on it.
    const int in = kZoomInOut;
    const QString arrow = QStringLiteral("arrow(10,50 40,50)");
    QTest::newRow("pan: the image follows the mouse") << int(kToolPan) << in << "p10,10 m30,25 r30,25"
                                                      << "idle " + arrow + " scroll 20,15";
    // The change is measured from the press to the release, and the move in between does not
    // count. From 32,32 to 36,34 is 4 right and 2 down: the centre follows y by 2 and the width
    // follows x by 4.
    QTest::newRow("window/level: measured from the drag's origin")
        << int(kToolWindowLevel) << in << "p32,32 m22,27 r36,34"
        << "idle " + arrow + " window 2 4";
    // A click steps the zoom from 1 to 1.2 and centres on the clicked point.
    QTest::newRow("zoom in: a click steps in on the cursor") << int(kToolZoom) << in << "p20,30 r20,30"
                                                             << "idle " + arrow + " zoom 1.2 centre 20,30";
    QTest::newRow("zoom out: the right click steps out") << int(kToolZoom) << in << "k20,30"
                                                         << "idle " + arrow + " zoom 0.8 centre 20,30";
    // The zoomed rectangle is reported in client pixels, which equal image pixels here. No
    // "snapshot" is listed because the release dropped it.
    QTest::newRow("zoom window: the rectangle dragged, the snapshot dropped")
        << int(kToolZoom) << int(kZoomWindow) << "p10,10 m40,30 r40,30"
        << "idle " + arrow + " zoomed 10,10-40,30";
    // Dragging 10 pixels up from the grabbed point gives the same 1.2 step as a click.
    QTest::newRow("dynamic zoom: up zooms in around the grabbed point")
        << int(kToolZoom) << int(kZoomDynamic) << "p20,20 m20,10 r20,10"
        << "idle " + arrow + " zoom 1.2 centre 20,20";
    QTest::newRow("arrow: two clicks")
        << int(kToolAnnotationArrow) << in << "p10,10 r10,10 m40,30 p40,30 r40,30"
        << "idle " + arrow + " arrow(10,10 40,30)";
    // 90 lies outside the 64-pixel-wide image, so the end is clipped to the last column, 63.
    QTest::newRow("arrow: the band stays in the image")
        << int(kToolAnnotationArrow) << in << "p10,10 m90,10 p90,10"
        << "idle " + arrow + " arrow(10,10 63,10)";
    QTest::newRow("arrow: an interruption keeps a complete one")
        << int(kToolAnnotationArrow) << in << "p10,10 m40,30 K"
        << "idle " + arrow + " arrow(10,10 40,30)";
    QTest::newRow("arrow: Escape drops it") << int(kToolAnnotationArrow) << in << "p10,10 m40,30 E"
                                            << "idle " + arrow;
    // A release after a move does not finish the arrow: the gesture still runs and nothing new is
    // listed.
    QTest::newRow("arrow: placing until the second click")
        << int(kToolAnnotationArrow) << in << "p10,10 m40,30 r40,30"
        << "running " + arrow;
    QTest::newRow("distance: two clicks") << int(kToolMeasureDistance) << in << "p10,10 m40,10 p40,10"
                                          << "idle " + arrow + " distance(10,10 40,10)";
    // A second click on the first point gives no length, so no distance is added.
    QTest::newRow("distance: none without a length") << int(kToolMeasureDistance) << in << "p10,10 p10,10"
                                                     << "idle " + arrow;
    QTest::newRow("angle: three clicks")
        << int(kToolMeasureAngle) << in << "p20,20 m40,20 p40,20 m20,40 p20,40"
        << "idle " + arrow + " angle(20,20 40,20 20,40) label up-left";
    QTest::newRow("angle: the label away from both arms")
        << int(kToolMeasureAngle) << in << "p30,30 m20,30 p20,30 m30,20 p30,20"
        << "idle " + arrow + " angle(30,30 20,30 30,20) label down-right";
    // Unlike the complete arrow above, an angle with only one arm is discarded by the keep
    // interruption.
    QTest::newRow("angle: one arm is dropped by an interruption")
        << int(kToolMeasureAngle) << in << "p20,20 m40,20 K"
        << "idle " + arrow;
    QTest::newRow("text: placed at the click") << int(kToolAnnotationText) << in << "p15,15 r15,15"
                                               << "idle " + arrow + " text@15,15";
    // Pressing on the arrow's body removes it, leaving only the gesture state.
    QTest::newRow("erase: the annotation under the cursor goes")
        << int(kToolEraseAnnotation) << in << "p25,50 r25,50"
        << "idle";
    QTest::newRow("erase: nothing under the cursor") << int(kToolEraseAnnotation) << in << "p25,20 r25,20"
                                                     << "idle " + arrow;
    QTest::newRow("move: an arrow's end dragged") << int(kToolMoveAnnotation) << in << "p40,50 m45,55 r45,55"
                                                  << "idle arrow(10,50 45,55)";
    QTest::newRow("move: the end stays in the image")
        << int(kToolMoveAnnotation) << in << "p40,50 m90,50 r90,50"
        << "idle arrow(10,50 63,50)";
    // A grab on the body leaves the points as they were and records the drag, 30-25 by 52-50, as
    // the offset 5,2.
    QTest::newRow("move: the whole arrow moved") << int(kToolMoveAnnotation) << in << "p25,50 m30,52 r30,52"
                                                 << "idle arrow(10,50 40,50)@5,2";
    QTest::newRow("move: the drag holds the snapshot until the release")
        << int(kToolMoveAnnotation) << in << "p25,50 m30,52"
        << "running arrow(10,50 40,50)@5,2 snapshot";
    QTest::newRow("move: a click beside every annotation moves nothing")
        << int(kToolMoveAnnotation) << in << "p5,5 m10,10 r10,10"
        << "idle " + arrow;
    // Three points make two segments: the clicks at 10,10 and 30,10, then the right click at 30,30
    // ends the line.
    QTest::newRow("panoramic line: clicks add segments, the right click finishes it")
        << int(kToolPanoramicLine) << in << "p10,10 m30,10 p30,10 m30,30 k30,30"
        << "idle " + arrow + " panoramic(2 segments)";
    QTest::newRow("panoramic line: Escape drops it")
        << int(kToolPanoramicLine) << in << "p10,10 m30,10 p30,10 m30,30 E"
        << "idle " + arrow;
}

void ViewToolTest::sequenceLeavesState()
{
    QFETCH(int, tool);
    QFETCH(int, zoomMode);
    QFETCH(QString, steps);
    QFETCH(QString, state);
    // The zoom mode is set before the tool is built and driven.
    AppState().m_nZoomMode = ZoomMode(zoomMode);
    FakeView view(*m_doc);
    std::unique_ptr<MCViewTool> object;
    switch (tool) {
    case kToolPan:
    case kToolWindowLevel:
    case kToolZoom:
        object = std::make_unique<MCNavigationTool>(view, MouseTool(tool));
        break;
    case kToolMoveAnnotation:
        object = std::make_unique<MCMoveTool>(view);
        break;
    case kToolEraseAnnotation:
        object = std::make_unique<MCEraseTool>(view);
        break;
    case kToolPanoramicLine:
        object = std::make_unique<MCLineTool>(view, view, MouseTool(tool));
        break;
    default:
        // Every other tool places annotations. The factory supplies the text annotation, labelled
        // "caries", and clears bToAll.
        object = std::make_unique<MCPlacementTool>(view, MouseTool(tool), [](bool& bToAll) {
            bToAll = false;
            auto text = std::make_unique<MCAnnotation>(kAnnotationText);
            text->SetText(QStringLiteral("caries"));
            return text;
        });
        break;
    }
    // Lets the view's CancelGesture reach the tool for the K and E steps.
    view.m_pTool = object.get();

    // A step is one letter followed by x,y; coordinates may be negative.
    static const QRegularExpression kStep(QStringLiteral("^([pmrk])(-?\\d+),(-?\\d+)$"));
    for (const QString& step : steps.split(' ')) {
        if (step == "K" || step == "E") {
            // Both interruptions go through the view, the way a real view would end the gesture,
            // rather than calling the tool directly.
            view.CancelGesture(step == "K" ? GestureEnd::kKeep : GestureEnd::kDrop);
            continue;
        }
        const QRegularExpressionMatch m = kStep.match(step);
        // A malformed step fails the row and names the step.
        QVERIFY2(m.hasMatch(), qPrintable(step));
        const MPoint pt{m.captured(2).toInt(), m.captured(3).toInt()};
        // The cursor moves first so that any tool reading Cursor or MapCursorToImage sees the same
        // point as the event.
        view.m_cursor = pt;
        switch (m.captured(1).at(0).toLatin1()) {
        case 'p':
            object->Press(pt);
            break;
        case 'm':
            object->Move(pt);
            break;
        case 'r':
            object->Release(pt);
            break;
        // Only 'k' reaches here, since the pattern allows just p, m, r and k.
        default:
            object->RightPress(pt);
            break;
        }
    }
    // The whole state is compared as one line, so any extra or missing fact fails the row.
    QCOMPARE(Describe(view), state);
}

QTEST_MAIN(ViewToolTest)
#include "viewtool_qtest.moc"
