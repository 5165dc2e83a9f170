/*
 * Runs Save and Load of a study record file through the user prompt. Saving asks for a path with
 * the kind's filter and extension and a name built from the document's title, then writes the
 * file's encoded contents and reports the result. Loading asks for a file, loads it into the
 * document and shows either the failure's message or the load's notice.
 */
#include "view/StudyFileCommands.h"

#include "platform/FileSaving.h"
#include "platform/MCUserPrompt.h"
#include "study/CHalvoraDoc.h"
#include "study/StudyFile.h"

namespace {

const char kMsgNoMemory[] = "Memory allocation error    ";
const char kMsgCannotCreate[] = "The file could not be created    ";
const char kMsgInvalidType[] = "Invalid file type    ";
const char kMsgPartial[] = "The file contains partial content    ";

void ShowError(const char* pszText)
{
    UserPrompt().MessageBox(QString::fromLatin1(pszText), QString(), MPromptIcon::Error);
}

// The message for how a load ended; null when it went well.
const char* StatusMessage(RecordFileStatus status)
{
    switch (status) {
    case RecordFileStatus::kOk:
        return nullptr;
    case RecordFileStatus::kCannotOpen:
        // A file that cannot be opened gets the same "could not be created" text as a failed save.
        return kMsgCannotCreate;
    case RecordFileStatus::kInvalidType:
        return kMsgInvalidType;
    case RecordFileStatus::kPartial:
        return kMsgPartial;
    case RecordFileStatus::kNoMemory:
        return kMsgNoMemory;
    }
    // This is reached only for a status outside the listed cases, which shows no message.
    return nullptr;
}

} // namespace

void SaveStudyFile(CHalvoraDoc& doc, const MCStudyFile& file)
{
    // When there is nothing to save, no dialog opens.
    if (!file.canSave(doc))
        return;
    const QString path = UserPrompt().ChooseTextFileToSave(QStringLiteral("Save As"),
        RecordFileName(doc.GetTitle(), file.kind), QString::fromLatin1(file.kind.pszFilter),
        QString::fromLatin1(file.kind.pszExtension));
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return;
    // Why a save failed is told below the message; a file saved whose folder
    // could not be flushed is a warning.
    TellSaveResult(SaveFileContents(path, file.encode(doc)), QString::fromLatin1(kMsgCannotCreate), path);
}

bool LoadStudyFile(CHalvoraDoc& doc, const MCStudyFile& file)
{
    const QStringList chosen = UserPrompt().ChooseFilesToOpen(
        QStringLiteral("Open"), QString(), QString::fromLatin1(file.kind.pszFilter), false);
    if (chosen.isEmpty())
        return false;
    // Only the first chosen path is loaded.
    const MCStudyFileLoad result = file.load(doc, chosen.first());
    // On success the load's notice is shown (null shows nothing); otherwise the status's message
    // is shown. Both appear in an error box.
    if (const char* message
        = result.status == RecordFileStatus::kOk ? result.pszNotice : StatusMessage(result.status))
        ShowError(message);
    // The change flag is returned even after a failure, since a partial load may still have
    // changed the document.
    return result.bChanged;
}
