// The study view's mouse tools without a widget: each tool on a document
// with a loaded series, through a context whose one cell shows the frame at
// zoom 1 from the client origin (client and image pixels coincide), driven by
// a named table of press / move / release sequences and judged by the state
// they leave: the annotations of the current frame, the panoramic lines, the
// window, and what the tool asked of the view. A second table runs every
// gesture placed click by click through a cell that zooms the image, and
// zooms, resizes or pans it, or changes the frame or the panoramic line,
// between its clicks; a third, the cursor each tool shows, with its drag
// running or not.

#include "ViewSeriesHarness.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "paint/MCViewCell.h"
#include "paint/MCViewLayout.h"
#include "paint/ViewMapping.h"
#include "platform/MCUserOptions.h"
#include "support/NewAnnotation.h"
#include "view/LineGeometry.h"
#include "view/LineTool.h"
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
class FakeView : public MCToolContext,
                 public MCImagePicking,
                 public MCActiveAnnotations,
                 public MCToolZoom,
                 public MCToolSnapshot,
                 public MCReformattedCells,
                 public MCAxialMapping,
                 public MCLineCommands {
public:
    // Shows the document's current image in a 64 by 64 cell at zoom 1 from the client origin, so
    // client and image points coincide for the first table: a press at 10,10 lands on image point
    // 10,10. The document must already have a current image, since its size is read at once.
    explicit FakeView(CHalvoraDoc& doc)
        : m_doc(doc)
    {
        const MCImage* image = doc.GetCurrentImage();
        m_cell.SetCellRect({0, 0, 64, 64});
        m_cell.SetImageSize(uint32_t(image->GetWidth()), uint32_t(image->GetHeight()));
        m_cell.SetZoom(1.0, 1.0);
    }

    CHalvoraDoc* Document() const override { return &m_doc; }
    MCViewGesture& Gesture() override { return m_gesture; }
    const MCViewGesture& Gesture() const override { return m_gesture; }
    int ActiveCellIndex() const override { return 0; }
    const MCViewCell* ActiveCellMapping() const override { return &m_cell; }
    // The test is inclusive on all four edges of the cell's destination rectangle, so a point on
    // its right or bottom edge still counts as on the image.
    bool IsOnImage(MPoint pt) const override
    {
        const MRect& rc = m_cell.GetDest();
        return pt.x >= rc.left && pt.x <= rc.right && pt.y >= rc.top && pt.y <= rc.bottom;
    }
    // Off the image the point is left as it was and false is returned; on it, the point is
    // converted in place through the cell's mapping.
    bool MapToImage(MPoint* pPt) const override
    {
        if (!IsOnImage(*pPt))
            return false;
        *pPt = ::ScreenToImage(m_cell, *pPt);
        return true;
    }
    // Step records the cursor before every event, so the cursor and the event's point always
    // agree.
    MPoint Cursor() const override { return m_cursor; }
    // Maps the recorded cursor, not the event's point, and so answers false whenever the cursor is
    // off the cell's destination rectangle.
    bool MapCursorToImage(MPoint* pPt) const override
    {
        *pPt = m_cursor;
        return MapToImage(pPt);
    }
    // Unlike MapToImage, no on-image test is made here; the conversion always happens and true is
    // always returned.
    bool MapToActiveCell(MPoint* pPt) const override
    {
        *pPt = ::ScreenToImage(m_cell, *pPt);
        return true;
    }
    // Goes through the unclamped mapping, where MapToActiveCell uses ScreenToImage.
    MPoint MapToActiveImage(MPoint pt) const override { return ::ScreenToImageUnclamped(m_cell, pt); }
    // Clips the line's end against the image's own width and height. The row "arrow: the band
    // stays in the image" relies on this: a move to 90,10 from 10,10 ends the arrow at 63,10.
    bool ClipToActiveImage(MPoint anchor, MPoint* pEnd) const override
    {
        *pEnd = ::ClipLineEndToImage(
            anchor, *pEnd, int32_t(m_cell.GetImageWidth()), int32_t(m_cell.GetImageHeight()));
        return true;
    }
    // The size comes from the cell, which the constructor set from the current image.
    bool ActiveImageSize(int32_t* pWidth, int32_t* pHeight) const override
    {
        *pWidth = int32_t(m_cell.GetImageWidth());
        *pHeight = int32_t(m_cell.GetImageHeight());
        return true;
    }
    // Follows the document's current frame at every call, so the frame change in the second table
    // switches the list the tools see. It is null when there is no current frame.
    MCAnnotationList* ActiveAnnotationList() const override
    {
        MCFrame* frame = m_doc.GetCurrentFrameObject();
        return frame ? &frame->Annotations() : nullptr;
    }
    // Every tool is told that its annotations belong to the axial cell.
    int ActiveAnnotationCell() const override { return kEditCellAxial; }
    const MCTextStyles& TextStyles() const override { return m_styles; }
    // Selection goes through the document, on the current frame.
    void SelectInActiveList(MCAnnotation* pAnnotation) override
    {
        m_doc.SelectFrameAnnotation(m_doc.GetCurrentFrameObject(), pAnnotation);
    }
    // Zoom, scroll, centre and zoom-window requests are only recorded, for Describe to report. The
    // image itself does not move.
    double ActiveZoom() const override { return m_zoom; }
    void SetActiveZoom(double zoom) override { m_zoom = zoom; }
    // Scrolls add up, so the pan row's drag from 10,10 to 30,25 is reported as scroll 20,15.
    void ScrollActiveCell(int dx, int dy) override
    {
        m_scroll.x += dx;
        m_scroll.y += dy;
    }
    void CentreOnImagePoint(MPoint pt) override { m_centre = pt; }
    void ZoomToWindowRect(const MRect& rc) override { m_zoomedTo = rc; }
    void RefreshReformattedWindow() override { }
    // The three Begin snapshots set one flag, and EndSnapshot and CancelGesture clear it. Describe
    // prints "snapshot" while it is set, as in the move row that ends before its release.
    void BeginZoomWindowSnapshot() override { m_bSnapshot = true; }
    void BeginAnnotationSnapshot(MCAnnotation&) override { m_bSnapshot = true; }
    void BeginPointDragSnapshot() override { m_bSnapshot = true; }
    void EndSnapshot() override { m_bSnapshot = false; }
    // The gesture is taken first, so the tool's Cancel receives the kind that ended. The tool is
    // only told when one is attached, the end is not kSeriesGone and the tool owns that kind. The
    // snapshot flag is cleared in every case.
    void CancelGesture(GestureEnd how) override
    {
        MCViewGesture::Kind ended = m_gesture.Take();
        m_bSnapshot = false;
        if (m_pTool && how != GestureEnd::kSeriesGone && m_pTool->Owns(ended))
            m_pTool->Cancel(ended, how);
    }
    void RepaintNow() override { }
    void RepaintLater() override { }

    // The line tools' cells are not shown; only the lines count.
    void ShowPanoramicImageOf(MCPanoramicLine*, bool) override { }
    void ShowParaxialImageOf(MCLineSegment*, int32_t, int32_t, bool) override { }
    void ShowLiveParaxialImageOf(const MCPanoramicLine&, bool) override { }
    void ClearParaxialImage() override { }
    void RefreshReformattedImages() override { }
    void RefreshPanoramicCell() override { }
    void RefreshParaxialCell() override { }
    void DeleteCurrentParaxialLine() override { }
    void DeleteCurrentPanoramicLine() override { }
    // Copies the segment onto the current panoramic line, so MadeState lists it under that line.
    // With no current line nothing is added.
    void AddParaxialLine(MCLineSegment* pSegment) override
    {
        if (MCPanoramicLine* line = m_doc.GetCurrentPanoramicLine())
            line->Paraxials().AddCopy(*pSegment);
    }
    void StartVerticalLiveParaxial() override { }
    // No line is ever continued here.
    bool RestoreContinuedLine(int64_t) override { return false; }
    void ShowPanoramicPopup(MPoint) override { }
    // The paraxial distance and length are fixed at 4 and 100.
    int32_t ParaxialDistance() const override { return 4; }
    int32_t ParaxialLength() const override { return 100; }
    // Converts without an on-image test and always succeeds.
    bool MapToAxialImage(MPoint pt, MPoint* pImage) const override
    {
        *pImage = ::ScreenToImage(m_cell, pt);
        return true;
    }
    MPoint AxialToClient(MPoint image) const override { return ::ImageToScreen(m_cell, image); }
    // The rubber band is clipped to the cell's destination rectangle and then mapped to the image.
    // The second table's o steps, 400 pixels right of the cell, depend on this.
    MPoint ClipToActiveCell(MPoint anchor, MPoint cursor) const override
    {
        return ::ScreenToImage(m_cell, ClipRubberBandToRect(anchor, cursor, m_cell.GetDest()));
    }
    // Every point falls in the one cell.
    int CellIndexAt(MPoint) const override { return 0; }

    // The cell at another rectangle and zoom; its image moved by rows.
    void ShowAt(const MRect& rcCell, double zoom)
    {
        m_cell.SetCellRect(rcCell);
        m_cell.SetZoom(zoom, zoom);
    }
    // Offsets the cell's source vertically only, by nRows; the columns stay where they were.
    void Pan(int nRows) { m_cell.OffsetSource(0, nRows); }

    CHalvoraDoc& m_doc;
    MCViewGesture m_gesture;
    MCViewCell m_cell;
    // Stays null until a test attaches its tool; while it is null, CancelGesture tells no tool.
    MCViewTool* m_pTool = nullptr;
    MPoint m_cursor;
    double m_zoom = 1.0;
    MCTextStyles m_styles;
    MPoint m_scroll;
    // These are optional, so Describe reports a centre or a zoom window only after a tool asked
    // for one.
    std::optional<MPoint> m_centre;
    std::optional<MRect> m_zoomedTo;
    bool m_bSnapshot = false;
};

