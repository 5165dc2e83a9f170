// The sheets of the paraxial images dialog, read back as pixels: cut numbers
// left to right with the label-skip rule, one paraxial sheet per crossing
// line in cut order, scale ticks and units, distances in millimetres by
// their own axis, marks within a column of their stations along an arch;
// and the dialog's grid, scrolling, setting, scaling and the count of the
// lines it has no sheet for.

#include "ViewSeriesHarness.h"
#include "imaging/DibImage.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "paint/ParaxialSheets.h"
#include "platform/Profile.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "support/NewAnnotation.h"
#include "view/MCDlgViewParaxial.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QColor kYellow{255, 255, 0};

QImage SheetImage(const MCBitmap& sheet)
{
    return DibToQImage(sheet.GetDib()).convertToFormat(QImage::Format_RGB32);
}

bool IsBlack(QRgb pixel)
{
    return (pixel & 0x00FFFFFFu) == 0;
}

// Vertical paraxial lines across the line at the columns, in that order.
void AddParaxials(MCPanoramicLine& line, const std::vector<int>& columns)
{
    for (int x : columns)
        line.Paraxials().AddSegment({x, 20}, {x, 44});
}

// Where paraxials generated every step units on each segment of the line
// (256 x 256 pixels of row x column mm) stand, as length along the line in
// mm, worked out from the segments' ends: each one's raster point (that of
// a paraxial of no length) projected on its segment, after the segments
// and joints before it. *pHalfStep: the largest half raster step, mm.
std::vector<double> StationArcs(const MCPanoramicLine& line, int32_t step, MCPixelScale scale, double row,
    double column, double* pHalfStep)
{
    MCPanoramicLine points(line);
    points.Paraxials().Clear();
    for (const auto& segment : points.Segments())
        points.CreateParaxialLines(segment.get(), 256, 256, step, 0, scale);
    const auto mm = [&](MPoint a, MPoint b) { return std::hypot((b.x - a.x) * column, (b.y - a.y) * row); };
    std::vector<double> arcs;
    *pHalfStep = 0.0;
    for (const auto& paraxial : points.Paraxials().Items()) {
        const size_t owner = size_t(paraxial->GetOwnerSegment());
        double before = 0.0;
        for (size_t i = 0; i < owner; ++i)
            before += mm(line.Segments()[i]->GetStart(), line.Segments()[i]->GetEnd())
                + mm(line.Segments()[i]->GetEnd(), line.Segments()[i + 1]->GetStart());
        const MCLineSegment& arm = *line.Segments()[owner];
        const MPoint a = arm.GetStart(), b = arm.GetEnd(), p = paraxial->GetStart();
        const double along
            = ((p.x - a.x) * (b.x - a.x) * column * column + (p.y - a.y) * (b.y - a.y) * row * row)
            / mm(a, b);
        arcs.push_back(before + along);
        *pHalfStep = std::max(*pHalfStep, mm(a, b) / (arm.GetPathCount() - 1) / 2);
    }
    return arcs;
}

} // namespace

class ParaxialSheetsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cutsAreNumberedLeftToRight();
    void closeCutsShareOneNumber();
    void paraxialSheetsFollowTheCutOrder();
    void cutPositionsAreLengthAlongTheLine_data();
    void cutPositionsAreLengthAlongTheLine();
    void cutsOfASharpVStandAtTheirOwnStations_data();
    void cutsOfASharpVStandAtTheirOwnStations();
    void overviewMarksOfAGentleArchStandWithinAColumnOfTheirStations();
    void leftOutParaxialsAreCountedWithTheirReason_data();
    void leftOutParaxialsAreCountedWithTheirReason();
    void columnsOfTheParaxialFrame_data();
    void columnsOfTheParaxialFrame();
    void scaleTicksAndUnit_data();
    void scaleTicksAndUnit();
    void distancesUseTheSpacingOfTheirAxis();
    void dialogScrollsByOneSheetAndKeepsItsSetting();
    void panoramicSheetIsNeverEnlarged();

private:
    // ramp4 with a horizontal panoramic line along row 32 from column 5 to 60,
    // made current, and vertical paraxial lines (rows 20..44) at the columns given.
    MCPanoramicLine* MakeLine(const std::vector<int>& paraxialColumns);

    std::unique_ptr<QTemporaryDir> m_dir;
    MCQuietPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    std::unique_ptr<CHalvoraView> m_view;
};

void ParaxialSheetsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    MProfile::SetFileForTesting(m_dir->filePath("Halvora.ini"));
    QVERIFY(StartViewHarness(m_doc, m_view, m_prompt));
    QVERIFY(LoadViewSeries(*m_doc, "ramp4"));
}

void ParaxialSheetsTest::cleanup()
{
    StopViewHarness(m_doc, m_view);
    MProfile::SetFileForTesting({});
    m_dir.reset();
}

MCPanoramicLine* ParaxialSheetsTest::MakeLine(const std::vector<int>& paraxialColumns)
{
    MCBuildStatus status;
    MCPanoramicLine line;
    if (!line.StartLine({5, 32}, {60, 32}))
        return nullptr;
    MCPanoramicLineList& lines = m_doc->GetPanoramicLines();
    if (!lines.AddCopy(line))
        return nullptr;
    MCPanoramicLine* current = lines.GetCurrent();
    AddParaxials(*current, paraxialColumns);
    // The panoramic image gives the segments their column scale.
    m_doc->GetSeries().BuildPanoramicImage(current, status);
    return current;
}

void ParaxialSheetsTest::cutsAreNumberedLeftToRight()
{
    MCBuildStatus status;
    MCPanoramicLine* line = MakeLine({35, 15, 25});
    QVERIFY(line);
    // A paraxial line beside the panoramic line crosses nothing.
    line->Paraxials().AddSegment({10, 5}, {50, 5});
    const std::vector<int> columns = SortedCrossingColumns(*line);
    QCOMPARE(columns.size(), size_t(3));
    QVERIFY(columns[0] < columns[1] && columns[1] < columns[2]);
    MPoint crossing;
    QCOMPARE(line->FindCrossing(*line->Paraxials().Items()[1], crossing), columns[0]);

    const std::unique_ptr<MCBitmap> sheet = BuildPanoramicSheet(m_doc.get(), status);
    QVERIFY(sheet);
    QCOMPARE(sheet->GetBitCount(), 24);
    const int b = PanoramicSheetBand();
    const QImage picture = SheetImage(*sheet);
    const std::unique_ptr<MCImage> panoramic = m_doc->GetSeries().BuildPanoramicImage(line, status);
    QCOMPARE(picture.width(), panoramic->GetWidth());
    QCOMPARE(picture.height(), panoramic->GetHeight() + 2 * b);

    // The band above holds exactly the numbers 1, 2, 3 centred over the cuts
    // from left to right, drawn here on a layer of our own.
    QImage expected(picture.width(), b - 10, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.setPen(kYellow);
        painter.setFont(SheetFont(10));
        const QFontMetrics metrics(painter.font());
        for (int k = 0; k < 3; ++k) {
            const QString number = QString::number(k + 1);
            painter.drawText(QRect(columns[k] - metrics.horizontalAdvance(number) / 2,
                                 b - metrics.height() - 11, 1000, 1000),
                Qt::AlignLeft | Qt::AlignTop, number);
        }
    }
    QCOMPARE(picture.copy(0, 0, picture.width(), b - 10), expected);
    // Each cut runs from 10 rows above the image to its last row.
    for (int x : columns) {
        QCOMPARE(picture.pixelColor(x, b - 10), kYellow);
        QCOMPARE(picture.pixelColor(x, b + panoramic->GetHeight() - 1), kYellow);
        QVERIFY(IsBlack(picture.pixel(x, b - 11)));
    }

    std::vector<std::unique_ptr<MCBitmap>> sheets;
    BuildParaxialSheets(m_doc.get(), sheets, status);
    QCOMPARE(sheets.size(), size_t(3));
}

void ParaxialSheetsTest::closeCutsShareOneNumber()
{
    MCBuildStatus status;
    MCPanoramicLine* line = MakeLine({20, 25});
    QVERIFY(line);
    const std::vector<int> columns = SortedCrossingColumns(*line);
    QCOMPARE(columns.size(), size_t(2));
    QCOMPARE(columns[1] - columns[0], 5);
    const QFontMetrics metrics(SheetFont(10));
    QCOMPARE(CutNumbersShown(columns, metrics), (std::vector<bool>{true, false}));

    const std::unique_ptr<MCBitmap> sheet = BuildPanoramicSheet(m_doc.get(), status);
    QVERIFY(sheet);
    const QImage picture = SheetImage(*sheet);
    const int b = PanoramicSheetBand();
    // The unnumbered cut starts 5 rows above the image, the numbered one 10.
    QCOMPARE(picture.pixelColor(columns[1], b - 5), kYellow);
    QVERIFY(IsBlack(picture.pixel(columns[1], b - 6)));
    QCOMPARE(picture.pixelColor(columns[0], b - 10), kYellow);
    // No second number: nothing yellow above the second cut but the first label's edge.
    for (int y = 0; y < b - 11; ++y)
        QVERIFY(IsBlack(picture.pixel(columns[1] + 3, y)));
}

