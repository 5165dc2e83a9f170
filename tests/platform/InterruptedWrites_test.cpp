// The user's state folder, where the private copies of saves into files
// themselves go: made 0700 with its parents, and taken only when it is a
// folder of the user's own that no one else may enter, and no other user
// could move it or a folder above it away (a sticky folder above is fine). (How copies and
// records are made, held and put back is the writers' tables' business:
// tests/support/WriteTargets.h.)

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/InterruptedWrites.h"
#include "support/WriteIntoFileAt.h"

using halvora::test::WriteIntoFileAt;

namespace {

enum class StateFolder {
    kMissing,
    kOwn,
    kOpenToOthers,
    kLinkToOwnFolder,
    kOtherUsers,
    kFile,
    kUnderGroupsFolder,
    kUnderStickyFolder,
    kThroughLinkUnderGroupsFolder
};

struct StateFolderCase {
    const char* pszName;
    StateFolder folder;
    bool bTaken;
};

const StateFolderCase kCases[] = {
    {"missing", StateFolder::kMissing, true},
    {"own", StateFolder::kOwn, true},
    {"open to others", StateFolder::kOpenToOthers, true},
    {"link to an own folder", StateFolder::kLinkToOwnFolder, false},
    {"another user's", StateFolder::kOtherUsers, false},
    {"a file", StateFolder::kFile, false},
    {"under a folder the group may write to", StateFolder::kUnderGroupsFolder, false},
    {"under a sticky folder all may write to", StateFolder::kUnderStickyFolder, true},
    {"through a link, under a folder the group may write to", StateFolder::kThroughLinkUnderGroupsFolder,
        false},
};

class PrivateStateFolder : public testing::TestWithParam<StateFolderCase> { };

mode_t ModeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QByteArray ReadWhole(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes into the file at path in a child process that is killed
// once the file holds the first new byte (torn: neither old nor new); the
// child's wait status.
int KillWhileTorn(const QString& path, const QByteArray& bytes)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        static QByteArray s_path;
        s_path = QFile::encodeName(path);
        SetSaveStepHook([] {
            QFile torn(QFile::decodeName(s_path));
            if (torn.open(QIODevice::ReadOnly) && torn.read(1) == "n")
                ::raise(SIGKILL);
        });
        WriteIntoFileAt(s_path, bytes);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? status : -1;
}

TEST_P(PrivateStateFolder, IsTakenOnlyWhenTheUsersAlone)
{
    const StateFolderCase& c = GetParam();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // Below folders that do not exist yet.
    const QString home = base.path() + QStringLiteral("/a/b");
    const QString halvora = home + QStringLiteral("/halvora");
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(home));
    if (c.folder != StateFolder::kMissing) {
        ASSERT_TRUE(QDir().mkpath(home));
    }
    switch (c.folder) {
    case StateFolder::kMissing:
        break;
    case StateFolder::kOwn:
    case StateFolder::kOpenToOthers:
        ASSERT_TRUE(QDir().mkpath(halvora));
        ASSERT_EQ(
            ::chmod(QFile::encodeName(halvora).constData(), c.folder == StateFolder::kOwn ? 0700 : 0755), 0);
        break;
    case StateFolder::kUnderGroupsFolder:
    case StateFolder::kUnderStickyFolder:
        // .../a is 2775 (any member of the group may rename b away) or 1777.
        ASSERT_TRUE(QDir().mkpath(halvora));
        ASSERT_EQ(::chmod(QFile::encodeName(halvora).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(base.path() + QStringLiteral("/a")).constData(),
                      c.folder == StateFolder::kUnderGroupsFolder ? 02775 : 01777),
            0);
        break;
    case StateFolder::kThroughLinkUnderGroupsFolder:
        // .../a/b leads to .../g/s, and g is 2775: the refusal names g.
        ASSERT_TRUE(QDir().mkpath(base.path() + QStringLiteral("/g/s/halvora")));
        ASSERT_EQ(
            ::chmod(QFile::encodeName(base.path() + QStringLiteral("/g/s/halvora")).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(base.path() + QStringLiteral("/g")).constData(), 02775), 0);
        ASSERT_TRUE(QDir().rmdir(home));
        ASSERT_TRUE(QFile::link(base.path() + QStringLiteral("/g/s"), home));
        break;
    case StateFolder::kLinkToOwnFolder:
        ASSERT_TRUE(QDir().mkpath(base.path() + QStringLiteral("/elsewhere")));
        ASSERT_TRUE(QFile::link(base.path() + QStringLiteral("/elsewhere"), halvora));
        break;
    case StateFolder::kOtherUsers:
        ASSERT_TRUE(QDir().mkpath(halvora));
        if (::chown(QFile::encodeName(halvora).constData(), ::getuid() == 0 ? 1 : 0, 0) != 0) {
            qputenv("XDG_STATE_HOME", saved);
            GTEST_SKIP() << "only root can give a folder to another user";
        }
        break;
    case StateFolder::kFile: {
        QFile file(halvora);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        break;
    }
    }

