#include "app/CHalvoraApp.h"

#include "app/CMainFrame.h"
#include "app/MC3DPaneFactory.h"
#include "app/MCDlgAbout.h"
#include "app/MCDocumentBinding.h"
#include "app/MCWidgetPrompt.h"
#include "app/MakerInfo.h"
#include "inspect/MCDlgListTags.h"
#include "inspect/MCInspectDialogs.h"
#include "output/MCAppPrinter.h"
#include "platform/FileSaving.h"
#include "platform/InterruptedWrites.h"
#include "platform/MCUserOptions.h"
#include "study/CHalvoraDoc.h"
#include "view/CHalvoraView.h"
#include "view/CommandIds.h"
#include "view/MCDlgAddAnnotation.h"
#include "view/MCDlgWaitProgress.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <clocale>

CHalvoraApp* theApp = nullptr;

namespace {

const char kOptionsAllocationError[] = "Memory allocation error in user options    ";
// %1: a line for each file, "<file> (old content: <copy>)".
const char kSavesCutShort[]
    = "A save was cut short and the file has changed since, so its old content was not put back:\n%1";
const char kKeptCopy[] = "%1 (old content: %2)";
// %1: as above, for each file another program holds.
const char kSavesHeld[] = "A save was cut short and the file is still being written or held by another "
                          "program, so its old content has not been put back; this is tried again at the "
                          "next start:\n%1";
// %1: as above, for each file on a file system that cannot tell it from a
// new file in its place.
const char kSavesUnproven[]
    = "A save was cut short and the file system cannot tell whether the file is still the one it wrote "
      "into, so its old content was not put back:\n%1";
// %1: a line for each file whose old content could not be written back,
// "<file> (old content: <copy>): <reason>".
const char kSavesNotPutBack[]
    = "A save was cut short and the old content could not be put back into the file; "
      "this is tried again at the next start:\n%1";
const char kNotPutBack[] = "%1 (old content: %2): %3";

// "From Header..." of the annotation dialog: the DICOM Tags dialog on the
// document as the View > DICOM Header command opens it, preset to the linked element.
bool PickHeaderTag(QWidget* pMainWnd, CHalvoraDoc& doc, MTagPick& pick)
{
    MCDlgListTags dialog(pMainWnd, &doc);
    dialog.m_strTitle = doc.GetPathName();
    dialog.m_nGroup = pick.m_nGroup;
    dialog.m_nElement = pick.m_nElement;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    pick = {dialog.m_nGroup, dialog.m_nElement, dialog.m_strValue};
    return true;
}

// Calls back once, after the first exposure of a window has been painted and
// put on the screen (the events posted meanwhile run after that); goes with
// the window.
class AfterFirstExposure final : public QObject {
public:
    AfterFirstExposure(QWindow* pWindow, std::function<void()> call)
        : QObject(pWindow)
        , m_call(std::move(call))
    {
        if (pWindow->isExposed())
            CallSoon();
        else
            pWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            CallSoon();
        }
        return false;
    }

private:
    void CallSoon()
    {
        QTimer::singleShot(0, this, [this] {
            m_call();
            deleteLater();
        });
    }

    std::function<void()> m_call;
};

} // namespace

CHalvoraApp::CHalvoraApp()
{
    theApp = this;
}

CHalvoraApp::~CHalvoraApp()
{
    // Unlinked first; the frame then deletes the view, and the document goes last.
    m_pBinding.reset();
    m_pMainFrame.reset();
    m_pView = nullptr;
    // The 3D windows are gone: the render thread lets their objects go and ends.
    m_pRender3D.reset();
    MCDlgAddAnnotation::SetTagPicker({});
    m_pDocument.reset();
    m_pProgress.reset();
    ReleasePrinter();
    DestroyUserOptions(!m_bOptionsSaved);
    SetWidgetPrompt(nullptr);
    if (theApp == this)
        theApp = nullptr;
}

void CHalvoraApp::SetPrompt(MCWidgetPrompt* prompt)
{
    m_pPrompt = prompt;
    SetWidgetPrompt(prompt);
}

