// The panoramic popup of the study view and its commands, opened by right
// clicks on a segment end point (offscreen, Qt Test events), and the Save and
// Load MPR Lines commands with their messages.

#include "ViewSeriesHarness.h"
#include "imaging/MCAnnotationList.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "study/MprLinesFile.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/MCViewState.h"
#include "view/PanoramicCommands.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <algorithm>

using namespace halvora::test;

Q_DECLARE_METATYPE(MPoint)

// Readable failure messages of QCOMPARE on points.
char* toString(const MPoint& pt)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(pt.x).arg(pt.y));
}

namespace {

enum : int {
    kDeletePoint = 32869,
    kInsertPoint = 32871,
    kContinue = 32872,
    kDuplicate = 32874,
    kDeleteParaxials = 32876,
    kGenerateParaxials = 32877,
    kSaveLines = 32885,
    kLoadLines = 32886,
};

// The popup's commands in menu order, separators left out.
const int kPopupIds[] = {kDeletePoint, kInsertPoint, kContinue, kDuplicate, kDeleteParaxials,
    kGenerateParaxials, kSaveLines, kLoadLines};

class PopupPrompt final : public MCRecordingPrompt {
public:
    // The answer gets the default suffix as Qt's dialog adds it: to a file
    // name without a dot.
    QString ChooseTextFileToSave(
        const QString&, const QString& strPath, const QString& strFilter, const QString& strSuffix) override
    {
        m_proposed << strPath;
        m_filters << strFilter;
        m_suffixes << strSuffix;
        if (!strSuffix.isEmpty() && !QFileInfo(m_strSavePath).fileName().contains('.'))
            return m_strSavePath + '.' + strSuffix;
        return m_strSavePath;
    }
    QStringList ChooseFilesToOpen(const QString&, const QString&, const QString& strFilter, bool) override
    {
        m_filters << strFilter;
        return m_strOpenPath.isEmpty() ? QStringList() : QStringList{m_strOpenPath};
    }

    QStringList m_proposed;
    QStringList m_filters;
    QStringList m_suffixes;
    QString m_strSavePath;
    QString m_strOpenPath;
};

// "1" for each enabled command of the popup in menu order, "0" else.
QString EnabledPattern(const QList<MPopupItem>& items)
{
    QString pattern;
    for (const MPopupItem& item : items) {
        if (item.m_nId != 0)
            pattern += item.m_bEnabled ? '1' : '0';
    }
    return pattern;
}

} // namespace

class LinePopupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void popupCommandsFollowTheirUpdateRules_data();
    void popupCommandsFollowTheirUpdateRules();
    void aPointWithinThreePixelsIsSelected_data();
    void aPointWithinThreePixelsIsSelected();
    void deletingAndInsertingPoints_data();
    void deletingAndInsertingPoints();
    void paraxialsAreGeneratedAndDeletedPerSegment();
    void handDrawnParaxialGoesOnlyWithItsSegment_data();
    void handDrawnParaxialGoesOnlyWithItsSegment();
    void currentParaxialStaysWhenEarlierOnesGo_data();
    void currentParaxialStaysWhenEarlierOnesGo();
    void duplicateLeavesTheCopyCurrentAndLast();
    void continuedLineIsReplacedWhenFinished();
    void abandonedContinuationKeepsTheLine_data();
    void abandonedContinuationKeepsTheLine();
    void paraxialsOfAContinuedLineStay();
    void savedLinesLoadBack();
    void loadAndSaveFailuresShowTheirMessages_data();
    void loadAndSaveFailuresShowTheirMessages();

private:
    QPoint At(int x, int y) const;
    QPoint At(MPoint p) const { return At(p.x, p.y); }
    // Adds a line to the document (made current) and shows its images.
    MCPanoramicLine* AddLine(const MCPanoramicLine& line);
    // A polyline (10, 10) - (30, 40) - (50, 12) - (60, 45) as the tool draws it.
    MCPanoramicLine* AddThreeSegmentLine();
    MCPanoramicLine* AddStraightLine(MPoint a, MPoint b);
    // Right-clicks at the client point with the panoramic tool; the popup's
    // answer is the choice.
    void RightClick(QPoint pt, int nChoice);
    // On the wide256 series (columns 0.5 mm, rows 0.25 mm), two copies of a
    // six-point arch (as a plan loaded twice) with paraxials generated every
    // 10 mm on every segment, the copy nCurrent current.
    MCPanoramicLine* AddTwoArches(int nCurrent);
    // One edit of the current line at the end point (or with "first" the
    // start) of a segment: a popup command, or with "move" the edit-lines
    // drag of that point 4 pixels left and 6 down.
    void EditAtSegmentPoint(const QString& edit, int segment);

    PopupPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void LinePopupTest::init()
{
    m_prompt = PopupPrompt();
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
    QCoreApplication::processEvents();
    QCOMPARE(m_view->GetActiveCell(), 0);
    QCOMPARE(m_view->GetMouseTool(), kToolPanoramicLine);
}

void LinePopupTest::cleanup()
{
    StopViewHarness(m_doc, m_view);
}

