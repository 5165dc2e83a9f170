#pragma once

// The places a writer puts a whole file, for the tables of every writer: a
// new file, an existing file, a read-only one, a symbolic link to one, a
// folder the user may not write to, a folder that does not exist, and a full
// file system (a small tmpfs where one can be mounted, else a file size
// limit of one byte). A scene sets one of them up in a scratch folder, runs
// the write under its conditions and tells what changed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
};

// Whether a write to the target can succeed.
inline bool WriteSucceeds(MWriteTarget target)
{
    return target == MWriteTarget::kNewFile || target == MWriteTarget::kExistingFile
        || target == MWriteTarget::kReadOnlyFile || target == MWriteTarget::kSymlink;
}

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
            if (!Put(Path(), 0640))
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
        if (m_target == MWriteTarget::kUnwritableFolder
            && ::chmod(QFile::encodeName(m_strFolder).constData(), 0555) != 0)
            return false;
        m_before = Snapshot();
        return true;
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
        const mode_t expectedMode = bNewFile          ? (0666 & ~CurrentUmask())
            : m_target == MWriteTarget::kReadOnlyFile ? 0440
                                                      : 0640;
        if (written.mode != expectedMode)
            return QStringLiteral("mode %1, not %2").arg(written.mode, 0, 8).arg(expectedMode, 0, 8);
        return {};
    }

private:
    struct Entry {
        QByteArray bytes;
        mode_t mode = 0;
        bool bLink = false;
        bool operator==(const Entry& other) const
        {
            return bytes == other.bytes && mode == other.mode && bLink == other.bLink;
        }
    };

    // The scene's conditions while a write runs.
    class Conditions {
    public:
        explicit Conditions(const MWriteScene& scene)
            : m_bUnprivileged(scene.m_target == MWriteTarget::kUnwritableFolder && ::geteuid() == 0)
            , m_bLimited(scene.m_target == MWriteTarget::kFullFileSystem && !scene.m_bMounted)
        {
            if (m_bUnprivileged) {
                ::setfsgid(65534);
                ::setfsuid(65534);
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

    static Entry Read(const QString& path)
    {
        Entry entry;
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return entry;
        entry.mode = st.st_mode & 07777;
        entry.bLink = S_ISLNK(st.st_mode);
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
        if (m_target == MWriteTarget::kSymlink)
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
