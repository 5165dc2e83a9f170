// Opening the files a user names: a device is looked at and never opened
// (inotify sees every open of it), and the members of a file set are checked
// to lie inside it also where there is no /proc.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dicom/CDicomByteSource.h"
#include "dicom/CDicomHeader.h"
#include "platform/FileSaving.h"
#include "platform/RegularFile.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

// A character device like /dev/null (harmless when opened), so that an open
// shows without acting.
TEST(FileOpening, ADeviceIsLookedAtButNeverOpened)
{
    const QString folder = ScratchDir("open-device");
    const QByteArray device = QFile::encodeName(folder + "device");
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    const int nNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(nNotify, 0);
    ASSERT_GE(::inotify_add_watch(nNotify, device.constData(), IN_OPEN), 0);

    EXPECT_EQ(OpenRegularFileDescriptor(device), -1);
    QFile file;
    EXPECT_FALSE(OpenRegularFileForReading(file, folder + "device"));
    EXPECT_FALSE(CDicomByteSource(folder + "device", QByteArray()).IsOpen());
    EXPECT_FALSE(CDicomByteSource(folder + "device", QFile::encodeName(folder)).IsOpen());
    CDicomHeader header;
    EXPECT_FALSE(header.OpenHeader(folder + "device"));
    QString strReason;
    EXPECT_FALSE(ReplaceFileContents(folder + "device", "bytes", &strReason));

    char events[4096];
    EXPECT_LT(::read(nNotify, events, sizeof events), 0) << "the device was opened";
    ::close(nNotify);
}

// In a child process of its own mount namespace, without /proc: a member of
// the file set is read, one whose link leads out of it is refused as such.
TEST(FileOpening, FileSetMembersAreCheckedWithoutProc)
{
    const QString root = ScratchDir("fileset-noproc");
    const QString outside = ScratchDir("fileset-noproc-outside");
    ASSERT_TRUE(QFile::copy(FixtureFile("samplestudy/CBCT/IM000001"), root + "IM000001"));
    ASSERT_TRUE(QFile::copy(FixtureFile("samplestudy/CBCT/IM000001"), outside + "IM000002"));
    ASSERT_TRUE(QFile::link(outside + "IM000002", root + "IM000002"));
    const QByteArray realRoot = QFile::encodeName(QDir(root).canonicalPath() + "/");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(100);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(101);
        int nCode = 0;
        CDicomHeader inside;
        inside.SetFileSetRoot(realRoot);
        if (!inside.OpenHeader(root + "IM000001"))
            nCode |= 1;
        CDicomHeader leading;
        leading.SetFileSetRoot(realRoot);
        if (leading.OpenHeader(root + "IM000002")
            || leading.GetReadError() != QStringLiteral("the file leads out of its file set"))
            nCode |= 2;
        // Saving still works without /proc (its scratch file has a name).
        if (!ReplaceFileContents(root + "saved", "bytes")
            || QDir(root).entryList(QDir::Hidden | QDir::Files).size() != 3)
            nCode |= 4;
        ::_exit(nCode);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 100)
        GTEST_SKIP() << "/proc cannot be taken away here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the member is not read, 2: the link out is not refused as such, "
                                         "4: no save without /proc";
}

} // namespace