QPoint LinePopupTest::At(int x, int y) const
{
    m_view->Mapping().ImageToScreen(0, &x, &y);
    return {x, y};
}

MCPanoramicLine* LinePopupTest::AddLine(const MCPanoramicLine& line)
{
    if (!m_doc->GetPanoramicLines().AddCopy(line))
        return nullptr;
    m_view->Images().RefreshReformattedImages();
    return m_doc->GetCurrentPanoramicLine();
}

MCPanoramicLine* LinePopupTest::AddThreeSegmentLine()
{
    MCPanoramicLine line;
    line.StartLine({10, 10}, {30, 40});
    line.AddPoint({50, 12});
    line.AddPoint({60, 45});
    return AddLine(line);
}

MCPanoramicLine* LinePopupTest::AddStraightLine(MPoint a, MPoint b)
{
    MCPanoramicLine line;
    return line.StartLine(a, b) ? AddLine(line) : nullptr;
}

void LinePopupTest::RightClick(QPoint pt, int nChoice)
{
    m_prompt.m_nChoice = nChoice;
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, pt);
}

MCPanoramicLine* LinePopupTest::AddTwoArches(int nCurrent)
{
    if (!LoadViewSeries(*m_doc, "wide256"))
        return nullptr;
    QCoreApplication::processEvents();
    MCPanoramicLine arch;
    const std::vector<MPoint> corners{{40, 200}, {60, 120}, {100, 70}, {156, 70}, {196, 120}, {216, 200}};
    arch.StartLine(corners[0], corners[1]);
    for (size_t i = 2; i < corners.size(); ++i)
        arch.AddPoint(corners[i]);
    for (const auto& segment : arch.Segments())
        m_doc->GenerateParaxialLines(arch, segment.get(), 40, 100);
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    if (!lines.AddCopy(arch) || !lines.AddCopy(arch) || !lines.SetCurrent(nCurrent))
        return nullptr;
    m_view->Images().RefreshReformattedImages();
    return lines.GetCurrent();
}

void LinePopupTest::EditAtSegmentPoint(const QString& edit, int segment)
{
    const MCLineSegment& s = *m_doc->GetCurrentPanoramicLine()->Segments()[size_t(segment)];
    const MPoint p = edit == "delete first" ? s.GetStart() : s.GetEnd();
    if (edit == "move") {
        m_view->SelectMouseTool(kToolEditLines);
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, At(p));
        const QPoint to = At(p.x - 4, p.y + 6);
        m_view->OnMouseMove(MPoint{to.x(), to.y()}, {});
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, to);
        m_view->SelectMouseTool(kToolPanoramicLine);
        return;
    }
    const int command = edit == "insert" ? kInsertPoint
        : edit == "generate"             ? kGenerateParaxials
        : edit == "delete paraxials"     ? kDeleteParaxials
                                         : kDeletePoint;
    RightClick(At(p), command);
    QCOMPARE(m_prompt.m_menus.size(), 1);
}

void LinePopupTest::popupCommandsFollowTheirUpdateRules_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("circle");
    QTest::addColumn<bool>("paraxials");
    QTest::addColumn<QString>("enabled");
    // Delete Point, Insert Point, Continue, Duplicate, Delete Paraxials,
    // Generate Paraxials, Save MPR Lines, Load MPR Lines.
    QTest::newRow("panoramic tool") << int(kToolPanoramicLine) << false << false << "11110111";
    QTest::newRow("segment with paraxials") << int(kToolPanoramicLine) << false << true << "11111111";
    QTest::newRow("edit lines tool") << int(kToolEditLines) << false << true << "00010011";
    QTest::newRow("line opening with a circle") << int(kToolPanoramicLine) << true << false << "10010111";
}

