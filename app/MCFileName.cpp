/*
 * Splits at the last '/'. Without one, lastIndexOf gives -1, so the name is the whole path and the
 * folder is empty.
 */
#include "app/MCFileName.h"

MCFileName::MCFileName(const QString& strPath)
    : m_strPath(strPath)
{
}

QString MCFileName::GetFileName() const
{
    return m_strPath.mid(m_strPath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString MCFileName::GetFolder() const
{
    return m_strPath.left(m_strPath.lastIndexOf(QLatin1Char('/')) + 1);
}
