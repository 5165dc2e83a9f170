#pragma once

// The prompt service most widget tests install: every message box is
// answered with OK and its text and icon kept, links do not open, and a popup
// menu is recorded and answered with the command the test chose. Tests derive
// from it for the other choices they answer.

#include "platform/MCUserPrompt.h"

#include <QList>
#include <QStringList>

namespace halvora::test {

class MCRecordingPrompt : public MCUserPrompt {
public:
    int MessageBox(const QString& text, const QString&, MPromptIcon icon, MPromptButtons) override
    {
        m_texts << text;
        m_icons << icon;
        return kPromptOk;
    }
    bool OpenUrl(const QString&) override { return false; }
    int TrackPopupMenu(const QList<MPopupItem>& items, MPoint) override
    {
        m_menus << items;
        return m_nChoice;
    }

    QStringList m_texts;
    QList<MPromptIcon> m_icons;
    QList<QList<MPopupItem>> m_menus;
    int m_nChoice = 0; // the command a popup answers; 0: none
};

} // namespace halvora::test
