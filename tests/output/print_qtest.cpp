// The study print: the printable area, the texts of the patient block, the
// page printed to PDF and read back with poppler (pdftoppm for where each
// image lands, pdftotext for where the texts stand, pdfinfo for the pages),
// the scale bar and the paraxial marks of the panoramic image, the sample
// study printed with a drawn arch, and the preview showing the printed
// layout.

#include "PrintTestSupport.h"
#include "imaging/DibImage.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCBitmap.h"
#include "output/MCAppPrinter.h"
#include "output/MCEnumPrinters.h"
#include "output/MCPrintDialogs.h"
#include "output/MCPrintView.h"
#include "output/PageImages.h"
#include "output/PrintPageLayout.h"
#include "paint/ParaxialSheets.h"
#include "paint/PrintBitmap.h"
#include "platform/MCUserPrompt.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/MCPanoramicLine.h"
#include "support/NewAnnotation.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/MCDlgViewParaxial.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <array>
#include <memory>
#include <optional>

#include <sys/fsuid.h>
#include <unistd.h>

using namespace halvora::test;

using namespace print_test;

namespace {

const QRgb kFrameColour = qRgb(255, 0, 0);
const QRgb k3DColour = qRgb(0, 255, 0);
const QRgb kCoronalColour = qRgb(0, 0, 255);
const QRgb kSagittalColour = qRgb(255, 0, 255);
const QRgb kPanoramicColour = qRgb(255, 128, 0);
const QRgb kScaleColour = qRgb(128, 255, 255);
const QRgb kMarkColour = qRgb(255, 255, 0);
// A 3D window that shows a green block on black.
class FakePane final : public MC3DPane {
public:
    static constexpr QRgb kColour = 0xFF00C000;
    QWidget* GetWidget() override { return &m_widget; }
    void SetThreshold(float) override { }
    float GetIsoValue() const override { return 0.5f; }
    const MCVolumeSource* GetVolume() const override { return nullptr; }
    void SetVolume(std::shared_ptr<const MCVolumeSource>) override { }
    int GetPreparedPercent() const override { return 100; }
    bool HasFrame() const override { return true; }
    QImage GrabImage() override
    {
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter(&image).fillRect(40, 30, 100, 80, QColor::fromRgb(kColour));
        return image;
    }

private:
    QWidget m_widget;
};

} // namespace

namespace {

constexpr uid_t kNobody = 65534;

// The calling thread's file-system user for its lifetime: file permissions
// are then honoured as for that user (root's overrides dropped).
class FileSystemUser {
public:
    explicit FileSystemUser(uid_t user)
    {
        ::setfsgid(user);
        ::setfsuid(user);
    }
    ~FileSystemUser()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    FileSystemUser(const FileSystemUser&) = delete;
    FileSystemUser& operator=(const FileSystemUser&) = delete;
};

} // namespace

class PrintTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void printableArea_data();
    void printableArea();
    void printedDates_data();
    void printedDates();
    void patientLine_data();
    void patientLine();
    void imageFitSkipsEmptyBoxes();
    void pageLayoutInPdf_data();
    void pageLayoutInPdf();
    void previewShowsThePrintedLayout();
    void failedWriteIsReported();
    void pdfPrinterAsksForTheFile();
    void printToFileNamesThePdf_data();
    void printToFileNamesThePdf();
    void printToFileRefusesWhatItCannotWrite_data();
    void printToFileRefusesWhatItCannotWrite();
    void scaleBar_data();
    void scaleBar();
    void panoramicAnnotations();
    void sampleStudyWithArchPrints_data();
    void sampleStudyWithArchPrints();
    void nonSquareSeriesPrintsThePanoramicBelowTheTallerImage();
    void nonSquarePixelsPrintAtPhysicalProportions();
    void oneFrameSeriesSaysWhyItsPicturesAreEmpty();
    void firstCutNumberStandsWhole_data();
    void firstCutNumberStandsWhole();

private:
    void LoadSampleStudy(CHalvoraDoc& doc);
    // Loads a fixture series into the document shown by studyView, draws a
    // panoramic line through three points, builds the planes through a centre
    // and prints the page with the planes and without 3D into the PDF *pPdf.
    void PrintWithPanoramicLine(CHalvoraView& studyView, MCPrintView& view, const QString& strSeries,
        int nFrames, const std::array<MPoint, 3>& points, MPoint centre, const QString& strPdf,
        QString* pPdf);
    // The application's printer set up as the PDF printer with 6 mm margins,
    // writing to a file of the scratch folder.
    QString UsePdfPrinter(const QString& name);
    // The page's content box in device pixels, for the printer as set up.
    MRect ContentBox();

    RecordingPrompt m_prompt;
    std::unique_ptr<MCAppPrinter> m_printer;
    std::unique_ptr<CHalvoraDoc> m_doc;
    QString m_strScratch;
};

void PrintTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Halvora"));
    m_strScratch = ScratchDir(QStringLiteral("print"));
}

void PrintTest::init()
{
    SetUserPrompt(&m_prompt);
    m_prompt = RecordingPrompt();
    m_printer = std::make_unique<MCAppPrinter>();
    SetAppPrinter(m_printer.get());
    m_doc = std::make_unique<CHalvoraDoc>();
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
}

void PrintTest::cleanup()
{
    m_doc.reset();
    SetAppPrinter(nullptr);
    m_printer.reset();
    SetUserPrompt(nullptr);
}

void PrintTest::LoadSampleStudy(CHalvoraDoc& doc)
{
    QVERIFY(LoadSample(doc));
}

void PrintTest::PrintWithPanoramicLine(CHalvoraView& studyView, MCPrintView& view, const QString& strSeries,
    int nFrames, const std::array<MPoint, 3>& points, MPoint centre, const QString& strPdf, QString* pPdf)
{
    studyView.resize(600, 500);
    studyView.SetDocument(m_doc.get());
    m_doc->SetView(&studyView);
    QVERIFY(LoadFixtureSeries(*m_doc, strSeries, nFrames));
    MCSeriesVolume& series = m_doc->GetSeries();
    auto line = std::make_unique<MCPanoramicLine>();
    QVERIFY(line->StartLine(points[0], points[1]));
    QVERIFY(line->AddPoint(points[2]));
    series.GetPanoramicLines().Append(std::move(line));
    series.GetPanoramicLines().SetCurrent(0);
    series.ComputeOrthoMpr(centre.x, centre.y, 0.0, 0.0, 0.0, false);

    *pPdf = UsePdfPrinter(strPdf);
    view.SetDocument(m_doc.get());
    view.m_bPrint3DImage = 0;
    view.m_bPrintSagittalCoronal = 1;
    QVERIFY(view.PrintJob(m_printer->Printer()));
}

QString PrintTest::UsePdfPrinter(const QString& name)
{
    return SetUpPdfPrinter(*m_printer, m_strScratch + name + QStringLiteral(".pdf"));
}

MRect PrintTest::ContentBox()
{
    return ContentBoxOf(m_printer->Printer());
}

