// Printer choice and the print preview dialog: the printer list over an
// injected print system, what choosing a printer does to the application's
// printer and to "PrinterConfig", the dialog's header lines and layout flags
// kept in the profile and shown on the printed page (read back with poppler),
// the page counter, and printing without the preview.

#include "output/MCComboPrinters.h"
#include "output/MCDlgPrintPreview.h"
#include "output/MCEnumPrinters.h"
#include "output/MCPrintDialogs.h"
#include "platform/Profile.h"
#include "study/MCPanoramicLine.h"
#include "view/CHalvoraView.h"

#include "PrintTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>

using namespace halvora::test;
using namespace print_test;

namespace {

// A print system with the printers a test gives it.
class FakeCatalog final : public MCPrinterCatalog {
public:
    // One fake printer: when bOpens is false, OpenPrinter refuses it, and orientation goes into
    // the page layout OpenPrinter reports.
    struct Printer {
        QString name;
        bool bOpens = true;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    };
    QList<MCPrinterEntry> Printers() const override
    {
        QList<MCPrinterEntry> entries;
        for (const Printer& p : m_printers)
            entries.append({p.name, QStringLiteral("Room 2"), QString(), QStringLiteral("usb://") + p.name});
        return entries;
    }
    QString DefaultPrinterName() const override { return m_strDefault; }
    // Matches the name exactly and case-sensitively. For a printer that opens, it fills the setup
    // with spooler "CUPS", a usb port and an A4 layout in the printer's orientation with 4-unit
    // margins. An unknown name or a printer with bOpens false returns false and leaves pSetup
    // untouched, which choosingPrinters relies on for "Broken".
    bool OpenPrinter(const QString& strName, MCPrinterSetup* pSetup) const override
    {
        for (const Printer& p : m_printers) {
            if (p.name != strName)
                continue;
            if (!p.bOpens)
                return false;
            pSetup->m_strName = p.name;
            pSetup->m_strSpooler = QStringLiteral("CUPS");
            pSetup->m_strPort = QStringLiteral("usb://") + p.name;
            pSetup->m_layout = QPageLayout(QPageSize(QPageSize::A4), p.orientation, QMarginsF(4, 4, 4, 4));
            return true;
        }
        return false;
    }
    // Filled by each test; m_strDefault may name a printer that is not listed, or use different
    // letter case.
    QList<Printer> m_printers;
    QString m_strDefault;
};

// Collects the combo's texts in index order, so comparing with an expected list also checks their
// order, including the trailing "PDF file" entry.
QStringList Items(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

QString Config(const char* key)
{
    return MProfile::GetString(
        QStringLiteral("PrinterConfig"), QString::fromLatin1(key), QStringLiteral("<none>"));
}

} // namespace

class PrintPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void printerList_data();
    void printerList();
    void choosingPrinters();
    void dialogKeepsSettingsAndPrintsThem();
    void propertiesOpenThePageSetup();
    void withoutPrinterNothingIsPrinted();
    void printWithoutPreviewWritesOnePage();
    void printSetupChangesTheApplicationsPrinter();

private:
    // Runs the preview dialog on the sample study; check runs while it is open.
    int RunPreview(const std::function<void(MCDlgPrintPreview&)>& check);

    // Records every text the code shows the user; tests expect it to stay empty on the success
    // paths.
    RecordingPrompt m_prompt;
    FakeCatalog m_catalog;
    std::unique_ptr<MCAppPrinter> m_printer;
    std::unique_ptr<CHalvoraDoc> m_doc;
    QString m_strScratch;
    // Class names of every dialog handed to the runner, in order, so tests can tell which dialogs
    // were opened.
    QStringList m_dialogs;
    // Per-test hook run on each dialog. It decides the dialog's result through accept, reject or
    // setResult, since the runner never executes the dialog.
    std::function<void(QDialog&)> m_onDialog;
};

void PrintPreviewTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Halvora"));
    // One scratch directory is shared by all tests; file names are appended straight to it.
    m_strScratch = ScratchDir(QStringLiteral("printpreview"));
}

