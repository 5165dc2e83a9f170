// The walk of a path name by name, against the system's own lookup: in
// folders no one else may write to (where no link is judged) it ends where
// the kernel ends, or fails as it fails, for folders above, "." and "..",
// links relative and absolute, chains of up to 40 links and one more, loops,
// and links that lead nowhere (where the kernel creates the file they name).
// What is judged in shared folders is the writers' tables' business
// (tests/support/WriteTargets.h).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSaving.h"
#include "platform/PathWalk.h"

namespace {

struct WalkCase {
    const char* pszPath; // below the scratch folder
    bool bNewFile; // leads to a free name: where the kernel creates the file
};

const WalkCase kWalks[] = {
    {"a/file", false},
    {"a/./file", false},
    {"a//file", false},
    {"a/../a/file", false},
    {"up", false}, // -> a/../a/file, relative
    {"abs/file", false}, // abs -> the folder a, absolute
    {"abs/../a/file", false}, // ".." of the folder the link leads to
    {"chain40", false}, // 40 links
    {"chain41", false}, // 41 links: too many
    {"loop", false},
    {"a/file/x", false},
    {"a/file/", false},
    {"missing/file", false},
    {"nowhere", true}, // -> a/new.txt
    {"nowhere-far", false}, // -> missing/new.txt
    {"abs/new.txt", true},
};

class PathWalk : public testing::TestWithParam<WalkCase> { };

TEST_P(PathWalk, EndsWhereTheSystemsOwnLookupEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/a")));
    QFile file(dir.path() + QStringLiteral("/a/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto link = [&base](const QByteArray& target, const QByteArray& name) {
        return ::symlink(target.constData(), (base + name).constData()) == 0;
    };
    ASSERT_TRUE(link("a/../a/file", "up") && link(base + "a", "abs") && link("loop", "loop")
        && link("a/new.txt", "nowhere") && link("missing/new.txt", "nowhere-far"));
    // chainN -> chainN-1 -> ... -> chain1 -> a/file: N links.
    ASSERT_TRUE(link("a/file", "chain1"));
    for (int n = 2; n <= 41; ++n) {
        ASSERT_TRUE(link("chain" + QByteArray::number(n - 1), "chain" + QByteArray::number(n)));
    }

    const WalkCase& c = GetParam();
    const QByteArray path = base + c.pszPath;
    MWalkedFile walked;
    MWalkFailure failure;
    const bool bWalked = WalkToFile(path, MLastLink::kFollow, walked, &failure);
    const int fd = ::open(path.constData(), O_PATH | O_CLOEXEC);
    const int nError = errno;
    struct stat st { };
    if (fd >= 0) {
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        ASSERT_TRUE(bWalked) << failure.strReason.toStdString();
        ASSERT_GE(walked.nFile, 0);
        EXPECT_EQ(walked.file.st_dev, st.st_dev);
        EXPECT_EQ(walked.file.st_ino, st.st_ino);
        return;
    }
    if (!c.bNewFile) {
        ASSERT_FALSE(bWalked);
        EXPECT_EQ(failure.nError, nError) << failure.strReason.toStdString();
        EXPECT_EQ(failure.strReason, FileErrorText(nError));
        return;
    }
    // The name is free: the walk ends at the folder and name where the
    // kernel creates the file.
    ASSERT_TRUE(bWalked) << failure.strReason.toStdString();
    EXPECT_LT(walked.nFile, 0);
    const int nCreated = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(nCreated, 0);
    ASSERT_EQ(::fstat(nCreated, &st), 0);
    ::close(nCreated);
    struct stat named { };
    ASSERT_EQ(::fstatat(walked.nFolder, walked.name.constData(), &named, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(named.st_ino, st.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathWalk, testing::ValuesIn(kWalks), [](const testing::TestParamInfo<WalkCase>& info) {
        std::string name;
        for (const char* p = info.param.pszPath; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + '_' + std::to_string(info.index);
    });

// A link at the last name is the walk's end where it is kept: the link
// itself, not followed.
TEST(PathWalk, AKeptLinkIsTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/link";
    ASSERT_EQ(::symlink("elsewhere", path.constData()), 0);
    MWalkedFile walked;
    ASSERT_TRUE(WalkToFile(path, MLastLink::kKeep, walked));
    EXPECT_TRUE(S_ISLNK(walked.file.st_mode));
    EXPECT_EQ(walked.name, "link");
    EXPECT_EQ(walked.folderPath, QFile::encodeName(dir.path()) + '/');
}

} // namespace
