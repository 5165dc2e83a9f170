// A load worker's prepared arena: its pages stay present while blocks come
// and go, also when the pool's threads prepare it themselves; and work run on
// a passing thread.

#include "platform/ThreadHeap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <latch>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// Minor page faults of the calling thread so far.
long ThreadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The page faults of what a load worker does with its data sets: about 1.5 MB
// in small blocks, written and freed, four times.
long FaultsOfDataSets()
{
    std::vector<void*> blocks;
    blocks.reserve(1500);
    const long nBefore = ThreadMinorFaults();
    for (int nRound = 0; nRound < 4; ++nRound) {
        for (int i = 0; i < 1500; ++i) {
            blocks.push_back(std::malloc(1000));
            if (blocks.back() != nullptr)
                std::memset(blocks.back(), 1, 1000);
        }
        for (void* pBlock : blocks)
            std::free(pBlock);
        blocks.clear();
    }
    return ThreadMinorFaults() - nBefore;
}

// Unprepared, each round faults in its 370 pages again.
constexpr long kFewFaults = 40;

// The threads of this process named so.
int ThreadsNamed(const QByteArray& name)
{
    int nFound = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++nFound;
    }
    return nFound;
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
        nFaults = FaultsOfDataSets();
    }).join();
    EXPECT_LT(nFaults, kFewFaults);
}

// The pool's own threads, named, prepare their arenas before their first job.
TEST(PreparingThreadStarter, WorkersComePreparedAndNamed)
{
    constexpr int kWorkers = 3;
    std::vector<long> faults(kWorkers, -1);
    {
        MCWorkerPool pool(kWorkers, PreparingThreadStarter("heap test", size_t(4) << 20, size_t(2) << 20));
        ASSERT_EQ(pool.GetThreadCount(), kWorkers);
        // One job on each worker: each waits for the others to have begun.
        std::latch started(kWorkers);
        pool.Run(kWorkers, [&](size_t i) {
            started.arrive_and_wait();
            faults[i] = FaultsOfDataSets();
            return true;
        });
        EXPECT_EQ(ThreadsNamed("heap test"), kWorkers);
    }
    EXPECT_EQ(ThreadsNamed("heap test"), 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    for (long nFaults : faults)
        EXPECT_LT(nFaults, kFewFaults);
#endif
}

// A passing thread: the work runs on a thread other than the caller's, is
// over when the call returns, and what it throws comes out of the call.
TEST(RunOnPassingThread, WorksOnAThreadOfItsOwnAndThrowsOnTheCaller)
{
    std::thread::id worker;
    bool bDone = false;
    RunOnPassingThread([&] {
        worker = std::this_thread::get_id();
        bDone = true;
    });
    EXPECT_TRUE(bDone);
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_THROW(RunOnPassingThread([] { throw std::bad_alloc(); }), std::bad_alloc);
}

} // namespace
