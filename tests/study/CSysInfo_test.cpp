/*
 * Tests the memory probe: reading "kB" fields from a meminfo text as bytes, working out cgroup
 * headroom from a limit and current usage, and running Collect against a scratch root laid out
 * like /proc and /sys/fs/cgroup. SetRootForTesting has to come before Collect.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "study/CSysInfo.h"
#include "support/TestData.h"

using namespace halvora::test;

namespace {

void WriteText(const QString& path, const QByteArray& text)
{
    // Parent folders are made first, so that deep cgroup paths can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(SysInfo, ParsesMeminfoFields)
{
    const QByteArray meminfo = "MemTotal:       24576000 kB\nMemFree:  100 kB\nMemAvailable:   2048 kB\n";
    EXPECT_EQ(ParseMeminfoField(meminfo, "MemTotal"), 24576000ull * 1024);
    EXPECT_EQ(ParseMeminfoField(meminfo, "MemAvailable"), 2048ull * 1024);
    EXPECT_FALSE(ParseMeminfoField(meminfo, "SwapTotal"));
    EXPECT_FALSE(ParseMeminfoField("MemAvailable: lots kB\n", "MemAvailable"));
}

TEST(SysInfo, CgroupHeadroom)
{
    EXPECT_FALSE(CgroupHeadroom("max\n", "1000\n"));
    // Headroom is the limit minus current usage: 4096 - 1000 = 3096.
    EXPECT_EQ(CgroupHeadroom("4096\n", "1000\n"), 3096u);
    EXPECT_EQ(CgroupHeadroom("1000\n", "4096\n"), 0u); // over the limit: nothing left
    EXPECT_FALSE(CgroupHeadroom("", "1"));
}

// The available figure is the smaller of MemAvailable and the tightest cgroup headroom.
TEST(SysInfo, AvailableMemoryHonoursCgroupLimits)
{
    const QString root = ScratchDir("sysinfo-root");
    WriteText(root + "proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\n");
    WriteText(root + "proc/self/cgroup", "0::/user.slice/app\n");
    WriteText(root + "sys/fs/cgroup/user.slice/app/memory.max", "max\n");
    WriteText(root + "sys/fs/cgroup/user.slice/app/memory.current", "0\n");
    WriteText(root + "sys/fs/cgroup/user.slice/memory.max", "1073741824\n");
    WriteText(root + "sys/fs/cgroup/user.slice/memory.current", "536870912\n");

    CSysInfo info;
    // ScratchDir ends with a slash, as the concatenations above show, so chopped(1) strips it.
    info.SetRootForTesting(root.chopped(1));
    info.Collect();
    EXPECT_EQ(info.m_ullTotalPhys, 8388608ull * 1024);
    // The leaf's "max" sets no limit, and the parent leaves 1073741824 - 536870912 = 536870912
    // bytes. That is below MemAvailable's 4 GiB, so it is the figure taken.
    EXPECT_EQ(info.m_ullAvailPhys, 536870912u);
    // 512 MiB free of 8 GiB is 6.25%, so 93.75% is in use, reported as 94.
    EXPECT_EQ(info.m_nMemoryLoad, 94u);
}

TEST(SysInfo, NothingReadableGivesZero)
{
    CSysInfo info;
    info.SetRootForTesting(ScratchDir("sysinfo-empty").chopped(1));
    info.Collect();
    EXPECT_EQ(info.m_ullAvailPhys, 0u);
}

TEST(SysInfo, RealMachineReportsMemory)
{
    // This test runs against the real host, not a scratch root.
    EXPECT_GT(GetAvailablePhysicalMemoryMB(), 0.0);
    CSysInfo info;
    info.Collect();
    EXPECT_LE(info.m_ullAvailPhys, info.m_ullTotalPhys);
    EXPECT_GT(info.m_nProcessorCount, 0);
}
