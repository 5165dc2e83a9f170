/*
 * Builds the Customize dialog over the main frame. Its Toolbars page has check boxes that show and
 * hide the frame's toolbars. On its Keyboard page, each category entry carries a list of command
 * ids; FillCommands turns the chosen list into command rows, and ShowCurrentKeys shows the
 * selected command's shortcut. The assign, remove and reset handlers change the QActions of the
 * frame's command table directly and then refresh that display, so every change acts on the frame
 * at once.
 */
#include "app/MCDlgCustomize.h"

#include "app/CMainFrame.h"
#include "app/MainFrameResources.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The command id of each command row is stored under this role and read back by SelectedCommand.
constexpr int kIdRole = Qt::UserRole;

QString PlainMenuText(const char* text)
{
    // Strips mnemonic markers: "&Open..." becomes "Open...".
    return QString::fromUtf8(text).remove(QLatin1Char('&'));
}

// The top-level menus with the commands they hold (sub-menus included), in
// menu order; then "All Commands".
QList<QPair<QString, QList<int>>> Categories(const MCCommandTable& commands)
{
    QList<QPair<QString, QList<int>>> categories;
    // depth counts open popups, and only a popup at depth 0 starts a category. Example: the File
    // popup (depth 0 to 1) starts "File"; its items follow; a sub-menu popup (1 to 2) and its
    // items follow; two ends bring depth back to 0. All of those items land under "File".
    int depth = 0;
    for (const MCMenuEntry& entry : MainMenu()) {
        if (entry.nId == kMenuPopup) {
            if (depth++ == 0)
                categories.append({PlainMenuText(entry.pszText), {}});
        } else if (entry.nId == kMenuEnd) {
            --depth;
        } else if (entry.nId > 0 && !categories.isEmpty()) {
            categories.back().second.append(entry.nId);
        }
    }
    // The last category lists the whole table in the order the commands were added.
    categories.append({QStringLiteral("All Commands"), commands.Ids()});
    return categories;
}

} // namespace

