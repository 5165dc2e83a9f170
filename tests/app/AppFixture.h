#pragma once

// What every application test starts from: an empty settings folder of its
// own in which the profile lives at its usual place (and the user's state
// folder, for the private copies of saves), and a recording prompt
// installed as the program's prompt service; on request the application
// itself, started as main() starts it.
//
// Call SetUp from init() (or initTestCase() for one application shared by
// every case) and TearDown from the matching clean-up.

#include "ShellFakes.h"

#include "app/CHalvoraApp.h"
#include "app/CMainFrame.h"
#include "app/MCDlgOpenSeries.h"
#include "app/MCTreeDicomDir.h"
#include "platform/Profile.h"
#include "view/CommandIds.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class AppFixture {
public:
    // A new empty settings folder and a fresh prompt, installed; false when
    // the folder cannot be made.
    bool SetUp()
    {
        TearDown();
        m_pDir = std::make_unique<QTemporaryDir>();
        if (!m_pDir->isValid())
            return false;
        MProfile::SetFileForTesting({});
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_pDir->path());
        // The state folder (private copies of saves) is the test's own too.
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome()));
        m_prompt = RecordingPrompt();
        SetWidgetPrompt(&m_prompt);
        return true;
    }

    // The application goes first (it saves its options into the folder), then
    // the prompt and the folder.
    void TearDown()
    {
        m_pApp.reset();
        SetWidgetPrompt(nullptr);
        m_pDir.reset();
    }

    // The application object with the prompt, not yet started.
    CHalvoraApp* CreateApp()
    {
        m_pApp = std::make_unique<CHalvoraApp>();
        m_pApp->SetPrompt(&m_prompt);
        return m_pApp.get();
    }

    // The application started (InitInstance) with its main window shown and
    // exposed; null when either fails.
    CHalvoraApp* StartApp(const QStringList& arguments = {})
    {
        CreateApp();
        if (!m_pApp->InitInstance(arguments) || !QTest::qWaitForWindowExposed(m_pApp->GetMainWnd()))
            return nullptr;
        return m_pApp.get();
    }

    // File > Open DICOMDIR... on the started application with the DICOMDIR
    // chosen, then "Open Series" on the one series whose label starts with
    // strSeries. False when the command did not run or no such series was shown.
    bool OpenSeriesOfDicomdir(
        const QString& strDicomdir, const QString& strSeries = QStringLiteral("Series 1:"))
    {
        return OpenSeries(kCmdOpenDicomdir, {strDicomdir}, strSeries, Qt::MatchStartsWith);
    }
    // The same through File > Open File(s)... with these files chosen.
    bool OpenSeriesOfFiles(
        const QStringList& files, const QString& strSeries, Qt::MatchFlags match = Qt::MatchStartsWith)
    {
        return OpenSeries(kCmdFileOpen, files, strSeries, match);
    }

    CHalvoraApp* App() const { return m_pApp.get(); }
    CMainFrame* Frame() const { return m_pApp ? m_pApp->GetMainWnd() : nullptr; }
    // Hands the application over (the caller then destroys it).
    std::unique_ptr<CHalvoraApp> TakeApp() { return std::move(m_pApp); }

    QString SettingsDir() const { return m_pDir ? m_pDir->path() + QLatin1Char('/') : QString(); }
    // $XDG_STATE_HOME while the test runs.
    QString StateHome() const { return SettingsDir() + QStringLiteral("state"); }
    // The INI file the profile is kept in.
    QString ProfilePath() const { return SettingsDir() + QStringLiteral("Kelvanite/Halvora.ini"); }

    RecordingPrompt m_prompt;

private:
    bool OpenSeries(int nCommand, const QStringList& files, const QString& strSeries, Qt::MatchFlags match)
    {
        if (!Frame())
            return false;
        bool bChosen = false;
        m_prompt.m_fileAnswers = {files};
        m_prompt.m_onDialog = [&bChosen, strSeries, match](QDialog& dialog) {
            auto* pSeries = qobject_cast<MCDlgOpenSeries*>(&dialog);
            if (!pSeries)
                return;
            const QList<QTreeWidgetItem*> items
                = pSeries->GetTree()->findItems(strSeries, match | Qt::MatchRecursive);
            if (items.size() != 1)
                return;
            pSeries->GetTree()->setCurrentItem(items.first());
            bChosen = pSeries->GetOpenButton()->isEnabled();
            pSeries->GetOpenButton()->click();
        };
        const bool bRan = Frame()->Commands().Execute(nCommand);
        m_prompt.m_onDialog = {};
        // As the user meets the window: the information bar has taken the
        // height of the series' line and the view, resized by it, has been
        // fitted again (a posted command after its resize).
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        return bRan && bChosen;
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<CHalvoraApp> m_pApp;
};