void LinePopupTest::popupCommandsFollowTheirUpdateRules()
{
    QFETCH(int, tool);
    QFETCH(bool, circle);
    QFETCH(bool, paraxials);
    QFETCH(QString, enabled);
    MCPanoramicLine line;
    if (circle)
        QVERIFY(line.SetFirstSegment(MCLineSegment({30, 30}, 8, 63, 63)));
    else
        QVERIFY(line.StartLine({10, 10}, {30, 40}));
    QVERIFY(line.AddPoint({50, 12}));
    if (paraxials)
        line.CreateParaxialLines(line.Segments()[0].get(), 64, 64, 4, 20);
    QVERIFY(AddLine(line));
    m_view->SelectMouseTool(MouseTool(tool));

    const MPoint start = m_doc->GetCurrentPanoramicLine()->Segments()[0]->GetStart();
    RightClick(At(start), 0);
    QCOMPARE(m_prompt.m_menus.size(), 1);
    const QList<MPopupItem>& items = m_prompt.m_menus[0];
    QCOMPARE(EnabledPattern(items), enabled);
    QStringList texts;
    for (const MPopupItem& item : items)
        texts << item.m_strText;
    QCOMPARE(texts,
        QStringList(
            {"&Delete Selected Point", "I&nsert Point In Selected Segment", "", "&Continue Panoramic Line",
                "D&ublicate Panoramic Line", "", "Delete &Paraxials In Selected Segment",
                "&Generate Paraxials In Selected Segmend", "", "&Save MPR Lines...", "&Load MPR Lines..."}));
    QList<int> ids;
    QStringList prompts;
    for (const MPopupItem& item : items) {
        if (item.m_nId != 0)
            ids << item.m_nId;
        prompts << item.m_strPrompt;
    }
    QCOMPARE(ids, QList<int>(std::begin(kPopupIds), std::end(kPopupIds)));
    // The prompts, which the status bar shows while an item is highlighted.
    QCOMPARE(prompts,
        QStringList({"Delete the selected point of the panoramic line",
            "Insert a panoramic point in the selected segment", "",
            "Continue the active panoramic line from its last point",
            "Insert a copy of the active panoramic line", "", "Delete paraxials in the selected segment",
            "Generate paraxials in the selected segmend", "", "Save panoramic and paraxials lines in a file",
            "Load panoramic and paraxials lines from a file"}));
    // The grab ends when the menu closes.
    QVERIFY(m_view->Gesture().IsIdle());
    // A disabled command does nothing even when asked for.
    const int64_t segments = int64_t(m_doc->GetCurrentPanoramicLine()->Segments().size());
    m_view->PanoramicCommands().OnPanoramicCommand(kInsertPoint);
    if (enabled[1] == '0')
        QCOMPARE(int64_t(m_doc->GetCurrentPanoramicLine()->Segments().size()), segments);
}

void LinePopupTest::aPointWithinThreePixelsIsSelected_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("selected");
    QTest::newRow("on the point") << 0 << 0 << true;
    QTest::newRow("3 pixels on both axes") << 3 << -3 << true;
    QTest::newRow("3 pixels left and up") << -3 << -3 << true;
    QTest::newRow("4 pixels right") << 4 << 0 << false;
    QTest::newRow("4 pixels down") << 0 << 4 << false;
}

void LinePopupTest::aPointWithinThreePixelsIsSelected()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, selected);
    MCPanoramicLine* line = AddThreeSegmentLine();
    QVERIFY(line);
    // Around the line's first point (10, 10); the first segment is split.
    RightClick(At(10 + dx, 10 + dy), kInsertPoint);
    QCOMPARE(m_prompt.m_menus.size(), selected ? 1 : 0);
    QCOMPARE(line->Segments().size(), selected ? size_t(4) : size_t(3));
    if (selected) {
        QCOMPARE(line->Segments()[0]->GetStart(), (MPoint{10, 10}));
        QCOMPARE(line->Segments()[0]->GetEnd(), (MPoint{20, 25}));
        QCOMPARE(line->Segments()[1]->GetStart(), (MPoint{20, 25}));
        QCOMPARE(line->Segments()[1]->GetEnd(), (MPoint{30, 40}));
    }
}

void LinePopupTest::deletingAndInsertingPoints_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("segments"); // -1: the line is gone
    QTest::addColumn<bool>("annotationsKept");
    QTest::newRow("delete on a one-segment line") << "one segment" << int(kDeletePoint) << -1 << false;
    QTest::newRow("delete on a circle line") << "circle" << int(kDeletePoint) << -1 << false;
    QTest::newRow("delete a joint") << "three segments" << int(kDeletePoint) << 2 << false;
    QTest::newRow("insert a point") << "three segments" << int(kInsertPoint) << 4 << true;
}

void LinePopupTest::deletingAndInsertingPoints()
{
    MCBuildStatus status;
    QFETCH(QString, shape);
    QFETCH(int, command);
    QFETCH(int, segments);
    QFETCH(bool, annotationsKept);
    // Another line before it, so that deleting the line shows in the count.
    QVERIFY(AddStraightLine({5, 60}, {60, 60}));
    MCPanoramicLine line;
    if (shape == "one segment") {
        QVERIFY(line.StartLine({10, 10}, {40, 30}));
    } else if (shape == "circle") {
        QVERIFY(line.SetFirstSegment(MCLineSegment({30, 30}, 8, 63, 63)));
        QVERIFY(line.AddPoint({50, 50}));
    } else {
        QVERIFY(line.StartLine({10, 10}, {30, 40}));
        QVERIFY(line.AddPoint({50, 12}));
        QVERIFY(line.AddPoint({60, 45}));
    }
    MCPanoramicLine* added = AddLine(line);
    QVERIFY(added);
    added->Annotations().AddText(QStringLiteral("canine"));
    // The end of the first segment: a joint or the line's end (the circle's top).
    RightClick(At(added->Segments()[0]->GetEnd()), command);
    QCOMPARE(m_prompt.m_menus.size(), 1);

    const MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    if (segments < 0) {
        QCOMPARE(lines.GetCount(), int64_t(1));
        QCOMPARE(lines.GetCurrent()->Segments()[0]->GetStart(), (MPoint{5, 60}));
        return;
    }
    QCOMPARE(lines.GetCount(), int64_t(2));
    QCOMPARE(lines.GetCurrent(), added);
    QCOMPARE(int(added->Segments().size()), segments);
    QCOMPARE(added->Annotations().GetItemCount() == 1, annotationsKept);
    // The panoramic image follows the changed line.
    QVERIFY(m_view->Images().PanoramicImage());
    const std::unique_ptr<MCImage> expected = m_doc->GetSeries().BuildPanoramicImage(added, status);
    QCOMPARE(m_view->Images().PanoramicImage()->GetWidth(), expected->GetWidth());
}

