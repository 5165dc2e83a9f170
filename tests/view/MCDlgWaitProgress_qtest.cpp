// The progress window of series loading and of the volume build, and the
// user's input while it shows.
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "view/MCDlgWaitProgress.h"

class MCDlgWaitProgressTest : public QObject {
    Q_OBJECT
private slots:
    void opensModelessWithItsTextsAndCloses()
    {
        QMainWindow main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        MCWaitProgress progress(&main);
        QCOMPARE(progress.GetDialog(), nullptr);
        progress.Open();
        MCDlgWaitProgress* pDialog = progress.GetDialog();
        QVERIFY(pDialog != nullptr);
        QVERIFY(pDialog->isVisible());
        QVERIFY(!pDialog->isModal());
        QVERIFY(pDialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(pDialog->m_strText, QStringLiteral("Please wait..."));
        QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Please wait..."));
        QVERIFY(!pDialog->m_progress->isTextVisible());
        // Centred over the main window.
        QVERIFY((pDialog->frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);

        progress.SetRange(12);
        progress.SetText(QStringLiteral("Opening file 3 from 12..."));
        progress.SetPosition(4);
        progress.PumpEvents();
        QCOMPARE(pDialog->m_progress->maximum(), 12);
        QCOMPARE(pDialog->m_progress->value(), 4);
        QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Opening file 3 from 12..."));

        progress.Close();
        QCOMPARE(progress.GetDialog(), nullptr);
    }

    // Made ahead of the first loop it stays hidden; each loop shows it as a
    // new one, and a parent that goes first takes it along.
    void aKeptWindowStartsEachLoopAfresh()
    {
        auto* pMain = new QMainWindow;
        pMain->setGeometry(100, 100, 800, 600);
        pMain->show();
        MCWaitProgress progress(pMain);
        progress.Prepare();
        QCOMPARE(progress.GetDialog(), nullptr);
        QVERIFY(pMain->findChild<MCDlgWaitProgress*>() != nullptr);
        QVERIFY(!pMain->findChild<MCDlgWaitProgress*>()->isVisible());
        for (int nLoop = 0; nLoop < 2; ++nLoop) {
            progress.Open();
            MCDlgWaitProgress* pDialog = progress.GetDialog();
            QVERIFY(pDialog != nullptr && pDialog->isVisible());
            QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Please wait..."));
            QCOMPARE(pDialog->m_progress->value(), 0);
            QCOMPARE(pDialog->m_progress->maximum(), 100);
            progress.SetRange(5);
            progress.SetText(QStringLiteral("Opening file 4 from 5..."));
            progress.SetPosition(5);
            progress.Close();
            QCOMPARE(progress.GetDialog(), nullptr);
            QVERIFY(!pDialog->isVisible());
            QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Opening file 4 from 5..."));
        }
        delete pMain;
        progress.Open(); // a new window, without its parent
        QVERIFY(progress.GetDialog() != nullptr);
        progress.Close();
    }

    void showsDuringASeriesLoadAndGoesAway()
    {
        CDicomDir tree;
        QVERIFY(ReadSampleSeries(tree));

        MCWaitProgress progress;
        CHalvoraDoc doc;
        doc.SetProgress(&progress);
        // Timers run while the loader lets events run: each looks at the window.
        QStringList seen;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] {
            if (MCDlgWaitProgress* pDialog = progress.GetDialog(); pDialog && pDialog->isVisible())
                seen << pDialog->findChild<QLabel*>()->text();
        });
        timer.start();
        QVERIFY(doc.LoadSeries(tree, 0, 0, 0));
        timer.stop();
        QCOMPARE(doc.GetFrameCount(), 12u);
        QCOMPARE(progress.GetDialog(), nullptr);
        QVERIFY(seen.contains(QStringLiteral("Opening file 0 from 12...")));
        QVERIFY(seen.contains(QStringLiteral("Opening file 11 from 12...")));
        // The volume build shows it again.
        seen.clear();
        timer.start();
        QVERIFY(doc.BuildVolume());
        timer.stop();
        QVERIFY(seen.contains(QStringLiteral("Processing frame 11 from 12...")));
        QCOMPARE(progress.GetDialog(), nullptr);
    }

