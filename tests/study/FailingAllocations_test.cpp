// The allocation failures the study tests inject (FailingAllocations.h): the
// replaced operators, and a check that the nth allocation of the chosen
// threads fails, once, and nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "tests/study/FailingAllocations.h"

namespace {

std::atomic<bool> g_bArmed{false};
std::atomic<bool> g_bFired{false};
std::atomic<unsigned> g_nGeneration{0};
std::atomic<int> g_nNth{0};
std::atomic<bool> g_bOthersOnly{false};
std::atomic<std::thread::id> g_armingThread;

thread_local unsigned t_nGeneration = 0;
thread_local int t_nCount = 0;

// True when this allocation is the one to fail.
bool FailsNow()
{
    if (!g_bArmed.load(std::memory_order_acquire))
        return false;
    const unsigned nGeneration = g_nGeneration.load(std::memory_order_relaxed);
    if (t_nGeneration != nGeneration) {
        t_nGeneration = nGeneration;
        t_nCount = 0;
    }
    if (g_bOthersOnly.load(std::memory_order_relaxed) && std::this_thread::get_id() == g_armingThread)
        return false;
    return ++t_nCount == g_nNth.load(std::memory_order_relaxed) && !g_bFired.exchange(true);
}

void* Allocate(std::size_t size)
{
    if (FailsNow())
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace failalloc {

void Arm(int nNth, Threads threads)
{
    g_bArmed.store(false);
    g_armingThread = std::this_thread::get_id();
    g_bOthersOnly.store(threads == Threads::kOthers);
    g_nNth.store(nNth);
    g_bFired.store(false);
    g_nGeneration.fetch_add(1);
    g_bArmed.store(true, std::memory_order_release);
}

bool Disarm()
{
    g_bArmed.store(false);
    return g_bFired.load();
}

} // namespace failalloc

// The replaced operators: malloc and free underneath, as the library's, so
// memory from either side is released by the other.
void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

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
    failalloc::Arm(1000, failalloc::Threads::kAny);
    EXPECT_EQ(allocations(10), 0);
    EXPECT_FALSE(failalloc::Disarm());
}

} // namespace
