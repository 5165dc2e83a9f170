// A folder the saver may write to but not read (a drop folder) cannot be
// flushed to the disk after the rename: the save tells so, with the file in
// place, instead of counting the folder as flushed. (The saves themselves on
// every kind of target are the writers' tables' business:
// tests/support/WriteTargets.h.)

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/FileSavingBackups.h"
#include "support/TestData.h"

namespace {

using halvora::test::ReadAll;

TEST(FolderFlush, AFolderThatMayNotBeReadIsToldNotFlushed)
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
    QString strReason;
    const bool bReplaced = ReplaceFileContents(drop + QStringLiteral("plan.mpr"), "new", &strReason);
    const MBackupSaveResult kept = SaveKeepingBackups(
        {drop, QFile::encodeName(drop), QStringLiteral("DICOMDIR")}, QByteArrayLiteral("dicomdir"));
    if (bRoot) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ::chmod(QFile::encodeName(drop).constData(), 0700);
    const QString strNotFlushed = QString::fromLatin1(kReasonFolderNotFlushed).arg(FileErrorText(EACCES));
    EXPECT_FALSE(bReplaced);
    EXPECT_EQ(strReason, strNotFlushed);
    EXPECT_EQ(ReadAll(drop + QStringLiteral("plan.mpr")), "new");
    EXPECT_FALSE(kept.bDone);
    EXPECT_EQ(kept.strError, QStringLiteral("cannot write %1DICOMDIR: %2").arg(drop, strNotFlushed));
    EXPECT_EQ(ReadAll(drop + QStringLiteral("DICOMDIR")), "dicomdir");
}

} // namespace
