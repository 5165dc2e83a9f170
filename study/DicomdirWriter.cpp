// Writing the DICOMDIR of a file-set tree.
//
// One record per patient, study, series and image, depth first, each written
// only when at least one IMAGE record is written below it; the offsets let
// other software follow the records. The file is written under a scratch name,
// flushed to the disk and renamed over the old DICOMDIR only when complete; the
// old one is first kept as "DICOMDIR.old" (the backups before it move on to
// "DICOMDIR.old2" and "DICOMDIR.old3", the oldest goes), and stays where it is
// until the new one takes its place, so a failure never leaves the folder
// without a DICOMDIR. A DICOMDIR that is a symbolic link is
// replaced, never written through.

#include "study/DicomdirWriter.h"
#include "study/CDicomDir.h"

#include <QBuffer>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/FileNameCodec.h"
#include "dicom/UidGenerator.h"
#include "platform/FileSaving.h"
#include "platform/RegularFile.h"
#include "study/FileSetPath.h"

namespace {

struct TagId {
    uint16_t nGroup;
    uint16_t nElement;
};

constexpr char kDicomdirSopClassUid[] = "1.2.840.10008.1.3.10";
constexpr char kExplicitVRLittleEndian[] = "1.2.840.10008.1.2.1";
constexpr char kImplementationClassUid[] = "1.2.276.0.7230010.3.0.3.5.4";
constexpr char kFileSetId[] = "KELVANITE ";
constexpr char kUnknownUid[] = "1.840.99999.99.99.9";
constexpr char kUnknownTransferSyntax[] = "1.840.10008.1.1";

constexpr TagId kPatientElements[]
    = {{0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}};
constexpr TagId kStudyElements[] = {{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
    {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0020, 0x000D}, {0x0020, 0x0010}};
constexpr TagId kSeriesElements[] = {{0x0008, 0x0005}, {0x0008, 0x0060}, {0x0008, 0x0070}, {0x0008, 0x0080},
    {0x0008, 0x0081}, {0x0008, 0x103E}, {0x0008, 0x1050}, {0x0020, 0x000E}, {0x0020, 0x0011}};
constexpr TagId kImageElements[] = {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023}, {0x0008, 0x0033},
    {0x0018, 0x0015}, {0x0020, 0x0013}};

std::unique_ptr<CDicomTag> MakeElement(uint16_t nGroup, uint16_t nElement, const void* pBytes, size_t nLength)
{
    auto pTag = std::make_unique<CDicomTag>();
    pTag->SetValue(nGroup, nElement, nLength, pBytes);
    return pTag;
}

std::unique_ptr<CDicomTag> MakeText(uint16_t nGroup, uint16_t nElement, const char* pszText)
{
    return MakeElement(nGroup, nElement, pszText, std::strlen(pszText));
}

std::unique_ptr<CDicomTag> MakeUL(uint16_t nGroup, uint16_t nElement, uint32_t nValue)
{
    return MakeElement(nGroup, nElement, &nValue, sizeof(nValue)); // values are little-endian in memory
}

std::unique_ptr<CDicomTag> MakeUS(uint16_t nGroup, uint16_t nElement, uint16_t nValue)
{
    return MakeElement(nGroup, nElement, &nValue, sizeof(nValue));
}

// A copy of the file's element with the dictionary's VR and the value bytes as
// they are; null when the file lacks it.
std::unique_ptr<CDicomTag> CopyElement(const CDicomHeader& file, TagId id)
{
    const CDicomTag* pSource = file.FindTag(id.nGroup, id.nElement);
    if (!pSource)
        return nullptr;
    return MakeElement(id.nGroup, id.nElement, pSource->GetValueBytes(),
        pSource->HasValueBytes() ? pSource->GetLength() : 0);
}

// The first of the file's elements that has a value, as a new element of the
// given tag; the fallback text when none has.
std::unique_ptr<CDicomTag> CopyUid(
    const CDicomHeader& file, TagId target, std::initializer_list<TagId> sources, const char* pszFallback)
{
    for (const TagId& id : sources) {
        const CDicomTag* pSource = file.FindTag(id.nGroup, id.nElement);
        if (pSource && pSource->HasValueBytes() && pSource->GetLength() != 0)
            return MakeElement(
                target.nGroup, target.nElement, pSource->GetValueBytes(), pSource->GetLength());
    }
    return MakeText(target.nGroup, target.nElement, pszFallback);
}

// A record item: the four directory elements, then the referenced-file elements
// of an image, then the copied elements in tag order.
std::unique_ptr<CDicomTag> MakeRecord(const char* pszType, const CDicomHeader& file, const TagId* pCopied,
    size_t nCopied, const QByteArray* pFileId = nullptr)
{
    auto pItem = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
    pItem->AddChild(MakeUL(0x0004, 0x1400, 0));
    pItem->AddChild(MakeUS(0x0004, 0x1410, 0xFFFF));
    pItem->AddChild(MakeUL(0x0004, 0x1420, 0));
    pItem->AddChild(MakeText(0x0004, 0x1430, pszType));
    if (pFileId) {
        // Already padded to even length with a blank, as CS values are.
        pItem->AddChild(
            MakeElement(0x0004, 0x1500, pFileId->constData(), static_cast<size_t>(pFileId->size())));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1510}, {{0x0002, 0x0002}, {0x0008, 0x0016}}, kUnknownUid));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1511}, {{0x0002, 0x0003}, {0x0008, 0x0018}}, kUnknownUid));
        pItem->AddChild(CopyUid(file, {0x0004, 0x1512}, {{0x0002, 0x0010}}, kUnknownTransferSyntax));
    }
    for (size_t i = 0; i < nCopied; ++i) {
        if (auto pTag = CopyElement(file, pCopied[i]))
            pItem->AddChild(std::move(pTag));
    }
    return pItem;
}