void ParaxialSheetsTest::paraxialSheetsFollowTheCutOrder()
{
    MCBuildStatus status;
    MCPanoramicLine* line = MakeLine({35, 15, 25});
    QVERIFY(line);
    std::vector<std::unique_ptr<MCBitmap>> unordered;
    BuildParaxialSheets(m_doc.get(), unordered, status);
    QCOMPARE(unordered.size(), size_t(3));

    // The same lines already in cut order give the same sheets.
    line->Paraxials().Clear();
    AddParaxials(*line, {15, 25, 35});
    std::vector<std::unique_ptr<MCBitmap>> ordered;
    BuildParaxialSheets(m_doc.get(), ordered, status);
    QCOMPARE(ordered.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(unordered[i]->GetBitCount(), 32);
        QCOMPARE(SheetImage(*unordered[i]), SheetImage(*ordered[i]));
    }
    // And the sheets differ from one another (the ramp differs along each line).
    QVERIFY(SheetImage(*ordered[0]) != SheetImage(*ordered[2]));
}

void ParaxialSheetsTest::cutPositionsAreLengthAlongTheLine_data()
{
    QTest::addColumn<double>("columnScale");
    QTest::addColumn<double>("rowScale");
    QTest::addColumn<QList<QPoint>>("corners");
    const QList<QPoint> slanted{{10, 20}, {170, 140}}; // 37 degrees on square pixels
    const QList<QPoint> arch{{10, 150}, {60, 60}, {120, 40}, {180, 70}, {230, 150}};
    QTest::newRow("slanted, square") << 1.0 << 1.0 << slanted;
    QTest::newRow("slanted, rows twice as far") << 1.0 << 2.0 << slanted;
    QTest::newRow("slanted, columns twice as far") << 2.0 << 1.0 << slanted;
    QTest::newRow("arch, square") << 1.0 << 1.0 << arch;
    QTest::newRow("arch, rows twice as far") << 1.0 << 2.0 << arch;
    QTest::newRow("arch, columns twice as far") << 2.0 << 1.0 << arch;
}

// The position a paraxial sheet gives its cut is its length along the line,
// in the unit the paraxials are spaced by: paraxials every 40 units read 0,
// 40, 80, ... across the joints of an arch too (not the panoramic columns,
// which a slanted raster crosses early or late), each within the half raster
// step of the point it stands at (up to 1.12 units on pixels twice as long
// one way) and the rounding of its ends.
void ParaxialSheetsTest::cutPositionsAreLengthAlongTheLine()
{
    QFETCH(double, columnScale);
    QFETCH(double, rowScale);
    QFETCH(QList<QPoint>, corners);
    const MCPixelScale scale{columnScale, rowScale};
    MCPanoramicLine line;
    QVERIFY(line.StartLine({corners[0].x(), corners[0].y()}, {corners[1].x(), corners[1].y()}));
    for (qsizetype i = 2; i < corners.size(); ++i)
        QVERIFY(line.AddPoint({corners[i].x(), corners[i].y()}));
    for (const auto& segment : line.Segments())
        line.CreateParaxialLines(segment.get(), 1000, 1000, 40, 20, scale);
    QVERIFY(line.Paraxials().GetCount() >= 4);
    for (int64_t k = 0; k < line.Paraxials().GetCount(); ++k) {
        const double position = line.FindStation(*line.Paraxials().Items()[size_t(k)], scale).dAlong;
        QVERIFY2(std::abs(position - 40.0 * double(k)) <= 1.5,
            qPrintable(QStringLiteral("cut %1 at %2").arg(k).arg(position)));
    }
}

void ParaxialSheetsTest::cutsOfASharpVStandAtTheirOwnStations_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<double>("row"); // mm between rows
    QTest::addColumn<double>("column"); // mm between columns
    QTest::newRow("0.25 mm square") << "sq256" << 0.25 << 0.25;
    QTest::newRow("rows 0.5 mm, columns 0.25 mm") << "tall256" << 0.5 << 0.25;
    QTest::newRow("rows 0.25 mm, columns 0.5 mm") << "wide256" << 0.25 << 0.5;
}

