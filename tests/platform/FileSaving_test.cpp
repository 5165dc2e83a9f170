// What the writers' tables (tests/support/WriteTargets.h), which run the
// saves themselves on every kind of target, leave to this file: a folder the
// saver may write to but not read (a drop folder) cannot be flushed to the
// disk after the rename, and the save tells so as a warning, with the file in
// place, instead of counting the folder as flushed or the save as failed;
// scratch names another user planted do not stop a save, and only the
// user's own stale scratch files go, named as this version or earlier ones
// name them; the name of a link that is not followed is shown with its
// control characters escaped.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/FileSavingBackups.h"
#include "platform/InterruptedWrites.h"
#include "support/TestData.h"

namespace {

using halvora::test::ReadAll;

TEST(FolderFlush, AFolderThatMayNotBeReadIsAWarningWithTheFileInPlace)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString drop = base.path() + QStringLiteral("/drop/");
    ASSERT_TRUE(QDir().mkpath(drop));
    // Root reads any folder: the save runs as the user 65534, who owns it.
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(drop).constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 0300), 0);
    if (bRoot) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    const MSaveResult saved = SaveFileContents(drop + QStringLiteral("plan.mpr"), "new");
    const MBackupSaveResult kept = SaveKeepingBackups(
        {drop, QFile::encodeName(drop), QStringLiteral("DICOMDIR")}, QByteArrayLiteral("dicomdir"));
    if (bRoot) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ::chmod(QFile::encodeName(drop).constData(), 0700);
    const QString strNotFlushed = QString::fromLatin1(kReasonFolderNotFlushed).arg(FileErrorText(EACCES));
    EXPECT_EQ(saved.status, MSaveStatus::kFolderNotFlushed);
    EXPECT_EQ(saved.strReason, strNotFlushed);
    EXPECT_EQ(ReadAll(drop + QStringLiteral("plan.mpr")), "new");
    EXPECT_TRUE(kept.bDone) << kept.strError.toStdString();
    EXPECT_EQ(kept.strError, QString());
    EXPECT_EQ(kept.strNotFlushed, strNotFlushed);
    EXPECT_EQ(ReadAll(drop + QStringLiteral("DICOMDIR")), "dicomdir");
}

constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 100;
constexpr uid_t kColleague = 2;

constexpr QDir::Filters kEveryEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// A folder all may write to (1777, root's) in a scratch folder others may
// enter; empty when it cannot be made.
QString StickyFolder(const QTemporaryDir& base)
{
    const QString sticky = base.path() + QStringLiteral("/shared/");
    if (::chmod(QFile::encodeName(base.path()).constData(), 0755) != 0 || !QDir().mkpath(sticky)
        || ::chmod(QFile::encodeName(sticky).constData(), 01777) != 0)
        return {};
    return sticky;
}

// Runs fn as the user of the group, as the file system sees him.
template <typename Fn> auto AsUser(Fn&& fn)
{
    ::setfsgid(kGroup);
    ::setfsuid(kUser);
    auto result = fn();
    ::setfsuid(0);
    ::setfsgid(0);
    return result;
}

// A file with the bytes, of the owner (given away where that is another
// user); false when it cannot be made.
bool PutFile(const QString& path, const QByteArray& bytes, uid_t owner)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (file.close(), true)
        && (owner == ::geteuid() || ::chown(QFile::encodeName(path).constData(), owner, kGroup) == 0);
}

// The names a save of this process took one after the other in earlier
// versions, planted by a colleague before the user saves: the saves go on
// under names of their own, and his files stay.
TEST(ScratchFiles, NamesAColleaguePlantedDoNotStopASave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as the several users of a shared folder";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString sticky = StickyFolder(base);
    ASSERT_FALSE(sticky.isEmpty());
    const QString prefix = sticky + QStringLiteral(".halvora-%1-").arg(::getpid());
    constexpr int kPlanted = 300;
    for (int n = 0; n < kPlanted; ++n) {
        ASSERT_TRUE(PutFile(prefix + QString::number(n), "planted\n", kColleague));
    }
    const QString report = sticky + QStringLiteral("report.txt");
    for (const char* bytes : {"first", "second"}) {
        QString strReason;
        EXPECT_TRUE(AsUser([&] { return ReplaceFileContents(report, bytes, &strReason); }))
            << bytes << ": " << strReason.toStdString();
        EXPECT_EQ(ReadAll(report), bytes);
    }
    EXPECT_EQ(QDir(sticky).entryList(kEveryEntry).size(), kPlanted + 1);
    EXPECT_EQ(ReadAll(prefix + QStringLiteral("0")), "planted\n");
}

