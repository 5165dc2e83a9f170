// Save As Image: the composed frame (bitmap with overlays, annotations,
// measurements and lines), the files written for every type read back by
// Pillow (and opj_decompress for JPEG 2000), the name proposed, the failures
// told with their reasons and the save dialog's compression controls.

#include "imaging/CDicomFile.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCFrame.h"
#include "output/FrameComposer.h"
#include "output/Jpeg2000Encoder.h"
#include "output/MCSaveDialog.h"
#include "output/SaveAsImage.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "support/NewAnnotation.h"
#include "support/RecordingPrompt.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLayout>
#include <QProcess>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>
#include <climits>

using namespace halvora::test;

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);

class RecordingPrompt final : public halvora::test::MCRecordingPrompt {
public:
    QString ChooseFileToSave(
        const QString& strName, const QString& strFolder, const QString& strFilter, int& nQuality) override
    {
        m_strName = strName;
        m_strFolder = strFolder;
        m_strFilter = strFilter;
        m_nOfferedQuality = nQuality;
        nQuality = m_nAnswerQuality;
        return m_strAnswer;
    }
    QString m_strName, m_strFolder, m_strFilter, m_strAnswer;
    int m_nOfferedQuality = 0;
    int m_nAnswerQuality = 95;
};

// Pillow's reading of an image file as 8-bit RGB; a null image when it fails.
QImage ReadWithPillow(const QString& path)
{
    QProcess python;
    python.start(Python(),
        {QStringLiteral("-c"),
            QStringLiteral("import sys; from PIL import Image\n"
                           "im = Image.open(sys.argv[1]); im.load(); rgb = im.convert('RGB')\n"
                           "dpi = im.info.get('dpi') or (0, 0)\n"
                           "sys.stdout.buffer.write(b'%d %d %s %.3f %.3f\\n' % (rgb.width, rgb.height, "
                           "im.format.encode(), float(dpi[0]), float(dpi[1])) + rgb.tobytes())"),
            path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    const QByteArray out = python.readAllStandardOutput();
    const qsizetype nl = out.indexOf('\n');
    const QList<QByteArray> head = out.left(nl).split(' ');
    if (head.size() != 5)
        return {};
    const int w = head[0].toInt(), h = head[1].toInt();
    if (out.size() - nl - 1 != qsizetype(w) * h * 3)
        return {};
    QImage image(
        reinterpret_cast<const uchar*>(out.constData() + nl + 1), w, h, w * 3, QImage::Format_RGB888);
    image = image.copy();
    image.setText(QStringLiteral("format"), QString::fromLatin1(head[2]));
    // The resolution tags as Pillow reads them (0 where the file has none).
    image.setText(QStringLiteral("dpi"), QString::fromLatin1(head[3] + ' ' + head[4]));
    return image;
}

// Largest difference of any channel between two images of one size; -1 when
// the sizes differ.
int MaxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int m = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            m = std::max({m, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return m;
}

// Mean absolute channel difference, rounded up; -1 when the sizes differ.
int MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    return int(std::ceil(sum / (3.0 * a.width() * a.height())));
}

int CountColour(const QImage& image, QRgb colour, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

} // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void flagsOffGiveTheFrameBitmapWithOverlays();
    void arrowHeadPointsAtTheFirstPoint();
    void distanceLabelSitsInTheGapAndReadsLeftToRight();
    void shortDistanceIsOneLineWithTheLabelBeside();
    void anglesAndLinesAreDrawnInTheirColours();
    void positionBeyondTheLastFrameDrawsTheLastFrame();
    void filesOfEveryTypeReadBackAsComposed();
    void jpeg2000RatesResolutionsAndTinyImages();
    void failuresWriteNothingAndSayWhy();
    void extensionDecidesTheType();
    void defaultExportNames();
    void saveCommandProposesTheNameAndWritesTheChosenFile();
    void saveDialogCompressionControls();
    void savedPicturesHavePhysicalProportions();
    void savedTextKeepsItsShapeOnNonSquarePixels();

private:
    void Load(const QString& folder);
    void LoadInNewDocument(const QString& folder);
    MCFrame* Frame(uint32_t p) { return m_doc->GetSeries().GetFrame(p); }
    QImage Compose(int position = 0);

    RecordingPrompt m_prompt;
    std::unique_ptr<CHalvoraDoc> m_doc;
    MCShownLayers m_shown; // what the composed pictures show
};

void ExportTest::init()
{
    m_shown = MCShownLayers();
    SetUserPrompt(&m_prompt);
    m_prompt.m_texts.clear();
    m_prompt.m_icons.clear();
    m_prompt.m_strAnswer.clear();
    m_prompt.m_nAnswerQuality = 95;
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
}

void ExportTest::cleanup()
{
    m_doc.reset();
    SetUserPrompt(nullptr);
}

// Another series after the first: a fresh document, as init() makes it.
void ExportTest::LoadInNewDocument(const QString& folder)
{
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
    Load(folder);
}

void ExportTest::Load(const QString& folder)
{
    const QFileInfo info(FixtureFile(folder));
    CFileNames names;
    if (info.isDir()) {
        const QDir dir(info.filePath());
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            names.AddUnique(dir.filePath(name));
    } else {
        names.AddUnique(info.filePath());
    }
    CDicomDir tree;
    tree.AddFiles(names, QString());
    const MCSeriesLoadResult result = m_doc->LoadSeries(std::move(tree), 0, 0, 0);
    QVERIFY(result);
    QVERIFY(result.GetMessages().empty());
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
}

// The frame composed at its own pixels; distances in millimetres (there is no
// view).
QImage ExportTest::Compose(int position)
{
    const std::unique_ptr<QImage> p = ComposeFrameWithOverlays(m_doc.get(), position, m_shown);
    return p ? *p : QImage();
}

void ExportTest::flagsOffGiveTheFrameBitmapWithOverlays()
{
    Load(QStringLiteral("frames/overlay_g.dcm"));
    if (QTest::currentTestFailed())
        return;
    AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{2, 2}, {20, 2}})->SetColor(0xFF0000);
    m_shown.SetShown(kShowAnnotations, false);
    m_shown.SetShown(kShowTextsAndArrows, false);
    m_shown.SetShown(kShowMeasurements, false);
    m_shown.SetShown(kShowLines, false);
    const QImage composed = Compose();
    QCOMPARE(composed.format(), QImage::Format_RGB32);
    const QImage* bitmap = m_doc->GetSeries().GetFrameBitmap(0, m_shown.IsShown(kShowOverlays));
    QVERIFY(bitmap);
    QCOMPARE(composed, bitmap->convertToFormat(QImage::Format_RGB32));

    // The overlay planes are in it: without them (a fresh load) the picture
    // differs, and only where dcm2pnm paints an overlay.
    const QImage withOverlays = composed;
    m_doc = std::make_unique<CHalvoraDoc>();
    m_shown.SetShown(kShowOverlays, false);
    Load(QStringLiteral("frames/overlay_g.dcm"));
    if (QTest::currentTestFailed())
        return;
    const QImage plain = Compose();
    QCOMPARE(plain.size(), withOverlays.size());
    QByteArray mask;
    for (int n = 0; n < 3; ++n) {
        const QByteArray m = ReadAll(FixtureFile(QStringLiteral("frames/overlay_g.o%1.mask").arg(n)));
        if (mask.isEmpty())
            mask = m;
        for (qsizetype i = 0; i < std::min(mask.size(), m.size()); ++i)
            mask[i] = char(mask[i] | m[i]);
    }
    QCOMPARE(mask.size(), qsizetype(plain.width()) * plain.height());
    int nDiffer = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != withOverlays.pixel(x, y)) {
                ++nDiffer;
                QVERIFY2(mask[y * plain.width() + x], qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
    QVERIFY(nDiffer > 0);
}

void ExportTest::arrowHeadPointsAtTheFirstPoint()
{
    // The export rules put the head's base corners at (24, 2) and (24, 18).
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{10, 10}, {110, 10}})->SetColor(0xFF0000);
    const QImage image = Compose();
    QCOMPARE(image.pixel(60, 10) & 0xFFFFFF, kRed & 0xFFFFFF); // the shaft
    QCOMPARE(image.pixel(22, 4) & 0xFFFFFF, kRed & 0xFFFFFF); // inside the head, off the shaft
    QCOMPARE(image.pixel(22, 16) & 0xFFFFFF, kRed & 0xFFFFFF);
    QVERIFY((image.pixel(60, 4) & 0xFFFFFF) != (kRed & 0xFFFFFF)); // beside the shaft
    QCOMPARE(CountColour(image, kRed, QRect(0, 20, 256, 236)), 0);

    // The corner texts (yellow) join the picture with their flag.
    QCOMPARE(CountColour(image, qRgb(255, 255, 0)), 0);
    m_shown.SetShown(kShowAnnotations, true);
    QVERIFY(CountColour(Compose(), qRgb(255, 255, 0)) > 0);
}

