#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/FileSavingBackups.h"
#include "support/TestData.h"

namespace {

using halvora::test::ReadAll;

MKeptFile Notes(const QTemporaryDir& dir)
{
    const QString folder = dir.path() + '/';
    return {folder, QFile::encodeName(folder), QStringLiteral("NOTES")};
}

} // namespace

// Any file name, not only the DICOMDIR's: each save keeps the file it
// replaces as NAME.old, the older ones move on to NAME.old2 and NAME.old3,
// and a retired file is kept the same way.
TEST(FileSavingBackups, KeepsThreeVersionsOfAnyName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MKeptFile notes = Notes(dir);
    for (const char* text : {"1", "2", "3", "4", "5"}) {
        const MBackupSaveResult saved = SaveKeepingBackups(notes, QByteArray(text));
        ASSERT_TRUE(saved.bDone) << saved.strError.toStdString();
        EXPECT_EQ(saved.strBackupName, QByteArray(text) == "1" ? "" : "NOTES.old");
    }
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES"), "5");
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old"), "4");
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old2"), "3");
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old3"), "2");
    EXPECT_EQ(QDir(notes.strFolder).entryList(QDir::Files | QDir::Hidden).size(), 4);

    const MBackupSaveResult retired = RetireKeepingBackup(notes);
    ASSERT_TRUE(retired.bDone) << retired.strError.toStdString();
    EXPECT_EQ(retired.strBackupName, "NOTES.old");
    EXPECT_FALSE(QFile::exists(notes.strFolder + "NOTES"));
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old"), "5");
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old3"), "3");
}

// A link is replaced by a regular file and kept as a link (what it leads to
// is never copied into the folder); the file it leads to stays as it was.
TEST(FileSavingBackups, ALinkIsReplacedNotFollowed)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const MKeptFile notes = Notes(dir);
    const QString target = elsewhere.path() + "/target";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
    file.close();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), (notes.folder + "NOTES").constData()), 0);

    const MBackupSaveResult saved = SaveKeepingBackups(notes, QByteArray("new"));
    ASSERT_TRUE(saved.bDone) << saved.strError.toStdString();
    EXPECT_EQ(saved.strBackupName, "NOTES.old");
    EXPECT_FALSE(QFileInfo(notes.strFolder + "NOTES").isSymLink());
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES"), "new");
    EXPECT_EQ(QFileInfo(notes.strFolder + "NOTES.old").symLinkTarget(), target);
    EXPECT_EQ(ReadAll(notes.strFolder + "NOTES.old"), "old");
    EXPECT_EQ(ReadAll(target), "old");
}

// The reasons name the file saved; nothing is left behind.
TEST(FileSavingBackups, SomethingElseThanAFileIsNeitherKeptNorReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const MKeptFile notes = Notes(dir);
    ASSERT_TRUE(QDir(notes.strFolder).mkdir("NOTES"));
    const MBackupSaveResult saved = SaveKeepingBackups(notes, QByteArray("new"));
    EXPECT_FALSE(saved.bDone);
    EXPECT_EQ(saved.strError, notes.strFolder + "NOTES is not a file");
    const MBackupSaveResult retired = RetireKeepingBackup(notes);
    EXPECT_FALSE(retired.bDone);
    EXPECT_EQ(retired.strError, notes.strFolder + "NOTES is not a file");
    EXPECT_EQ(QDir(notes.strFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"NOTES"}));
    EXPECT_TRUE(QFileInfo(notes.strFolder + "NOTES").isDir());
}

// A colleague's link in place of a folder of a group's folder (2770), to the
// user's private folder: neither a save nor a retirement goes through it, and
// her file there stays as it was, with no backup beside it.
TEST(FileSavingBackups, AColleaguesLinkAboveIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as the several users of a shared folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString shared = dir.path() + "/shared";
    const QString home = dir.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, 100), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 100), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    QFile notes(home + "/NOTES");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("private") == 7);
    notes.close();
    ASSERT_EQ(::chown(QFile::encodeName(notes.fileName()).constData(), 65534, 100), 0);
    const QByteArray link = QFile::encodeName(shared + "/cases");
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(), link.constData()), 0);
    ASSERT_EQ(::lchown(link.constData(), 2, 100), 0);

    const QString folder = shared + "/cases/";
    const MKeptFile file{folder, QFile::encodeName(folder), QStringLiteral("NOTES")};
    ::setfsgid(100);
    ::setfsuid(65534);
    const MBackupSaveResult saved = SaveKeepingBackups(file, QByteArray("new"));
    const MBackupSaveResult retired = RetireKeepingBackup(file);
    ::setfsuid(0);
    ::setfsgid(0);
    const QString strReason = LinkOfAnotherUserReason(QFile::decodeName(link), 2);
    EXPECT_FALSE(saved.bDone);
    EXPECT_EQ(saved.strError, QStringLiteral("cannot create a file in %1: %2").arg(folder, strReason));
    EXPECT_FALSE(retired.bDone);
    EXPECT_EQ(retired.strError, QStringLiteral("%1NOTES: %2").arg(folder, strReason));
    EXPECT_EQ(ReadAll(home + "/NOTES"), "private");
    EXPECT_EQ(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"NOTES"});
}