// Stale scratch files of the user go when a save comes into their folder,
// named as this version names them (".halvora-<pid>-<16 hex digits>") or as
// earlier ones did (".halvora-<pid>-<n>"); a scratch file a save holds, other
// names and another user's files stay.
TEST(ScratchFiles, OnlyTheUsersOwnStaleOnesGo)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString folder = base.path() + QLatin1Char('/');
    // Root acts as the user 65534, whose folder it is.
    const bool bRoot = ::geteuid() == 0;
    const uid_t user = bRoot ? kUser : ::geteuid();
    if (bRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kGroup), 0);
    }
    struct NameCase {
        const char* pszName;
        bool bGoes;
    };
    const NameCase kNames[] = {
        {".halvora-4242-7", true},
        {".halvora-4242-00c0ffee12345678", true},
        {".halvora-4242-7-8", false},
        {".halvora-4242-", false},
        {".halvora--7", false},
        {".halvora-4242-00C0FFEE12345678", false},
        {".halvora-4242-00c0ffee1234567", false},
        {"report.txt", false},
    };
    for (const NameCase& c : kNames) {
        ASSERT_TRUE(PutFile(folder + QLatin1String(c.pszName), "x", user)) << c.pszName;
    }
    // One a save holds (with its lock), and, where root can give it away,
    // one of another user.
    const QString held = folder + QStringLiteral(".halvora-4242-0123456789abcdef");
    const QString others = folder + QStringLiteral(".halvora-4242-8");
    ASSERT_TRUE(PutFile(held, "x", user));
    if (bRoot) {
        ASSERT_TRUE(PutFile(others, "x", kColleague));
    }
    const int nHold = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nHold, 0);
    ASSERT_TRUE(LockWholeFile(nHold, false));
    // A save into the folder clears them out before it writes.
    const QString saved = folder + QStringLiteral("saved.txt");
    const auto save = [&] { return ReplaceFileContents(saved, "saved") ? 0 : 1; };
    ASSERT_EQ(bRoot ? AsUser(save) : save(), 0);
    ::close(nHold);
    EXPECT_EQ(ReadAll(saved), "saved");
    for (const NameCase& c : kNames)
        EXPECT_NE(QFile::exists(folder + QLatin1String(c.pszName)), c.bGoes) << c.pszName;
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_EQ(QFile::exists(others), bRoot);
}

// A colleague's link whose name holds control characters, or characters that
// change the layout of the text around them, is named in the refusal with
// each of them escaped: the message says nothing the name would add.
TEST(MessageNames, ControlCharactersOfALinkAreEscaped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as the several users of a shared folder";
    struct NameCase {
        QString name;
        QString shown;
    };
    const NameCase kNames[] = {
        {QStringLiteral("notes\nThe file was saved."), QStringLiteral("notes\\nThe file was saved.")},
        {QStringLiteral("a\tb\rc"), QStringLiteral("a\\tb\\rc")},
        {QStringLiteral("x\x1b[2Jy"), QStringLiteral("x\\x1b[2Jy")},
        {QStringLiteral("del\x7f"), QStringLiteral("del\\x7f")},
        {QString::fromUtf8("c1\u0085end"), QStringLiteral("c1\\x85end")},
        {QString::fromUtf8("evil\u202etxt.exe"), QStringLiteral("evil\\u{202e}txt.exe")},
        {QString::fromUtf8("line\u2028sep"), QStringLiteral("line\\u{2028}sep")},
        {QString::fromUtf8("plain \u00e9"), QString::fromUtf8("plain \u00e9")},
    };
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString sticky = StickyFolder(base);
    ASSERT_FALSE(sticky.isEmpty());
    const QString target = base.path() + QStringLiteral("/private.txt");
    const passwd* pColleague = ::getpwuid(kColleague);
    ASSERT_NE(pColleague, nullptr);
    for (const NameCase& c : kNames) {
        const QByteArray link = QFile::encodeName(sticky + c.name);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), kColleague, kGroup), 0);
        QString strReason;
        EXPECT_FALSE(AsUser([&] { return ReplaceFileContents(sticky + c.name, "new", &strReason); }));
        EXPECT_EQ(strReason,
            QStringLiteral("%1: %2 belongs to %3")
                .arg(QString::fromLatin1(kReasonLinkOfAnotherUser), sticky + c.shown,
                    QString::fromLocal8Bit(pColleague->pw_name)));
        EXPECT_EQ(PrintableName(sticky + c.name), sticky + c.shown);
        EXPECT_FALSE(QFile::exists(target));
    }
}

} // namespace