// Formats a point as "x,y", the form used by both state strings and by the tables' expectations.
QString PointText(MPoint p)
{
    return QStringLiteral("%1,%2").arg(p.x).arg(p.y);
}

// The tool object of a mouse tool (the text tool's dialog answers "caries";
// the zoom tool is in the zoom mode).
std::unique_ptr<MCViewTool> MakeTool(FakeView& view, MouseTool tool, ZoomMode zoomMode = kZoomInOut)
{
    // Builds exactly one tool object of the kind asked for, each given the view through all the
    // interfaces it needs.
    switch (tool) {
    case kToolPan:
        return std::make_unique<MCPanTool>(view, view);
    case kToolWindowLevel:
        return std::make_unique<MCWindowLevelTool>(view, view);
    case kToolZoom: {
        // The zoom mode is set before any event, so a press already acts in that mode.
        auto zoom = std::make_unique<MCZoomTool>(view, view, view, view);
        zoom->SetZoomMode(zoomMode);
        return zoom;
    }
    case kToolMoveAnnotation:
        return std::make_unique<MCMoveTool>(view, view, view, view, view);
    case kToolEraseAnnotation:
        return std::make_unique<MCEraseTool>(view, view, view);
    case kToolPanoramicLine:
        return std::make_unique<MCPanoramicLineTool>(view, view, view, view, view);
    case kToolParaxialLine:
        return std::make_unique<MCParaxialLineTool>(view, view, view, view, view);
    case kToolAngularLiveParaxial:
        return std::make_unique<MCAngularLiveParaxialTool>(view, view, view, view, view);
    default:
        // The tools placing a kind: its shape tool, or the text tool.
        return MakePlacingTool(tool, view, view, view, [&view](bool& bToAll) {
            bToAll = false;
            auto text = std::make_unique<MCAnnotation>(
                NewAnnotation(kAnnotationText, view.Document()->AnnotationIds()));
            text->SetText(QStringLiteral("caries"));
            return text;
        });
    }
}