void LinePopupTest::paraxialsAreGeneratedAndDeletedPerSegment()
{
    // The first segment has 10 raster points.
    MCPanoramicLine line;
    QVERIFY(line.StartLine({10, 20}, {19, 20}));
    QVERIFY(line.AddPoint({40, 30}));
    line.CreateParaxialLines(line.Segments()[1].get(), 64, 64, 10, 8);
    MCPanoramicLine* added = AddLine(line);
    QVERIFY(added);
    const MCLineSegment* first = added->Segments()[0].get();
    QCOMPARE(first->GetPathCount(), 10u);
    const int64_t ofSecond = added->Paraxials().GetCount();
    QVERIFY(ofSecond > 0);
    QCOMPARE(m_view->PanoramicCommands().ParaxialDistance(), 4);
    m_view->Images().FreeReformattedImages();

    // Generated twice: the segment's earlier paraxial lines are replaced.
    for (int round = 0; round < 2; ++round) {
        RightClick(At(first->GetStart()), kGenerateParaxials);
        QCOMPARE(added->Paraxials().GetCount(), ofSecond + 3);
    }
    QList<MPoint> crossings;
    for (const auto& paraxial : added->Paraxials().Items()) {
        if (paraxial->GetOwnerSegment() != 0)
            continue;
        for (const MPoint& p : first->GetPath()) {
            if (std::find(paraxial->GetPath().begin(), paraxial->GetPath().end(), p)
                != paraxial->GetPath().end())
                crossings << p;
        }
    }
    QCOMPARE(crossings, (QList<MPoint>{first->GetPath()[0], first->GetPath()[4], first->GetPath()[8]}));
    // The third is current, and its image is shown.
    const MCLineSegment* current = added->Paraxials().GetCurrent();
    QCOMPARE(current, added->Paraxials().Items().back().get());
    QCOMPARE(current->GetOwnerSegment(), int64_t(0));
    QVERIFY(m_view->Images().ParaxialImage());

    // Deleting them leaves the other segment's.
    RightClick(At(first->GetStart()), kDeleteParaxials);
    QCOMPARE(m_prompt.m_menus.last()[6].m_bEnabled, true);
    QCOMPARE(added->Paraxials().GetCount(), ofSecond);
    for (const auto& paraxial : added->Paraxials().Items())
        QCOMPARE(paraxial->GetOwnerSegment(), int64_t(1));
}

void LinePopupTest::handDrawnParaxialGoesOnlyWithItsSegment_data()
{
    QTest::addColumn<int>("current"); // the arch the paraxial is drawn on
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("segment"); // whose point is edited
    QTest::addColumn<int>("owner"); // the hand-drawn paraxial's segment after it; -1 gone
    for (const int current : {0, 1}) {
        const auto row = [current](const char* name) -> QTestData& {
            return QTest::addRow("line %d current, %s", current, name) << current;
        };
        row("a point inserted into segment 1") << "insert" << 1 << 4;
        row("a point inserted into its segment") << "insert" << 3 << -1;
        row("segment 1's end moved") << "move" << 1 << 3;
        row("its segment's end moved") << "move" << 3 << -1;
        row("the end before its segment moved") << "move" << 2 << -1;
        row("segment 1's end deleted") << "delete" << 1 << 2;
        row("its segment's end deleted") << "delete" << 3 << -1;
        row("a segment inserted before it") << "insert" << 0 << 4;
        row("the segment before it removed") << "delete first" << 0 << 2;
        row("the last point deleted") << "delete" << 4 << 3;
        row("segment 0's paraxials generated") << "generate" << 0 << 3;
        row("segment 1's paraxials deleted") << "delete paraxials" << 1 << 3;
        row("its segment's paraxials deleted") << "delete paraxials" << 3 << -1;
    }
}