void PrintTest::printableArea_data()
{
    QTest::addColumn<double>("offsetMM");
    QTest::addColumn<int>("marginMM");
    QTest::newRow("0 mm") << 0.0 << 5;
    QTest::newRow("3 mm") << 3.0 << 5;
    QTest::newRow("5 mm") << 5.0 << 5;
    QTest::newRow("6 mm") << 6.0 << 6;
}

void PrintTest::printableArea()
{
    QFETCH(double, offsetMM);
    QFETCH(int, marginMM);
    // A 600 dpi printer whose printable area is 200 x 280 mm.
    MCPrinterMetrics metrics;
    metrics.nLogPixelsX = metrics.nLogPixelsY = 600;
    metrics.nHorzRes = int(200 / 25.4 * 600 + 0.5);
    metrics.nVertRes = int(280 / 25.4 * 600 + 0.5);
    metrics.nPhysicalOffsetX = metrics.nPhysicalOffsetY = int(offsetMM / 25.4 * 600 + 0.5);
    MRect pageMM;
    MCPageBox marginsMM;
    QVERIFY(GetPrintableAreaMM(metrics, &pageMM, &marginsMM));
    QCOMPARE(pageMM, (MRect{0, 0, 200, 280}));
    QCOMPARE(marginsMM, (MCPageBox{marginMM, marginMM, 200 - 2 * marginMM, 280 - 2 * marginMM}));

    metrics.nLogPixelsY = 0;
    QVERIFY(!GetPrintableAreaMM(metrics, &pageMM, &marginsMM));
}

void PrintTest::printedDates_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("printed");
    QTest::newRow("eight digits") << "19800101"
                                  << "01/01/1980";
    QTest::newRow("eight, month and day differ") << "20260314"
                                                 << "14/03/2026";
    QTest::newRow("ten with separators") << "2026.03.14"
                                         << "14/03/2026";
    QTest::newRow("nine unchanged") << "202603141"
                                    << "202603141";
    QTest::newRow("empty") << ""
                           << "";
}

void PrintTest::printedDates()
{
    QFETCH(QString, stored);
    QFETCH(QString, printed);
    QCOMPARE(FormatPrintDate(stored), printed);
}

void PrintTest::patientLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("line");
    QTest::newRow("with sex") << "DOE^JOHN"
                              << "M"
                              << "DOE JOHN (M)";
    QTest::newRow("empty sex") << "DOE^JOHN"
                               << ""
                               << "DOE JOHN";
    QTest::newRow("padding trimmed") << " DOE^JOHN^^ "
                                     << " F "
                                     << "DOE JOHN (F)";
    QTest::newRow("percent kept") << "100%^1"
                                  << "O"
                                  << "100% 1 (O)";
}

void PrintTest::patientLine()
{
    QFETCH(QString, name);
    QFETCH(QString, sex);
    QFETCH(QString, line);
    QCOMPARE(FormatPatientLine(name, sex), line);
}

void PrintTest::imageFitSkipsEmptyBoxes()
{
    QCOMPARE(FitImageSize(400, 100, 200, 200), (MSize{200, 50}));
    QCOMPARE(FitImageSize(100, 400, 200, 100), (MSize{25, 100}));
    QCOMPARE(FitImageSize(100, 100, 0, 100), (MSize{}));
    QCOMPARE(FitImageSize(100, 100, 100, -5), (MSize{}));
    QCOMPARE(FitImageSize(0, 100, 100, 100), (MSize{}));
    // A page without metrics is not fitted at all.
    QVERIFY(FitPageToOutput({}, {}, {0, 0, 100, 100}, false).m_rcPage.IsEmpty());
}

void PrintTest::pageLayoutInPdf_data()
{
    QTest::addColumn<bool>("print3D");
    QTest::addColumn<bool>("printSagittalCoronal");
    QTest::addColumn<QSize>("coronalSize");
    QTest::addColumn<QSize>("panoramicSize");
    const QSize coronal(200, 300);
    const QSize panoramic(800, 200);
    QTest::newRow("3D and sagittal/coronal") << true << true << coronal << panoramic;
    QTest::newRow("3D only") << true << false << coronal << panoramic;
    QTest::newRow("sagittal/coronal only") << false << true << coronal << panoramic;
    QTest::newRow("neither") << false << false << coronal << panoramic;
    // A flat coronal image beside a square sagittal one (a non-square axial
    // image) and a panoramic image that fills the height it is given: it
    // starts below the taller sagittal image.
    QTest::newRow("coronal lower than sagittal") << true << true << QSize(300, 150) << QSize(800, 600);
}

