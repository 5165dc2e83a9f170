/*
 * Collects the missing, unreadable and undecodable files of one series open and turns them into a
 * single message for the user; the loader resets it with Clear, fills it with the Add calls, then
 * reads it with GetText.
 */
#include "study/MCSeriesLoadReport.h"

#include <QStringList>

#include "study/MCSeriesVolume.h"

namespace {

QString Section(const char* pszHeading, const std::vector<MCSeriesLoadReport::MFileReason>& files)
{
    // The heading's %d gets the full count, even when the list below it is cut short.
    QString strText = QString::asprintf(pszHeading, int(files.size()));
    for (size_t i = 0; i < files.size() && i < size_t(kMaxReportedFiles); ++i)
        strText += QLatin1Char('\n') + files[i].strFile + QStringLiteral(": ") + files[i].strReason;
    // Past the limit, one line counts the rest: 13 files give 10 named lines and "and 3 more".
    if (files.size() > size_t(kMaxReportedFiles))
        strText
            += QLatin1Char('\n') + QString::asprintf(kMsgMoreFiles, int(files.size()) - kMaxReportedFiles);
    return strText;
}

} // namespace

void MCSeriesLoadReport::Clear()
{
    m_nMissing = 0;
    m_unreadable.clear();
    m_undecodable.clear();
}

void MCSeriesLoadReport::AddUnreadable(const QString& strFile, const QString& strReason)
{
    m_unreadable.push_back({strFile, strReason});
}

void MCSeriesLoadReport::AddUndecodable(const QString& strFile, const QString& strReason)
{
    m_undecodable.push_back({strFile, strReason});
}

QString MCSeriesLoadReport::GetText() const
{
    QStringList parts;
    if (m_nMissing > 0)
        parts << QString::asprintf(kMsgFilesMissing, m_nMissing);
    if (!m_unreadable.empty())
        parts << Section(kMsgFilesUnreadable, m_unreadable);
    if (!m_undecodable.empty())
        parts << Section(kMsgFilesUndecodable, m_undecodable);
    // Parts are separated by a blank line; with no part, the join gives an empty string.
    return parts.join(QStringLiteral("\n\n"));
}
