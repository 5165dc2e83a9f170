#pragma once

// The application object: start-up (InitInstance) and shut-down (ExitInstance
// and the destructor) of the program, owner of the user options and the main
// frame, and the handler of the application's own commands (About, Print
// Setup, the open commands). The shared view state (visibility flags, mouse
// tool, zoom mode and policy, text styles) lives in MCAppState, which the
// modules below the application read without a running main window; State()
// is that object.
//
// main() constructs the one CHalvoraApp after the QApplication; theApp points
// to it while it lives.

#include "platform/MCAppState.h"

#include <QObject>
#include <QStringList>

#include <memory>

class CMainFrame;
class MCWidgetPrompt;

class CHalvoraApp : public QObject {
    Q_OBJECT
public:
    // Start values of the shared state: all five visibility flags on, the
    // panoramic-line tool with zoom mode in/out, the fit-always zoom policy,
    // empty text styles.
    CHalvoraApp();
    // Saves the user options when the quit step has not, then deletes them.
    ~CHalvoraApp() override;

    // Builds the options, the main frame and shows it maximised; false to
    // stop the program. Arguments: the command line without the program name
    // (a file named there loads no series).
    bool InitInstance(const QStringList& arguments = {});
    // The exit step; returns the exit code to pass on.
    int ExitInstance(int nExitCode);

    // Copies the two text styles of the user options into the shared state.
    void CopyFontSettings();
    // Runs the About box.
    void OnAppAbout();

    MCAppState& State() { return AppState(); }
    CMainFrame* GetMainWnd() const { return m_pMainFrame.get(); }

    // Writes the user options to the profile (run when the application is about to quit).
    void SaveUserOptions();

    // Tests replace the prompt service before InitInstance (not owned).
    void SetPrompt(MCWidgetPrompt* prompt);

private:
    void RegisterAppCommands();

    std::unique_ptr<MCWidgetPrompt> m_pOwnPrompt;
    MCWidgetPrompt* m_pPrompt = nullptr;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    bool m_bOptionsSaved = false;
};

// The one application object while it lives; null before and after.
extern CHalvoraApp* theApp;

// Dispatches every event waiting in the calling thread's queue; returns 0.
int PumpMessages();

// The default printer's name (at most 31 characters), "Failed" when there is none.
QString GetDefaultPrinterName();