// One event at the client point, the cursor there first: p press, m move,
// r release, k right press.
void Step(FakeView& view, MCViewTool& tool, char kind, MPoint pt)
{
    // The cursor moves first so that MapCursorToImage sees the event's own point.
    view.m_cursor = pt;
    switch (kind) {
    case 'p':
        tool.Press(pt, Qt::NoModifier);
        break;
    case 'm':
        tool.Move(pt, Qt::NoModifier);
        break;
    case 'r':
        tool.Release(pt, Qt::NoModifier);
        break;
    // Any other kind becomes a right press; the tables use k for it, and o reaches this function
    // as m.
    default:
        tool.RightPress(pt, Qt::NoModifier);
        break;
    }
}

} // namespace

// Three data-driven tests. init and cleanup give each row a freshly loaded document, so no row
// sees what another left behind.
class ToolTableTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sequenceLeavesState_data();
    void sequenceLeavesState();
    void changesBetweenClicksMoveNothing_data();
    void changesBetweenClicksMoveNothing();
    void cursorOfTheToolAndItsDrag_data();
    void cursorOfTheToolAndItsDrag();

private:
    // The state as one line: the gesture, the current frame's annotations
    // (kind, points, offset when moved), the panoramic lines, the window in
    // steps of the drag from where it was, and the view's recorded requests.
    QString Describe(const FakeView& view) const;

    // The start values of the window are read after loading, so Describe reports only what the
    // tool changed. The step is the window change of one pixel of drag.
    std::unique_ptr<CHalvoraDoc> m_doc;
    int32_t m_nStartCentre = 0;
    int32_t m_nStartWidth = 0;
    double m_windowStep = 1.0;
};

// Runs before every row; the click-gesture test also calls it again, through cleanup, for each of
// its two runs.
void ToolTableTest::init()
{
    // Window/level goes to the current frame only ("Apply Window To All" off).
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.m_bApplyWindowToAll = false;
    m_doc = std::make_unique<CHalvoraDoc>(options);
    // The series' memory query answers one fixed value, so every run sees the same.
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
    QVERIFY(LoadViewSeries(*m_doc, QStringLiteral("ramp4")));
    m_nStartCentre = m_doc->GetCurrentWindowCenter();
    m_nStartWidth = m_doc->GetCurrentWindowWidth();
    // Describe divides window changes by this step and rounds, so a drag of n pixels reads as n
    // whatever the series' range. A step below 4 fails the row here, before any sequence runs.
    m_windowStep = m_doc->GetCurrentWidthMax() * double(UserOptions().m_nMouseSensitivity) / 25600.0;
    QVERIFY(m_windowStep >= 4.0);
    // Every sequence starts with one arrow on the frame.
    MCAnnotation arrow = NewAnnotation(kAnnotationArrow, m_doc->AnnotationIds());
    arrow.SetImageSize(64, 64);
    arrow.SetPoint(0, {10, 50});
    arrow.SetPoint(1, {40, 50});
    m_doc->AddShapeAnnotation(m_doc->GetCurrentFrameObject(), arrow);
}

void ToolTableTest::cleanup()
{
    m_doc.reset();
}