void ExportTest::distanceLabelSitsInTheGapAndReadsLeftToRight()
{
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    MCAnnotation* d = AddShape(Frame(0)->Annotations(), kAnnotationDistance, {{20, 100}, {220, 100}});
    d->SetColor(0x00FF00);
    d->SetFontSize(12);
    const QImage image = Compose();
    // The gap: the label " 100.00mm " (0.5 mm pixels) is W pixels wide.
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    if (d->GetFont())
        font.setFamily(d->GetFont()->GetFaceName());
    font.setPixelSize(12);
    const QString label = QStringLiteral(" 100.00mm ");
    const int w = qRound(QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), 0, label).width());
    const int g = (200 - w) / 2;
    QVERIFY(g > 10);
    for (int x : {21, 20 + g - 1, 220 - g + 1, 219})
        QVERIFY2(image.pixel(x, 100) == kGreen, qPrintable(QString::number(x)));
    // Nothing of the line between the pieces except glyphs: the middle column
    // of the gap holds label pixels both above and below the line.
    QVERIFY(CountColour(image, kGreen, QRect(20 + g + 2, 90, w - 4, 10)) > 0);
    QVERIFY(CountColour(image, kGreen, QRect(20 + g + 2, 101, w - 4, 10)) > 0);
    QCOMPARE(CountColour(image, kGreen, QRect(20 + g + 2, 80, w - 4, 4)), 0);

    // The same distance drawn from right to left gives the same picture.
    Frame(0)->Annotations().DeleteById(d->GetId());
    MCAnnotation* r = AddShape(Frame(0)->Annotations(), kAnnotationDistance, {{220, 100}, {20, 100}});
    r->SetColor(0x00FF00);
    r->SetFontSize(12);
    QCOMPARE(Compose(), image);
}

