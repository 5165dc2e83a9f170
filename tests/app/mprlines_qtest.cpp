// End to end, offscreen: a plan is drawn with the mouse on the small sample
// study (two panoramic lines, one of them edited, with paraxial lines from the
// panoramic popup), saved with Panoramic > Save MPR Lines..., the program is
// closed and started again, the study opened and the plan loaded with
// Panoramic > Load MPR Lines...: the panoramic and paraxial images are the
// same as before. A pipe chosen to load from is refused at once.

#include "AppFixture.h"

#include "study/CHalvoraDoc.h"
#include "support/FifoWatchdog.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"
#include "view/CellMapping.h"
#include "view/MCViewState.h"

#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

using namespace halvora::test;

namespace {

constexpr int kGenerateParaxials = 32877;
constexpr int kInsertPoint = 32871;

// The study view's images of a panoramic line and its current paraxial line.
struct PlanImages {
    QImage panoramic;
    QImage paraxial;
};

} // namespace

class MprLinesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_fixture.SetUp()); }
    void cleanup() { m_fixture.TearDown(); }

    void planSurvivesSaveQuitStartAndLoad()
    {
        const QString path = m_fixture.SettingsDir() + "plan.mpr";
        RecordingPrompt& prompt = m_fixture.m_prompt;
        QList<PlanImages> drawn;
        {
            CHalvoraApp* app = Start();
            QVERIFY(app);
            CMainFrame* frame = app->GetMainWnd();
            CHalvoraView* view = app->GetView();
            // Both commands stand in the Panoramic menu.
            QStringList panoramicMenu;
            for (QAction* menu : frame->menuBar()->actions()) {
                if (menu->text() == "&Panoramic") {
                    for (const QAction* action : menu->menu()->actions())
                        panoramicMenu << action->text();
                }
            }
            QVERIFY(panoramicMenu.contains("&Save MPR Lines..."));
            QVERIFY(panoramicMenu.contains("&Load MPR Lines..."));
            QVERIFY(!frame->Commands().Query(kCmdSaveMprLines).m_bEnabled);

            // An arch of three segments, its middle segment split from the
            // popup, then paraxial lines generated on two of its segments.
            Draw(*view, {{8, 44}, {20, 20}, {44, 20}, {56, 44}});
            prompt.m_popupAnswers
                = {kInsertPoint, kGenerateParaxials, kGenerateParaxials, kGenerateParaxials};
            RightClickAt(*view, {20, 20});
            RightClickAt(*view, {8, 44});
            RightClickAt(*view, {56, 44});
            // A second, shorter line: it is current.
            Draw(*view, {{14, 52}, {32, 40}, {50, 52}});
            RightClickAt(*view, {32, 40});
            CHalvoraDoc* doc = app->GetDocument();
            QCOMPARE(doc->GetPanoramicLines().GetCount(), int64_t(2));
            QCOMPARE(doc->GetPanoramicLines().Items()[0]->Segments().size(), size_t(4));
            QSet<int64_t> owners;
            for (const auto& paraxial : doc->GetPanoramicLines().Items()[0]->Paraxials().Items())
                owners.insert(paraxial->GetOwnerSegment());
            QCOMPARE(owners, (QSet<int64_t>{0, 3}));
            QVERIFY(doc->GetCurrentPanoramicLine()->Paraxials().GetCount() > 0);
            drawn = Images(*app);
            QCOMPARE(drawn.size(), 2);
            for (const PlanImages& line : drawn) {
                QVERIFY(!line.panoramic.isNull());
                QVERIFY(!line.paraxial.isNull());
            }

            frame->UpdateCommandUI();
            QVERIFY(frame->Commands().Query(kCmdSaveMprLines).m_bEnabled);
            QVERIFY(prompt.m_popupAnswers.isEmpty());
            prompt.m_saveAnswers = {path};
            QVERIFY(frame->Commands().Execute(kCmdSaveMprLines));
            QVERIFY(QFileInfo::exists(path));
            QVERIFY(prompt.m_messages.isEmpty());
            frame->close();
        }
        {
            CHalvoraApp* app = Start();
            QVERIFY(app);
            CMainFrame* frame = app->GetMainWnd();
            CHalvoraDoc* doc = app->GetDocument();
            QCOMPARE(doc->GetPanoramicLines().GetCount(), int64_t(0));
            QVERIFY(frame->Commands().Query(kCmdLoadMprLines).m_bEnabled);
            // A pipe with no writer is refused at once, with the message of
            // a file that cannot be opened.
            const QString fifo = m_fixture.SettingsDir() + "plan-pipe.mpr";
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
            prompt.m_fileAnswers = {{fifo}};
            QVERIFY(
                ReturnsWithoutBlocking(fifo, [&] { QVERIFY(frame->Commands().Execute(kCmdLoadMprLines)); }));
            QCOMPARE(prompt.m_messages.size(), 1);
            QCOMPARE(prompt.m_messages[0].strText, QStringLiteral("The file could not be created    "));
            QCOMPARE(prompt.m_messages[0].icon, MPromptIcon::Error);
            QCOMPARE(doc->GetPanoramicLines().GetCount(), int64_t(0));
            prompt.m_messages.clear();
            prompt.m_fileAnswers = {{path}};
            QVERIFY(frame->Commands().Execute(kCmdLoadMprLines));
            QVERIFY(prompt.m_messages.isEmpty());
            QCOMPARE(doc->GetPanoramicLines().GetCount(), int64_t(2));
            QCOMPARE(doc->GetPanoramicLines().GetCurrentIndex(), int64_t(1));
            const QList<PlanImages> loaded = Images(*app);
            QCOMPARE(loaded.size(), drawn.size());
            for (qsizetype i = 0; i < loaded.size(); ++i) {
                QCOMPARE(loaded[i].panoramic, drawn[i].panoramic);
                QCOMPARE(loaded[i].paraxial, drawn[i].paraxial);
            }
            frame->close();
        }
    }

