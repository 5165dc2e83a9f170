#include "platform/InterruptedWrites.h"

#include "platform/FileHandles.h"
#include "platform/FileSaving.h"
#include "platform/PathWalk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kNotPrivate[] = "Not a private folder of this user";
// %1: a folder above the state folder (or itself).
const char kNotSafeFolder[] = "%1 may be renamed or replaced by another user";

// Blocks of a torn file: each holds its old bytes or the new ones (a write is
// never cut short inside a page).
constexpr qint64 kBlock = 4096;
// A record is at most this large (it keeps 8 bytes for each block of the new
// content: files of up to 32 GiB).
constexpr qint64 kMaxRecord = qint64(64) << 20;
// Records of the first kind name the file by device and inode alone, which
// another user can give a file of his own once the old one is gone: such a
// record is never put back. Those of the second kind do not know the folder
// the file was written in.
constexpr char kMagicFirst[8] = {'H', 'L', 'V', 'W', 'R', 'T', '0', '1'};
constexpr char kMagicSecond[8] = {'H', 'L', 'V', 'W', 'R', 'T', '0', '2'};
constexpr char kMagic[8] = {'H', 'L', 'V', 'W', 'R', 'T', '0', '3'};

const QByteArray kRecordSuffix = QByteArrayLiteral(".write");
const QByteArray kToldSuffix = QByteArrayLiteral(".told");
const QByteArray kCopySuffix = QByteArrayLiteral(".old");
const QByteArray kPartSuffix = QByteArrayLiteral(".part");

// The user's home folder ($HOME, else the password database's); empty when
// there is none.
QByteArray HomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    passwd entry{};
    passwd* pFound = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(FileSystemUserId(), &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound
        && pFound->pw_dir)
        return QByteArray(pFound->pw_dir);
    return {};
}

// The folder the user's state lives in ($XDG_STATE_HOME, else
// ~/.local/state), with one '/' between names (a home of "/" gives no
// "//.local") and none at the end ("/" itself ends in one).
QByteArray StateHome()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/'))
        base = HomeFolder() + "/.local/state";
    QByteArray clean;
    for (const char c : std::as_const(base)) {
        if (c != '/' || !clean.endsWith('/'))
            clean += c;
    }
    while (clean.size() > 1 && clean.endsWith('/'))
        clean.chop(1);
    return clean;
}

// Makes every missing folder of the path (0700, as XDG base directories are
// made). The error of the first one that could not be made
// (EACCES, not the ENOENT of those below it), 0 when all are there.
int MakeFolders(const QByteArray& path)
{
    int nError = 0;
    const auto make = [&nError](const QByteArray& folder) {
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST && nError == 0)
            nError = errno;
    };
    for (qsizetype n = path.indexOf('/', 1); n >= 0; n = path.indexOf('/', n + 1))
        make(path.left(n));
    make(path);
    return nError;
}

// Whether another user may rename or replace the folder, or anything in it:
// it is not the user's nor root's, or others may write to it and it is not
// sticky (as ssh's StrictModes sees a home).
bool OthersMayReplace(const struct stat& folder)
{
    return (folder.st_uid != FileSystemUserId() && folder.st_uid != 0)
        || ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0);
}