void PrintTest::pageLayoutInPdf()
{
    QFETCH(bool, print3D);
    QFETCH(bool, printSagittalCoronal);
    QFETCH(QSize, coronalSize);
    QFETCH(QSize, panoramicSize);
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    const QString pdf = UsePdfPrinter(QStringLiteral("layout-%1-%2").arg(print3D).arg(printSagittalCoronal));

    MCPrintView view;
    view.SetDocument(m_doc.get());
    view.m_strCompany = QStringLiteral("Kelvanite Dental Clinic");
    view.m_strAddress = QStringLiteral("12 Harbour Road");
    view.m_strPhone = QStringLiteral("Phone 555 0100");
    view.m_strWebPage = QStringLiteral("www.example.org");
    view.m_strEmail = QStringLiteral("desk@example.org");
    view.m_bPrint3DImage = print3D;
    view.m_bPrintSagittalCoronal = printSagittalCoronal;
    view.m_nPageCount = 1;
    view.m_pFrameImage = Solid(300, 200, kFrameColour);
    view.m_p3DImage = Solid(250, 250, k3DColour);
    view.m_pPlaneImages[kOrthoCoronal] = Solid(coronalSize.width(), coronalSize.height(), kCoronalColour);
    view.m_pPlaneImages[kOrthoSagittal] = Solid(300, 300, kSagittalColour);
    view.m_pPanoramicImage = Solid(panoramicSize.width(), panoramicSize.height(), kPanoramicColour);
    QVERIFY(view.PrintPages(m_printer->Printer()));
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QCOMPARE(PageCount(pdf), 1);

    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    // The printable area starts at the margin on the paper.
    const QPoint origin(int(kMarginMM / 25.4 * kDpi + 0.5), int(kMarginMM / 25.4 * kDpi + 0.5));
    const QImage page = Rasterise(pdf);
    QVERIFY(std::abs(page.width() - 2480) <= 1 && std::abs(page.height() - 3508) <= 1);

    const auto check = [&](QRgb colour, QRect expected, const char* what) {
        const QRect actual = ColourBox(page, colour);
        if (expected.isNull()) {
            QVERIFY2(actual.isNull(), what);
            return;
        }
        expected.translate(origin);
        QVERIFY2(Near(actual, expected, 2),
            qPrintable(
                QStringLiteral("%1 at %2, expected %3").arg(what, Describe(actual), Describe(expected))));
    };
    check(kFrameColour, Fitted(g.leftX, g.y, 300, 200, g.leftWidth, g.leftWidth), "frame");
    check(k3DColour, print3D ? Fitted(g.rightX, g.y, 250, 250, g.rightWidth, g.rightWidth) : QRect(), "3D");
    const int boxHeight = c.bottom - c.bottom / 4 - g.lineHeight - g.y2;
    const QRect coronal
        = Fitted(g.leftX, g.y2, coronalSize.width(), coronalSize.height(), g.leftWidth, boxHeight);
    const QRect sagittal = Fitted(g.rightX, g.y2, 300, 300, g.rightWidth, boxHeight);
    check(kCoronalColour, printSagittalCoronal ? coronal : QRect(), "coronal");
    check(kSagittalColour, printSagittalCoronal ? sagittal : QRect(), "sagittal");
    const int width = c.right - c.left;
    const int pw = panoramicSize.width();
    const int ph = panoramicSize.height();
    QRect panoramic;
    if (printSagittalCoronal) {
        // Below the taller of the two, half a line apart.
        const int limit = g.y2 + std::max(coronal.height(), sagittal.height()) + g.lineHeight / 2;
        panoramic = Fitted(0, 0, pw, ph, width, c.bottom - limit);
        panoramic.moveTo(c.left + (width - panoramic.width()) / 2, c.bottom - panoramic.height());
        QVERIFY(panoramic.top() > g.y2 + sagittal.height());
    } else {
        panoramic = Fitted(0, g.y2, pw, ph, width, c.bottom - g.y2);
        panoramic.moveLeft(c.left + (width - panoramic.width()) / 2);
    }
    check(kPanoramicColour, panoramic, "panoramic");
    // The two bands of the header.
    check(qRgb(196, 255, 255), QRect(c.left, c.top, g.mid - c.left, g.bandHeight), "company band");
    check(qRgb(255, 255, 164), QRect(g.mid, c.top, c.right - g.mid, g.bandHeight), "patient band");

    // The texts stand where the page puts them: the words begin at their
    // left edge and lie on their line.
    const QList<Word> words = Words(pdf);
    const auto findWord = [&words](const QString& text, double below) -> QRectF {
        for (const Word& w : words)
            if (w.text == text && w.box.top() >= below)
                return w.box;
        return {};
    };
    const QFontMetrics bold(SheetFont(11 * kDpi / 72, 700));
    const QFontMetrics large(SheetFont(14 * kDpi / 72, 700));
    const QFontMetrics small(SheetFont(11 * kDpi / 72, 400));
    const int space = bold.horizontalAdvance(' ');
    struct Expect {
        const char* word;
        int x;
        int lineTop;
        int lineHeight;
    } expects[] = {
        {"Kelvanite", g.companyX, c.top, large.height()},
        {"Harbour", g.companyX + small.horizontalAdvance(QStringLiteral("12 ")), c.top + large.height(),
            small.height()},
        {"desk@example.org", g.companyX, c.top + large.height() + 3 * small.height(), small.height()},
        {"Patient", g.mid + space, g.top, g.lineHeight},
        {"Sample", g.mid + g.labelWidths[0], g.top, g.lineHeight},
        {"(O)", g.mid + g.labelWidths[0] + small.horizontalAdvance(QStringLiteral("Sample Patient ")), g.top,
            g.lineHeight},
        {"HALVORA-0001", g.mid + g.labelWidths[1], g.top + g.lineHeight, g.lineHeight},
        {"01/01/1980", g.mid + g.labelWidths[2], g.top + 2 * g.lineHeight, g.lineHeight},
        {"14/03/2026", g.mid + g.labelWidths[3], g.top + 3 * g.lineHeight, g.lineHeight},
        {"Page:", g.mid + small.horizontalAdvance(' '), g.top + 4 * g.lineHeight, g.lineHeight},
    };
    for (const Expect& e : expects) {
        const QRectF box = findWord(QString::fromLatin1(e.word), 0);
        QVERIFY2(!box.isNull(), e.word);
        const double x = e.x + origin.x();
        const double top = e.lineTop + origin.y();
        QVERIFY2(std::abs(box.left() - x) < 6,
            qPrintable(QStringLiteral("%1 starts at %2, expected %3").arg(e.word).arg(box.left()).arg(x)));
        QVERIFY2(box.top() >= top - 6 && box.bottom() <= top + e.lineHeight + 6,
            qPrintable(QStringLiteral("%1 spans %2..%3, its line %4..%5")
                           .arg(e.word)
                           .arg(box.top())
                           .arg(box.bottom())
                           .arg(top)
                           .arg(top + e.lineHeight)));
    }
}

void PrintTest::previewShowsThePrintedLayout()
{
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    UsePdfPrinter(QStringLiteral("preview"));
    MCPrintView view;
    view.SetDocument(m_doc.get());
    view.m_bPrint3DImage = 1;
    view.m_bPrintSagittalCoronal = 1;
    view.m_nPageCount = 1;
    view.m_pFrameImage = Solid(300, 200, kFrameColour);
    view.m_pPlaneImages[kOrthoSagittal] = Solid(300, 300, kSagittalColour);
    view.m_pPanoramicImage = Solid(800, 200, kPanoramicColour);
    QVERIFY(view.PrintPages(m_printer->Printer()));

    // A tall narrow preview: the page is scaled to its width and centred.
    view.resize(300, 700);
    const QImage preview = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    MRect page;
    MCPageBox margins;
    PageRectsToDevice(view.m_rectPageMM, view.m_rectMarginsMM, kDpi, kDpi, &page, &margins);
    const MCPageFit fit = FitPageToOutput(page, margins, {0, 0, 300, 700}, false);
    QCOMPARE(fit.m_nOffsetX, 0);
    QVERIFY(fit.m_nOffsetY > 100);
    const auto scaled = [&fit](const QRect& r) {
        const double s = fit.m_dScale;
        return QRect(QPoint(fit.m_nOffsetX + int(r.left() * s), fit.m_nOffsetY + int(r.top() * s)),
            QPoint(fit.m_nOffsetX + int(r.right() * s), fit.m_nOffsetY + int(r.bottom() * s)));
    };
    const QRect frame = Fitted(g.leftX, g.y, 300, 200, g.leftWidth, g.leftWidth);
    QVERIFY2(Near(ColourBox(preview, kFrameColour), scaled(frame), 2),
        qPrintable(Describe(ColourBox(preview, kFrameColour)) + " vs " + Describe(scaled(frame))));
    // The grey ground above the page, the white page inside its frame.
    QCOMPARE(preview.pixel(150, fit.m_nOffsetY / 2), view.palette().color(QPalette::Dark).rgb());
    QCOMPARE(preview.pixel(fit.m_rcPage.left + 3, fit.m_rcPage.bottom - 3), qRgb(255, 255, 255));
    QCOMPARE(preview.pixel(fit.m_rcPage.left, (fit.m_rcPage.top + fit.m_rcPage.bottom) / 2), qRgb(128, 0, 0));

    // Without a document only the frame is drawn.
    view.SetDocument(nullptr);
    const QImage empty = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(ColourBox(empty, kFrameColour).isNull());
    QCOMPARE(empty.pixel(fit.m_rcPage.left, (fit.m_rcPage.top + fit.m_rcPage.bottom) / 2), qRgb(128, 0, 0));
}