// A V whose arms meet at a sharp apex, paraxials 10 mm apart and 25 mm long
// generated on both arms: those near the apex cross the other arm too, where
// their rasters first meet the line. Every cut still stands at its own
// station: sheet k shows the arc length of the raster point the k-th
// paraxial stands at (one decimal), within half a raster step of k x 10 mm;
// the overview marks cut k at the column of that point, about k x 10 mm along
// its scale; the dialog has a sheet for each.
void ParaxialSheetsTest::cutsOfASharpVStandAtTheirOwnStations()
{
    MCBuildStatus status;
    QFETCH(QString, series);
    QFETCH(double, row);
    QFETCH(double, column);
    QVERIFY(LoadViewSeries(*m_doc, series));
    const double unit = std::min(row, column); // mm per unit of the pixel scale
    const int32_t step = int32_t(std::lround(10.0 / unit));
    const int32_t length = int32_t(std::lround(25.0 / unit));
    const std::vector<MPoint> corners{{41, 221}, {129, 40}, {217, 221}};
    MCPanoramicLine drawn;
    QVERIFY(drawn.StartLine(corners[0], corners[1]));
    QVERIFY(drawn.AddPoint(corners[2]));
    QVERIFY(m_doc->GetPanoramicLines().AddCopy(drawn));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    for (const auto& segment : line->Segments())
        m_doc->GenerateParaxialLines(*line, segment.get(), step, length);
    QVERIFY(m_doc->GetSeries().BuildPanoramicImage(line, status));

    // Each paraxial's raster point and that point's arc length in mm.
    double halfStep = 0.0; // the larger half raster step of the two arms, mm
    const std::vector<double> arcs
        = StationArcs(*line, step, m_doc->GetSeries().GetPixelScale(), row, column, &halfStep);
    QCOMPARE(int64_t(arcs.size()), line->Paraxials().GetCount());
    QVERIFY(arcs.size() >= 10);

    double rowSpacing = 0.0, columnSpacing = 0.0;
    QVERIFY(m_doc->GetReformatPixelSpacing(rowSpacing, columnSpacing));
    QCOMPARE(rowSpacing, unit);
    const std::vector<MCParaxialCut> cuts = ParaxialCuts(*line, m_doc->GetSeries().GetPixelScale());
    QCOMPARE(cuts.size(), arcs.size());
    for (size_t k = 0; k < cuts.size(); ++k) {
        const QString shown = CutPositionText(cuts[k], rowSpacing);
        const double position = shown.toDouble();
        const QString where = QStringLiteral("cut %1 shows %2, stands at %3 mm, column %4")
                                  .arg(k + 1)
                                  .arg(shown)
                                  .arg(arcs[k], 0, 'f', 2)
                                  .arg(cuts[k].m_station.nColumn);
        QVERIFY2(std::abs(position - arcs[k]) <= 0.05 + 1e-9, qPrintable(where));
        QVERIFY2(std::abs(position - 10.0 * double(k)) <= halfStep + 0.05, qPrintable(where));
        // The panoramic picture's scale counts its columns at the row spacing.
        QVERIFY2(
            std::abs(cuts[k].m_station.nColumn * rowSpacing - 10.0 * double(k)) <= 1.0, qPrintable(where));
    }

    // The dialog: the overview's cut k at that column, reaching the image's
    // last row; sheet k with that position, written below its number.
    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    QVERIFY(dialog.OnInitDialog());
    QVERIFY(dialog.m_pPanoramicSheet);
    const QImage overview = SheetImage(*dialog.m_pPanoramicSheet);
    const int b = PanoramicSheetBand();
    for (const MCParaxialCut& cut : cuts)
        QCOMPARE(overview.pixelColor(cut.m_station.nColumn, overview.height() - b - 1), kYellow);
    QCOMPARE(dialog.m_paraxialSheets.size(), cuts.size());
    const QFontMetrics metrics(SheetFont(12));
    const int ch = metrics.height();
    const int leftBand = std::max(ch + 19, 5 * metrics.horizontalAdvance(QStringLiteral("9")) + 4);
    for (size_t k = 0; k < cuts.size(); ++k) {
        const QImage sheet = SheetImage(*dialog.m_paraxialSheets[k]);
        QImage expected(leftBand, ch, QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setFont(SheetFont(12));
            painter.setPen(QColor(128, 255, 255));
            painter.drawText(QRect(0, 0, leftBand, ch), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                CutPositionText(cuts[k], rowSpacing));
        }
        QCOMPARE(sheet.copy(0, sheet.height() - ch, leftBand, ch), expected);
    }
}

