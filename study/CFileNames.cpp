#include "study/CFileNames.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dicom/CDicomModality.h"
#include "dicom/FileNameCodec.h"
#include "study/FileSetPath.h"

namespace {

// Extensions that DICOM files commonly carry (compared ignoring case).
constexpr const char* kDicomExtensions[]
    = {"dcm", "dic", "img", "ima", "nema", "nema2", "acr", "ani", "dat", "sl"};

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// The extension read as a decimal integer the way wcstol does (leading blanks
// and a sign allowed, reading stops at the first non-digit) is not 0.
bool IsNonZeroNumber(const QString& strText)
{
    qsizetype i = 0;
    while (i < strText.size() && IsBlank(strText[i]))
        ++i;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        ++i;
    for (; i < strText.size(); ++i) {
        const char16_t u = strText[i].unicode();
        if (u < '0' || u > '9')
            return false;
        if (u != '0')
            return true;
    }
    return false;
}

} // namespace

struct CFileNames::ScanState {
    std::set<std::pair<dev_t, ino_t>> visited; // folders entered so far
    QByteArray rootReal; // the scanned folder's real path, ending in '/'
};

namespace {

// Whether the entry of the folder, links resolved, is the root or lies below it.
bool StaysBelow(const QString& strFolderPath, const char* pszName, const QByteArray& rootReal)
{
    QByteArray real = RealPath(EncodeFileName(strFolderPath) + pszName);
    if (real.isEmpty())
        return false;
    if (!real.endsWith('/'))
        real += '/';
    return real.startsWith(rootReal);
}

} // namespace

CFileNames::~CFileNames()
{
    RemoveAll();
}

bool CFileNames::AddUnique(const QString& strPath)
{
    if (std::find(m_paths.begin(), m_paths.end(), strPath) == m_paths.end())
        m_paths.push_back(strPath);
    return true;
}

QString CFileNames::GetAt(size_t nIndex) const
{
    return nIndex < m_paths.size() ? m_paths[nIndex] : QString();
}

void CFileNames::RemoveAll()
{
    m_paths.clear();
    m_outside.clear();
    m_tooLong.clear();
}

bool CFileNames::IsDicomdirName(const QString& strName)
{
    return strName.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0
        || strName.compare(QLatin1String("DICOMDIR.OLD"), Qt::CaseInsensitive) == 0;
}

bool CFileNames::IsDicomFileName(const QString& strName)
{
    const qsizetype nDot = strName.lastIndexOf('.');
    if (nDot < 0)
        return true;
    const QString strExtension = strName.mid(nDot + 1);
    if (strExtension.size() == 1)
        return true;
    if (IsNonZeroNumber(strExtension))
        return true;
    for (const char* pszExtension : kDicomExtensions) {
        if (strExtension.compare(QLatin1String(pszExtension), Qt::CaseInsensitive) == 0)
            return true;
    }
    // The empty extension of a name ending in a dot matches the table's empty first code.
    return strExtension.size() <= 63 && CDicomModality::FindRow(strExtension) >= 0;
}

bool CFileNames::Scan(const QString& strFolder, bool bRecursive)
{
    RemoveAll();
    if (strFolder.isEmpty() || ::access(EncodeFileName(strFolder).constData(), F_OK) != 0)
        return false;
    ScanState state;
    state.rootReal = FileSetRealRoot(strFolder);
    ScanFolder(strFolder.endsWith('/') ? strFolder : strFolder + '/', QString(), QStringLiteral("*"),
        bRecursive, state);
    return !m_paths.empty();
}

void CFileNames::ScanFolder(const QString& strFolderPath, const QString& strPrefix, const QString& strPattern,
    bool bRecursive, ScanState& state)
{
    DIR* pDir = ::opendir(EncodeFileName(strFolderPath).constData());
    if (pDir == nullptr)
        return; // cannot be entered: contributes nothing
    const int nDirFd = ::dirfd(pDir);
    struct stat dirStat { };
    if (::fstat(nDirFd, &dirStat) != 0 || !state.visited.emplace(dirStat.st_dev, dirStat.st_ino).second) {
        ::closedir(pDir);
        return; // entered before: a link loop, or a folder reachable twice
    }

    const QByteArray pattern = EncodeFileName(strPattern);
    std::vector<QString> subFolders;
    // One pass over the entries in directory order; the folder is closed before
    // descending so that deep trees do not pile up open descriptors.
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
            continue;
        if (::fnmatch(pattern.constData(), pszName, 0) != 0)
            continue;
        bool bFile = pEntry->d_type == DT_REG;
        bool bFolder = pEntry->d_type == DT_DIR;
        bool bMayLeave = pEntry->d_type == DT_LNK;
        if (pEntry->d_type == DT_UNKNOWN) {
            // A file system that does not tell the type in its listing: ask
            // it, without following a link.
            struct stat entryStat { };
            if (::fstatat(nDirFd, pszName, &entryStat, AT_SYMLINK_NOFOLLOW) == 0) {
                bFile = S_ISREG(entryStat.st_mode);
                bFolder = S_ISDIR(entryStat.st_mode);
                bMayLeave = S_ISLNK(entryStat.st_mode);
            }
        }
        if (bMayLeave) {
            // Follow the link for what it names; a dangling link is neither.
            struct stat entryStat { };
            if (::fstatat(nDirFd, pszName, &entryStat, 0) == 0) {
                bFile = S_ISREG(entryStat.st_mode);
                bFolder = S_ISDIR(entryStat.st_mode);
            }
        }
        if (!bFile && !(bFolder && bRecursive))
            continue; // devices, pipes and sockets are never opened
        const QString strName = DecodeFileName(pszName);
        if (IsDicomdirName(strName) || (bFile && !IsDicomFileName(strName)))
            continue;
        // A path the system would not open is named, not dropped in silence.
        if (EncodeFileName(strFolderPath).size() + qsizetype(std::strlen(pszName)) + 1 >= PATH_MAX) {
            m_tooLong.push_back(strPrefix + strName + (bFolder ? QStringLiteral("/") : QString()));
            continue;
        }
        if (bMayLeave && !StaysBelow(strFolderPath, pszName, state.rootReal)) {
            m_outside.push_back(strPrefix + strName + (bFolder ? QStringLiteral("/") : QString()));
            continue;
        }
        if (bFolder)
            subFolders.push_back(strName);
        else
            m_paths.push_back(strPrefix + strName);
    }
    ::closedir(pDir);

    // Ordinal order of the UTF-16 code units, letter case included: A, a, b.
    std::sort(subFolders.begin(), subFolders.end());
    for (const QString& strSub : subFolders)
        ScanFolder(strFolderPath + strSub + '/', strPrefix + strSub + '/', strPattern, bRecursive, state);
}