void ExportTest::shortDistanceIsOneLineWithTheLabelBeside()
{
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    MCAnnotation* d = AddShape(Frame(0)->Annotations(), kAnnotationDistance, {{120, 100}, {140, 100}});
    d->SetColor(0x00FF00);
    d->SetFontSize(12);
    const QImage image = Compose();
    for (int x = 121; x < 140; ++x)
        QCOMPARE(image.pixel(x, 100), kGreen);
    // The label lies below the line (half a text height down), overhanging
    // both ends about equally.
    QCOMPARE(CountColour(image, kGreen, QRect(60, 80, 140, 16)), 0);
    const int left = CountColour(image, kGreen, QRect(60, 104, 56, 20));
    const int right = CountColour(image, kGreen, QRect(144, 104, 56, 20));
    QVERIFY(left > 0 && right > 0);
}

void ExportTest::anglesAndLinesAreDrawnInTheirColours()
{
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    MCAnnotation* a
        = AddShape(Frame(0)->Annotations(), kAnnotationAngle, {{100, 100}, {200, 100}, {100, 20}});
    a->SetColor(0x00FF00);
    // Arms both pointing one way: no arc.
    MCAnnotation* same
        = AddShape(Frame(0)->Annotations(), kAnnotationAngle, {{50, 200}, {150, 200}, {120, 200}});
    same->SetColor(0xFF0000);
    auto line = std::make_unique<MCPanoramicLine>();
    auto segment = std::make_unique<MCLineSegment>();
    segment->SetEndPoints({10, 240}, {240, 240});
    line->AppendSegment(std::move(segment));
    auto paraxial = std::make_unique<MCLineSegment>();
    paraxial->SetEndPoints({30, 230}, {30, 250});
    line->Paraxials().Append(std::move(paraxial));
    line->Paraxials().SetCurrent(-1); // drawn as one of the others
    m_doc->GetPanoramicLines().Append(std::move(line));
    m_doc->GetPanoramicLines().SetCurrent(0);

    QImage image = Compose();
    // The arc of radius 30 over the inner (upper right) quadrant.
    const int arc45 = CountColour(image, kGreen, QRect(118, 75, 6, 6));
    QVERIFY(arc45 > 0);
    QCOMPARE(CountColour(image, kGreen, QRect(76, 118, 6, 6)), 0); // not the outer side
    QCOMPARE(CountColour(image, kRed, QRect(40, 170, 40, 25)), 0); // no arc above the vertex
    QCOMPARE(image.pixel(100, 240), qRgb(255, 64, 255));
    QCOMPARE(image.pixel(30, 235), qRgb(255, 128, 0));

    m_shown.SetShown(kShowLines, false);
    m_shown.SetShown(kShowMeasurements, false);
    image = Compose();
    QVERIFY(image.pixel(100, 240) != qRgb(255, 64, 255));
    QCOMPARE(CountColour(image, kGreen), 0);
}