// A gentle arch of four segments on 0.25 mm pixels, a paraxial every 10 mm:
// the overview marks each cut within one column (0.25 mm on its scale) of the
// length along the line its paraxial stands at, worked out from the
// segments' ends, at the far end of the arch too. (Segments whose images were
// as wide as their pixels reach, each rounded on its own, ran the columns up
// to 2.3 columns ahead by the fourth segment.)
void ParaxialSheetsTest::overviewMarksOfAGentleArchStandWithinAColumnOfTheirStations()
{
    MCBuildStatus status;
    QVERIFY(LoadViewSeries(*m_doc, "sq256"));
    const std::vector<MPoint> corners{{30, 170}, {70, 100}, {128, 75}, {186, 100}, {226, 170}};
    MCPanoramicLine drawn;
    QVERIFY(drawn.StartLine(corners[0], corners[1]));
    for (size_t i = 2; i < corners.size(); ++i)
        QVERIFY(drawn.AddPoint(corners[i]));
    QVERIFY(m_doc->GetPanoramicLines().AddCopy(drawn));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    for (const auto& segment : line->Segments())
        m_doc->GenerateParaxialLines(*line, segment.get(), 40, 40);
    const MCPixelScale scale = m_doc->GetSeries().GetPixelScale();
    double halfStep = 0.0;
    const std::vector<double> arcs = StationArcs(*line, 40, scale, 0.25, 0.25, &halfStep);
    QCOMPARE(arcs.size(), size_t(8)); // 0, 10, ... 70 mm of 71.9

    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    QVERIFY(dialog.OnInitDialog());
    QVERIFY(dialog.m_pPanoramicSheet);
    const QImage overview = SheetImage(*dialog.m_pPanoramicSheet);
    const int b = PanoramicSheetBand();
    const std::vector<MCParaxialCut> cuts = ParaxialCuts(*line, scale);
    QCOMPARE(cuts.size(), arcs.size());
    for (size_t k = 0; k < cuts.size(); ++k) {
        const int x = cuts[k].m_station.nColumn;
        const QString where
            = QStringLiteral("cut %1 marked at %2 mm, stands at %3 mm").arg(k + 1).arg(x * 0.25).arg(arcs[k]);
        QVERIFY2(std::abs(x * 0.25 - arcs[k]) <= 0.25, qPrintable(where));
        QCOMPARE(overview.pixelColor(x, overview.height() - b - 1), kYellow);
    }
}

void ParaxialSheetsTest::leftOutParaxialsAreCountedWithTheirReason_data()
{
    QTest::addColumn<int>("beside"); // hand-drawn paraxial lines that cross no segment
    QTest::addColumn<QString>("text");
    QTest::newRow("every paraxial line has its sheet") << 0 << QString();
    QTest::newRow("one beside the line")
        << 1 << "1 paraxial line crosses no segment of the panoramic line and has no image.";
    QTest::newRow("two beside the line")
        << 2 << "2 paraxial lines cross no segment of the panoramic line and have no image.";
}

// A paraxial line drawn beside the panoramic line crosses none of its
// segments: it has no cut and no sheet, and the dialog says how many such
// lines it leaves out, under the sheets of the others.
void ParaxialSheetsTest::leftOutParaxialsAreCountedWithTheirReason()
{
    QFETCH(int, beside);
    QFETCH(QString, text);
    MCPanoramicLine* line = MakeLine({15, 25, 35});
    QVERIFY(line);
    for (int i = 0; i < beside; ++i)
        line->Paraxials().AddSegment({10 + 10 * i, 5}, {30 + 10 * i, 5});
    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    QVERIFY(dialog.OnInitDialog());
    QCOMPARE(m_doc->GetParaxialCount(), int64_t(3 + beside));
    QCOMPARE(dialog.m_paraxialSheets.size(), size_t(3));
    QCOMPARE(dialog.LeftOutLabel()->text(), text);
    QCOMPARE(dialog.LeftOutLabel()->isHidden(), text.isEmpty());
    // Within the dialog, clear of its buttons and frames.
    const QRect label = dialog.LeftOutLabel()->geometry();
    QVERIFY(dialog.rect().contains(label));
    for (const QWidget* other : std::initializer_list<const QWidget*>{
             dialog.ShowPanoramicBox(), dialog.NextButton(), dialog.PreviousButton(), dialog.ParaxialFrame()})
        QVERIFY(!label.intersects(other->geometry()));
    // Images that could not be built are counted too.
    QCOMPARE(LeftOutParaxialsText(1, 2),
        "1 paraxial line crosses no segment of the panoramic line and has no image. "
        "2 paraxial images could not be built.");
    QCOMPARE(LeftOutParaxialsText(0, 1), "1 paraxial image could not be built.");
}