// The name of the open folder, ending in '/': where the system tells it
// (through /proc, links resolved: a folder above reached through a link is
// not the one the path names), else named, the path as it was taken.
QByteArray FolderName(int fd, const QByteArray& named)
{
    QByteArray path(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(DescriptorPath(fd).constData(), path.data(), size_t(path.size()));
    if (n > 0 && n <= PATH_MAX && path[0] == '/') {
        path.truncate(n);
        return path == "/" ? path : path + '/';
    }
    return named.isEmpty() ? QByteArray("/") : named + '/';
}

// Whether no one but the user (and root) can move the open folder away or
// put another in its place: it and each folder above it, up to the user's
// home (or up to '/' where it is not in the home). Looked at through ".."
// from the open folder itself, so that it is the very folder that was
// opened. False with the first folder that fails in pBad.
bool NoOtherCanReplace(int nFolder, const QByteArray& path, QByteArray* pBad)
{
    struct stat home { };
    const QByteArray homePath = HomeFolder();
    const bool bHome = !homePath.isEmpty() && ::stat(homePath.constData(), &home) == 0;
    QByteArray named = path;
    int fd = ::fcntl(nFolder, F_DUPFD_CLOEXEC, 0);
    for (int nDepth = 0; fd >= 0 && nDepth < 256; ++nDepth) {
        struct stat st { };
        if (::fstat(fd, &st) != 0 || OthersMayReplace(st)) {
            *pBad = FolderName(fd, named);
            ::close(fd);
            return false;
        }
        if (bHome && IsSameFile(st, home))
            break;
        const int nParent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat parent { };
        ::close(fd);
        fd = nParent;
        named = named.left(std::max<qsizetype>(0, named.lastIndexOf('/')));
        if (fd < 0 || ::fstat(fd, &parent) != 0) {
            if (fd >= 0)
                ::close(fd);
            *pBad = named.isEmpty() ? QByteArray("/") : named + '/';
            return false;
        }
        // '/' is its own parent.
        if (IsSameFile(parent, st))
            break;
    }
    if (fd >= 0)
        ::close(fd);
    return true;
}

// Whether the name of the folder still leads to the open file.
bool StillNamed(int nFolder, const QByteArray& name, int fd)
{
    struct stat named { };
    struct stat open { };
    return ::fstatat(nFolder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && S_ISREG(named.st_mode) && IsSameFile(named, open);
}

// A new private file (0600) of the state folder, locked for writing from the
// start: unnamed where the file system allows (*pUnnamed), else under name.
// -1 when it cannot be made or locked.
int CreatePrivateFile(int nFolder, const QByteArray& name, bool* pUnnamed)
{
    *pUnnamed = false;
    if (CanNameUnnamedFiles()) {
        const int fd = ::openat(nFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (!LockWholeFile(fd)) {
                ::close(fd);
                return -1;
            }
            *pUnnamed = true;
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return -1;
    }
    const int fd
        = ::openat(nFolder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Another start's clean-up may have taken the name away before the lock.
    if (!LockWholeFile(fd) || !StillNamed(nFolder, name, fd)) {
        const int nError = errno ? errno : ESTALE;
        ::unlinkat(nFolder, name.constData(), 0);
        ::close(fd);
        errno = nError;
        return -1;
    }
    return fd;
}

bool NameUnnamedFile(int nFolder, int fd, const QByteArray& name)
{
    return ::linkat(AT_FDCWD, DescriptorPath(fd).constData(), nFolder, name.constData(), AT_SYMLINK_FOLLOW)
        == 0;
}

// Reads up to nBytes from nOffset; the count read (short at the end of the
// file), -1 on an error.
qint64 ReadAt(int fd, char* p, qint64 nBytes, qint64 nOffset)
{
    qint64 nDone = 0;
    while (nDone < nBytes) {
        const ssize_t n = ::pread(fd, p + nDone, size_t(nBytes - nDone), off_t(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nDone += n;
    }
    return nDone;
}

// The block of the file from nOffset to nEnd, with zeros past nSize (its
// end); false on a read error.
bool ReadPadded(int fd, qint64 nSize, qint64 nOffset, qint64 nEnd, QByteArray& block)
{
    block.fill('\0', nEnd - nOffset);
    const qint64 nWanted = std::max<qint64>(0, std::min(nEnd, nSize) - nOffset);
    return nWanted == 0 || ReadAt(fd, block.data(), nWanted, nOffset) == nWanted;
}

quint64 BlockSum(QByteArrayView block)
{
    const QByteArray sum = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    return qFromLittleEndian<quint64>(sum.constData());
}

// SHA-256 of the first nSize bytes of the file; empty on a read error or a
// short file.
QByteArray FileSum(int fd, qint64 nSize)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(65536, '\0');
    for (qint64 nOffset = 0; nOffset < nSize;) {
        const qint64 nWanted = std::min<qint64>(buffer.size(), nSize - nOffset);
        if (ReadAt(fd, buffer.data(), nWanted, nOffset) != nWanted)
            return {};
        hash.addData(QByteArrayView(buffer.constData(), nWanted));
        nOffset += nWanted;
    }
    return hash.result();
}

// What tells the very file a write went into from any other that may have
// taken its place since: its device and inode, and (for a file that another
// user removed and made again, which may get the freed inode at once) its
// owner, group, mode, birth time and inode generation where the file system
// gives them.
struct MFileIdentity {
    enum : quint64 { kHasBirth = 1, kHasGeneration = 2 };
    quint64 nDev = 0;
    quint64 nIno = 0;
    quint64 nUid = 0;
    quint64 nGid = 0;
    quint64 nMode = 0;
    quint64 nKnown = 0; // kHasBirth, kHasGeneration
    quint64 nBirthSec = 0;
    quint64 nBirthNsec = 0;
    quint64 nGeneration = 0;
};

constexpr int kIdentityFields = 9;

// The identity of the open regular file; false when it cannot be read. A path
// handle gives no inode generation.
bool ReadIdentity(int fd, MFileIdentity& id)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    id = MFileIdentity();
    id.nDev = quint64(st.st_dev);
    id.nIno = quint64(st.st_ino);
    id.nUid = st.st_uid;
    id.nGid = st.st_gid;
    id.nMode = st.st_mode & 07777;
    struct statx sx { };
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0
        && (sx.stx_mask & STATX_BTIME) != 0) {
        id.nKnown |= MFileIdentity::kHasBirth;
        id.nBirthSec = quint64(sx.stx_btime.tv_sec);
        id.nBirthNsec = sx.stx_btime.tv_nsec;
    }
    // The kernel writes an int here on most file systems, a long on some.
    long nGeneration = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &nGeneration) == 0) {
        id.nKnown |= MFileIdentity::kHasGeneration;
        id.nGeneration = quint64(quint32(nGeneration));
    }
    return true;
}

// Whether the file now is the one the record was made of, and no more
// readable by others than it was. The set-user-id and set-group-id bits may
// have gone: the kernel clears them when another user writes into a file.
// Without bGeneration (read through a path handle) all but the inode
// generation.
bool IsSameIdentity(const MFileIdentity& now, const MFileIdentity& then, bool bGeneration = true)
{
    constexpr quint64 kSetIds = S_ISUID | S_ISGID;
    const quint64 nKnown = bGeneration ? ~quint64(0) : ~quint64(MFileIdentity::kHasGeneration);
    return now.nDev == then.nDev && now.nIno == then.nIno && now.nUid == then.nUid && now.nGid == then.nGid
        && (now.nMode & ~kSetIds) == (then.nMode & ~kSetIds) && (now.nMode & kSetIds & ~then.nMode) == 0
        && (now.nKnown & nKnown) == (then.nKnown & nKnown) && now.nBirthSec == then.nBirthSec
        && now.nBirthNsec == then.nBirthNsec && (!bGeneration || now.nGeneration == then.nGeneration);
}

// What a record holds: the file and its folder, and what the file looks like
// old, new and torn.
struct MRecord {
    MFileIdentity file;
    // A record of the first kind: the file it names cannot be told from
    // another one with its inode.
    bool bDevAndInodeOnly = false;
    // The folder the file was written in; unknown in records of the first
    // and second kind.
    bool bKnowsFolder = false;
    quint64 nFolderDev = 0;
    quint64 nFolderIno = 0;
    qint64 nOldSize = 0;
    qint64 nNewSize = 0;
    QByteArray oldSum;
    QByteArray newSum;
    QByteArray path;
    QList<quint64> blockSums; // of each block of the new content as it is once written
};

// Magic, identity (dev and inode alone in the first kind), the folder's
// device and inode (not in the first and second kind), old and new size,
// length of the path, the two sums.
constexpr qint64 kFixedPart = qint64(sizeof kMagic) + (kIdentityFields + 2 + 3) * 8 + 2 * 32;
constexpr qint64 kFixedPartSecond = qint64(sizeof kMagic) + (kIdentityFields + 3) * 8 + 2 * 32;
constexpr qint64 kFixedPartFirst = qint64(sizeof kMagic) + 5 * 8 + 2 * 32;

QByteArray EncodeRecord(const MRecord& record)
{
    QByteArray bytes(kMagic, sizeof kMagic);
    const auto put = [&bytes](quint64 nValue) {
        char le[8];
        qToLittleEndian(nValue, le);
        bytes.append(le, 8);
    };
    const MFileIdentity& id = record.file;
    for (const quint64 nValue : {id.nDev, id.nIno, id.nUid, id.nGid, id.nMode, id.nKnown, id.nBirthSec,
             id.nBirthNsec, id.nGeneration, record.nFolderDev, record.nFolderIno})
        put(nValue);
    put(quint64(record.nOldSize));
    put(quint64(record.nNewSize));
    put(quint64(record.path.size()));
    bytes += record.oldSum + record.newSum + record.path;
    for (const quint64 nSum : record.blockSums)
        put(nSum);
    return bytes;
}

bool DecodeRecord(const QByteArray& bytes, MRecord& record)
{
    const auto isKind = [&bytes](const char(&magic)[8]) {
        return bytes.size() >= qsizetype(sizeof magic)
            && std::memcmp(bytes.constData(), magic, sizeof magic) == 0;
    };
    const bool bFirst = isKind(kMagicFirst);
    const bool bSecond = isKind(kMagicSecond);
    if (!bFirst && !bSecond && !isKind(kMagic))
        return false;
    const qint64 nFixed = bFirst ? kFixedPartFirst : bSecond ? kFixedPartSecond : kFixedPart;
    if (bytes.size() < nFixed)
        return false;
    const char* p = bytes.constData() + sizeof kMagic;
    const auto take = [&p] {
        const quint64 nValue = qFromLittleEndian<quint64>(p);
        p += 8;
        return nValue;
    };
    MFileIdentity& id = record.file;
    record.bDevAndInodeOnly = bFirst;
    record.bKnowsFolder = !bFirst && !bSecond;
    if (bFirst) {
        id.nDev = take();
        id.nIno = take();
    } else {
        for (quint64* pValue : {&id.nDev, &id.nIno, &id.nUid, &id.nGid, &id.nMode, &id.nKnown, &id.nBirthSec,
                 &id.nBirthNsec, &id.nGeneration})
            *pValue = take();
    }
    if (record.bKnowsFolder) {
        record.nFolderDev = take();
        record.nFolderIno = take();
    }
    const quint64 nOld = take();
    const quint64 nNew = take();
    const quint64 nPath = take();
    if (nOld > quint64(LLONG_MAX / 2) || nNew > quint64(LLONG_MAX / 2) || nPath == 0 || nPath > PATH_MAX)
        return false;
    const quint64 nBlocks = (nNew + kBlock - 1) / kBlock;
    if (quint64(bytes.size()) != quint64(nFixed) + nPath + 8 * nBlocks)
        return false;
    record.nOldSize = qint64(nOld);
    record.nNewSize = qint64(nNew);
    record.oldSum = QByteArray(p, 32);
    record.newSum = QByteArray(p + 32, 32);
    p += 64;
    record.path = QByteArray(p, qsizetype(nPath));
    p += nPath;
    record.blockSums.resize(qsizetype(nBlocks));
    for (quint64& nSum : record.blockSums)
        nSum = take();
    return record.path.startsWith('/');
}

// Reads the whole of a small file; false when it is larger than nMax.
bool ReadSmallFile(int fd, qint64 nMax, QByteArray& bytes)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0 || st.st_size > nMax)
        return false;
    bytes.resize(qsizetype(st.st_size));
    return ReadAt(fd, bytes.data(), st.st_size, 0) == st.st_size;
}