void ExportTest::positionBeyondTheLastFrameDrawsTheLastFrame()
{
    Load(QStringLiteral("viewseries/aniso"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    QCOMPARE(m_doc->GetFrameCount(), 6u);
    AddShape(Frame(5)->Annotations(), kAnnotationArrow, {{10, 30}, {60, 30}})->SetColor(0xFF0000);
    AddShape(Frame(1)->Annotations(), kAnnotationArrow, {{10, 50}, {60, 50}})->SetColor(0x00FF00);
    m_doc->SetCurrentFrameNoRefresh(1);
    const QImage image = Compose(40);
    QCOMPARE(image.pixel(40, 30), kRed);
    QCOMPARE(CountColour(image, kGreen), 0);
    QCOMPARE(m_doc->GetSeries().GetCurrentFrame(), 1u); // restored
}

void ExportTest::filesOfEveryTypeReadBackAsComposed()
{
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{10, 10}, {110, 10}})->SetColor(0xFF0000);
    const QImage composed = Compose();
    const QString dir = ScratchDir(QStringLiteral("export-types"));
    struct Case {
        const char* name;
        const char* pillowFormat;
        int quality;
        int tolerance;
    };
    const Case cases[] = {
        {"frame.bmp", "BMP", 95, 0},
        {"frame.PNG", "PNG", 95, 0},
        {"frame.tif", "TIFF", 95, 0},
        {"frame.tiff", "TIFF", 95, 0},
        {"frame.jpg", "JPEG", 100, 2},
        {"frame.jpe", "JPEG", 95, 3},
        {"frame.jp2", "JPEG2000", 95, 0},
        {"frame.J2K", "JPEG2000", 100, 0},
        {"frame.j2k", "JPEG2000", 1, 60},
    };
    // Written by the command, with the quality the save dialog answers.
    const auto save = [&](const QString& path, int quality) {
        m_prompt.m_strAnswer = path;
        m_prompt.m_nAnswerQuality = quality;
        SaveFrameAsImage(m_doc.get(), m_shown);
        return QFile::exists(path) && m_prompt.m_texts.isEmpty();
    };
    for (const Case& c : cases) {
        const QString path = dir + QString::fromLatin1(c.name);
        QVERIFY2(save(path, c.quality), qPrintable(QString::fromLatin1(c.name) + m_prompt.m_texts.join('|')));
        const QImage back = ReadWithPillow(path);
        QVERIFY2(!back.isNull(), c.name);
        QCOMPARE(back.text(QStringLiteral("format")), QString::fromLatin1(c.pillowFormat));
        // Lossy types: the mean difference (JPEG's chroma subsampling smears
        // the arrow's sharp red edges).
        const int diff = c.pillowFormat == QByteArray("JPEG") ? MeanDifference(back, composed)
                                                              : MaxDifference(back, composed);
        QVERIFY2(
            diff >= 0 && diff <= c.tolerance, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(diff)));
        // The arrow's red survives every type.
        const QRgb p = back.pixel(60, 10);
        QVERIFY2(qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60, c.name);
    }
    // JPEG quality reaches the writer: a lower quality gives a smaller file.
    QVERIFY(save(dir + "q10.jpg", 10));
    QVERIFY(QFileInfo(dir + "q10.jpg").size() < QFileInfo(dir + "frame.jpg").size());
    // A bare codestream for .j2k, the JP2 boxes for .jp2; opj_decompress reads both.
    QVERIFY(ReadAll(dir + "frame.J2K").startsWith(QByteArray::fromHex("ff4fff51")));
    QVERIFY(ReadAll(dir + "frame.jp2").startsWith(QByteArray::fromHex("0000000c6a5020200d0a870a")));
    for (const char* name : {"frame.jp2", "frame.J2K"}) {
        const QString out = dir + QString::fromLatin1(name) + ".png";
        QProcess opj;
        opj.start(QStringLiteral("opj_decompress"), {"-i", dir + QString::fromLatin1(name), "-o", out});
        QVERIFY(opj.waitForFinished(30000));
        QCOMPARE(opj.exitCode(), 0);
        QCOMPARE(MaxDifference(ReadWithPillow(out), composed), 0);
    }
}

