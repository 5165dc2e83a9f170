// End to end, offscreen: a plan is drawn with the mouse on the small sample
// study (two panoramic lines, one of them edited, with paraxial lines from the
// panoramic popup), saved with Panoramic > Save MPR Lines..., the program is
// closed and started again, the study opened and the plan loaded with
// Panoramic > Load MPR Lines...: the panoramic and paraxial images are the
// same as before.

#include "OpenTestUtil.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/MCWidgetPrompt.h"
#include "platform/MCAppState.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/CHalvoraView.h"

#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvora::test;

namespace {

constexpr int kGenerateParaxials = 32877;
constexpr int kInsertPoint = 32871;

// Opens the one series of the sample study, answers files, popups and the
// lines file dialogs, and keeps the messages.
class PlanPrompt final : public MCWidgetPrompt {
public:
    int MessageBox(const QString& text, const QString&, MPromptIcon, MPromptButtons) override
    {
        m_messages << text;
        return kPromptOk;
    }
    bool OpenUrl(const QString&) override { return false; }
    int ExecDialog(QDialog& dialog) override
    {
        if (auto* series = qobject_cast<MCDlgOpenSeries*>(&dialog)) {
            const QList<QTreeWidgetItem*> items
                = series->GetTree()->findItems("Series 1:", Qt::MatchStartsWith | Qt::MatchRecursive);
            if (items.size() == 1) {
                series->GetTree()->setCurrentItem(items.first());
                series->GetOpenButton()->click();
            }
        }
        return dialog.result();
    }
    QStringList ChooseFilesToOpen(const QString&, const QString&, const QString&, bool) override
    {
        return m_fileAnswers.isEmpty() ? QStringList() : m_fileAnswers.takeFirst();
    }
    QString ChooseTextFileToSave(const QString&, const QString&, const QString&) override
    {
        return m_strSavePath;
    }
    int TrackPopupMenu(const QList<MPopupItem>&, MPoint) override { return m_nChoice; }

    QStringList m_messages;
    QList<QStringList> m_fileAnswers;
    QString m_strSavePath;
    int m_nChoice = 0;
};

// The study view's images of a panoramic line and its current paraxial line.
struct PlanImages {
    QImage panoramic;
    QImage paraxial;
};

} // namespace

class MprLinesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir->path());
        m_prompt = PlanPrompt();
    }
    void cleanup() { m_dir.reset(); }

    void planSurvivesSaveQuitStartAndLoad()
    {
        const QString path = m_dir->filePath("plan.mpr");
        QList<PlanImages> drawn;
        {
            std::unique_ptr<CHalvoraApp> app = Start();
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
            m_prompt.m_nChoice = kInsertPoint;
            RightClickAt(*view, {20, 20});
            m_prompt.m_nChoice = kGenerateParaxials;
            RightClickAt(*view, {8, 44});
            RightClickAt(*view, {56, 44});
            // A second, shorter line: it is current.
            Draw(*view, {{14, 52}, {32, 40}, {50, 52}});
            RightClickAt(*view, {32, 40});
            CHalvoraDoc* doc = app->GetDocument();
            QCOMPARE(doc->m_series.m_panoramicLines.GetCount(), int64_t(2));
            QCOMPARE(doc->m_series.m_panoramicLines.m_lines[0]->m_segments.size(), size_t(4));
            QSet<int64_t> owners;
            for (const auto& paraxial : doc->m_series.m_panoramicLines.m_lines[0]->m_paraxials.m_segments)
                owners.insert(paraxial->m_nOwnerSegment);
            QCOMPARE(owners, (QSet<int64_t>{0, 3}));
            QVERIFY(doc->m_series.m_panoramicLines.GetCurrent()->m_paraxials.GetCount() > 0);
            drawn = Images(*app);
            QCOMPARE(drawn.size(), 2);
            for (const PlanImages& line : drawn) {
                QVERIFY(!line.panoramic.isNull());
                QVERIFY(!line.paraxial.isNull());
            }

            frame->UpdateCommandUI();
            QVERIFY(frame->Commands().Query(kCmdSaveMprLines).m_bEnabled);
            m_prompt.m_strSavePath = path;
            QVERIFY(frame->Commands().Execute(kCmdSaveMprLines));
            QVERIFY(QFileInfo::exists(path));
            QVERIFY2(m_prompt.m_messages.isEmpty(), qPrintable(m_prompt.m_messages.join('|')));
            frame->close();
        }
        {
            std::unique_ptr<CHalvoraApp> app = Start();
            QVERIFY(app);
            CMainFrame* frame = app->GetMainWnd();
            CHalvoraDoc* doc = app->GetDocument();
            QCOMPARE(doc->m_series.m_panoramicLines.GetCount(), int64_t(0));
            QVERIFY(frame->Commands().Query(kCmdLoadMprLines).m_bEnabled);
            m_prompt.m_fileAnswers = {{path}};
            QVERIFY(frame->Commands().Execute(kCmdLoadMprLines));
            QVERIFY2(m_prompt.m_messages.isEmpty(), qPrintable(m_prompt.m_messages.join('|')));
            QCOMPARE(doc->m_series.m_panoramicLines.GetCount(), int64_t(2));
            QCOMPARE(doc->m_series.m_panoramicLines.m_nCurrent, int64_t(1));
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
    // Starts the program and opens the sample study; null on failure.
    std::unique_ptr<CHalvoraApp> Start()
    {
        auto app = std::make_unique<CHalvoraApp>();
        app->SetPrompt(&m_prompt);
        if (!app->InitInstance({}) || !QTest::qWaitForWindowExposed(app->GetMainWnd()))
            return nullptr;
        m_prompt.m_fileAnswers = {{FixtureFile("samplestudy/DICOMDIR")}};
        if (!app->GetMainWnd()->Commands().Execute(kCmdOpenDicomdir)
            || app->GetDocument()->GetFrameCount() != 20)
            return nullptr;
        QCoreApplication::processEvents();
        // Offscreen there is no OpenGL: the view reports its missing 3D window.
        m_prompt.m_messages.removeAll(QStringLiteral("3D window could not be created   "));
        return app;
    }

    static QPoint At(const CHalvoraView& view, MPoint p)
    {
        int x = p.x, y = p.y;
        view.ImageToScreen(0, &x, &y);
        return {x, y};
    }

    // Draws a panoramic line through the points with the mouse and finishes it.
    static void Draw(CHalvoraView& view, const QList<MPoint>& points)
    {
        AppState().m_nMouseTool = kToolPanoramicLine;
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
        MCPanoramicLineList& lines = app.GetDocument()->m_series.m_panoramicLines;
        CHalvoraView& view = *app.GetView();
        const int64_t current = lines.m_nCurrent;
        QList<PlanImages> images;
        for (int64_t i = 0; i < lines.GetCount(); ++i) {
            lines.m_nCurrent = i;
            view.RefreshReformattedImages();
            PlanImages line;
            if (view.m_pPanoramicBitmap)
                line.panoramic = *view.m_pPanoramicBitmap;
            if (view.m_pParaxialBitmap)
                line.paraxial = *view.m_pParaxialBitmap;
            images << line;
        }
        lines.m_nCurrent = current;
        view.RefreshReformattedImages();
        return images;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    PlanPrompt m_prompt;
};

QTEST_MAIN(MprLinesTest)
#include "mprlines_qtest.moc"
