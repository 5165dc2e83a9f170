/*
 * Builds the path of the HTML help page beside the program and opens it at an anchor through the
 * prompt service. Either failure, a missing file or no browser, is reported in a message box, and
 * false is returned.
 */
#include "platform/HelpPage.h"

#include "platform/MCUserPrompt.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

QString HelpFilePath()
{
    return ProgramFolder() + QStringLiteral("/help/index.html");
}

bool OpenHelpTopic(const QString& strTopic)
{
    const QString strPath = HelpFilePath();
    const QString strCaption = QCoreApplication::applicationName();
    if (!QFileInfo::exists(strPath)) {
        UserPrompt().MessageBox(QStringLiteral("The help file %1 could not be found.").arg(strPath),
            strCaption, MPromptIcon::Error);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(strPath);
    // With an empty topic no fragment is set, so the page opens at its top.
    if (!strTopic.isEmpty())
        url.setFragment(strTopic);
    // The full file URL with its anchor is also shown in the warning, so the user can open it by
    // hand.
    if (UserPrompt().OpenUrl(url.toString()))
        return true;
    // A desktop without a browser (or without xdg-open) shows nothing at all.
    UserPrompt().MessageBox(
        QStringLiteral("The help page could not be shown: no web browser was found to open "
                       "it.\nOpen %1 in a browser of your choice.")
            .arg(url.toString()),
        strCaption, MPromptIcon::Warning);
    return false;
}