void ExportTest::jpeg2000RatesResolutionsAndTinyImages()
{
    QCOMPARE(Jpeg2000RateForQuality(100), 0.0f);
    QCOMPARE(Jpeg2000RateForQuality(95), 10.0f - 9.6f);
    QCOMPARE(Jpeg2000RateForQuality(90), 10.0f - 9.1f);
    QCOMPARE(Jpeg2000RateForQuality(50), 10.0f - 5.1f);
    QCOMPARE(Jpeg2000RateForQuality(10), 10.0f - 1.1f);
    QCOMPARE(Jpeg2000RateForQuality(1), 10.0f - 0.2f);
    QCOMPARE(Jpeg2000Resolutions(1, 1), 1);
    QCOMPARE(Jpeg2000Resolutions(31, 500), 5);
    QCOMPARE(Jpeg2000Resolutions(32, 32), 6);
    QCOMPARE(Jpeg2000Resolutions(4096, 4096), 6);

    const QString dir = ScratchDir(QStringLiteral("export-tiny"));
    for (QSize size : {QSize(1, 1), QSize(3, 20), QSize(40, 7)}) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(10 + x * 5, 200 - y * 3, 77));
        const MCBitmap bitmap(image);
        for (const char* ext : {".jp2", ".j2k"}) {
            const QString path = dir + QStringLiteral("tiny%1x%2").arg(size.width()).arg(size.height()) + ext;
            QVERIFY(EncodeJpeg2000(path, &bitmap, 95));
            QCOMPARE(MaxDifference(ReadWithPillow(path), image), 0);
        }
    }
}

