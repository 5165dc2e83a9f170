#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dicom/FileNameCodec.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

std::vector<QString> Listed(const CFileNames& names)
{
    return {names.begin(), names.end()};
}

} // namespace

TEST(FileNames, NameFilter)
{
    struct Row {
        const char* name;
        bool accepted;
    };
    const Row rows[] = {
        {"IM000001", true}, // no extension
        {"CT.1", true}, // one character
        {"scan.001", true}, // numeric, not zero
        {"scan.12a", true}, // reading stops at the first non-digit
        {"scan. -3", true}, // leading blanks and a sign
        {"x.DCM", true},
        {"x.nema2", true},
        {"x.Sl", true},
        {"a.CT", true}, // modality codes, letter case ignored
        {"a.ct", true},
        {"a.mr", true},
        {"name.", true}, // empty extension: the table's empty first code
        {"a.b.dcm", true}, // the last dot counts
        {"readme.txt", false},
        {"image.jpg", false},
        {"data.00", false},
        {"data.+0", false},
        {"x.dcm.bak", false},
        {".hidden", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CFileNames::IsDicomFileName(QString::fromLatin1(row.name)), row.accepted) << row.name;
    EXPECT_FALSE(CFileNames::IsDicomFileName("x." + QString(64, 'c')));
}

TEST(FileNames, AddUniqueAndGetAt)
{
    CFileNames names;
    EXPECT_TRUE(names.AddUnique("a/IM1"));
    EXPECT_TRUE(names.AddUnique("a/IM1"));
    EXPECT_TRUE(names.AddUnique("A/IM1")); // names are case-sensitive here
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.GetAt(1), "A/IM1");
    EXPECT_EQ(names.GetAt(2), QString());
    names.RemoveAll();
    EXPECT_TRUE(names.empty());
}

// A folder's files come before its sub-folders; sub-folders in ordinal order,
// depth first; DICOMDIR files and folders are skipped.
TEST(FileNames, ScanOrderAndSkippedNames)
{
    const QString root = ScratchDir("scan-order");
    Touch(root + "IM1");
    Touch(root + "readme.txt");
    Touch(root + "dicomdir");
    Touch(root + "DICOMDIR.old");
    Touch(root + "b/IM3");
    Touch(root + "A/IM2");
    Touch(root + "A/deep/IM4");
    Touch(root + "a/x.dcm");
    Touch(root + "DICOMDIR/IM9"); // a folder named like the directory file is not entered

    CFileNames names;
    ASSERT_TRUE(names.Scan(root, true));
    EXPECT_EQ(Listed(names), (std::vector<QString>{"IM1", "A/IM2", "A/deep/IM4", "a/x.dcm", "b/IM3"}));

    ASSERT_TRUE(names.Scan(root.chopped(1), false)); // without the trailing '/'
    EXPECT_EQ(Listed(names), (std::vector<QString>{"IM1"}));
}

TEST(FileNames, ScanWithoutResult)
{
    const QString root = ScratchDir("scan-empty");
    Touch(root + "readme.txt");
    CFileNames names;
    names.Append("stale");
    EXPECT_FALSE(names.Scan(root, true));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(names.Scan(root + "missing", true));
    EXPECT_TRUE(names.empty());
}

// Links to folders are followed once; a link back up ends; pipes, sockets and
// dangling links are not files; a link to a regular file is.
TEST(FileNames, ScanSurvivesLinksAndSpecialFiles)
{
    const QString root = ScratchDir("scan-links");
    Touch(root + "series/IM1");
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "series/up").constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(root + "series/self").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + "series/dangling").constData()), 0);
    ASSERT_EQ(::symlink("IM1", QFile::encodeName(root + "series/IM1link").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "series/pipe").constData(), 0600), 0);

    CFileNames names;
    ASSERT_TRUE(names.Scan(root, true));
    std::vector<QString> listed = Listed(names);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<QString>{"series/IM1", "series/IM1link"}));
}

// A name that is not UTF-8 (Latin-1 bytes from an old CD) is listed, and the
// path made of it opens the same file: its image joins the tree.
TEST(FileNames, NamesThatAreNotUtf8AreListedAndRead)
{
    const QString folder = FixtureFile("filesets/names/");
    const QString latin1 = DecodeFileName(QByteArray("IM\xe9"));
    CFileNames names;
    ASSERT_TRUE(names.Scan(folder, false));
    EXPECT_EQ(names.size(), 7u);
    EXPECT_NE(std::find(names.begin(), names.end(), latin1), names.end());
    EXPECT_EQ(EncodeFileName(folder + latin1), QFile::encodeName(folder) + "IM\xe9");

    CDicomDir tree;
    tree.BuildFromFolder(folder, false, QString(), false);
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    const CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    QStringList images;
    for (size_t i = 0; i < series.GetImages().size(); ++i)
        images << series.GetImageFileName(i);
    EXPECT_EQ(images.size(), 7);
    EXPECT_TRUE(images.contains(latin1));
}

