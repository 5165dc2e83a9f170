#pragma once

// The prompt service of the header viewer's tests: it keeps every message with
// its icon, every link opened and every file proposed for saving, and answers
// the save choice with a path the test sets.

#include "platform/MCUserPrompt.h"

#include <QList>
#include <QStringList>

class RecordingPrompt final : public MCUserPrompt {
public:
    int MessageBox(const QString& text, const QString&, MPromptIcon icon, MPromptButtons) override
    {
        m_messages.append(text);
        m_icons.append(icon);
        return kPromptOk;
    }
    bool OpenUrl(const QString& url) override
    {
        m_urls.append(url);
        return m_bUrlOpens;
    }
    QString ChooseTextFileToSave(
        const QString&, const QString& strPath, const QString& strFilter, const QString& strSuffix) override
    {
        m_proposed.append(strPath);
        m_filters.append(strFilter);
        m_suffixes.append(strSuffix);
        return m_strSaveAnswer;
    }

    QStringList m_messages;
    bool m_bUrlOpens = true; // false: the desktop has no program for links
    QList<MPromptIcon> m_icons;
    QStringList m_urls;
    QStringList m_proposed;
    QStringList m_filters;
    QStringList m_suffixes; // the default suffix of each save chooser
    QString m_strSaveAnswer;
};
