// The application's commands that bring a study in: File > Open File(s)...,
// Open DICOMDIR..., Open DICOM CD-ROM... and New DICOMDIR..., with the working
// folder they share. Each open command builds a file-set tree and runs the
// series selection on it; the document changes only when a series is opened.

#include "app/CHalvoraApp.h"

#include "app/CMainFrame.h"
#include "app/MCDlgCreateDICOMDIR.h"
#include "app/MCDlgOpenCDRom.h"
#include "app/MCDlgOpenSeries.h"
#include "app/MCFileName.h"
#include "app/MCWaitCursor.h"
#include "app/MCWidgetPrompt.h"
#include "app/MakerInfo.h"
#include "imaging/CDicomFile.h"
#include "platform/MCUserOptions.h"
#include "platform/MCUserPrompt.h"
#include "platform/Profile.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/CHalvoraDoc.h"
#include "study/DicomdirWriter.h"
#include "study/FileSetPath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <new>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

const char kSettingsSection[] = "Settings";
const char kWorkingFolderKey[] = "Working Folder";

const char kNothingToDo[] = "Nothing to do.    ";
const char kInvalidDicomdir[] = "Invalid DICOMDIR file.      ";
const char kMemoryError[] = "Memory allocation error.    ";
const char kNoCdrom[] = "CD-Rom drive was not found, or the drive is empty.    ";
const char kNoDicomdirOnCdrom[] = "The CD-Rom does not contain a DICOMDIR file.    ";
const char kCannotCreate[] = "I cannot create the DICOMDIR    ";
// The name a replaced DICOMDIR was kept under stands for "DICOMDIR.old".
const char kCreatedBackedUp[] = "DICOMDIR created successfully.\nOld DICOMDIR has been renemed to %1    ";
const char kCreated[] = "DICOMDIR created successfully.    ";
// %1: why the DICOMDIR replaced could not be kept.
const char kOldNotKept[] = "The old DICOMDIR was replaced without being kept: %1";
// The selected folder's own DICOMDIR could not be kept and taken away when
// the new one went one level up; the reason follows on a line of its own.
const char kOwnDicomdirStays[] = "The DICOMDIR of the selected folder stays where it is:";
// Open File(s) when none of the files is a DICOM image: the number chosen.
const char kNoDicomChosen[] = "None of the %1 chosen files could be read as DICOM.";
const char kNoDicomChosenOne[] = "The chosen file could not be read as DICOM.";

const char kAllFilesFilter[] = "All Files (*)";
const char kDicomdirFilter[] = "DICOMDIR Files (DICOMDIR dicomdir)";

void Message(const char* pszText, MPromptIcon icon)
{
    WidgetPrompt().MessageBox(QString::fromLatin1(pszText), QString::fromLatin1(kAppTitle), icon);
}

QString WithTrailingSlash(const QString& strFolder)
{
    return strFolder.endsWith(QLatin1Char('/')) ? strFolder : strFolder + QLatin1Char('/');
}

bool PathExists(const QString& strPath)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(strPath).constData(), &st) == 0;
}

void WriteWorkingFolder(const QString& strFolder)
{
    if (!strFolder.isEmpty())
        MProfile::WriteString(
            QString::fromLatin1(kSettingsSection), QString::fromLatin1(kWorkingFolderKey), strFolder);
}

// Makes the working folder the process's current folder, as the New DICOMDIR
// dialog starts there; a folder that no longer exists is ignored.
void EnterWorkingFolder()
{
    QDir::setCurrent(CHalvoraApp::GetWorkingFolder());
}

using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