// Entries whose real path leaves the scanned folder (a link to a folder or a
// file outside, a link up through the root) are neither listed nor entered,
// but named; links that stay inside are followed, a scanned folder that is
// itself reached through a link included.
TEST(FileNames, LinksOutOfTheFolderAreLeftOutAndNamed)
{
    const QString base = ScratchDir("scan-outside");
    const QString root = base + "root/";
    Touch(root + "IM1");
    Touch(root + "series/IM2");
    Touch(base + "outside/IM9");
    Touch(base + "outside.dcm");
    const auto link = [](const char* target, const QString& path) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0) << path.toStdString();
    };
    link("../outside", root + "escape");
    link("../outside.dcm", root + "far.dcm");
    link("../../outside/IM9", root + "series/IM9");
    link("series", root + "inside");
    link("IM1", root + "IM1link");
    link("../outside.dcm", root + "far.txt"); // not a DICOM name: never looked at
    link("root", base + "rootlink");

    for (const QString& scanned : {root, base + "rootlink/"}) {
        SCOPED_TRACE(scanned.toStdString());
        CFileNames names;
        ASSERT_TRUE(names.Scan(scanned, true));
        std::vector<QString> listed = Listed(names);
        std::sort(listed.begin(), listed.end());
        // "inside" and "series" are the same folder: entered once, by the
        // first name in order.
        EXPECT_EQ(listed, (std::vector<QString>{"IM1", "IM1link", "inside/IM2"}));
        std::vector<QString> outside = names.GetOutside();
        std::sort(outside.begin(), outside.end());
        EXPECT_EQ(outside, (std::vector<QString>{"escape/", "far.dcm", "inside/IM9"}));
    }

    // Without sub-folders a folder link is not looked at.
    CFileNames names;
    ASSERT_TRUE(names.Scan(root, false));
    EXPECT_EQ(names.GetOutside(), (std::vector<QString>{"far.dcm"}));
}

// A folder whose path reaches PATH_MAX (folders of 200-character names, made
// one inside the other through descriptors) cannot be opened by its path: it
// is named as left out, with the files before it listed, and the DICOMDIR's
// notice names it.
TEST(FileNames, PathsBeyondPathMaxAreNamed)
{
    // QDir cannot remove a tree this deep; rm can.
    RunTool("rm", {"-rf", FixturesDir() + "/scratch/scan-too-long"});
    const QString root = ScratchDir("scan-too-long");
    Touch(root + "IM1");
    const std::string component(200, 'd');
    int fd = ::open(QFile::encodeName(root).constData(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(fd, 0);
    QString relative;
    size_t nLength = size_t(QFile::encodeName(root).size());
    while (nLength < PATH_MAX + 200) {
        ASSERT_EQ(::mkdirat(fd, component.c_str(), 0755), 0);
        const int sub = ::openat(fd, component.c_str(), O_DIRECTORY | O_RDONLY);
        ::close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
        relative += QString::fromStdString(component) + '/';
        nLength += component.size() + 1;
    }
    const int file = ::openat(fd, "IM2", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);

    CFileNames names;
    ASSERT_TRUE(names.Scan(root, true));
    EXPECT_EQ(Listed(names), (std::vector<QString>{"IM1"}));
    ASSERT_EQ(names.GetTooLong().size(), 1u);
    const QString tooLong = names.GetTooLong().front();
    EXPECT_TRUE(relative.startsWith(tooLong)) << tooLong.toStdString();
    EXPECT_GE(QFile::encodeName(root + tooLong).size(), PATH_MAX - 1);

    // New DICOMDIR: the scan, then the write, whose notice names the folder.
    CDicomDir tree;
    tree.BuildFromFolder(root, true, QString(), false);
    const MCDicomdirWriteResult written = tree.WriteDicomdir();
    ASSERT_TRUE(written) << written.GetError().toStdString();
    EXPECT_TRUE(written.GetNotice().startsWith(
        QString::asprintf(kMsgPathsTooLongLeftOut, 1) + '\n' + tooLong.left(200)))
        << written.GetNotice().toStdString();
    RunTool("rm", {"-rf", root});
}