QString ToolTableTest::Describe(const FakeView& view) const
{
    // The first fact is whether a gesture still runs after the sequence.
    QStringList facts{view.m_gesture.IsIdle() ? QStringLiteral("idle") : QStringLiteral("running")};
    for (const MCAnnotation* item : m_doc->GetCurrentFrameObject()->Annotations().Items()) {
        // An angle has three points, text none (it shows only as its offset), and every other kind
        // two.
        const int points = item->GetKind() == kAnnotationAngle ? 3
            : item->GetKind() == kAnnotationText               ? 0
                                                               : 2;
        static const char* const kNames[] = {"", "text", "arrow", "distance", "angle"};
        // The kind is clamped into the table's five entries, so any kind value gives an index in
        // range.
        QString fact = QString::fromLatin1(kNames[std::clamp(item->GetKind(), 0, 4)]);
        QStringList at;
        for (int i = 0; i < points; ++i)
            at << PointText(item->GetPoint(i));
        if (points > 0)
            fact += "(" + at.join(' ') + ")";
        // For "angle(20,20 40,20 20,40)" the vertex is 20,20 and the arms go right and down. The
        // label's offset sits above and left of the vertex, which prints "label up-left".
        if (item->GetKind() == kAnnotationAngle) {
            // The degrees label beside the vertex, away from both arms (its
            // size is the font's).
            const MPoint v = item->GetPoint(0), at = item->GetOffset();
            fact += QStringLiteral(" label %1-%2")
                        .arg(at.y < v.y ? "up" : "down", at.x < v.x ? "left" : "right");
        } else if (item->GetOffset().x != 0 || item->GetOffset().y != 0) {
            fact += "@" + PointText(item->GetOffset());
        }
        facts << fact;
    }
    // Each panoramic line is given only by its number of segments.
    for (const auto& line : m_doc->GetPanoramicLines().Items())
        facts << QStringLiteral("panoramic(%1 segments)").arg(line->Segments().size());
    // Both changes are measured from the values at load and rounded to whole steps; nothing is
    // printed when both are zero.
    const int32_t dc = m_doc->GetCurrentWindowCenter() - m_nStartCentre;
    const int32_t dw = m_doc->GetCurrentWindowWidth() - m_nStartWidth;
    if (dc != 0 || dw != 0)
        facts << QStringLiteral("window %1 %2").arg(qRound(dc / m_windowStep)).arg(qRound(dw / m_windowStep));
    // One decimal, so the zoom rows read 1.2 in and 0.8 out.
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
    if (view.m_bSnapshot)
        facts << QStringLiteral("snapshot");
    return facts.join(' ');
}