// The path of the first regular file named DICOMDIR (any letter case) in the
// folder (ending in '/') or, with bRecurse, below it, depth first in directory
// order; empty when there is none. Links are not followed; a folder reached
// twice (a bind mount) is searched once.
QString SearchDicomdir(const QString& strFolder, bool bRecurse, VisitedFolders& visited)
{
    const QByteArray folder = QFile::encodeName(strFolder);
    struct stat folderStat { };
    if (::stat(folder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return {};
    if (!visited.insert({folderStat.st_dev, folderStat.st_ino}).second)
        return {};
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return {};
    while (const dirent* pEntry = ::readdir(dir.get())) {
        const QByteArray name(pEntry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString strName = QFile::decodeName(name);
        const QString strPath = strFolder + strName;
        struct stat entryStat { };
        if (::lstat(QFile::encodeName(strPath).constData(), &entryStat) != 0)
            continue;
        if (S_ISDIR(entryStat.st_mode)) {
            if (!bRecurse)
                continue;
            const QString strFound = SearchDicomdir(strPath + QLatin1Char('/'), bRecurse, visited);
            if (!strFound.isEmpty())
                return strFound;
        } else if (S_ISREG(entryStat.st_mode)
            && strName.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0) {
            return strPath;
        }
    }
    return {};
}

} // namespace

QString CHalvoraApp::GetWorkingFolder()
{
    return MProfile::GetString(QString::fromLatin1(kSettingsSection), QString::fromLatin1(kWorkingFolderKey),
        WithTrailingSlash(QDir::homePath()));
}

QString CHalvoraApp::GetStartFolder()
{
    const QString strFolder = GetWorkingFolder();
    const QFileInfo info(strFolder);
    if (strFolder.isEmpty() || !info.isDir() || QDir(strFolder).isRoot())
        return WithTrailingSlash(QDir::homePath());
    return strFolder;
}

void CHalvoraApp::OnFileOpen()
{
    EnterWorkingFolder();
    const QStringList chosen = WidgetPrompt().ChooseFilesToOpen(
        QStringLiteral("Open"), GetStartFolder(), QString::fromLatin1(kAllFilesFilter), true);
    if (chosen.isEmpty())
        return;
    PumpMessages();

    // A DICOMDIR among the chosen files is not an image: it is left out.
    CFileNames names;
    for (const QString& strPath : chosen) {
        if (MCFileName(strPath).GetFileName().compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) != 0)
            names.AddUnique(strPath);
    }
    if (names.empty()) {
        Message(kNothingToDo, MPromptIcon::Error);
        return;
    }
    CDicomDir dir;
    {
        MCWaitCursor wait;
        dir.AddFiles(names, QString());
    }
    WriteWorkingFolder(MCFileName(names.GetAt(0)).GetFolder());
    // Without a single image there is no tree to choose from: that is said.
    if (!dir.HasPatient()) {
        const QString strText = names.size() == 1 ? QString::fromLatin1(kNoDicomChosenOne)
                                                  : QString::fromLatin1(kNoDicomChosen).arg(names.size());
        WidgetPrompt().MessageBox(strText, QString::fromLatin1(kAppTitle), MPromptIcon::Error);
        return;
    }
    RunSeriesSelection(dir);
}

void CHalvoraApp::OnOpenDicomdir()
{
    EnterWorkingFolder();
    const QStringList chosen = WidgetPrompt().ChooseFilesToOpen(
        QStringLiteral("Open"), GetStartFolder(), QString::fromLatin1(kDicomdirFilter), false);
    if (chosen.isEmpty())
        return;
    PumpMessages();
    const QString strPath = chosen.front();
    WriteWorkingFolder(MCFileName(strPath).GetFolder());
    OpenDicomdirFile(strPath);
}

void CHalvoraApp::OpenDicomdirFile(const QString& strPath)
{
    const QString strAbsolute = QFileInfo(strPath).absoluteFilePath();
    std::unique_ptr<CDicomFile> pDicomdir(new (std::nothrow) CDicomFile);
    if (!pDicomdir) {
        Message(kMemoryError, MPromptIcon::Error);
        return;
    }
    CDicomDir dir;
    try {
        bool bRead = false;
        {
            MCWaitCursor wait;
            // Only a regular file is read (a device or a pipe would never end).
            bRead = IsRegularFile(strAbsolute) && pDicomdir->OpenDirectory(strAbsolute);
        }
        if (!bRead || pDicomdir->GetKind() != kDicomKindDirectory) {
            // Records the memory cannot hold are refused before they are read.
            Message(pDicomdir->IsMemoryRefusal() ? kMemoryError : kInvalidDicomdir, MPromptIcon::Error);
            return;
        }
        if (!dir.LoadFromDicomdir(MCFileName(strAbsolute).GetFolder(), *pDicomdir)) {
            // Records the memory cannot hold: the tree was not begun.
            pDicomdir.reset();
            Message(kMemoryError, MPromptIcon::Error);
            return;
        }
    } catch (const std::bad_alloc&) {
        // A directory too large for the memory left ends here, not in the event loop.
        pDicomdir.reset();
        dir.Clear();
        Message(kMemoryError, MPromptIcon::Error);
        return;
    }
    pDicomdir.reset();
    RunSeriesSelection(dir);
}

void CHalvoraApp::OnOpenCdrom()
{
    MCDlgOpenCDRom dialog(m_pMainFrame.get());
    dialog.SetSelection(-1);
    dialog.FindCdromDrives();
    PumpMessages();
    if (dialog.GetDriveCount() == 0) {
        Message(kNoCdrom, MPromptIcon::Information);
        return;
    }
    QString strDrive;
    if (dialog.GetDriveCount() == 1) {
        strDrive = dialog.GetDrive(0);
    } else {
        if (WidgetPrompt().ExecDialog(dialog) != QDialog::Accepted)
            return;
        strDrive = dialog.GetDrive(dialog.GetSelection());
    }
    // The wait cursor also covers the series selection a found DICOMDIR opens.
    MCWaitCursor wait;
    if (strDrive.isEmpty() || !FindDicomdir(strDrive, true))
        Message(kNoDicomdirOnCdrom, MPromptIcon::Information);
}

bool CHalvoraApp::FindDicomdir(const QString& strFolder, bool bRecurse)
{
    if (strFolder.isEmpty())
        return false;
    VisitedFolders visited;
    const QString strFound
        = SearchDicomdir(WithTrailingSlash(QFileInfo(strFolder).absoluteFilePath()), bRecurse, visited);
    if (strFound.isEmpty())
        return false;
    OpenDicomdirFile(strFound);
    return true;
}

int CHalvoraApp::BuildDicomdir(const QString& strFolder, bool bOneLevelUp, bool bIncludeSubfolders,
    QString* pBackupName, QString* pWrittenPath, QString* pError)
{
    if (pBackupName)
        pBackupName->clear();
    const QString strTemplate = UserOptions().m_bUseSeriesTemplate ? GetSeriesTemplateFile() : QString();
    CDicomDir dir;
    {
        MCWaitCursor wait;
        dir.BuildFromFolder(strFolder, bIncludeSubfolders, strTemplate, bOneLevelUp);
    }
    if (!dir.HasPatient())
        return -2;

    // The writer keeps a DICOMDIR it replaces under a free name, or refuses.
    const MCDicomdirWriteResult written = dir.WriteDicomdir();
    if (!written) {
        if (pError)
            *pError = written.GetError();
        return 0;
    }
    // Files the scan found that the DICOMDIR does not list: say which and why.
    if (const QString strNotice = written.GetNotice(); !strNotice.isEmpty())
        WidgetPrompt().MessageBox(strNotice, QString::fromLatin1(kAppTitle), MPromptIcon::Warning);
    // No backup is claimed that was not made.
    if (!written.GetNoBackupReason().isEmpty())
        WidgetPrompt().MessageBox(QString::fromLatin1(kOldNotKept).arg(written.GetNoBackupReason()),
            QString::fromLatin1(kAppTitle), MPromptIcon::Warning);
    // Written, but its folder could not be flushed to the disk.
    if (!written.GetNotFlushedReason().isEmpty())
        WidgetPrompt().MessageBox(
            SaveWarningText(WithTrailingSlash(dir.GetFolder()) + QStringLiteral("DICOMDIR"),
                written.GetNotFlushedReason()),
            QString::fromLatin1(kAppTitle), MPromptIcon::Warning);
    if (pBackupName)
        *pBackupName = written.GetBackupName();
    if (pWrittenPath)
        *pWrittenPath = WithTrailingSlash(dir.GetFolder()) + QStringLiteral("DICOMDIR");
    return 1;
}

void CHalvoraApp::OnCreateDicomdir()
{
    MCDlgCreateDICOMDIR dialog(m_pMainFrame.get());
    // The folder of the series on the screen: the current folder is the
    // working folder as an open command found it, one open behind.
    if (const CDicomFile* pFile = m_pDocument ? m_pDocument->GetCurrentFile() : nullptr;
        pFile && !pFile->GetFolder().isEmpty())
        dialog.SetFolder(pFile->GetFolder());
    if (WidgetPrompt().ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QString strFolder = WithTrailingSlash(dialog.GetFolder());
    const bool bOneLevelUp = dialog.GetDestination() != MCDlgCreateDICOMDIR::kDestinationSelectedFolder;
    QString strBackup;
    QString strWritten;
    QString strError;
    const int nResult = BuildDicomdir(
        strFolder, bOneLevelUp, dialog.GetIncludeSubfolders(), &strBackup, &strWritten, &strError);
    // A new DICOMDIR one level up replaces the selected folder's own as well:
    // that one is kept under a free name there, and only now, with the new
    // one written, taken away. One that cannot be kept stays.
    if (nResult == 1 && bOneLevelUp && PathExists(strFolder + QStringLiteral("DICOMDIR"))) {
        QString strOwnBackup;
        QString strStays;
        if (RetireDicomdir(strFolder, strOwnBackup, strStays)) {
            if (strBackup.isEmpty())
                strBackup = strOwnBackup;
        } else {
            WidgetPrompt().MessageBox(QString::fromLatin1(kOwnDicomdirStays) + QLatin1Char('\n') + strStays,
                QString::fromLatin1(kAppTitle), MPromptIcon::Warning);
        }
    }
    switch (nResult) {
    case -2:
        Message(kNothingToDo, MPromptIcon::Information);
        return;
    case 1:
        break;
    default:
        // The reason follows on a line of its own.
        WidgetPrompt().MessageBox(QString::fromLatin1(kCannotCreate) + QLatin1Char('\n') + strError,
            QString::fromLatin1(kAppTitle), MPromptIcon::Error);
        return;
    }
    if (!strBackup.isEmpty())
        WidgetPrompt().MessageBox(QString::fromLatin1(kCreatedBackedUp).arg(strBackup),
            QString::fromLatin1(kAppTitle), MPromptIcon::Information);
    else if (!dialog.GetOpenAfterCreation())
        Message(kCreated, MPromptIcon::Information);
    if (dialog.GetOpenAfterCreation())
        OpenDicomdirFile(strWritten);
}

void CHalvoraApp::RunSeriesSelection(CDicomDir& dir)
{
    MCDlgOpenSeries dialog(
        &dir, [this](CDicomDir& chosen, int p, int s, int r) { LoadSeries(chosen, p, s, r); },
        m_pMainFrame.get());
    WidgetPrompt().ExecDialog(dialog);
}

void CHalvoraApp::LoadSeries(CDicomDir& dir, int nPatient, int nStudy, int nSeries)
{
    if (!m_pDocument || nPatient < 0 || nStudy < 0 || nSeries < 0)
        return;
    // The wait cursor is gone before the messages of the load are shown; the
    // series selection has no use for whether it loaded.
    MCWaitCursor wait;
    // The series dialog's tree has no use after the load: the document takes it over.
    const MCSeriesLoadResult result
        = m_pDocument->LoadSeries(std::move(dir), uint32_t(nPatient), uint32_t(nStudy), uint32_t(nSeries));
    wait.Restore();
    for (const MCLoadMessage& message : result.GetMessages())
        UserPrompt().MessageBox(message.m_strText, QString(), message.m_icon);
}
