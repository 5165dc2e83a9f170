#pragma once

// The places a writer puts a whole file, for the tables of every writer: a
// new file, an existing file, a read-only one, a symbolic link to one, a
// folder the user may not write to, a folder that does not exist, a full
// file system (a small tmpfs where one can be mounted, else a file size
// limit of one byte), another user's file in a folder shared by a group, a
// file with a second hard link, a file of the user in a folder he may not
// write to, a file with an ACL, and a write killed at each of its steps. A
// scene sets one of them up in a scratch folder, runs the write under its
// conditions (as an unprivileged user where the target asks for one) and
// tells what changed.

#include "platform/FileSaving.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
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
};

struct MWriteTargetRow {
    const char* pszName;
    MWriteTarget target;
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
};

// Whether a write to the target can succeed.
inline bool WriteSucceeds(MWriteTarget target)
{
    return target != MWriteTarget::kUnwritableFolder && target != MWriteTarget::kMissingFolder
        && target != MWriteTarget::kFullFileSystem;
}

// Whether a copy of the old file can be kept beside it (a DICOMDIR's backup).
inline bool FolderTakesBackup(MWriteTarget target)
{
    return target != MWriteTarget::kNewFile && target != MWriteTarget::kOwnFileInUnwritableFolder;
}

// The unprivileged user and the group of a shared folder the scenes use.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kUsers = 100;
inline constexpr uid_t kDaemon = 1;

// The save step at which a child process kills itself (KillAtEachStep).
inline int g_nKillAtStep = 0;
inline int g_nStepsDone = 0;

inline const QByteArray kOldContent = QByteArrayLiteral("the old content of the file\n");

class MWriteScene {
public:
    MWriteScene(MWriteTarget target, const QString& strFileName)
        : m_target(target)
        , m_strName(strFileName)
    {
        // Reachable by the unprivileged user an unwritable folder is tried as.
        ::chmod(QFile::encodeName(m_base.path()).constData(), 0755);
        m_strFolder = m_base.path() + QStringLiteral("/target/");
        if (m_target != MWriteTarget::kMissingFolder)
            QDir().mkpath(m_strFolder);
        if (m_target == MWriteTarget::kFullFileSystem)
            m_bMounted = MountSmallFileSystem(m_strFolder);
    }
    ~MWriteScene()
    {
        ::chmod(QFile::encodeName(m_strFolder).constData(), 0755);
        if (m_bMounted)
            ::umount2(QFile::encodeName(m_strFolder).constData(), MNT_DETACH);
    }
    MWriteScene(const MWriteScene&) = delete;
    MWriteScene& operator=(const MWriteScene&) = delete;

    bool IsValid() const { return m_base.isValid(); }
    // Ends in '/'.
    QString Folder() const { return m_strFolder; }
    QString Path() const { return m_strFolder + m_strName; }
    // What the link leads to (symbolic link only).
    QString LinkedPath() const { return m_base.path() + QStringLiteral("/elsewhere/") + m_strName; }
    bool IsMounted() const { return m_bMounted; }

    // Makes the target what it is: the old file (read-only, or in another
    // folder behind a link), the folder unwritable, or its file system full.
    // Files the writer needs beside it go into Folder() first. False when the
    // scene cannot be set up.
    bool Arm()
    {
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
            if (!Put(Path(), 0660) || !Own(Path(), kDaemon, kUsers) || !Own(m_strFolder, 0, kUsers)
                || ::chmod(QFile::encodeName(m_strFolder).constData(), 0775) != 0)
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
            if (!Put(Path(), 0640)
                || QProcess::execute(QStringLiteral("setfacl"),
                       {QStringLiteral("-m"), QStringLiteral("u:%1:rw,g:%2:r").arg(kNobody).arg(kUsers),
                           Path()})
                    != 0)
                return false;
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
            pid_t done = 0;
            for (int nWait = 0; nWait < 6000 && done == 0; ++nWait) {
                done = ::waitpid(child, &status, WNOHANG);
                if (done == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (done != child) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return QStringLiteral("the write killed at step %1 did not end").arg(nStep);
            }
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

    // Runs the write under the target's conditions: as an unprivileged user
    // for an unwritable folder (root writes anywhere), with a file size limit
    // for a full file system that could not be mounted.
    template <typename Write> auto Run(Write&& write)
    {
        const Conditions conditions(*this);
        return write();
    }

    // After a failed write: empty when the folder holds what it held, byte for
    // byte and mode for mode (and what a link leads to too); else what changed.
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
        return {};
    }

    // After a successful write: empty when the file holds bytes that isNew
    // accepts (behind the link, which stays), keeps the old file's mode (a new
    // file the usual one), and nothing else appeared but extraNames; else what
    // is wrong. With bReplacesLinks a link is replaced by a regular file and
    // what it led to keeps its bytes.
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
        const bool bThroughLink = m_target == MWriteTarget::kSymlink && !bReplacesLinks;
        const Entry written = bThroughLink ? Read(LinkedPath()) : after.value(m_strName);
        if (!isNew(written.bytes))
            return QStringLiteral("the file does not hold what was written");
        if (m_target == MWriteTarget::kSymlink) {
            if (after.value(m_strName).bLink != bThroughLink)
                return bThroughLink ? QStringLiteral("the link was replaced")
                                    : QStringLiteral("the link stayed");
            if (!bThroughLink && !(Read(LinkedPath()) == m_linked))
                return QStringLiteral("what the link led to changed");
        }
        const bool bNewFile
            = m_target == MWriteTarget::kNewFile || (m_target == MWriteTarget::kSymlink && !bThroughLink);
        const Entry& old = m_before.value(m_strName);
        const mode_t expectedMode = bNewFile     ? (0666 & ~CurrentUmask())
            : m_target == MWriteTarget::kSymlink ? 0640
                                                 : old.mode;
        if (written.mode != expectedMode)
            return QStringLiteral("mode %1, not %2").arg(written.mode, 0, 8).arg(expectedMode, 0, 8);
        if (bNewFile || m_target == MWriteTarget::kSymlink)
            return {};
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
        return {};
    }

private:
    struct Entry {
        QByteArray bytes;
        mode_t mode = 0;
        bool bLink = false;
        uid_t uid = 0;
        gid_t gid = 0;
        ino_t ino = 0;
        nlink_t nLinks = 0;
        QByteArray acl; // getfacl's text, for the ACL row
        bool operator==(const Entry& other) const
        {
            return bytes == other.bytes && mode == other.mode && bLink == other.bLink && uid == other.uid
                && gid == other.gid && ino == other.ino && nLinks == other.nLinks && acl == other.acl;
        }
    };