// Each row gives a tool, its zoom mode, a sequence of steps and the expected line from Describe.
void ToolTableTest::sequenceLeavesState_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("zoomMode");
    // p press, m move, r release, k right press (each at x,y; the cursor goes
    // there first), K an interruption that keeps what was placed, E Escape.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("state");

    // The zoom mode only matters for the zoom tool; other rows pass in/out.
    const int in = kZoomInOut;
    const QString arrow = QStringLiteral("arrow(10,50 40,50)");
    // The scroll equals the drag: from 10,10 to 30,25 is 20,15.
    QTest::newRow("pan: the image follows the mouse") << int(kToolPan) << in << "p10,10 m30,25 r30,25"
                                                      << "idle " + arrow + " scroll 20,15";
    // Only the release at 36,34 counts, not the move to 22,27. Its offset from the press at 32,32
    // is 4 right and 2 down, read as centre 2 and width 4 steps.
    QTest::newRow("window/level: measured from the drag's origin")
        << int(kToolWindowLevel) << in << "p32,32 m22,27 r36,34"
        << "idle " + arrow + " window 2 4";
    QTest::newRow("zoom in: a click steps in on the cursor") << int(kToolZoom) << in << "p20,30 r20,30"
                                                             << "idle " + arrow + " zoom 1.2 centre 20,30";
    QTest::newRow("zoom out: the right click steps out") << int(kToolZoom) << in << "k20,30"
                                                         << "idle " + arrow + " zoom 0.8 centre 20,30";
    QTest::newRow("zoom window: the rectangle dragged, the snapshot dropped")
        << int(kToolZoom) << int(kZoomWindow) << "p10,10 m40,30 r40,30"
        << "idle " + arrow + " zoomed 10,10-40,30";
    // The centre stays at the grabbed point 20,20, not the end of the drag, while an upward move
    // of 10 pixels zooms in one step.
    QTest::newRow("dynamic zoom: up zooms in around the grabbed point")
        << int(kToolZoom) << int(kZoomDynamic) << "p20,20 m20,10 r20,10"
        << "idle " + arrow + " zoom 1.2 centre 20,20";
    // The release after the first press does not finish the arrow; the second press at 40,30 does.
    QTest::newRow("arrow: two clicks")
        << int(kToolAnnotationArrow) << in << "p10,10 r10,10 m40,30 p40,30 r40,30"
        << "idle " + arrow + " arrow(10,10 40,30)";
    // The end at 90,10 is past the image's last column, so it is clipped to 63,10.
    QTest::newRow("arrow: the band stays in the image")
        << int(kToolAnnotationArrow) << in << "p10,10 m90,10 p90,10"
        << "idle " + arrow + " arrow(10,10 63,10)";
    // K keeps the arrow, which has both of its points, while E in the next row drops the same
    // arrow.
    QTest::newRow("arrow: an interruption keeps a complete one")
        << int(kToolAnnotationArrow) << in << "p10,10 m40,30 K"
        << "idle " + arrow + " arrow(10,10 40,30)";
    QTest::newRow("arrow: Escape drops it") << int(kToolAnnotationArrow) << in << "p10,10 m40,30 E"
                                            << "idle " + arrow;
    // With one click only, the gesture still runs and nothing new is on the frame.
    QTest::newRow("arrow: placing until the second click")
        << int(kToolAnnotationArrow) << in << "p10,10 m40,30 r40,30"
        << "running " + arrow;
    QTest::newRow("distance: two clicks") << int(kToolMeasureDistance) << in << "p10,10 m40,10 p40,10"
                                          << "idle " + arrow + " distance(10,10 40,10)";
    // Two presses on the same point give no distance.
    QTest::newRow("distance: none without a length") << int(kToolMeasureDistance) << in << "p10,10 p10,10"
                                                     << "idle " + arrow;
    QTest::newRow("angle: three clicks")
        << int(kToolMeasureAngle) << in << "p20,20 m40,20 p40,20 m20,40 p20,40"
        << "idle " + arrow + " angle(20,20 40,20 20,40) label up-left";
    QTest::newRow("angle: the label away from both arms")
        << int(kToolMeasureAngle) << in << "p30,30 m20,30 p20,30 m30,20 p30,20"
        << "idle " + arrow + " angle(30,30 20,30 30,20) label down-right";
    // An angle with only its first arm is dropped even by K, which keeps a complete arrow.
    QTest::newRow("angle: one arm is dropped by an interruption")
        << int(kToolMeasureAngle) << in << "p20,20 m40,20 K"
        << "idle " + arrow;
    QTest::newRow("text: placed at the click") << int(kToolAnnotationText) << in << "p15,15 r15,15"
                                               << "idle " + arrow + " text@15,15";
    // 25,50 lies on the arrow between its ends, so it is erased and the frame is left empty.
    QTest::newRow("erase: the annotation under the cursor goes")
        << int(kToolEraseAnnotation) << in << "p25,50 r25,50"
        << "idle";
    QTest::newRow("erase: nothing under the cursor") << int(kToolEraseAnnotation) << in << "p25,20 r25,20"
                                                     << "idle " + arrow;
    // A press on the arrow's end at 40,50 moves only that end, to 45,55.
    QTest::newRow("move: an arrow's end dragged") << int(kToolMoveAnnotation) << in << "p40,50 m45,55 r45,55"
                                                  << "idle arrow(10,50 45,55)";
    // The dragged end is held at the image's last column, 63.
    QTest::newRow("move: the end stays in the image")
        << int(kToolMoveAnnotation) << in << "p40,50 m90,50 r90,50"
        << "idle arrow(10,50 63,50)";
    // A press on the arrow's body moves the whole arrow: its points stay and its offset becomes
    // the drag, 5,2.
    QTest::newRow("move: the whole arrow moved") << int(kToolMoveAnnotation) << in << "p25,50 m30,52 r30,52"
                                                 << "idle arrow(10,50 40,50)@5,2";
    // Without the release the gesture still runs and the snapshot begun at the press is still
    // held.
    QTest::newRow("move: the drag holds the snapshot until the release")
        << int(kToolMoveAnnotation) << in << "p25,50 m30,52"
        << "running arrow(10,50 40,50)@5,2 snapshot";
    QTest::newRow("move: a click beside every annotation moves nothing")
        << int(kToolMoveAnnotation) << in << "p5,5 m10,10 r10,10"
        << "idle " + arrow;
    // Presses at 10,10 and 30,10, then a right press at 30,30, leave one line of two segments.
    QTest::newRow("panoramic line: clicks add segments, the right click finishes it")
        << int(kToolPanoramicLine) << in << "p10,10 m30,10 p30,10 m30,30 k30,30"
        << "idle " + arrow + " panoramic(2 segments)";
    QTest::newRow("panoramic line: Escape drops it")
        << int(kToolPanoramicLine) << in << "p10,10 m30,10 p30,10 m30,30 E"
        << "idle " + arrow;
}

// Runs one row's sequence step by step on a fresh view and tool, then compares Describe's line
// with the expected one.
void ToolTableTest::sequenceLeavesState()
{
    QFETCH(int, tool);
    QFETCH(int, zoomMode);
    QFETCH(QString, steps);
    QFETCH(QString, state);
    FakeView view(*m_doc);
    std::unique_ptr<MCViewTool> object = MakeTool(view, MouseTool(tool), ZoomMode(zoomMode));
    // Attached so that the K and E steps reach the tool through CancelGesture.
    view.m_pTool = object.get();

    // Coordinates may be negative, for points left of or above the cell.
    static const QRegularExpression kStep(QStringLiteral("^([pmrk])(-?\\d+),(-?\\d+)$"));
    for (const QString& step : steps.split(' ')) {
        // K and E end the gesture through the view, as an interruption or Escape would, with kKeep
        // or kDrop.
        if (step == "K" || step == "E") {
            view.CancelGesture(step == "K" ? GestureEnd::kKeep : GestureEnd::kDrop);
            continue;
        }
        const QRegularExpressionMatch m = kStep.match(step);
        // A malformed step fails the row and names the step.
        QVERIFY2(m.hasMatch(), qPrintable(step));
        const MPoint pt{m.captured(2).toInt(), m.captured(3).toInt()};
        Step(view, *object, m.captured(1).at(0).toLatin1(), pt);
    }
    QCOMPARE(Describe(view), state);
}