private:
    // Starts the program (after any earlier one is gone) and opens the sample
    // study; null on failure.
    CHalvoraApp* Start()
    {
        CHalvoraApp* app = m_fixture.StartApp();
        if (!app || !m_fixture.OpenSeriesOfDicomdir(FixtureFile("samplestudy/DICOMDIR"))
            || app->GetDocument()->GetFrameCount() != 20)
            return nullptr;
        QCoreApplication::processEvents();
        // Offscreen there is no OpenGL: the view reports its missing 3D window.
        m_fixture.m_prompt.m_messages.removeIf([](const RecordingPrompt::Message& message) {
            return message.strText == QStringLiteral("3D window could not be created   ");
        });
        return app;
    }

    static QPoint At(const CHalvoraView& view, MPoint p)
    {
        int x = p.x, y = p.y;
        view.Mapping().ImageToScreen(0, &x, &y);
        return {x, y};
    }

    // Draws a panoramic line through the points with the mouse and finishes it.
    static void Draw(CHalvoraView& view, const QList<MPoint>& points)
    {
        view.SelectMouseTool(kToolPanoramicLine);
        for (const MPoint& p : points) {
            QTest::mouseMove(&view, At(view, p));
            if (&p == &points.last())
                QTest::mouseClick(&view, Qt::RightButton, {}, At(view, p));
            else
                QTest::mouseClick(&view, Qt::LeftButton, {}, At(view, p));
        }
    }

    static void RightClickAt(CHalvoraView& view, MPoint p)
    {
        QTest::mouseClick(&view, Qt::RightButton, {}, At(view, p));
    }

    // The images of each line made current in turn; the current line stays.
    static QList<PlanImages> Images(CHalvoraApp& app)
    {
        MCPanoramicLineList& lines = app.GetDocument()->GetPanoramicLines();
        CHalvoraView& view = *app.GetView();
        const int64_t current = lines.GetCurrentIndex();
        QList<PlanImages> images;
        for (int64_t i = 0; i < lines.GetCount(); ++i) {
            lines.SetCurrent(i);
            view.Images().RefreshReformattedImages();
            PlanImages line;
            if (view.Images().PanoramicBitmap())
                line.panoramic = *view.Images().PanoramicBitmap();
            if (view.Images().ParaxialBitmap())
                line.paraxial = *view.Images().ParaxialBitmap();
            images << line;
        }
        lines.SetCurrent(current);
        view.Images().RefreshReformattedImages();
        return images;
    }

    AppFixture m_fixture;
};

QTEST_MAIN(MprLinesTest)
#include "mprlines_qtest.moc"