void PrintPreviewTest::init()
{
    // Every global hook is reinstalled before each test, so one test's printers, prompts or dialog
    // behaviour cannot leak into the next.
    m_prompt = RecordingPrompt();
    SetUserPrompt(&m_prompt);
    m_catalog = FakeCatalog();
    SetPrinterCatalog(&m_catalog);
    // The profile file is deleted after being chosen, so every test starts from the program's
    // default settings.
    MProfile::SetFileForTesting(m_strScratch + QStringLiteral("profile.ini"));
    QFile::remove(m_strScratch + QStringLiteral("profile.ini"));
    m_printer = std::make_unique<MCAppPrinter>();
    SetAppPrinter(m_printer.get());
    m_dialogs.clear();
    m_onDialog = {};
    // The runner replaces showing dialogs modally. It returns dialog.result() after the hook, so a
    // dialog the hook does not touch reports whatever result it already had.
    SetPrintDialogRunner([this](QDialog& dialog) {
        m_dialogs << QString::fromLatin1(dialog.metaObject()->className());
        if (m_onDialog)
            m_onDialog(dialog);
        return dialog.result();
    });
    m_doc = std::make_unique<CHalvoraDoc>();
    // A fixed memory query replaces the series' own, so the test does not depend on the machine it
    // runs on.
    m_doc->GetSeries().SetMemoryQuery([] { return 65536.0; });
}

void PrintPreviewTest::cleanup()
{
    // The document goes first, while the printer and hooks it might use are still installed. The
    // application printer is unregistered before it is destroyed, so the global never points at a
    // freed object.
    m_doc.reset();
    SetPrintDialogRunner({});
    SetAppPrinter(nullptr);
    m_printer.reset();
    SetPrinterCatalog(nullptr);
    MProfile::SetFileForTesting(QString());
    SetUserPrompt(nullptr);
}

// The hook only acts on the preview dialog. Other dialogs opened from inside it, such as the page
// setup, pass through the runner with their own result.
int PrintPreviewTest::RunPreview(const std::function<void(MCDlgPrintPreview&)>& check)
{
    MCDlgPrintPreview dialog(m_doc.get());
    // check is captured by reference, which holds because DoModal returns before RunPreview does.
    m_onDialog = [&check](QDialog& d) {
        if (auto* preview = qobject_cast<MCDlgPrintPreview*>(&d)) {
            d.show();
            check(*preview);
            // A failed QVERIFY only leaves the lambda, so the close button "1" is clicked only
            // when the checks passed.
            if (!QTest::currentTestFailed())
                preview->findChild<QPushButton*>(QStringLiteral("1"))->click();
        }
    };
    return dialog.DoModal();
}

void PrintPreviewTest::printerList_data()
{
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<QString>("defaultPrinter");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    // "PDF file" is always the last item. With no printers and an empty default it is both the
    // only item and the one selected.
    QTest::newRow("no printers") << QStringList() << "" << QStringList{"PDF file"} << "PDF file";
    QTest::newRow("default matched whole") << QStringList{"Office", "Office Color"} << "Office"
                                           << QStringList{"Office", "Office Color", "PDF file"} << "Office";
    // The default is matched regardless of letter case, but the combo shows the catalog's
    // spelling.
    QTest::newRow("default in other letter case")
        << QStringList{"Office", "Office Color"} << "office color"
        << QStringList{"Office", "Office Color", "PDF file"} << "Office Color";
    // A default that names no listed printer falls back to "PDF file" rather than to the first
    // printer.
    QTest::newRow("order kept, default unknown")
        << QStringList{"Zeta", "Alpha"} << "Gone" << QStringList{"Zeta", "Alpha", "PDF file"} << "PDF file";
}

void PrintPreviewTest::printerList()
{
    QFETCH(QStringList, printers);
    QFETCH(QString, defaultPrinter);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    for (const QString& name : printers)
        m_catalog.m_printers.append({name});
    m_catalog.m_strDefault = defaultPrinter;
    MCComboPrinters combo;
    QCOMPARE(Items(combo), items);
    QCOMPARE(combo.currentText(), selected);
    // Both lookups are one step outside the valid range: items.size() is one past the "PDF file"
    // entry (index 1 in the "no printers" row), and -1 is before the first. Both give "Error".
    QCOMPARE(combo.Printers().GetPrinterName(items.size()), QStringLiteral("Error"));
    QCOMPARE(combo.Printers().GetPortName(-1), QStringLiteral("Error"));
    // The application's printer set up as the default shows in the list.
    QVERIFY(FillAppPrinterWithDefault());
    QCOMPARE(m_printer->Setup().m_strName, selected);
}