    EXPECT_EQ(OpenPrivateStateFolder(false) >= 0, c.bTaken && c.folder != StateFolder::kMissing);
    QByteArray path;
    QString strReason;
    const int fd = OpenPrivateStateFolder(true, &path, &strReason);
    qputenv("XDG_STATE_HOME", saved);
    EXPECT_EQ(QFile::decodeName(path), halvora + QLatin1Char('/'));
    EXPECT_EQ(fd >= 0, c.bTaken) << strReason.toStdString();
    if (fd >= 0) {
        ::close(fd);
        EXPECT_EQ(ModeOf(halvora), 0700u);
        if (c.folder == StateFolder::kMissing) {
            EXPECT_EQ(ModeOf(base.path() + QStringLiteral("/a")), 0700u);
            EXPECT_EQ(ModeOf(home), 0700u);
        }
    } else if (c.folder == StateFolder::kUnderGroupsFolder) {
        EXPECT_TRUE(strReason.contains(base.path() + QStringLiteral("/a/"))) << strReason.toStdString();
    } else if (c.folder == StateFolder::kThroughLinkUnderGroupsFolder) {
        EXPECT_EQ(
            strReason, QStringLiteral("%1/g/ may be renamed or replaced by another user").arg(base.path()));
    } else {
        EXPECT_FALSE(strReason.isEmpty());
        EXPECT_NE(ModeOf(halvora), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateStateFolder, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<StateFolderCase>& info) {
        std::string name;
        for (const char* p = info.param.pszName; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The folder's path has one '/' between names whatever the home and
// $XDG_STATE_HOME look like, and a folder that cannot be made is told with
// the error of the first one that failed (not that of those below it).
TEST(PrivateStateFolder, PathIsCleanAndErrorIsTheFirst)
{
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    QByteArray path;
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", "/");
    const int fd = OpenPrivateStateFolder(false, &path);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(path, "/.local/state/halvora/");
    qputenv("XDG_STATE_HOME", "//tmp//state/");
    OpenPrivateStateFolder(false, &path);
    EXPECT_EQ(path, "/tmp/state/halvora/");

    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(base.path() + QStringLiteral("/root-only")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + QStringLiteral("/root-only/a/b")));
    // Root may make folders anywhere: the user 65534 may not make a there.
    const bool bOtherUser = ::geteuid() == 0;
    if (bOtherUser)
        ::setfsuid(65534);
    QString strReason;
    const int nRefused = OpenPrivateStateFolder(true, &path, &strReason);
    if (bOtherUser)
        ::setfsuid(0);
    qputenv("XDG_STATE_HOME", savedState);
    qputenv("HOME", savedHome);
    if (!bOtherUser)
        GTEST_SKIP() << "only root can try as another user";
    EXPECT_LT(nRefused, 0);
    EXPECT_EQ(strReason, QStringLiteral("Permission denied"));
}

// A write into a sparse file that a full disk refuses before its first byte
// leaves the file as it was, and the reason names no copy of the old
// content (the file holds it still; putting zeros back would need the room
// the disk lacks).
TEST(WriteIntoFile, RefusedOnAFullDiskNamesNoCopy)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString disk = base.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k")
            != 0)
        GTEST_SKIP() << "only root can mount a small file system here";
    const QByteArray sparse = QFile::encodeName(disk + QStringLiteral("/sparse.bin"));
    const int fd = ::open(sparse.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
    ::close(fd);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + QStringLiteral("/state")));
    QString strReason;
    const bool bWritten = WriteIntoFileAt(sparse, QByteArray(2 << 20, 'n'), &strReason);
    qputenv("XDG_STATE_HOME", saved);
    QFile file(QFile::decodeName(sparse));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    file.close();
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    EXPECT_FALSE(bWritten);
    EXPECT_EQ(strReason.toStdString(), "No space left on device");
    EXPECT_EQ(now, QByteArray(1 << 20, '\0'));
    EXPECT_TRUE(QDir(base.path() + QStringLiteral("/state/halvora"))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// A write into a file cut short on a file system that gives neither birth
// times nor inode generations (ramfs): the next start cannot prove that the
// torn file is the one written into and not a new one that took its inode,
// so the old bytes are not put back; the copy stays and the user is told
// once, with the file and the copy.
TEST(RecoverInterruptedWrites, AFileThatCannotBeProvenTheSameKeepsItsCopy)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString disk = base.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("ramfs", QFile::encodeName(disk).constData(), "ramfs", MS_NOSUID | MS_NODEV, nullptr) != 0)
        GTEST_SKIP() << "only root can mount a ramfs here";
    const QString path = disk + QStringLiteral("/plan.mpr");
    const QByteArray old(196608, 'o');
    const QByteArray bytes(196608, 'n');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    file.close();
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + QStringLiteral("/state")));
    const int status = KillWhileTorn(path, bytes);
    ASSERT_NE(status, -1);
    const auto readAll = ReadWhole;
    const QByteArray torn = readAll(path);
    const QList<MKeptCopy> told = RecoverInterruptedWrites(true);
    const QList<MKeptCopy> again = RecoverInterruptedWrites(true);
    qputenv("XDG_STATE_HOME", saved);
    const QByteArray now = readAll(path);
    const QByteArray copy = told.isEmpty() ? QByteArray() : readAll(told[0].strCopy);
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(torn != old && torn != bytes);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].bUnproven);
    EXPECT_FALSE(told[0].bHeld);
    EXPECT_EQ(told[0].strFile, path);
    EXPECT_EQ(copy, old);
    EXPECT_EQ(now, torn);
    EXPECT_TRUE(again.isEmpty());
}