// A PDF file that cannot be written is told with the reason.
void PrintTest::failedWriteIsReported()
{
    UsePdfPrinter(QStringLiteral("unused"));
    const QString missing = m_strScratch + QStringLiteral("missing/folder/page.pdf");
    m_printer->Printer().setOutputFileName(missing);
    MCPrintView view;
    QVERIFY(!view.PrintPages(m_printer->Printer()));
    QCOMPARE(m_prompt.m_texts,
        QStringList{
            QString::fromLatin1(kPrintFileFailed).arg(missing, QStringLiteral("No such file or directory"))});
    QVERIFY(!QFile::exists(missing));
}

void PrintTest::pdfPrinterAsksForTheFile()
{
    UsePdfPrinter(QStringLiteral("unused"));
    m_printer->Printer().setOutputFileName(QString());
    MCPrintView view;
    // Cancelled: nothing printed, nothing reported.
    QVERIFY(!view.PrintPages(m_printer->Printer()));
    QCOMPARE(m_prompt.m_fileOffers, QStringList{QDir::home().filePath(QStringLiteral("Halvora.pdf"))});
    QCOMPARE(m_prompt.m_suffixes, QStringList{QStringLiteral("pdf")});
    QVERIFY(m_prompt.m_texts.isEmpty());
    // Chosen: written there; the next job asks again.
    m_prompt.m_strFileAnswer = m_strScratch + QStringLiteral("chosen.pdf");
    QFile::remove(m_prompt.m_strFileAnswer);
    QVERIFY(view.PrintPages(m_printer->Printer()));
    QCOMPARE(PageCount(m_prompt.m_strFileAnswer), 1);
    QVERIFY(m_printer->Printer().outputFileName().isEmpty());
}

void PrintTest::printToFileNamesThePdf_data()
{
    QTest::addColumn<bool>("bSetup"); // named in Print Setup, not for a print
    QTest::addColumn<QString>("typed"); // %1: the scratch folder, which is home and the working folder
    QTest::addColumn<bool>("bExists"); // one.pdf is there before
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("bTaken"); // one.pdf is the printed page afterwards, or Print Setup's file
    QTest::addColumn<bool>("bReadOnly"); // the working folder takes no new file
    QTest::newRow("typed name") << false << "one" << false << int(kPromptNo) << true << false;
    QTest::newRow("typed name, existing file kept")
        << false << "one" << true << int(kPromptNo) << false << false;
    QTest::newRow("typed name, existing file replaced")
        << false << "one" << true << int(kPromptYes) << true << false;
    QTest::newRow("browsed path") << false << "%1/one" << false << int(kPromptNo) << true << false;
    QTest::newRow("name with extension") << false << "one.pdf" << false << int(kPromptNo) << true << false;
    QTest::newRow("Print Setup") << true << "one" << true << int(kPromptYes) << true << false;
    QTest::newRow("typed name, working folder read-only")
        << false << "one" << false << int(kPromptNo) << true << true;
    QTest::newRow("name with extension, working folder read-only")
        << false << "one.pdf" << false << int(kPromptNo) << true << true;
    QTest::newRow("Print Setup, working folder read-only")
        << true << "one" << false << int(kPromptNo) << true << true;
}

// A PDF file named in the print dialog without an extension (typed, or as its
// browse gives it) is written with ".pdf", and a file of that name is asked
// about first, in the file choosers' words: No keeps it and the dialog open
// (the user then cancels), Yes replaces it. Print Setup names the file of
// later jobs the same way. A relative name is the home folder's, for the
// dialog's check as for the write: a working folder that takes no new file (a
// study opened from a read-only folder is the working folder) stands in the
// way of neither, and Qt's own message boxes never show.
void PrintTest::printToFileNamesThePdf()
{
    QFETCH(bool, bSetup);
    QFETCH(QString, typed);
    QFETCH(bool, bExists);
    QFETCH(int, answer);
    QFETCH(bool, bTaken);
    QFETCH(bool, bReadOnly);
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    const QString folder = QDir::cleanPath(ScratchDir(QStringLiteral("print-to-file")));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString pdf = QDir(folder).filePath(QStringLiteral("one.pdf"));
    const QByteArray old("kept as it was");
    if (bExists) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    UsePdfPrinter(QStringLiteral("unused"));
    // The home folder is the scratch folder; so is the working folder, or it
    // is one of its own that the user may not write to.
    const QByteArray home = qgetenv("HOME");
    const QString working = QDir::currentPath();
    const QString readOnly = QDir::cleanPath(ScratchDir(QStringLiteral("print-read-only")));
    QVERIFY(QFile::setPermissions(readOnly,
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    qputenv("HOME", QFile::encodeName(folder));
    QDir::setCurrent(bReadOnly ? readOnly : folder);
    // Run as root, the dialog and the job act as another user, whose home
    // the scratch folder is: root may write to any folder.
    std::optional<FileSystemUser> user;
    if (bReadOnly && ::geteuid() == 0) {
        QVERIFY(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0);
        user.emplace(kNobody);
    }
    // Qt's message boxes would wait for an answer: each is noted and closed.
    QStringList qtBoxes;
    QTimer boxCloser;
    boxCloser.setInterval(20);
    connect(&boxCloser, &QTimer::timeout, [&] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            qtBoxes << pBox->text();
            pBox->reject();
        }
    });
    boxCloser.start();
    m_prompt.m_nQuestionAnswer = answer;
    bool bFieldTyped = false;
    SetPrintDialogRunner([&](QDialog& dialog) {
        dialog.show();
        auto* pField = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* pButtons = dialog.findChild<QDialogButtonBox*>();
        if (pField && pField->isEnabled() && pButtons) {
            pField->setText(QString(typed).replace(QStringLiteral("%1"), folder));
            bFieldTyped = true;
            pButtons->button(QDialogButtonBox::Ok)->click();
        }
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    });
    MCPrintView view;
    view.SetDocument(m_doc.get());
    if (bSetup)
        QVERIFY(RunPrintSetup(nullptr) == bTaken);
    else
        view.ExecuteCommand(kPrintViewPrint);
    SetPrintDialogRunner({});
    boxCloser.stop();
    user.reset();
    QDir::setCurrent(working);
    qputenv("HOME", home);

    QVERIFY(bFieldTyped);
    QCOMPARE(qtBoxes, QStringList());
    QCOMPARE(QDir(readOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    const QStringList asked{QString::fromLatin1(kReplaceFileQuestion).arg(QStringLiteral("one.pdf"))};
    QCOMPARE(m_prompt.m_texts, bExists ? asked : QStringList());
    if (bExists) {
        QCOMPARE(m_prompt.m_icons, QList<MPromptIcon>{MPromptIcon::Warning});
        QCOMPARE(m_prompt.m_captions,
            QStringList{bSetup ? QStringLiteral("Print Setup") : QStringLiteral("Print")});
    }
    if (bSetup) {
        QCOMPARE(m_printer->PdfFile(), pdf);
        QCOMPARE(m_printer->Printer().outputFileName(), pdf);
        return;
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("one.pdf")});
    if (bTaken) {
        QCOMPARE(PageCount(pdf), 1);
    } else {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    }
}

void PrintTest::printToFileRefusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("typed"); // in the home folder, which holds "folder" and "locked"
    QTest::addColumn<QString>("refusal"); // %1: the file's path
    QTest::newRow("a folder") << "folder"
                              << "%1 is a directory.\nPlease choose a different file name.";
    QTest::newRow("in a folder that takes no new file")
        << "locked/one"
        << "File %1.pdf is not writable.\nPlease choose a different file name.";
    QTest::newRow("in a folder that is not there")
        << "missing/one"
        << "File %1.pdf is not writable.\nPlease choose a different file name.";
}

