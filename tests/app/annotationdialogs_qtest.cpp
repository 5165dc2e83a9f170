// The annotation dialog in the running application: "From Header..." picks an
// element of CT_small in the header viewer and takes its text as the viewer
// shows it, with the link; the colour and font choices of the widget prompt
// through the real Qt dialogs (colours in the platform's byte order, custom
// colours, the point / pixel rule and the weights), its popup menus'
// prompts in the main window's status bar, and its message box with a text
// too long for the screen.

#include "AppFixture.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/MCDlgOpenSeries.h"
#include "app/MCTreeDicomDir.h"
#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "inspect/MCDlgListTags.h"
#include "inspect/MCTagTable.h"
#include "inspect/TagTableRows.h"
#include "platform/FontUnits.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/MCDlgAddAnnotation.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace halvora::test;

namespace {

// Runs fn on the modal dialog of type T once it is shown (looking for it for
// about five seconds).
template <typename T, typename Fn> void WhenShown(Fn fn, int nTries = 500)
{
    QTimer::singleShot(10, [fn, nTries] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (nTries > 0)
                WhenShown<T>(fn, nTries - 1);
            return;
        }
        fn(*dialog);
    });
}

} // namespace

class AnnotationDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void fromHeaderTakesTheTextAndLinksTheElement()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        QVERIFY(
            m_fixture.OpenSeriesOfFiles({PydicomFile("test_files/CT_small.dcm")}, QStringLiteral("Series")));
        CHalvoraDoc* doc = app->GetDocument();
        QCOMPARE(doc->GetFrameCount(), 1u);

        // Owned by the test: no parent, so closing the application leaves it alone.
        MCDlgAddAnnotation dialog(nullptr, doc, app->GetView()->State().Styles());
        QVERIFY(dialog.OnInitDialog());
        QString shownName;
        int nPreGroup = 0;
        int nPreElement = 0;
        auto pickRow = [&](uint16_t nGroup, uint16_t nElement) {
            m_fixture.m_prompt.m_onDialog = [&, nGroup, nElement](QDialog& shown) {
                auto* tags = qobject_cast<MCDlgListTags*>(&shown);
                QVERIFY(tags);
                nPreGroup = tags->m_nGroup;
                nPreElement = tags->m_nElement;
                const int nRow = FindRow(*tags->GetList(), nGroup, nElement);
                QVERIFY(nRow >= 0);
                shownName = tags->GetList()->CellText(nRow, MCTagTable::kColValue);
                tags->GetList()->SelectRow(nRow);
                tags->OnOK();
            };
        };
        QPushButton* fromHeader = dialog.findChild<QPushButton*>("1018");
        QVERIFY(fromHeader && fromHeader->isEnabled());

        // Patient's Name as the header viewer shows it; the annotation keeps a
        // copy of the element.
        pickRow(0x0010, 0x0010);
        fromHeader->click();
        QCOMPARE(nPreGroup, -1);
        QCOMPARE(shownName.trimmed(), QStringLiteral("CompressedSamples^CT1"));
        QCOMPARE(dialog.TextEdit()->text(), shownName);
        QCOMPARE(dialog.TextEdit()->selectedText(), shownName);
        QCOMPARE(dialog.m_annotation.GetText(), shownName);
        QVERIFY(dialog.m_annotation.GetLinkedElement());
        QVERIFY(dialog.m_annotation.GetLinkedElement()->IsTag(0x0010, 0x0010));
        QCOMPARE(dialog.m_annotation.IsLinked(), true);
        QVERIFY(
            dialog.m_annotation.GetLinkedElement().get() != doc->GetMergedHeader()->FindTag(0x0010, 0x0010));

        // Rows (0028,0010) cannot be linked: the text changes, the link stays;
        // the picker opened on the linked element.
        pickRow(0x0028, 0x0010);
        fromHeader->click();
        QCOMPARE(nPreGroup, 0x0010);
        QCOMPARE(nPreElement, 0x0010);
        QCOMPARE(shownName, QStringLiteral("128 "));
        QCOMPARE(dialog.TextEdit()->text(), shownName);
        QVERIFY(dialog.m_annotation.GetLinkedElement()->IsTag(0x0010, 0x0010));

        // Cancelled: nothing changes.
        m_fixture.m_prompt.m_onDialog = [](QDialog& shown) { shown.reject(); };
        fromHeader->click();
        QCOMPARE(dialog.TextEdit()->text(), QStringLiteral("128 "));

        dialog.accept();
        QCOMPARE(dialog.m_annotation.GetText(), QStringLiteral("128 "));
        app->GetMainWnd()->close();
    }

    void fontDialogHeightsAndWeights_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("points");
        QTest::newRow("12 pt") << -16 << 400 << 12;
        QTest::newRow("12 pt bold") << -16 << 800 << 12;
        QTest::newRow("10 pt bold") << -13 << 700 << 10;
        QTest::newRow("9 pt") << -12 << 400 << 9;
    }
    void fontDialogHeightsAndWeights()
    {
        QFETCH(int, height);
        QFETCH(int, weight);
        QFETCH(int, points);
        MPromptFont font;
        font.m_nHeight = height;
        font.m_nWeight = weight;
        font.m_bItalic = true;
        font.m_strFaceName = QStringLiteral("DejaVu Sans");
        const QFont qfont = QFontFromPromptFont(font, 96);
        QCOMPARE(qfont.pointSize(), points);
        QCOMPARE(int(qfont.weight()), weight);
        QVERIFY(qfont.italic());
        const MPromptFont back = PromptFontFromQFont(qfont, 96);
        QCOMPARE(back.m_nHeight, height);
        QCOMPARE(back.m_nWeight, weight);
        QCOMPARE(back.m_strFaceName, QStringLiteral("DejaVu Sans"));
        QCOMPARE(FontPointsFromHeight(back.m_nHeight, 96), points);
    }

    void qtDialogsChooseColoursAndFonts()
    {
        MCQtPrompt prompt;
        // The colour dialog starts at the colour and shows the custom colours
        // in the platform's byte order; its result comes back the same way.
        MCustomColors custom{};
        custom.fill(0xFFFFFF);
        custom[1] = MakeColorRef(0x10, 0x20, 0x30);
        QColor initial;
        QColor customShown;
        WhenShown<QColorDialog>([&](QColorDialog& dialog) {
            initial = dialog.currentColor();
            customShown = QColorDialog::customColor(1);
            QColorDialog::setCustomColor(4, QColor(0xAA, 0xBB, 0xCC));
            dialog.setCurrentColor(QColor(0x01, 0x02, 0x03));
            dialog.accept();
        });
        MColorRef cr = MakeColorRef(0xFF, 0x80, 0x00);
        QVERIFY(prompt.ChooseColor(cr, custom));
        QCOMPARE(initial, QColor(0xFF, 0x80, 0x00));
        QCOMPARE(customShown, QColor(0x10, 0x20, 0x30));
        QCOMPARE(cr, MakeColorRef(0x01, 0x02, 0x03));
        QCOMPARE(custom[4], MakeColorRef(0xAA, 0xBB, 0xCC));
        // Cancelled: the colour stays, the custom colours keep the change.
        WhenShown<QColorDialog>([](QColorDialog& dialog) {
            QColorDialog::setCustomColor(5, QColor(0x00, 0x00, 0xFF));
            dialog.reject();
        });
        QVERIFY(!prompt.ChooseColor(cr, custom));
        QCOMPARE(cr, MakeColorRef(0x01, 0x02, 0x03));
        QCOMPARE(custom[5], MakeColorRef(0x00, 0x00, 0xFF));

        // The font dialog shows 12 points for -16 at the screen's 96 dpi.
        MPromptFont font;
        font.m_nHeight = -16;
        font.m_nWeight = 400;
        font.m_strFaceName = QStringLiteral("DejaVu Sans");
        int nShownPoints = 0;
        int nShownWeight = 0;
        WhenShown<QFontDialog>([&](QFontDialog& dialog) {
            nShownPoints = dialog.currentFont().pointSize();
            nShownWeight = dialog.currentFont().weight();
            QFont bold = dialog.currentFont();
            bold.setBold(true);
            bold.setStyleName(QString());
            dialog.setCurrentFont(bold);
            dialog.accept();
        });
        QVERIFY(prompt.ChooseFont(font));
        QCOMPARE(nShownPoints, 12);
        QCOMPARE(nShownWeight, 400);
        QCOMPARE(font.m_nHeight, -16);
        QCOMPARE(font.m_nWeight, 700);
    }

    // The widget prompt's popup menu over the main window: while an item is
    // highlighted, the main window's status bar shows its prompt; when the
    // menu closes, the prompt goes.
    void qtPopupShowsPromptsInTheStatusBar()
    {
        CHalvoraApp* pApp = m_fixture.StartApp();
        QVERIFY(pApp);
        CMainFrame* pFrame = pApp->GetMainWnd();
        QApplication::setActiveWindow(pFrame);
        QStringList shown;
        QTimer::singleShot(10, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                menu->setActiveAction(action);
                shown << pFrame->statusBar()->currentMessage();
            }
            menu->close();
        });
        MCQtPrompt prompt;
        const QList<MPopupItem> items
            = {{32869, QStringLiteral("&Delete Selected Point"), true,
                   QStringLiteral("Delete the selected point of the panoramic line")},
                {},
                {32874, QStringLiteral("D&ublicate Panoramic Line"), true,
                    QStringLiteral("Insert a copy of the active panoramic line")}};
        QCOMPARE(prompt.TrackPopupMenu(items, {100, 100}), 0);
        QCOMPARE(shown,
            QStringList({"Delete the selected point of the panoramic line",
                "Insert a copy of the active panoramic line"}));
        QCOMPARE(pFrame->statusBar()->currentMessage(), QString());
    }

    // A message of many lines (a DICOMDIR's left-out files) keeps its buttons
    // on the screen: the box shows its first lines and holds the whole text
    // under its details; a short one is shown as it is.
    void qtMessageBoxKeepsLongTextsOnTheScreen()
    {
        QStringList lines{
            QStringLiteral("300 file(s) left out of the DICOMDIR: they cannot be read as DICOM files    ")};
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("notes/file%1.txt").arg(i);
        const QString text = lines.join(QLatin1Char('\n'));
        const int nScreenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
        QString strShown;
        QString strDetails;
        int nHeight = 0;
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            strShown = box.text();
            strDetails = box.detailedText();
            nHeight = box.sizeHint().height();
            box.button(QMessageBox::Ok)->click();
        });
        MCQtPrompt prompt;
        QCOMPARE(prompt.MessageBox(text, QString(), MPromptIcon::Warning), kPromptOk);
        QCOMPARE(strDetails, text);
        QVERIFY(strShown.startsWith(lines.first(24).join(QLatin1Char('\n')) + QLatin1Char('\n')));
        QVERIFY(strShown.endsWith(QStringLiteral("(277 more lines under Show Details)")));
        QVERIFY2(nHeight < nScreenHeight, qPrintable(QString::number(nHeight)));

        const QString strShort = lines.first(24).join(QLatin1Char('\n'));
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            strShown = box.text();
            strDetails = box.detailedText();
            box.button(QMessageBox::Ok)->click();
        });
        QCOMPARE(prompt.MessageBox(strShort, QString(), MPromptIcon::Warning), kPromptOk);
        QCOMPARE(strShown, strShort);
        QVERIFY(strDetails.isEmpty());
    }

private:
    AppFixture m_fixture;
};

QTEST_MAIN(AnnotationDialogsTest)
#include "annotationdialogs_qtest.moc"
