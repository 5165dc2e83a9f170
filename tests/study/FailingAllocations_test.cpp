// The allocation failures the study tests inject (FailingAllocations.h): a
// check that the nth allocation of the chosen threads fails, once, or every
// allocation from the nth on, and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>

#include "tests/study/FailingAllocations.h"

namespace {

int* volatile g_pKept = nullptr;

TEST(FailingAllocationsThreads, TheNthAllocationOfTheChosenThreadsFailsOnce)
{
    const auto allocations = [](int n) {
        int nFailed = 0;
        for (int i = 0; i < n; ++i) {
            try {
                auto p = std::make_unique<int>(i);
                g_pKept = p.get(); // an allocation the compiler cannot leave out
            } catch (const std::bad_alloc&) {
                ++nFailed;
            }
        }
        return nFailed;
    };
    {
        failalloc::Scoped failing(3, failalloc::Threads::kAny);
        EXPECT_EQ(allocations(10), 1);
        EXPECT_EQ(allocations(10), 0); // once per arming
    }
    EXPECT_EQ(allocations(10), 0);
    failalloc::Arm(2, failalloc::Threads::kOthers);
    EXPECT_EQ(allocations(10), 0); // the arming thread is left alone
    int nOther = 0;
    std::thread([&] { nOther = allocations(10); }).join();
    EXPECT_EQ(nOther, 1);
    EXPECT_TRUE(failalloc::Disarm());
    failalloc::Arm(3, failalloc::Threads::kOthersFromNth);
    EXPECT_EQ(allocations(10), 0);
    int nFirst = 0, nSecond = 0;
    std::thread([&] { nFirst = allocations(10); }).join();
    std::thread([&] { nSecond = allocations(10); }).join();
    EXPECT_EQ(nFirst, 8);
    EXPECT_EQ(nSecond, 8);
    EXPECT_TRUE(failalloc::Disarm());
    failalloc::Arm(1000, failalloc::Threads::kAny);
    EXPECT_EQ(allocations(10), 0);
    EXPECT_FALSE(failalloc::Disarm());
}

} // namespace
