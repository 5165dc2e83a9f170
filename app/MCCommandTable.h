#pragma once

// The commands of the main frame as one table: each command is declared once
// (id, menu text, status text and tooltip, icon, shortcut) and becomes one
// QAction; menus, toolbars and shortcuts share it. Handlers and update
// handlers are bound by id. All update handlers run together in UpdateAll,
// which the frame calls before a menu shows and after every state change; a
// command without a handler stays disabled.

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QWidget;

// The state an update handler gives its command.
struct MCCmdUI {
    int m_nID = 0;
    bool m_bEnabled = true;
    bool m_bChecked = false;

    void Enable(bool bOn = true) { m_bEnabled = bOn; }
    void SetCheck(bool bOn = true) { m_bChecked = bOn; }
};

// One command as the resources declare it.
struct MCCommandDef {
    int nId;
    const char* pszText; // menu text with its mnemonic
    const char* pszPrompt; // status text, then "\n" and the tooltip
    const char* pszIcon; // icon file under ":/icons/", without ".svg"; null for none
    const char* pszShortcut; // default key sequence in portable text; null for none
    bool bCheckable;
};

class MCCommandTable : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    using Updater = std::function<void(MCCmdUI&)>;

    // The actions are created as children of owner, which also takes them for
    // its window-wide shortcuts.
    explicit MCCommandTable(QWidget* owner);

    QAction* Add(const MCCommandDef& def);
    QAction* Action(int id) const;
    // Ids in the order they were added.
    const QList<int>& Ids() const { return m_ids; }
    const MCCommandDef* Definition(int id) const;

    // Binds what the command does and, optionally, when it is enabled and
    // checked (without an update handler it is always enabled).
    void SetHandler(int id, Handler handler, Updater updater = {});

    // Runs every update handler and applies the states to the actions.
    void UpdateAll();
    // The state the update handler gives one command now.
    MCCmdUI Query(int id) const;
    // Runs a command as its menu item would: only when it has a handler and its
    // update handler enables it. True when it ran.
    bool Execute(int id);

    // The default shortcut of a command (from its definition).
    QKeySequence DefaultShortcut(int id) const;
    // Every command's default shortcut back.
    void ResetShortcuts();

signals:
    // A command ran (after its handler returned).
    void Executed(int id);

private:
    struct Entry {
        MCCommandDef def;
        QAction* pAction = nullptr;
        Handler handler;
        Updater updater;
    };

    void Triggered(int id);

    QWidget* m_pOwner;
    QHash<int, Entry> m_entries;
    QList<int> m_ids;
};
