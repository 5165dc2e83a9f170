// The folder of the program's own file: read from the process's mappings at
// the program's headers, whatever the mapped file's name holds.

#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <filesystem>

namespace {

// Three mappings as /proc/self/maps lists them: the program, the heap, a
// library; address 0x5000 lies in the first.
const QByteArray kMaps = "00004000-00006000 r--p 00000000 fd:01 1234                       PROGRAM\n"
                         "00006000-00008000 rw-p 00000000 00:00 0                          [heap]\n"
                         "7f0000000000-7f0000001000 r-xp 00000000 fd:01 99                 "
                         "/usr/lib/x86_64-linux-gnu/libc.so.6\n";

struct MappingCase {
    const char* pszName;
    QByteArray path; // the program's entry
    quintptr address;
    QString folder;
};

class MappingTest : public testing::TestWithParam<MappingCase> { };

TEST_P(MappingTest, FolderOfTheFileMappedAtTheAddress)
{
    const MappingCase& c = GetParam();
    QByteArray maps = kMaps;
    maps.replace("PROGRAM", c.path);
    EXPECT_EQ(FolderOfMappingAt(maps, c.address), c.folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, MappingTest,
    testing::Values(MappingCase{"program", "/opt/halvora/halvora", 0x5000, "/opt/halvora"},
        MappingCase{"first_byte", "/opt/halvora/halvora", 0x4000, "/opt/halvora"},
        MappingCase{"blanks_in_the_path", "/home/a b/Halvora 1.2/halvora", 0x5000, "/home/a b/Halvora 1.2"},
        // A removed file is marked after its name: the folder is the same.
        MappingCase{"deleted", "/opt/halvora/halvora (deleted)", 0x5000, "/opt/halvora"},
        MappingCase{"newline_in_a_folder", "/opt/new\\012line/halvora", 0x5000, "/opt/new\nline"},
        MappingCase{"in_the_root", "/halvora", 0x5000, "/"},
        MappingCase{"anonymous", "/opt/halvora/halvora", 0x7000, ""},
        MappingCase{"library", "/opt/halvora/halvora", 0x7f0000000800, "/usr/lib/x86_64-linux-gnu"},
        MappingCase{"end_belongs_to_the_next", "/opt/halvora/halvora", 0x6000, ""},
        MappingCase{"unmapped", "/opt/halvora/halvora", 0x1000, ""}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.pszName); });

TEST(ProgramFolder, IsTheFolderOfTheRunningFile)
{
    const std::filesystem::path own = std::filesystem::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(ProgramFolder(), QFile::decodeName(own.c_str()));
}

} // namespace