void PrintPreviewTest::choosingPrinters()
{
    m_catalog.m_printers = {{QStringLiteral("Office")},
        {QStringLiteral("Wide"), true, QPageLayout::Landscape}, {QStringLiteral("Broken"), false}};
    m_catalog.m_strDefault = QStringLiteral("Office");
    QWidget owner;
    auto* combo = new MCComboPrinters(&owner);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QSignalSpy changed(combo, &MCComboPrinters::PrinterChanged);
    QCOMPARE(combo->currentText(), QStringLiteral("Office"));
    // Building the combo selects a printer in the list but opens nothing; only an activation fills
    // the application printer.
    QVERIFY(!m_printer->IsFilled());

    // The keyboard switches the printer as the mouse does.
    combo->setFocus();
    // Down from "Office" (index 0) moves to "Wide" (index 1). The change is written to the
    // application printer and to "PrinterConfig".
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("Wide"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_printer->Setup().m_strName, QStringLiteral("Wide"));
    QCOMPARE(Config("PrinterName"), QStringLiteral("Wide"));
    QCOMPARE(Config("Spooler"), QStringLiteral("CUPS"));
    QCOMPARE(Config("Port"), QStringLiteral("usb://Wide"));
    // The expected values are 2 for a landscape printer here and 1 for a portrait one further
    // down.
    QCOMPARE(MProfile::GetInt(QStringLiteral("PrinterConfig"), QStringLiteral("Landscape"), 0), 2);
    QCOMPARE(m_printer->Printer().pageLayout().orientation(), QPageLayout::Landscape);

    // A printer that cannot be opened changes nothing, and the list goes back.
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    // "Broken" fails to open, so the selection returns to "Wide", no PrinterChanged is emitted,
    // and neither the printer nor the profile changes.
    QCOMPARE(combo->currentText(), QStringLiteral("Wide"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_printer->Setup().m_strName, QStringLiteral("Wide"));
    QCOMPARE(Config("PrinterName"), QStringLiteral("Wide"));
    QCOMPARE(MProfile::GetInt(QStringLiteral("PrinterConfig"), QStringLiteral("Landscape"), 0), 2);

    // Back to a portrait printer.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    // The second successful choice gives the second PrinterChanged and rewrites the stored
    // orientation to portrait.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(MProfile::GetInt(QStringLiteral("PrinterConfig"), QStringLiteral("Landscape"), 0), 1);
    QCOMPARE(Config("PrinterName"), QStringLiteral("Office"));
}

void PrintPreviewTest::dialogKeepsSettingsAndPrintsThem()
{
    QVERIFY(LoadSample(*m_doc));
    // The sample arch, so the page holds the coronal and sagittal images.
    MCSeriesVolume& series = m_doc->GetSeries();
    // Three points give the sample arch a panoramic line, so the printed page has coronal and
    // sagittal images to show.
    auto line = std::make_unique<MCPanoramicLine>();
    QVERIFY(line->StartLine({10, 44}, {32, 18}));
    QVERIFY(line->AddPoint({54, 44}));
    series.GetPanoramicLines().Append(std::move(line));
    series.GetPanoramicLines().SetCurrent(0);
    series.ComputeOrthoMpr(32, 32, 0.0, 0.0, 0.0, false);
    CHalvoraView studyView;
    studyView.SetDocument(m_doc.get());
    // The document keeps a pointer to studyView; it is cleared at the end, before studyView goes
    // out of scope.
    m_doc->SetView(&studyView);
    const QString before = m_strScratch + QStringLiteral("flags-on.pdf");
    const QString after = m_strScratch + QStringLiteral("flags-off.pdf");
    // The first print, made before any edits, goes to "before". The second goes to "after", so the
    // two pages can be compared afterwards.
    SetUpPdfPrinter(*m_printer, before);

    const int result = RunPreview([&](MCDlgPrintPreview& dialog) {
        MCPrintView* view = dialog.GetPrintView();
        QCOMPARE(dialog.GetPrinterCombo()->currentText(), QStringLiteral("PDF file"));
        QCOMPARE(dialog.GetPageCounter()->text(), QStringLiteral("1/1"));
        // With a single page, every navigation action stays disabled.
        for (int id : {kPreviewFirstPage, kPreviewPreviousPage, kPreviewNextPage, kPreviewLastPage})
            QVERIFY(!dialog.GetPageAction(id)->isEnabled());
        // The defaults: both layout flags on, the header lines empty with
        // sample texts as grey hints, which are neither printed nor stored.
        auto* check3D = dialog.findChild<QCheckBox*>(QStringLiteral("1092"));
        auto* checkSagittalCoronal = dialog.findChild<QCheckBox*>(QStringLiteral("1093"));
        QVERIFY(check3D->isChecked() && checkSagittalCoronal->isChecked());
        for (const char* id : {"1077", "1072", "1071", "1078", "1079"}) {
            const auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(id));
            QVERIFY2(edit->text().isEmpty() && !edit->placeholderText().isEmpty(), id);
        }
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("1077"))->placeholderText(),
            QStringLiteral("Harbourside Dental Imaging"));
        QVERIFY(view->m_strCompany.isEmpty() && view->m_strEmail.isEmpty());
        QVERIFY(view->m_pPlaneImages[kOrthoCoronal] && view->m_pPlaneImages[kOrthoSagittal]
            && view->m_pPanoramicImage);
        // Printing with the fields empty must neither print the hint company name nor create any
        // "Info" key. Each key still reads back as the "-" default.
        dialog.findChild<QPushButton*>(QStringLiteral("1056"))->click();
        QCOMPARE(PageCount(before), 1);
        const QList<Word> sample = Words(before);
        QVERIFY(std::none_of(
            sample.begin(), sample.end(), [](const Word& w) { return w.text == "Harbourside"; }));
        for (const char* key : {"Company", "Address", "Phone", "Web Page", "e-mail"})
            QCOMPARE(
                MProfile::GetString(QStringLiteral("Info"), QString::fromLatin1(key), QStringLiteral("-")),
                QStringLiteral("-"));

        // Typing stores every keystroke and shows it, without new page images.
        const MCBitmap* frame = view->m_pFrameImage.get();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("1077"));
        name->clear();
        // Each keystroke goes through the edit, and the profile and the view's header text both
        // hold the full name after the last one.
        QTest::keyClicks(name, QStringLiteral("Norrland Tandvard"));
        QCOMPARE(MProfile::GetString(QStringLiteral("Info"), QStringLiteral("Company"), QString()),
            QStringLiteral("Norrland Tandvard"));
        QCOMPARE(view->m_strCompany, QStringLiteral("Norrland Tandvard"));
        QCOMPARE(view->m_pFrameImage.get(), frame);
        auto* web = dialog.findChild<QLineEdit*>(QStringLiteral("1078"));
        // A text set in code is stored as well, not only typed keystrokes.
        web->setText(QStringLiteral("www.norrland.example"));
        QCOMPARE(MProfile::GetString(QStringLiteral("Info"), QStringLiteral("Web Page"), QString()),
            QStringLiteral("www.norrland.example"));

        // Unchecking both flags stores 0 under "Print Layout" for each, and still keeps the same
        // frame image.
        check3D->click();
        checkSagittalCoronal->click();
        QCOMPARE(MProfile::GetInt(QStringLiteral("Print Layout"), QStringLiteral("Print 3D Image"), -1), 0);
        QCOMPARE(
            MProfile::GetInt(QStringLiteral("Print Layout"), QStringLiteral("Print Sagittal Coronal"), -1),
            0);
        QCOMPARE(view->m_bPrintSagittalCoronal, 0);
        QCOMPARE(view->m_pFrameImage.get(), frame);
        // The printer is pointed at the second file before printing again from inside the same
        // dialog.
        SetUpPdfPrinter(*m_printer, after);
        dialog.findChild<QPushButton*>(QStringLiteral("1056"))->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // On success no message reaches the user.
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QCOMPARE(PageCount(after), 1);

    // The new name stands on the printed page.
    const QList<Word> words = Words(after);
    QVERIFY(std::any_of(words.begin(), words.end(), [](const Word& w) { return w.text == "Norrland"; }));
    // The coronal image's box: dark with the flag on, white without it.
    const MRect c = ContentBoxOf(m_printer->Printer());
    const PageGeometry g = ExpectedGeometry(c);
    // The box starts at g.leftX and 5 units below g.y2; it is a third of the left column wide and
    // 200 high, shifted by the paper origin. The coronal image must fill it (over 1000 non-white
    // pixels) with the flag on, and leave it pure white with the flag off.
    const QRect coronalBox = QRect(g.leftX, g.y2 + 5, g.leftWidth / 3, 200).translated(PaperOrigin());
    QVERIFY(CountOther(Rasterise(before), coronalBox, qRgb(255, 255, 255)) > 1000);
    QCOMPARE(CountOther(Rasterise(after), coronalBox, qRgb(255, 255, 255)), 0);

    // The settings come back with the next dialog.
    RunPreview([](MCDlgPrintPreview& dialog) {
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("1077"))->text(),
            QStringLiteral("Norrland Tandvard"));
        QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("1093"))->isChecked());
        QCOMPARE(dialog.GetPrintView()->m_strWebPage, QStringLiteral("www.norrland.example"));
    });
    m_doc->SetView(nullptr);
}