// A paraxial drawn by hand across segment 3 of a plan's line belongs to that
// segment, whichever line is current: it goes only when that segment changes
// (or its paraxials are deleted) and follows the segment's new number when
// segments before it are inserted or removed, as generated paraxials do.
void LinePopupTest::handDrawnParaxialGoesOnlyWithItsSegment()
{
    QFETCH(int, current);
    QFETCH(QString, edit);
    QFETCH(int, segment);
    QFETCH(int, owner);
    MCPanoramicLine* line = AddTwoArches(current);
    QVERIFY(line);
    const MCPanoramicLine& other = *m_doc->GetPanoramicLines().Items()[size_t(1 - current)];
    const int64_t ofOther = other.Paraxials().GetCount();

    m_view->SelectMouseTool(kToolParaxialLine);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(160, 110));
    m_view->OnMouseMove(MPoint{At(192, 84).x(), At(192, 84).y()}, {});
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(192, 84));
    m_view->SelectMouseTool(kToolPanoramicLine);
    const MCLineSegment* drawn = line->Paraxials().GetCurrent();
    QVERIFY(drawn);
    QCOMPARE(drawn->GetStart(), (MPoint{160, 110}));
    QCOMPARE(drawn->GetEnd(), (MPoint{192, 84}));
    QCOMPARE(drawn->GetOwnerSegment(), int64_t(3));
    // Saved, it records that segment.
    MCPanoramicLineList loaded;
    QBuffer file;
    file.setData(EncodeMprLines(m_doc->GetPanoramicLines(), 256, 256));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ReadMprLines(file, loaded).m_nAdded, int64_t(2));
    QCOMPARE(loaded.Items()[size_t(current)]->Paraxials().Items().back()->GetOwnerSegment(), int64_t(3));

    EditAtSegmentPoint(edit, segment);
    const MCLineSegment* kept = nullptr;
    for (const auto& paraxial : line->Paraxials().Items()) {
        if (paraxial->GetStart() == MPoint{160, 110} && paraxial->GetEnd() == MPoint{192, 84})
            kept = paraxial.get();
    }
    QCOMPARE(kept ? kept->GetOwnerSegment() : int64_t(-1), int64_t(owner));
    // Still the segment it crosses.
    if (kept)
        QCOMPARE(line->SegmentCrossedBy(*kept, m_doc->GetSeries().GetPixelScale()), int64_t(owner));
    QCOMPARE(other.Paraxials().GetCount(), ofOther);
}

void LinePopupTest::currentParaxialStaysWhenEarlierOnesGo_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("segment");
    QTest::addColumn<bool>("same"); // the current paraxial stays current
    QTest::addColumn<int>("owner"); // of the current one afterwards
    QTest::newRow("paraxials of an earlier segment deleted") << "delete paraxials" << 1 << true << 3;
    QTest::newRow("a point inserted into an earlier segment") << "insert" << 1 << true << 4;
    QTest::newRow("an earlier point moved") << "move" << 1 << true << 3;
    QTest::newRow("paraxials of a later segment deleted") << "delete paraxials" << 4 << true << 3;
    QTest::newRow("its own segment's paraxials deleted") << "delete paraxials" << 3 << false << 4;
}

// Paraxials that go from before the current one (or after it) leave it
// current, and shown; when it goes itself, the first paraxial after it is
// current.
void LinePopupTest::currentParaxialStaysWhenEarlierOnesGo()
{
    QFETCH(QString, edit);
    QFETCH(int, segment);
    QFETCH(bool, same);
    QFETCH(int, owner);
    MCPanoramicLine* line = AddTwoArches(0);
    QVERIFY(line);
    // The second paraxial of segment 3 current (segment 4 too has some).
    MCSegmentList& paraxials = line->Paraxials();
    int64_t index = -1;
    for (int64_t i = 0; i < paraxials.GetCount() && index < 0; ++i) {
        if (paraxials.At(i)->GetOwnerSegment() == 3)
            index = i + 1;
    }
    QVERIFY(paraxials.SetCurrent(index));
    QCOMPARE(paraxials.GetCurrent()->GetOwnerSegment(), int64_t(3));
    const MCLineSegment* current = paraxials.GetCurrent();
    const int64_t firstOfSegment3 = index - 1;

    EditAtSegmentPoint(edit, segment);
    QCOMPARE(paraxials.GetCurrent() == current, same);
    // Gone with its segment's: the first one left after it, segment 4's first.
    if (!same)
        QCOMPARE(paraxials.GetCurrentIndex(), firstOfSegment3);
    QCOMPARE(paraxials.GetCurrent()->GetOwnerSegment(), int64_t(owner));
    // The paraxial cell shows the current one.
    QVERIFY(m_view->Images().ParaxialImage());
    MCBuildStatus status;
    const std::unique_ptr<MCImage> shown = m_doc->GetSeries().ReformatAlongSegment(
        paraxials.GetCurrent(), line->GetShiftX(), line->GetShiftY(), status);
    QCOMPARE(m_view->Images().ParaxialImage()->GetWidth(), shown->GetWidth());
}

void LinePopupTest::duplicateLeavesTheCopyCurrentAndLast()
{
    MCPanoramicLine* line = AddThreeSegmentLine();
    QVERIFY(AddStraightLine({5, 60}, {60, 60}));
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    lines.SetCurrent(0);
    m_view->Images().RefreshReformattedImages();

    m_view->SelectMouseTool(kToolEditLines);
    RightClick(At(line->Segments()[1]->GetEnd()), kDuplicate);
    QCOMPARE(lines.GetCount(), int64_t(3));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(2));
    const MCPanoramicLine& copy = *lines.Items()[2];
    QCOMPARE(copy.Segments().size(), line->Segments().size());
    for (size_t i = 0; i < copy.Segments().size(); ++i)
        QCOMPARE(copy.Segments()[i]->GetEnd(), line->Segments()[i]->GetEnd());
    QVERIFY(m_view->Images().PanoramicImage());
}