namespace {

// What changes between the clicks of a gesture.
enum Change : int { kZoom, kResize, kPan, kFrameChange, kLineChange };

// Each change's name forms the second half of the click-gesture rows' names.
const struct {
    Change change;
    const char* name;
} kChanges[] = {
    {kZoom, "zoom"},
    {kResize, "resize"},
    {kPan, "pan"},
    {kFrameChange, "frame change"},
    {kLineChange, "line change"},
};

// Every gesture placed click by click, in image points; "|" is where the
// change comes; o moves the cursor far right of the cell, at the point's row
// (the rubber band is clipped at the cell's edge).
const struct {
    // The gesture's steps are given in image points and are converted through the cell as it is
    // when each step runs.
    MouseTool tool;
    const char* name;
    const char* steps;
} kClickGestures[] = {
    {kToolAnnotationArrow, "arrow", "p20,20 m40,30 | m40,30 p40,30"},
    {kToolMeasureDistance, "distance", "p20,20 m40,30 | m40,30 p40,30"},
    {kToolMeasureAngle, "angle", "p30,30 m45,30 p45,30 | m35,18 p35,18"},
    {kToolPanoramicLine, "panoramic line", "p15,20 m30,45 p30,45 | o50,25 k50,25"},
    {kToolParaxialLine, "paraxial line", "p25,20 | m45,45 o45,45 p45,45"},
    {kToolAngularLiveParaxial, "angular live paraxial", "p30,18 | o30,45 m32,45"},
};

// The shapes of every frame and the lines with their paraxial lines: what the
// user made.
QString MadeState(CHalvoraDoc& doc)
{
    // Walks every frame, not just the current one, so a shape placed on another frame after a
    // frame change still shows. Kinds print as numbers, and offsets always print.
    QStringList facts;
    for (uint32_t k = 0; k < doc.GetFrameCount(); ++k)
        for (const MCAnnotation* item : doc.GetSeries().GetFrame(k)->Annotations().Items()) {
            QString fact = QStringLiteral("frame %1: %2").arg(k).arg(item->GetKind());
            for (int i = 0; i < item->GetPointCount(); ++i)
                fact += " " + PointText(item->GetPoint(i));
            facts << fact + " @" + PointText(item->GetOffset());
        }
    // Each line lists its segments, then its paraxial lines.
    for (const auto& line : doc.GetPanoramicLines().Items()) {
        QString fact = QStringLiteral("line");
        for (const auto& segment : line->Segments())
            fact += " " + PointText(segment->GetStart()) + "-" + PointText(segment->GetEnd());
        for (const auto& paraxial : line->Paraxials().Items())
            fact += " paraxial " + PointText(paraxial->GetStart()) + "-" + PointText(paraxial->GetEnd());
        facts << fact;
    }
    return facts.join("; ");
}

// With what is being made: the angular live paraxials and the gesture's own
// shape or line.
QString FullState(CHalvoraDoc& doc, const MCViewGesture& gesture)
{
    // Adds what is not yet made: each line's angular paraxial, the running gesture's new shape,
    // its drawn line and its drawn segment. A gesture still running at the end, such as the
    // angular live paraxial whose steps end with a move, is then compared by where its points are.
    QString state = MadeState(doc);
    for (const auto& line : doc.GetPanoramicLines().Items())
        if (line->GetAngularParaxial())
            state += "; angular " + PointText(line->GetAngularParaxial()->GetStart()) + "-"
                + PointText(line->GetAngularParaxial()->GetEnd());
    if (const MCAnnotation* shape = gesture.GetNewAnnotation())
        for (int i = 0; i < shape->GetPointCount(); ++i)
            state += "; placing " + PointText(shape->GetPoint(i));
    if (const MCPanoramicLine* drawn = gesture.GetDrawnLine())
        for (const auto& segment : drawn->Segments())
            state += "; drawing " + PointText(segment->GetStart()) + "-" + PointText(segment->GetEnd());
    if (const MCLineSegment* segment = gesture.GetDrawnSegment())
        state += "; drawing " + PointText(segment->GetStart()) + "-" + PointText(segment->GetEnd());
    return state;
}

} // namespace