void PrintPreviewTest::propertiesOpenThePageSetup()
{
    QVERIFY(LoadSample(*m_doc));
    RunPreview([this](MCDlgPrintPreview& dialog) {
        // The page count is forced to 0 first, so seeing 1 afterwards proves the page was prepared
        // again after the setup dialog.
        dialog.GetPrintView()->m_nPageCount = 0;
        // Button "1055" must send a QPageSetupDialog through the runner.
        dialog.findChild<QPushButton*>(QStringLiteral("1055"))->click();
        QCOMPARE(m_dialogs.last(), QStringLiteral("QPageSetupDialog"));
        // The page is prepared again afterwards.
        QCOMPARE(dialog.GetPrintView()->m_nPageCount, 1);
        QCOMPARE(dialog.GetPageCounter()->text(), QStringLiteral("1/1"));
    });
}

void PrintPreviewTest::withoutPrinterNothingIsPrinted()
{
    QVERIFY(LoadSample(*m_doc));
    SetAppPrinter(nullptr);
    MCDlgPrintPreview dialog(m_doc.get());
    // Without an application printer the dialog does not open and returns -1. Both paths show
    // their own install-a-printer message, in this order, and no dialog reaches the runner.
    QCOMPARE(dialog.DoModal(), -1);
    MCDlgPrintPreview::PrintWithoutPreview(m_doc.get());
    QCOMPARE(m_prompt.m_texts,
        (QStringList{
            QString::fromLatin1(kInstallPrinterFirst), QString::fromLatin1(kInstallPrinterFirstNoPreview)}));
    QCOMPARE(m_dialogs, QStringList());
}

