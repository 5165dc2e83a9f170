// The allocation failures the tests inject (FailingAllocations.h): the
// replaced operators. Linked into the study tests and into the widget tests
// that need them.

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
std::atomic<bool> g_bEveryAfter{false};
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
    if (g_bEveryAfter.load(std::memory_order_relaxed)) {
        if (++t_nCount < g_nNth.load(std::memory_order_relaxed))
            return false;
        g_bFired.store(true);
        return true;
    }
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
    g_bOthersOnly.store(threads != Threads::kAny);
    g_bEveryAfter.store(threads == Threads::kOthersFromNth);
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