void ExportTest::failuresWriteNothingAndSayWhy()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const MCBitmap bitmap(image);
    const QString dir = ScratchDir(QStringLiteral("export-fail"));
    // The JPEG 2000 writer on its own says why too.
    const struct {
        const char* name;
        const MCBitmap* pBitmap;
        const char* pszReason;
    } j2kCases[] = {
        {"x.jp2", nullptr, "There is no bitmap to encode"},
        {"x.png", &bitmap, "\"x.png\" names no JPEG 2000 file (.jp2 or .j2k)"},
        {"missing/x.jp2", &bitmap, "No such file or directory"},
    };
    for (const auto& c : j2kCases) {
        QString strReason;
        QVERIFY2(!EncodeJpeg2000(dir + c.name, c.pBitmap, 95, &strReason), c.name);
        QCOMPARE(strReason, QString::fromLatin1(c.pszReason));
    }

    // No series: the command is off; nothing is composed, asked or written.
    QVERIFY(!ComposeFrameWithOverlays(m_doc.get(), 0, m_shown));
    QVERIFY(!ComposeFrameDib(m_doc.get(), 0, m_shown));
    m_prompt.m_strAnswer = dir + "empty.png";
    SaveFrameAsImage(m_doc.get(), m_shown);
    QVERIFY(!QFile::exists(dir + "empty.png"));
    QVERIFY(m_prompt.m_texts.isEmpty());

    // The command tells why it wrote nothing, as an error: a folder that is
    // not there, a name of no type that is written, and a frame that the
    // type's encoder refuses (JPEG stops at 65500 pixels a side).
    const struct {
        const char* series;
        const char* name;
        QString expected;
    } cases[] = {
        {"viewseries/square", "missing/x.png",
            QString::fromLatin1(kExportWriteFailed).arg(dir + "missing/x.png", "No such file or directory")},
        {"viewseries/square", "missing/x.j2k",
            QString::fromLatin1(kExportWriteFailed).arg(dir + "missing/x.j2k", "No such file or directory")},
        {"viewseries/square", "x.gif", QString::fromLatin1(kExportUnknownType).arg("x.gif")},
        {"viewseries/square", "noextension", QString::fromLatin1(kExportUnknownType).arg("noextension")},
        {"viewseries/toowide", "wide.jpg", QString::fromLatin1(kExportEncodeFailed).arg("JPEG")},
    };
    QString loaded;
    for (const auto& c : cases) {
        m_prompt.m_texts.clear();
        m_prompt.m_icons.clear();
        if (loaded != QLatin1String(c.series)) {
            loaded = QString::fromLatin1(c.series);
            LoadInNewDocument(loaded);
            if (QTest::currentTestFailed())
                return;
        }
        m_prompt.m_strAnswer = dir + c.name;
        SaveFrameAsImage(m_doc.get(), m_shown);
        QVERIFY2(m_prompt.m_texts == QStringList{c.expected}, qPrintable(m_prompt.m_texts.join('|')));
        QCOMPARE(m_prompt.m_icons, QList<MPromptIcon>{MPromptIcon::Error});
    }
    QVERIFY(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

void ExportTest::extensionDecidesTheType()
{
    const struct {
        const char* path;
        ExportImageType type;
    } cases[] = {
        {"D:\\pat.2024\\scan.PNG", ExportImageType::kPng},
        {"/tmp/a.b/scan.TIFF", ExportImageType::kTiff},
        {"scan.tif", ExportImageType::kTiff},
        {"scan.jpe", ExportImageType::kJpeg},
        {"scan.JPEG", ExportImageType::kJpeg},
        {"scan.jpg", ExportImageType::kJpeg},
        {"scan.bmp", ExportImageType::kBmp},
        {"scan.Jp2", ExportImageType::kJp2},
        {"scan.J2K", ExportImageType::kJ2k},
        {"scan.gif", ExportImageType::kNone},
        {"/tmp/a.png/scan", ExportImageType::kNone},
    };
    for (const auto& c : cases)
        QVERIFY2(ExportImageTypeOfPath(QString::fromLatin1(c.path)) == c.type, c.path);
    QVERIFY(FindImageEncoder(QStringLiteral("image/png"), nullptr) >= 0);
    QVERIFY(FindImageEncoder(QStringLiteral("image/tiff"), nullptr) >= 0);
    QCOMPARE(FindImageEncoder(QStringLiteral("IMAGE/PNG"), nullptr), -1);
    QCOMPARE(FindImageEncoder(QStringLiteral("image/none"), nullptr), -1);
}

void ExportTest::defaultExportNames()
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\data\\IM000123.dcm", "IM000123"},
        {"/data/IMG.001", "IMG.001"},
        {"/data/IMG.000", "IMG"},
        {"/data/1.2.840.1.7", "1.2.840.1.7"},
        {"/data/ABC", ""},
        {"/data/ABCDE", "ABCDE"},
        {"/data/a.b.dcm", "a.b.dcm"},
        {"/data/scan.tiff", "scan"},
        {"/data/name.", "name."},
    };
    for (const auto& c : cases)
        QCOMPARE(DefaultExportName(QString::fromLatin1(c.path)), QString::fromLatin1(c.name));
}

void ExportTest::saveCommandProposesTheNameAndWritesTheChosenFile()
{
    Load(QStringLiteral("viewseries/s256"));
    if (QTest::currentTestFailed())
        return;
    m_shown.SetShown(kShowAnnotations, false);
    AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{10, 10}, {110, 10}})->SetColor(0xFF0000);
    const QString source = m_doc->GetCurrentFile()->GetFilePath();
    const QString dir = ScratchDir(QStringLiteral("export-command"));

    // Cancel: nothing.
    SaveFrameAsImage(m_doc.get(), m_shown);
    // IM1: a name of three characters without a dot is not proposed.
    QCOMPARE(m_prompt.m_strName, QStringLiteral("Untitled"));
    QCOMPARE(m_prompt.m_strFolder, QFileInfo(source).absolutePath() + u'/');
    QCOMPARE(m_prompt.m_strFilter, QString::fromLatin1(kSaveImageFilter));
    QCOMPARE(m_prompt.m_nOfferedQuality, 95);
    QVERIFY(QDir(dir).isEmpty());

    const QImage composed = Compose();
    m_prompt.m_strAnswer = dir + "out.png";
    SaveFrameAsImage(m_doc.get(), m_shown);
    QCOMPARE(MaxDifference(ReadWithPillow(dir + "out.png"), composed), 0);
    m_prompt.m_strAnswer = dir + "out.jp2";
    m_prompt.m_nAnswerQuality = 100;
    SaveFrameAsImage(m_doc.get(), m_shown);
    QCOMPARE(MaxDifference(ReadWithPillow(dir + "out.jp2"), composed), 0);
    QVERIFY(m_prompt.m_texts.isEmpty());
    // A name of no type that is written is told, with the types that are.
    m_prompt.m_strAnswer = dir + "out.gif";
    SaveFrameAsImage(m_doc.get(), m_shown);
    QVERIFY(!QFile::exists(dir + "out.gif"));
    QCOMPARE(m_prompt.m_texts, QStringList{QString::fromLatin1(kExportUnknownType).arg("out.gif")});
    QCOMPARE(m_prompt.m_icons, QList<MPromptIcon>{MPromptIcon::Error});
}