void ParaxialSheetsTest::columnsOfTheParaxialFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("sheetWidth");
    QTest::addColumn<int>("sheetHeight");
    QTest::addColumn<int>("columns");
    QTest::newRow("600 x 200, one row of 120 x 240") << 600 << 200 << 1 << 120 << 240 << 6;
    QTest::newRow("two rows share the height") << 600 << 401 << 2 << 120 << 240 << 6;
    QTest::newRow("the cell width is truncated last") << 650 << 200 << 1 << 120 << 240 << 6;
    QTest::newRow("a sheet wider than the frame") << 300 << 200 << 1 << 900 << 100 << 1;
    QTest::newRow("a frame lower than its rows") << 300 << 1 << 2 << 100 << 100 << 1;
}

void ParaxialSheetsTest::columnsOfTheParaxialFrame()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rows);
    QFETCH(int, sheetWidth);
    QFETCH(int, sheetHeight);
    QFETCH(int, columns);
    QCOMPARE(ParaxialSheetColumns(width, height, rows, sheetWidth, sheetHeight), columns);
}

void ParaxialSheetsTest::scaleTicksAndUnit_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<std::vector<int>>("ticks"); // over 40 pixels (x0 = 10, x1 = 50)
    QTest::newRow("0.4 mm: a tick per millimetre")
        << 0.4 << "mm" << std::vector<int>{0, 3, 5, 8, 10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38};
    QTest::newRow("0.5 mm: a tick per centimetre") << 0.5 << "cm" << std::vector<int>{0, 20};
    QTest::newRow("2.5 mm: every 4 pixels")
        << 2.5 << "cm" << std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
}