// The file the dialog would write that cannot be written is refused, with
// the home folder's path, before the dialog closes: it stays open (the user
// then cancels), and nothing is written or created.
void PrintTest::printToFileRefusesWhatItCannotWrite()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    const QString folder = QDir::cleanPath(ScratchDir(QStringLiteral("print-refused")));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("folder")) && QDir(folder).mkdir(QStringLiteral("locked")));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/locked"), QFile::ReadOwner | QFile::ExeOwner));
    UsePdfPrinter(QStringLiteral("unused"));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(folder));
    std::optional<FileSystemUser> user;
    if (::geteuid() == 0) {
        for (const QString& path : {folder, folder + QStringLiteral("/locked")})
            QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
        user.emplace(kNobody);
    }
    bool bOpenAfter = false;
    SetPrintDialogRunner([&](QDialog& dialog) {
        dialog.show();
        auto* pField = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* pButtons = dialog.findChild<QDialogButtonBox*>();
        if (pField && pField->isEnabled() && pButtons) {
            pField->setText(typed);
            pButtons->button(QDialogButtonBox::Ok)->click();
            bOpenAfter = dialog.isVisible();
        }
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    });
    MCPrintView view;
    view.SetDocument(m_doc.get());
    view.ExecuteCommand(kPrintViewPrint);
    SetPrintDialogRunner({});
    user.reset();
    qputenv("HOME", home);

    QVERIFY(bOpenAfter);
    QCOMPARE(m_prompt.m_texts, QStringList{refusal.arg(QDir(folder).filePath(typed))});
    QCOMPARE(m_prompt.m_icons, QList<MPromptIcon>{MPromptIcon::Warning});
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("folder"), QStringLiteral("locked")}));
    for (const QString& sub : {QStringLiteral("folder"), QStringLiteral("locked")})
        QVERIFY(QDir(folder + '/' + sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void PrintTest::scaleBar_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QList<int>>("longTicks");
    // Ticks every unit: at trunc(i / t + 0.5), t = s (mm) or s / 10 (cm).
    QTest::newRow("0.3 mm per pixel") << 0.3 << "mm" << QList<int>{0, 33, 67, 100, 133, 167};
    QTest::newRow("0.6 mm per pixel") << 0.6 << "cm" << QList<int>{0, 167};
}

void PrintTest::scaleBar()
{
    QFETCH(double, spacing);
    QFETCH(QString, unit);
    QFETCH(QList<int>, longTicks);
    constexpr int w = 180, y = 30;
    QImage drawing = CreateTextBitmap(w, 70);
    {
        QPainter painter(&drawing);
        DrawScaleBar(painter, w, y, spacing);
    }
    const auto scale = [&drawing](int x, int yy) {
        return (drawing.pixel(x, yy) & 0xFFFFFF) == (kScaleColour & 0xFFFFFF);
    };
    for (int x : longTicks) {
        QVERIFY2(scale(x, y) && scale(x, y + 14) && !scale(x, y + 15), qPrintable(QString::number(x)));
    }
    if (unit == QLatin1String("mm")) {
        // i = 1 and i = 5: a short and a middle tick.
        QVERIFY(scale(3, y + 4) && !scale(3, y + 5));
        QVERIFY(scale(17, y + 9) && !scale(17, y + 10));
    }
    // The unit above the ticks, as written on a picture of its own.
    QImage expected = CreateTextBitmap(w, 70);
    {
        QPainter painter(&expected);
        painter.setFont(SheetFont(10, 600));
        painter.setPen(QColor(kScaleColour));
        DrawTextTopLeft(painter, 0, y - painter.fontMetrics().height() - 1, unit);
    }
    QCOMPARE(drawing.copy(0, 0, w, y), expected.copy(0, 0, w, y));

    // The numbers below the long ticks, centred on them: the middle of each
    // group of number pixels is its tick (the first kept inside the image).
    const QFontMetrics metrics(SheetFont(10, 400));
    const QRect numbers(0, y + 17, w, metrics.height());
    for (int i = 0; i < longTicks.size(); ++i) {
        const int x = longTicks[i];
        const int width = metrics.horizontalAdvance(QString::number(i * 10));
        const int left = std::clamp(x - width / 2, 0, w - width);
        int first = -1, last = -1;
        for (int xx = std::max(0, left - 2); xx < std::min(w, left + width + 2); ++xx)
            for (int yy = numbers.top(); yy <= numbers.bottom(); ++yy)
                if (drawing.pixel(xx, yy) & 0xFFFFFF) {
                    first = first < 0 ? xx : first;
                    last = xx;
                }
        QVERIFY2(first >= left - 1 && last <= left + width,
            qPrintable(QStringLiteral("%1: %2..%3, expected %4..%5")
                           .arg(i * 10)
                           .arg(first)
                           .arg(last)
                           .arg(left)
                           .arg(left + width)));
    }
}

void PrintTest::panoramicAnnotations()
{
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    MCAnnotationList list;
    MCAnnotation* arrow = AddShape(list, kAnnotationArrow, {{20, 20}, {120, 20}});
    arrow->SetColor(0xFF0000);
    arrow->SetOffset({0, 5});
    MCAnnotation* distance = AddShape(list, kAnnotationDistance, {{20, 100}, {220, 100}});
    distance->SetColor(0x00FF00);
    distance->SetFontSize(14);
    MCAnnotation* angle = AddShape(list, kAnnotationAngle, {{60, 200}, {110, 200}, {60, 150}});
    angle->SetColor(0x0000FF);
    constexpr int dy = 10;
    QImage drawing = CreateTextBitmap(300, 260);
    {
        QPainter painter(&drawing);
        const MCAnnotationCanvas canvas = PrintAnnotationCanvas(m_doc.get(), dy);
        DrawAnnotationRecord(painter, *arrow, canvas, PrintAnnotationRules());
        DrawAnnotationRecord(painter, *distance, canvas, PrintAnnotationRules());
        DrawAnnotationRecord(painter, *angle, canvas, PrintAnnotationRules());
    }
    const auto is
        = [&drawing](int x, int y, QRgb c) { return (drawing.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF); };
    // The arrow moved by its offset and dy: its head at (20, 35), the base 14
    // pixels along, 8 to either side.
    QVERIFY(is(21, 35, qRgb(255, 0, 0)) && is(33, 28, qRgb(255, 0, 0)) && is(33, 42, qRgb(255, 0, 0)));
    QVERIFY(!is(33, 45, qRgb(255, 0, 0)) && !is(20, 30, qRgb(255, 0, 0)));
    // The distance: end frames, then the line with a gap for its label
    // " 50.00mm " (0.25 mm per pixel), which starts with a blank.
    const int y = 110;
    QVERIFY(is(17, y - 3, qRgb(0, 255, 0)) && is(22, y + 2, qRgb(0, 255, 0)));
    const QFontMetrics metrics(distance->GetQFont());
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral(" 50.00mm "));
    const int gapStart = 20 + (200 - labelWidth) / 2;
    QVERIFY(is(gapStart - 2, y, qRgb(0, 255, 0)));
    QVERIFY(!is(gapStart + 2, y, qRgb(0, 255, 0)));
    QVERIFY(is(220 - (200 - labelWidth) / 2 + 2, y, qRgb(0, 255, 0)));
    // The angle's arc spans the right angle between its arms, up and right.
    const QPoint inside(60 + 21, 210 - 21), outside(60 - 21, 210 + 21);
    int inArc = 0, outArc = 0;
    for (int ddy = -1; ddy <= 1; ++ddy)
        for (int ddx = -1; ddx <= 1; ++ddx) {
            inArc += is(inside.x() + ddx, inside.y() + ddy, qRgb(0, 0, 255));
            outArc += is(outside.x() + ddx, outside.y() + ddy, qRgb(0, 0, 255));
        }
    QVERIFY(inArc > 0);
    QCOMPARE(outArc, 0);
}

