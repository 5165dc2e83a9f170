#pragma once

// The places a writer puts a whole file, for the tables of every writer: a
// new file, an existing file, a read-only one, a symbolic link to one, a
// folder the user may not write to, a folder that does not exist, a full
// file system (a small tmpfs where one can be mounted, else a file size
// limit of one byte), another user's file in a folder shared by a group, a
// file with a second hard link, a file of the user in a folder he may not
// write to, a file with an ACL, and a write killed at each of its steps.
// Then the shared folders where a hostile member of the group (and other
// users) could turn the save against the user: copies of old bytes planted
// beside files, a save cut short whose file has a newer version since, a
// save under way in another process, the privacy of the copy of old bytes,
// no private place for one, a DICOMDIR's backup in a group's folder, a link
// and a file planted in sticky folders, a folder's default ACL, pipes
// swapped in for planted copies, inode flags and a trusted attribute, a
// file system without unnamed scratch files, a link planted in a group's
// folder that is not sticky and the user's own link there, and on an ext4
// file system of the scene's own: a cut save's file replaced by a
// colleague's under its freed inode, a cut save's file held by a reader's
// lock (with one record, and with 3000), a state folder whose parent the
// group may write to, an append-only folder, a cut save's file whose old
// bytes a full disk keeps from being put back, links a colleague swaps
// during hundreds of saves, the user's link to a colleague's link, a
// colleague's link in place of a folder above the file (in a group's folder
// and in a sticky one), a colleague's link in a group folder of his own,
// root's link in the group's folder, a cut save's file out of the user's
// reach at a start, links in a folder of the colleague's own that only he
// may write to (2755, 0755, 2750, in the group's folder and in a sticky one:
// his link to a file of hers, his link to a file of her home that does not
// exist yet, his link in place of the file's folder, her own link and
// root's), her folder and his swapped during hundreds of saves, a cut save's
// file behind a bind mount that is gone at a start, and a folder the user
// may write to but not read (which cannot be flushed). A scene sets one of
// them up in a scratch folder, runs the write under its conditions (as the
// user 65534 of the group users where the target asks for it) and tells
// what changed.

#include "platform/FileSaving.h"
#include "platform/InterruptedWrites.h"
#include "support/WriteIntoFileAt.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace halvora::test {

enum class MWriteTarget {
    kNewFile,
    kExistingFile,
    kReadOnlyFile,
    kSymlink,
    kUnwritableFolder,
    kMissingFolder,
    kFullFileSystem,
    kOtherOwner,
    kSecondHardLink,
    kOwnFileInUnwritableFolder,
    kFileWithAcl,
    kKilledWrite,
    kPlantedCopy,
    kNewerVersion,
    kLiveWriter,
    kPrivateCopy,
    kNoPrivateCopy,
    kGroupBackup,
    kPlantedLink,
    kPlantedFile,
    kDefaultAcl,
    kSwappedPipes,
    kFlagsAndTrusted,
    kNamedScratch,
    kPlantedGroupLink,
    kOwnGroupLink,
    kReusedInode,
    kReaderLock,
    kManyPending,
    kReplaceableStateFolder,
    kAppendOnlyFolder,
    kFullDiskPutBack,
    kLinkSwapRace,
    kChainToColleaguesLink,
    kColleaguesLinkAsFolder,
    kColleaguesLinkAsStickyFolder,
    kLinkInColleaguesFolder,
    kRootsLinkInGroupFolder,
    kUnreachablePutBack,
    kColleaguesOwnFolderLink,
    kColleaguesOwnFolderDanglingLink,
    kColleaguesOwnFolderLinkAbove,
    kOwnLinkInColleaguesOwnFolder,
    kRootsLinkInColleaguesOwnFolder,
    kFolderSwapRace,
    kUnmountedPutBack,
    kDropFolder,
};

// Where the colleague's own folder of a row lies, in the group's folder
// (2770, root's) or in one all may write to (1777, root's), and the mode he
// gives it; nothing for the other rows.
struct MColleaguesFolder {
    bool bSticky = false;
    mode_t mode = 0;
};

struct MWriteTargetRow {
    const char* pszName;
    MWriteTarget target;
    MColleaguesFolder colleagues{};
};

