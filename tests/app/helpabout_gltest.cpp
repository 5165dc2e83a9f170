// Help > About and Help > Help Topics on a real X server (xvfb), with the
// program's own prompt service: About opens its modal dialog, and Help Topics
// on a desktop without a web browser tells the user so in a message box.

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "view/CommandIds.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Waits in the event loop of a modal window for it to show, hands it to
// inspect, and closes it; the modal call then returns.
void WhenModalShows(std::function<void(QWidget&)> inspect)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        inspect(*modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Accepted);
        else
            modal->close();
    });
    timer->start();
}

} // namespace

class HelpAboutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        // No program that opens links: no xdg-open, no browser on the path.
        qputenv("PATH", QFile::encodeName(m_dir.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        qunsetenv("XDG_CURRENT_DESKTOP");
        m_pApp = std::make_unique<CHalvoraApp>();
        QVERIFY(m_pApp->InitInstance({}));
        QVERIFY(QTest::qWaitForWindowExposed(m_pApp->GetMainWnd()));
    }
    void cleanupTestCase() { m_pApp.reset(); }

    void aboutOpensItsDialog()
    {
        QString title;
        bool bExposed = false;
        QStringList labels;
        WhenModalShows([&](QWidget& modal) {
            title = modal.windowTitle();
            bExposed = QTest::qWaitForWindowExposed(&modal);
            for (const QLabel* label : modal.findChildren<QLabel*>())
                labels << label->text();
        });
        QVERIFY(m_pApp->GetMainWnd()->Commands().Execute(kCmdAppAbout));
        QCOMPARE(title, QStringLiteral("About Halvora"));
        QVERIFY(bExposed);
        QVERIFY(labels.contains(QStringLiteral("Version 1.2.0")));
    }

    void helpTopicsWithoutABrowserSaysSo()
    {
        QString text;
        WhenModalShows([&](QWidget& modal) {
            if (auto* box = qobject_cast<QMessageBox*>(&modal))
                text = box->text();
        });
        QVERIFY(m_pApp->GetMainWnd()->Commands().Execute(kCmdHelpTopics));
        QVERIFY2(text.startsWith(QStringLiteral("The help page could not be shown")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("/help/index.html")));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CHalvoraApp> m_pApp;
};

QTEST_MAIN(HelpAboutTest)
#include "helpabout_gltest.moc"