void LinePopupTest::continuedLineIsReplacedWhenFinished()
{
    QVERIFY(AddStraightLine({5, 60}, {60, 60}));
    MCPanoramicLine* middle = AddThreeSegmentLine();
    QVERIFY(AddStraightLine({5, 5}, {60, 5}));
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    lines.SetCurrent(1);

    RightClick(At(middle->Segments()[2]->GetEnd()), kContinue);
    QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(m_view->Gesture().GetClickCount(), 1);
    // The line stays in the document while it is continued.
    QCOMPARE(lines.GetCount(), int64_t(3));
    QCOMPARE(lines.Items()[1].get(), middle);
    // The drawn line: the three segments and a one-point segment at the end.
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments().size(), size_t(4));
    QCOMPARE(m_view->Gesture().GetDrawnLine()->Segments()[3]->GetStart(), (MPoint{60, 45}));

    QTest::mouseMove(m_view.get(), At(40, 55));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(40, 55));
    QTest::mouseMove(m_view.get(), At(20, 50));
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(20, 50));
    QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(lines.GetCount(), int64_t(3));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(2));
    const MCPanoramicLine& continued = *lines.Items()[2];
    QCOMPARE(continued.Segments().size(), size_t(5));
    QCOMPARE(continued.Segments()[2]->GetEnd(), (MPoint{60, 45}));
    QCOMPARE(continued.Segments()[3]->GetEnd(), (MPoint{40, 55}));
    QCOMPARE(continued.Segments()[4]->GetEnd(), (MPoint{20, 50}));
    QCOMPARE(lines.Items()[0]->Segments()[0]->GetEnd(), (MPoint{60, 60}));
    QCOMPARE(lines.Items()[1]->Segments()[0]->GetEnd(), (MPoint{60, 5}));
    QVERIFY(m_view->Gesture().IsIdle());
}

void LinePopupTest::abandonedContinuationKeepsTheLine_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Backspace past the first segment") << "backspace";
    QTest::newRow("tool change") << "tool";
    QTest::newRow("series loaded again") << "load";
    QTest::newRow("line deleted meanwhile") << "delete";
}

void LinePopupTest::abandonedContinuationKeepsTheLine()
{
    MCBuildStatus status;
    QFETCH(QString, how);
    MCPanoramicLine* middle = AddThreeSegmentLine();
    QVERIFY(AddStraightLine({5, 5}, {60, 5}));
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    lines.SetCurrent(0);

    RightClick(At(middle->Segments()[0]->GetStart()), kContinue);
    QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(40, 55));
    // Meanwhile another line is made current.
    lines.SetCurrent(1);
    if (how == "escape") {
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
    } else if (how == "backspace") {
        // The continuation's segments go one by one; the last one ends the drawing.
        for (int i = 0; i < 10 && m_view->Gesture().IsDrawingPanoramic(); ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Backspace);
    } else if (how == "tool") {
        m_view->SelectMouseTool(kToolEditLines);
    } else if (how == "delete") {
        // The continued line deleted from the Panoramic menu: finishing adds
        // the continuation and removes nothing else.
        lines.SetCurrent(0);
        m_view->PanoramicCommands().OnDeleteCurrentPanoramic();
        QCOMPARE(m_view->Gesture().Get<MCPanoramicDrawing>()->nContinuedLine, int64_t(-1));
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(40, 55));
        QCOMPARE(lines.GetCount(), int64_t(2));
        QCOMPARE(lines.Items()[0]->Segments()[0]->GetEnd(), (MPoint{60, 5}));
        QCOMPARE(lines.Items()[1]->Segments()[0]->GetStart(), (MPoint{10, 10}));
        return;
    } else {
        QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
        // A new series comes without lines.
        QCOMPARE(lines.GetCount(), int64_t(0));
        QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
        return;
    }
    QVERIFY(!m_view->Gesture().IsDrawingPanoramic());
    QCOMPARE(lines.GetCount(), int64_t(2));
    QCOMPARE(lines.Items()[0].get(), middle);
    QCOMPARE(lines.GetCurrentIndex(), int64_t(0));
    QCOMPARE(middle->Segments().size(), size_t(3));
    QCOMPARE(middle->Segments()[2]->GetEnd(), (MPoint{60, 45}));
    // Its images are shown again.
    QVERIFY(m_view->Images().PanoramicImage());
    const std::unique_ptr<MCImage> expected = m_doc->GetSeries().BuildPanoramicImage(middle, status);
    QCOMPARE(m_view->Images().PanoramicImage()->GetWidth(), expected->GetWidth());
}

