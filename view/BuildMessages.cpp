/*
 * Shows each message of a build status in its own message box, in the status's order.
 */
#include "view/BuildMessages.h"

#include "platform/MCUserPrompt.h"
#include "study/MCBuildStatus.h"

void ShowBuildMessages(const MCBuildStatus& status)
{
    for (const MCLoadMessage& message : status.GetMessages())
        UserPrompt().MessageBox(message.m_strText, QString(), message.m_icon);
}