void ExportTest::saveDialogCompressionControls()
{
    QCOMPARE(MCSaveDialog::NameFiltersOf(QString::fromLatin1(kSaveImageFilter)),
        QStringList({"Bitmap Files (*.bmp)", "JPEG Files (*.jpg *.jpe *.jpeg)", "Tiff Files (*.tif)",
            "PNG Files (*.png)", "JPEG2000 Files (*.jp2 *.j2k)"}));
    MCSaveDialog dialog(QStringLiteral("IM000123"), QString::fromLatin1(kSaveImageFilter));
    QCOMPARE(dialog.m_nQuality, 95);
    QCOMPARE(dialog.m_sliderQuality->value(), 95);
    QCOMPARE(dialog.defaultSuffix(), QStringLiteral("bmp"));
    QVERIFY(!dialog.m_groupCompression->isEnabled());
    QVERIFY(dialog.layout()->indexOf(dialog.m_groupCompression) >= 0);
    const QStringList filters = dialog.nameFilters();
    const bool expected[] = {false, true, false, false, true};
    for (int i = 0; i < filters.size(); ++i) {
        dialog.selectNameFilter(filters[i]);
        dialog.UpdateCompressionControls();
        QCOMPARE(dialog.m_sliderQuality->isEnabled(), expected[i]);
        QCOMPARE(dialog.m_spinQuality->isEnabled(), expected[i]);
    }
    dialog.m_sliderQuality->setValue(40);
    QCOMPARE(dialog.m_nQuality, 40);
    QCOMPARE(dialog.m_spinQuality->value(), 40);
    dialog.m_spinQuality->setValue(1000);
    QCOMPARE(dialog.m_nQuality, 100);
    QCOMPARE(dialog.m_sliderQuality->value(), 100);
    dialog.SetQuality(-5);
    QCOMPARE(dialog.m_spinQuality->value(), 1);
}