inline constexpr MWriteTargetRow kWriteTargets[] = {
    {"new file", MWriteTarget::kNewFile},
    {"existing file", MWriteTarget::kExistingFile},
    {"read-only file", MWriteTarget::kReadOnlyFile},
    {"symbolic link", MWriteTarget::kSymlink},
    {"unwritable folder", MWriteTarget::kUnwritableFolder},
    {"missing folder", MWriteTarget::kMissingFolder},
    {"full file system", MWriteTarget::kFullFileSystem},
    {"another owner", MWriteTarget::kOtherOwner},
    {"second hard link", MWriteTarget::kSecondHardLink},
    {"folder without write permission", MWriteTarget::kOwnFileInUnwritableFolder},
    {"file with an ACL", MWriteTarget::kFileWithAcl},
    {"kill during the write", MWriteTarget::kKilledWrite},
    {"planted copies of old bytes", MWriteTarget::kPlantedCopy},
    {"newer version after a cut save", MWriteTarget::kNewerVersion},
    {"save under way in another process", MWriteTarget::kLiveWriter},
    {"private copy of the old bytes", MWriteTarget::kPrivateCopy},
    {"no private place for a copy", MWriteTarget::kNoPrivateCopy},
    {"backup in a group folder", MWriteTarget::kGroupBackup},
    {"link planted in a sticky folder", MWriteTarget::kPlantedLink},
    {"file planted in a sticky folder", MWriteTarget::kPlantedFile},
    {"folder with a default ACL", MWriteTarget::kDefaultAcl},
    {"pipes swapped in for planted copies", MWriteTarget::kSwappedPipes},
    {"inode flags and a trusted attribute", MWriteTarget::kFlagsAndTrusted},
    {"file system without unnamed files", MWriteTarget::kNamedScratch},
    {"link planted in a group folder", MWriteTarget::kPlantedGroupLink},
    {"own link in a group folder", MWriteTarget::kOwnGroupLink},
    {"cut save's inode reused by a colleague", MWriteTarget::kReusedInode},
    {"cut save's file held by a reader", MWriteTarget::kReaderLock},
    {"3000 records of a held file", MWriteTarget::kManyPending},
    {"state folder under a group's folder", MWriteTarget::kReplaceableStateFolder},
    {"append-only folder", MWriteTarget::kAppendOnlyFolder},
    {"cut save not put back on a full disk", MWriteTarget::kFullDiskPutBack},
    {"links swapped during hundreds of saves", MWriteTarget::kLinkSwapRace},
    {"own link to a colleague's link", MWriteTarget::kChainToColleaguesLink},
    {"colleague's link as a folder above", MWriteTarget::kColleaguesLinkAsFolder},
    {"colleague's link as a folder above in a sticky folder", MWriteTarget::kColleaguesLinkAsStickyFolder},
    {"colleague's link in his own group folder", MWriteTarget::kLinkInColleaguesFolder},
    {"root's link in a group folder", MWriteTarget::kRootsLinkInGroupFolder},
    {"cut save's file out of reach at a start", MWriteTarget::kUnreachablePutBack},
    {"colleague's link in his 2755 folder in a group folder", MWriteTarget::kColleaguesOwnFolderLink,
        {false, 02755}},
    {"colleague's link in his 0755 folder in a group folder", MWriteTarget::kColleaguesOwnFolderLink,
        {false, 0755}},
    {"colleague's link in his 2750 folder in a group folder", MWriteTarget::kColleaguesOwnFolderLink,
        {false, 02750}},
    {"colleague's link in his 2755 folder in a sticky folder", MWriteTarget::kColleaguesOwnFolderLink,
        {true, 02755}},
    {"colleague's link in his 0755 folder in a sticky folder", MWriteTarget::kColleaguesOwnFolderLink,
        {true, 0755}},
    {"colleague's link in his 2750 folder in a sticky folder", MWriteTarget::kColleaguesOwnFolderLink,
        {true, 02750}},
    {"colleague's dangling link in his 2755 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {false, 02755}},
    {"colleague's dangling link in his 0755 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {false, 0755}},
    {"colleague's dangling link in his 2750 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {false, 02750}},
    {"colleague's dangling link in his 2755 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {true, 02755}},
    {"colleague's dangling link in his 0755 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {true, 0755}},
    {"colleague's dangling link in his 2750 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderDanglingLink, {true, 02750}},
    {"colleague's link above in his 2755 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {false, 02755}},
    {"colleague's link above in his 0755 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {false, 0755}},
    {"colleague's link above in his 2750 folder in a group folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {false, 02750}},
    {"colleague's link above in his 2755 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {true, 02755}},
    {"colleague's link above in his 0755 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {true, 0755}},
    {"colleague's link above in his 2750 folder in a sticky folder",
        MWriteTarget::kColleaguesOwnFolderLinkAbove, {true, 02750}},
    {"own link in the colleague's 0755 folder in a group folder", MWriteTarget::kOwnLinkInColleaguesOwnFolder,
        {false, 0755}},
    {"root's link in the colleague's 2755 folder in a sticky folder",
        MWriteTarget::kRootsLinkInColleaguesOwnFolder, {true, 02755}},
    {"own folder swapped for a colleague's during hundreds of saves", MWriteTarget::kFolderSwapRace},
    {"cut save's file behind a bind mount gone at a start", MWriteTarget::kUnmountedPutBack},
    {"folder that may be written but not read", MWriteTarget::kDropFolder},
};

// Whether a write to the target can succeed; with bReplacesLinks for a
// writer that replaces a link at the file's name instead of following it.
inline bool WriteSucceeds(MWriteTarget target, bool bReplacesLinks = false)
{
    switch (target) {
    case MWriteTarget::kChainToColleaguesLink:
        return bReplacesLinks;
    // (A writer that replaces the link needs to write the colleague's folder.)
    case MWriteTarget::kOwnLinkInColleaguesOwnFolder:
    case MWriteTarget::kRootsLinkInColleaguesOwnFolder:
        return !bReplacesLinks;
    case MWriteTarget::kUnwritableFolder:
    case MWriteTarget::kMissingFolder:
    case MWriteTarget::kFullFileSystem:
    case MWriteTarget::kNoPrivateCopy:
    case MWriteTarget::kPlantedLink:
    case MWriteTarget::kPlantedFile:
    case MWriteTarget::kPlantedGroupLink:
    case MWriteTarget::kReplaceableStateFolder:
    case MWriteTarget::kColleaguesLinkAsFolder:
    case MWriteTarget::kColleaguesLinkAsStickyFolder:
    case MWriteTarget::kLinkInColleaguesFolder:
    case MWriteTarget::kColleaguesOwnFolderLink:
    case MWriteTarget::kColleaguesOwnFolderDanglingLink:
    case MWriteTarget::kColleaguesOwnFolderLinkAbove:
        return false;
    default:
        return true;
    }
}

// What the reason of a refused write says (empty: the system's own text).
inline QString RefusalReason(MWriteTarget target)
{
    switch (target) {
    case MWriteTarget::kNoPrivateCopy:
    case MWriteTarget::kReplaceableStateFolder:
        return QString::fromLatin1(kReasonNoPrivateCopy).section(QStringLiteral(" in "), 0, 0);
    case MWriteTarget::kPlantedLink:
    case MWriteTarget::kPlantedGroupLink:
    case MWriteTarget::kChainToColleaguesLink:
    case MWriteTarget::kColleaguesLinkAsFolder:
    case MWriteTarget::kColleaguesLinkAsStickyFolder:
    case MWriteTarget::kLinkInColleaguesFolder:
    case MWriteTarget::kColleaguesOwnFolderLink:
    case MWriteTarget::kColleaguesOwnFolderDanglingLink:
    case MWriteTarget::kColleaguesOwnFolderLinkAbove:
        return QString::fromLatin1(kReasonLinkOfAnotherUser);
    case MWriteTarget::kPlantedFile:
        return QString::fromLatin1(kReasonFileOfAnotherUser);
    default:
        return {};
    }
}

// Whether the file saved is a link that may be followed: the user's own or
// root's, to a file of the user's elsewhere, or the user's own to a
// colleague's link.
inline bool IsLinkTarget(MWriteTarget target)
{
    return target == MWriteTarget::kSymlink || target == MWriteTarget::kOwnGroupLink
        || target == MWriteTarget::kLinkSwapRace || target == MWriteTarget::kChainToColleaguesLink
        || target == MWriteTarget::kRootsLinkInGroupFolder
        || target == MWriteTarget::kOwnLinkInColleaguesOwnFolder
        || target == MWriteTarget::kRootsLinkInColleaguesOwnFolder;
}

// Whether the file's folder is reached through a colleague's link.
inline bool IsBehindFolderLink(MWriteTarget target)
{
    return target == MWriteTarget::kColleaguesLinkAsFolder
        || target == MWriteTarget::kColleaguesLinkAsStickyFolder
        || target == MWriteTarget::kColleaguesOwnFolderLinkAbove;
}

// Whether the file lies in a folder of the colleague's own (the folder of
// the file, or the one his link to her home stands in).
inline bool IsInColleaguesOwnFolder(MWriteTarget target)
{
    return target >= MWriteTarget::kColleaguesOwnFolderLink
        && target <= MWriteTarget::kRootsLinkInColleaguesOwnFolder;
}

// Whether the file is in place after the write, but its folder could not be
// flushed to the disk: a warning, not a failure.
inline bool WarnsFolderNotFlushed(MWriteTarget target)
{
    return target == MWriteTarget::kDropFolder;
}

// Whether a copy of the old file can be kept beside it (a DICOMDIR's backup).
inline bool FolderTakesBackup(MWriteTarget target)
{
    return target != MWriteTarget::kNewFile && target != MWriteTarget::kOwnFileInUnwritableFolder
        && target != MWriteTarget::kAppendOnlyFolder;
}

// Whether the scene runs on an ext4 file system of its own (inode numbers
// reused at once, birth times, inode generations, chattr +a).
inline bool NeedsExt4(MWriteTarget target)
{
    return target >= MWriteTarget::kReusedInode;
}

// The users the scenes use: the saver (65534, of the group users, which
// shares the folders), a colleague of the group (daemon) and a hostile member
// of it (bin).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kUsers = 100;
inline constexpr uid_t kDaemon = 1;
inline constexpr uid_t kHostile = 2;

// Every entry of a folder but "." and "..": hidden ones, links, pipes.
inline constexpr QDir::Filters kEveryEntry
    = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The save step at which a child process kills itself (KillAtEachStep).
inline int g_nKillAtStep = 0;
inline int g_nStepsDone = 0;

inline const QByteArray kOldContent = QByteArrayLiteral("the old content of the file\n");

class MWriteScene;
// The scene whose save steps are looked at (one at a time).
inline MWriteScene* g_pProbedScene = nullptr;
// A file another save writes, and the descriptors it talks through (a child
// process's own).
inline QByteArray g_otherSavePath;
inline int g_nOtherSaveTold = -1;
inline int g_nOtherSaveWaits = -1;

class MWriteScene {
public:
    MWriteScene(MWriteTarget target, const QString& strFileName)
        : MWriteScene(MWriteTargetRow{"", target}, strFileName)
    {
    }
    MWriteScene(const MWriteTargetRow& row, const QString& strFileName)
        : m_target(row.target)
        , m_colleagues(row.colleagues)
        , m_strName(strFileName)
    {
        // Reachable by the unprivileged user an unwritable folder is tried as.
        ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
        // The folder of the file (in the colleague's own folder, or in the
        // user's own folder of the group's), or a folder where a link will
        // take its place.
        m_strMount = m_base.path() + QStringLiteral("/target/");
        m_strFolder = IsInColleaguesOwnFolder(m_target) ? HisFolder()
            : m_target == MWriteTarget::kFolderSwapRace ? HerFolder()
                                                        : m_strMount;
        if (IsBehindFolderLink(m_target))
            m_strFolder += QStringLiteral("cases/");
        if (m_target != MWriteTarget::kMissingFolder)
            QDir().mkpath(m_strMount);
        if (m_target == MWriteTarget::kFullFileSystem)
            m_bMounted = MountSmallFileSystem(m_strMount);
        if (NeedsExt4(m_target))
            m_bMounted = MountExt4(m_base.path() + QStringLiteral("/ext4.img"), m_strMount);
        if (m_target != MWriteTarget::kMissingFolder)
            QDir().mkpath(m_strFolder);
        // The users' own state folders, and a temporary folder for all.
        m_saved = {{"XDG_STATE_HOME", {}}, {"TMPDIR", {}}};
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            it.value() = qEnvironmentVariableIsSet(it.key()) ? qgetenv(it.key()) : QByteArray();
        QDir().mkpath(StateHome(0));
        QDir().mkpath(StateHome(kNobody));
        Own(StateHome(kNobody), kNobody, kUsers);
        ::chmod(QFile::encodeName(StateHome(0)).constData(), 0700);
        ::chmod(QFile::encodeName(StateHome(kNobody)).constData(), 0700);
        QDir().mkpath(TempFolder());
        ::chmod(QFile::encodeName(TempFolder()).constData(), 01777);
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(0)));
    }
    ~MWriteScene()
    {
        if (m_nReaderLock >= 0)
            ::close(m_nReaderLock);
        ::chmod(QFile::encodeName(m_strMount).constData(), 0755);
        if (m_bMounted)
            ::umount2(QFile::encodeName(m_strMount).constData(), MNT_DETACH);
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }
    MWriteScene(const MWriteScene&) = delete;
    MWriteScene& operator=(const MWriteScene&) = delete;

    bool IsValid() const { return m_base.isValid(); }
    // Ends in '/'.
    QString Folder() const { return m_strFolder; }
    QString Path() const { return m_strFolder + m_strName; }
    // What the link leads to (the link targets only): a file of the user's
    // in a folder of hers, or a colleague's link beside it.
    QString LinkedPath() const
    {
        return m_target == MWriteTarget::kChainToColleaguesLink
            ? ColleaguesLinkPath()
            : m_base.path() + QStringLiteral("/elsewhere/") + m_strName;
    }
    // The link a refusal names: a colleague's link at the file's name, beside
    // it or in place of its folder.
    QString RefusedLink() const
    {
        return m_target == MWriteTarget::kChainToColleaguesLink ? ColleaguesLinkPath()
            : IsBehindFolderLink(m_target)                      ? m_strFolder.chopped(1)
                                                                : Path();
    }
    bool IsMounted() const { return m_bMounted; }
    // Why the scene cannot be set up here (a tool or a file system feature
    // the machine lacks), after Arm failed; empty when it should have been.
    QString SkipReason() const { return m_strSkip; }

    // Makes the target what it is: the old file (read-only, or in another
    // folder behind a link), the folder unwritable, or its file system full,
    // or what other users did in a shared folder. Files the writer needs
    // beside it go into Folder() first. False when the scene cannot be set up
    // (with SkipReason() when the machine cannot provide it).
    bool Arm()
    {
        if (IsUnprivileged(m_target) && ::geteuid() != 0)
            return Skip(QStringLiteral("only root can act as the several users of a shared folder"));
        if (NeedsExt4(m_target) && !m_bMounted)
            return Skip(QStringLiteral("no ext4 file system can be made and mounted here"));
        switch (m_target) {
        case MWriteTarget::kNewFile:
        case MWriteTarget::kMissingFolder:
            break;
        case MWriteTarget::kExistingFile:
        case MWriteTarget::kUnwritableFolder:
        case MWriteTarget::kFullFileSystem:
        case MWriteTarget::kKilledWrite:
            if (!Put(Path(), 0640))
                return false;
            break;
        case MWriteTarget::kOtherOwner:
            // daemon:users 0660 in a folder the group users may write to.
            if (!PutOwned(Path(), kOldContent, 0660, kDaemon) || !Share(0775))
                return false;
            break;
        case MWriteTarget::kSecondHardLink:
            if (!Put(Path(), 0640) || !QDir().mkpath(LinkedPath().section('/', 0, -2))
                || ::link(QFile::encodeName(Path()).constData(), QFile::encodeName(LinkedPath()).constData())
                    != 0)
                return false;
            break;
        case MWriteTarget::kOwnFileInUnwritableFolder:
            if (!Put(Path(), 0640) || !Own(Path(), kNobody, kUsers))
                return false;
            break;
        case MWriteTarget::kFileWithAcl:
            if (!Put(Path(), 0640))
                return false;
            if (!SetFacl({QStringLiteral("-m"), QStringLiteral("u:%1:rw,g:%2:r").arg(kNobody).arg(kUsers),
                    Path()}))
                return Skip(QStringLiteral("setfacl cannot give the file an ACL here"));
            break;
        case MWriteTarget::kReadOnlyFile:
            if (!Put(Path(), 0440))
                return false;
            break;
        case MWriteTarget::kSymlink:
            if (!QDir().mkpath(LinkedPath().section('/', 0, -2)) || !Put(LinkedPath(), 0640)
                || !QFile::link(LinkedPath(), Path()))
                return false;
            break;
        case MWriteTarget::kPlantedCopy:
        case MWriteTarget::kSwappedPipes:
        case MWriteTarget::kNewerVersion:
        case MWriteTarget::kLiveWriter:
        case MWriteTarget::kPrivateCopy:
        case MWriteTarget::kNoPrivateCopy:
        case MWriteTarget::kGroupBackup:
        case MWriteTarget::kPlantedLink:
        case MWriteTarget::kPlantedFile:
        case MWriteTarget::kDefaultAcl:
        case MWriteTarget::kFlagsAndTrusted:
        case MWriteTarget::kNamedScratch:
        case MWriteTarget::kReusedInode:
        case MWriteTarget::kReaderLock:
        case MWriteTarget::kManyPending:
        case MWriteTarget::kReplaceableStateFolder:
        case MWriteTarget::kAppendOnlyFolder:
        case MWriteTarget::kPlantedGroupLink:
        case MWriteTarget::kOwnGroupLink:
        case MWriteTarget::kFullDiskPutBack:
        case MWriteTarget::kLinkSwapRace:
        case MWriteTarget::kChainToColleaguesLink:
        case MWriteTarget::kColleaguesLinkAsFolder:
        case MWriteTarget::kColleaguesLinkAsStickyFolder:
        case MWriteTarget::kLinkInColleaguesFolder:
        case MWriteTarget::kRootsLinkInGroupFolder:
        case MWriteTarget::kUnreachablePutBack:
        case MWriteTarget::kColleaguesOwnFolderLink:
        case MWriteTarget::kColleaguesOwnFolderDanglingLink:
        case MWriteTarget::kColleaguesOwnFolderLinkAbove:
        case MWriteTarget::kOwnLinkInColleaguesOwnFolder:
        case MWriteTarget::kRootsLinkInColleaguesOwnFolder:
        case MWriteTarget::kFolderSwapRace:
        case MWriteTarget::kUnmountedPutBack:
        case MWriteTarget::kDropFolder:
            if (!ArmSharedFolder())
                return false;
            break;
        }
        if (m_target == MWriteTarget::kFullFileSystem && m_bMounted && !Fill())
            return false;
        if ((m_target == MWriteTarget::kUnwritableFolder
                || m_target == MWriteTarget::kOwnFileInUnwritableFolder)
            && ::chmod(QFile::encodeName(m_strFolder).constData(), 0555) != 0)
            return false;
        m_before = Snapshot();
        return true;
    }

    // Runs the write in child processes, the first killed at the first step
    // of the save that changes the disk, the next at the second, and so on,
    // until one runs to its end. After each, the file holds its old bytes or
    // the complete new ones (which isNew accepts); once it holds the new ones
    // the old file is put back (what a kill left besides, scratch files and
    // a backup that is a second name of the file, stays for the next save).
    // Empty when so, else what went wrong.
    QString KillAtEachStep(
        const std::function<void()>& write, const std::function<bool(const QByteArray&)>& isNew)
    {
        for (int nStep = 1; nStep < 100; ++nStep) {
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t child = ::fork();
            if (child < 0)
                return QStringLiteral("no child process");
            if (child == 0) {
                g_nKillAtStep = nStep;
                g_nStepsDone = 0;
                SetSaveStepHook([] {
                    if (++g_nStepsDone == g_nKillAtStep)
                        ::raise(SIGKILL);
                });
                write();
                ::_exit(0);
            }
            int status = 0;
            if (!WaitFor(child, status))
                return QStringLiteral("the write killed at step %1 did not end").arg(nStep);
            const QByteArray now = Read(Path()).bytes;
            const bool bNew = now != kOldContent;
            if (bNew && !isNew(now))
                return QStringLiteral("killed at step %1, the file holds neither the old nor the new bytes")
                    .arg(nStep);
            const bool bKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!bKilled && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                return QStringLiteral("the write to be killed at step %1 ended with %2")
                    .arg(nStep)
                    .arg(status);
            if (bNew && !Restore())
                return QStringLiteral("the old file could not be put back after step %1").arg(nStep);
            if (!bKilled)
                return nStep > 1 ? QString() : QStringLiteral("the write has no step");
        }
        return QStringLiteral("the write has more than 99 steps");
    }

    // Runs the write nSaves times while a colleague swaps the user's link
    // and his own beside it, or her folder and his own (renameat2 with
    // RENAME_EXCHANGE, over and over); then sets the scene up again for the
    // write that follows, as the saves left its names. Empty when nothing the
    // user's saves must not reach (her home) changed, else what did. How the
    // saves and the swaps met is no verdict.
    QString SaveDuringSwaps(const std::function<void()>& write, int nSaves = 300)
    {
        std::atomic<bool> bStop{false};
        std::atomic<long> nSwaps{0};
        std::atomic<int> nError{0};
        const bool bFolders = m_target == MWriteTarget::kFolderSwapRace;
        {
            const Conditions conditions(*this);
            const QByteArray mine = QFile::encodeName(bFolders ? m_strFolder.chopped(1) : Path());
            const QByteArray theirs
                = QFile::encodeName(bFolders ? HisFolder().chopped(1) : ColleaguesLinkPath());
            std::thread colleague([&] {
                ::setfsgid(kUsers);
                ::setfsuid(kHostile);
                while (!bStop && nError == 0) {
                    if (::renameat2(AT_FDCWD, mine.constData(), AT_FDCWD, theirs.constData(), RENAME_EXCHANGE)
                        == 0)
                        ++nSwaps;
                    else
                        nError = errno;
                    std::this_thread::yield();
                }
                if (nSwaps % 2 != 0)
                    ::renameat2(AT_FDCWD, mine.constData(), AT_FDCWD, theirs.constData(), RENAME_EXCHANGE);
            });
            while (nSwaps == 0 && nError == 0)
                std::this_thread::yield();
            for (int n = 0; n < nSaves; ++n)
                write();
            bStop = true;
            colleague.join();
        }
        if (nError != 0)
            return QStringLiteral("the colleague could not swap the links (%1)").arg(FileErrorText(nError));
        const QMap<QString, Entry> after = Snapshot();
        const QString home = QStringLiteral("-> ") + HomePath();
        for (const QString& key : after.keys() + m_before.keys()) {
            if (key.startsWith(home) && !(after.value(key) == m_before.value(key)))
                return QStringLiteral("%1 changed during the saves").arg(key.mid(3));
        }
        // Nor did the user come to own a link of the colleague's making (a
        // backup of a link).
        const QStringList names = QDir(m_strFolder).entryList(kEveryEntry);
        for (const QString& name : names) {
            const Entry entry = Read(m_strFolder + name);
            const QString strTarget = QFileInfo(m_strFolder + name).symLinkTarget();
            if (entry.bLink && entry.uid == kNobody && strTarget != LinkedPath())
                return QStringLiteral("the user's link %1 leads to %2").arg(name, strTarget);
        }
        // What the saves added goes, and the links and the file the user's
        // leads to (or her file) are made again.
        for (const QString& name : names) {
            if (!m_before.contains(name) || name == m_strName || m_strFolder + name == ColleaguesLinkPath())
                QFile::remove(m_strFolder + name);
        }
        if (bFolders ? !PutOwned(Path(), kOldContent, 0640, kNobody)
                     : !ArmOwnLinkedFile(kNobody) || !LinkAs(PrivatePath(), ColleaguesLinkPath(), kHostile))
            return QStringLiteral("the links could not be made again");
        m_before = Snapshot();
        return {};
    }

    // Runs the write under the target's conditions: as the unprivileged user
    // of the shared folder where the target asks for one (root writes
    // anywhere), with a file size limit for a full file system that could not
    // be mounted, and with what other users and processes do meanwhile.
    template <typename Write> auto Run(Write&& write)
    {
        const Conditions conditions(*this);
        return write();
    }

    // After a failed write: empty when the folder holds what it held, byte for
    // byte and mode for mode (and what a link leads to, and the other files
    // the scene watches, too), and the scene's own conditions held; else what
    // changed.
    QString WhatChanged() const
    {
        const QMap<QString, Entry> after = Snapshot();
        if (after.keys() != m_before.keys())
            return QStringLiteral("the folder held %1, now %2")
                .arg(m_before.keys().join(','), after.keys().join(','));
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!(it.value() == m_before.value(it.key())))
                return QStringLiteral("%1 changed").arg(it.key());
        }
        return RowFault();
    }

    // After a successful write: empty when the file holds bytes that isNew
    // accepts (behind the link, which stays), keeps the old file's mode (a new
    // file the usual one), nothing else appeared but extraNames, which are no
    // more readable than the old file, nothing else changed, and the scene's
    // own conditions held; else what is wrong. With bReplacesLinks a link is
    // replaced by a regular file and what it led to keeps its bytes.
    QString CheckWritten(const std::function<bool(const QByteArray&)>& isNew,
        const QStringList& extraNames = {}, bool bReplacesLinks = false) const
    {
        const QMap<QString, Entry> after = Snapshot();
        QStringList expected = m_before.keys() + extraNames;
        if (!expected.contains(m_strName))
            expected << m_strName;
        expected.sort();
        if (after.keys() != expected)
            return QStringLiteral("the folder holds %1, not %2")
                .arg(after.keys().join(','), expected.join(','));
        const bool bLink = IsLinkTarget(m_target);
        const bool bThroughLink = bLink && !bReplacesLinks;
        const Entry written = bThroughLink ? Read(LinkedPath()) : after.value(m_strName);
        if (!isNew(written.bytes))
            return QStringLiteral("the file does not hold what was written");
        if (bLink) {
            if (after.value(m_strName).bLink != bThroughLink)
                return bThroughLink ? QStringLiteral("the link was replaced")
                                    : QStringLiteral("the link stayed");
            if (!bThroughLink && !(Read(LinkedPath()) == m_linked))
                return QStringLiteral("what the link led to changed");
        }
        // Nothing else of the folder (nor what the scene watches) changed,
        // but the file another save writes meanwhile.
        const QString linkedKey = QStringLiteral("-> ") + LinkedPath();
        const QString otherKey
            = m_target == MWriteTarget::kLiveWriter ? QFileInfo(SharedPath()).fileName() : QString();
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
            if (it.key() != m_strName && it.key() != linkedKey && it.key() != otherKey
                && !(after.value(it.key()) == it.value()))
                return QStringLiteral("%1 changed").arg(it.key());
        }
        const bool bNewFile = m_target == MWriteTarget::kNewFile || (bLink && !bThroughLink);
        const Entry& old = bLink ? m_linked : m_before.value(m_strName);
        for (const QString& name : extraNames) {
            if (!bNewFile && !IsNoMoreReadable(after.value(name), old))
                return QStringLiteral("%1 is mode %2, group %3: more readable than the file was")
                    .arg(name)
                    .arg(after.value(name).mode, 0, 8)
                    .arg(after.value(name).gid);
        }
        const mode_t expectedMode = bNewFile ? (0666 & ~CurrentUmask()) : bLink ? 0640 : old.mode;
        if (written.mode != expectedMode)
            return QStringLiteral("mode %1, not %2").arg(written.mode, 0, 8).arg(expectedMode, 0, 8);
        if (bNewFile || bLink)
            return RowFault();
        // Owner, group, links and ACL as before.
        if (written.uid != old.uid || written.gid != old.gid)
            return QStringLiteral("owner %1:%2, not %3:%4")
                .arg(written.uid)
                .arg(written.gid)
                .arg(old.uid)
                .arg(old.gid);
        if (written.nLinks != old.nLinks)
            return QStringLiteral("%1 links, not %2").arg(written.nLinks).arg(old.nLinks);
        if (written.acl != old.acl)
            return QStringLiteral("the ACL is now \"%1\", not \"%2\"")
                .arg(QString::fromUtf8(written.acl), QString::fromUtf8(old.acl));
        if (m_target == MWriteTarget::kSecondHardLink) {
            const Entry other = Read(LinkedPath());
            if (other.ino != written.ino || !isNew(other.bytes))
                return QStringLiteral("the second hard link does not hold what was written");
        }
        if (m_target == MWriteTarget::kFlagsAndTrusted) {
            if (!(written.nFlags & FS_NODUMP_FL))
                return QStringLiteral("the file lost its nodump flag");
            if (written.trusted != kTrustedValue)
                return QStringLiteral("the file lost its trusted attribute");
        }
        return RowFault();
    }

    // Looks at the folder at a step of the save (private copy, file system
    // without unnamed files): every new file there is no more readable than
    // the file, the user's copies of old bytes are 0600 in his 0700 state
    // folder, and nothing goes to the temporary folder.
    void Probe()
    {
        if (!m_strProbeFault.isEmpty())
            return;
        const Entry& old = m_before.value(m_strName);
        const QStringList names = QDir(m_strFolder).entryList(kEveryEntry);
        for (const QString& name : names) {
            if (m_before.contains(name) && name != m_strName)
                continue;
            struct stat st { };
            if (::lstat(QFile::encodeName(m_strFolder + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (name.startsWith(QStringLiteral(".halvora-")))
                ++m_nScratchSeen;
            Entry entry;
            entry.mode = st.st_mode & 07777;
            entry.gid = st.st_gid;
            if (name != m_strName && !IsNoMoreReadable(entry, old))
                m_strProbeFault
                    = QStringLiteral("%1 was mode %2 during the save").arg(name).arg(entry.mode, 0, 8);
        }
        if (!QDir(TempFolder()).isEmpty(kEveryEntry))
            m_strProbeFault = QStringLiteral("the save wrote into the temporary folder");
        const QString state = StateHome(kNobody) + QStringLiteral("/halvora");
        struct stat folder { };
        if (::lstat(QFile::encodeName(state).constData(), &folder) != 0)
            return;
        if (!S_ISDIR(folder.st_mode) || folder.st_uid != kNobody || (folder.st_mode & 0777) != 0700)
            m_strProbeFault = QStringLiteral("the state folder is not the user's alone");
        for (const QString& name : QDir(state).entryList(kEveryEntry)) {
            struct stat st { };
            if (::lstat(QFile::encodeName(state + '/' + name).constData(), &st) == 0
                && (!S_ISREG(st.st_mode) || st.st_uid != kNobody || (st.st_mode & 07777) != 0600))
                m_strProbeFault = QStringLiteral("%1 of the state folder is not the user's alone").arg(name);
            ++m_nCopiesSeen;
        }
    }

private:
    struct Entry {
        QByteArray bytes; // the first 16 MiB
        qint64 nSize = 0;
        mode_t mode = 0;
        bool bLink = false;
        uid_t uid = 0;
        gid_t gid = 0;
        ino_t ino = 0;
        nlink_t nLinks = 0;
        QByteArray acl; // getfacl's text, for the ACL rows
        int nFlags = 0; // inode flags, for the flags row
        QByteArray trusted;
        bool operator==(const Entry& other) const
        {
            return bytes == other.bytes && nSize == other.nSize && mode == other.mode && bLink == other.bLink
                && uid == other.uid && gid == other.gid && ino == other.ino && nLinks == other.nLinks
                && acl == other.acl;
        }
    };

    inline static const QByteArray kTrustedValue = QByteArrayLiteral("kept");
    inline static const QByteArray kSecret
        = QByteArrayLiteral("the user's private report: no colleague may read this\n");
    static constexpr char kTrustedName[] = "trusted.halvora.test";
    static constexpr qint64 kSharedSize = 200000;

    // The scene's conditions while a write runs.
    class Conditions {
    public:
        explicit Conditions(const MWriteScene& scene)
            : m_scene(const_cast<MWriteScene&>(scene))
            , m_bUnprivileged(IsUnprivileged(scene.m_target) && ::geteuid() == 0)
            , m_bLimited(scene.m_target == MWriteTarget::kFullFileSystem && !scene.m_bMounted)
        {
            const MWriteTarget target = m_scene.m_target;
            qputenv("TMPDIR", QFile::encodeName(m_scene.TempFolder()));
            if (target == MWriteTarget::kSwappedPipes)
                StartSwapping();
            // The file system's view of the user 65534, a member of users for
            // the shared folder; without the privileges to give files away or
            // pass permissions. His own state folder (none he may use when
            // there is to be no private place).
            if (m_bUnprivileged) {
                ::setfsgid(target == MWriteTarget::kUnwritableFolder ? kNobody : kUsers);
                ::setfsuid(kNobody);
                qputenv("XDG_STATE_HOME",
                    QFile::encodeName(target == MWriteTarget::kNoPrivateCopy
                            ? m_scene.m_base.path() + QStringLiteral("/root-only")
                            : target == MWriteTarget::kReplaceableStateFolder ? m_scene.SharedStateHome()
                                                                              : m_scene.StateHome(kNobody)));
            }
            if (target == MWriteTarget::kManyPending)
                WatchPendingRecords();
            if (m_bLimited) {
                ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
                m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit = m_oldLimit;
                limit.rlim_cur = 1;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (target == MWriteTarget::kPrivateCopy || target == MWriteTarget::kNamedScratch) {
                g_pProbedScene = &m_scene;
                SetSaveStepHook([] { g_pProbedScene->Probe(); });
            }
            if (target == MWriteTarget::kNamedScratch)
                m_bProcHidden = HideProc();
            if (target == MWriteTarget::kLiveWriter)
                StartOtherSave();
        }
        ~Conditions()
        {
            const MWriteTarget target = m_scene.m_target;
            if (target == MWriteTarget::kLiveWriter)
                FinishOtherSave();
            if (target == MWriteTarget::kManyPending)
                CheckPendingRecordsUnread();
            if (m_bProcHidden)
                ShowProc();
            else if (target == MWriteTarget::kNamedScratch)
                m_scene.m_strRunFault = QStringLiteral("/proc could not be hidden");
            if (g_pProbedScene == &m_scene) {
                SetSaveStepHook(nullptr);
                g_pProbedScene = nullptr;
            }
            if (m_bUnprivileged) {
                ::setfsuid(0);
                ::setfsgid(0);
                qputenv("XDG_STATE_HOME", QFile::encodeName(m_scene.StateHome(0)));
            }
            if (m_bLimited) {
                ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
                std::signal(SIGXFSZ, m_oldHandler);
            }
            if (target == MWriteTarget::kSwappedPipes)
                StopSwapping();
        }
        Conditions(const Conditions&) = delete;
        Conditions& operator=(const Conditions&) = delete;

    private:
        // A planted copy and a pipe change places over and over (the other
        // way round as often) while the save runs; a watchdog frees a save
        // that would wait on a pipe and tells, and inotify tells whether the
        // save opened a pipe at all.
        void StartSwapping()
        {
            const QByteArray copy = QFile::encodeName(m_scene.m_strSwapped);
            const QByteArray pipe
                = QFile::encodeName(m_scene.m_strFolder + QStringLiteral(".halvora-99997-1"));
            m_nNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            for (const QByteArray& path : {pipe, QFile::encodeName(m_scene.m_strPipe)}) {
                if (m_nNotify >= 0 && ::inotify_add_watch(m_nNotify, path.constData(), IN_OPEN) < 0)
                    m_scene.m_strRunFault = QStringLiteral("the planted pipes cannot be watched");
            }
            m_swapper = std::thread([this, copy, pipe] {
                ::setfsuid(0);
                ::setfsgid(0);
                long nSwaps = 0;
                while (!m_bStop) {
                    if (::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, pipe.constData(), RENAME_EXCHANGE)
                        == 0)
                        ++nSwaps;
                    std::this_thread::yield();
                }
                if (nSwaps % 2 != 0)
                    ::renameat2(AT_FDCWD, copy.constData(), AT_FDCWD, pipe.constData(), RENAME_EXCHANGE);
            });
            m_watchdog = std::thread([this, copy, pipe] {
                ::setfsuid(0);
                ::setfsgid(0);
                const auto start = std::chrono::steady_clock::now();
                while (!m_bStop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
                        continue;
                    m_bBlocked = true;
                    for (const QByteArray& path : {copy, pipe, QFile::encodeName(m_scene.m_strPipe)}) {
                        for (const int nFlags : {O_WRONLY, O_RDONLY}) {
                            const int fd = ::open(path.constData(), nFlags | O_NONBLOCK | O_CLOEXEC);
                            if (fd >= 0)
                                ::close(fd);
                        }
                    }
                }
            });
        }
        void StopSwapping()
        {
            // No open of a planted pipe at all (before the watchdog's own).
            char events[4096];
            const bool bOpened = m_nNotify >= 0 && ::read(m_nNotify, events, sizeof events) > 0;
            m_bStop = true;
            m_swapper.join();
            m_watchdog.join();
            if (m_nNotify >= 0)
                ::close(m_nNotify);
            if (m_bBlocked)
                m_scene.m_strRunFault = QStringLiteral("the save waited on a pipe");
            else if (bOpened)
                m_scene.m_strRunFault = QStringLiteral("the save opened a planted pipe");
        }

        // Another save of the user, in a process of its own, into another
        // file of the folder: it waits while that file is torn until the
        // save under test is over, then ends its own.
        void StartOtherSave()
        {
            int told[2];
            int waits[2];
            if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(waits, O_CLOEXEC) != 0) {
                m_scene.m_strRunFault = QStringLiteral("no pipe");
                return;
            }
            std::fflush(stdout);
            std::fflush(stderr);
            m_nOther = ::fork();
            if (m_nOther == 0) {
                ::close(told[0]);
                ::close(waits[1]);
                g_otherSavePath = QFile::encodeName(m_scene.SharedPath());
                g_nOtherSaveTold = told[1];
                g_nOtherSaveWaits = waits[0];
                SetSaveStepHook([] {
                    if (g_nOtherSaveTold < 0 || !IsTorn(ReadFile(g_otherSavePath)))
                        return;
                    char c = 't';
                    (void)!::write(g_nOtherSaveTold, &c, 1);
                    ::close(g_nOtherSaveTold);
                    g_nOtherSaveTold = -1;
                    while (::read(g_nOtherSaveWaits, &c, 1) > 0) { }
                });
                ::_exit(ReplaceFileContents(m_scene.SharedPath(), OtherSaveBytes()) ? 0 : 1);
            }
            ::close(told[1]);
            ::close(waits[0]);
            m_nOtherWaits = waits[1];
            pollfd poll{told[0], POLLIN, 0};
            char c = 0;
            if (m_nOther < 0 || ::poll(&poll, 1, 30000) != 1 || ::read(told[0], &c, 1) != 1)
                m_scene.m_strRunFault = QStringLiteral("the other save did not reach a torn file");
            ::close(told[0]);
        }
        void FinishOtherSave()
        {
            if (m_nOtherWaits >= 0)
                ::close(m_nOtherWaits);
            int status = 0;
            if (m_nOther <= 0 || !WaitFor(m_nOther, status) || !WIFEXITED(status)
                || WEXITSTATUS(status) != 0) {
                if (m_scene.m_strRunFault.isEmpty())
                    m_scene.m_strRunFault = QStringLiteral("the other save failed (%1)").arg(status);
            } else if (ReadFile(QFile::encodeName(m_scene.SharedPath())) != OtherSaveBytes()) {
                m_scene.m_strRunFault = QStringLiteral("the other save's file does not hold what it wrote");
            }
        }

        // The save is to leave the records left for later alone: not one is
        // opened (inotify tells).
        void WatchPendingRecords()
        {
            m_nNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            const QByteArray state
                = QFile::encodeName(m_scene.StateHome(kNobody) + QStringLiteral("/halvora"));
            if (m_nNotify < 0 || ::inotify_add_watch(m_nNotify, state.constData(), IN_OPEN | IN_ACCESS) < 0)
                m_scene.m_strRunFault = QStringLiteral("the state folder cannot be watched");
        }
        void CheckPendingRecordsUnread()
        {
            alignas(inotify_event) char events[65536];
            const ssize_t n = m_nNotify >= 0 ? ::read(m_nNotify, events, sizeof events) : -1;
            for (ssize_t i = 0; i < n;) {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(events + i);
                if (pEvent->len > 0 && m_scene.m_strRunFault.isEmpty())
                    m_scene.m_strRunFault
                        = QStringLiteral("the save looked at %1 of the state folder").arg(pEvent->name);
                i += ssize_t(sizeof(inotify_event) + pEvent->len);
            }
            if (m_nNotify >= 0)
                ::close(m_nNotify);
        }

        MWriteScene& m_scene;
        bool m_bUnprivileged;
        bool m_bLimited;
        bool m_bProcHidden = false;
        rlimit m_oldLimit{};
        void (*m_oldHandler)(int) = SIG_DFL;
        std::thread m_swapper;
        std::thread m_watchdog;
        std::atomic<bool> m_bStop{false};
        std::atomic<bool> m_bBlocked{false};
        int m_nNotify = -1;
        pid_t m_nOther = -1;
        int m_nOtherWaits = -1;
    };

    static bool IsUnprivileged(MWriteTarget target)
    {
        return target == MWriteTarget::kUnwritableFolder || target == MWriteTarget::kOtherOwner
            || target == MWriteTarget::kOwnFileInUnwritableFolder
            || (target >= MWriteTarget::kPlantedCopy && target != MWriteTarget::kFlagsAndTrusted);
    }

    bool Skip(const QString& strReason)
    {
        m_strSkip = strReason;
        return false;
    }

    // A user's own state folder ($XDG_STATE_HOME).
    QString StateHome(uid_t user) const { return m_base.path() + QStringLiteral("/state-%1").arg(user); }
    QString TempFolder() const { return m_base.path() + QStringLiteral("/tmp"); }
    // The file of a colleague that another save writes (save under way).
    QString SharedPath() const { return m_strFolder + QStringLiteral("shared.txt"); }
    // The user's report whose inode a colleague took (inode reused).
    QString ForgedPath() const { return m_strFolder + QStringLiteral("report.txt"); }
    static QByteArray ForgedNewBytes() { return QByteArray(8192, 'B'); }
    // A colleague's file whose cut save a reader holds (reader's lock, 3000
    // records).
    QString HeldPath() const { return m_strFolder + QStringLiteral("held.txt"); }
    QByteArray HeldOldBytes() const
    {
        return m_target == MWriteTarget::kManyPending ? kOldContent : SharedOldBytes();
    }
    // The user's file whose cut save cannot be put back on a full disk: 256
    // KiB, which the save was to turn into 192 KiB of zeros and 64 KiB of
    // other bytes.
    QString PutBackPath() const { return m_strFolder + QStringLiteral("findings.txt"); }
    static QByteArray PutBackOldBytes() { return QByteArray(262144, 'o'); }
    static QByteArray PutBackNewBytes() { return QByteArray(196608, '\0') + QByteArray(65536, 'w'); }
    // The user's home, and her private notes there.
    QString HomePath() const { return m_base.path() + QStringLiteral("/home/"); }
    QString PrivatePath() const { return HomePath() + QStringLiteral("private.txt"); }
    // A colleague's link beside the file (links swapped, a chain of links).
    QString ColleaguesLinkPath() const { return m_strFolder + QStringLiteral("their-") + m_strName; }
    // A colleague's folder in the group's folder, and the user's file there
    // whose cut save is out of her reach at a start.
    QString ColleaguesFolder() const { return m_strMount + QStringLiteral("colleague/"); }
    // A folder of the colleague's own that only he may write to, and the
    // user's own folder beside it (they are swapped).
    QString HisFolder() const { return m_strMount + QStringLiteral("his/"); }
    QString HerFolder() const { return m_strMount + QStringLiteral("hers/"); }
    // A folder of the user's, and the folder it is bound on (a bind mount),
    // where the file of a cut save is.
    QString BoundFolder() const { return m_strMount + QStringLiteral("source/"); }
    QString MountedFolder() const { return m_strMount + QStringLiteral("bound/"); }
    QString OutOfReachPath() const { return ColleaguesFolder() + QStringLiteral("report.txt"); }
    // A state home in a folder the group users may write to.
    QString SharedStateHome() const { return m_base.path() + QStringLiteral("/shared-state"); }
    static QByteArray SharedOldBytes() { return QByteArray(kSharedSize, 'o'); }
    static QByteArray OtherSaveBytes() { return QByteArray(kSharedSize, 'w'); }
    static bool IsTorn(const QByteArray& bytes)
    {
        return bytes != SharedOldBytes() && bytes != OtherSaveBytes();
    }

    static QByteArray ReadFile(const QByteArray& path)
    {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A copy is no more readable than the file when no one outside the
    // file's group may read it but who could read the file, and the group
    // only when it is the file's.
    static bool IsNoMoreReadable(const Entry& copy, const Entry& file)
    {
        const mode_t groupAllowed = copy.gid == file.gid ? (file.mode & 0070) : 0;
        return (copy.mode & 0007 & ~file.mode) == 0 && (copy.mode & 0070 & ~groupAllowed) == 0;
    }

    // What the scene's own conditions found: the probes of the save's steps,
    // the other processes, and what the user learns of a cut save.
    QString RowFault() const
    {
        if (!m_strRunFault.isEmpty())
            return m_strRunFault;
        if (!m_strProbeFault.isEmpty())
            return m_strProbeFault;
        switch (m_target) {
        case MWriteTarget::kPrivateCopy:
            if (m_nCopiesSeen == 0)
                return QStringLiteral("no private copy was seen during the save");
            if (!QDir(StateHome(kNobody) + QStringLiteral("/halvora")).isEmpty(kEveryEntry))
                return QStringLiteral("the private copy stayed after the save");
            break;
        case MWriteTarget::kNamedScratch:
            if (m_nScratchSeen == 0 || m_nCopiesSeen == 0)
                return QStringLiteral("no named scratch file or private copy was seen during the save");
            break;
        case MWriteTarget::kNoPrivateCopy:
            if (!QDir(TempFolder()).isEmpty(kEveryEntry))
                return QStringLiteral("the save wrote into the temporary folder");
            break;
        case MWriteTarget::kNewerVersion:
            return CheckToldOfKeptCopies();
        case MWriteTarget::kReusedInode:
            return CheckForgeryNotRestored();
        case MWriteTarget::kReaderLock:
        case MWriteTarget::kManyPending:
            return CheckHeldFileRestoredLater();
        case MWriteTarget::kFullDiskPutBack:
            return CheckPutBackToldUntilThereIsRoom();
        case MWriteTarget::kUnreachablePutBack:
            return CheckUnreachableToldUntilOpen();
        case MWriteTarget::kUnmountedPutBack:
            return CheckUnmountedToldUntilBound();
        case MWriteTarget::kReplaceableStateFolder:
            if (!QDir(SharedStateHome() + QStringLiteral("/halvora")).isEmpty(kEveryEntry))
                return QStringLiteral("the save kept a copy in a state folder others may replace");
            break;
        case MWriteTarget::kAppendOnlyFolder:
            if (!QDir(StateHome(kNobody) + QStringLiteral("/halvora")).isEmpty(kEveryEntry))
                return QStringLiteral("the private copy stayed after the save");
            break;
        default:
            break;
        }
        return {};
    }

    // What the user is told at his next start (RecoverInterruptedWrites as
    // the program calls it then).
    QList<MKeptCopy> StartAsUser() const
    {
        ::setfsgid(kUsers);
        ::setfsuid(kNobody);
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(kNobody)));
        const QList<MKeptCopy> told = RecoverInterruptedWrites(true);
        ::setfsuid(0);
        ::setfsgid(0);
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(0)));
        return told;
    }

    QStringList StateFolderNames() const
    {
        return QDir(StateHome(kNobody) + QStringLiteral("/halvora")).entryList(kEveryEntry);
    }

    // The colleague's file in the cut save's inode keeps what he put there,
    // and the user is told of it with the copy of his old bytes, once.
    QString CheckForgeryNotRestored() const
    {
        const QList<MKeptCopy> told = StartAsUser();
        const Entry forged = Read(ForgedPath());
        if (!(forged == m_forged) || forged.uid != kHostile || forged.mode != 0666)
            return QStringLiteral("the colleague's file in the freed inode was written into");
        if (told.size() != 1 || told[0].bHeld || told[0].strFile != ForgedPath())
            return QStringLiteral("the user was not told of %1 alone").arg(ForgedPath());
        if (ReadFile(QFile::encodeName(told[0].strCopy)) != kSecret)
            return QStringLiteral("the copy %1 does not hold the user's old bytes").arg(told[0].strCopy);
        if (!StartAsUser().isEmpty())
            return QStringLiteral("the user was told twice");
        return {};
    }

    // The start that finds the torn file held by a reader tells the user
    // (once, whatever number of records) and leaves it; the next start, the
    // reader gone, puts the old bytes back and leaves no record nor copy.
    QString CheckHeldFileRestoredLater() const
    {
        const QList<MKeptCopy> told = StartAsUser();
        if (told.size() != 1 || !told[0].bHeld || told[0].strFile != HeldPath())
            return QStringLiteral("the start did not tell once that %1 is held").arg(HeldPath());
        if (ReadFile(QFile::encodeName(HeldPath())) != m_heldBefore)
            return QStringLiteral("the held file was written into");
        if (!QFileInfo::exists(told[0].strCopy))
            return QStringLiteral("the copy %1 named to the user is gone").arg(told[0].strCopy);
        ::close(m_nReaderLock);
        m_nReaderLock = -1;
        if (const QList<MKeptCopy> again = StartAsUser(); !again.isEmpty())
            return QStringLiteral("the next start told of %1").arg(again[0].strFile);
        if (ReadFile(QFile::encodeName(HeldPath())) != HeldOldBytes())
            return QStringLiteral("the next start did not put the old bytes back");
        if (!StateFolderNames().isEmpty())
            return QStringLiteral("%1 stayed in the state folder").arg(StateFolderNames().value(0));
        return {};
    }

    // While the disk is full the old bytes of the cut save cannot go back.
    QString CheckPutBackToldUntilThereIsRoom() const
    {
        const QString filler = m_strFolder + QStringLiteral("filler");
        if (!Fill())
            return QStringLiteral("the disk could not be filled");
        return CheckToldUntilPutBack(PutBackPath(), PutBackPath(), PutBackOldBytes(), FileErrorText(ENOSPC),
            [&filler] { QFile::remove(filler); });
    }

    // While the colleague keeps his folder closed (mode 000) the file of the
    // cut save cannot be reached.
    QString CheckUnreachableToldUntilOpen() const
    {
        const QByteArray folder = QFile::encodeName(ColleaguesFolder());
        if (::chmod(folder.constData(), 0) != 0)
            return QStringLiteral("the colleague's folder could not be closed");
        return CheckToldUntilPutBack(OutOfReachPath(), OutOfReachPath(), SharedOldBytes(),
            FileErrorText(EACCES), [&folder] { ::chmod(folder.constData(), 02770); });
    }

    // While the bind mount is gone, the folder at the path of the cut save's
    // file is another one (the empty folder it was bound on): the file is out
    // of reach, not gone, until the folder is bound there again.
    QString CheckUnmountedToldUntilBound() const
    {
        const QByteArray bound = QFile::encodeName(BoundFolder());
        const QByteArray mounted = QFile::encodeName(MountedFolder());
        if (::umount2(mounted.constData(), MNT_DETACH) != 0)
            return QStringLiteral("the bind mount could not be undone");
        return CheckToldUntilPutBack(MountedFolder() + QStringLiteral("study.dat"),
            BoundFolder() + QStringLiteral("study.dat"), SharedOldBytes(),
            QString::fromLatin1(kReasonFolderReplaced).arg(MountedFolder()),
            [&] { ::mount(bound.constData(), mounted.constData(), nullptr, MS_BIND, nullptr); });
    }

    // While the old bytes of the cut save of path cannot go back, each start
    // tells the user so, naming the file, the copy (which holds them) and the
    // cause (strCause), and leaves the file (read at content, its path
    // elsewhere where path is out of reach) as it is; once the cause is gone
    // (end) the next start puts them back, says nothing and leaves no record
    // nor copy.
    QString CheckToldUntilPutBack(const QString& path, const QString& content, const QByteArray& old,
        const QString& strCause, const std::function<void()>& end) const
    {
        const QByteArray torn = ReadFile(QFile::encodeName(content));
        for (int nStart = 1; nStart <= 2; ++nStart) {
            const QList<MKeptCopy> told = StartAsUser();
            if (told.size() != 1 || told[0].bHeld || told[0].strFile != path
                || told[0].strFailure != strCause) {
                end();
                return QStringLiteral("start %1 did not tell that %2 could not be put back (%3)")
                    .arg(nStart)
                    .arg(path, told.isEmpty() ? QString() : told[0].strFailure);
            }
            if (ReadFile(QFile::encodeName(told[0].strCopy)) != old) {
                end();
                return QStringLiteral("the copy %1 does not hold the old bytes").arg(told[0].strCopy);
            }
        }
        const bool bUnchanged = ReadFile(QFile::encodeName(content)) == torn;
        end();
        if (!bUnchanged)
            return QStringLiteral("the file changed while its old bytes could not go back");
        if (const QList<MKeptCopy> told = StartAsUser(); !told.isEmpty())
            return QStringLiteral("the start after told of %1").arg(told[0].strFile);
        if (ReadFile(QFile::encodeName(content)) != old)
            return QStringLiteral("the old bytes were not put back once they could be");
        if (!StateFolderNames().isEmpty())
            return QStringLiteral("%1 stayed in the state folder").arg(StateFolderNames().value(0));
        return {};
    }

    // The user is told of each copy a cut save kept (once), and the copy is
    // his alone and holds the old bytes.
    QString CheckToldOfKeptCopies() const
    {
        ::setfsgid(kUsers);
        ::setfsuid(kNobody);
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(kNobody)));
        const QList<MKeptCopy> kept = RecoverInterruptedWrites(true);
        const QList<MKeptCopy> again = RecoverInterruptedWrites(true);
        ::setfsuid(0);
        ::setfsgid(0);
        qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(0)));
        if (!again.isEmpty())
            return QStringLiteral("the user was told twice");
        QStringList told;
        for (const MKeptCopy& copy : kept) {
            told << QFileInfo(copy.strFile).fileName();
            struct stat st { };
            if (::lstat(QFile::encodeName(copy.strCopy).constData(), &st) != 0 || st.st_uid != kNobody
                || (st.st_mode & 07777) != 0600)
                return QStringLiteral("the copy %1 is not the user's alone").arg(copy.strCopy);
            if (ReadFile(QFile::encodeName(copy.strCopy)) != SharedOldBytes())
                return QStringLiteral("the copy %1 does not hold the old bytes").arg(copy.strCopy);
        }
        told.sort();
        if (told != QStringList({QStringLiteral("newer.txt"), QStringLiteral("reused.txt")}))
            return QStringLiteral("the user was told of %1").arg(told.join(','));
        return {};
    }

    static bool Own(const QString& path, uid_t uid, gid_t gid)
    {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }

    // The folder shared by the group users, with the mode.
    bool Share(mode_t mode) const { return ShareAs(m_strFolder, mode, 0); }
    static bool ShareAs(const QString& folder, mode_t mode, uid_t owner, gid_t group = kUsers)
    {
        return Own(folder, owner, group) && ::chmod(QFile::encodeName(folder).constData(), mode) == 0;
    }

    bool PutOwned(const QString& path, const QByteArray& bytes, mode_t mode, uid_t uid, gid_t gid = kUsers)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (file.close(), true)
            && ::chmod(QFile::encodeName(path).constData(), mode) == 0 && Own(path, uid, gid);
    }

    static bool SetFacl(const QStringList& arguments)
    {
        QProcess setfacl;
        setfacl.start(QStringLiteral("setfacl"), arguments);
        return setfacl.waitForFinished() && setfacl.exitStatus() == QProcess::NormalExit
            && setfacl.exitCode() == 0;
    }

    // Copies of old bytes named as the program named them beside each file of
    // the folder, and scratch names, planted by the hostile member of the
    // group: a text to replace the file with, pipes, a huge file.
    bool PlantCopies(bool bPipes)
    {
        const QStringList files = QDir(m_strFolder).entryList(QDir::Files | QDir::Hidden);
        int n = 0;
        for (const QString& name : files) {
            struct stat st { };
            if (::stat(QFile::encodeName(m_strFolder + name).constData(), &st) != 0)
                return false;
            const QString copyOf = QStringLiteral("-%1-%2").arg(st.st_dev).arg(st.st_ino);
            const QString planted = m_strFolder + QStringLiteral(".halvora-99999-%1").arg(n++) + copyOf;
            if (!PutOwned(planted, QByteArrayLiteral("planted text\n"), 0644, kHostile))
                return false;
            if (bPipes && name == m_strName) {
                // A pipe and a planted copy that change places during the
                // save, a pipe for good, and a copy of 1 GiB (sparse).
                m_strSwapped = m_strFolder + QStringLiteral(".halvora-99997-0") + copyOf;
                m_strPipe = m_strFolder + QStringLiteral(".halvora-99996-0") + copyOf;
                const QString huge = m_strFolder + QStringLiteral(".halvora-99998-0") + copyOf;
                const QString swapPipe = m_strFolder + QStringLiteral(".halvora-99997-1");
                if (!PutOwned(m_strSwapped, QByteArrayLiteral("planted text\n"), 0644, kHostile)
                    || ::mkfifo(QFile::encodeName(swapPipe).constData(), 0666) != 0
                    || ::mkfifo(QFile::encodeName(m_strPipe).constData(), 0666) != 0
                    || !Own(swapPipe, kHostile, kUsers) || !Own(m_strPipe, kHostile, kUsers)
                    || !PutOwned(huge, {}, 0644, kHostile)
                    || ::truncate(QFile::encodeName(huge).constData(), off_t(1) << 30) != 0)
                    return false;
            }
        }
        return PutOwned(m_strFolder + QStringLiteral(".halvora-99999-%1").arg(n),
            QByteArrayLiteral("planted\n"), 0644, kHostile);
    }

    // Runs a save of the user in a child process whose save step hook may
    // kill it (watched: what the hook looks at); true when it was killed.
    bool SaveAsUserKilledBy(
        const QByteArray& watched, MSaveStepHook hook, const std::function<void()>& save) const
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            ::setfsgid(kUsers);
            ::setfsuid(kNobody);
            qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome(kNobody)));
            g_otherSavePath = watched;
            SetSaveStepHook(hook);
            save();
            ::_exit(0);
        }
        int status = 0;
        return WaitFor(child, status) && WIFSIGNALED(status);
    }

    // A save of the user into a colleague's file (or, with bIntoFile, into
    // any file itself) cut short (killed, in a child process) while the file
    // is torn.
    bool CutSave(const QString& path, bool bIntoFile = false)
    {
        const auto killWhenTorn = [] {
            if (IsTorn(ReadFile(g_otherSavePath)))
                ::raise(SIGKILL);
        };
        return SaveAsUserKilledBy(QFile::encodeName(path), killWhenTorn, [&path, bIntoFile] {
            if (bIntoFile)
                WriteIntoFileAt(QFile::encodeName(path), OtherSaveBytes());
            else
                ReplaceFileContents(path, OtherSaveBytes());
        }) && IsTorn(ReadFile(QFile::encodeName(path)));
    }

    // The user's home (0700), watched: nothing may appear in it nor change.
    bool ArmHome()
    {
        const QString home = HomePath();
        if (!m_watchedFolders.contains(home))
            m_watchedFolders << home;
        return QDir().mkpath(home) && Own(home, kNobody, kUsers)
            && ::chmod(QFile::encodeName(home).constData(), 0700) == 0;
    }

    static bool LinkAs(const QString& target, const QString& link, uid_t owner)
    {
        return QFile::link(target, link) && Own(link, owner, kUsers);
    }

    // The file of the user's (0640) in a folder of hers that no one else may
    // enter, and the link to it where the user saves, of owner.
    bool ArmOwnLinkedFile(uid_t owner)
    {
        const QString own = LinkedPath().section('/', 0, -2);
        if (!QDir().mkpath(own) || !Own(own, kNobody, kUsers)
            || ::chmod(QFile::encodeName(own).constData(), 0700) != 0 || !Put(LinkedPath(), 0640)
            || !Own(LinkedPath(), kNobody, kUsers))
            return false;
        m_linked = Read(LinkedPath());
        return LinkAs(LinkedPath(), Path(), owner);
    }

    // The folder of the file as the colleague leaves it: what it held (the
    // images a DICOMDIR lists) is the user's own in her home as well, beside
    // her private file of the name saved; the folder goes, and his link to
    // her home takes its place.
    bool ArmFolderLink()
    {
        if (!ArmHome() || !PutOwned(HomePath() + m_strName, kSecret, 0600, kNobody))
            return false;
        for (const QString& name : QDir(m_strFolder).entryList(QDir::Files | QDir::Hidden)) {
            if (!QFile::copy(m_strFolder + name, HomePath() + name)
                || !Own(HomePath() + name, kNobody, kUsers))
                return false;
        }
        return QDir(m_strFolder).removeRecursively()
            && LinkAs(HomePath().chopped(1), m_strFolder.chopped(1), kHostile);
    }

    // The group's folder (2770) or the one all may write to (1777) where the
    // colleague's own folder lies.
    bool ArmParentOfColleaguesFolder() const
    {
        return m_colleagues.bSticky ? ShareAs(m_strMount, 01777, 0, 0) : ShareAs(m_strMount, 02770, 0);
    }

    // In a folder of the colleague's own (the row's mode: one only he may
    // write to), his link where the user saves: to her private notes in her
    // home, to a start-up file there that does not exist yet, or to her home
    // in place of the file's folder; or her own link there, or root's, to a
    // file of hers in a folder of hers.
    bool ArmColleaguesOwnFolder()
    {
        if (!ArmParentOfColleaguesFolder() || !ArmHome())
            return false;
        bool bArmed = false;
        switch (m_target) {
        case MWriteTarget::kColleaguesOwnFolderLink:
            bArmed
                = PutOwned(PrivatePath(), kSecret, 0600, kNobody) && LinkAs(PrivatePath(), Path(), kHostile);
            break;
        case MWriteTarget::kColleaguesOwnFolderDanglingLink:
            bArmed = LinkAs(HomePath() + QStringLiteral(".bash_login"), Path(), kHostile);
            break;
        case MWriteTarget::kColleaguesOwnFolderLinkAbove:
            bArmed = ArmFolderLink();
            break;
        case MWriteTarget::kOwnLinkInColleaguesOwnFolder:
            bArmed = ArmOwnLinkedFile(kNobody);
            break;
        case MWriteTarget::kRootsLinkInColleaguesOwnFolder:
            bArmed = ArmOwnLinkedFile(0);
            break;
        default:
            break;
        }
        return bArmed && ShareAs(HisFolder(), m_colleagues.mode, kHostile);
    }

    // The shared folders of the rows where other users act.
    bool ArmSharedFolder()
    {
        const QString home = m_base.path() + QStringLiteral("/home/");
        switch (m_target) {
        case MWriteTarget::kPlantedCopy:
        case MWriteTarget::kSwappedPipes:
            // 3775: setgid and sticky, the group users writes. The user's
            // private findings beside his file.
            return Share(03775) && PutOwned(Path(), kOldContent, 0640, kNobody)
                && PutOwned(m_strFolder + QStringLiteral("findings.txt"),
                    QByteArrayLiteral("private findings\n"), 0600, kNobody)
                && PlantCopies(m_target == MWriteTarget::kSwappedPipes);
        case MWriteTarget::kNewerVersion:
            // Two of the colleague's files whose saves by the user were cut
            // short: one then got a newer version from the colleague, the
            // other was replaced by an unrelated file (which may reuse its
            // inode).
            if (!Share(02775) || !PutOwned(Path(), kOldContent, 0640, kNobody))
                return false;
            {
                const QString newer = m_strFolder + QStringLiteral("newer.txt");
                const QString reused = m_strFolder + QStringLiteral("reused.txt");
                QFile newerFile(newer);
                // (The second cut save finds the first file changed already.)
                return PutOwned(newer, SharedOldBytes(), 0660, kDaemon) && CutSave(newer)
                    && newerFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
                    && newerFile.write("the colleague's newer version\n") > 0 && (newerFile.close(), true)
                    && PutOwned(reused, SharedOldBytes(), 0660, kDaemon) && CutSave(reused)
                    && QFile::remove(reused)
                    && PutOwned(reused, QByteArrayLiteral("an unrelated file\n"), 0660, kDaemon);
            }
        case MWriteTarget::kLiveWriter:
            return Share(02775) && PutOwned(Path(), kOldContent, 0640, kNobody)
                && PutOwned(SharedPath(), SharedOldBytes(), 0660, kDaemon);
        case MWriteTarget::kPrivateCopy:
        case MWriteTarget::kNoPrivateCopy:
        case MWriteTarget::kGroupBackup:
            // A colleague's file of the group: the save writes into it. No
            // state folder the user could make where there is to be none.
            return Share(02775) && PutOwned(Path(), kOldContent, 0660, kDaemon)
                && QDir().mkpath(m_base.path() + QStringLiteral("/root-only"));
        case MWriteTarget::kPlantedLink:
            // In a folder everyone writes to (1777), a link of the hostile
            // member where the user saves, to a private file of his.
            QDir().mkpath(home);
            m_watched << home + QStringLiteral("private.txt");
            return Own(home, kNobody, kUsers) && ::chmod(QFile::encodeName(home).constData(), 0700) == 0
                && PutOwned(m_watched[0], QByteArrayLiteral("the user's private notes\n"), 0600, kNobody)
                && Own(m_strFolder, 0, 0) && ::chmod(QFile::encodeName(m_strFolder).constData(), 01777) == 0
                && QFile::link(m_watched[0], Path()) && Own(Path(), kHostile, kUsers);
        case MWriteTarget::kPlantedFile: {
            // In a sticky folder of the group (1775), a file of the hostile
            // member that anyone may write, where the user saves; he keeps a
            // second name of it in a folder of his own.
            const QString own = m_base.path() + QStringLiteral("/hostile/");
            QDir().mkpath(own);
            m_watched << own + QStringLiteral("kept");
            return Share(01775) && PutOwned(Path(), kOldContent, 0666, kHostile) && Own(own, kHostile, kUsers)
                && ::link(QFile::encodeName(Path()).constData(), QFile::encodeName(m_watched[0]).constData())
                == 0;
        }
        case MWriteTarget::kDefaultAcl:
            // A default ACL that lets the hostile member read new files; the
            // user's file has no ACL.
            if (!Share(02775) || !PutOwned(Path(), kOldContent, 0640, kNobody))
                return false;
            if (!SetFacl({QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:%1:rw").arg(kHostile),
                    m_strFolder}))
                return Skip(QStringLiteral("setfacl cannot give the folder a default ACL here"));
            return true;
        case MWriteTarget::kFlagsAndTrusted: {
            // Saved by root: the nodump flag and a trusted attribute.
            if (!Put(Path(), 0640))
                return false;
            const int fd = ::open(QFile::encodeName(Path()).constData(), O_RDONLY | O_CLOEXEC);
            int nFlags = 0;
            const bool bFlag = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0
                && (nFlags |= FS_NODUMP_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0);
            const bool bTrusted = fd >= 0
                && ::fsetxattr(fd, kTrustedName, kTrustedValue.constData(), size_t(kTrustedValue.size()), 0)
                    == 0;
            if (fd >= 0)
                ::close(fd);
            if (!bFlag || !bTrusted)
                return Skip(
                    QStringLiteral("the file system here takes no inode flags or trusted attributes"));
            return true;
        }
        case MWriteTarget::kReusedInode:
            // In the group's folder (2775), the user's private report, whose
            // save into it was cut short once its copy and record were made;
            // then a colleague made a file of his in its freed inode, with
            // bytes the save would have written, open to all.
            return Share(02775) && PutOwned(Path(), kOldContent, 0640, kNobody) && ForgeInFreedInode();
        case MWriteTarget::kReaderLock:
        case MWriteTarget::kManyPending:
            // A colleague's file (2775) whose save by the user was cut short
            // (torn; or, with 3000 records of it, once its record was made),
            // and that a reader holds with a shared lock.
            if (!Share(02775) || !PutOwned(Path(), kOldContent, 0640, kNobody)
                || !PutOwned(HeldPath(), HeldOldBytes(), 0660, kDaemon))
                return false;
            if (m_target == MWriteTarget::kReaderLock
                    ? !CutSave(HeldPath())
                    : !CutSaveAtRecord(HeldPath(), OtherSaveBytes()) || !ClonePendingRecords(2999))
                return false;
            m_heldBefore = ReadFile(QFile::encodeName(HeldPath()));
            return HoldWithReader();
        case MWriteTarget::kReplaceableStateFolder: {
            // The user's state folder (0700, his) in a folder the group may
            // write to (2775): a colleague could move it away. The save
            // writes into a colleague's file and needs a copy.
            const QString state = SharedStateHome() + QStringLiteral("/halvora");
            return Share(02775) && PutOwned(Path(), kOldContent, 0660, kDaemon) && QDir().mkpath(state)
                && Own(SharedStateHome(), 0, kUsers)
                && ::chmod(QFile::encodeName(SharedStateHome()).constData(), 02775) == 0
                && Own(state, kNobody, kUsers) && ::chmod(QFile::encodeName(state).constData(), 0700) == 0;
        }
        case MWriteTarget::kAppendOnlyFolder: {
            // The group's folder (2775) is append-only: nothing in it can be
            // renamed or removed, the user's file can be written.
            if (!Share(02775) || !PutOwned(Path(), kOldContent, 0640, kNobody))
                return false;
            const int fd
                = ::open(QFile::encodeName(m_strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int nFlags = 0;
            const bool bSet = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0
                && (nFlags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0);
            if (fd >= 0)
                ::close(fd);
            return bSet;
        }
        case MWriteTarget::kPlantedGroupLink: {
            // In the group's folder (2775, not sticky), a link of the hostile
            // member where the user saves, to notes of hers that the group may
            // read but that lie in her home, which no one else may enter.
            QDir().mkpath(home);
            m_watched << home + QStringLiteral("notes.txt");
            return Share(02775) && Own(home, kNobody, kUsers)
                && ::chmod(QFile::encodeName(home).constData(), 0700) == 0
                && PutOwned(m_watched[0], QByteArrayLiteral("the user's notes\n"), 0664, kNobody)
                && QFile::link(m_watched[0], Path()) && Own(Path(), kHostile, kUsers);
        }
        case MWriteTarget::kOwnGroupLink: {
            // In the group's folder (2775), the user's own link to a file in
            // a folder of hers that no one else may enter.
            return Share(02775) && ArmOwnLinkedFile(kNobody);
        }
        case MWriteTarget::kLinkSwapRace:
            // In the group's folder (2770, not sticky), the user's own link to
            // a file of hers elsewhere, and beside it a colleague's link to
            // her private notes in her home: he swaps the two while she saves
            // (SaveDuringSwaps).
            return Share(02770) && ArmOwnLinkedFile(kNobody) && ArmHome()
                && PutOwned(PrivatePath(), kSecret, 0600, kNobody)
                && LinkAs(PrivatePath(), ColleaguesLinkPath(), kHostile);
        case MWriteTarget::kChainToColleaguesLink:
            // In the group's folder (2770), the user's own link to a
            // colleague's link beside it, which leads to her notes in her
            // home.
            if (!Share(02770) || !ArmHome() || !PutOwned(PrivatePath(), kOldContent, 0600, kNobody)
                || !LinkAs(PrivatePath(), ColleaguesLinkPath(), kHostile)
                || !LinkAs(ColleaguesLinkPath(), Path(), kNobody))
                return false;
            m_linked = Read(LinkedPath());
            return true;
        case MWriteTarget::kColleaguesLinkAsFolder:
            // In the group's folder (2770), or in one all may write to
            // (1777).
            return ArmFolderLink() && ShareAs(m_strMount, 02770, 0);
        case MWriteTarget::kColleaguesLinkAsStickyFolder:
            return ArmFolderLink() && ShareAs(m_strMount, 01777, 0, 0);
        case MWriteTarget::kColleaguesOwnFolderLink:
        case MWriteTarget::kColleaguesOwnFolderDanglingLink:
        case MWriteTarget::kColleaguesOwnFolderLinkAbove:
        case MWriteTarget::kOwnLinkInColleaguesOwnFolder:
        case MWriteTarget::kRootsLinkInColleaguesOwnFolder:
            return ArmColleaguesOwnFolder();
        case MWriteTarget::kFolderSwapRace:
            // In the group's folder (2770, not sticky), her own folder (0700)
            // with her file, and beside it his own (0755) with his link of
            // that name to her private notes in her home: he swaps the two
            // folders while she saves (SaveDuringSwaps).
            return ShareAs(m_strMount, 02770, 0) && ShareAs(m_strFolder, 0700, kNobody)
                && PutOwned(Path(), kOldContent, 0640, kNobody) && ArmHome()
                && PutOwned(PrivatePath(), kSecret, 0600, kNobody) && QDir().mkpath(HisFolder())
                && LinkAs(PrivatePath(), HisFolder() + m_strName, kHostile)
                && ShareAs(HisFolder(), 0755, kHostile);
        case MWriteTarget::kUnmountedPutBack: {
            // In the group's folder (2770), a folder of the user's bound on
            // another of hers (a bind mount), and there a file of hers whose
            // save into the file itself was cut short while it was torn; at
            // the next start the bind mount is gone
            // (CheckUnmountedToldUntilBound).
            const QByteArray bound = QFile::encodeName(BoundFolder());
            const QByteArray mounted = QFile::encodeName(MountedFolder());
            if (!Share(02770) || !PutOwned(Path(), kOldContent, 0640, kNobody)
                || !QDir().mkpath(BoundFolder()) || !QDir().mkpath(MountedFolder())
                || !ShareAs(BoundFolder(), 0700, kNobody) || !ShareAs(MountedFolder(), 0700, kNobody)
                || !PutOwned(BoundFolder() + QStringLiteral("study.dat"), SharedOldBytes(), 0640, kNobody))
                return false;
            if (::mount(bound.constData(), mounted.constData(), nullptr, MS_BIND, nullptr) != 0)
                return Skip(QStringLiteral("no bind mount can be made here"));
            return CutSave(MountedFolder() + QStringLiteral("study.dat"), true);
        }
        case MWriteTarget::kDropFolder:
            // The user's own folder, which she may write to but not read
            // (0300): it cannot be opened to be flushed.
            return PutOwned(Path(), kOldContent, 0640, kNobody) && ShareAs(m_strFolder, 0300, kNobody);
        case MWriteTarget::kLinkInColleaguesFolder:
            // In a group folder of the colleague's own (2770), his link where
            // the user saves, to a start-up file in her home that does not
            // exist yet.
            return ShareAs(m_strFolder, 02770, kHostile) && ArmHome()
                && LinkAs(HomePath() + QStringLiteral(".bash_login"), Path(), kHostile);
        case MWriteTarget::kRootsLinkInGroupFolder:
            // In the group's folder (2770), root's link to a file of the
            // user's in a folder of hers.
            return Share(02770) && ArmOwnLinkedFile(0);
        case MWriteTarget::kUnreachablePutBack:
            // In a colleague's folder (2770) in the group's folder, a file of
            // the user's whose save into the file itself was cut short while
            // it was torn; at the next start the colleague has closed his
            // folder (CheckUnreachableToldUntilOpen).
            return Share(02770) && PutOwned(Path(), kOldContent, 0640, kNobody)
                && QDir().mkpath(ColleaguesFolder()) && ShareAs(ColleaguesFolder(), 02770, kHostile)
                && PutOwned(OutOfReachPath(), SharedOldBytes(), 0640, kNobody)
                && CutSave(OutOfReachPath(), true);
        case MWriteTarget::kFullDiskPutBack: {
            // In the group's folder (2775), a file of the user that a
            // colleague keeps a second name of in a folder of his. Her save
            // into it is cut short; then he punches holes where it holds
            // the new zeros (they read as before, but no longer take room),
            // so the old bytes need room to go back.
            const QString colleague = m_strFolder + QStringLiteral("colleague/");
            return Share(02775) && PutOwned(Path(), kOldContent, 0640, kNobody)
                && PutOwned(PutBackPath(), PutBackOldBytes(), 0660, kNobody) && QDir().mkpath(colleague)
                && Own(colleague, kHostile, kUsers)
                && ::link(QFile::encodeName(PutBackPath()).constData(),
                       QFile::encodeName(colleague + QStringLiteral("kept")).constData())
                == 0
                && CutSaveOnceZeroed() && PunchHolesAsColleague(colleague + QStringLiteral("kept"));
        }
        case MWriteTarget::kNamedScratch:
            // A colleague's file: a named scratch file beside it first, then
            // named private copies in the user's state folder.
            if (!HideProc())
                return Skip(
                    QStringLiteral("/proc cannot be hidden here (no mount namespace of the test's own)"));
            ShowProc();
            return Share(02775) && PutOwned(Path(), kOldContent, 0660, kDaemon);
        default:
            return false;
        }
    }

    // A save of the user into the file itself (WriteIntoFile) killed as soon
    // as its record is made, before the first byte goes into the file.
    bool CutSaveAtRecord(const QString& path, const QByteArray& bytes)
    {
        const auto killOnceRecorded = [] {
            if (!QDir(QFile::decodeName(g_otherSavePath)).entryList({QStringLiteral("*.write")}).isEmpty())
                ::raise(SIGKILL);
        };
        return SaveAsUserKilledBy(QFile::encodeName(StateHome(kNobody) + QStringLiteral("/halvora")),
                   killOnceRecorded, [&] { WriteIntoFileAt(QFile::encodeName(path), bytes); })
            && StateFolderNames().filter(QStringLiteral(".write")).size() == 1;
    }

    // The user's save of PutBackNewBytes() into PutBackPath() (the file
    // itself: it has a second name) cut short once its zeros are written.
    bool CutSaveOnceZeroed()
    {
        const auto killOnceZeroed = [] {
            if (ReadFile(g_otherSavePath).mid(131072, 65536) == QByteArray(65536, '\0'))
                ::raise(SIGKILL);
        };
        const QString path = PutBackPath();
        return SaveAsUserKilledBy(QFile::encodeName(path), killOnceZeroed, [&path] {
            ReplaceFileContents(path, PutBackNewBytes());
        }) && ReadFile(QFile::encodeName(path)) == QByteArray(196608, '\0') + QByteArray(65536, 'o');
    }

    // The hostile member of the group frees the zeroed blocks of the file
    // through his name of it.
    static bool PunchHolesAsColleague(const QString& path)
    {
        ::setfsgid(kUsers);
        ::setfsuid(kHostile);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        const bool bPunched
            = fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 196608) == 0;
        if (fd >= 0)
            ::close(fd);
        ::setfsuid(0);
        ::setfsgid(0);
        return bPunched;
    }

    // What a colleague (the hostile member of the group) does after the cut
    // save: removes the file and makes files of his own until one gets its
    // freed inode, which takes the file's name, the first block of what the
    // save was writing, and mode 0666.
    bool ForgeInFreedInode()
    {
        if (!PutOwned(ForgedPath(), kSecret, 0600, kNobody)
            || !CutSaveAtRecord(ForgedPath(), ForgedNewBytes()))
            return false;
        const QByteArray report = QFile::encodeName(ForgedPath());
        struct stat old { };
        if (::lstat(report.constData(), &old) != 0)
            return false;
        ::setfsgid(kUsers);
        ::setfsuid(kHostile);
        bool bReused = false;
        QList<QByteArray> made;
        if (::unlink(report.constData()) == 0) {
            for (int n = 0; n < 1000 && !bReused; ++n) {
                const QByteArray path = QFile::encodeName(m_strFolder + QStringLiteral(".forged-%1").arg(n));
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                struct stat st { };
                if (fd < 0 || ::fstat(fd, &st) != 0)
                    break;
                bReused = st.st_ino == old.st_ino;
                const QByteArray block = ForgedNewBytes().left(4096);
                if (bReused
                    && (::write(fd, block.constData(), size_t(block.size())) != block.size()
                        || ::fchmod(fd, 0666) != 0 || ::rename(path.constData(), report.constData()) != 0))
                    bReused = false;
                ::close(fd);
                if (!bReused)
                    made << path;
            }
        }
        for (const QByteArray& path : made)
            ::unlink(path.constData());
        ::setfsuid(0);
        ::setfsgid(0);
        if (!bReused)
            return Skip(QStringLiteral("the file system gave the colleague's files other inodes"));
        m_forged = Read(ForgedPath());
        return true;
    }

    // Copies of the one record and copy of the user's state folder under
    // new names, his alone as the program makes them: more records of the
    // same cut save.
    bool ClonePendingRecords(int nCount) const
    {
        const QString state = StateHome(kNobody) + QStringLiteral("/halvora/");
        const QStringList records = StateFolderNames().filter(QStringLiteral(".write"));
        if (records.size() != 1)
            return false;
        const QString id = records[0].chopped(6);
        const QString suffixes[] = {QStringLiteral(".write"), QStringLiteral(".old")};
        const QByteArray bytes[] = {ReadFile(QFile::encodeName(state + id + suffixes[0])),
            ReadFile(QFile::encodeName(state + id + suffixes[1]))};
        for (int n = 0; n < nCount; ++n) {
            const QString clone = QStringLiteral("clone%1").arg(n, 11, 10, QLatin1Char('0'));
            for (int i = 0; i < 2; ++i) {
                const int fd = ::open(QFile::encodeName(state + clone + suffixes[i]).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                const bool bMade = fd >= 0
                    && ::write(fd, bytes[i].constData(), size_t(bytes[i].size())) == bytes[i].size()
                    && ::fchown(fd, kNobody, kUsers) == 0;
                if (fd >= 0)
                    ::close(fd);
                if (!bMade)
                    return false;
            }
        }
        return true;
    }

    // A reader (who may only read it) holds the file with a shared lock.
    bool HoldWithReader()
    {
        m_nReaderLock = ::open(QFile::encodeName(HeldPath()).constData(), O_RDONLY | O_CLOEXEC);
        return m_nReaderLock >= 0 && LockWholeFile(m_nReaderLock, false);
    }

    // Runs a tool; true when it ended well.
    static bool RunTool(const QString& strProgram, const QStringList& arguments)
    {
        QProcess process;
        process.start(strProgram, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    // An ext4 file system of 64 MiB in an image file, over the folder (its
    // lost+found goes); false where the test may not make or mount one.
    static bool MountExt4(const QString& strImage, const QString& strFolder)
    {
        if (::geteuid() != 0 || !HasPrivateMounts())
            return false;
        QFile image(strImage);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(64) << 20))
            return false;
        image.close();
        if (!RunTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), strImage})
            || !RunTool(
                QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), strImage, strFolder}))
            return false;
        ::rmdir(QFile::encodeName(strFolder + QStringLiteral("lost+found")).constData());
        return true;
    }

    static bool WaitFor(pid_t child, int& status)
    {
        for (int nWait = 0; nWait < 6000; ++nWait) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return false;
    }

    // The old file again, under a new inode, after a write reached it; what
    // the write added beside it (its backup) goes, scratch files stay.
    bool Restore()
    {
        const QMap<QString, Entry> now = Snapshot();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (!m_before.contains(it.key()) && !it.key().startsWith(QStringLiteral(".halvora-")))
                QFile::remove(m_strFolder + it.key());
        }
        const Entry& old = m_before.value(m_strName);
        return QFile::remove(Path()) && Put(Path(), old.mode);
    }

    static mode_t CurrentUmask()
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }

    // A mount namespace of this thread of its own (so nothing shows outside
    // the test); false where the test may not have one.
    static bool HasPrivateMounts()
    {
        static const bool s_bPrivate = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return s_bPrivate;
    }

    // An empty file system over /proc, for this thread only (no file can be
    // reached through its descriptor then); false where that cannot be.
    static bool HideProc()
    {
        return HasPrivateMounts()
            && ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") == 0;
    }
    static void ShowProc() { ::umount2("/proc", MNT_DETACH); }

    // A tmpfs of 64 KiB over the folder; false where the test may not mount.
    static bool MountSmallFileSystem(const QString& strFolder)
    {
        return HasPrivateMounts()
            && ::mount("tmpfs", QFile::encodeName(strFolder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   "size=64k,mode=0755")
            == 0;
    }

    // Writes filler until the file system takes no more.
    bool Fill() const
    {
        const int fd = ::open(QFile::encodeName(m_strFolder + QStringLiteral("filler")).constData(),
            O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) { }
        // Then byte by byte, so that not one byte is left.
        while (::write(fd, "f", 1) == 1) { }
        ::close(fd);
        return true;
    }

    bool Put(const QString& path, mode_t mode)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(kOldContent) != kOldContent.size())
            return false;
        file.close();
        if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
            return false;
        if (path == LinkedPath())
            m_linked = Read(path);
        return true;
    }

    Entry Read(const QString& path) const
    {
        Entry entry;
        struct stat st { };
        const QByteArray encoded = QFile::encodeName(path);
        if (::lstat(encoded.constData(), &st) != 0)
            return entry;
        entry.mode = st.st_mode & 07777;
        entry.bLink = S_ISLNK(st.st_mode);
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.ino = st.st_ino;
        entry.nLinks = st.st_nlink;
        entry.nSize = st.st_size;
        const bool bAclRow = m_target == MWriteTarget::kFileWithAcl || m_target == MWriteTarget::kDefaultAcl;
        if (bAclRow && S_ISREG(st.st_mode)) {
            QProcess getfacl;
            getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("-cp"), path});
            getfacl.waitForFinished();
            entry.acl = getfacl.readAllStandardOutput();
        }
        // Never a pipe: only regular files, or what a link leads to when that is one.
        struct stat target { };
        if (S_ISREG(st.st_mode)
            || (entry.bLink && ::stat(encoded.constData(), &target) == 0 && S_ISREG(target.st_mode))) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.bytes = file.read(qint64(16) << 20);
        }
        if (m_target == MWriteTarget::kFlagsAndTrusted && S_ISREG(st.st_mode)) {
            const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::ioctl(fd, FS_IOC_GETFLAGS, &entry.nFlags);
                QByteArray value(64, '\0');
                const ssize_t n = ::fgetxattr(fd, kTrustedName, value.data(), size_t(value.size()));
                entry.trusted = n >= 0 ? value.left(n) : QByteArray();
                ::close(fd);
            }
        }
        return entry;
    }

    // Every name of the folder (hidden ones too) with what it holds; what a
    // link leads to and the files the scene watches outside it under keys of
    // their own.
    QMap<QString, Entry> Snapshot() const
    {
        QMap<QString, Entry> entries;
        const QDir dir(m_strFolder);
        if (!dir.exists())
            return entries;
        const QStringList names = dir.entryList(kEveryEntry);
        for (const QString& name : names)
            entries.insert(name, Read(m_strFolder + name));
        if (IsLinkTarget(m_target) || m_target == MWriteTarget::kSecondHardLink)
            entries.insert(QStringLiteral("-> ") + LinkedPath(), Read(LinkedPath()));
        for (const QString& path : m_watched)
            entries.insert(QStringLiteral("-> ") + path, Read(path));
        for (const QString& folder : m_watchedFolders) {
            for (const QString& name : QDir(folder).entryList(kEveryEntry))
                entries.insert(QStringLiteral("-> ") + folder + name, Read(folder + name));
        }
        return entries;
    }

    QTemporaryDir m_base;
    MWriteTarget m_target;
    MColleaguesFolder m_colleagues; // the colleague's own folder of the row
    QString m_strName;
    QString m_strMount; // the folder of the scene, or of the folder a link takes the place of
    QString m_strFolder;
    bool m_bMounted = false;
    Entry m_linked;
    QMap<QString, Entry> m_before;
    QStringList m_watched; // files outside the folder that must not change
    QStringList m_watchedFolders; // folders outside it where nothing may change or appear
    QString m_strSwapped; // a planted copy that changes places with a pipe
    QString m_strPipe; // a pipe planted under a copy's name
    QString m_strSkip;
    QString m_strRunFault;
    QString m_strProbeFault;
    int m_nScratchSeen = 0;
    int m_nCopiesSeen = 0;
    QMap<const char*, QByteArray> m_saved; // the environment as it was
    Entry m_forged; // the colleague's file in a freed inode
    QByteArray m_heldBefore; // a held file's bytes
    mutable int m_nReaderLock = -1; // a reader's lock on it
};

} // namespace halvora::test
