// End to end, offscreen: the program starts, File > Open DICOMDIR... opens the
// small sample study (tools/make-sample-study, 20 slices of 64 x 64), its one
// series is chosen with "Open Series", and the study view shows the frames
// with their corner texts; Next Frame and the Frame combo browse them. And
// the folder New DICOMDIR proposes after series are opened.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/MCDlgCreateDICOMDIR.h"
#include "app/MCInfoBar.h"
#include "imaging/CDicomFile.h"
#include "paint/CornerTexts.h"
#include "paint/ViewMapping.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/MC3DCaption.h"
#include "view/ViewZoomCommands.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace halvora::test;

namespace {

constexpr QRgb kYellow = 0xFFFFFF00;

} // namespace

class OpenStudyTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void sampleStudyOpensAndBrowses()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        RecordingPrompt& prompt = m_fixture.m_prompt;

        const QString dicomdir = FixtureFile("samplestudy/DICOMDIR");
        QVERIFY(QFileInfo::exists(dicomdir));
        prompt.m_fileAnswers = {{dicomdir}};
        QStringList labels;
        prompt.m_onDialog = [&labels](QDialog& dialog) {
            auto* series = qobject_cast<MCDlgOpenSeries*>(&dialog);
            if (!series)
                return;
            labels = TreeLabels(*series->GetTree());
            const QList<QTreeWidgetItem*> items
                = series->GetTree()->findItems("Series 1:", Qt::MatchStartsWith | Qt::MatchRecursive);
            QCOMPARE(items.size(), 1);
            series->GetTree()->setCurrentItem(items.first());
            QVERIFY(series->GetOpenButton()->isEnabled());
            series->GetOpenButton()->click();
        };
        QVERIFY(frame->Commands().Execute(kCmdOpenDicomdir));
        // Offscreen there is no OpenGL: the view says so once and goes on
        // without its 3D window (caption and slider stay).
        QCOMPARE(prompt.m_messages.size(), 1);
        QCOMPARE(prompt.m_messages[0].strText, QStringLiteral("3D window could not be created   "));
        QCOMPARE(prompt.m_messages[0].icon, MPromptIcon::Error);
        QVERIFY(!app->GetView()->Pane3D().Get3DPane());
        QVERIFY(app->GetView()->Pane3D().Get3DCaption() && app->GetView()->Pane3D().Get3DSlider());
        // The caption says why the cell stays black.
        QCOMPARE(app->GetView()->Pane3D().Get3DCaption()->GetText(),
            QStringLiteral("3D View - no OpenGL 3.3 context"));
        QVERIFY(!app->GetView()->Pane3D().Get3DSlider()->isEnabled());
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels[1], QStringLiteral("  Patient 1: Sample^Patient"));
        QCOMPARE(labels[3], QStringLiteral("      Series 1:  (CT, 20, CBCT/)"));

        CHalvoraDoc* doc = app->GetDocument();
        QCOMPARE(doc->GetFrameCount(), 20u);
        const QString info = frame->GetInfoBar()->GetText();
        QVERIFY2(
            info.startsWith("Sample Patient, O, 19800101") && info.endsWith("Frames: 20"), qPrintable(info));
        QCOMPARE(frame->GetFrameCombo()->count(), 20);
        QCOMPARE(frame->GetActiveView()->GetWidget(), app->GetView());
        QVERIFY(!QGuiApplication::overrideCursor());
        // The info bar takes the height of the series' line (two lines beside
        // the slider here): the view is laid out again and fitted once that
        // has settled.
        CHalvoraView* view = app->GetView();
        QTRY_COMPARE(view->GetCell(kViewModeEdit, 0)->GetZoom(), view->Zoom().GetFitZoom(kViewModeEdit, 0));

        CheckAxialCell(*app, 0);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(doc->GetWindowCenter(0), 500);

        // Browsing: Next Frame, then the Frame combo.
        QVERIFY(frame->Commands().Execute(kCmdNextFrame));
        QCOMPARE(doc->GetCurrentFrame(), 1u);
        QCOMPARE(frame->GetInfoBar()->GetSlider()->value(), 1);
        QCOMPARE(frame->GetFrameCombo()->currentIndex(), 1);
        CheckAxialCell(*app, 1);
        if (QTest::currentTestFailed())
            return;
        frame->GetFrameCombo()->setCurrentIndex(19);
        QVERIFY(frame->Commands().Execute(kCmdFrameCombo));
        QCOMPARE(doc->GetCurrentFrame(), 19u);
        CheckAxialCell(*app, 19);
        QVERIFY(!frame->Commands().Query(kCmdNextFrame).m_bEnabled);

        frame->close();
    }

    void newDicomdirProposesTheFolderOfTheSeriesOnScreen_data()
    {
        QTest::addColumn<bool>("bSecondOpened");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("a second series opened") << true << "b";
        QTest::newRow("the second series dialog cancelled") << false << "a";
    }

    // File > New DICOMDIR... proposes the folder of the series on the
    // screen: after a series of folder a and then one of folder b, b (the
    // process's current folder is the working folder as the second open found
    // it: a); when the second open ends without a series, a's is still shown.
    void newDicomdirProposesTheFolderOfTheSeriesOnScreen()
    {
        QFETCH(bool, bSecondOpened);
        QFETCH(QString, proposed);
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        const QString base = ScratchDir(QStringLiteral("newdicomdir-proposal"));
        for (const QString& sub : {QStringLiteral("a"), QStringLiteral("b")}) {
            QVERIFY(QDir(base).mkdir(sub));
            QVERIFY(QFile::copy(PydicomFile("test_files/CT_small.dcm"), base + sub + "/CT_small.dcm"));
        }
        QVERIFY(m_fixture.OpenSeriesOfFiles({base + "a/CT_small.dcm"}, QStringLiteral("Series")));
        if (bSecondOpened) {
            QVERIFY(m_fixture.OpenSeriesOfFiles({base + "b/CT_small.dcm"}, QStringLiteral("Series")));
        } else {
            // The series dialog is left alone: cancelled.
            m_fixture.m_prompt.m_fileAnswers = {{base + "b/CT_small.dcm"}};
            QVERIFY(app->GetMainWnd()->Commands().Execute(kCmdFileOpen));
        }
        QString folder;
        m_fixture.m_prompt.m_onDialog = [&folder](QDialog& dialog) {
            if (auto* pNew = qobject_cast<MCDlgCreateDICOMDIR*>(&dialog))
                folder = pNew->GetFolder();
        };
        QVERIFY(app->GetMainWnd()->Commands().Execute(kCmdCreateDicomdir));
        m_fixture.m_prompt.m_onDialog = {};
        QCOMPARE(folder, base + proposed + '/');
    }