    // Keys and clicks given while the progress shows are dropped: neither
    // handled in the middle of the loop nor replayed once it ends. The same
    // input after the loop is handled.
    void inputDuringTheLoopIsDropped()
    {
        InputWindow main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        int& nKeys = main.m_nKeys;
        int& nClicks = main.m_nClicks;
        InputCounter* target = main.m_pTarget;
        // Input as events waiting for the loop to run them.
        auto giveInput = [target] {
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier));
            QCoreApplication::postEvent(
                target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier));
            const QPointF at(50, 50);
            QCoreApplication::postEvent(target,
                new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(target,
                new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier));
        };

        MCWaitProgress progress(&main);
        progress.Open();
        progress.SetRange(3);
        for (int step = 0; step < 3; ++step) {
            giveInput();
            progress.PumpEvents();
        }
        giveInput(); // after the last step, before the window closes
        progress.Close();
        QCoreApplication::processEvents();
        QCOMPARE(nKeys, 0);
        QCOMPARE(nClicks, 0);

        giveInput();
        QTRY_COMPARE(nKeys, 1);
        QTRY_COMPARE(nClicks, 1);
    }

    // With a show delay a loop that ends before it shows no window, and its
    // input is dropped all the same; a loop still running then shows the
    // window with its latest step, and closes it as usual.
    void aDelayedWindowShowsOnlyForLongerLoops()
    {
        InputWindow main;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        int& nKeys = main.m_nKeys;
        InputCounter* target = main.m_pTarget;
        MCWaitProgress progress(&main, 300);
        progress.Prepare();
        auto* pDialog = main.findChild<MCDlgWaitProgress*>();
        QVERIFY(pDialog != nullptr);

        progress.Open();
        progress.SetRange(3);
        for (int step = 0; step < 3; ++step) {
            progress.SetText(QStringLiteral("Opening file %1 from 3...").arg(step));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier));
            progress.SetPosition(step + 1);
            QVERIFY(!pDialog->isVisible());
        }
        progress.Close();
        QCoreApplication::processEvents();
        QVERIFY(!pDialog->isVisible());
        QCOMPARE(nKeys, 0);

        progress.Open();
        progress.SetRange(12);
        progress.SetText(QStringLiteral("Opening file 0 from 12..."));
        progress.SetPosition(1);
        QVERIFY(!pDialog->isVisible());
        QTest::qSleep(350);
        progress.SetText(QStringLiteral("Opening file 7 from 12..."));
        progress.SetPosition(8);
        QVERIFY(pDialog->isVisible());
        QCOMPARE(progress.GetDialog(), pDialog);
        QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Opening file 7 from 12..."));
        QCOMPARE(pDialog->m_progress->maximum(), 12);
        QCOMPARE(pDialog->m_progress->value(), 8);
        QVERIFY((pDialog->frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);
        progress.Close();
        QVERIFY(!pDialog->isVisible());
        QCOMPARE(progress.GetDialog(), nullptr);
    }

    // A loop whose workers give no new step for longer than the show delay (a
    // file that takes long, a group of frames being read) shows the window
    // all the same, with its latest step, while they still work. The workers
    // are held until the window has been seen; a generous alarm lets them go
    // should it never show, so that the test fails instead of hanging.
    void aLoopWaitingForItsWorkersShowsTheWindow_data()
    {
        QTest::addColumn<bool>("bVolume");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("series load") << false << QStringLiteral("^Opening file (0) from 12\\.\\.\\.$");
        QTest::newRow("volume build") << true << QStringLiteral("^Processing frame (\\d+) from 12\\.\\.\\.$");
    }

    void aLoopWaitingForItsWorkersShowsTheWindow()
    {
        QFETCH(bool, bVolume);
        QFETCH(QString, pattern);
        QMainWindow main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        CDicomDir tree;
        QVERIFY(ReadSampleSeries(tree));
        CHalvoraDoc doc;
        doc.GetSeries().SetLoadWorkers(2);
        if (bVolume)
            QVERIFY(doc.LoadSeries(tree, 0, 0, 0));
        MCWaitProgress progress(&main, 300);
        doc.SetProgress(&progress);

        std::mutex mutex;
        std::condition_variable opened;
        bool bOpen = false;
        bool bAlarm = false;
        const auto hold = [&] {
            std::unique_lock lock(mutex);
            if (!opened.wait_for(lock, std::chrono::seconds(20), [&] { return bOpen; }))
                bAlarm = true;
        };
        if (bVolume) {
            doc.SetVolumeFaultHook([&](int64_t nFrame) {
                if (nFrame >= 0)
                    hold();
            });
        } else {
            doc.GetSeries().SetFileReadHook([&](size_t) { hold(); });
        }
        // Timers run while the loop lets events run.
        QString text;
        int nValue = -1;
        int nMaximum = -1;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] {
            MCDlgWaitProgress* pDialog = progress.GetDialog();
            if (!pDialog || !pDialog->isVisible() || !text.isEmpty())
                return;
            text = pDialog->findChild<QLabel*>()->text();
            nValue = pDialog->m_progress->value();
            nMaximum = pDialog->m_progress->maximum();
            {
                const std::lock_guard lock(mutex);
                bOpen = true;
            }
            opened.notify_all();
        });
        timer.start();
        const bool bDone = bVolume ? doc.BuildVolume() : bool(doc.LoadSeries(tree, 0, 0, 0));
        timer.stop();
        QVERIFY(bDone);
        QVERIFY(!bAlarm);
        const QRegularExpressionMatch step = QRegularExpression(pattern).match(text);
        QVERIFY2(step.hasMatch(), qPrintable(text));
        QCOMPARE(nValue, step.captured(1).toInt() + 1);
        QCOMPARE(nMaximum, 12);
        QCOMPARE(progress.GetDialog(), nullptr);
        QCOMPARE(doc.GetFrameCount(), 12u);
    }

private:
    // The file-set tree of the twelve-file sample series.
    static bool ReadSampleSeries(CDicomDir& tree)
    {
        const QString folder = halvora::test::FixtureFile("series/sample/CBCT");
        CFileNames files;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            files.AddUnique(QDir(folder).filePath(name));
        tree.AddFiles(files, QString());
        return tree.GetPatients().size() == 1;
    }

    class InputCounter final : public QWidget {
    public:
        InputCounter(QWidget* parent, int& nKeys, int& nClicks)
            : QWidget(parent)
            , m_nKeys(nKeys)
            , m_nClicks(nClicks)
        {
        }

    protected:
        void keyPressEvent(QKeyEvent* event) override { m_nKeys += event->key() == Qt::Key_D; }
        void mousePressEvent(QMouseEvent*) override { ++m_nClicks; }

    private:
        int& m_nKeys;
        int& m_nClicks;
    };

    // A shown window whose whole area counts the keys and clicks it gets.
    class InputWindow final : public QWidget {
    public:
        InputWindow()
            : m_pTarget(new InputCounter(this, m_nKeys, m_nClicks))
        {
            setGeometry(100, 100, 400, 300);
            m_pTarget->setGeometry(0, 0, 400, 300);
            show();
        }

        int m_nKeys = 0;
        int m_nClicks = 0;
        InputCounter* m_pTarget;
    };
};

QTEST_MAIN(MCDlgWaitProgressTest)
#include "MCDlgWaitProgress_qtest.moc"