void PrintPreviewTest::printWithoutPreviewWritesOnePage()
{
    QVERIFY(LoadSample(*m_doc));
    const QString pdf = SetUpPdfPrinter(*m_printer, m_strScratch + QStringLiteral("direct.pdf"));
    int minPage = 0, maxPage = 0;
    // The hook records the page range the print dialog offers and accepts it.
    m_onDialog = [&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        QVERIFY(print);
        minPage = print->minPage();
        maxPage = print->maxPage();
        dialog.show();
        dialog.accept();
    };
    MCDlgPrintPreview::PrintWithoutPreview(m_doc.get());
    QCOMPARE(m_dialogs, QStringList{"QPrintDialog"});
    QCOMPARE(minPage, 1);
    QCOMPARE(maxPage, 1);
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QCOMPARE(PageCount(pdf), 1);
    const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {pdf}));
    // The PDF's title must be exactly "Halvora"; the regular expression requires the line to end
    // right after it.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Halvora\\n"))), qPrintable(info));
    // No header line was written: nothing invented stands on it.
    const QList<Word> words = Words(pdf);
    QVERIFY(!words.isEmpty());
    // Without a preview no header text was entered, so the grey sample company must not be on the
    // page either.
    QVERIFY(std::none_of(words.begin(), words.end(), [](const Word& w) { return w.text == "Harbourside"; }));

    // Cancelled: nothing is printed.
    QFile::remove(pdf);
    m_onDialog = [](QDialog& dialog) { dialog.reject(); };
    MCDlgPrintPreview::PrintWithoutPreview(m_doc.get());
    QVERIFY(!QFile::exists(pdf));
}

