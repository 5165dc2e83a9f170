// Files the user names are opened so that a pipe, a device or a folder fails
// at once: the lines file, the files to open, a DICOMDIR and the series
// template. A pipe without a writer would otherwise hold the program in
// open(2) for good (tests/support/FifoWatchdog.h).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <string>

#include <sys/stat.h>

#include "dicom/CDicomHeader.h"
#include "study/CDicomDir.h"
#include "study/CFileNames.h"
#include "study/MCPanoramicLineList.h"
#include "study/MprLinesFile.h"
#include "support/FifoWatchdog.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

enum class Kind { kPipe, kDevice, kFolder };

struct ReadCase {
    const char* pszName;
    // Reads the path as the program does; false when it was refused.
    std::function<bool(const QString&)> read;
};

bool ReadLines(const QString& path)
{
    MCPanoramicLineList lines;
    return LoadMprLinesFile(path, lines).m_status != MprLinesStatus::kCannotOpen;
}

bool ReadFileToOpen(const QString& path)
{
    CFileNames names;
    names.AddUnique(path);
    CDicomDir tree;
    tree.AddFiles(names, QString());
    return !tree.GetPatients().empty();
}

bool ReadDicomdir(const QString& path)
{
    CDicomHeader dicomdir;
    return dicomdir.OpenDirectory(path);
}

// A series template that cannot be read is left out: the images are still
// taken (refused, the tree would stay empty).
bool ReadTemplate(const QString& path)
{
    CFileNames names;
    names.AddUnique(FixtureFile("samplestudy/CBCT/IM000001"));
    CDicomDir tree;
    tree.AddFiles(names, path);
    return tree.GetPatients().empty();
}

class NamedFileReads : public testing::TestWithParam<ReadCase> { };

TEST_P(NamedFileReads, PipesDevicesAndFoldersFailAtOnce)
{
    const ReadCase& c = GetParam();
    const QString folder = ScratchDir(QStringLiteral("named-reads-") + c.pszName);
    for (const Kind kind : {Kind::kPipe, Kind::kDevice, Kind::kFolder}) {
        QString path = QStringLiteral("/dev/zero");
        if (kind == Kind::kPipe) {
            path = folder + "pipe";
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == Kind::kFolder) {
            path = folder + "folder";
            ASSERT_TRUE(QDir().mkpath(path));
        }
        SCOPED_TRACE(path.toStdString());
        bool bRead = true;
        EXPECT_TRUE(ReturnsWithoutBlocking(path, [&] { bRead = c.read(path); }));
        EXPECT_FALSE(bRead);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, NamedFileReads,
    testing::Values(ReadCase{"LinesFile", ReadLines}, ReadCase{"FileToOpen", ReadFileToOpen},
        ReadCase{"Dicomdir", ReadDicomdir}, ReadCase{"SeriesTemplate", ReadTemplate}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.pszName); });

} // namespace