// Crosses the six gestures with the five changes, giving thirty rows.
void ToolTableTest::changesBetweenClicksMoveNothing_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("ends");
    for (const auto& g : kClickGestures)
        for (const auto& c : kChanges) {
            // A shape is placed on its frame; a paraxial line is drawn for
            // the current panoramic line.
            const bool placed = g.tool == kToolAnnotationArrow || g.tool == kToolMeasureDistance
                || g.tool == kToolMeasureAngle;
            const bool forLine = g.tool == kToolParaxialLine || g.tool == kToolAngularLiveParaxial;
            // Five rows end: each of the three shape tools with a frame change, and each of the
            // two paraxial tools with a line change. The panoramic line ends on no change.
            const bool ends = (placed && c.change == kFrameChange) || (forLine && c.change == kLineChange);
            QTest::addRow("%s / %s", g.name, c.name)
                << int(g.tool) << QString::fromLatin1(g.steps) << int(c.change) << ends;
        }
}

// The points of a gesture stay where they were clicked in the image: a zoom,
// resize or pan between the clicks (through a cell that zooms the image
// three times, not one to one) leaves the result what it is when the change
// comes before the first click, and so does a change of frame or panoramic
// line that the gesture does not depend on; one it depends on ends it at the
// next event, and nothing is made of it.
void ToolTableTest::changesBetweenClicksMoveNothing()
{
    QFETCH(int, tool);
    QFETCH(QString, steps);
    QFETCH(int, change);
    QFETCH(bool, ends);
    // A fresh document with two panoramic lines across the image, the first
    // one current, and its third frame current.
    auto prepare = [this] {
        // Rebuilds the document from scratch, so the run with the change first and the run with
        // the change between clicks start from the same state.
        cleanup();
        init();
        // Two horizontal lines, on rows 32 and 38 from column 8 to 56, so the line change has a
        // second line to move to.
        for (const int y : {32, 38}) {
            MCPanoramicLine line;
            QVERIFY(line.StartLine({8, y}, {56, y}));
            QVERIFY(m_doc->GetPanoramicLines().AddCopy(line));
        }
        m_doc->GetPanoramicLines().SetCurrent(0);
        // Frame index 1 is made current, so the frame change to index 2 leaves it.
        m_doc->SetCurrentFrame(1);
    };
    prepare();
    // What exists before any gesture; a row that ends must leave exactly this.
    const QString made = MadeState(*m_doc);

    // Runs the gesture once, with the change applied before the first click, or at "|" between
    // clicks. It returns the full state and whether the gesture was idle right after the first
    // event past the change.
    auto run = [&](bool bChangeFirst, QString& state, bool& bEndedAtOnce) {
        prepare();
        FakeView view(*m_doc);
        // The cell zooms the image three times, so client and image points differ and any stale
        // mapping would move a point.
        view.ShowAt({0, 0, 200, 160}, 3.0);
        std::unique_ptr<MCViewTool> object = MakeTool(view, MouseTool(tool));
        view.m_pTool = object.get();
        // Zoom goes from 3 to 4 in the same rectangle; resize gives a 260 by 240 cell at zoom 3;
        // pan moves the source 5 rows; frame goes from index 1 to 2; the current line goes from
        // the first to the second.
        auto apply = [&] {
            switch (Change(change)) {
            case kZoom:
                view.ShowAt(view.m_cell.GetCellRect(), 4.0);
                break;
            case kResize:
                view.ShowAt({0, 0, 260, 240}, 3.0);
                break;
            case kPan:
                view.Pan(5);
                break;
            case kFrameChange:
                m_doc->SetCurrentFrame(2);
                break;
            case kLineChange:
                m_doc->GetPanoramicLines().SetCurrent(1);
                break;
            }
        };
        if (bChangeFirst)
            apply();
        // Adds o, and allows no negative coordinates, since every step is an image point.
        static const QRegularExpression kStep(QStringLiteral("^([pmrko])(\\d+),(\\d+)$"));
        bool bAfterChange = false;
        for (const QString& step : steps.split(' ')) {
            if (step == "|") {
                if (!bChangeFirst)
                    apply();
                bAfterChange = true;
                continue;
            }
            const QRegularExpressionMatch m = kStep.match(step);
            QVERIFY2(m.hasMatch(), qPrintable(step));
            const char kind = m.captured(1).at(0).toLatin1();
            // Each image point is mapped through the cell as it is at that moment, so after a
            // zoom, resize or pan the same image point is clicked at a new client point.
            MPoint pt = ::ImageToScreen(view.m_cell, {m.captured(2).toInt(), m.captured(3).toInt()});
            // An o step keeps the row of its point but moves 400 pixels past the cell's right
            // edge, and is sent as a move.
            if (kind == 'o')
                pt.x = view.m_cell.GetDest().right + 400;
            Step(view, *object, kind == 'o' ? 'm' : kind, pt);
            // Only the first event after the change is checked, since a change the gesture depends
            // on must end it at once.
            if (bAfterChange) {
                bEndedAtOnce = view.m_gesture.IsIdle();
                bAfterChange = false;
            }
        }
        // The state is read before the cancel below, so a gesture still running is judged by its
        // points.
        state = FullState(*m_doc, view.m_gesture);
        // Whatever still runs goes before its view does.
        view.CancelGesture(GestureEnd::kDrop);
    };
    QString expected, state;
    bool bIdle = false;
    // The reference run is needed only when the gesture must survive the change.
    if (!ends)
        run(true, expected, bIdle);
    run(false, state, bIdle);
    // An ending gesture must be idle after its next event and leave the document as it was before.
    // A surviving one must have made something, and the same thing as with the change first.
    if (ends) {
        QVERIFY2(bIdle, "the gesture did not end");
        QCOMPARE(MadeState(*m_doc), made);
    } else {
        QVERIFY2(state != made, "nothing was made");
        QCOMPARE(state, expected);
    }
}