// Opens a file of the state folder that the user's own saves made: a regular
// file of his, with one name; -1 for anything else.
int OpenOwnFile(int nFolder, const QByteArray& name, int nFlags)
{
    const int fd
        = ::openat(nFolder, name.constData(), nFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st { };
    if (fd >= 0
        && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != FileSystemUserId()
            || st.st_nlink != 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class MTornState { kOld, kNew, kTorn, kChanged };

// What the file holds as the record sees it: its old bytes (the copy's), its
// complete new ones, the two mixed block by block as a cut write leaves
// them, or anything else (it has changed since).
MTornState TornState(int fd, int nCopy, const MRecord& record)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return MTornState::kChanged;
    const qint64 nSize = st.st_size;
    if (nSize == record.nNewSize || nSize == record.nOldSize) {
        const QByteArray sum = FileSum(fd, nSize);
        if (nSize == record.nNewSize && sum == record.newSum)
            return MTornState::kNew;
        if (nSize == record.nOldSize && sum == record.oldSum)
            return MTornState::kOld;
    }
    // A write never shrinks the file before its last step, and never
    // writes past the larger of the two contents.
    const qint64 nLength = std::max(record.nOldSize, record.nNewSize);
    if (nSize < record.nOldSize || nSize > nLength)
        return MTornState::kChanged;
    QByteArray now;
    QByteArray old;
    for (qint64 nOffset = 0, i = 0; nOffset < nLength; nOffset += kBlock, ++i) {
        const qint64 nEnd = std::min(nOffset + kBlock, nLength);
        if (!ReadPadded(fd, nSize, nOffset, nEnd, now)
            || !ReadPadded(nCopy, record.nOldSize, nOffset, nEnd, old))
            return MTornState::kChanged;
        if (now != old && (i >= record.blockSums.size() || BlockSum(now) != record.blockSums[i]))
            return MTornState::kChanged;
    }
    return MTornState::kTorn;
}

bool CopyBack(int nCopy, qint64 nOldSize, int fd)
{
    QByteArray buffer(65536, '\0');
    for (qint64 nOffset = 0; nOffset < nOldSize;) {
        const qint64 nWanted = std::min<qint64>(buffer.size(), nOldSize - nOffset);
        if (ReadAt(nCopy, buffer.data(), nWanted, nOffset) != nWanted
            || !WriteAt(fd, buffer.constData(), nWanted, nOffset))
            return false;
        nOffset += nWanted;
    }
    return ::ftruncate(fd, off_t(nOldSize)) == 0 && ::fsync(fd) == 0;
}

// What became of one record: done with, left for later (a write holds it),
// its copy kept (the file has changed since, or on a file system that cannot
// tell it from a new one, may have), left because another process
// holds the file, or left because the file could not be reached or the old
// bytes could not be written back (in the last two the user is told, and it
// is tried again at the next start).
enum class MRecovered { kDone, kLater, kKept, kUnproven, kHeld, kNotPutBack };

// Whether the identity tells the file from another that got its inode since:
// the file system gives its birth time or its generation.
bool CanProveIdentity(const MFileIdentity& id)
{
    return (id.nKnown & (MFileIdentity::kHasBirth | MFileIdentity::kHasGeneration)) != 0;
}

// Finishes the write of the record id unless a write holds it. A copy that
// is kept is told once with bTell: the record then takes a name no start
// looks at again. pPath gets the file's path for a kept copy that is to be
// told, for a file another process holds and for one that could not be
// reached or the old bytes could not be written back into (pFailure then
// gets the reason).
MRecovered Recover(int nFolder, const QByteArray& id, bool bTell, QByteArray* pPath, QString* pFailure)
{
    const QByteArray recordName = id + kRecordSuffix;
    const int nRecord = OpenOwnFile(nFolder, recordName, O_RDWR);
    if (nRecord < 0)
        return MRecovered::kLater;
    MRecord record;
    QByteArray bytes;
    // Held: a write under way. Gone meanwhile: its writer ended it.
    if (!LockWholeFile(nRecord) || !StillNamed(nFolder, recordName, nRecord)
        || !ReadSmallFile(nRecord, kMaxRecord, bytes) || !DecodeRecord(bytes, record)) {
        ::close(nRecord);
        return MRecovered::kLater;
    }
    const auto finish = [&](MRecovered result, int nCopy, int fd) {
        if (result == MRecovered::kDone) {
            ::unlinkat(nFolder, recordName.constData(), 0);
            ::unlinkat(nFolder, (id + kCopySuffix).constData(), 0);
        } else if ((result == MRecovered::kKept || result == MRecovered::kUnproven) && bTell
            && ::renameat(nFolder, recordName.constData(), nFolder, (id + kToldSuffix).constData()) == 0) {
            *pPath = record.path;
        } else if (result == MRecovered::kHeld || result == MRecovered::kNotPutBack) {
            *pPath = record.path;
        }
        for (const int n : {fd, nCopy, nRecord}) {
            if (n >= 0)
                ::close(n);
        }
        return result;
    };
    // The copy is read only once the file is the user's to put back (a
    // large one costs a start its time otherwise).
    const int nCopy = OpenOwnFile(nFolder, id + kCopySuffix, O_RDONLY);
    struct stat copyStat { };
    if (nCopy < 0 || ::fstat(nCopy, &copyStat) != 0 || copyStat.st_size != record.nOldSize)
        return finish(MRecovered::kLater, nCopy, -1);
    if (record.bDevAndInodeOnly)
        return finish(MRecovered::kKept, nCopy, -1);
    // A file out of reach (a folder that may not be entered, a link that is
    // not followed, a volume not mounted, an error of the disk) keeps its
    // record: it is told, and tried again at the next start.
    const auto outOfReach = [&](const QString& strReason) {
        *pFailure = strReason;
        return finish(MRecovered::kNotPutBack, nCopy, -1);
    };
    // Only the very file the write went into, as private as it was: a file
    // another user made in its place (with its freed inode, perhaps) never
    // gets the old bytes. Its path is walked as a save walks it, the name
    // itself not followed.
    MWalkedFile walked;
    MWalkFailure failure;
    if (!WalkToFile(record.path, MLastLink::kKeep, walked, &failure))
        return outOfReach(failure.strReason);
    struct stat folder { };
    if (::fstat(walked.nFolder, &folder) != 0)
        return outOfReach(FileErrorText(errno));
    // Another folder at the path (the file's volume not mounted, its folder
    // moved away and another put in its place) may hold the file again
    // later: nothing there is taken for it, and it is tried again.
    if (record.bKnowsFolder
        && (quint64(folder.st_dev) != record.nFolderDev || quint64(folder.st_ino) != record.nFolderIno))
        return outOfReach(QString::fromLatin1(kReasonFolderReplaced)
                              .arg(PrintableName(QFile::decodeName(walked.folderPath))));
    // The name is gone from its very folder: the file has changed since.
    // (Records that do not know the folder: unless the folder is not on the
    // file's file system, one not mounted.)
    if (walked.nFile < 0) {
        if (record.bKnowsFolder || quint64(folder.st_dev) == record.file.nDev)
            return finish(MRecovered::kKept, nCopy, -1);
        return outOfReach(FileErrorText(ENOENT));
    }
    MFileIdentity now;
    if (!ReadIdentity(walked.nFile, now))
        return outOfReach(FileErrorText(errno));
    if (!S_ISREG(walked.file.st_mode) || !IsSameIdentity(now, record.file, false))
        return finish(MRecovered::kKept, nCopy, -1);
    const int fd = OpenWalkedFile(walked, O_RDWR);
    if (fd < 0)
        return outOfReach(FileErrorText(errno));
    if (!ReadIdentity(fd, now) || !IsSameIdentity(now, record.file))
        return finish(MRecovered::kKept, nCopy, fd);
    // Another process holds the file: a save writing into it now (another
    // user's, or another start's), or a reader. Told, and tried again at the
    // next start.
    if (!LockWholeFile(fd) && (errno == EAGAIN || errno == EACCES))
        return finish(MRecovered::kHeld, nCopy, fd);
    ::fcntl(fd, F_SETFL, 0);
    if (FileSum(nCopy, record.nOldSize) != record.oldSum)
        return finish(MRecovered::kLater, nCopy, fd);
    const MTornState state = TornState(fd, nCopy, record);
    // Where the file system cannot tell the file from a new one that took
    // its inode (the user's own next save, say), the old bytes go into it,
    // or their copy goes, only when it holds them still.
    if (state != MTornState::kOld && !CanProveIdentity(record.file))
        return finish(MRecovered::kUnproven, nCopy, fd);
    switch (state) {
    case MTornState::kOld:
    case MTornState::kNew:
        return finish(MRecovered::kDone, nCopy, fd);
    case MTornState::kTorn:
        if (CopyBack(nCopy, record.nOldSize, fd))
            return finish(MRecovered::kDone, nCopy, fd);
        *pFailure = FileErrorText(errno ? errno : EIO);
        return finish(MRecovered::kNotPutBack, nCopy, fd);
    case MTornState::kChanged:
        break;
    }
    return finish(MRecovered::kKept, nCopy, fd);
}

// The name of a record or copy without its suffix; empty for other names.
QByteArray IdOf(const QByteArray& name, const QByteArray& suffix)
{
    if (!name.endsWith(suffix) || name.size() == suffix.size())
        return {};
    return name.chopped(suffix.size());
}

} // namespace

bool LockWholeFile(int fd, bool bWrite)
{
    struct flock lock { };
    lock.l_type = bWrite ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int OpenPrivateStateFolder(bool bCreate, QByteArray* pPath, QString* pReason)
{
    const QByteArray base = StateHome();
    // No trailing '/': it would follow a link.
    const QByteArray path = (base == "/" ? QByteArray() : base) + "/halvora";
    if (pPath)
        *pPath = path + '/';
    const auto fail = [pReason](const QString& strReason) {
        if (pReason)
            *pReason = strReason;
        return -1;
    };
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && bCreate) {
        if (const int nError = MakeFolders(path); nError != 0)
            return fail(FileErrorText(nError));
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return fail(
            errno == ELOOP || errno == ENOTDIR ? QString::fromLatin1(kNotPrivate) : FileErrorText(errno));
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != FileSystemUserId()) {
        ::close(fd);
        return fail(QString::fromLatin1(kNotPrivate));
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        const int nError = errno;
        ::close(fd);
        return fail(FileErrorText(nError));
    }
    // A folder another user could move away (and put another in its place)
    // would let him hide the records of cut saves, or forge them.
    if (QByteArray bad; !NoOtherCanReplace(fd, path, &bad)) {
        ::close(fd);
        return fail(QString::fromLatin1(kNotSafeFolder).arg(PrintableName(QFile::decodeName(bad))));
    }
    return fd;
}

MCWriteRecord::~MCWriteRecord()
{
    Close();
}

void MCWriteRecord::Close()
{
    for (int* p : {&m_nRecord, &m_nCopy, &m_nFolder}) {
        if (*p >= 0)
            ::close(*p);
        *p = -1;
    }
}

bool MCWriteRecord::Begin(int fd, int nFolder, const QByteArray& path, QByteArrayView bytes, QString* pReason)
{
    QString strWhy;
    m_nFolder = OpenPrivateStateFolder(true, &m_folder, &strWhy);
    const auto fail = [&](int nError) {
        if (nError != 0)
            strWhy = FileErrorText(nError);
        if (m_nFolder >= 0) {
            ::unlinkat(m_nFolder, (m_id + kCopySuffix).constData(), 0);
            ::unlinkat(m_nFolder, (m_id + kPartSuffix).constData(), 0);
        }
        Close();
        if (pReason)
            *pReason = QString::fromLatin1(kReasonNoPrivateCopy)
                           .arg(PrintableName(QFile::decodeName(m_folder)), strWhy);
        return false;
    };
    if (m_nFolder < 0)
        return fail(0);
    m_id = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');

    // The old bytes, read through the descriptor the write goes to.
    bool bUnnamed = false;
    m_nCopy = CreatePrivateFile(m_nFolder, m_id + kCopySuffix, &bUnnamed);
    if (m_nCopy < 0)
        return fail(errno);
    QCryptographicHash oldSum(QCryptographicHash::Sha256);
    QByteArray buffer(65536, '\0');
    for (;;) {
        const qint64 n = ReadAt(fd, buffer.data(), buffer.size(), m_nOldSize);
        if (n < 0 || (n > 0 && !WriteAt(m_nCopy, buffer.constData(), n, m_nOldSize)))
            return fail(errno);
        if (n == 0)
            break;
        oldSum.addData(QByteArrayView(buffer.constData(), n));
        m_nOldSize += n;
    }
    if (::fsync(m_nCopy) != 0 || (bUnnamed && !NameUnnamedFile(m_nFolder, m_nCopy, m_id + kCopySuffix)))
        return fail(errno);
    SaveStep();

    MRecord record;
    struct stat folder { };
    if (!ReadIdentity(fd, record.file) || ::fstat(nFolder, &folder) != 0)
        return fail(errno);
    record.bKnowsFolder = true;
    record.nFolderDev = quint64(folder.st_dev);
    record.nFolderIno = quint64(folder.st_ino);
    record.nOldSize = m_nOldSize;
    record.nNewSize = bytes.size();
    m_oldSum = oldSum.result();
    record.oldSum = m_oldSum;
    record.newSum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    record.path = path;
    // Each block of the new content as the file holds it once that block is
    // written: the last one ends in old bytes (or zeros) where the old
    // content is the longer.
    const qint64 nLength = std::max(record.nOldSize, record.nNewSize);
    QByteArray tail;
    for (qint64 nOffset = 0; nOffset < record.nNewSize; nOffset += kBlock) {
        const qint64 nNewEnd = std::min(nOffset + kBlock, record.nNewSize);
        const qint64 nEnd = std::min(nOffset + kBlock, nLength);
        const QByteArrayView block = bytes.sliced(nOffset, nNewEnd - nOffset);
        if (nEnd > nNewEnd) {
            if (!ReadPadded(m_nCopy, m_nOldSize, nNewEnd, nEnd, tail))
                return fail(errno);
            record.blockSums.append(BlockSum(block.toByteArray() + tail));
        } else {
            record.blockSums.append(BlockSum(block));
        }
    }

    // The record, locked from the start and named only once complete.
    m_nRecord = CreatePrivateFile(m_nFolder, m_id + kPartSuffix, &bUnnamed);
    if (m_nRecord < 0)
        return fail(errno);
    const QByteArray encoded = EncodeRecord(record);
    if (!WriteAt(m_nRecord, encoded.constData(), encoded.size(), 0) || ::fsync(m_nRecord) != 0)
        return fail(errno);
    const QByteArray recordName = m_id + kRecordSuffix;
    const bool bNamed = bUnnamed
        ? NameUnnamedFile(m_nFolder, m_nRecord, recordName)
        : ::renameat(m_nFolder, (m_id + kPartSuffix).constData(), m_nFolder, recordName.constData()) == 0;
    if (!bNamed || ::fsync(m_nFolder) != 0) {
        const int nError = errno;
        ::unlinkat(m_nFolder, recordName.constData(), 0);
        return fail(nError);
    }
    SaveStep();
    return true;
}

bool MCWriteRecord::PutBack(int fd) const
{
    if (m_nCopy < 0)
        return false;
    // Nothing to write where the file holds its old bytes still (a write
    // refused before its first byte).
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size == m_nOldSize && FileSum(fd, m_nOldSize) == m_oldSum)
        return true;
    return CopyBack(m_nCopy, m_nOldSize, fd);
}