void PrintPreviewTest::printSetupChangesTheApplicationsPrinter()
{
    m_catalog.m_printers.append({QStringLiteral("Office")});
    m_catalog.m_strDefault = QStringLiteral("Office");
    // Cancelled: the printer is set up as the default and nothing else changes.
    m_onDialog = [](QDialog& dialog) { dialog.setResult(QDialog::Rejected); };
    // Even a cancelled setup leaves the application printer filled with the catalog's default,
    // "Office" in portrait.
    QVERIFY(!RunPrintSetup(nullptr));
    QCOMPARE(m_dialogs, QStringList{"QPrintDialog"});
    QCOMPARE(m_printer->Setup().m_strName, QStringLiteral("Office"));
    QCOMPARE(m_printer->Setup().m_layout.orientation(), QPageLayout::Portrait);

    // Accepted with PDF output in landscape: the application's printer
    // becomes the PDF printer in landscape, and the profile is left alone.
    m_onDialog = [](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        QVERIFY(print);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setPageOrientation(QPageLayout::Landscape);
        dialog.setResult(QDialog::Accepted);
    };
    // Accepting copies the dialog's PDF format and landscape orientation into the application
    // printer. No output file is set yet, and "PrinterConfig" is not written.
    QVERIFY(RunPrintSetup(nullptr));
    QCOMPARE(m_printer->Setup().m_strName, QString::fromLatin1(kPdfPrinterName));
    QVERIFY(m_printer->Setup().m_bPdf);
    QCOMPARE(m_printer->Setup().m_layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(m_printer->Printer().pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(m_printer->Printer().outputFileName().isEmpty());
    QCOMPARE(Config("PrinterName"), QStringLiteral("<none>"));

    // A PDF file named there holds until the program ends: a print from the
    // preview writes it without asking, also once the PDF printer is chosen
    // again in the preview's list.
    const QString chosen = m_strScratch + QStringLiteral("setup.pdf");
    QFile::remove(chosen);
    m_onDialog = [&chosen](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        QVERIFY(print);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(chosen);
        dialog.setResult(QDialog::Accepted);
    };
    // The file name given in the setup is remembered by the application printer as its PDF file.
    QVERIFY(RunPrintSetup(nullptr));
    QCOMPARE(m_printer->PdfFile(), chosen);
    const MCEnumPrinters printers;
    // Choosing the PDF printer again through the printer list keeps that file as the output file.
    QVERIFY(printers.SelectPrinter(*m_printer, printers.FindPrinter(QString::fromLatin1(kPdfPrinterName))));
    QCOMPARE(m_printer->Printer().outputFileName(), chosen);
    QVERIFY(LoadSample(*m_doc));
    MCPrintView view;
    view.SetDocument(m_doc.get());
    // A direct print from the print view writes the remembered file, with no file offer and no
    // message.
    QVERIFY(view.ExecuteCommand(kPrintViewPrintDirect));
    QVERIFY(m_prompt.m_fileOffers.isEmpty());
    QVERIFY2(m_prompt.m_texts.isEmpty(), qPrintable(m_prompt.m_texts.join('|')));
    QCOMPARE(PageCount(chosen), 1);

    // Without an application printer there is nothing to set up.
    SetAppPrinter(nullptr);
    // With no application printer registered, the setup returns false.
    QVERIFY(!RunPrintSetup(nullptr));
}

// The test class is declared in this file with Q_OBJECT, so its moc output is included here.
QTEST_MAIN(PrintPreviewTest)
#include "printpreview_qtest.moc"
