/*
 * Each call gets a fresh QSettings, on the test file when one is set and on the user-scope INI
 * store otherwise. A mutex guards the test path, so Open and SetFileForTesting may be called from
 * different threads. The read and write helpers each open their own object and join section and
 * key with '/'.
 */
#include "platform/Profile.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_profileMutex;
QString g_testFile;

QString KeyPath(const QString& section, const QString& key)
{
    return section + '/' + key;
}

} // namespace

namespace MProfile {

std::unique_ptr<QSettings> Open()
{
    QMutexLocker lock(&g_profileMutex);
    if (!g_testFile.isEmpty())
        return std::make_unique<QSettings>(g_testFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kelvanite", "Halvora");
}

void SetFileForTesting(const QString& iniPath)
{
    QMutexLocker lock(&g_profileMutex);
    g_testFile = iniPath;
}

int GetInt(const QString& section, const QString& key, int defaultValue)
{
    bool ok = false;
    // The ok flag catches a stored value that is not a number: "abc" converts to 0 with ok false,
    // so defaultValue is returned instead of 0.
    const int value = Open()->value(KeyPath(section, key), defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

QString GetString(const QString& section, const QString& key, const QString& defaultValue)
{
    return Open()->value(KeyPath(section, key), defaultValue).toString();
}

void WriteInt(const QString& section, const QString& key, int value)
{
    Open()->setValue(KeyPath(section, key), value);
}

void WriteString(const QString& section, const QString& key, const QString& value)
{
    Open()->setValue(KeyPath(section, key), value);
}

} // namespace MProfile