// A continued line is replaced by the continuation, which holds copies of its
// paraxial lines: while it is continued they cannot be deleted from the
// Paraxial menu (a deletion would come back), those of other lines can.
void LinePopupTest::paraxialsOfAContinuedLineStay()
{
    MCPanoramicLine* line = AddThreeSegmentLine();
    line->CreateParaxialLines(line->Segments()[1].get(), 64, 64, 6, 20);
    const int64_t paraxials = line->Paraxials().GetCount();
    QVERIFY(paraxials >= 2);
    MCPanoramicLine* other = AddStraightLine({5, 60}, {60, 60});
    other->CreateParaxialLines(other->Segments()[0].get(), 64, 64, 10, 8);
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    lines.SetCurrent(0);

    RightClick(At(line->Segments()[2]->GetEnd()), kContinue);
    QVERIFY(m_view->Gesture().IsDrawingPanoramic());
    MCPanoramicCommands& commands = m_view->PanoramicCommands();
    QVERIFY(!commands.OnUpdateDeleteAllParaxials());
    QVERIFY(!commands.OnUpdateDeleteCurrentParaxial());
    commands.OnDeleteAllParaxials();
    commands.OnDeleteCurrentParaxial();
    QCOMPARE(line->Paraxials().GetCount(), paraxials);
    // Another line's paraxials meanwhile.
    commands.OnNextPanoramic();
    QVERIFY(commands.OnUpdateDeleteAllParaxials());
    commands.OnDeleteAllParaxials();
    QCOMPARE(other->Paraxials().GetCount(), int64_t(0));
    commands.OnFirstPanoramic();

    QTest::mouseMove(m_view.get(), At(40, 55));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, At(40, 55));
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, At(40, 55));
    QVERIFY(m_view->Gesture().IsIdle());
    QCOMPARE(lines.GetCount(), int64_t(2));
    QVERIFY(lines.GetCurrent()->Segments().size() > 3);
    QCOMPARE(lines.GetCurrent()->Paraxials().GetCount(), paraxials);
    QCOMPARE(lines.Items()[0]->Paraxials().GetCount(), int64_t(0));
    QVERIFY(commands.OnUpdateDeleteAllParaxials());
}

void LinePopupTest::savedLinesLoadBack()
{
    MCPanoramicLine* line = AddThreeSegmentLine();
    line->CreateParaxialLines(line->Segments()[1].get(), 64, 64, 6, 20);
    QVERIFY(AddStraightLine({5, 60}, {60, 60}));
    m_doc->SetTitle(QStringLiteral("Jaw/left: 1"));

    // Without an extension the file gets ".mpr" from the chooser, which asks
    // about that name before it answers.
    const QString folder = ScratchDir("linepopup-save");
    m_prompt.m_strSavePath = folder + "plan";
    m_view->PanoramicCommands().OnSaveMprLines();
    QCOMPARE(m_prompt.m_proposed, QStringList{"Jaw left  1.mpr"});
    QCOMPARE(m_prompt.m_filters, QStringList{"Curved MPR File (*.mpr)"});
    QCOMPARE(m_prompt.m_suffixes, QStringList{"mpr"});
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    const QByteArray bytes = ReadAll(folder + "plan.mpr");
    QCOMPARE(bytes, EncodeMprLines(m_doc->GetPanoramicLines(), 64, 64));

    // Loaded twice: every line twice more, the last one current.
    m_prompt.m_strOpenPath = folder + "plan.mpr";
    m_view->Images().FreeReformattedImages();
    m_view->PanoramicCommands().OnLoadMprLines();
    const MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    QCOMPARE(lines.GetCount(), int64_t(4));
    // The second time from the popup, on the current line's first point.
    RightClick(At(lines.GetCurrent()->Segments()[0]->GetStart()), kLoadLines);
    QCOMPARE(lines.GetCount(), int64_t(6));
    QCOMPARE(lines.GetCurrentIndex(), int64_t(5));
    QCOMPARE(lines.Items()[2]->Paraxials().GetCount(), line->Paraxials().GetCount());
    QCOMPARE(lines.Items()[4]->Segments()[2]->GetEnd(), (MPoint{60, 45}));
    QVERIFY(m_view->Images().PanoramicImage());
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));

    // Saved again from the loaded lines, the file holds the same lines twice.
    m_prompt.m_strSavePath = folder + "again.mpr";
    m_view->PanoramicCommands().OnSaveMprLines();
    const QByteArray again = ReadAll(folder + "again.mpr");
    QCOMPARE(again.mid(24, bytes.size() - 24), bytes.mid(24));
    QCOMPARE(again.mid(bytes.size()), bytes.mid(24).repeated(2));

    // Without lines nothing is asked.
    m_doc->GetPanoramicLines().Clear();
    m_view->PanoramicCommands().OnSaveMprLines();
    QCOMPARE(m_prompt.m_proposed.size(), 2);
}

