// The progress window of series loading and of the volume build, and the
// user's input while it shows.
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QThread>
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
        QVERIFY(doc.LoadSeries(std::move(tree), 0, 0, 0));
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
        progress.SetText(QStringLiteral("Opening file 1 from 12..."));
        progress.SetPosition(2);
        QVERIFY(pDialog->isVisible());
        QCOMPARE(progress.GetDialog(), pDialog);
        QCOMPARE(pDialog->findChild<QLabel*>()->text(), QStringLiteral("Opening file 1 from 12..."));
        QCOMPARE(pDialog->m_progress->maximum(), 12);
        QCOMPARE(pDialog->m_progress->value(), 2);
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
            QVERIFY(doc.LoadSeries(std::move(tree), 0, 0, 0));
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
        const bool bDone = bVolume ? doc.BuildVolume() : bool(doc.LoadSeries(std::move(tree), 0, 0, 0));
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

    // One file of 16 JPEG 2000 frames whose decodes take 30 ms each on two
    // workers: once the file is read the window counts its frames, "Opening
    // frame k from 16...", its bar at k + 1 of 16, both moving on as the
    // frames are decoded.
    void aMultiFrameFileShowsItsFramesCounted()
    {
        QMainWindow main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        CFileNames files;
        files.AddUnique(halvora::test::FixtureFile("loadmulti/j2k/ONE"));
        CDicomDir tree;
        tree.AddFiles(files, QString());
        MCWaitProgress progress(&main);
        CHalvoraDoc doc;
        doc.SetProgress(&progress);
        doc.GetSeries().SetLoadWorkers(2);
        doc.GetSeries().SetFrameDecodeHook([](size_t, uint32_t) { QThread::msleep(30); });
        // What the window shows at each run of the events, when it changed.
        QStringList seen;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] {
            if (MCDlgWaitProgress* pDialog = progress.GetDialog(); pDialog && pDialog->isVisible()) {
                const QString shown = QStringLiteral("%1 %2/%3")
                                          .arg(pDialog->findChild<QLabel*>()->text())
                                          .arg(pDialog->m_progress->value())
                                          .arg(pDialog->m_progress->maximum());
                if (seen.isEmpty() || seen.last() != shown)
                    seen << shown;
            }
        });
        timer.start();
        QVERIFY(doc.LoadSeries(std::move(tree), 0, 0, 0));
        timer.stop();
        QCOMPARE(doc.GetFrameCount(), 16u);
        QCOMPARE(progress.GetDialog(), nullptr);
        const QRegularExpression frameStep(
            QStringLiteral("^Opening frame (\\d+) from 16\\.\\.\\. (\\d+)/16$"));
        QList<int> frames;
        for (const QString& shown : seen) {
            const QRegularExpressionMatch step = frameStep.match(shown);
            if (!step.hasMatch())
                continue;
            QCOMPARE(step.captured(2).toInt(), step.captured(1).toInt() + 1);
            if (!frames.isEmpty())
                QVERIFY2(step.captured(1).toInt() > frames.last(), qPrintable(seen.join(" | ")));
            frames << step.captured(1).toInt();
        }
        QVERIFY2(frames.size() >= 3, qPrintable(seen.join(" | ")));
    }

    // A window that shows stays half a second at least, and shows only for
    // a loop that, by its pace or its latest step, has that long to go: with
    // a show delay of 0.3 s, a loop two thirds done by then shows none; one
    // barely begun shows it at the delay and keeps it half a second, though
    // it ends 0.1 s later; one whose last step takes long shows it once that
    // step has taken half a second. A series load that ends 0.1 s after the
    // delay (its workers held 70 ms a file) shows no window, or keeps it half
    // a second, whatever the machine's pace.
    void aShownWindowStaysHalfASecond_data()
    {
        QTest::addColumn<QList<int>>("positions"); // of 12, every 10 ms after the first
        QTest::addColumn<int>("firstMs"); // when the second position comes
        QTest::addColumn<int>("waitMs"); // the loop then waits so long for its workers
        QTest::addColumn<int>("shows"); // 1 yes, 0 no, -1 either (a series load)
        QTest::newRow("two thirds done at the delay") << QList<int>{1, 8, 9, 10, 11, 12} << 350 << 0 << 0;
        QTest::newRow("barely begun at the delay") << QList<int>{1, 2, 4, 6, 8, 10, 12} << 350 << 0 << 1;
        QTest::newRow("a long last step") << QList<int>{12} << 0 << 700 << 1;
        QTest::newRow("a series load ending 0.1 s after the delay") << QList<int>{} << 0 << 0 << -1;
    }

    void aShownWindowStaysHalfASecond()
    {
        QFETCH(QList<int>, positions);
        QFETCH(int, firstMs);
        QFETCH(int, waitMs);
        QFETCH(int, shows);
        QMainWindow main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        MCWaitProgress progress(&main, 300);
        progress.Prepare();
        auto* pDialog = main.findChild<MCDlgWaitProgress*>();
        QVERIFY(pDialog != nullptr);
        ShowWatch watch;
        pDialog->installEventFilter(&watch);

        QElapsedTimer loop;
        loop.start();
        if (shows >= 0) {
            progress.Open();
            progress.SetRange(12);
            for (qsizetype i = 0; i < positions.size(); ++i) {
                if (i == 1)
                    QTest::qSleep(firstMs);
                else if (i > 1)
                    QTest::qSleep(10);
                progress.SetText(QStringLiteral("Opening file %1 from 12...").arg(positions[i] - 1));
                progress.SetPosition(positions[i]);
            }
            while (loop.elapsed() < waitMs) {
                QTest::qSleep(5);
                progress.Wait();
            }
            progress.Close();
        } else {
            CDicomDir tree;
            QVERIFY(ReadSampleSeries(tree));
            CHalvoraDoc doc;
            doc.GetSeries().SetLoadWorkers(2);
            doc.SetProgress(&progress);
            doc.GetSeries().SetFileReadHook([](size_t) { QThread::msleep(70); });
            QVERIFY(doc.LoadSeries(std::move(tree), 0, 0, 0));
        }
        const qint64 nEnded = loop.elapsed();
        QVERIFY(!pDialog->isVisible());
        QCOMPARE(watch.m_hidden.size(), watch.m_shown.size());
        QVERIFY(watch.m_shown.size() <= 1);
        const QString times = QStringLiteral("shown at %1 ms, for %2 ms; the loop ended at %3 ms")
                                  .arg(watch.m_shown.value(0, -1))
                                  .arg(watch.m_hidden.value(0) - watch.m_shown.value(0))
                                  .arg(nEnded);
        if (shows >= 0)
            QVERIFY2(watch.m_shown.size() == shows, qPrintable(times));
        if (!watch.m_shown.isEmpty()) {
            QVERIFY2(watch.m_shown[0] >= 300, qPrintable(times));
            QVERIFY2(watch.m_hidden[0] - watch.m_shown[0] >= 500, qPrintable(times));
        }
    }

private:
    // When the watched window was shown and hidden, in ms since it was made.
    class ShowWatch final : public QObject {
    public:
        ShowWatch() { m_clock.start(); }
        QList<qint64> m_shown;
        QList<qint64> m_hidden;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                m_shown << m_clock.elapsed();
            else if (event->type() == QEvent::Hide)
                m_hidden << m_clock.elapsed();
            return false;
        }

    private:
        QElapsedTimer m_clock;
    };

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
