// Whether the huge-page tunable is already in a GLIBC_TUNABLES text: the
// program restarts itself with it only when it is not, so a wrong answer
// either loses the huge pages or restarts the program for ever.

#include "platform/HugePageMalloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TunablesCase {
    const char* pszName;
    const char* pszTunables;
    bool bNamed;
};

class TunablesTest : public testing::TestWithParam<TunablesCase> { };

TEST_P(TunablesTest, FindsTheHugePageTunable)
{
    EXPECT_EQ(NamesHugePageTunable(GetParam().pszTunables), GetParam().bNamed);
}

INSTANTIATE_TEST_SUITE_P(Cases, TunablesTest,
    testing::Values(TunablesCase{"unset", nullptr, false}, TunablesCase{"empty", "", false},
        TunablesCase{"alone", "glibc.malloc.hugetlb=1", true},
        TunablesCase{"set to 0", "glibc.malloc.hugetlb=0", true},
        TunablesCase{"after another", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", true},
        TunablesCase{"before another", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2", true},
        TunablesCase{"others only", "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0", false},
        TunablesCase{"longer name", "glibc.malloc.hugetlbx=1", false},
        TunablesCase{"inside a value", "glibc.malloc.arena_max=glibc.malloc.hugetlb=1", false},
        TunablesCase{"without a value", "glibc.malloc.hugetlb", false}),
    [](const testing::TestParamInfo<TunablesCase>& info) {
        std::string name = info.param.pszName;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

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

// Minor page faults of the calling thread so far.
long ThreadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a load worker prepares stays present: the blocks of its data sets,
// made and freed file after file, take next to no page faults, also once
// everything made was freed again (which lets the library trim the end of an
// arena).
TEST(PrepareThreadHeap, PreparedPagesStayPresent)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator has arenas of its own";
#endif
    long nFaults = -1;
    std::thread([&nFaults] {
        PrepareThreadHeap(size_t(4) << 20, size_t(2) << 20);
        std::vector<void*> blocks;
        blocks.reserve(1500);
        const long nBefore = ThreadMinorFaults();
        for (int nRound = 0; nRound < 4; ++nRound) {
            // About 1.5 MB in small blocks, written and freed.
            for (int i = 0; i < 1500; ++i) {
                blocks.push_back(std::malloc(1000));
                if (blocks.back() != nullptr)
                    std::memset(blocks.back(), 1, 1000);
            }
            for (void* pBlock : blocks)
                std::free(pBlock);
            blocks.clear();
        }
        nFaults = ThreadMinorFaults() - nBefore;
    }).join();
    // Unprepared, each round faults in its 370 pages again.
    EXPECT_LT(nFaults, 40);
}

} // namespace