void PrintTest::sampleStudyWithArchPrints_data()
{
    QTest::addColumn<bool>("printSagittalCoronal");
    QTest::addColumn<bool>("with3DPane");
    QTest::newRow("sagittal/coronal, 3D pane") << true << true;
    QTest::newRow("panoramic below the frame, no 3D pane") << false << false;
}

void PrintTest::sampleStudyWithArchPrints()
{
    MCBuildStatus status;
    QFETCH(bool, printSagittalCoronal);
    QFETCH(bool, with3DPane);
    CHalvoraView studyView;
    studyView.resize(600, 500);
    studyView.SetDocument(m_doc.get());
    m_doc->SetView(&studyView);
    QVERIFY(!studyView.PrintSource().GetPrint3DImage());
    if (with3DPane)
        studyView.Pane3D().Set3DPaneFactory(
            [](const MC3DPaneRequest&) { return std::make_unique<FakePane>(); });
    LoadSampleStudy(*m_doc);
    if (QTest::currentTestFailed())
        return;
    // An arch over the axial frame with paraxial lines every 8 pixels.
    MCSeriesVolume& series = m_doc->GetSeries();
    auto line = std::make_unique<MCPanoramicLine>();
    QVERIFY(line->StartLine({10, 44}, {32, 18}));
    QVERIFY(line->AddPoint({54, 44}));
    for (const auto& segment : line->Segments())
        line->CreateParaxialLines(segment.get(), 64, 64, 8, 10);
    const std::vector<int> columns = SortedCrossingColumns(*line);
    QVERIFY(columns.size() >= 4);
    QVERIFY(std::is_sorted(columns.begin(), columns.end()));
    series.GetPanoramicLines().Append(std::move(line));
    series.GetPanoramicLines().SetCurrent(0);
    series.ComputeOrthoMpr(32, 32, 0.0, 0.0, 0.0, false);

    // The panoramic print image: the reformation between its two bands, doubled.
    const std::unique_ptr<MCImage> reformation
        = series.BuildPanoramicImage(series.GetPanoramicLines().GetCurrent(), status);
    QVERIFY(reformation);
    const std::unique_ptr<MCBitmap> panoramic = RenderPanoramicForPrint(m_doc.get(), status);
    QVERIFY(panoramic);
    const int b = PanoramicSheetBand();
    QCOMPARE(panoramic->GetWidth(), 2 * int(reformation->GetWidth()));
    QCOMPARE(panoramic->GetHeight(), 2 * (int(reformation->GetHeight()) + 2 * b));
    QVERIFY(studyView.PrintSource().GetPrintPlaneImage(kOrthoCoronal));
    // The 3D rendering cropped to its content with a margin of 5, doubled.
    const std::unique_ptr<MCBitmap> image3D = studyView.PrintSource().GetPrint3DImage();
    QCOMPARE(bool(image3D), with3DPane);
    if (image3D)
        QCOMPARE(QSize(image3D->GetWidth(), image3D->GetHeight()), QSize(2 * 110, 2 * 90));

    const QString pdf = UsePdfPrinter(QStringLiteral("arch-%1").arg(printSagittalCoronal));
    MCPrintView view;
    view.SetDocument(m_doc.get());
    view.m_bPrint3DImage = 1;
    view.m_bPrintSagittalCoronal = printSagittalCoronal;
    QVERIFY(view.PrintJob(m_printer->Printer()));
    QVERIFY(view.m_pFrameImage && view.m_pPanoramicImage && view.m_pPlaneImages[kOrthoCoronal]
        && view.m_pPlaneImages[kOrthoSagittal]);
    QCOMPARE(bool(view.m_p3DImage), with3DPane);
    QCOMPARE(PageCount(pdf), 1);

    const QImage page = Rasterise(pdf);
    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    const int origin = int(kMarginMM / 25.4 * kDpi + 0.5);
    const int centre = origin + (c.left + c.right) / 2;
    // The rows of the page's middle column that are not white, below the frame row.
    int first = -1, last = -1;
    for (int y = origin + g.y2; y < page.height(); ++y)
        if ((page.pixel(centre, y) & 0xFFFFFF) != 0xFFFFFF) {
            first = first < 0 ? y : first;
            last = y;
        }
    // The panoramic image (its black bands make it visible there) ends at the
    // content box's bottom below the sagittal and coronal images, and starts
    // right below the frame row without them.
    QVERIFY2(std::abs(last - (origin + c.bottom - 1)) <= 2, qPrintable(QString::number(last)));
    if (printSagittalCoronal)
        QVERIFY2(first > origin + g.y2 + 100, qPrintable(QString::number(first)));
    else
        QVERIFY2(std::abs(first - (origin + g.y2)) <= 2, qPrintable(QString::number(first)));
    // The 3D rendering fills the right box of the first row; without a 3D
    // pane that box stays white.
    const QRect box3D(origin + g.rightX, origin + g.y + 2, g.rightWidth, g.rightWidth - 2);
    if (with3DPane) {
        const QRect green = Fitted(g.rightX, g.y, 220, 180, g.rightWidth, g.rightWidth);
        // The green block lies 5 pixels (10 after doubling) inside the black
        // margin; the bilinear doubling softens its edges by a pixel or two.
        const double z = double(green.width()) / 220;
        const QRect inner(QPoint(origin + green.left() + int(10 * z), origin + green.top() + int(10 * z)),
            QSize(int(200 * z), int(160 * z)));
        QVERIFY2(Near(ColourBox(page.copy(box3D), FakePane::kColour).translated(box3D.topLeft()), inner, 6),
            qPrintable(Describe(ColourBox(page.copy(box3D), FakePane::kColour).translated(box3D.topLeft()))
                + " vs " + Describe(inner)));
    } else {
        QCOMPARE(CountOther(page, box3D, qRgb(255, 255, 255)), 0);
    }
    m_doc->SetView(nullptr);
}

