#include "inspect/MCInspectDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QUrl>

#include "platform/MCUserPrompt.h"

namespace {

MInspectDialogRunner& Runner()
{
    static MInspectDialogRunner s_runner;
    return s_runner;
}

} // namespace

int RunInspectDialog(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetInspectDialogRunner(MInspectDialogRunner runner)
{
    Runner() = std::move(runner);
}

void OpenInspectHelp(const QString& strTopic)
{
    const QString strHelp
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html"));
    QUrl url = QUrl::fromLocalFile(strHelp);
    url.setFragment(strTopic);
    UserPrompt().OpenUrl(url.toString());
}