void ToolTableTest::cursorOfTheToolAndItsDrag_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("zoomMode");
    // The drag running: none, p pan, w window/level, z zoom window, d dynamic zoom.
    QTest::addColumn<QChar>("drag");
    QTest::addColumn<bool>("onImage");
    // Where the cursor is: beside every annotation, or on the frame's arrow.
    QTest::addColumn<bool>("onArrow");
    QTest::addColumn<int>("shape");
    const int in = kZoomInOut;
    const QChar none(' ');
    // The cursor sits at 25,50 on the arrow or at 25,20 beside it; onImage is passed straight to
    // Cursor, not worked out from that point.
    QTest::newRow("pan") << int(kToolPan) << in << none << true << false << int(Qt::CrossCursor);
    QTest::newRow("pan beside the image")
        << int(kToolPan) << in << none << false << false << int(Qt::ArrowCursor);
    // While a pan drag runs, the closed hand shows even off the image.
    QTest::newRow("pan dragging, also beside the image")
        << int(kToolPan) << in << QChar('p') << false << false << int(Qt::ClosedHandCursor);
    QTest::newRow("window/level") << int(kToolWindowLevel) << in << none << true << false
                                  << int(Qt::SizeAllCursor);
    QTest::newRow("window/level dragging beside the image")
        << int(kToolWindowLevel) << in << QChar('w') << false << false << int(Qt::SizeAllCursor);
    QTest::newRow("zoom in/out") << int(kToolZoom) << in << none << true << false << int(Qt::SizeVerCursor);
    QTest::newRow("zoom window") << int(kToolZoom) << int(kZoomWindow) << none << true << false
                                 << int(Qt::SizeFDiagCursor);
    QTest::newRow("zoom window dragging beside the image")
        << int(kToolZoom) << int(kZoomWindow) << QChar('z') << false << false << int(Qt::SizeFDiagCursor);
    QTest::newRow("dynamic zoom dragging beside the image")
        << int(kToolZoom) << int(kZoomDynamic) << QChar('d') << false << false << int(Qt::SizeVerCursor);
    QTest::newRow("text") << int(kToolAnnotationText) << in << none << true << false << int(Qt::IBeamCursor);
    QTest::newRow("text beside the image")
        << int(kToolAnnotationText) << in << none << false << false << int(Qt::ArrowCursor);
    // The erase tool shows whether anything is under the cursor, through the frame's annotations.
    QTest::newRow("erase over nothing")
        << int(kToolEraseAnnotation) << in << none << true << false << int(Qt::ForbiddenCursor);
    QTest::newRow("erase over the arrow")
        << int(kToolEraseAnnotation) << in << none << true << true << int(Qt::PointingHandCursor);
    QTest::newRow("move over nothing")
        << int(kToolMoveAnnotation) << in << none << true << false << int(Qt::CrossCursor);
    QTest::newRow("move over the arrow")
        << int(kToolMoveAnnotation) << in << none << true << true << int(Qt::OpenHandCursor);
    QTest::newRow("distance") << int(kToolMeasureDistance) << in << none << true << false
                              << int(Qt::CrossCursor);
    QTest::newRow("panoramic line beside the image")
        << int(kToolPanoramicLine) << in << none << false << false << int(Qt::ArrowCursor);
}

// Sends no events: the tool reads the view's cursor and gesture and only answers its cursor.
void ToolTableTest::cursorOfTheToolAndItsDrag()
{
    QFETCH(int, tool);
    QFETCH(int, zoomMode);
    QFETCH(QChar, drag);
    QFETCH(bool, onImage);
    QFETCH(bool, onArrow);
    QFETCH(int, shape);
    FakeView view(*m_doc);
    std::unique_ptr<MCViewTool> object = MakeTool(view, MouseTool(tool), ZoomMode(zoomMode));
    view.m_cursor = onArrow ? MPoint{25, 50} : MPoint{25, 20};
    // The drag is begun directly on the gesture, with no press, so the tool sees it running.
    switch (drag.toLatin1()) {
    case 'p':
        view.m_gesture.Begin(MCPanDrag{});
        break;
    case 'w':
        view.m_gesture.Begin(MCWindowLevelDrag{});
        break;
    case 'z':
        view.m_gesture.Begin(MCZoomWindowDrag{});
        break;
    case 'd':
        view.m_gesture.Begin(MCDynamicZoomDrag{});
        break;
    default:
        break;
    }
    // Every row expects a shape, so an empty answer fails the row before the comparison.
    const std::optional<Qt::CursorShape> cursor = object->Cursor(onImage);
    QVERIFY(cursor);
    QCOMPARE(int(*cursor), shape);
}

QTEST_MAIN(ToolTableTest)
#include "tooltable_qtest.moc"
