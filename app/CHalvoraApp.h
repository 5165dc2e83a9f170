#pragma once

// The application object: start-up (InitInstance) and shut-down (ExitInstance
// and the destructor) of the program, owner of the user options and the main
// frame, and the handler of the application's own commands (About, Print
// Setup, the open commands). What the study view shows, its zoom policy and
// its text styles live in the view's state (CHalvoraView::State), which the
// tool and visibility commands change.
//
// main() constructs the one CHalvoraApp after the QApplication; theApp points
// to it while it lives.

#include <QObject>
#include <QStringList>

#include <memory>

class CDicomDir;
class CHalvoraDoc;
class CHalvoraView;
class CMainFrame;
class MCAppPrinter;
class MCDocumentBinding;
class MCRenderThread;
class MCWaitProgress;
class MCWidgetPrompt;

class CHalvoraApp : public QObject {
    Q_OBJECT
public:
    CHalvoraApp();
    // Saves the user options when the quit step has not, then deletes them.
    ~CHalvoraApp() override;

    // Builds the options, the main frame and shows it maximised; false to
    // stop the program. Arguments: the command line without the program name
    // (a file named there loads no series).
    bool InitInstance(const QStringList& arguments = {});
    // The exit step; returns the exit code to pass on.
    int ExitInstance(int nExitCode);

    // Copies the two text styles of the user options into the view's state.
    void CopyFontSettings();
    // Runs the About box.
    void OnAppAbout();

    CMainFrame* GetMainWnd() const { return m_pMainFrame.get(); }
    // The single document and the study view (null before InitInstance).
    CHalvoraDoc* GetDocument() const { return m_pDocument.get(); }
    CHalvoraView* GetView() const { return m_pView; }

    // Writes the user options to the profile (run when the application is about to quit).
    void SaveUserOptions();

    // Tests replace the prompt service before InitInstance (not owned).
    void SetPrompt(MCWidgetPrompt* prompt);
    // Whether InitInstance has the load workers started once the main window
    // is first on the screen (the default), or the first load starts them
    // (benchmarks compare the two; benchmarks only).
    void SetLoadWorkersAtStart(bool bAtStart) { m_bLoadWorkersAtStart = bAtStart; }

    // ---- opening studies (FileOpenCommands.cpp) ------------------------------
    // "Working Folder" of section "Settings"; the home folder with '/' when unset.
    static QString GetWorkingFolder();
    // Where the file and folder choosers start: the working folder when it is
    // an existing folder other than the file-system root, else the home folder.
    static QString GetStartFolder();

    // File > Open File(s)..., Open DICOMDIR..., Open DICOM CD-ROM..., New
    // DICOMDIR... (which proposes the folder of the series on the screen).
    void OnFileOpen();
    void OnOpenDicomdir();
    void OnOpenCdrom();
    void OnCreateDicomdir();

    // Reads a DICOMDIR and runs the series selection on its file set;
    // "Invalid DICOMDIR file.      " when it is none.
    void OpenDicomdirFile(const QString& strPath);
    // Searches the folder (and, with bRecurse, its sub-folders depth first, in
    // the order the file system lists them) for a file named DICOMDIR in any
    // letter case and opens the first one found. Symbolic links are not
    // followed, only regular files are opened, a folder is entered once, and
    // the process's working directory never changes. True when one was found.
    bool FindDicomdir(const QString& strFolder, bool bRecurse);
    // Builds the file set of the folder and writes its DICOMDIR into the folder
    // or, with bOneLevelUp, into its parent. 1 written, 0 not written (nothing
    // on disk changed), -2 when the folder holds no readable DICOM image.
    // *pBackupName: the name a DICOMDIR it replaced was kept under
    // ("DICOMDIR.old", or a numbered one when that is taken), empty for none;
    // *pWrittenPath: the DICOMDIR written; *pError: why it was not written.
    int BuildDicomdir(const QString& strFolder, bool bOneLevelUp, bool bIncludeSubfolders,
        QString* pBackupName = nullptr, QString* pWrittenPath = nullptr, QString* pError = nullptr);

    // Runs the series selection dialog on a file set (the caller keeps it).
    void RunSeriesSelection(CDicomDir& dir);
    // What "Open Series" does: the document loads the series.
    void LoadSeries(CDicomDir& dir, int nPatient, int nStudy, int nSeries);

private:
    void RegisterAppCommands();
    // Finishes what saves into files cut short left (RecoverInterruptedWrites,
    // once at start) and names to the user each file that has changed since,
    // and each that another program holds (tried again at the next start),
    // with the copy of its old content.
    void TellOfInterruptedSaves();
    // The mouse-tool, visibility and zoom-policy commands (ToolCommands.cpp).
    void RegisterToolCommands();
    // The application's printer and File > Print, Print Preview (PrintCommands.cpp).
    void RegisterPrintCommands();
    void ReleasePrinter();

    std::unique_ptr<MCWidgetPrompt> m_pOwnPrompt;
    MCWidgetPrompt* m_pPrompt = nullptr;
    std::unique_ptr<CHalvoraDoc> m_pDocument;
    std::unique_ptr<MCWaitProgress> m_pProgress;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::shared_ptr<MCRenderThread> m_pRender3D; // runs while the program does
    CHalvoraView* m_pView = nullptr; // the main frame's child
    std::unique_ptr<MCDocumentBinding> m_pBinding;
    std::unique_ptr<MCAppPrinter> m_pPrinter;
    bool m_bOptionsSaved = false;
    bool m_bLoadWorkersAtStart = true;
};

// The one application object while it lives; null before and after.
extern CHalvoraApp* theApp;

// Dispatches every event waiting in the calling thread's queue; returns 0.
int PumpMessages();

// The default printer's name (at most 31 characters), "Failed" when there is none.
QString GetDefaultPrinterName();
