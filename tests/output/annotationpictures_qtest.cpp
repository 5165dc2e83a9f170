// The pictures of texts, arrows, distances and angles as each output draws
// them: the study view's painters, the image export, the printed panoramic
// image and the paraxial sheet. One table of records is drawn through every
// output, each record on a tile of its own, and the tiles are compared pixel
// for pixel with the reference pictures in tests/output/pictures/. On a
// difference the picture drawn is written to the scratch folder and the count
// of differing pixels is told. HALVORA_WRITE_PICTURES=1 writes the references
// anew instead.

#include "imaging/DistanceLabel.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "output/FrameComposer.h"
#include "output/PageImages.h"
#include "paint/AnnotationPainter.h"
#include "paint/MCViewCell.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"

#include <QDir>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

using namespace halvora::test;

namespace {

constexpr int kTile = 128;
constexpr int kTilesAcross = 8;

// One record of the table, in image pixels. For texts p[0] is unused and the
// offset is the box's corner; for arrows and distances the offset moves the
// points; for angles it is where the degrees stand.
struct Record {
    int kind;
    MPoint p[3];
    MPoint offset;
    const char* text; // texts only
    int fontSize;
    double fontAngle; // texts and angles: tenths of a degree
    int lineWidth; // distances and angles: the options' width they are made with
    uint32_t color;
    int unit; // distances in the view and the export
    bool selected; // handles where an output draws them
};

// A point at distance r from c in the direction degrees (y up).
MPoint At(MPoint c, double degrees, double r)
{
    const double t = degrees * std::numbers::pi / 180.0;
    return {int(std::lround(c.x + r * std::cos(t))), int(std::lround(c.y - r * std::sin(t)))};
}

std::vector<Record> Table()
{
    std::vector<Record> rows;
    const MPoint c{64, 64};
    const uint32_t colors[] = {0xFF0000, 0x00FF00, 0x3366FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    int n = 0;
    const auto color = [&] { return colors[n++ % 7]; };
    // Arrows: the head at the first point, every octant and odd directions,
    // long and short, one moved by its offset.
    for (const double angle : {0.0, 45.0, 90.0, 135.0, 180.0, 270.0, 17.0, 243.0, 311.0}) {
        const MPoint tip = At(c, angle + 180.0, 25);
        rows.push_back(
            {kAnnotationArrow, {tip, At(tip, angle, 50)}, {}, nullptr, 12, 0, 1, color(), 0, angle == 45.0});
    }
    rows.push_back({kAnnotationArrow, {{60, 60}, {70, 64}}, {}, nullptr, 12, 0, 1, color(), 0, true});
    rows.push_back({kAnnotationArrow, {{20, 100}, {90, 30}}, {10, 6}, nullptr, 12, 0, 1, color(), 0, false});
    rows.push_back({kAnnotationArrow, {{2, 2}, {60, 2}}, {}, nullptr, 12, 0, 1, color(), 0, false});
    // Distances: long ones with the label in a gap, short ones with it
    // beside, every unit, label angles of both halves, near the edges.
    const int units[] = {kUnitMillimetre, kUnitCentimetre, kUnitPixel, kNoActiveViewUnit};
    int u = 0;
    for (const double angle : {0.0, 45.0, 90.0, 135.0, 180.0, 270.0, 33.0, 202.0}) {
        rows.push_back({kAnnotationDistance, {At(c, angle + 180.0, 50), At(c, angle, 50)}, {}, nullptr, 12, 0,
            1 + (u % 3 == 2), color(), units[u % 4], angle == 90.0});
        ++u;
    }
    for (const double angle : {0.0, 60.0, 180.0, 290.0}) {
        rows.push_back({kAnnotationDistance, {At(c, angle + 180.0, 8), At(c, angle, 8)}, {}, nullptr, 11, 0,
            1, color(), units[u % 4], angle == 60.0});
        ++u;
    }
    rows.push_back(
        {kAnnotationDistance, {{10, 3}, {118, 3}}, {}, nullptr, 14, 0, 1, color(), kUnitMillimetre, false});
    rows.push_back(
        {kAnnotationDistance, {{124, 10}, {124, 118}}, {}, nullptr, 12, 0, 2, color(), kUnitPixel, false});
    rows.push_back({kAnnotationDistance, {{20, 90}, {100, 50}}, {-6, 8}, nullptr, 12, 0, 1, color(),
        kUnitCentimetre, false});
    // Angles: the arc over the inner angle from every side, across 0 degrees,
    // reflex pairs, arms in one direction (no arc), labels near the edges.
    const std::pair<double, double> arms[]
        = {{0, 90}, {45, 135}, {180, 270}, {350, 10}, {23, 311}, {90, 0}, {135, 300}, {200, 170}, {60, 60}};
    for (const auto& [a1, a2] : arms) {
        rows.push_back({kAnnotationAngle, {c, At(c, a1, 50), At(c, a2, 40)}, {c.x + 6, c.y + 4}, nullptr, 12,
            0, 1 + (a1 == 45), color(), 0, a1 == 180});
    }
    rows.push_back({kAnnotationAngle, {{100, 110}, {20, 110}, {100, 20}}, {96, 116}, nullptr, 13, 0, 1,
        color(), 0, false});
    rows.push_back({kAnnotationAngle, {{30, 30}, {120, 40}, {40, 120}}, {20, 10}, nullptr, 12, 450, 1,
        color(), 0, false});
    // Texts: plain, two lines, turned, bold-sized, cut by the box and the edge.
    rows.push_back({kAnnotationText, {}, {10, 20}, "Ab 12", 14, 0, 1, color(), 0, true});
    rows.push_back({kAnnotationText, {}, {8, 40}, "two\nlines", 12, 0, 1, color(), 0, false});
    rows.push_back({kAnnotationText, {}, {40, 100}, "turned", 12, 900, 1, color(), 0, false});
    rows.push_back({kAnnotationText, {}, {6, 50}, "Large", 30, 0, 1, color(), 0, false});
    rows.push_back({kAnnotationText, {}, {90, 110}, "edge text", 13, 0, 1, color(), 0, true});
    rows.push_back({kAnnotationText, {}, {20, 60}, "tilt", 16, 300, 1, color(), 0, false});
    return rows;
}

// The record of a row, added to list.
MCAnnotation* Add(MCAnnotationList& list, const Record& r)
{
    // Measurements are made with the line width of the defaults the list's
    // holder gives it from the user options.
    auto defaults = std::make_shared<MCAnnotationDefaults>(MCAnnotationDefaults::OptionDefaults());
    defaults->nMeasurementLineWidth = r.lineWidth;
    list.SetDefaults(std::move(defaults));
    MCAnnotation* a = nullptr;
    switch (r.kind) {
    case kAnnotationText:
        a = list.AddText(QString::fromUtf8(r.text));
        break;
    case kAnnotationArrow:
        a = AddShape(list, kAnnotationArrow, {r.p[0], r.p[1]});
        break;
    case kAnnotationDistance:
        a = AddShape(list, kAnnotationDistance, {r.p[0], r.p[1]});
        break;
    default:
        a = AddShape(list, kAnnotationAngle, {r.p[0], r.p[1], r.p[2]});
        break;
    }
    a->SetFont(QStringLiteral("DejaVu Sans"), r.fontAngle);
    a->SetFontSize(r.fontSize);
    a->SetColor(r.color);
    a->SetSelected(r.selected);
    if (r.kind == kAnnotationText) {
        const MSize extent = a->GetTextExtent();
        a->SetTextRect({0, 0, extent.cx, extent.cy});
    } else {
        // Label angle (an angle's stays the font's) and degrees text for the
        // font and size just set.
        a->SetPoint(0, a->GetPoint(0));
    }
    a->SetOffset(r.offset);
    return a;
}

using DrawRecord = std::function<void(QPainter& painter, const MCAnnotation& a, const Record& r)>;

// The table drawn record by record on black tiles, kTilesAcross to a row.
QImage DrawTable(const DrawRecord& draw)
{
    const std::vector<Record> rows = Table();
    const int down = int(rows.size() + kTilesAcross - 1) / kTilesAcross;
    QImage sheet(kTile * kTilesAcross, kTile * down, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    for (size_t i = 0; i < rows.size(); ++i) {
        QImage tile(kTile, kTile, QImage::Format_RGB32);
        tile.fill(Qt::black);
        MCAnnotationList list;
        const MCAnnotation* a = Add(list, rows[i]);
        {
            QPainter painter(&tile);
            draw(painter, *a, rows[i]);
        }
        QPainter painter(&sheet);
        painter.drawImage(int(i % kTilesAcross) * kTile, int(i / kTilesAcross) * kTile, tile);
    }
    return sheet;
}

} // namespace

class AnnotationPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void viewPainter();
    void viewPainterZoomedOnNonSquarePixels();
    void exportComposer();
    void exportComposerAtPhysicalProportions();
    void printedPanoramicImage();
    void paraxialSheet();
    void paraxialSheetOfNonSquarePixels();

private:
    void Load(const char* folder);
    void Compare(const QImage& actual, const char* name);
    QImage Export(const ExportScale& scale);
    QImage Print();

    std::unique_ptr<CHalvoraDoc> m_doc;
};

void AnnotationPicturesTest::init()
{
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
}

void AnnotationPicturesTest::cleanup()
{
    m_doc.reset();
}

void AnnotationPicturesTest::Load(const char* folder)
{
    const QDir dir(FixtureFile(QString::fromLatin1(folder)));
    CFileNames names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        names.AddUnique(dir.filePath(name));
    CDicomDir tree;
    tree.AddFiles(names, QString());
    QVERIFY(m_doc->LoadSeries(std::move(tree), 0, 0, 0));
    QVERIFY(m_doc->GetSeries().GetFrame(0));
}

void AnnotationPicturesTest::Compare(const QImage& actual, const char* name)
{
    const QString file = QString::fromLatin1(name) + QStringLiteral(".png");
    const QString reference = SourceFile(QStringLiteral("tests/output/pictures/") + file);
    if (qEnvironmentVariableIntValue("HALVORA_WRITE_PICTURES") == 1) {
        QDir().mkpath(QFileInfo(reference).path());
        QVERIFY(actual.convertToFormat(QImage::Format_RGB888).save(reference, "PNG", 0));
        return;
    }
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!expected.isNull(), qPrintable(reference));
    QCOMPARE(actual.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            differing += (actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
    if (differing == 0)
        return;
    const QString written = ScratchDir(QStringLiteral("annotation-pictures-") + name) + file;
    actual.save(written);
    QFAIL(qPrintable(
        QStringLiteral("%1 pixels differ from %2; drawn: %3").arg(differing).arg(reference, written)));
}

void AnnotationPicturesTest::viewPainter()
{
    Compare(DrawTable([](QPainter& painter, const MCAnnotation& a, const Record& r) {
        MCViewCell cell;
        cell.SetFixedMapping(1.0, {0, 0, kTile, kTile}, {0, 0, kTile, kTile});
        DrawAnnotationRecord(
            painter, a, CellAnnotationCanvas(cell, 0.25, 0.25, r.unit), ViewAnnotationRules(), r.selected);
    }),
        "view");
}

// A cell at zoom 0.8 whose pixels are twice as tall as wide, scrolled and
// moved on the client.
void AnnotationPicturesTest::viewPainterZoomedOnNonSquarePixels()
{
    Compare(DrawTable([](QPainter& painter, const MCAnnotation& a, const Record& r) {
        MCViewCell cell;
        cell.SetPixelAspect(0.6, 1.2);
        cell.SetFixedMapping(0.8, {4, 2, kTile, kTile}, {10, -3, kTile, kTile});
        DrawAnnotationRecord(
            painter, a, CellAnnotationCanvas(cell, 0.5, 0.25, r.unit), ViewAnnotationRules(), !r.selected);
    }),
        "view-zoomed");
}

// The record copied onto the document's first frame and drawn by the
// export's steps, in the order the composer takes them.
QImage AnnotationPicturesTest::Export(const ExportScale& scale)
{
    MCFrame* pFrame = m_doc->GetSeries().GetFrame(0);
    return DrawTable([&](QPainter& painter, const MCAnnotation& a, const Record& r) {
        MCAnnotation* copy = pFrame->Annotations().AddCopy(a);
        DrawExportAnnotations(m_doc.get(), 0, painter, r.unit, MCShownLayers(), scale);
        pFrame->Annotations().DeleteById(copy->GetId());
    });
}

void AnnotationPicturesTest::exportComposer()
{
    Load("viewseries/squarepx");
    if (QTest::currentTestFailed())
        return;
    Compare(Export({}), "export");
}

// Rows twice as tall as the columns are wide: the picture is stretched
// downward, only the positions move, and the labels count the spacing.
void AnnotationPicturesTest::exportComposerAtPhysicalProportions()
{
    Load("viewseries/balltall");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_doc->GetSeries().GetColumnScale(), 0.5);
    Compare(Export({1.0, 2.0}), "export-tall");
}

// As the print's panoramic image draws a line's records (texts in their box),
// below a band of 9 rows.
QImage AnnotationPicturesTest::Print()
{
    return DrawTable([&](QPainter& painter, const MCAnnotation& a, const Record&) {
        constexpr int b = 9;
        DrawAnnotationRecord(painter, a, PrintAnnotationCanvas(m_doc.get(), b), PrintAnnotationRules());
    });
}

void AnnotationPicturesTest::printedPanoramicImage()
{
    Load("viewseries/squarepx");
    if (QTest::currentTestFailed())
        return;
    Compare(Print(), "print");
}

void AnnotationPicturesTest::paraxialSheet()
{
    Compare(DrawTable([](QPainter& painter, const MCAnnotation& a, const Record&) {
        MCAnnotationList list;
        list.AddCopy(a);
        DrawSheetAnnotations(painter, list, 0, 0, 0.25, 0.25);
    }),
        "sheet");
}

// Moved onto the sheet's image; no spacing counts as 1 mm.
void AnnotationPicturesTest::paraxialSheetOfNonSquarePixels()
{
    Compare(DrawTable([](QPainter& painter, const MCAnnotation& a, const Record& r) {
        MCAnnotationList list;
        list.AddCopy(a);
        DrawSheetAnnotations(
            painter, list, 7, -5, 0.5, r.kind == kAnnotationDistance && r.unit == 2 ? 0.0 : 0.25);
    }),
        "sheet-tall");
}

QTEST_MAIN(AnnotationPicturesTest)
#include "annotationpictures_qtest.moc"