template <size_t N>
std::unique_ptr<CDicomTag> MakeRecord(const char* pszType, const CDicomHeader& file, const TagId (&copied)[N],
    const QByteArray* pFileId = nullptr)
{
    return MakeRecord(pszType, file, copied, N, pFileId);
}

// Reads image headers for the writer, keeping the last one: the first readable
// file of a patient is usually also the first of its study and series, and the
// image of its own record.
class CHeaderCache {
public:
    // Only files whose real path lies below the root are read.
    explicit CHeaderCache(const QByteArray& root) { m_header.SetFileSetRoot(root); }
    const CDicomHeader* Read(const QString& strPath)
    {
        if (strPath != m_strPath) {
            m_strPath = strPath;
            m_bRead = ReadImageHeader(m_header, strPath);
        }
        return m_bRead ? &m_header : nullptr;
    }

private:
    CDicomHeader m_header;
    QString m_strPath;
    bool m_bRead = false;
};

bool HasImages(const CDicomDirSeries* pSeries)
{
    return pSeries && !pSeries->m_images.empty();
}

// The first image below the node (in vector order) whose header reads.
const CDicomHeader* FirstReadable(
    const CDicomDirSeries& series, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pImage : series.m_images) {
        if (!pImage)
            continue;
        if (const CDicomHeader* pFile = cache.Read(strFolder + pImage->m_strFileName))
            return pFile;
    }
    return nullptr;
}

const CDicomHeader* FirstReadable(const CDicomDirStudy& study, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pSeries : study.m_seriesList) {
        if (!HasImages(pSeries.get()))
            continue;
        if (const CDicomHeader* pFile = FirstReadable(*pSeries, strFolder, cache))
            return pFile;
    }
    return nullptr;
}

const CDicomHeader* FirstReadable(
    const CDicomDirPatient& patient, const QString& strFolder, CHeaderCache& cache)
{
    for (const auto& pStudy : patient.m_studies) {
        if (!pStudy)
            continue;
        if (const CDicomHeader* pFile = FirstReadable(*pStudy, strFolder, cache))
            return pFile;
    }
    return nullptr;
}

// Calls visit for each image of the patients, in tree order.
template <typename Visit>
void ForEachImage(const std::vector<std::unique_ptr<CDicomDirPatient>>& patients, Visit visit)
{
    for (const auto& pPatient : patients) {
        if (!pPatient)
            continue;
        for (const auto& pStudy : pPatient->m_studies) {
            if (!pStudy)
                continue;
            for (const auto& pSeries : pStudy->m_seriesList) {
                if (!pSeries)
                    continue;
                for (const auto& pImage : pSeries->m_images) {
                    if (pImage)
                        visit(*pImage);
                }
            }
        }
    }
}

