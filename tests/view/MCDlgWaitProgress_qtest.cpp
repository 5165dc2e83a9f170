// The progress window of series loading and of the float-volume build.
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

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

    void showsDuringASeriesLoadAndGoesAway()
    {
        using namespace halvora::test;
        const QString folder = FixtureFile("series/sample/CBCT");
        CDicomDir tree;
        CFileNames files;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            files.AddUnique(QDir(folder).filePath(name));
        tree.AddFiles(files, QString());
        QCOMPARE(int(tree.m_patients.size()), 1);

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
};

QTEST_MAIN(MCDlgWaitProgressTest)
#include "MCDlgWaitProgress_qtest.moc"