void ParaxialSheetsTest::scaleTicksAndUnit()
{
    QFETCH(double, spacing);
    QFETCH(QString, unit);
    QFETCH(std::vector<int>, ticks);
    const MCScaleTicks computed = ComputeScaleTicks(41, spacing, 40);
    QCOMPARE(computed.m_strUnit, unit);
    QCOMPARE(computed.m_offsets, ticks);

    // Drawn: every tick 5 rows long, every 5th 10, every 10th 15; nothing between.
    QImage canvas(80, 80, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QColor color(128, 255, 255);
    {
        QPainter painter(&canvas);
        DrawHorizontalScaleBar(painter, 10, 50, 30, spacing, color);
    }
    for (size_t i = 0; i < ticks.size(); ++i) {
        const int x = 10 + ticks[i];
        const int length = i % 10 == 0 ? 15 : i % 5 == 0 ? 10 : 5;
        QVERIFY2(canvas.pixelColor(x, 30 + length - 1) == color, qPrintable(QString::number(i)));
        QVERIFY2(IsBlack(canvas.pixel(x, 30 + length)) || length == 15, qPrintable(QString::number(i)));
    }
    for (int x = 11; x < 50; ++x)
        if (std::find(ticks.begin(), ticks.end(), x - 10) == ticks.end())
            QVERIFY(IsBlack(canvas.pixel(x, 32)));
    // The unit stands above the bar's start.
    bool unitDrawn = false;
    for (int y = 0; y < 29; ++y)
        for (int x = 10; x < 30; ++x)
            unitDrawn = unitDrawn || !IsBlack(canvas.pixel(x, y));
    QVERIFY(unitDrawn);
}

void ParaxialSheetsTest::distancesUseTheSpacingOfTheirAxis()
{
    MCAnnotation distance = NewAnnotation(kAnnotationDistance, m_doc->AnnotationIds());
    distance.SetFontSize(12);
    distance.SetColor(0x00FF0000);
    distance.SetPoint(0, {10, 40});
    distance.SetPoint(1, {90, 40});
    const auto render = [&](double rowSpacing, double columnSpacing) {
        QImage canvas(120, 80, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        DrawAnnotationRecord(painter, distance, SheetAnnotationCanvas(5, 0, rowSpacing, columnSpacing),
            SheetAnnotationRules());
        return canvas;
    };
    // A horizontal distance is measured by the column spacing alone.
    QCOMPARE(render(0.5, 0.25), render(9.0, 0.25));
    QVERIFY(render(0.5, 0.25) != render(0.5, 0.5));
    // The same as a distance of 80 x 0.25 = 20 mm in the view's own picture.
    QCOMPARE(render(0.5, 0.25), render(0.25, 0.25));
}

void ParaxialSheetsTest::dialogScrollsByOneSheetAndKeepsItsSetting()
{
    std::vector<int> columns;
    for (int x = 8; x < 58; x += 2)
        columns.push_back(x);
    QVERIFY(MakeLine(columns));
    const int count = int(columns.size());

    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    QVERIFY(dialog.OnInitDialog());
    QCOMPARE(int(dialog.m_paraxialSheets.size()), count);
    QVERIFY(dialog.m_pPanoramicSheet);
    QVERIFY(dialog.ShowPanoramicBox()->isChecked());
    QCOMPARE(dialog.m_nRows, 1);
    const QRect client = dialog.ParaxialFrame()->ClientRect();
    const MCBitmap& first = *dialog.m_paraxialSheets.front();
    QCOMPARE(dialog.m_nColumns,
        ParaxialSheetColumns(client.width(), client.height(), 1, first.GetWidth(), first.GetHeight()));
    const int shown = dialog.m_nRows * dialog.m_nColumns;
    QVERIFY2(shown < count, "the frame shows them all: more paraxial lines needed");

    // Next moves by one sheet until the last one is in view.
    QVERIFY(!dialog.PreviousButton()->isEnabled());
    int steps = 0;
    while (dialog.NextButton()->isEnabled() && steps < count) {
        QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
        ++steps;
        QCOMPARE(dialog.m_nFirstShown, steps);
        QVERIFY(dialog.PreviousButton()->isEnabled());
    }
    QCOMPARE(steps, count - shown);
    QTest::mouseClick(dialog.PreviousButton(), Qt::LeftButton);
    QCOMPARE(dialog.m_nFirstShown, steps - 1);

    // Without the panoramic image: two rows over both frames, from the first
    // sheet again; the choice is kept in the profile.
    dialog.ShowPanoramicBox()->click();
    QCOMPARE(MProfile::GetInt("Settings", "Show Panoramic Image", -1), 0);
    QCOMPARE(dialog.m_nRows, 2);
    QCOMPARE(dialog.m_nFirstShown, 0);
    QVERIFY(dialog.PanoramicFrame()->isHidden());
    QCOMPARE(dialog.ParaxialFrame()->geometry().top(), dialog.m_rcPanoramicFrame.top());
    QCOMPARE(dialog.ParaxialFrame()->geometry().bottom(), dialog.m_rcParaxialFrame.bottom());

    MCDlgViewParaxial again(m_doc.get(), nullptr);
    again.OnInitDialog();
    QVERIFY(!again.ShowPanoramicBox()->isChecked());
    QCOMPARE(again.m_nRows, 2);
    QVERIFY(again.PanoramicFrame()->isHidden());
}

void ParaxialSheetsTest::panoramicSheetIsNeverEnlarged()
{
    QVERIFY(MakeLine({20, 40}));
    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    dialog.OnInitDialog();
    const MCBitmap& sheet = *dialog.m_pPanoramicSheet;
    const QSize size(sheet.GetWidth(), sheet.GetHeight());
    QImage canvas(size.width() * 4, size.height() * 4, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        dialog.OnDrawItem(1089, painter, canvas.rect());
    }
    // Drawn at its own size, centred: exactly the sheet's pixels there.
    const QPoint origin((canvas.width() - size.width()) / 2, (canvas.height() - size.height()) / 2);
    QCOMPARE(canvas.copy(QRect(origin, size)), SheetImage(sheet));
    QVERIFY(IsBlack(canvas.pixel(origin.x() - 1, origin.y() + size.height() / 2)));
}

QTEST_MAIN(ParaxialSheetsTest)
#include "paraxialsheets_qtest.moc"
