// The whole-file writers below the user interface, on every kind of target
// (tests/support/WriteTargets.h): the replace every saved file goes through
// and the DICOMDIR writer. A failure leaves the folder as it was, with no
// scratch file, and gives a reason (the refusal's own where there is one); a
// success keeps the mode, owner, group, links, ACL, inode flags and
// attributes and changes nothing else, and a write killed at any step leaves
// the old or the new file, complete, and no scratch file nor private copy
// once the next start is done. The user interface's side (the messages) is the
// application's writers table.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/InterruptedWrites.h"
#include "study/CDicomDir.h"
#include "support/TestData.h"
#include "support/WriteTargets.h"

using namespace halvora::test;

namespace {

enum class Writer { kReplace, kDicomdir };

struct WritingCase {
    Writer writer;
    const MWriteTargetRow* pRow;
};

std::vector<WritingCase> AllCases()
{
    std::vector<WritingCase> cases;
    for (const Writer writer : {Writer::kReplace, Writer::kDicomdir})
        for (const MWriteTargetRow& row : kWriteTargets)
            cases.push_back({writer, &row});
    return cases;
}

std::string CaseName(const WritingCase& c)
{
    std::string name = c.writer == Writer::kReplace ? "Replace_" : "Dicomdir_";
    for (const char* p = c.pRow->pszName; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class FileWriting : public testing::TestWithParam<WritingCase> { };

TEST_P(FileWriting, FailuresChangeNothingSuccessesKeepTheMode)
{
    const WritingCase& c = GetParam();
    const MWriteTarget target = c.pRow->target;
    const bool bDicomdir = c.writer == Writer::kDicomdir;
    MWriteScene scene(*c.pRow, bDicomdir ? QStringLiteral("DICOMDIR") : QStringLiteral("plan.mpr"));
    ASSERT_TRUE(scene.IsValid());
    CDicomDir tree;
    if (bDicomdir) {
        // Two images of a series beside it, scanned before the scene is armed.
        for (const char* name : {"IM000001", "IM000002"})
            QFile::copy(FixtureFile(QStringLiteral("samplestudy/CBCT/") + name), scene.Folder() + name);
        tree.BuildFromFolder(scene.Folder(), false, QString(), false);
        ASSERT_EQ(tree.GetPatients().empty(), target == MWriteTarget::kMissingFolder);
        tree.SetFolder(scene.Folder());
    }
    if (!scene.Arm()) {
        if (!scene.SkipReason().isEmpty())
            GTEST_SKIP() << scene.SkipReason().toStdString();
        FAIL() << "the scene could not be set up";
    }
    if (target == MWriteTarget::kFullFileSystem && !scene.IsMounted())
        std::printf("no tmpfs could be mounted: a file size limit stands in for the full file system\n");

    const QByteArray bytes = QByteArray(5000, 'n');
    QString strReason;
    MCDicomdirWriteResult writeResult;
    MSaveResult saved;
    const auto write = [&] {
        if (bDicomdir) {
            writeResult = tree.WriteDicomdir();
            strReason = writeResult.GetError();
            return writeResult.IsWritten();
        }
        saved = SaveFileContents(scene.Path(), bytes);
        strReason = saved.strReason;
        return saved.IsInPlace();
    };
    const auto isDicomdir = [](const QByteArray& b) { return b.size() > 132 && b.mid(128, 4) == "DICM"; };
    const auto isNew = [&](const QByteArray& b) { return bDicomdir ? isDicomdir(b) : b == bytes; };
    if (target == MWriteTarget::kKilledWrite) {
        EXPECT_EQ(scene.KillAtEachStep(write, isNew).toStdString(), "");
    }
    if (target == MWriteTarget::kLinkSwapRace || target == MWriteTarget::kFolderSwapRace) {
        EXPECT_EQ(scene.SaveDuringSwaps(write).toStdString(), "");
    }
    const bool bWritten = scene.Run(write);

    if (!WriteSucceeds(target, bDicomdir)) {
        EXPECT_FALSE(bWritten);
        EXPECT_FALSE(strReason.isEmpty());
        EXPECT_TRUE(strReason.contains(RefusalReason(target))) << strReason.toStdString();
        // A link not followed is named, with the user it belongs to.
        if (RefusalReason(target) == QLatin1String(kReasonLinkOfAnotherUser)) {
            const passwd* pHostile = ::getpwuid(kHostile);
            ASSERT_NE(pHostile, nullptr);
            EXPECT_TRUE(
                strReason.contains(QStringLiteral("%1 belongs to %2")
                                       .arg(scene.RefusedLink(), QString::fromLocal8Bit(pHostile->pw_name))))
                << strReason.toStdString();
        }
        EXPECT_EQ(scene.WhatChanged().toStdString(), "");
        return;
    }
    ASSERT_TRUE(bWritten) << strReason.toStdString();
    // A file in place whose folder could not be flushed to the disk comes
    // with the warning.
    const QString strNotFlushed = WarnsFolderNotFlushed(target)
        ? QString::fromLatin1(kReasonFolderNotFlushed).arg(FileErrorText(EACCES))
        : QString();
    EXPECT_EQ(bDicomdir ? writeResult.GetNotFlushedReason() : strReason, strNotFlushed);
    if (!bDicomdir) {
        EXPECT_EQ(
            saved.status, strNotFlushed.isEmpty() ? MSaveStatus::kSaved : MSaveStatus::kFolderNotFlushed);
        EXPECT_EQ(scene.CheckWritten(isNew).toStdString(), "");
        return;
    }
    // The DICOMDIR replaces a link (nothing is written through it) and keeps
    // a DICOMDIR it replaces as DICOMDIR.old where the folder takes it (a
    // save killed after the backup's link left that name to be used again),
    // a link as a link; where it cannot, the result says why, and claims no
    // backup.
    const QStringList backup
        = FolderTakesBackup(target) ? QStringList{QStringLiteral("DICOMDIR.old")} : QStringList();
    EXPECT_EQ(scene.CheckWritten(isDicomdir, backup, true).toStdString(), "");
    EXPECT_EQ(writeResult.GetBackupName(), backup.value(0));
    EXPECT_EQ(
        writeResult.GetNoBackupReason().isEmpty(), !backup.isEmpty() || target == MWriteTarget::kNewFile)
        << writeResult.GetNoBackupReason().toStdString();
    if (!backup.isEmpty()) {
        EXPECT_EQ(ReadAll(scene.Folder() + backup[0]), kOldContent);
        EXPECT_EQ(QFileInfo(scene.Folder() + backup[0]).symLinkTarget(),
            IsLinkTarget(target) ? scene.LinkedPath() : QString());
    }
}

INSTANTIATE_TEST_SUITE_P(WritersAndTargets, FileWriting, testing::ValuesIn(AllCases()),
    [](const testing::TestParamInfo<WritingCase>& info) { return CaseName(info.param); });

// The replace never puts a file in place of something that is no regular
// file, and writes what a chain of links leads to.
TEST(FileWriting, OnlyRegularFilesAreReplaced)
{
    const QString folder = ScratchDir("replace-kinds");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "pipe").constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkpath(folder + "folder"));
    for (const char* name : {"pipe", "folder"}) {
        QString strReason;
        EXPECT_FALSE(ReplaceFileContents(folder + name, "bytes", &strReason)) << name;
        EXPECT_FALSE(strReason.isEmpty()) << name;
    }
    EXPECT_TRUE(QFileInfo(folder + "folder").isDir());

    ASSERT_TRUE(QFile::link(folder + "second", folder + "first"));
    ASSERT_TRUE(QFile::link("third", folder + "second"));
    ASSERT_TRUE(ReplaceFileContents(folder + "first", "end of the chain"));
    EXPECT_EQ(ReadAll(folder + "third"), "end of the chain");
    EXPECT_TRUE(QFileInfo(folder + "first").isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "second").isSymLink());
}