// A write into a file that another process holds is refused before a byte
// is written, with what holds it: another save (an open file description
// lock for writing, as saves take), or another program (a reader's shared
// lock, or a process's plain lock).
TEST(WriteIntoFile, AHeldFileIsRefusedWithWhatHoldsIt)
{
    struct HoldCase {
        const char* pszName;
        int nCommand;
        short nType;
        const char* pszReason;
    };
    const HoldCase kHolds[] = {
        {"another save", F_OFD_SETLK, F_WRLCK, kReasonSaveUnderWay},
        {"a reader", F_OFD_SETLK, F_RDLCK, kReasonHeldByAnotherProgram},
        {"a plain lock", F_SETLK, F_WRLCK, kReasonHeldByAnotherProgram},
    };
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + QStringLiteral("/state")));
    const QString path = base.path() + QStringLiteral("/held.txt");
    for (const HoldCase& hold : kHolds) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("old") == 3);
        file.close();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock lock { };
        lock.l_type = hold.nType;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, hold.nCommand, &lock), 0) << hold.pszName;
        QString strReason;
        EXPECT_FALSE(WriteIntoFileAt(QFile::encodeName(path), "new", &strReason)) << hold.pszName;
        EXPECT_EQ(strReason, QString::fromLatin1(hold.pszReason)) << hold.pszName;
        ::close(fd);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "old") << hold.pszName;
        file.close();
    }
    qputenv("XDG_STATE_HOME", saved);
}