void MCWriteRecord::End()
{
    if (m_nFolder >= 0) {
        // The record first: a copy without one is a mere leftover.
        ::unlinkat(m_nFolder, (m_id + kRecordSuffix).constData(), 0);
        ::unlinkat(m_nFolder, (m_id + kCopySuffix).constData(), 0);
    }
    Close();
}

QList<MKeptCopy> RecoverInterruptedWrites(bool bTell)
{
    QList<MKeptCopy> kept;
    QByteArray folder;
    const int nFolder = OpenPrivateStateFolder(false, &folder);
    if (nFolder < 0)
        return kept;
    QList<QByteArray> names;
    if (DIR* pDir = ::fdopendir(::dup(nFolder))) {
        while (const dirent* pEntry = ::readdir(pDir))
            names.append(QByteArray(pEntry->d_name));
        ::closedir(pDir);
    }
    QSet<QByteArray> recorded;
    for (const QByteArray& name : names) {
        for (const QByteArray& suffix : {kRecordSuffix, kToldSuffix}) {
            if (const QByteArray id = IdOf(name, suffix); !id.isEmpty())
                recorded.insert(id);
        }
    }
    QSet<QByteArray> held;
    for (const QByteArray& name : names) {
        const QByteArray id = IdOf(name, kRecordSuffix);
        if (id.isEmpty())
            continue;
        QByteArray path;
        QString strFailure;
        const MRecovered result = Recover(nFolder, id, bTell, &path, &strFailure);
        if (path.isEmpty() || !bTell)
            continue;
        if (result == MRecovered::kNotPutBack) {
            kept.append(
                {QFile::decodeName(path), QFile::decodeName(folder + id + kCopySuffix), false, strFailure});
            continue;
        }
        // A file held is told once, whatever number of records it has.
        const bool bHeld = result == MRecovered::kHeld;
        if (bHeld && held.contains(path))
            continue;
        if (bHeld)
            held.insert(path);
        if (result == MRecovered::kKept || result == MRecovered::kUnproven || bHeld)
            kept.append({QFile::decodeName(path), QFile::decodeName(folder + id + kCopySuffix), bHeld, {},
                result == MRecovered::kUnproven});
    }
    // Copies and records in the making of writes that are over or never
    // began: gone once no one holds them.
    for (const QByteArray& name : names) {
        QByteArray id = IdOf(name, kCopySuffix);
        if (id.isEmpty())
            id = IdOf(name, kPartSuffix);
        if (id.isEmpty() || recorded.contains(id))
            continue;
        const int fd = OpenOwnFile(nFolder, name, O_RDWR);
        if (fd < 0)
            continue;
        if (LockWholeFile(fd) && StillNamed(nFolder, name, fd))
            ::unlinkat(nFolder, name.constData(), 0);
        ::close(fd);
    }
    ::close(nFolder);
    return kept;
}