// A write into the file itself (it has a second hard link) killed at each of
// its steps: the next start puts the old bytes back into a file
// left torn, so that it holds its old bytes or the complete new ones, and
// leaves no scratch file in the folder nor copy in the user's state folder.
// The same where the private copy and its record cannot be unnamed files (no
// /proc to name them through).
class InterruptedWrite : public testing::TestWithParam<bool> { };

TEST_P(InterruptedWrite, KilledAtEachStepIsUndoneByTheNextSave)
{
    const bool bWithoutProc = GetParam();
    MWriteScene scene(MWriteTarget::kSecondHardLink, QStringLiteral("plan.mpr"));
    ASSERT_TRUE(scene.IsValid());
    ASSERT_TRUE(scene.Arm());
    const QByteArray bytes(200000, 'n');
    int nTorn = 0;
    for (int nStep = 1;; ++nStep) {
        ASSERT_LT(nStep, 100);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (bWithoutProc
                && (::unshare(CLONE_NEWNS) != 0
                    || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0))
                ::_exit(100);
            g_nKillAtStep = nStep;
            SetSaveStepHook([] {
                if (++g_nStepsDone == g_nKillAtStep)
                    ::raise(SIGKILL);
            });
            ::_exit(ReplaceFileContents(scene.Path(), bytes) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 100)
            GTEST_SKIP() << "/proc cannot be hidden here";
        const QByteArray left = ReadAll(scene.Path());
        if (left != kOldContent && left != bytes)
            ++nTorn;
        EXPECT_TRUE(RecoverInterruptedWrites(true).isEmpty()) << "killed at step " << nStep;
        // What a save into the folder clears out before it writes.
        const int nFolder
            = ::open(QFile::encodeName(scene.Folder()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(nFolder, 0);
        RemoveStaleScratchFiles(nFolder);
        ::close(nFolder);
        const QByteArray now = ReadAll(scene.Path());
        EXPECT_TRUE(now == kOldContent || now == bytes) << "killed at step " << nStep;
        EXPECT_EQ(ReadAll(scene.LinkedPath()), now) << "killed at step " << nStep;
        EXPECT_EQ(QDir(scene.Folder()).entryList(QDir::Hidden | QDir::Files), QStringList{"plan.mpr"})
            << "killed at step " << nStep;
        QByteArray state;
        const int nState = OpenPrivateStateFolder(false, &state);
        if (nState >= 0)
            ::close(nState);
        EXPECT_EQ(QDir(QFile::decodeName(state)).entryList(QDir::Hidden | QDir::Files), QStringList())
            << "killed at step " << nStep;
        if (now == bytes) {
            ASSERT_TRUE(ReplaceFileContents(scene.Path(), kOldContent));
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
    }
    EXPECT_GT(nTorn, 0) << "no kill left the file torn";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutProc, InterruptedWrite, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithoutProc" : "WithProc"; });

} // namespace
