// The worker pool of the series loader, the OrthoMPR and 3D builds: every job
// once, the finished count reported on the calling thread, the workers kept
// from one run to the next, a job that stops the handing out, exceptions from
// jobs and from the progress callback, and pools whose threads could not all
// be started. Runs under ThreadSanitizer with the "tsan" preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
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

// A job that takes long gives no new count: the caller is told at each look
// that it still waits, on its own thread, until the job ends; what that call
// throws ends the run as a report's would.
TEST(MCWorkerPoolThreads, ALongJobIsWaitedForWithCallsOnTheCallingThread)
{
    MCWorkerPool pool(2);
    ASSERT_EQ(pool.GetThreadCount(), 2);
    const std::thread::id caller = std::this_thread::get_id();
    // The job holds until the caller has been told n times (an alarm of ten
    // seconds lets a caller that is never told fail, not hang).
    const auto holdUntil = [](const std::atomic<int>& waits, int n) {
        const auto alarm = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waits.load() < n && std::chrono::steady_clock::now() < alarm)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    for (bool bThrow : {false, true}) {
        std::atomic<int> waits{0};
        std::atomic<bool> bOtherThread{false};
        std::vector<size_t> reports;
        const auto job = [&](size_t) { return holdUntil(waits, 3); };
        const auto onWait = [&] {
            bOtherThread = bOtherThread || std::this_thread::get_id() != caller;
            if (++waits == 3 && bThrow)
                throw std::runtime_error("waited");
        };
        bool bCaught = false;
        try {
            pool.Run(
                1, job, [&](size_t finished) { reports.push_back(finished); }, onWait);
        } catch (const std::runtime_error&) {
            bCaught = true;
        }
        EXPECT_GE(waits.load(), 3) << bThrow;
        EXPECT_FALSE(bOtherThread.load());
        EXPECT_EQ(bCaught, bThrow);
        // The count once at the start and once at the end, never again for a wait.
        EXPECT_EQ(reports, bThrow ? std::vector<size_t>{0} : (std::vector<size_t>{0, 1}));
    }
    // Told without reports too.
    std::atomic<int> waits{0};
    pool.Run(
        1, [&](size_t) { return holdUntil(waits, 2); }, nullptr, [&] { ++waits; });
    EXPECT_GE(waits.load(), 2);
}

TEST(MCWorkerPoolThreads, AJobThatFailsOrThrowsStopsTheHandingOut)
{
    for (bool bThrow : {false, true}) {
        MCWorkerPool pool(1); // one worker: the numbers come strictly in order
        std::vector<size_t> ran;
        const auto run = [&] {
            pool.Run(10, [&](size_t i) {
                ran.push_back(i);
                if (i == 3 && bThrow)
                    throw std::runtime_error("stop");
                return i != 3;
            });
        };
        if (bThrow) {
            EXPECT_THROW(run(), std::runtime_error);
        } else {
            run();
        }
        EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2, 3})) << bThrow;
        // The pool serves the next run in full.
        std::atomic<int> runs{0};
        pool.Run(5, [&](size_t) { return ++runs > 0; });
        EXPECT_EQ(runs.load(), 5);
    }
}

// Whatever throws (a job on a worker, several jobs at once, the progress
// callback on the calling thread, something that is no std::exception), Run
// leaves only after every job it started has ended, and throws the first
// exception again: the job it hands out is a temporary of the caller, gone
// once Run has left.
struct ThrowCase {
    const char* name;
    int threads;
    int throwingJobs; // jobs 0 .. throwingJobs - 1 throw (after all of them started)
    int throwAtReport; // the progress report that throws (its index), -1: none; after a
                       // throwing job (one worker: it is the first to finish) it comes second
    bool notStd; // an int instead of a std::exception
    friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }
};

class MCWorkerPoolThreadsThrow : public ::testing::TestWithParam<ThrowCase> { };

TEST_P(MCWorkerPoolThreadsThrow, RunWaitsForItsJobsAndThrowsTheFirstException)
{
    const ThrowCase& c = GetParam();
    MCWorkerPool pool(c.threads);
    ASSERT_EQ(pool.GetThreadCount(), c.threads);
    std::atomic<int> started{0}, ended{0}, thrown{0};
    std::mutex mutex;
    std::set<std::string> messages;
    int reports = 0;
    const int nJobs = 40;
    const auto job = [&](size_t i) {
        ++started;
        if (int(i) < c.throwingJobs) {
            // Every throwing job is running before the first one throws.
            while (started.load() < c.throwingJobs)
                std::this_thread::yield();
            ++thrown;
            ++ended;
            if (c.notStd)
                throw int(i);
            std::lock_guard lock(mutex);
            messages.insert("job " + std::to_string(i));
            throw std::runtime_error("job " + std::to_string(i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ended;
        return true;
    };
    const auto progress = [&](size_t) {
        if (reports++ == c.throwAtReport)
            throw std::bad_alloc();
    };
    bool bCaught = false;
    try {
        if (c.throwAtReport >= 0)
            pool.Run(size_t(nJobs), job, progress);
        else
            pool.Run(size_t(nJobs), job);
    } catch (const std::bad_alloc&) {
        bCaught = c.throwAtReport >= 0 && c.throwingJobs == 0;
    } catch (const std::runtime_error& e) {
        std::lock_guard lock(mutex);
        bCaught = !c.notStd && messages.count(e.what()) == 1;
    } catch (int i) {
        bCaught = c.notStd && i >= 0 && i < c.throwingJobs;
    }
    // Nothing runs any more, and nothing starts later.
    const int nStarted = started.load();
    EXPECT_EQ(ended.load(), nStarted);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), nStarted);
    EXPECT_TRUE(bCaught);
    EXPECT_LT(nStarted, nJobs);
    EXPECT_EQ(thrown.load(), c.throwingJobs);

    // The pool serves the next run in full.
    std::atomic<int> runs{0};
    pool.Run(7, [&](size_t) { return ++runs > 0; });
    EXPECT_EQ(runs.load(), 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, MCWorkerPoolThreadsThrow,
    ::testing::Values(ThrowCase{"OneJob", 4, 1, -1, false}, ThrowCase{"FourJobsAtOnce", 4, 4, -1, false},
        ThrowCase{"NotAStdException", 3, 2, -1, true}, ThrowCase{"FirstProgressReport", 4, 0, 0, false},
        ThrowCase{"LaterProgressReport", 4, 0, 3, false}, ThrowCase{"JobThenProgress", 1, 1, 1, false},
        ThrowCase{"WithoutWorkers", 0, 1, -1, false}, ThrowCase{"ProgressWithoutWorkers", 0, 0, 2, false}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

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
