/*
 * Turns Referenced File ID values from DICOMDIR records into '/'-separated paths relative to a
 * file-set root, and file names back into such values. Resolve runs each value through
 * SplitReferencedFileId, which strips padding, decodes and refuses unusable components, then
 * through ResolveComponents, which tries the exact path and else matches each component against a
 * cached folder listing. Every path handed out passes StaysInside, which compares realpath results
 * against the root's own real path and caches the verdict for each folder prefix.
 */
#include "study/FileSetPath.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CodePage.h"
#include "dicom/DicomCharset.h"
#include "dicom/FileNameCodec.h"

bool IsRegularFile(const QString& strPath)
{
    struct stat fileStat { };
    // stat follows symbolic links, so a link to a regular file passes; a path that does not exist
    // fails stat and gives false.
    return ::stat(EncodeFileName(strPath).constData(), &fileStat) == 0 && S_ISREG(fileStat.st_mode);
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
// Windows code page. A record that names its character set is read in it first.
QString DecodeFileIdText(const QByteArray& bytes, const QString& strCharset)
{
    // A named character set is used alone here, with no fallback on bad bytes; Resolve retries
    // without it.
    if (!strCharset.trimmed().isEmpty())
        return DecodeWithCharset(bytes.constData(), strCharset);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString strText = decoder.decode(bytes);
    // The stateless decoder flags invalid UTF-8 in this one buffer; only then are the bytes read
    // in the Windows code page.
    if (decoder.hasError())
        strText = AnsiToText(bytes.constData(), static_cast<size_t>(bytes.size()));
    return strText;
}

bool IsUsableComponent(const QString& strComponent)
{
    // A '/' inside a component would add a folder level once components are joined with '/', and a
    // NUL would end the encoded name early.
    return !strComponent.isEmpty() && strComponent != QLatin1String(".")
        && strComponent != QLatin1String("..") && !strComponent.contains(QLatin1Char('/'))
        && !strComponent.contains(QChar(0));
}

bool IsDrive(const QString& strComponent)
{
    return strComponent.size() == 2 && strComponent[1] == QLatin1Char(':') && strComponent[0].isLetter();
}

} // namespace

QStringList SplitReferencedFileId(const QByteArray& value, const QString& strCharset)
{
    QByteArray bytes = value;
    // Values are padded to even length: "IMG\1 " followed by NULs becomes "IMG\1"; only one blank
    // goes, so a second trailing blank stays in the last component.
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (!bytes.isEmpty() && bytes.back() == ' ')
        bytes.chop(1);
    if (bytes.isEmpty() || bytes.contains('\0'))
        return {};
    // A leading, doubled or trailing '\' yields an empty component, which the loop below refuses.
    const QStringList components = DecodeFileIdText(bytes, strCharset).split(QLatin1Char('\\'));
    for (const QString& strComponent : components) {
        if (!IsUsableComponent(strComponent))
            return {};
    }
    if (IsDrive(components.front()))
        return {};
    return components;
}

