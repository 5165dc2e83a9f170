// The worker pool of the series loader and the OrthoMPR build: every job once,
// the finished count reported on the calling thread, the workers kept from one
// run to the next, a job that stops the handing out, and pools whose threads
// could not all be started. Runs under ThreadSanitizer with the "tsan" preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/MCWorkerPool.h"

namespace {

TEST(MCWorkerPoolThreads, RunsEveryJobOnceOnItsWorkersAndReportsTheFinishedCount)
{
    MCWorkerPool pool(4);
    ASSERT_EQ(pool.GetThreadCount(), 4);
    const std::thread::id caller = std::this_thread::get_id();
    std::set<std::thread::id> workers;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(37);
        std::mutex mutex;
        std::vector<size_t> reports;
        pool.Run(
            runs.size(),
            [&](size_t i) {
                ++runs[i];
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
                return true;
            },
            [&](size_t finished) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                reports.push_back(finished);
            });
        for (size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << "round " << round << " job " << i;
        // 0 first, growing, and all of them at the end.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), 0u);
        EXPECT_EQ(reports.back(), runs.size());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());
    }
    // The same four threads served every round, none of them the caller.
    EXPECT_LE(workers.size(), 4u);
    EXPECT_EQ(workers.count(caller), 0u);
}

TEST(MCWorkerPoolThreads, AJobThatFailsOrThrowsStopsTheHandingOut)
{
    for (bool bThrow : {false, true}) {
        MCWorkerPool pool(1); // one worker: the numbers come strictly in order
        std::vector<size_t> ran;
        pool.Run(10, [&](size_t i) {
            ran.push_back(i);
            if (i == 3 && bThrow)
                throw std::runtime_error("stop");
            return i != 3;
        });
        EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2, 3})) << bThrow;
        // The pool serves the next run in full.
        std::atomic<int> runs{0};
        pool.Run(5, [&](size_t) { return ++runs > 0; });
        EXPECT_EQ(runs.load(), 5);
    }
}

TEST(MCWorkerPoolThreads, WithoutItsThreadsTheCallingThreadRunsTheJobsInOrder)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int started : {0, 1}) {
        int attempts = 0;
        MCWorkerPool pool(3, [&](std::thread& thread, std::function<void()> loop) {
            if (attempts++ >= started)
                return false;
            thread = std::thread(std::move(loop));
            return true;
        });
        EXPECT_EQ(pool.GetThreadCount(), started);
        std::mutex mutex;
        std::vector<std::pair<size_t, std::thread::id>> ran;
        std::vector<size_t> reports;
        pool.Run(
            6,
            [&](size_t i) {
                std::lock_guard lock(mutex);
                ran.emplace_back(i, std::this_thread::get_id());
                return true;
            },
            [&](size_t finished) { reports.push_back(finished); });
        ASSERT_EQ(ran.size(), 6u);
        for (size_t i = 0; i < ran.size(); ++i) {
            EXPECT_EQ(ran[i].first, i);
            EXPECT_EQ(ran[i].second == caller, started == 0);
        }
        if (started == 0) {
            EXPECT_EQ(reports, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
        }
    }
    MCWorkerPool none(0);
    int runs = 0;
    none.Run(3, [&](size_t) { return ++runs > 0; });
    EXPECT_EQ(runs, 3);
}

} // namespace