// A series of 200 x 160 axial images: its coronal image is lower than its
// sagittal image on the page, and the panoramic image, which fills the height
// left to it, starts below the sagittal one, as pdftoppm shows the page.
void PrintTest::nonSquareSeriesPrintsThePanoramicBelowTheTallerImage()
{
    CHalvoraView studyView;
    MCPrintView view;
    QString pdf;
    PrintWithPanoramicLine(studyView, view, QStringLiteral("samplestudy-wide/CBCT"), 100,
        {{{40, 128}, {100, 44}, {160, 128}}}, {100, 80}, QStringLiteral("non-square"), &pdf);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QVERIFY(
        view.m_pPlaneImages[kOrthoCoronal] && view.m_pPlaneImages[kOrthoSagittal] && view.m_pPanoramicImage);

    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    const int boxHeight = c.bottom - c.bottom / 4 - g.lineHeight - g.y2;
    const auto fitted = [](const MCBitmap& b, int x, int y, int bw, int bh) {
        return Fitted(x, y, b.GetWidth(), b.GetHeight(), bw, bh);
    };
    const QRect coronal = fitted(*view.m_pPlaneImages[kOrthoCoronal], g.leftX, g.y2, g.leftWidth, boxHeight);
    const QRect sagittal
        = fitted(*view.m_pPlaneImages[kOrthoSagittal], g.rightX, g.y2, g.rightWidth, boxHeight);
    QVERIFY2(sagittal.height() > coronal.height() + g.lineHeight,
        qPrintable(Describe(coronal) + " " + Describe(sagittal)));
    const int limit = g.y2 + sagittal.height() + g.lineHeight / 2;
    const QRect panoramic = fitted(*view.m_pPanoramicImage, 0, 0, c.right - c.left, c.bottom - limit);
    QVERIFY(std::abs(panoramic.height() - (c.bottom - limit)) <= 1);

    // The lowest block of rows with anything drawn in them is the panoramic
    // image; a white row parts it from the sagittal image above.
    const QImage page = Rasterise(pdf);
    const QPoint origin = PaperOrigin();
    const QRect content(origin.x() + c.left, 0, c.right - c.left, 1);
    int top = origin.y() + c.bottom;
    while (
        top > origin.y() + g.y2 && CountOther(page, content.translated(0, top - 1), qRgb(255, 255, 255)) > 0)
        --top;
    QVERIFY2(std::abs(top - (origin.y() + c.bottom - panoramic.height())) <= 3,
        qPrintable(QStringLiteral("the panoramic image starts at %1, expected %2")
                       .arg(top - origin.y())
                       .arg(c.bottom - panoramic.height())));
    QVERIFY(top > origin.y() + g.y2 + sagittal.height());
    m_doc->SetView(nullptr);
}