bool CanBeFileIdName(const QString& strFileName)
{
    for (const QChar c : strFileName) {
        // Control characters below 0x20 and DEL are refused along with the backslash.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

bool MakeReferencedFileId(const QString& strFileName, const QString& strCharset, QByteArray& value)
{
    value.clear();
    // A trailing blank would be stripped as padding by SplitReferencedFileId on reading back,
    // naming a different file.
    if (strFileName.isEmpty() || !CanBeFileIdName(strFileName) || strFileName.endsWith(QLatin1Char(' '))
        || HoldsUndecodedBytes(strFileName))
        return false;
    const QStringList components = strFileName.split(QLatin1Char('/'));
    for (const QString& strComponent : components) {
        // A backslash inside a component would turn into a separator in the ID.
        if (!IsUsableComponent(strComponent) || strComponent.contains(QLatin1Char('\\')))
            return false;
    }
    const QString strId = components.join(QLatin1Char('\\'));
    MMallocPtr<char> pBytes = EncodeWithCharset(strId, strCharset);
    // Encoding and decoding again must give back the same text, or the value would name another
    // file.
    if (!pBytes || DecodeWithCharset(pBytes.get(), strCharset) != strId)
        return false; // a character the character set cannot hold
    value = QByteArray(pBytes.get());
    // "IMG/1" becomes "IMG\1" (5 bytes) and gets a blank to make 6.
    if (value.size() % 2 != 0)
        value.append(' ');
    return true;
}

QByteArray RealPath(const QByteArray& path)
{
    // With a null buffer, realpath allocates the result with malloc, hence the free below.
    char* pszReal = ::realpath(path.constData(), nullptr);
    if (pszReal == nullptr)
        return QByteArray();
    QByteArray real(pszReal);
    std::free(pszReal);
    return real;
}

QByteArray FileSetRealRoot(const QString& strRoot)
{
    QByteArray real = RealPath(EncodeFileName(strRoot));
    // A root that does not exist keeps its path as given.
    if (real.isEmpty())
        real = EncodeFileName(strRoot);
    if (!real.endsWith('/'))
        real += '/';
    return real;
}

CFileSetResolver::CFileSetResolver(const QString& strRoot)
    : m_strRoot(strRoot)
{
    m_rootReal = RealPath(EncodeFileName(strRoot));
    // An empty m_rootReal means the root does not exist; IsBelowRoot then accepts only paths that
    // do not exist either.
    if (!m_rootReal.isEmpty() && !m_rootReal.endsWith('/'))
        m_rootReal += '/';
}

bool CFileSetResolver::IsBelowRoot(const QString& strRelative)
{
    const QByteArray real = RealPath(EncodeFileName(m_strRoot + strRelative));
    // A path that does not exist resolves nowhere and counts as inside; the trailing '/' on
    // m_rootReal keeps "/data/root2" from matching "/data/root/".
    return real.isEmpty() || (!m_rootReal.isEmpty() && real.startsWith(m_rootReal));
}

bool CFileSetResolver::StaysInside(const QString& strRelative)
{
    const QStringList components = strRelative.split(QLatin1Char('/'));
    QString strPrefix;
    // Each prefix is checked in turn: for "a/b/c" that is "a", "a/b", then "a/b/c", so a link
    // anywhere on the way is caught.
    for (qsizetype i = 0; i < components.size(); ++i) {
        strPrefix += components[i];
        const bool bLast = i + 1 == components.size();
        // Folders are shared by many files: each is resolved once.
        auto it = bLast ? m_insideFolders.end() : m_insideFolders.find(strPrefix);
        const bool bInside = it != m_insideFolders.end() ? *it : IsBelowRoot(strPrefix);
        if (!bLast && it == m_insideFolders.end())
            m_insideFolders.insert(strPrefix, bInside);
        if (!bInside)
            return false;
        strPrefix += QLatin1Char('/');
    }
    return true;
}

const QHash<QString, QString>& CFileSetResolver::ListFolder(const QString& strRelativeFolder)
{
    auto it = m_folders.find(strRelativeFolder);
    if (it != m_folders.end())
        return *it;
    QHash<QString, QString> names;
    // A folder that cannot be opened is cached with an empty listing, so every lookup in it fails.
    if (DIR* pDir = ::opendir(EncodeFileName(m_strRoot + strRelativeFolder).constData())) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const QString strName = DecodeFileName(pEntry->d_name);
            const QString strKey = strName.toCaseFolded();
            // readdir order decides which of several names folding alike is kept; "." and ".." are
            // listed like any other name.
            if (!names.contains(strKey))
                names.insert(strKey, strName);
        }
        ::closedir(pDir);
    }
    return *m_folders.insert(strRelativeFolder, names);
}

QString CFileSetResolver::Resolve(const QByteArray& value, const QString& strCharset)
{
    // In the record's character set first; a file set written by software that
    // ignored it may still name its files in UTF-8 or the Windows code page.
    const QStringList components = SplitReferencedFileId(value, strCharset);
    QString strResolved;
    if (!components.isEmpty() && ResolveComponents(components, strResolved))
        return strResolved;
    // The retry happens only when a character set was named and decoding without it gives
    // different components.
    if (!strCharset.trimmed().isEmpty()) {
        const QStringList fallback = SplitReferencedFileId(value);
        QString strFallback;
        if (!fallback.isEmpty() && fallback != components && ResolveComponents(fallback, strFallback))
            return strFallback;
    }
    // Empty when the value was unusable or leads out of the root, else the components as given.
    return strResolved;
}

bool CFileSetResolver::ResolveComponents(const QStringList& components, QString& strPath)
{
    const QString strExact = components.join(QLatin1Char('/'));
    struct stat entryStat { };
    if (::stat(EncodeFileName(m_strRoot + strExact).constData(), &entryStat) == 0) {
        // A refused path still returns true, so Resolve does not retry it under another decoding.
        strPath = StaysInside(strExact) ? strExact : QString();
        return true;
    }

    // Component by component: a name that is missing is looked up in its
    // folder's listing ignoring case, then with ";1" appended.
    QString strResolved;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& strComponent = components[i];
        // Nothing is looked up in a folder that leads out of the root.
        if (i > 0 && !StaysInside(strResolved.chopped(1))) {
            strPath.clear();
            return true;
        }
        QString strFound;
        // The component as given is tried with stat first; the folder is listed only when that
        // fails.
        if (::stat(EncodeFileName(m_strRoot + strResolved + strComponent).constData(), &entryStat) == 0) {
            strFound = strComponent;
        } else {
            const QHash<QString, QString>& names = ListFolder(strResolved);
            strFound = names.value(strComponent.toCaseFolded());
            if (strFound.isEmpty())
                strFound = names.value((strComponent + QLatin1String(";1")).toCaseFolded());
        }
        if (strFound.isEmpty()) {
            // Not on disk: the read will fail and say so.
            strPath = StaysInside(strExact) ? strExact : QString();
            return false;
        }
        strResolved += strFound;
        if (i + 1 < components.size())
            strResolved += QLatin1Char('/');
    }
    strPath = StaysInside(strResolved) ? strResolved : QString();
    return true;
}
