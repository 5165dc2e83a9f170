#pragma once

// The one service through which the program talks to the user: message boxes
// with their icon and buttons, opening a document or link with the desktop, and
// choosing files and folders.
// Code below the application calls UserPrompt(); the application installs its
// widget implementation at start-up, and tests install a recorder that answers
// and keeps the exact texts.

#include "platform/PlatformTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// One item of a popup menu; id 0 is a separator. The prompt is what the
// status bar says of the item while it is highlighted.
struct MPopupItem {
    int m_nId = 0;
    QString m_strText;
    bool m_bEnabled = true;
    QString m_strPrompt;
};

// A font as the font dialog takes and gives it: the character height in
// negative pixels (FontUnits.h), the weight from 1 to 1000 (400 normal, 700
// bold), italic, underline and the face name.
struct MPromptFont {
    int32_t m_nHeight = 0;
    int32_t m_nWeight = 400;
    bool m_bItalic = false;
    bool m_bUnderline = false;
    QString m_strFaceName;
};

// The sixteen custom colours a colour dialog offers (COLORREF values).
using MCustomColors = std::array<MColorRef, 16>;

enum class MPromptIcon { None, Information, Warning, Error, Question };

enum class MPromptButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Answers, numbered as the desktop platform's message box numbers them.
enum MPromptResult : int {
    kPromptOk = 1,
    kPromptCancel = 2,
    kPromptYes = 6,
    kPromptNo = 7,
};

// What the save choosers ask before a file is replaced, in the words of the
// file dialog they run (%1: the file's name).
inline constexpr char kReplaceFileQuestion[] = "%1 already exists.\nDo you want to replace it?";

class MCUserPrompt {
public:
    virtual ~MCUserPrompt() = default;

    // Shows text in a message box; returns the button chosen.
    virtual int MessageBox(const QString& text, const QString& caption, MPromptIcon icon,
        MPromptButtons buttons = MPromptButtons::Ok)
        = 0;
    // Opens a URL (file, mailto:, http:) with the desktop's handler; false when
    // no handler took it.
    virtual bool OpenUrl(const QString& url) = 0;

    // Lets the user choose existing files to open (several when bMultiple),
    // starting in strFolder and offering strFilter (e.g. "All Files (*)";
    // several filters separated by ";;"). Empty when cancelled. Without a
    // desktop (the default here) nothing is chosen.
    virtual QStringList ChooseFilesToOpen(
        const QString& strCaption, const QString& strFolder, const QString& strFilter, bool bMultiple);
    // Lets the user choose a folder, starting at strFolder; empty when cancelled.
    virtual QString ChooseFolder(const QString& strCaption, const QString& strFolder);
    // Lets the user choose a file to write, proposing strName in strFolder (none
    // when empty) with the filter text strFilter ("Description|patterns|...||",
    // patterns separated by ";") and a quality 1..100 that starts at nQuality
    // and holds the user's choice afterwards. A name typed without extension
    // gets "bmp" before the chooser asks about overwriting. Empty when
    // cancelled (the default here).
    virtual QString ChooseFileToSave(
        const QString& strName, const QString& strFolder, const QString& strFilter, int& nQuality);
    // Lets the user choose a file to write, starting with strPath (folder and
    // proposed name) and offering strFilter. A name typed without extension
    // gets strDefaultSuffix (none when empty) before the chooser asks about
    // overwriting, so the name chosen is the name asked about: the caller
    // writes it as it is. Asks before overwriting an existing file. Empty when
    // cancelled (and, without a desktop, always).
    virtual QString ChooseTextFileToSave(const QString& strCaption, const QString& strPath,
        const QString& strFilter, const QString& strDefaultSuffix);
    // Shows a popup menu at a global screen position, each item's prompt in
    // the status bar while it is highlighted; returns the id of the item
    // chosen, 0 when none (and, without a desktop, always).
    virtual int TrackPopupMenu(const QList<MPopupItem>& items, MPoint screenPos);
    // Lets the user choose a colour, starting at crColor, in the full colour
    // dialog with the custom colours, which keep what the user did to them
    // whether the dialog ends with OK or not. True, with the colour, on OK;
    // without a desktop nothing is chosen.
    virtual bool ChooseColor(MColorRef& crColor, MCustomColors& customColors);
    // Lets the user choose a screen font (no effects), starting at font; true,
    // with the choice, on OK; without a desktop nothing is chosen.
    virtual bool ChooseFont(MPromptFont& font);
};

// The installed service. Without one, messages go to the warning log and are
// answered with Cancel (or No), and nothing is opened.
MCUserPrompt& UserPrompt();
// Installs a service (not owned); null restores the logging fallback.
void SetUserPrompt(MCUserPrompt* prompt);

struct MSaveResult;

// What a save the user started tells when it did not simply succeed. Not
// saved: the command's own first line (strFailed, as "The file could not be
// created    "), then the reason on a line of its own. Saved, but its folder
// could not be flushed to the disk: the file (strPath, as PrintableName shows
// it), then the warning on a line of its own.
QString SaveFailureText(const QString& strFailed, const QString& strReason);
QString SaveWarningText(const QString& strPath, const QString& strWarning);
// Tells the user so through the installed service: a failure with the error
// icon, the warning with the warning icon, nothing for a plain success.
// Whether the file holds what was saved.
bool TellSaveResult(const MSaveResult& result, const QString& strFailed, const QString& strPath,
    const QString& strCaption = QString());
