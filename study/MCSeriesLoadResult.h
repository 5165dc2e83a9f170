#pragma once

// What opening a series came to: whether a series with frames was loaded, and
// the messages that tell the user about it, in the order they are to be shown
// (the error that ended the load, the files that were left out, the notice of
// memory-saving mode). The loader and the document fill it and show nothing;
// the application shows the messages once the work is done.

#include "platform/MCUserPrompt.h"

#include <QString>

#include <vector>

struct MCLoadMessage {
    QString m_strText;
    MPromptIcon m_icon = MPromptIcon::Error;
};

class MCSeriesLoadResult {
public:
    bool IsLoaded() const { return m_bLoaded; }
    explicit operator bool() const { return m_bLoaded; }
    void SetLoaded(bool bLoaded) { m_bLoaded = bLoaded; }

    // A message with the error icon, and one with the information icon.
    void AddError(const QString& strText) { m_messages.push_back({strText, MPromptIcon::Error}); }
    void AddNotice(const QString& strText) { m_messages.push_back({strText, MPromptIcon::Information}); }
    const std::vector<MCLoadMessage>& GetMessages() const { return m_messages; }

private:
    bool m_bLoaded = false;
    std::vector<MCLoadMessage> m_messages;
};
