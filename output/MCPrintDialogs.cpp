#include "output/MCPrintDialogs.h"

#include "platform/MCUserPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A PDF file's name with ".pdf" added when its last part has no extension,
// as the file choosers add their default suffix; a folder stays as it is.
QString WithPdfSuffix(const QString& strPath)
{
    const QFileInfo info(strPath);
    if (info.fileName().isEmpty() || info.fileName().contains(QLatin1Char('.')) || info.isDir())
        return strPath;
    return strPath + QStringLiteral(".pdf");
}

// Whether the printer can write the file, asked of the file system as the
// write will be, without changing anything: an existing regular file is
// opened for writing, a new one made in its folder as a file without a name
// that goes when it is closed (where the file system has none such, the
// folder's permissions decide). Anything but a regular file is refused.
bool CanWriteFile(const QString& strPath)
{
    const QByteArray path = QFile::encodeName(strPath);
    struct stat st { };
    int fd = -1;
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
        fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
        const QByteArray folder = QFile::encodeName(QFileInfo(strPath).absolutePath());
        fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            return ::access(folder.constData(), W_OK | X_OK) == 0;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

MPrintDialogRunner& Runner()
{
    static MPrintDialogRunner s_runner;
    return s_runner;
}

} // namespace

int RunPrintDialog(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetPrintDialogRunner(MPrintDialogRunner runner)
{
    Runner() = std::move(runner);
}

MCPrintDialog::MCPrintDialog(QPrinter* pPrinter, QWidget* pParent)
    : QPrintDialog(pPrinter, pParent)
{
    // Qt's dialog checks its output file when Print is clicked, before
    // accept(): the name as it stands, a relative one in the current folder
    // (a study's read-only folder, say), where nothing is written. The PDF
    // file is checked in accept() instead, as it will be written.
    auto* pButtons = findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (pButtons && disconnect(pButtons, SIGNAL(accepted()), this, SLOT(_q_checkFields())))
        connect(pButtons, &QDialogButtonBox::accepted, this, [this] { OnPrint(); });
}

void MCPrintDialog::OnPrint()
{
    const auto* pField = findChild<QLineEdit*>(QStringLiteral("filename"));
    if ((pField && pField->isEnabled()) || !QMetaObject::invokeMethod(this, "_q_checkFields"))
        accept();
}

void MCPrintDialog::accept()
{
    // The output file's field, enabled while PDF output is chosen. Before
    // the dialog sets the printer up, so that a refusal or No leaves it as it
    // was.
    auto* pField = findChild<QLineEdit*>(QStringLiteral("filename"));
    if (pField && pField->isEnabled()) {
        // The printer writes a relative name into the home folder.
        const QString strTyped = pField->text();
        const QString strPath
            = WithPdfSuffix(QDir::isRelativePath(strTyped) ? QDir::home().filePath(strTyped) : strTyped);
        const QFileInfo file(strPath);
        const auto refuse = [this](const QString& strText) {
            UserPrompt().MessageBox(strText, windowTitle(), MPromptIcon::Warning);
        };
        if (file.isDir()) {
            refuse(tr("%1 is a directory.\nPlease choose a different file name.").arg(strPath));
            return;
        }
        if (!CanWriteFile(strPath)) {
            refuse(tr("File %1 is not writable.\nPlease choose a different file name.").arg(strPath));
            return;
        }
        if (file.exists()
            && UserPrompt().MessageBox(QString::fromLatin1(kReplaceFileQuestion).arg(file.fileName()),
                   windowTitle(), MPromptIcon::Warning, MPromptButtons::YesNo)
                != kPromptYes)
            return;
        pField->setText(strPath);
    }
    QPrintDialog::accept();
}
