/*
 * Supplies the fallback prompt service, which logs each request as a warning and answers like a
 * user who declined. It also supplies the base-class choosers that choose nothing, and the
 * accessor that prefers an installed service over that fallback. TellSaveResult builds the message
 * for a save's status and shows it through whichever service is current.
 */
#include "platform/MCUserPrompt.h"

#include "platform/FileSaving.h"

#include <QDebug>

namespace {

// Used while no application has installed its service (module tests, tools).
class MCLogPrompt final : public MCUserPrompt {
public:
    int MessageBox(const QString& text, const QString& caption, MPromptIcon, MPromptButtons buttons) override
    {
        qWarning().noquote() << "message:" << caption << '-' << text;
        // With only Ok the answer is Ok, a yes/no question answers No, and boxes that offer Cancel
        // answer Cancel.
        switch (buttons) {
        case MPromptButtons::Ok:
            return kPromptOk;
        case MPromptButtons::YesNo:
            return kPromptNo;
        case MPromptButtons::OkCancel:
        case MPromptButtons::YesNoCancel:
            break;
        }
        return kPromptCancel;
    }
    bool OpenUrl(const QString& url) override
    {
        qWarning().noquote() << "not opened:" << url;
        return false;
    }
};

// A static object, so UserPrompt() can return it before any service is installed and after one is
// removed.
MCLogPrompt g_logPrompt;
MCUserPrompt* g_prompt = nullptr;

} // namespace

QStringList MCUserPrompt::ChooseFilesToOpen(const QString& strCaption, const QString&, const QString&, bool)
{
    qWarning().noquote() << "no file chosen:" << strCaption;
    return {};
}

QString MCUserPrompt::ChooseFolder(const QString& strCaption, const QString&)
{
    qWarning().noquote() << "no folder chosen:" << strCaption;
    return {};
}

QString MCUserPrompt::ChooseFileToSave(const QString& strName, const QString&, const QString&, int&)
{
    qWarning().noquote() << "no file chosen to save:" << strName;
    return {};
}

QString MCUserPrompt::ChooseTextFileToSave(
    const QString& strCaption, const QString&, const QString&, const QString&)
{
    qWarning().noquote() << "no file chosen:" << strCaption;
    return {};
}

MCUserPrompt& UserPrompt()
{
    // The installed service is not owned and must outlive its installation.
    return g_prompt ? *g_prompt : g_logPrompt;
}

void SetUserPrompt(MCUserPrompt* prompt)
{
    g_prompt = prompt;
}

int MCUserPrompt::TrackPopupMenu(const QList<MPopupItem>&, MPoint)
{
    return 0;
}

bool MCUserPrompt::ChooseColor(MColorRef&, MCustomColors&)
{
    return false;
}

bool MCUserPrompt::ChooseFont(MPromptFont&)
{
    return false;
}

QString SaveFailureText(const QString& strFailed, const QString& strReason)
{
    return strFailed + QLatin1Char('\n') + strReason;
}

QString SaveWarningText(const QString& strPath, const QString& strWarning)
{
    return PrintableName(strPath) + QLatin1Char('\n') + strWarning;
}

bool TellSaveResult(
    const MSaveResult& result, const QString& strFailed, const QString& strPath, const QString& strCaption)
{
    switch (result.status) {
    case MSaveStatus::kSaved:
        break;
    case MSaveStatus::kFolderNotFlushed:
        UserPrompt().MessageBox(SaveWarningText(strPath, result.strReason), strCaption, MPromptIcon::Warning);
        break;
    case MSaveStatus::kFailed:
        UserPrompt().MessageBox(SaveFailureText(strFailed, result.strReason), strCaption, MPromptIcon::Error);
        break;
    }
    // The message is shown first, whatever the status; the return value comes from
    // result.IsInPlace(), not from this switch.
    return result.IsInPlace();
}
