/*
 * Splits paths on either separator and reads the working directory as a decoded folder that ends
 * in '/'.
 */
#include "dicom/PathHelpers.h"

#include "dicom/FileNameCodec.h"

#include <climits>
#include <unistd.h>
#include <vector>

QString GetFolderOfPath(const QString& strPath)
{
    // A backslash anywhere wins: "C:\dir/sub/f" gives "C:\", not "C:\dir/sub/".
    qsizetype nPos = strPath.lastIndexOf(QLatin1Char('\\'));
    if (nPos < 0)
        nPos = strPath.lastIndexOf(QLatin1Char('/'));
    if (nPos < 0)
        return QString();
    return strPath.left(nPos + 1);
}

QString GetFileNameOfPath(const QString& strPath)
{
    const qsizetype nBackslash = strPath.lastIndexOf(QLatin1Char('\\'));
    // A backslash at the very end leaves an empty name, so the slash is tried next: "a/b\" gives
    // "b\".
    if (nBackslash >= 0) {
        const QString strName = strPath.mid(nBackslash + 1);
        if (!strName.isEmpty())
            return strName;
    }
    const qsizetype nSlash = strPath.lastIndexOf(QLatin1Char('/'));
    if (nSlash >= 0) {
        const QString strName = strPath.mid(nSlash + 1);
        if (!strName.isEmpty())
            return strName;
    }
    return strPath;
}

QString GetCurrentFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    // When getcwd fails, e.g. because the path is longer than the buffer, the root stands in.
    if (!::getcwd(buffer.data(), buffer.size()))
        return QStringLiteral("/");
    QString strFolder = DecodeFileName(buffer.data());
    if (!strFolder.endsWith(QLatin1Char('/')))
        strFolder += QLatin1Char('/');
    return strFolder;
}
