// Where warming fresh memory before a driver's texture pays, and that the
// warm-up gives everything back: a balloon that reports free memory to the
// host found in fake /sys trees, and the decision from what is known.

#include "FakeSysTree.h"
#include "platform/FreshMemory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

struct BalloonCase {
    const char* pszName;
    fakesys::Machine machine;
    bool bFreedToHost;
};

class BalloonTest : public testing::TestWithParam<BalloonCase> { };

TEST_P(BalloonTest, FindsAReportingBalloon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fakesys::Make(dir.path(), GetParam().machine);
    EXPECT_EQ(FreedMemoryGoesToHost(dir.path().toStdString()), GetParam().bFreedToHost);
}

INSTANTIATE_TEST_SUITE_P(Cases, BalloonTest,
    testing::Values(BalloonCase{"reporting", {}, true},
        BalloonCase{"not_reporting", {.bReporting = false}, false},
        BalloonCase{"not_bound", {.bBound = false}, false}, BalloonCase{"none", {.bBalloon = false}, false},
        BalloonCase{"no_virtio", {.pszMode = nullptr, .bBalloon = false}, false}),
    [](const testing::TestParamInfo<BalloonCase>& info) { return std::string(info.param.pszName); });

TEST(BalloonTest, NoTreeIsNoBalloon)
{
    EXPECT_FALSE(FreedMemoryGoesToHost("/nonexistent"));
}

struct PaysCase {
    const char* pszName;
    size_t nBytes;
    bool bSoftware;
    bool bFreedToHost;
    bool bHuge;
    std::optional<uint64_t> available;
    bool bPays;
};

class WarmUpPaysTest : public testing::TestWithParam<PaysCase> { };

TEST_P(WarmUpPaysTest, Decides)
{
    const PaysCase& c = GetParam();
    EXPECT_EQ(WarmUpPays(c.nBytes, c.bSoftware, c.bFreedToHost, c.bHuge, c.available), c.bPays);
}

constexpr size_t kMB = size_t(1) << 20;
constexpr uint64_t kGB = uint64_t(1) << 30;

INSTANTIATE_TEST_SUITE_P(Cases, WarmUpPaysTest,
    testing::Values(PaysCase{"balloon_vm", 256 * kMB, true, true, true, 8 * kGB, true},
        PaysCase{"hardware_renderer", 256 * kMB, false, true, true, 8 * kGB, false},
        PaysCase{"no_balloon", 256 * kMB, true, false, true, 8 * kGB, false},
        PaysCase{"small_pages", 256 * kMB, true, true, false, 8 * kGB, false},
        PaysCase{"a_quarter_available", 256 * kMB, true, true, true, 1 * kGB, true},
        PaysCase{"more_than_a_quarter", 256 * kMB + 1, true, true, true, 1 * kGB, false},
        PaysCase{"available_unknown", 256 * kMB, true, true, true, std::nullopt, false},
        PaysCase{"nothing_to_warm", 0, true, true, true, 8 * kGB, false}),
    [](const testing::TestParamInfo<PaysCase>& info) { return std::string(info.param.pszName); });

// Resident bytes of this process.
long long ResidentBytes()
{
    long long nPages = 0;
    long long nResident = 0;
    if (std::FILE* pFile = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(pFile, "%lld %lld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(pFile);
    }
    return nResident * sysconf(_SC_PAGESIZE);
}

// The memory is touched (it is resident meanwhile) and given back: none of it
// stays with the process. (The threads' own memory, which a sanitizer's
// allocator keeps a while, is paid by a first small warm-up.)
TEST(WarmFreshMemory, GivesEverythingBack)
{
    constexpr long long kBytes = 64ll << 20;
    WarmFreshMemory(0, 4);
    WarmFreshMemory(4 << 20, 4);
    const long long nBefore = ResidentBytes();
    ASSERT_GT(nBefore, 0);
    WarmFreshMemory(size_t(kBytes), 4);
    WarmFreshMemory(size_t(kBytes) + 12345, 1);
    EXPECT_LT(ResidentBytes() - nBefore, kBytes / 2);
}

} // namespace
