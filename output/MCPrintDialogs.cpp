#include "output/MCPrintDialogs.h"

#include "platform/MCUserPrompt.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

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
}

void MCPrintDialog::accept()
{
    // The output file's field, enabled while PDF output is chosen. Before
    // the dialog sets the printer up, so that No leaves it as it was.
    auto* pField = findChild<QLineEdit*>(QStringLiteral("filename"));
    if (pField && pField->isEnabled() && !pField->text().isEmpty()) {
        const QString strTyped = pField->text();
        // The dialog writes a relative name into the home folder, and has
        // asked about it relative to the working folder.
        const QString strPath = QDir::isRelativePath(strTyped) ? QDir::home().filePath(strTyped) : strTyped;
        const QFileInfo file(WithPdfSuffix(strPath));
        const bool bAsked = QFileInfo(strTyped).absoluteFilePath() == file.absoluteFilePath();
        if (!bAsked && file.exists()
            && UserPrompt().MessageBox(QString::fromLatin1(kReplaceFileQuestion).arg(file.fileName()),
                   windowTitle(), MPromptIcon::Warning, MPromptButtons::YesNo)
                != kPromptYes)
            return;
        if (file.filePath() != strPath)
            pField->setText(file.filePath());
    }
    QPrintDialog::accept();
}