    // The scene's conditions while a write runs.
    class Conditions {
    public:
        explicit Conditions(const MWriteScene& scene)
            : m_bUnprivileged(IsUnprivileged(scene.m_target) && ::geteuid() == 0)
            , m_bLimited(scene.m_target == MWriteTarget::kFullFileSystem && !scene.m_bMounted)
        {
            // The file system's view of the user 65534, a member of users for
            // the shared folder; without the privileges to give files away or
            // pass permissions.
            if (m_bUnprivileged) {
                ::setfsgid(scene.m_target == MWriteTarget::kUnwritableFolder ? kNobody : kUsers);
                ::setfsuid(kNobody);
            }
            if (m_bLimited) {
                ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
                m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit = m_oldLimit;
                limit.rlim_cur = 1;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        }
        ~Conditions()
        {
            if (m_bUnprivileged) {
                ::setfsuid(0);
                ::setfsgid(0);
            }
            if (m_bLimited) {
                ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
                std::signal(SIGXFSZ, m_oldHandler);
            }
        }
        Conditions(const Conditions&) = delete;
        Conditions& operator=(const Conditions&) = delete;

    private:
        bool m_bUnprivileged;
        bool m_bLimited;
        rlimit m_oldLimit{};
        void (*m_oldHandler)(int) = SIG_DFL;
    };

    static bool IsUnprivileged(MWriteTarget target)
    {
        return target == MWriteTarget::kUnwritableFolder || target == MWriteTarget::kOtherOwner
            || target == MWriteTarget::kOwnFileInUnwritableFolder;
    }

    static bool Own(const QString& path, uid_t uid, gid_t gid)
    {
        return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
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

    // A tmpfs of 64 KiB over the folder, in a mount namespace of this thread
    // of its own (so nothing shows outside the test); false where the test
    // may not mount.
    static bool MountSmallFileSystem(const QString& strFolder)
    {
        static const bool s_bPrivate = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return s_bPrivate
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
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return entry;
        entry.mode = st.st_mode & 07777;
        entry.bLink = S_ISLNK(st.st_mode);
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.ino = st.st_ino;
        entry.nLinks = st.st_nlink;
        if (m_target == MWriteTarget::kFileWithAcl && S_ISREG(st.st_mode)) {
            QProcess getfacl;
            getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("-cp"), path});
            getfacl.waitForFinished();
            entry.acl = getfacl.readAllStandardOutput();
        }
        if (S_ISREG(st.st_mode) || entry.bLink) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.bytes = file.readAll();
        }
        return entry;
    }

    // Every name of the folder (hidden ones too) with what it holds; what a
    // link leads to under its own key.
    QMap<QString, Entry> Snapshot() const
    {
        QMap<QString, Entry> entries;
        const QDir dir(m_strFolder);
        if (!dir.exists())
            return entries;
        const QStringList names
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            entries.insert(name, Read(m_strFolder + name));
        if (m_target == MWriteTarget::kSymlink || m_target == MWriteTarget::kSecondHardLink)
            entries.insert(QStringLiteral("-> ") + LinkedPath(), Read(LinkedPath()));
        return entries;
    }

    QTemporaryDir m_base;
    MWriteTarget m_target;
    QString m_strName;
    QString m_strFolder;
    bool m_bMounted = false;
    Entry m_linked;
    QMap<QString, Entry> m_before;
};

} // namespace halvora::test
