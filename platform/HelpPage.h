#pragma once

// The program's help: one HTML page installed beside the program
// (help/index.html), in which each command and dialog has its entry under an
// anchor. It is shown by the desktop's browser through the prompt service.

#include <QString>

// The help page's path beside the program.
QString HelpFilePath();

// Opens the help page at the entry (an anchor of the page; empty for its top).
// A missing page, or no program on the desktop to show it, is told through
// the prompt service; false then.
bool OpenHelpTopic(const QString& strTopic = QString());