bool CHalvoraApp::InitInstance(const QStringList& arguments)
{
    // Qt has set the C library's locale from the environment; numbers are
    // always read and written the C way.
    std::setlocale(LC_NUMERIC, "C");

    if (!m_pPrompt) {
        m_pOwnPrompt = std::make_unique<MCQtPrompt>();
        SetPrompt(m_pOwnPrompt.get());
    }

    // Every profile value lives under "Kelvanite", then the application title.
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvanite"));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppTitle));

    if (!CreateUserOptions()) {
        WidgetPrompt().MessageBox(
            QString::fromLatin1(kOptionsAllocationError), QString::fromLatin1(kAppTitle), MPromptIcon::Error);
        return false;
    }
    // The options are written back when the application is about to quit,
    // while every window still exists.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CHalvoraApp::SaveUserOptions, Qt::UniqueConnection);

    m_pMainFrame = std::make_unique<CMainFrame>();
    // The document with its progress window, and the study view in the frame.
    m_pDocument = std::make_unique<CHalvoraDoc>(UserOptions());
    // A loop that ends within half a second (a series read from the page
    // cache) shows no progress window; a longer one shows it from then on.
    constexpr int kProgressShowDelayMs = 500;
    m_pProgress = std::make_unique<MCWaitProgress>(m_pMainFrame.get(), kProgressShowDelayMs);
    m_pDocument->SetProgress(m_pProgress.get());
    m_pDocument->SetVolumeMemoryNeed(Get3DMemoryNeed);
    m_pView = new CHalvoraView;
    // The view's dialogs go through the prompt service, so tests never block.
    m_pView->SetDialogRunner([](QDialog& dialog) { return WidgetPrompt().ExecDialog(dialog); });
    m_pView->Pane3D().Set3DPaneFactory(Make3DPane);
    CopyFontSettings();
    m_pBinding = std::make_unique<MCDocumentBinding>(*m_pMainFrame, *m_pDocument, *m_pView);
    RegisterAppCommands();

    // A file named on the command line opens the empty document only: the
    // document reads no file of its own, so no series is loaded from it.
    Q_UNUSED(arguments);

    // The 3D pane's renderer gets ready while the program waits for a series.
    m_pRender3D = Start3DRendering();
    // So does the progress window.
    m_pProgress->Prepare();
    // Without a window manager a maximised window keeps its own size: give it the screen first.
    if (const QScreen* screen = m_pMainFrame->screen())
        m_pMainFrame->setGeometry(screen->availableGeometry());
    m_pMainFrame->showMaximized();
    // The threads that read a series' files start once the window is on the
    // screen, and each makes its memory for data sets ready on its own: the
    // first window waits for neither, the first series opened for neither.
    if (m_bLoadWorkersAtStart && m_pMainFrame->windowHandle() != nullptr)
        new AfterFirstExposure(m_pMainFrame->windowHandle(), [this] {
            if (m_pDocument)
                m_pDocument->GetSeries().PrepareLoadWorkers();
        });
    TellOfInterruptedSaves();
    return true;
}

void CHalvoraApp::TellOfInterruptedSaves()
{
    // What saves cut short left is finished now; a file that has changed
    // since keeps its content, and the user learns where its old one is.
    QStringList changed;
    QStringList held;
    QStringList unproven;
    QStringList notPutBack;
    for (const MKeptCopy& kept : RecoverInterruptedWrites(true)) {
        const QString strFile = PrintableName(kept.strFile);
        const QString strCopy = PrintableName(kept.strCopy);
        const QString strLine = QString::fromLatin1(kKeptCopy).arg(strFile, strCopy);
        if (!kept.strFailure.isEmpty())
            notPutBack << QString::fromLatin1(kNotPutBack).arg(strFile, strCopy, kept.strFailure);
        else if (kept.bUnproven)
            unproven << strLine;
        else
            (kept.bHeld ? held : changed) << strLine;
    }
    QStringList paragraphs;
    if (!changed.isEmpty())
        paragraphs << QString::fromLatin1(kSavesCutShort).arg(changed.join(QLatin1Char('\n')));
    if (!unproven.isEmpty())
        paragraphs << QString::fromLatin1(kSavesUnproven).arg(unproven.join(QLatin1Char('\n')));
    if (!held.isEmpty())
        paragraphs << QString::fromLatin1(kSavesHeld).arg(held.join(QLatin1Char('\n')));
    if (!notPutBack.isEmpty())
        paragraphs << QString::fromLatin1(kSavesNotPutBack).arg(notPutBack.join(QLatin1Char('\n')));
    if (!paragraphs.isEmpty())
        WidgetPrompt().MessageBox(
            paragraphs.join(QStringLiteral("\n\n")), QString::fromLatin1(kAppTitle), MPromptIcon::Warning);
}

int CHalvoraApp::ExitInstance(int nExitCode)
{
    return nExitCode;
}

void CHalvoraApp::SaveUserOptions()
{
    if (g_userOptions) {
        g_userOptions->Save();
        m_bOptionsSaved = true;
    }
}

void CHalvoraApp::CopyFontSettings()
{
    if (m_pView)
        m_pView->State().CopyFontSettings(UserOptions());
}

void CHalvoraApp::RegisterAppCommands()
{
    MCCommandTable& commands = m_pMainFrame->Commands();
    commands.SetHandler(kCmdAppAbout, [this] { OnAppAbout(); });
    commands.SetHandler(kCmdFileOpen, [this] { OnFileOpen(); });
    commands.SetHandler(kCmdOpenDicomdir, [this] { OnOpenDicomdir(); });
    commands.SetHandler(kCmdOpenCdrom, [this] { OnOpenCdrom(); });
    commands.SetHandler(kCmdCreateDicomdir, [this] { OnCreateDicomdir(); });
    // The header viewer's dialogs run through the prompt service like the shell's own.
    SetInspectDialogRunner([](QDialog& dialog) { return WidgetPrompt().ExecDialog(dialog); });
    MCDlgAddAnnotation::SetTagPicker(
        [this](CHalvoraDoc& doc, MTagPick& pick) { return PickHeaderTag(m_pMainFrame.get(), doc, pick); });
    RegisterToolCommands();
    RegisterPrintCommands();
    m_pMainFrame->UpdateCommandUI();
}

void CHalvoraApp::OnAppAbout()
{
    MCDlgAbout dialog(m_pMainFrame.get());
    WidgetPrompt().ExecDialog(dialog);
}

int PumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

QString GetDefaultPrinterName()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull() || printer.printerName().isEmpty())
        return QStringLiteral("Failed");
    // The name field of the printer settings holds 32 characters with the terminator.
    return printer.printerName().left(31);
}
