#pragma once

// The user's settings profile: one INI store for organisation "Kelvanite",
// application "Halvora", holding every section the program names ("UserOptions",
// "Settings", "Custom Colors", ...). Keys are read and written as "Section/Key".

#include <QSettings>
#include <QString>

#include <memory>

namespace MProfile {

// A settings object on the profile store; each call returns a fresh one.
std::unique_ptr<QSettings> Open();

// Tests point the store at a file of their own (an empty path restores the default).
void SetFileForTesting(const QString& iniPath);

int GetInt(const QString& section, const QString& key, int defaultValue);
QString GetString(const QString& section, const QString& key, const QString& defaultValue);
void WriteInt(const QString& section, const QString& key, int value);
void WriteString(const QString& section, const QString& key, const QString& value);

} // namespace MProfile