// A series of 64 x 48 pixels 0.25 mm wide and 0.5 mm high (16 mm x 24 mm),
// 16 slices 0.25 mm apart (4 mm): every printed image has the proportions of
// what it shows in mm, the frame as pdftoppm reads the page.
void PrintTest::nonSquarePixelsPrintAtPhysicalProportions()
{
    CHalvoraView studyView;
    MCPrintView view;
    QString pdf;
    PrintWithPanoramicLine(studyView, view, QStringLiteral("reformat/wide"), 16,
        {{{2, 20}, {60, 20}, {60, 46}}}, {32, 24}, QStringLiteral("physical-proportions"), &pdf);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QVERIFY(view.m_pFrameImage && view.m_pPlaneImages[kOrthoCoronal] && view.m_pPlaneImages[kOrthoSagittal]
        && view.m_pPanoramicImage);

    // Width over height of each image, its bands left out, against the mm it
    // shows: the frame 16 x 24, the planes along a row (16) and a column (24)
    // over the 4 mm stack, the panoramic line over the 59 columns and then the
    // 27 rows of pixels it crosses.
    const auto aspect
        = [](const MCBitmap& b, int bands) { return double(b.GetWidth()) / double(b.GetHeight() - bands); };
    const int planeBands = 2 * 30, panoramicBands = 2 * 2 * PanoramicSheetBand();
    const struct {
        const char* name;
        double actual, physical;
    } images[] = {
        {"frame", aspect(*view.m_pFrameImage, 0), 16.0 / 24.0},
        {"plane along the row", aspect(*view.m_pPlaneImages[kOrthoCoronal], planeBands), 16.0 / 4.0},
        {"plane along the column", aspect(*view.m_pPlaneImages[kOrthoSagittal], planeBands), 24.0 / 4.0},
        {"panoramic", aspect(*view.m_pPanoramicImage, panoramicBands), (59 * 0.25 + 27 * 0.5) / 4.0},
    };
    for (const auto& image : images)
        QVERIFY2(std::abs(image.actual / image.physical - 1.0) < 0.03,
            qPrintable(
                QStringLiteral("%1: %2, in mm %3").arg(image.name).arg(image.actual).arg(image.physical)));

    // The frame on the page: the non-white pixels of its box.
    const QImage page = Rasterise(pdf);
    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    const QPoint origin = PaperOrigin();
    const QRect box(origin.x() + g.leftX, origin.y() + g.y + 2, g.leftWidth, g.y2 - g.y - g.lineHeight / 2);
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    QVERIFY(right > left && bottom > top);
    const double printed = double(right - left + 1) / double(bottom - top + 1);
    QVERIFY2(std::abs(printed / (16.0 / 24.0) - 1.0) < 0.02, qPrintable(QString::number(printed)));

    // The panoramic image's scale, the lowest block on the page: labelled in
    // mm, its ticks stand one millimetre of the image apart on the paper (the
    // image has a column every 0.25 mm, the finer spacing; counted with the
    // 0.5 mm row spacing they stood 5 mm apart under "cm").
    const QRect content(origin.x() + c.left, 0, c.right - c.left, 1);
    int panoramicTop = origin.y() + c.bottom;
    while (CountOther(page, content.translated(0, panoramicTop - 1), qRgb(255, 255, 255)) > 0)
        --panoramicTop;
    int panoramicLeft = INT_MAX, panoramicRight = -1;
    for (int y = panoramicTop; y < origin.y() + c.bottom; ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                panoramicLeft = std::min(panoramicLeft, x), panoramicRight = std::max(panoramicRight, x);
    const MCBitmap& panoramicBitmap = *view.m_pPanoramicImage; // doubled for print
    const double pagePixelsPerBitmapPixel
        = double(panoramicRight - panoramicLeft + 1) / panoramicBitmap.GetWidth();
    const double millimetresPerPagePixel = 0.25 / 2.0 / pagePixelsPerBitmapPixel;
    const int imageRows = panoramicBitmap.GetHeight() / 2 - 2 * PanoramicSheetBand();
    const int tickRow
        = panoramicTop + int((2 * (PanoramicSheetBand() + imageRows) + 4) * pagePixelsPerBitmapPixel);
    QList<double> ticks; // centres of the runs of the scale's colour along that row
    for (int x = panoramicLeft, runStart = -1; x <= panoramicRight + 1; ++x) {
        const QRgb p = x <= panoramicRight ? page.pixel(x, tickRow) : qRgb(0, 0, 0);
        const bool bScale = std::abs(qRed(p) - 128) < 48 && qGreen(p) > 200 && qBlue(p) > 200;
        if (bScale && runStart < 0)
            runStart = x;
        else if (!bScale && runStart >= 0)
            ticks.append((runStart + x - 1) / 2.0), runStart = -1;
    }
    QVERIFY2(ticks.size() >= 20, qPrintable(QString::number(ticks.size())));
    const double tickMillimetres
        = (ticks.last() - ticks.first()) / (ticks.size() - 1) * millimetresPerPagePixel;
    QVERIFY2(std::abs(tickMillimetres - 1.0) < 0.05, qPrintable(QString::number(tickMillimetres)));
    m_doc->SetView(nullptr);
}

// A series of one frame has no depth to cut sections from or to render:
// instead of a row of pixels under each section's name and an empty 3D box,
// each box says why, as the screen's 3D caption does, and pdftotext reads it
// there.
void PrintTest::oneFrameSeriesSaysWhyItsPicturesAreEmpty()
{
    CHalvoraView studyView;
    MCPrintView view;
    QString pdf;
    PrintWithPanoramicLine(studyView, view, QStringLiteral("viewseries/square"), 1,
        {{{10, 44}, {32, 18}, {54, 44}}}, {32, 32}, QStringLiteral("one-frame"), &pdf);
    if (QTest::currentTestFailed())
        return;
    pdf = UsePdfPrinter(QStringLiteral("one-frame-3d"));
    view.m_bPrint3DImage = 1;
    QVERIFY(view.PrintJob(m_printer->Printer()));
    QVERIFY(!view.m_pPlaneImages[kOrthoCoronal] && !view.m_pPlaneImages[kOrthoSagittal] && !view.m_p3DImage);
    QVERIFY(view.m_pPanoramicImage);

    const MRect c = ContentBox();
    const PageGeometry g = ExpectedGeometry(c);
    const QPoint o = PaperOrigin();
    const int boxBottom = c.bottom - c.bottom / 4 - g.lineHeight;
    const QList<Word> words = Words(pdf);
    const struct {
        QRect box;
        const char* text;
    } boxes[] = {
        {QRect(o.x() + g.leftX, o.y() + g.y2, g.leftWidth, boxBottom - g.y2),
            "Coronal - one frame has no volume to show"},
        {QRect(o.x() + g.rightX, o.y() + g.y2, g.rightWidth, boxBottom - g.y2),
            "Sagittal - one frame has no volume to show"},
        {QRect(o.x() + g.rightX, o.y() + g.y, g.rightWidth, g.rightWidth),
            "3D View - one frame has no volume to show"},
    };
    for (const auto& [box, text] : boxes) {
        QStringList inBox;
        for (const Word& w : words)
            if (box.adjusted(-2, -2, 2, 2).contains(w.box.toAlignedRect()))
                inBox << w.text;
        QCOMPARE(inBox.join(QLatin1Char(' ')), QString::fromLatin1(text));
    }
    m_doc->SetView(nullptr);
}

void PrintTest::firstCutNumberStandsWhole_data()
{
    QTest::addColumn<QString>("series");
    QTest::newRow("0.25 mm square") << "sq256";
    QTest::newRow("rows 0.5 mm, columns 0.25 mm") << "tall256";
    QTest::newRow("rows 0.25 mm, columns 0.5 mm") << "wide256";
}

// The first paraxial of a line stands at its start, the panoramic picture's
// first column: its number "1" is written whole inside the picture, in the
// paraxial images dialog and on paper alike, on either pixel shape. Its ink
// is measured against the same text drawn where nothing clips it.
void PrintTest::firstCutNumberStandsWhole()
{
    QFETCH(QString, series);
    QVERIFY(LoadFixtureSeries(*m_doc, QStringLiteral("viewseries/") + series, 2));
    CHalvoraView studyView;
    studyView.resize(600, 500);
    studyView.SetDocument(m_doc.get());
    m_doc->SetView(&studyView);
    MCPanoramicLine drawn;
    QVERIFY(drawn.StartLine({40, 120}, {216, 140}));
    QVERIFY(m_doc->GetPanoramicLines().AddCopy(drawn));
    MCPanoramicLine* line = m_doc->GetCurrentPanoramicLine();
    double rowSpacing = 0.0, columnSpacing = 0.0;
    QVERIFY(m_doc->GetReformatPixelSpacing(rowSpacing, columnSpacing));
    const int32_t step = int32_t(std::lround(10.0 / std::min(rowSpacing, columnSpacing)));
    m_doc->GenerateParaxialLines(*line, line->Segments().front().get(), step, step);

    // The ink's left and right columns and its count in the rows above where
    // the cut lines start, left of the second cut's number.
    struct Ink {
        int left = INT_MAX, right = -1, count = 0;
    };
    const auto inkOf = [](const QImage& image, int rows, int columns) {
        Ink ink;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                    ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x), ++ink.count;
        return ink;
    };
    QImage alone = CreateTextBitmap(100, 100);
    {
        QPainter painter(&alone);
        painter.setPen(QColor(255, 255, 0));
        painter.setFont(SheetFont(10));
        DrawTextTopLeft(painter, 40, 40, QStringLiteral("1"));
    }
    const Ink whole = inkOf(alone, 100, 100);
    QVERIFY(whole.count > 0);
    const int b = PanoramicSheetBand();
    const int left = step / 2; // half way to the second cut

    MCDlgViewParaxial dialog(m_doc.get(), nullptr);
    QVERIFY(dialog.OnInitDialog());
    QVERIFY(dialog.m_pPanoramicSheet);
    const QImage overview
        = DibToQImage(dialog.m_pPanoramicSheet->GetDib()).convertToFormat(QImage::Format_RGB32);
    const Ink shown = inkOf(overview, b - 10, left);
    QCOMPARE(shown.count, whole.count);
    QCOMPARE(shown.right - shown.left, whole.right - whole.left);

    // On paper the picture is doubled.
    UsePdfPrinter(QStringLiteral("first-cut-") + series);
    MCPrintView view;
    view.SetDocument(m_doc.get());
    view.m_bPrint3DImage = 0;
    view.m_bPrintSagittalCoronal = 0;
    QVERIFY(view.PrintJob(m_printer->Printer()));
    QVERIFY(view.m_pPanoramicImage);
    const QImage printed
        = DibToQImage(view.m_pPanoramicImage->GetDib()).convertToFormat(QImage::Format_RGB32);
    const Ink onPaper = inkOf(printed, 2 * (b - 10), 2 * left);
    QVERIFY2(onPaper.right - onPaper.left + 1 >= 2 * (whole.right - whole.left + 1) - 1,
        qPrintable(QStringLiteral("%1 to %2").arg(onPaper.left).arg(onPaper.right)));
    m_doc->SetView(nullptr);
}

QTEST_MAIN(PrintTest)
#include "print_qtest.moc"