// A write into a file cut short while the file is torn; then the folder it
// was written in is moved away and another made at its path (as a volume
// not mounted, or a colleague's "mv sub sub.x; mkdir sub" leave it). The
// file is out of reach, not changed: each start tells so with the folder,
// and once the folder is back the old bytes go back. A record of the earlier
// kind, which does not know the folder, is read as before: the name is gone
// from a folder on the file's device, so the file has changed since (told
// once, the copy kept).
TEST(RecoverInterruptedWrites, AFileWhoseFolderWasReplacedWaitsForIt)
{
    for (const bool bEarlierRecord : {false, true}) {
        SCOPED_TRACE(bEarlierRecord ? "record of the earlier kind" : "record of this version");
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString folder = base.path() + QStringLiteral("/work/sub/");
        const QString moved = base.path() + QStringLiteral("/work/sub.x/");
        const QString path = folder + QStringLiteral("plan.mpr");
        const QString state = base.path() + QStringLiteral("/state/halvora/");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray old(196608, 'o');
        const QByteArray bytes(196608, 'n');
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        struct statx sx { };
        int nGeneration = 0;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const bool bProvable
            = (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            || ::ioctl(fd, FS_IOC_GETVERSION, &nGeneration) == 0;
        ::close(fd);
        if (!bProvable)
            GTEST_SKIP() << "the file system here cannot tell a file from a new one in its place";
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + QStringLiteral("/state")));
        ASSERT_TRUE(WIFSIGNALED(KillWhileTorn(path, bytes)));
        const auto readAll = ReadWhole;
        const QByteArray torn = readAll(path);
        ASSERT_TRUE(torn != old && torn != bytes);
        const QStringList records = QDir(state).entryList({QStringLiteral("*.write")});
        ASSERT_EQ(records.size(), 1);
        if (bEarlierRecord) {
            // Its magic, and the identity of the file without the folder's
            // device and inode that follow it now.
            QFile record(state + records[0]);
            ASSERT_TRUE(record.open(QIODevice::ReadWrite));
            QByteArray content = record.readAll();
            content.replace(0, 8, "HLVWRT02");
            content.remove(8 + 9 * 8, 2 * 8);
            ASSERT_TRUE(record.resize(0) && record.seek(0) && record.write(content) == content.size());
            record.close();
        }
        ASSERT_TRUE(QDir().rename(folder, moved) && QDir().mkpath(folder));
        QList<QList<MKeptCopy>> told;
        told << RecoverInterruptedWrites(true) << RecoverInterruptedWrites(true);
        const QByteArray whileReplaced = readAll(moved + QStringLiteral("plan.mpr"));
        ASSERT_TRUE(QDir().rmdir(folder) && QDir().rename(moved, folder));
        told << RecoverInterruptedWrites(true);
        qputenv("XDG_STATE_HOME", saved);

        EXPECT_EQ(whileReplaced, torn);
        ASSERT_EQ(told[0].size(), 1);
        EXPECT_EQ(told[0][0].strFile, path);
        EXPECT_FALSE(told[0][0].bHeld);
        EXPECT_FALSE(told[0][0].bUnproven);
        EXPECT_TRUE(told[2].isEmpty());
        if (bEarlierRecord) {
            EXPECT_EQ(told[0][0].strFailure, QString());
            EXPECT_EQ(readAll(told[0][0].strCopy), old);
            EXPECT_TRUE(told[1].isEmpty());
            EXPECT_EQ(readAll(path), torn);
        } else {
            EXPECT_EQ(told[0][0].strFailure, QString::fromLatin1(kReasonFolderReplaced).arg(folder));
            ASSERT_EQ(told[1].size(), 1);
            EXPECT_EQ(told[1][0].strFailure, told[0][0].strFailure);
            EXPECT_EQ(readAll(path), old);
            EXPECT_TRUE(
                QDir(state).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
    }
}

} // namespace