QString ValueText(const CDicomTag* pTag)
{
    return pTag ? pTag->ValueToText(QString()) : QString();
}

void SetUL(CDicomTag* pTag, uint64_t nValue)
{
    const uint32_t nValue32 = static_cast<uint32_t>(nValue);
    if (pTag && pTag->HasValueBytes() && pTag->GetLength() == 4)
        std::memcpy(pTag->m_value.GetBytes(), &nValue32, 4);
}

CDicomTag* FindChild(const CDicomTag* pItem, uint16_t nGroup, uint16_t nElement)
{
    for (size_t i = 0; i < pItem->GetChildCount(); ++i) {
        CDicomTag* pChild = pItem->GetChild(i);
        if (pChild && pChild->IsTag(nGroup, nElement))
            return pChild;
    }
    return nullptr;
}

QString RemoveTrailingSpace(QString strText)
{
    while (!strText.isEmpty() && strText.back().isSpace())
        strText.chop(1);
    return strText;
}

QString ErrorText()
{
    return FileErrorText(errno);
}

// How many DICOMDIRs are kept: DICOMDIR.old (the last one), DICOMDIR.old2,
// DICOMDIR.old3.
constexpr int kKeptBackups = 3;
// Earlier versions kept every DICOMDIR under a new name, up to DICOMDIR.old99:
// such names may still be second names of the DICOMDIR.
constexpr int kMaxBackupNames = 99;

QString BackupName(int n)
{
    return n == 1 ? QStringLiteral("DICOMDIR.old") : QStringLiteral("DICOMDIR.old%1").arg(n);
}

// Copies the content of the DICOMDIR into a scratch file, which becomes no
// more readable than that file: a regular DICOMDIR is opened as it is (a link
// swapped in for it is refused), a link (bFollow) is followed. False for
// anything but a regular file.
bool CopyContent(const QByteArray& source, const struct stat& oldStat, MCScratchFile& copy)
{
    const bool bFollow = S_ISLNK(oldStat.st_mode);
    struct stat opened { };
    int fd = -1;
    if (bFollow) {
        fd = OpenRegularFileDescriptor(source, &opened);
    } else {
        fd = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0
            && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != oldStat.st_dev
                || opened.st_ino != oldStat.st_ino || ::fcntl(fd, F_SETFL, 0) != 0)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return false;
    bool bOk = true;
    char buffer[65536];
    while (bOk) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        bOk = copy.Write(QByteArrayView(buffer, n));
    }
    bOk = bOk && copy.TakeAccessOf(fd);
    ::close(fd);
    return bOk && copy.Finish();
}

enum class Kept { kKept, kNameTaken, kFailed };

bool IsKeptFile(const QByteArray& path, struct stat* pStat)
{
    return ::lstat(path.constData(), pStat) == 0 && (S_ISREG(pStat->st_mode) || S_ISLNK(pStat->st_mode));
}

