// The 3D views through the real main frame, under xvfb-run with Mesa: after
// the sample study loads, the 2D cells are on the screen at once, the main
// window keeps its native window (no black re-creation), the caption says how
// far the 3D picture is, and the edit layout's sixth cell then shows the
// iso-surface; a close or a new load during the 3D build stops it cleanly;
// View > 3D Window opens the dialog on MIP with the slider at 0, over the same
// volume texture, and its slider follows the rules of each technique.

#include "AppFixture.h"
#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "render3d/MCDialog3D.h"
#include "render3d/MCVolumeTexture.h"
#include "render3d/MCWnd3D.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/MC3DCaption.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace halvora::test;

namespace {

// Pixels brighter than black in an image.
int LitPixels(const QImage& image)
{
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return lit;
}

} // namespace

class View3DTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void paneAndDialogShowTheStudy()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        RecordingPrompt& prompt = m_fixture.m_prompt;
        QVERIFY(!frame->Commands().Query(kCmdView3DWindow).m_bEnabled);

        const WId nativeWindow = frame->winId();
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        QVERIFY2(prompt.m_messages.isEmpty(), qPrintable(prompt.m_messages.value(0).strText));

        // The pane: a 3D window over the sixth cell, the caption and the
        // slider (at the iso value 0.5) in the strip above it.
        CHalvoraView* view = app->GetView();
        QTRY_VERIFY(view->Pane3D().Get3DPane());
        auto* wnd = qobject_cast<MCWnd3D*>(view->Pane3D().Get3DPane()->GetWidget());
        QVERIFY(wnd);
        QTRY_VERIFY(wnd->isVisible());
        const MRect cell = view->GetCell(kViewModeEdit, kEditCell3D)->GetCellRect();
        QCOMPARE(wnd->geometry(), QRect(cell.left, cell.top, cell.Width(), cell.Height()));
        QCOMPARE(view->Pane3D().Get3DSlider()->value(), 50);
        QCOMPARE(view->Pane3D().Get3DCaption()->geometry().bottom() + 1, cell.top);
        QCOMPARE(wnd->GetTechnique(), kTechniqueIso);
        QTRY_VERIFY(wnd->GetFrameCount() > 0);
        QTRY_COMPARE(view->Pane3D().Get3DCaption()->GetText(), QStringLiteral("3D View"));
        // The OpenGL window the pane needs was there before the first series.
        QCOMPARE(frame->winId(), nativeWindow);
        const QImage pane = view->Pane3D().Get3DImage();
        QCOMPARE(pane.size(), wnd->size());
        QVERIFY2(LitPixels(pane) > pane.width() * pane.height() / 50, "the pane is black");
        if (qEnvironmentVariableIsSet("HALVORA_SCREENSHOT_DIR"))
            frame->grab().save(qEnvironmentVariable("HALVORA_SCREENSHOT_DIR") + "/view3d.png");

        // The slider rebuilds the surface once, at the end of a drag.
        const int builds = wnd->GetIsoBuildCount();
        QSlider* slider = view->Pane3D().Get3DSlider();
        slider->setSliderDown(true);
        slider->setValue(60);
        slider->setValue(70);
        QCOMPARE(wnd->GetIsoBuildCount(), builds);
        slider->setSliderDown(false);
        QTRY_COMPARE(wnd->GetIsoBuildCount(), builds + 1);
        QCOMPARE(wnd->GetIsoValue(), 0.7f);

        // Single-frame mode hides the pane; the edit mode shows it again.
        QVERIFY(frame->Commands().Execute(kCmdViewModeSingleFrame));
        QVERIFY(!wnd->isVisible() && !view->Pane3D().Get3DSlider()->isVisible());
        QVERIFY(frame->Commands().Execute(kCmdViewModeEdit));
        QVERIFY(wnd->isVisible() && view->Pane3D().Get3DCaption()->isVisible());

        // View > 3D Window.
        QVERIFY(frame->Commands().Query(kCmdView3DWindow).m_bEnabled);
        const int uploads = MCVolumeTexture::UploadCount();
        bool bRan = false;
        prompt.m_onDialog = [&](QDialog& dialog) {
            auto* d3 = qobject_cast<MCDialog3D*>(&dialog);
            QVERIFY(d3);
            bRan = true;
            QCOMPARE(dialog.windowTitle(), QStringLiteral("3D Window"));
            QCOMPARE(d3->GetTechniqueCombo()->currentText(), QStringLiteral("MIP"));
            QCOMPARE(d3->GetSlider()->value(), 0);
            MCWnd3D* w = d3->GetWnd3D();
            QVERIFY(w);
            QCOMPARE(w->GetTechnique(), kTechniqueMip);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QImage mip = w->GrabImage();
            QVERIFY2(LitPixels(mip) > mip.width() * mip.height() / 50, "the MIP is black");
            // One texture for the pane and the dialog.
            QCOMPARE(MCVolumeTexture::UploadCount(), uploads);

            // MIP follows the thumb while it moves.
            d3->GetSlider()->setSliderDown(true);
            d3->GetSlider()->setValue(40);
            QCOMPARE(w->GetMipLimit(), 0.4f);
            d3->GetSlider()->setSliderDown(false);
            const int isoBuilds = w->GetIsoBuildCount();
            d3->GetTechniqueCombo()->setCurrentIndex(1);
            QCOMPARE(w->GetTechnique(), kTechniqueIso);
            QCOMPARE(d3->GetSlider()->value(), 50);
            d3->GetTechniqueCombo()->setCurrentIndex(0);
            QCOMPARE(d3->GetSlider()->value(), 40);
            QCOMPARE(w->GetIsoBuildCount(), isoBuilds);

            // Iso-surface: a drag rebuilds once at its end, a click on the track once.
            d3->GetTechniqueCombo()->setCurrentIndex(1);
            d3->GetSlider()->setSliderDown(true);
            d3->GetSlider()->setValue(55);
            d3->GetSlider()->setValue(60);
            QCOMPARE(w->GetIsoBuildCount(), isoBuilds);
            d3->GetSlider()->setSliderDown(false);
            QTRY_COMPARE(w->GetIsoBuildCount(), isoBuilds + 1);
            d3->GetSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QTRY_COMPARE(w->GetIsoBuildCount(), isoBuilds + 2);
            QCOMPARE(w->GetIsoValue(), 0.7f);
            dialog.accept();
        };
        QVERIFY(frame->Commands().Execute(kCmdView3DWindow));
        QVERIFY(bRan);
        QVERIFY(prompt.m_messages.isEmpty());

        frame->close();
    }

    // A series that cannot be loaded after one that was: the document is
    // empty, and the screen shows nothing of the old series any more, neither
    // its frame nor its 3D rendering (whose volume is gone).
    void aFailedLoadLeavesNothingOfTheOldSeries()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CHalvoraView* view = app->GetView();
        QTRY_VERIFY(view->Pane3D().Get3DPane());
        // Of the main window's own (a native window of the view would flush apart).
        auto screenOfView = [frame, view] {
            QCoreApplication::processEvents();
            return frame->screen()
                ->grabWindow(frame->winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32)
                .copy(QRect(view->mapTo(frame, QPoint(0, 0)), view->size()));
        };
        const MRect axial = view->GetCell(kViewModeEdit, kEditCellAxial)->GetCellRect();
        const QRect axialRect(axial.left, axial.top, axial.Width(), axial.Height());
        QTRY_VERIFY(LitPixels(screenOfView().copy(axialRect)) > 0);

        // Its pixel data ends early: the series is listed but has no frame.
        QVERIFY(m_fixture.OpenSeriesOfFiles({PydicomFile("test_files/MR_truncated.dcm")}, "Series"));
        QCOMPARE(app->GetDocument()->GetFrameCount(), 0u);
        QVERIFY(!view->Pane3D().Get3DPane());
        QVERIFY(!view->Pane3D().Get3DSlider() && !view->Pane3D().Get3DCaption());
        QTRY_COMPARE(LitPixels(screenOfView().copy(axialRect)), 0);
        const MRect pane = view->GetCell(kViewModeEdit, kEditCell3D)->GetCellRect();
        QCOMPARE(LitPixels(screenOfView().copy(QRect(pane.left, pane.top, pane.Width(), pane.Height()))), 0);

        frame->close();
    }

    // Right after the load the axial cell is on the screen and the caption
    // says the 3D picture is being built; the window follows. A new load and
    // a close while the 3D build runs stop it; the screen shows the new
    // series, and nothing of the old one after the close.
    void firstImageAtOnceThen3D()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        CHalvoraView* view = app->GetView();
        // The window settled, as a user finds it.
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTest::qWait(100);
        const MRect axial = view->GetCell(kViewModeEdit, kEditCellAxial)->GetCellRect();
        const QRect axialRect(axial.left, axial.top, axial.Width(), axial.Height());
        auto axialShown = [&] {
            return LitPixels(view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(axialRect));
        };
        // What the X server shows of the axial cell is what the view paints there.
        auto axialOnScreen = [&] {
            QCoreApplication::processEvents();
            const QImage screen = frame->screen()
                                      ->grabWindow(frame->winId())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32)
                                      .copy(axialRect.translated(view->mapTo(frame, QPoint(0, 0))));
            const QImage painted
                = view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(axialRect);
            return screen == painted;
        };
        // The caption names the step under way, in their order; the one
        // figure, the frames read, only grows.
        const QStringList steps{QStringLiteral("3D View - reading the frames "),
            QStringLiteral("3D View - preparing the texture"),
            QStringLiteral("3D View - building the surface"), QStringLiteral("3D View - drawing"),
            QStringLiteral("3D View")};
        auto stepOf = [&steps](const QString& caption) {
            for (int k = 0; k < steps.size(); ++k)
                if (k + 1 == steps.size() ? caption == steps[k] : caption.startsWith(steps[k]))
                    return k;
            return -1;
        };
        for (int round = 0; round < 2; ++round) {
            QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
            QTRY_VERIFY_WITH_TIMEOUT(axialOnScreen(), 2000);
            QVERIFY(axialShown() > 0);
            QVERIFY(view->Pane3D().Get3DCaption());
            QVERIFY2(stepOf(view->Pane3D().Get3DCaption()->GetText()) >= 0
                    && stepOf(view->Pane3D().Get3DCaption()->GetText()) < 4,
                qPrintable(view->Pane3D().Get3DCaption()->GetText()));
        }
        QStringList seen;
        QStringList timed; // each caption with the time it came, for the log
        QElapsedTimer waited;
        waited.start();
        while (view->Pane3D().Get3DCaption()->GetText() != steps.back() && waited.elapsed() < 60000) {
            const QString caption = view->Pane3D().Get3DCaption()->GetText();
            if (seen.isEmpty() || seen.back() != caption) {
                seen.append(caption);
                timed.append(QStringLiteral("%1 ms %2").arg(waited.elapsed()).arg(caption));
            }
            QTest::qWait(5);
        }
        QTRY_COMPARE(view->Pane3D().Get3DCaption()->GetText(), QStringLiteral("3D View"));
        seen.append(view->Pane3D().Get3DCaption()->GetText());
        timed.append(QStringLiteral("%1 ms %2").arg(waited.elapsed()).arg(seen.back()));
        qInfo("%s", qPrintable(timed.join(QStringLiteral(" | "))));
        for (int k = 1; k < seen.size(); ++k) {
            QVERIFY2(
                stepOf(seen[k]) >= stepOf(seen[k - 1]) && stepOf(seen[k]) >= 0, qPrintable(seen.join(" | ")));
            if (stepOf(seen[k]) == 0 && stepOf(seen[k - 1]) == 0)
                QVERIFY2(seen[k].mid(steps[0].size()).chopped(1).toInt()
                        > seen[k - 1].mid(steps[0].size()).chopped(1).toInt(),
                    qPrintable(seen.join(" | ")));
        }
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        app->GetDocument()->CloseSeries();
        QVERIFY(!view->Pane3D().Get3DPane() && !view->Pane3D().Get3DCaption());
        QTest::qWait(50);
        QVERIFY(!view->Pane3D().Get3DPane() && !view->Pane3D().Get3DCaption());
        QCOMPARE(axialShown(), 0);
        QVERIFY(m_fixture.m_prompt.m_messages.isEmpty());
        frame->close();
    }

    // A volume whose 3D views do not fit into the available memory is
    // refused before anything is made (the sample's texture is tiny: what
    // counts is what the 3D windows hold for it), with the reason, and the 3D
    // cell is left empty as for any volume that cannot be built.
    void volumeTooLargeForTheMemoryIsRefused()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CHalvoraDoc* doc = app->GetDocument();
        doc->GetSeries().SetMemoryQuery([] { return std::optional<double>(64.0); });
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        // What the 3D windows hold for the sample's samples, in whole MB up.
        const uint64_t need
            = MCWnd3D::GetMemoryNeed(doc->GetImageWidth(), doc->GetImageHeight(), doc->GetFrameCount());
        const QString reason = QStringLiteral("not enough memory: needs %1 MB, 64 MB available")
                                   .arg((need + (uint64_t(1) << 20) - 1) >> 20);
        QTRY_COMPARE(doc->GetVolumeError(), reason);
        QVERIFY(!doc->GetVolume());
        CHalvoraView* view = app->GetView();
        QTRY_VERIFY(!view->Pane3D().Get3DPane());
        QVERIFY(doc->GetFrameCount() > 0);
        // The cell says why it stays black.
        QTRY_COMPARE(view->Pane3D().Get3DCaption()->GetText(), QStringLiteral("3D View - ") + reason);
        QVERIFY(!view->Pane3D().Get3DSlider()->isEnabled());
        if (qEnvironmentVariableIsSet("HALVORA_SCREENSHOT_DIR"))
            app->GetMainWnd()->grab().save(
                qEnvironmentVariable("HALVORA_SCREENSHOT_DIR") + "/view3d-refused.png");
        // So does View > 3D Window, instead of an empty picture.
        bool bRan = false;
        m_fixture.m_prompt.m_onDialog = [&bRan](QDialog&) { bRan = true; };
        QVERIFY(app->GetMainWnd()->Commands().Execute(kCmdView3DWindow));
        QVERIFY(!bRan);
        QCOMPARE(m_fixture.m_prompt.m_messages.size(), 1);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].strText, reason);
        QCOMPARE(m_fixture.m_prompt.m_messages[0].icon, MPromptIcon::Error);
        app->GetMainWnd()->close();
    }

    // A 3D window that fails once made (as a render job that runs out of
    // memory makes it fail) says why: in the pane's caption, and in the 3D
    // Window dialog as a message; it shows black from then on.
    void windowFailureIsShown()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        QVERIFY(app);
        CMainFrame* frame = app->GetMainWnd();
        QVERIFY(m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR")));
        CHalvoraView* view = app->GetView();
        QTRY_VERIFY(view->Pane3D().Get3DPane() && view->Pane3D().Get3DPane()->HasFrame());
        auto* wnd = qobject_cast<MCWnd3D*>(view->Pane3D().Get3DPane()->GetWidget());
        QVERIFY(wnd && wnd->GetFailure().isEmpty());
        wnd->Fail(QStringLiteral("out of memory while drawing"));
        QCOMPARE(wnd->GetFailure(), QStringLiteral("out of memory while drawing"));
        QCOMPARE(view->Pane3D().Get3DCaption()->GetText(),
            QStringLiteral("3D View - out of memory while drawing"));
        QVERIFY(!view->Pane3D().Get3DSlider()->isEnabled());
        const QImage black = wnd->GrabImage();
        QCOMPARE(LitPixels(black), 0);

        RecordingPrompt& prompt = m_fixture.m_prompt;
        bool bRan = false;
        prompt.m_onDialog = [&](QDialog& dialog) {
            auto* d3 = qobject_cast<MCDialog3D*>(&dialog);
            QVERIFY(d3 && d3->GetWnd3D());
            bRan = true;
            d3->GetWnd3D()->Fail(QStringLiteral("out of memory while uploading the texture"));
            d3->GetWnd3D()->Fail(QStringLiteral("said once"));
            dialog.accept();
        };
        QVERIFY(frame->Commands().Execute(kCmdView3DWindow));
        QVERIFY(bRan);
        QCOMPARE(prompt.m_messages.size(), 1);
        QCOMPARE(prompt.m_messages[0].strText, QStringLiteral("out of memory while uploading the texture"));
        QCOMPARE(prompt.m_messages[0].strCaption, QStringLiteral("3D Window"));
        frame->close();
    }

private:
    AppFixture m_fixture;
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    View3DTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "view3d_gltest.moc"
