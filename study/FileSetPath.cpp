#include "study/FileSetPath.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CodePage.h"

bool IsRegularFile(const QString& strPath)
{
    struct stat fileStat { };
    return ::stat(QFile::encodeName(strPath).constData(), &fileStat) == 0 && S_ISREG(fileStat.st_mode);
}

bool ReadImageHeader(CDicomHeader& header, const QString& strPath)
{
    if (!IsRegularFile(strPath)) {
        header.Clear();
        return false;
    }
    return header.OpenHeader(strPath);
}

namespace {

// File names on this system are UTF-8; IDs written elsewhere may be in the
// Windows code page.
QString DecodeFileIdText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString strText = decoder.decode(bytes);
    if (decoder.hasError())
        strText = AnsiToText(bytes.constData(), static_cast<size_t>(bytes.size()));
    return strText;
}

bool IsUsableComponent(const QString& strComponent)
{
    return !strComponent.isEmpty() && strComponent != QLatin1String(".")
        && strComponent != QLatin1String("..") && !strComponent.contains(QLatin1Char('/'))
        && !strComponent.contains(QChar(0));
}

bool IsDrive(const QString& strComponent)
{
    return strComponent.size() == 2 && strComponent[1] == QLatin1Char(':') && strComponent[0].isLetter();
}

} // namespace

QStringList SplitReferencedFileId(const QByteArray& value)
{
    QByteArray bytes = value;
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (!bytes.isEmpty() && bytes.back() == ' ')
        bytes.chop(1);
    if (bytes.isEmpty() || bytes.contains('\0'))
        return {};
    const QStringList components = DecodeFileIdText(bytes).split(QLatin1Char('\\'));
    for (const QString& strComponent : components) {
        if (!IsUsableComponent(strComponent))
            return {};
    }
    if (IsDrive(components.front()))
        return {};
    return components;
}

bool MakeReferencedFileId(const QString& strFileName, QByteArray& value)
{
    value.clear();
    if (strFileName.isEmpty() || strFileName.endsWith(QLatin1Char(' ')))
        return false;
    const QStringList components = strFileName.split(QLatin1Char('/'));
    for (const QString& strComponent : components) {
        if (!IsUsableComponent(strComponent) || strComponent.contains(QLatin1Char('\\')))
            return false;
    }
    value = QFile::encodeName(components.join(QLatin1Char('\\')));
    if (value.size() % 2 != 0)
        value.append(' ');
    return true;
}

CFileSetResolver::CFileSetResolver(const QString& strRoot)
    : m_strRoot(strRoot)
{
}

const QHash<QString, QString>& CFileSetResolver::ListFolder(const QString& strRelativeFolder)
{
    auto it = m_folders.find(strRelativeFolder);
    if (it != m_folders.end())
        return *it;
    QHash<QString, QString> names;
    if (DIR* pDir = ::opendir(QFile::encodeName(m_strRoot + strRelativeFolder).constData())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const QString strName = QFile::decodeName(pEntry->d_name);
            const QString strKey = strName.toCaseFolded();
            if (!names.contains(strKey))
                names.insert(strKey, strName);
        }
        ::closedir(pDir);
    }
    return *m_folders.insert(strRelativeFolder, names);
}

QString CFileSetResolver::Resolve(const QByteArray& value)
{
    const QStringList components = SplitReferencedFileId(value);
    if (components.isEmpty())
        return QString();
    const QString strExact = components.join(QLatin1Char('/'));
    struct stat entryStat { };
    if (::stat(QFile::encodeName(m_strRoot + strExact).constData(), &entryStat) == 0)
        return strExact;

    // Component by component: a name that is missing is looked up in its
    // folder's listing ignoring case, then with ";1" appended.
    QString strResolved;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& strComponent = components[i];
        QString strFound;
        if (::stat(QFile::encodeName(m_strRoot + strResolved + strComponent).constData(), &entryStat) == 0) {
            strFound = strComponent;
        } else {
            const QHash<QString, QString>& names = ListFolder(strResolved);
            strFound = names.value(strComponent.toCaseFolded());
            if (strFound.isEmpty())
                strFound = names.value((strComponent + QLatin1String(";1")).toCaseFolded());
        }
        if (strFound.isEmpty())
            return strExact; // not on disk: the caller's read will fail and report it
        strResolved += strFound;
        if (i + 1 < components.size())
            strResolved += QLatin1Char('/');
    }
    return strResolved;
}