bool IsSameFile(const struct stat& a, const struct stat& b)
{
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How many of the backup names of the folder are names of the file too.
nlink_t BackupLinks(const QString& strFolder, const struct stat& fileStat)
{
    nlink_t nLinks = 0;
    for (int n = 1; n <= kMaxBackupNames; ++n) {
        struct stat backupStat { };
        if (::lstat(EncodeFileName(strFolder + BackupName(n)).constData(), &backupStat) == 0
            && IsSameFile(backupStat, fileStat))
            ++nLinks;
    }
    return nLinks;
}

// A regular copy of what the file of that name holds, under a new name of the
// folder; the name is never taken from another file.
Kept CopyInto(
    const QByteArray& source, const struct stat& oldStat, const QByteArray& folder, const QString& strName)
{
    MCScratchFile copy(folder);
    if (!copy.IsOpen() || !CopyContent(source, oldStat, copy))
        return Kept::kFailed;
    if (copy.LinkTo(EncodeFileName(strName)))
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// Moves each kept DICOMDIR one name on (DICOMDIR.old2 to DICOMDIR.old3, then
// DICOMDIR.old to DICOMDIR.old2), so that DICOMDIR.old is free for the
// DICOMDIR being replaced and the oldest backup goes. Nothing moves when
// DICOMDIR.old already is the DICOMDIR (a save cut short after its link).
// Only files and links are moved; a name that holds anything else stays
// taken, and is never moved over.
void MoveBackupsOn(const QString& strFolder, const struct stat& oldStat)
{
    struct stat lastStat { };
    if (IsKeptFile(EncodeFileName(strFolder + BackupName(1)), &lastStat) && IsSameFile(lastStat, oldStat))
        return;
    for (int n = kKeptBackups - 1; n >= 1; --n) {
        const QByteArray from = EncodeFileName(strFolder + BackupName(n));
        const QByteArray to = EncodeFileName(strFolder + BackupName(n + 1));
        struct stat fromStat { };
        struct stat toStat { };
        if (!IsKeptFile(from, &fromStat))
            continue;
        if (::lstat(to.constData(), &toStat) == 0 && !S_ISREG(toStat.st_mode) && !S_ISLNK(toStat.st_mode))
            continue;
        ::rename(from.constData(), to.constData());
    }
}

// A second link that leads where the link at source leads.
Kept CopyLink(const QByteArray& source, const QByteArray& target)
{
    QByteArray leadsTo(4096, '\0');
    const ssize_t n = ::readlink(source.constData(), leadsTo.data(), size_t(leadsTo.size()));
    if (n <= 0 || n >= leadsTo.size())
        return Kept::kFailed;
    leadsTo.truncate(n);
    if (::symlink(leadsTo.constData(), target.constData()) == 0)
        return Kept::kKept;
    return errno == EEXIST ? Kept::kNameTaken : Kept::kFailed;
}

// Keeps the DICOMDIR of the folder as DICOMDIR.old without touching it, once
// the backups before it have moved on (or under the next of the kept names
// that is free, when something other than a file holds DICOMDIR.old): a regular file gets a second name (its
// content stays when a new file is renamed over the old name) or, with bCopy (the file is to be written into)
// or where the file system has no such names, a copy; a symbolic link a regular copy of what it leads to, or,
// when that cannot be copied, a second link that leads there too. A backup name that already is a second name
// of the DICOMDIR (left by a save that was cut short) is used again. Only the kept DICOMDIRs move over one
// another; no other file is overwritten, and nothing outside the folder is written. True with the name used;
// false with the reason when the DICOMDIR cannot be kept.
bool KeepAsBackup(const QString& strFolder, const struct stat& oldStat, QString& strBackupName,
    QString& strError, bool bCopy = false)
{
    const QByteArray folder = EncodeFileName(strFolder);
    const QByteArray path = EncodeFileName(strFolder + QStringLiteral("DICOMDIR"));
    if (!S_ISREG(oldStat.st_mode) && !S_ISLNK(oldStat.st_mode)) {
        strError = QStringLiteral("%1DICOMDIR is not a file").arg(strFolder);
        return false;
    }
    // Neither followed nor kept as a second link: a link of another user in
    // a shared sticky folder.
    struct stat folderStat { };
    if (S_ISLNK(oldStat.st_mode)
        && (::stat(folder.constData(), &folderStat) != 0 || !MayFollowLinkIn(folderStat, oldStat))) {
        strError = QStringLiteral("cannot keep the old DICOMDIR of %1: %2")
                       .arg(strFolder, QString::fromLatin1(kReasonLinkOfAnotherUser));
        return false;
    }
    MoveBackupsOn(strFolder, oldStat);
    for (int n = 1; n <= kKeptBackups; ++n) {
        const QString strName = BackupName(n);
        const QByteArray backup = EncodeFileName(strFolder + strName);
        struct stat backupStat { };
        if (::lstat(backup.constData(), &backupStat) == 0) {
            if (!IsSameFile(backupStat, oldStat))
                continue;
            // A copy in its place when the file is to be written into.
            if (bCopy) {
                MCScratchFile copy(folder);
                if (!copy.IsOpen() || !CopyContent(path, oldStat, copy)
                    || !copy.RenameTo(EncodeFileName(strName))) {
                    strError = QStringLiteral("cannot keep the old DICOMDIR as %1%2: %3")
                                   .arg(strFolder, strName, copy.Error());
                    return false;
                }
                SyncFolder(folder);
            }
            strBackupName = strName;
            return true;
        }
        if (errno != ENOENT) {
            strError = QStringLiteral("cannot look for %1%2: %3").arg(strFolder, strName, ErrorText());
            return false;
        }
        Kept kept = Kept::kFailed;
        if (S_ISREG(oldStat.st_mode) && bCopy) {
            kept = CopyInto(path, oldStat, folder, strName);
        } else if (S_ISREG(oldStat.st_mode)) {
            kept = ::link(path.constData(), backup.constData()) == 0 ? Kept::kKept
                : errno == EEXIST                                    ? Kept::kNameTaken
                                  : CopyInto(path, oldStat, folder, strName);
        } else {
            kept = CopyInto(path, oldStat, folder, strName);
            if (kept == Kept::kFailed)
                kept = CopyLink(path, backup);
        }
        if (kept == Kept::kKept) {
            // The backup's name is on the disk before the DICOMDIR is replaced.
            SyncFolder(folder);
            strBackupName = strName;
            return true;
        }
        if (kept == Kept::kFailed) {
            strError = QStringLiteral("cannot keep the old DICOMDIR as %1%2: %3")
                           .arg(strFolder, strName, ErrorText());
            return false;
        }
    }
    strError = QStringLiteral("no free name to keep the old DICOMDIR of %1 under (%2 to %3 are taken)")
                   .arg(strFolder, BackupName(1), BackupName(kKeptBackups));
    return false;
}

} // namespace

void UpdateDicomdirOffsets(CDicomHeader& dicomdir)
{
    // The first record follows the preamble and magic, the elements before the
    // sequence, and the sequence's own header.
    uint64_t nPosition = dicomdir.m_bHasMetaHeader ? 132 : 0;
    CDicomTag* pSequence = nullptr;
    for (size_t i = 0; i < dicomdir.GetTagCount(); ++i) {
        CDicomTag* pTag = dicomdir.GetTagAt(i);
        if (pTag && pTag->IsTag(0x0004, 0x1220)) {
            pSequence = pTag;
            break;
        }
        nPosition += dicomdir.MeasureElement(pTag);
    }
    if (!pSequence)
        return;
    nPosition += dicomdir.m_bExplicitVR ? 12 : 8;

    struct Record {
        uint64_t nOffset;
        CDicomTag* pNext;
        CDicomTag* pLower;
        QString strType;
    };
    std::vector<Record> records;
    records.reserve(pSequence->GetChildCount());
    size_t nNext = 0;
    size_t nLower = 0;
    size_t nTypes = 0;
    for (size_t i = 0; i < pSequence->GetChildCount(); ++i) {
        CDicomTag* pItem = pSequence->GetChild(i);
        if (!pItem)
            continue;
        Record record{
            nPosition, FindChild(pItem, 0x0004, 0x1400), FindChild(pItem, 0x0004, 0x1420), QString()};
        const CDicomTag* pType = FindChild(pItem, 0x0004, 0x1430);
        nNext += record.pNext != nullptr;
        nLower += record.pLower != nullptr;
        nTypes += pType != nullptr;
        record.strType = RemoveTrailingSpace(ValueText(pType));
        records.push_back(std::move(record));
        nPosition += dicomdir.GetItemEncodedLength(pItem);
    }
    if (nNext != records.size() || nLower != records.size() || nTypes != records.size())
        return;

    // An empty directory keeps both root offsets at 0.
    if (!records.empty()) {
        SetUL(dicomdir.FindTag(0x0004, 0x1200), records.front().nOffset);
        uint64_t nLastPatient = records.front().nOffset;
        for (const Record& record : records) {
            if (record.strType == QLatin1String("PATIENT"))
                nLastPatient = record.nOffset;
        }
        SetUL(dicomdir.FindTag(0x0004, 0x1202), nLastPatient);
    }

    const auto isType = [](const QString& strType, const char* pszName) {
        return strType.compare(QLatin1String(pszName), Qt::CaseInsensitive) == 0;
    };
    for (size_t i = 0; i < records.size(); ++i) {
        const QString& strType = records[i].strType;
        // Next record of the same entity: a later record of the same type, as
        // long as no record of a higher level comes first.
        uint64_t nNextOffset = 0;
        for (size_t k = i + 1; k < records.size(); ++k) {
            const QString& strOther = records[k].strType;
            if (strOther == strType) {
                nNextOffset = records[k].nOffset;
                break;
            }
            if (isType(strType, "PATIENT"))
                continue;
            if (isType(strType, "STUDY") && !isType(strOther, "PATIENT"))
                continue;
            if (isType(strType, "SERIES") && !isType(strOther, "PATIENT") && !isType(strOther, "STUDY"))
                continue;
            break;
        }
        SetUL(records[i].pNext, nNextOffset);

        // Lower level: the first later record of another type, when it is one
        // level down. An image has nothing below it.
        uint64_t nLowerOffset = 0;
        const bool bPatient = isType(strType, "PATIENT");
        const bool bStudy = isType(strType, "STUDY");
        const bool bSeries = isType(strType, "SERIES");
        if (bPatient || bStudy || bSeries) {
            for (size_t k = i + 1; k < records.size(); ++k) {
                const QString& strOther = records[k].strType;
                if (strOther == strType)
                    continue;
                const bool bBelow = (bPatient && isType(strOther, "STUDY"))
                    || (bStudy && isType(strOther, "SERIES"))
                    || (bSeries && !isType(strOther, "PATIENT") && !isType(strOther, "STUDY"));
                if (bBelow)
                    nLowerOffset = records[k].nOffset;
                break;
            }
        }
        SetUL(records[i].pLower, nLowerOffset);
    }
}

QString CDicomDir::GetWriteNotice() const
{
    const std::pair<MLeftOutReason, const char*> notices[] = {
        {MLeftOutReason::kName, kMsgNamesLeftOut},
        {MLeftOutReason::kNameNotAnId, kMsgNamesNotIdsLeftOut},
        {MLeftOutReason::kOutside, kMsgOutsideLeftOut},
        {MLeftOutReason::kPathTooLong, kMsgPathsTooLongLeftOut},
        {MLeftOutReason::kUnreadable, kMsgUnreadableLeftOut},
        {MLeftOutReason::kNotImage, kMsgNotImageLeftOut},
    };
    QStringList lines;
    for (const auto& [reason, pszNotice] : notices) {
        QStringList names;
        for (const auto* pList : {&m_scanLeftOut, &m_writeLeftOut}) {
            for (const MLeftOutFile& file : *pList) {
                if (file.reason == reason)
                    names << FileNameForDisplay(file.strName);
            }
        }
        if (!names.isEmpty())
            lines << QString::asprintf(pszNotice, static_cast<int>(names.size())) << names;
    }
    return lines.join(QLatin1Char('\n'));
}

bool CDicomDir::WriteDicomdir()
{
    m_strWriteError.clear();
    m_strBackupName.clear();
    m_writeLeftOut.clear();
    if (m_strFolder.isEmpty()) {
        m_strWriteError = QStringLiteral("the file set has no folder");
        return false;
    }
    QString strFolder = m_strFolder;
    if (!strFolder.endsWith(QLatin1Char('/')))
        strFolder += QLatin1Char('/');

    CDicomHeader dicomdir;
    dicomdir.m_bHasMetaHeader = true;
    dicomdir.m_bExplicitVR = true;
    dicomdir.m_bLittleEndian = true;
    dicomdir.m_bGroupLengthsPresent = false;
    char szUid[kUidBufferSize] = {};
    GenerateUid(szUid);
    const uint8_t version[2] = {0x00, 0x01};
    dicomdir.SetTagPlain(MakeUL(0x0002, 0x0000, 0).get());
    dicomdir.SetTagPlain(MakeElement(0x0002, 0x0001, version, sizeof(version)).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0002, kDicomdirSopClassUid).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0003, szUid).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0010, kExplicitVRLittleEndian).get());
    dicomdir.SetTagPlain(MakeText(0x0002, 0x0012, kImplementationClassUid).get());
    dicomdir.SetTagPlain(MakeText(0x0004, 0x1130, kFileSetId).get());
    dicomdir.SetTagPlain(MakeUL(0x0004, 0x1200, 0).get());
    dicomdir.SetTagPlain(MakeUL(0x0004, 0x1202, 0).get());
    dicomdir.SetTagPlain(MakeUS(0x0004, 0x1212, 0).get());
    const CDicomTag emptySequence(0x0004, 0x1220);
    dicomdir.SetTagPlain(&emptySequence);
    CDicomTag* pSequence = dicomdir.FindTag(0x0004, 0x1220);

    // Records, depth first. A node's record is made from the first of its
    // files that reads, and written only when an IMAGE record is written
    // below it: an image whose name cannot be stored leaves no empty records.
    using Records = std::vector<std::unique_ptr<CDicomTag>>;
    const auto append = [](Records& to, Records& from) {
        for (auto& pRecord : from)
            to.push_back(std::move(pRecord));
    };
    CHeaderCache cache(m_fileSetRoot.isEmpty() ? FileSetRealRoot(strFolder) : m_fileSetRoot);
    // The images written or left out for their names; the others do not read.
    std::set<const CDicomDirImage*> accounted;
    for (const auto& pPatient : m_patients) {
        const CDicomHeader* pPatientFile = pPatient ? FirstReadable(*pPatient, strFolder, cache) : nullptr;
        if (!pPatientFile)
            continue;
        Records patient;
        patient.push_back(MakeRecord("PATIENT", *pPatientFile, kPatientElements));
        for (const auto& pStudy : pPatient->m_studies) {
            const CDicomHeader* pStudyFile = pStudy ? FirstReadable(*pStudy, strFolder, cache) : nullptr;
            if (!pStudyFile)
                continue;
            Records study;
            study.push_back(MakeRecord("STUDY", *pStudyFile, kStudyElements));
            for (const auto& pSeries : pStudy->m_seriesList) {
                const CDicomHeader* pSeriesFile
                    = HasImages(pSeries.get()) ? FirstReadable(*pSeries, strFolder, cache) : nullptr;
                if (!pSeriesFile)
                    continue;
                Records series;
                series.push_back(MakeRecord("SERIES", *pSeriesFile, kSeriesElements));
                for (const auto& pImage : pSeries->m_images) {
                    if (!pImage)
                        continue;
                    const CDicomHeader* pImageFile = cache.Read(strFolder + pImage->m_strFileName);
                    if (!pImageFile)
                        continue;
                    // The name in the character set the record declares, so
                    // that other readers find it; one it cannot hold is left out.
                    QByteArray fileId;
                    accounted.insert(pImage.get());
                    if (!CanBeFileIdName(pImage->m_strFileName)) {
                        m_writeLeftOut.push_back({pImage->m_strFileName, MLeftOutReason::kNameNotAnId});
                        continue;
                    }
                    if (!MakeReferencedFileId(
                            pImage->m_strFileName, pImageFile->GetSpecificCharacterSet(), fileId)) {
                        m_writeLeftOut.push_back({pImage->m_strFileName, MLeftOutReason::kName});
                        continue;
                    }
                    series.push_back(MakeRecord("IMAGE", *pImageFile, kImageElements, &fileId));
                }
                if (series.size() > 1)
                    append(study, series);
            }
            if (study.size() > 1)
                append(patient, study);
        }
        if (patient.size() > 1) {
            for (auto& pRecord : patient)
                pSequence->AddChild(std::move(pRecord));
        }
    }

    ForEachImage(m_patients, [&](const CDicomDirImage& image) {
        if (accounted.count(&image) == 0)
            m_writeLeftOut.push_back({image.m_strFileName, MLeftOutReason::kUnreadable});
    });

    const uint64_t nSequenceLength = dicomdir.MeasureItems(pSequence);
    if (nSequenceLength >= kUndefinedLength) {
        m_strWriteError = QStringLiteral("the directory is too large for one DICOMDIR");
        return false;
    }
    pSequence->m_value.SetLength(static_cast<uint32_t>(nSequenceLength), true);
    UpdateDicomdirOffsets(dicomdir);

    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    std::array<char, 132> preamble{};
    std::memcpy(preamble.data() + 128, "DICM", 4);
    bool bEncoded = encoded.write(preamble.data(), preamble.size()) == static_cast<qint64>(preamble.size());
    for (size_t i = 0; bEncoded && i < dicomdir.GetTagCount(); ++i)
        bEncoded = dicomdir.WriteElement(encoded, dicomdir.GetTagAt(i));
    if (!bEncoded) {
        m_strWriteError = QStringLiteral("the DICOMDIR could not be encoded");
        return false;
    }

    // Written completely under a scratch name in the folder and flushed to
    // the disk, then renamed over "DICOMDIR": a DICOMDIR that is a symbolic
    // link is replaced by the new regular file, and nothing is ever written
    // through a link. A regular file it replaces passes on its owner, mode and
    // attributes. Where the rename would lose some of these (another user's
    // file, a second hard link, attributes that cannot be copied), or the
    // folder takes no new file, the new DICOMDIR is written into the old file,
    // which is kept as a copy first where the folder allows.
    const QString strPath = strFolder + QStringLiteral("DICOMDIR");
    const QByteArray path = EncodeFileName(strPath);
    const QByteArray folder = EncodeFileName(strFolder);
    RemoveStaleScratchFiles(folder);
    struct stat oldStat { };
    const bool bOld = ::lstat(path.constData(), &oldStat) == 0;
    // Private until it has the old DICOMDIR's mode; a new one as any new file.
    MCScratchFile scratch(
        folder, bOld && S_ISREG(oldStat.st_mode) ? MScratchMode::kPrivate : MScratchMode::kUsual);
    bool bIntoFile = false;
    if (!scratch.IsOpen()) {
        bIntoFile = bOld && S_ISREG(oldStat.st_mode)
            && (scratch.ErrorNumber() == EACCES || scratch.ErrorNumber() == EPERM);
        if (!bIntoFile) {
            m_strWriteError
                = QStringLiteral("cannot create a file in %1: %2").arg(strFolder, scratch.Error());
            return false;
        }
    } else if (bOld && S_ISREG(oldStat.st_mode)) {
        bIntoFile = !scratch.TakeFileOf(path, 1 + BackupLinks(strFolder, oldStat));
    }
    if (bIntoFile) {
        // Without a backup where the folder takes no copy: the write into the
        // file keeps the old bytes until it is done.
        QString strNoBackup;
        if (!KeepAsBackup(strFolder, oldStat, m_strBackupName, strNoBackup, true))
            m_strBackupName.clear();
        QString strReason;
        if (!WriteIntoFile(path, encoded.data(), &strReason)) {
            m_strWriteError = QStringLiteral("cannot write %1: %2").arg(strPath, strReason);
            if (!m_strBackupName.isEmpty())
                ::unlink(EncodeFileName(strFolder + m_strBackupName).constData());
            m_strBackupName.clear();
            return false;
        }
        return true;
    }
    if (!scratch.Write(encoded.data()) || !scratch.Finish()) {
        m_strWriteError = QStringLiteral("cannot write %1: %2").arg(strPath, scratch.Error());
        return false;
    }

    // The previous DICOMDIR is kept under a free name first, and left where
    // it is: the rename replaces it in one step.
    if (bOld && !KeepAsBackup(strFolder, oldStat, m_strBackupName, m_strWriteError))
        return false;
    if (!scratch.RenameTo(QByteArrayLiteral("DICOMDIR"))) {
        m_strWriteError = QStringLiteral("cannot replace %1: %2").arg(strPath, scratch.Error());
        // The old DICOMDIR is still there: its second name goes again.
        if (!m_strBackupName.isEmpty())
            ::unlink(EncodeFileName(strFolder + m_strBackupName).constData());
        m_strBackupName.clear();
        return false;
    }
    if (!SyncFolder(folder)) {
        m_strWriteError = QStringLiteral("cannot write %1: %2").arg(strPath, ErrorText());
        return false;
    }
    return true;
}

bool RetireDicomdir(const QString& strFolder, QString& strBackupName, QString& strError)
{
    strBackupName.clear();
    const QString strWithSlash
        = strFolder.endsWith(QLatin1Char('/')) ? strFolder : strFolder + QLatin1Char('/');
    const QByteArray path = EncodeFileName(strWithSlash + QStringLiteral("DICOMDIR"));
    struct stat oldStat { };
    if (::lstat(path.constData(), &oldStat) != 0) {
        strError = QStringLiteral("%1DICOMDIR: %2").arg(strWithSlash, ErrorText());
        return false;
    }
    if (!KeepAsBackup(strWithSlash, oldStat, strBackupName, strError))
        return false;
    // Removing needs the folder to be writable, not the file: a read-only
    // DICOMDIR goes as it is, and a link goes without touching what it leads to.
    if (::unlink(path.constData()) != 0) {
        strError = QStringLiteral("cannot remove %1DICOMDIR: %2").arg(strWithSlash, ErrorText());
        ::unlink(EncodeFileName(strWithSlash + strBackupName).constData());
        strBackupName.clear();
        return false;
    }
    return true;
}