// Save As Image writes what the screen shows: a series of pixels twice as
// high as wide (and one twice as wide as high) comes out resampled to square
// pixels of the finer spacing, its 24 mm ball round (96 pixels of 0.25 mm
// each way, within one), the arrow where it lies on the anatomy and the
// resolution tags equal across and down, in every type. A square series is
// written exactly as its composed frame, as before.
void ExportTest::savedPicturesHavePhysicalProportions()
{
    const struct {
        const char* series;
        QSize size;
        QPoint arrowMiddle; // (60, 10) on the frame
    } rows[] = {
        {"viewseries/balltall", {160, 320}, {60, 20}},
        {"viewseries/ballwide", {320, 160}, {120, 10}},
    };
    const QString dir = ScratchDir(QStringLiteral("export-proportions"));
    m_shown.SetShown(kShowAnnotations, false);
    for (const auto& row : rows) {
        LoadInNewDocument(QString::fromLatin1(row.series));
        if (QTest::currentTestFailed())
            return;
        AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{10, 10}, {110, 10}})->SetColor(0xFF0000);
        for (const char* name : {"ball.bmp", "ball.jpg", "ball.tif", "ball.png", "ball.jp2", "ball.j2k"}) {
            const QString where = QStringLiteral("%1 %2").arg(row.series, name);
            m_prompt.m_strAnswer = dir + QString::fromLatin1(name);
            SaveFrameAsImage(m_doc.get(), m_shown);
            const QImage back = ReadWithPillow(m_prompt.m_strAnswer);
            QVERIFY2(back.size() == row.size, qPrintable(where));
            // The ball: the bright pixels below the arrow.
            int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
            for (int y = 30; y < back.height(); ++y)
                for (int x = 0; x < back.width(); ++x)
                    if (qGray(back.pixel(x, y)) > 127)
                        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                        bottom = std::max(bottom, y);
            const int width = right - left + 1, height = bottom - top + 1;
            QVERIFY2(std::abs(width - 96) <= 1 && std::abs(height - 96) <= 1 && std::abs(width - height) <= 1,
                qPrintable(QStringLiteral("%1: %2 x %3").arg(where).arg(width).arg(height)));
            const QRgb p = back.pixel(row.arrowMiddle);
            QVERIFY2(qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60, qPrintable(where));
            const QStringList dpi = back.text(QStringLiteral("dpi")).split(u' ');
            QVERIFY2(dpi.size() == 2 && dpi[0] == dpi[1], qPrintable(where + ": " + dpi.join(u' ')));
        }
    }
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));

    // Square pixels: the bytes of the composed frame's own encoding.
    LoadInNewDocument(QStringLiteral("viewseries/squarepx"));
    if (QTest::currentTestFailed())
        return;
    AddShape(Frame(0)->Annotations(), kAnnotationArrow, {{10, 10}, {110, 10}})->SetColor(0xFF0000);
    const QImage composed = Compose();
    for (const ExportImageType type : {ExportImageType::kBmp, ExportImageType::kPng, ExportImageType::kJp2}) {
        const QString name = dir + "square." + ExportImageTypeName(type).toLower();
        m_prompt.m_strAnswer = name;
        SaveFrameAsImage(m_doc.get(), m_shown);
        QByteArray expected;
        QVERIFY(EncodeExportImage(type, composed, 95, &expected));
        QVERIFY2(ReadAll(name) == expected, qPrintable(name));
    }
}

// On a picture resampled to physical proportions the annotations are drawn
// after the resampling, at their mapped places: a text's letters keep the
// shape they have on the frame composed in its own pixels (its ink box the
// same size within two pixels), where a stretched text would be twice as
// high or as wide.
void ExportTest::savedTextKeepsItsShapeOnNonSquarePixels()
{
    // The box of the blue text's ink; empty without any.
    const auto inkBox = [](const QImage& image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qBlue(p) > 127 && qRed(p) < 64 && qGreen(p) < 64)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    const struct {
        const char* series;
        QPoint at; // (10, 130) on the frame, clear of the ball
    } rows[] = {
        {"viewseries/balltall", {10, 260}},
        {"viewseries/ballwide", {20, 130}},
    };
    const QString dir = ScratchDir(QStringLiteral("export-text-shape"));
    m_shown.SetShown(kShowAnnotations, false);
    for (const auto& row : rows) {
        LoadInNewDocument(QString::fromLatin1(row.series));
        if (QTest::currentTestFailed())
            return;
        MCAnnotation* text = Frame(0)->Annotations().AddText(QStringLiteral("Mesial 36"));
        text->SetOffset({10, 130});
        text->SetFontSize(16);
        text->SetColor(0x0000FF);
        const QRect own = inkBox(Compose());
        m_prompt.m_strAnswer = dir + QStringLiteral("text.png");
        SaveFrameAsImage(m_doc.get(), m_shown);
        const QRect box = inkBox(ReadWithPillow(m_prompt.m_strAnswer));
        const QString where = QStringLiteral("%1: %2 x %3 at %4, %5 (own pixels: %6 x %7 at %8, %9)")
                                  .arg(QString::fromLatin1(row.series))
                                  .arg(box.width())
                                  .arg(box.height())
                                  .arg(box.left())
                                  .arg(box.top())
                                  .arg(own.width())
                                  .arg(own.height())
                                  .arg(own.left())
                                  .arg(own.top());
        QVERIFY2(own.width() > 40 && own.height() > 8, qPrintable(where));
        QVERIFY2(std::abs(box.width() - own.width()) <= 2 && std::abs(box.height() - own.height()) <= 2,
            qPrintable(where));
        // The letters start where the text lies on the anatomy.
        const QPoint shift = box.topLeft() - own.topLeft();
        QVERIFY2(
            std::abs(shift.x() - (row.at.x() - 10)) <= 1 && std::abs(shift.y() - (row.at.y() - 130)) <= 1,
            qPrintable(where));
    }
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
}

QTEST_MAIN(ExportTest)
#include "export_qtest.moc"
