// End to end, on an X server with OpenGL: the sample study opened through
// the main frame, File > Print Preview shows its page with the 3D pane's
// rendering, and File > Print prints it through the print dialog to the
// "PDF file" printer (no print queue exists here).

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "output/MCAppPrinter.h"
#include "output/MCComboPrinters.h"
#include "output/MCDlgPrintPreview.h"
#include "output/MCPrintView.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"

#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace halvora::test;

class PrintCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_fixture.SetUp());
        m_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_fixture.SettingsDir()));
    }
    void cleanup()
    {
        m_fixture.TearDown();
        qputenv("HOME", m_home);
    }

    void sampleStudyPreviewAndPrint()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        RecordingPrompt& prompt = m_fixture.m_prompt;
        // Nothing to print before a series is loaded.
        QVERIFY(!frame->Commands().Query(kCmdFilePrint).m_bEnabled);
        QVERIFY(!frame->Commands().Query(kCmdFilePrintPreview).m_bEnabled);

        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        QVERIFY2(prompt.m_messages.isEmpty(), qPrintable(prompt.m_messages.value(0).strText));
        QCOMPARE(app->GetDocument()->GetFrameCount(), 20u);
        QVERIFY(app->GetView()->Pane3D().Get3DPane());
        QVERIFY(frame->Commands().Query(kCmdFilePrint).m_bEnabled);
        QVERIFY(frame->Commands().Query(kCmdFilePrintPreview).m_bEnabled);

        bool bShown = false;
        prompt.m_onDialog = [&bShown](QDialog& dialog) {
            auto* preview = qobject_cast<MCDlgPrintPreview*>(&dialog);
            QVERIFY(preview);
            preview->show();
            QVERIFY(QTest::qWaitForWindowExposed(preview));
            QCOMPARE(preview->windowTitle(), QStringLiteral("Print Preview"));
            QCOMPARE(preview->GetPrinterCombo()->currentText(), QStringLiteral("PDF file"));
            QCOMPARE(preview->GetPageCounter()->text(), QStringLiteral("1/1"));
            MCPrintView* view = preview->GetPrintView();
            QVERIFY(view->m_pFrameImage && view->m_pPlaneImages[kOrthoCoronal]
                && view->m_pPlaneImages[kOrthoSagittal]);
            QVERIFY(view->m_p3DImage);
            QVERIFY(view->isVisible() && view->width() > 100);
            // The page shows the frame image: some of the preview is neither
            // the grey ground nor the white page.
            const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int dark = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    dark += qGray(shot.pixel(x, y)) < 60 ? 1 : 0;
            QVERIFY(dark > 100);
            bShown = true;
            preview->findChild<QPushButton*>(QStringLiteral("1"))->click();
        };
        QVERIFY(frame->Commands().Execute(kCmdFilePrintPreview));
        QVERIFY(bShown);
        QCOMPARE(prompt.m_dialogs.last(), QStringLiteral("Print Preview"));

        // File > Print: the print dialog, which proposes the file in the home
        // folder, then one page into it.
        const QString pdf = m_fixture.SettingsDir() + QStringLiteral("Halvora.pdf");
        prompt.m_onDialog = [](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            QVERIFY(print);
            print->show();
            print->accept();
        };
        QVERIFY(frame->Commands().Execute(kCmdFilePrint));
        QVERIFY2(prompt.m_messages.isEmpty(), qPrintable(prompt.m_messages.value(0).strText));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(60000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(text));
        // Its pictures: the frame, the 3D rendering, the coronal and the
        // sagittal image (no panoramic line was drawn).
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QVERIFY(images.waitForFinished(60000));
        const QStringList rows
            = QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2 + 4);

        frame->close();
        m_fixture.TakeApp().reset();
        QVERIFY(!GetAppPrinter());
    }

private:
    AppFixture m_fixture;
    QByteArray m_home;
};

QTEST_MAIN(PrintCommandsTest)
#include "printcommands_gltest.moc"