private:
    // The axial cell of the edit mode shows the frame at the display position,
    // and the corner texts of its file (with the frame line "Fr: <instance>,
    // WL: <centre>, WW: <width>" of that frame's window) are drawn over it.
    void CheckAxialCell(CHalvoraApp& app, int position)
    {
        CHalvoraView* view = app.GetView();
        CHalvoraDoc* doc = app.GetDocument();
        QCOMPARE(view->GetViewMode(), kViewModeEdit);
        const MCViewCell* cell = view->GetCell(kViewModeEdit, 0);
        QVERIFY(cell && cell->HasImage());
        QCOMPARE(cell->GetImageWidth(), 64u);
        // The frame's display bitmap, through its own window.
        const QImage* bitmap = doc->GetSeries().GetFrameBitmap(uint32_t(position), true);
        QVERIFY(bitmap && bitmap->size() == QSize(64, 64));
        const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);

        QImage texts(grab.size(), QImage::Format_RGB32);
        texts.fill(Qt::black);
        {
            QPainter painter(&texts);
            const MRect& dest = cell->GetDest();
            DrawCornerTexts(painter, position, doc->GetCurrentFile(),
                doc->GetWindowCenter(uint32_t(position)), doc->GetWindowWidth(uint32_t(position)), dest.left,
                dest.top, dest.right - dest.left, dest.bottom - dest.top, cell->GetZoom());
        }
        const auto nearText = [&texts](int x, int y) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (texts.valid(x + dx, y + dy) && texts.pixel(x + dx, y + dy) != 0xFF000000)
                        return true;
            return false;
        };
        int textPixels = 0;
        for (int y = 0; y < texts.height(); ++y)
            for (int x = 0; x < texts.width(); ++x)
                if (texts.pixel(x, y) == kYellow) {
                    ++textPixels;
                    if (grab.pixel(x, y) != kYellow)
                        QFAIL(qPrintable(QStringLiteral("no corner text at (%1, %2)").arg(x).arg(y)));
                }
        QVERIFY(textPixels > 50);

        const double z = cell->GetZoom();
        int imagePixels = 0;
        for (int y = cell->GetSource().top; y < cell->GetSource().bottom; ++y)
            for (int x = cell->GetSource().left; x < cell->GetSource().right; ++x) {
                const MPoint topLeft = ImageToScreen(*cell, {x, y});
                const int sx = topLeft.x + int(z / 2), sy = topLeft.y + int(z / 2);
                if (sx >= cell->GetDest().right || sy >= cell->GetDest().bottom || nearText(sx, sy))
                    continue;
                if (grab.pixel(sx, sy) != (bitmap->pixel(x, y) | 0xFF000000))
                    QFAIL(qPrintable(
                        QStringLiteral("image pixel (%1, %2) at (%3, %4)").arg(x).arg(y).arg(sx).arg(sy)));
                ++imagePixels;
            }
        QVERIFY(imagePixels > 1000);
    }

    AppFixture m_fixture;
};

QTEST_MAIN(OpenStudyTest)
#include "openstudy_qtest.moc"