MCDlgCustomize::MCDlgCustomize(CMainFrame& frame, QWidget* parent)
    : QDialog(parent ? parent : &frame)
    , m_frame(frame)
{
    setObjectName("CustomizeDialog");
    setWindowTitle(QStringLiteral("Customize"));
    auto* tabs = new QTabWidget(this);

    // Toolbars page.
    auto* toolbarPage = new QWidget(tabs);
    m_pToolbars = new QListWidget(toolbarPage);
    // Rows are added in the order of Toolbars(), so a row number is also the index of its toolbar.
    for (QToolBar* toolbar : m_frame.Toolbars()) {
        auto* item = new QListWidgetItem(toolbar->windowTitle(), m_pToolbars);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(toolbar->isHidden() ? Qt::Unchecked : Qt::Checked);
    }
    // Connected after the rows got their check states, so filling the list toggles no toolbar; the
    // range check guards a row that has no toolbar.
    connect(m_pToolbars, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_pToolbars->row(item);
        if (row >= 0 && row < m_frame.Toolbars().size())
            m_frame.Toolbars()[row]->setVisible(item->checkState() == Qt::Checked);
    });
    auto* toolbarLayout = new QVBoxLayout(toolbarPage);
    toolbarLayout->addWidget(new QLabel(QStringLiteral("Toolbars:"), toolbarPage));
    toolbarLayout->addWidget(m_pToolbars);
    tabs->addTab(toolbarPage, QStringLiteral("&Toolbars"));

    // Keyboard page.
    auto* keyboardPage = new QWidget(tabs);
    m_pCategory = new QComboBox(keyboardPage);
    m_pCategory->setObjectName(QStringLiteral("CategoryCombo"));
    for (const auto& category : Categories(m_frame.Commands())) {
        QVariantList ids;
        for (int id : category.second)
            ids.append(id);
        m_pCategory->addItem(category.first, ids);
    }
    m_pCommandList = new QListWidget(keyboardPage);
    m_pCommandList->setObjectName(QStringLiteral("CommandList"));
    m_pCurrentKeys = new QListWidget(keyboardPage);
    m_pCurrentKeys->setMaximumHeight(m_pCurrentKeys->fontMetrics().lineSpacing() * 3);
    m_pKeyEdit = new QKeySequenceEdit(keyboardPage);
    m_pAssign = new QPushButton(QStringLiteral("&Assign"), keyboardPage);
    m_pRemove = new QPushButton(QStringLiteral("&Remove"), keyboardPage);
    auto* reset = new QPushButton(QStringLiteral("Reset A&ll"), keyboardPage);
    // These connections come after the combo box is filled, so filling it runs no FillCommands
    // before the command list exists; the call at the end fills the list instead.
    connect(m_pCategory, &QComboBox::currentIndexChanged, this, &MCDlgCustomize::FillCommands);
    connect(m_pCommandList, &QListWidget::currentRowChanged, this, &MCDlgCustomize::ShowCurrentKeys);
    connect(m_pAssign, &QPushButton::clicked, this, &MCDlgCustomize::AssignShortcut);
    connect(m_pRemove, &QPushButton::clicked, this, &MCDlgCustomize::RemoveShortcut);
    connect(reset, &QPushButton::clicked, this, &MCDlgCustomize::ResetAll);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Category:"), m_pCategory);
    form->addRow(QStringLiteral("Commands:"), m_pCommandList);
    form->addRow(QStringLiteral("Current keys:"), m_pCurrentKeys);
    form->addRow(QStringLiteral("Press new shortcut key:"), m_pKeyEdit);
    auto* keyButtons = new QHBoxLayout;
    keyButtons->addWidget(m_pAssign);
    keyButtons->addWidget(m_pRemove);
    keyButtons->addStretch(1);
    keyButtons->addWidget(reset);
    auto* keyboardLayout = new QVBoxLayout(keyboardPage);
    keyboardLayout->addLayout(form);
    keyboardLayout->addLayout(keyButtons);
    tabs->addTab(keyboardPage, QStringLiteral("&Keyboard"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    FillCommands();
}

void MCDlgCustomize::FillCommands()
{
    m_pCommandList->clear();
    const QVariantList ids = m_pCategory->currentData().toList();
    for (const QVariant& value : ids) {
        const int id = value.toInt();
        const MCCommandDef* def = m_frame.Commands().Definition(id);
        if (!def)
            continue;
        auto* item = new QListWidgetItem(PlainMenuText(def->pszText), m_pCommandList);
        item->setData(kIdRole, id);
        // Only commands whose definition names an icon show one, and the icon is taken from their
        // action.
        if (def->pszIcon)
            item->setIcon(m_frame.Commands().Action(id)->icon());
    }
    // The first command is selected when there is one, and ShowCurrentKeys runs either way so the
    // keys and the Remove button also match an empty list.
    if (m_pCommandList->count() > 0)
        m_pCommandList->setCurrentRow(0);
    ShowCurrentKeys();
}

int MCDlgCustomize::SelectedCommand() const
{
    const QListWidgetItem* item = m_pCommandList->currentItem();
    return item ? item->data(kIdRole).toInt() : 0;
}

void MCDlgCustomize::ShowCurrentKeys()
{
    m_pCurrentKeys->clear();
    QAction* action = m_frame.Commands().Action(SelectedCommand());
    // Only the action's primary shortcut is listed, in the platform's native text; Remove is
    // enabled only when a shortcut is listed.
    if (action && !action->shortcut().isEmpty())
        m_pCurrentKeys->addItem(action->shortcut().toString(QKeySequence::NativeText));
    m_pRemove->setEnabled(m_pCurrentKeys->count() > 0);
}

void MCDlgCustomize::AssignShortcut()
{
    QAction* action = m_frame.Commands().Action(SelectedCommand());
    const QKeySequence sequence = m_pKeyEdit->keySequence();
    // Nothing happens without a selected command or with an empty sequence.
    if (!action || sequence.isEmpty())
        return;
    // Any other command whose shortcut equals the new sequence loses it before this action takes
    // it.
    for (int id : m_frame.Commands().Ids()) {
        QAction* other = m_frame.Commands().Action(id);
        if (other != action && other->shortcut() == sequence)
            other->setShortcut({});
    }
    action->setShortcut(sequence);
    m_pKeyEdit->clear();
    ShowCurrentKeys();
}

void MCDlgCustomize::RemoveShortcut()
{
    if (QAction* action = m_frame.Commands().Action(SelectedCommand()))
        action->setShortcut({});
    ShowCurrentKeys();
}

void MCDlgCustomize::ResetAll()
{
    // The table restores each definition's default shortcut, then the list is refreshed for the
    // selected command.
    m_frame.Commands().ResetShortcuts();
    ShowCurrentKeys();
}
