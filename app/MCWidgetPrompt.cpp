#include "app/MCWidgetPrompt.h"

#include "output/MCSaveDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStatusTipEvent>
#include <QUrl>

namespace {

// Used while no prompt is installed: logs, answers No or Cancel, rejects dialogs.
class MCLogWidgetPrompt final : public MCWidgetPrompt {
public:
    int MessageBox(const QString& text, const QString& caption, MPromptIcon, MPromptButtons buttons) override
    {
        qWarning().noquote() << "message:" << caption << '-' << text;
        if (buttons == MPromptButtons::Ok)
            return kPromptOk;
        return buttons == MPromptButtons::YesNo ? kPromptNo : kPromptCancel;
    }
    bool OpenUrl(const QString& url) override
    {
        qWarning().noquote() << "not opened:" << url;
        return false;
    }
    int ExecDialog(QDialog& dialog) override
    {
        qWarning().noquote() << "dialog not shown:" << dialog.windowTitle();
        return QDialog::Rejected;
    }
};

MCLogWidgetPrompt g_logWidgetPrompt;
MCWidgetPrompt* g_widgetPrompt = nullptr;

QMessageBox::Icon ToQtIcon(MPromptIcon icon)
{
    switch (icon) {
    case MPromptIcon::Information:
        return QMessageBox::Information;
    case MPromptIcon::Warning:
        return QMessageBox::Warning;
    case MPromptIcon::Error:
        return QMessageBox::Critical;
    case MPromptIcon::Question:
        return QMessageBox::Question;
    case MPromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A message box grows with its text: a long list (the files left out of a
// DICOMDIR, say) would push its buttons off the screen. Beyond this many lines
// the box shows the first ones and keeps the whole text, scrollable and
// selectable, under "Show Details...".
constexpr qsizetype kMaxMessageLines = 24;

} // namespace

int MCQtPrompt::MessageBox(
    const QString& text, const QString& caption, MPromptIcon icon, MPromptButtons buttons)
{
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    switch (buttons) {
    case MPromptButtons::Ok:
        break;
    case MPromptButtons::OkCancel:
        standard = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MPromptButtons::YesNo:
        standard = QMessageBox::Yes | QMessageBox::No;
        break;
    case MPromptButtons::YesNoCancel:
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    const QString title = caption.isEmpty() ? QApplication::applicationName() : caption;
    QMessageBox box(ToQtIcon(icon), title, text, standard, QApplication::activeWindow());
    // A Yes/No question (whether to replace a file) answers No to Enter, as
    // the file dialog's own question does.
    if (buttons == MPromptButtons::YesNo)
        box.setDefaultButton(QMessageBox::No);
    if (const qsizetype nLines = text.count(QLatin1Char('\n')) + 1; nLines > kMaxMessageLines) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        box.setText(lines.first(kMaxMessageLines).join(QLatin1Char('\n'))
            + QStringLiteral("\n... (%1 more lines under Show Details)").arg(nLines - kMaxMessageLines));
        box.setDetailedText(text);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return kPromptYes;
    case QMessageBox::No:
        return kPromptNo;
    case QMessageBox::Ok:
        return kPromptOk;
    default:
        return kPromptCancel;
    }
}

bool MCQtPrompt::OpenUrl(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

QStringList MCQtPrompt::ChooseFilesToOpen(
    const QString& strCaption, const QString& strFolder, const QString& strFilter, bool bMultiple)
{
    QWidget* parent = QApplication::activeWindow();
    if (bMultiple)
        return QFileDialog::getOpenFileNames(parent, strCaption, strFolder, strFilter);
    const QString strPath = QFileDialog::getOpenFileName(parent, strCaption, strFolder, strFilter);
    return strPath.isEmpty() ? QStringList() : QStringList{strPath};
}

QString MCQtPrompt::ChooseFolder(const QString& strCaption, const QString& strFolder)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), strCaption, strFolder,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString MCQtPrompt::ChooseFileToSave(
    const QString& strName, const QString& strFolder, const QString& strFilter, int& nQuality)
{
    MCSaveDialog dialog(strName, strFilter, QApplication::activeWindow());
    dialog.SetQuality(nQuality);
    if (!strFolder.isEmpty()) {
        dialog.setDirectory(strFolder);
        dialog.selectFile(strName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    nQuality = dialog.m_nQuality;
    return dialog.selectedFiles().first();
}

QString MCQtPrompt::ChooseTextFileToSave(const QString& strCaption, const QString& strPath,
    const QString& strFilter, const QString& strDefaultSuffix)
{
    // Qt's dialog asks before it overwrites a file, about the name with the
    // default suffix it adds; a desktop's native dialog may ask about the
    // name as typed and leave the suffix to be added after it.
    QFileDialog dialog(QApplication::activeWindow(), strCaption, strPath, strFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(strDefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

int MCQtPrompt::ExecDialog(QDialog& dialog)
{
    return dialog.exec();
}

MCWidgetPrompt& WidgetPrompt()
{
    return g_widgetPrompt ? *g_widgetPrompt : g_logWidgetPrompt;
}

void SetWidgetPrompt(MCWidgetPrompt* prompt)
{
    g_widgetPrompt = prompt;
    SetUserPrompt(prompt);
}

int MCQtPrompt::TrackPopupMenu(const QList<MPopupItem>& items, MPoint screenPos)
{
    QWidget* pOwner = QApplication::activeWindow();
    QMenu menu(pOwner);
    for (const MPopupItem& item : items) {
        if (item.m_nId == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.m_strText);
        action->setData(item.m_nId);
        action->setEnabled(item.m_bEnabled);
        action->setStatusTip(item.m_strPrompt);
    }
    // A popup is a window of its own, so its items' prompts would stay with
    // it: they are sent to the window it stands over, whose status bar shows
    // them as it shows the menu bar's, until the popup closes.
    if (pOwner) {
        QObject::connect(
            &menu, &QMenu::hovered, &menu, [pOwner](QAction* action) { action->showStatusText(pOwner); });
    }
    const QAction* chosen = menu.exec(QPoint(screenPos.x, screenPos.y));
    if (pOwner) {
        QStatusTipEvent cleared{QString()};
        QCoreApplication::sendEvent(pOwner, &cleared);
    }
    return chosen ? chosen->data().toInt() : 0;
}
