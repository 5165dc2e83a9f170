/*
 * Maps command ids to QActions and to the handler and update closures bound later. Add creates
 * each action disabled; SetHandler binds or clears a command and refreshes all states; Query
 * computes the state; Triggered and Execute run a handler and emit Executed.
 */
#include "app/MCCommandTable.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

MCCommandTable::MCCommandTable(QWidget* owner)
    : QObject(owner)
    , m_pOwner(owner)
{
}

QAction* MCCommandTable::Add(const MCCommandDef& def)
{
    // Adding an id twice returns the first action and ignores the second definition.
    if (QAction* existing = Action(def.nId))
        return existing;

    auto* action = new QAction(QString::fromUtf8(def.pszText), m_pOwner);
    action->setObjectName(QString::number(def.nId));
    action->setData(def.nId);
    const QString prompt = QString::fromUtf8(def.pszPrompt ? def.pszPrompt : "");
    // The prompt splits at its first newline: "Zoom in\nZoom In" gives status tip and What's This
    // "Zoom in" and tooltip "Zoom In"; without a newline the tooltip keeps Qt's default.
    const qsizetype newline = prompt.indexOf('\n');
    action->setStatusTip(newline < 0 ? prompt : prompt.left(newline));
    action->setWhatsThis(action->statusTip());
    if (newline >= 0)
        action->setToolTip(prompt.mid(newline + 1));
    if (def.pszIcon)
        action->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(def.pszIcon))));
    if (def.pszShortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(def.pszShortcut), QKeySequence::PortableText));
    action->setCheckable(def.bCheckable);
    action->setEnabled(false);
    m_pOwner->addAction(action);

    const int id = def.nId;
    connect(action, &QAction::triggered, this, [this, id] { Triggered(id); });
    m_entries.insert(id, Entry{def, action, {}, {}});
    // m_ids keeps the order of addition, which UpdateAll and ResetShortcuts walk.
    m_ids.append(id);
    return action;
}

QAction* MCCommandTable::Action(int id) const
{
    auto it = m_entries.constFind(id);
    return it == m_entries.cend() ? nullptr : it->pAction;
}

const MCCommandDef* MCCommandTable::Definition(int id) const
{
    auto it = m_entries.constFind(id);
    return it == m_entries.cend() ? nullptr : &it->def;
}

void MCCommandTable::SetHandler(int id, Handler handler, Updater updater)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    it->handler = std::move(handler);
    it->updater = std::move(updater);
    UpdateAll();
}

MCCmdUI MCCommandTable::Query(int id) const
{
    MCCmdUI ui;
    ui.m_nID = id;
    auto it = m_entries.constFind(id);
    // Unknown and unbound commands are disabled; otherwise an updater, if set, fills in the state,
    // else MCCmdUI's defaults stand.
    if (it == m_entries.cend() || !it->handler) {
        ui.m_bEnabled = false;
        return ui;
    }
    if (it->updater)
        it->updater(ui);
    return ui;
}

void MCCommandTable::UpdateAll()
{
    for (int id : m_ids) {
        const Entry& entry = m_entries[id];
        const MCCmdUI ui = Query(id);
        entry.pAction->setEnabled(ui.m_bEnabled);
        if (entry.pAction->isCheckable())
            entry.pAction->setChecked(ui.m_bChecked);
    }
}

bool MCCommandTable::Execute(int id)
{
    // The update rule is checked now, so a command disabled since the last refresh does not run.
    if (!Query(id).m_bEnabled)
        return false;
    Triggered(id);
    return true;
}

void MCCommandTable::Triggered(int id)
{
    auto it = m_entries.constFind(id);
    if (it == m_entries.cend() || !it->handler)
        return;
    // The copy keeps the closure alive if it replaces itself through SetHandler; Executed is still
    // sent.
    const Handler handler = it->handler; // the handler may rebind its command
    handler();
    emit Executed(id);
}

QKeySequence MCCommandTable::DefaultShortcut(int id) const
{
    const MCCommandDef* def = Definition(id);
    if (!def || !def->pszShortcut)
        return {};
    return QKeySequence(QString::fromLatin1(def->pszShortcut), QKeySequence::PortableText);
}

void MCCommandTable::ResetShortcuts()
{
    for (int id : m_ids)
        m_entries[id].pAction->setShortcut(DefaultShortcut(id));
}
