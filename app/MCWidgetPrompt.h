#pragma once

// The application's side of the prompt service: besides message boxes and
// links it runs the shell's modal dialogs, so commands that open a dialog run
// in tests without blocking (a test installs a recorder that answers at once).

#include "platform/MCUserPrompt.h"

#include <QFont>

class QDialog;
class QWidget;

class MCWidgetPrompt : public MCUserPrompt {
public:
    // Runs a dialog modally; returns its result (QDialog::Accepted or Rejected).
    virtual int ExecDialog(QDialog& dialog) = 0;
};

// The widget implementation: QMessageBox, QDesktopServices, QFileDialog and
// QDialog::exec.
class MCQtPrompt final : public MCWidgetPrompt {
public:
    int MessageBox(const QString& text, const QString& caption, MPromptIcon icon,
        MPromptButtons buttons = MPromptButtons::Ok) override;
    bool OpenUrl(const QString& url) override;
    // QFileDialog over the active window.
    QStringList ChooseFilesToOpen(const QString& strCaption, const QString& strFolder,
        const QString& strFilter, bool bMultiple) override;
    QString ChooseFolder(const QString& strCaption, const QString& strFolder) override;
    // MCSaveDialog over the active window.
    QString ChooseFileToSave(
        const QString& strName, const QString& strFolder, const QString& strFilter, int& nQuality) override;
    // QFileDialog's own (not the desktop's) save dialog: it adds the default
    // suffix to the name typed before it asks about overwriting.
    QString ChooseTextFileToSave(const QString& strCaption, const QString& strPath, const QString& strFilter,
        const QString& strDefaultSuffix) override;
    int ExecDialog(QDialog& dialog) override;
    // QMenu::exec at the position.
    int TrackPopupMenu(const QList<MPopupItem>& items, MPoint screenPos) override;
    // QColorDialog and QFontDialog over the active window (MCQtPromptChoices.cpp).
    bool ChooseColor(MColorRef& crColor, MCustomColors& customColors) override;
    bool ChooseFont(MPromptFont& font) override;
};

// The font the font dialog shows for a prompt font at the screen's logical
// pixels per inch, and the prompt font of the dialog's choice.
QFont QFontFromPromptFont(const MPromptFont& font, int nDpi);
MPromptFont PromptFontFromQFont(const QFont& font, int nDpi);

// The installed widget prompt (the application's; a logging stand-in that
// rejects every dialog while none is installed).
MCWidgetPrompt& WidgetPrompt();
// Installs a widget prompt (not owned) and makes it the program's UserPrompt();
// null restores the fallbacks.
void SetWidgetPrompt(MCWidgetPrompt* prompt);