void LinePopupTest::loadAndSaveFailuresShowTheirMessages_data()
{
    QTest::addColumn<QString>("file"); // "missing", "save": a save into a missing folder
    QTest::addColumn<int>("cut"); // bytes of a three-line file kept; -1 all
    QTest::addColumn<int>("patchOffset"); // an int32 written there; -1 none
    QTest::addColumn<int>("patchValue");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<int>("recorded"); // the image size the file records
    QTest::addColumn<int>("beyond"); // the last lines moved past the 64 x 64 images loaded
    QTest::addColumn<int>("paraxialsBeyond"); // paraxial lines of every line past those images
    QTest::newRow("complete file") << "plan" << -1 << -1 << 0 << "" << 3 << true << 64 << 0 << 0;
    QTest::newRow("missing file") << "missing" << -1 << -1 << 0 << "The file could not be created    " << 0
                                  << false << 64 << 0 << 0;
    QTest::newRow("format 2") << "plan" << -1 << 8 << 2 << "Invalid file type    " << 0 << false << 64 << 0
                              << 0;
    QTest::newRow("eleven bytes") << "plan" << 11 << -1 << 0 << "Invalid file type    " << 0 << false << 64
                                  << 0 << 0;
    QTest::newRow("header cut") << "plan" << 20 << -1 << 0 << "The file contains partial content    " << 0
                                << false << 64 << 0 << 0;
    QTest::newRow("cut in the third line")
        << "plan" << -40 << -1 << 0 << "The file contains partial content    " << 2 << true << 64 << 0 << 0;
    // Lines outside the image the file was saved on are left out; a file of
    // nothing else says so. One of no lines has nothing to leave out.
    QTest::newRow("every line outside the image")
        << "plan" << -1 << 16 << 8 << "The file contains no line that fits the images    " << 0 << true << 64
        << 0 << 0;
    QTest::newRow("no lines") << "plan" << -1 << 12 << 0 << "" << 0 << true << 64 << 0 << 0;
    // A file made on a larger study: lines that fit its 512 x 512 images but
    // not the images loaded are left out with the same reason, and the line
    // current before stays current, drawn.
    QTest::newRow("every line beyond the images loaded")
        << "plan" << -1 << -1 << 0 << "The file contains no line that fits the images    " << 0 << true << 512
        << 3 << 0;
    QTest::newRow("one line beyond the images loaded")
        << "plan" << -1 << -1 << 0 << "Lines of the file that do not fit the images were left out    " << 2
        << true << 512 << 1 << 0;
    // Lines that fit with paraxial lines that do not: the lines alone, and
    // the user is told.
    QTest::newRow("paraxials beyond the images loaded")
        << "plan" << -1 << -1 << 0
        << "Paraxial lines of the file that do not fit the images were left out    " << 3 << true << 512 << 0
        << 2;
    // A save tells why below the message.
    QTest::newRow("save into a missing folder")
        << "save" << -1 << -1 << 0 << "The file could not be created    \nNo such file or directory" << 0
        << false << 64 << 0 << 0;
}

void LinePopupTest::loadAndSaveFailuresShowTheirMessages()
{
    QFETCH(QString, file);
    QFETCH(int, cut);
    QFETCH(int, patchOffset);
    QFETCH(int, patchValue);
    QFETCH(QString, message);
    QFETCH(int, added);
    QFETCH(bool, refreshed);
    QFETCH(int, recorded);
    QFETCH(int, beyond);
    QFETCH(int, paraxialsBeyond);
    MCPanoramicLineList plan;
    for (int i = 0; i < 3; ++i) {
        MCPanoramicLine line;
        const int32_t d = i >= 3 - beyond ? 290 : 0;
        QVERIFY(line.StartLine({10 + d, 10 + 10 * i + d}, {50 + d, 20 + 10 * i + d}));
        for (int k = 0; k < paraxialsBeyond; ++k)
            QVERIFY(line.Paraxials().AddSegment({300 + k, 100}, {300 + k, 140}, 1.0, 1.0));
        QVERIFY(plan.AddCopy(line));
    }
    QByteArray bytes = EncodeMprLines(plan, recorded, recorded);
    if (patchOffset >= 0)
        qToLittleEndian(qint32(patchValue), bytes.data() + patchOffset);
    if (cut >= 0)
        bytes.truncate(cut);
    else if (cut < -1)
        bytes.chop(-cut);
    const QString folder = ScratchDir("linepopup-failures");
    QFile out(folder + "plan.mpr");
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    QVERIFY(AddThreeSegmentLine());
    m_view->Images().FreeReformattedImages();
    if (file == "save") {
        m_prompt.m_strSavePath = folder + "missing/plan.mpr";
        m_view->PanoramicCommands().OnSaveMprLines();
    } else {
        m_prompt.m_strOpenPath = folder + file + ".mpr";
        m_view->PanoramicCommands().OnLoadMprLines();
    }
    QCOMPARE(m_prompt.m_texts, message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QVERIFY(m_prompt.m_icons.first() == MPromptIcon::Error);
    QCOMPARE(m_doc->GetPanoramicLines().GetCount(), int64_t(1 + added));
    for (int64_t i = 1; i <= added; ++i)
        QCOMPARE(m_doc->GetPanoramicLines().Items()[size_t(i)]->Paraxials().GetCount(), int64_t(0));
    // Once lines were read the images are rebuilt for the current line.
    QCOMPARE(m_view->Images().PanoramicImage() != nullptr, refreshed);
    // The current line is one the images show: every point on them.
    const MCPanoramicLine* current = m_doc->GetCurrentPanoramicLine();
    QVERIFY(current);
    for (const auto& segment : current->Segments())
        for (const MPoint& p : segment->GetPath())
            QVERIFY(p.x >= 0 && p.x < 64 && p.y >= 0 && p.y < 64);
}

QTEST_MAIN(LinePopupTest)
#include "linepopup_qtest.moc"
