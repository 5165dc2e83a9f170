#pragma once

// A fixed set of worker threads that run numbered jobs for a waiting thread:
// the series loader reads and decodes its files on one (a thread per processor
// up to a cap, started once the main window is up and kept for the program's
// life), the OrthoMPR build keeps two alive for the life of the series volume,
// one per plane, and the 3D volume and iso-surface builds share their work out
// on one.
//
// Run hands out the job numbers 0, 1, 2, ... in order to whichever worker is
// free and returns when every job taken has ended. While it waits it reports on
// the calling thread how many jobs have finished, so a progress window can
// follow: it looks at the count every kReportInterval, so the workers do not
// wake it for every job; a look that finds no job finished since the last one
// is told too, so that the window keeps up while one job takes long. A pool
// whose threads could not be started runs the jobs on the calling thread, one
// after the other. One thread at a time may call Run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class MCWorkerPool {
public:
    // How often Run looks at the count of finished jobs while it reports or
    // waits with onWait.
    static constexpr std::chrono::milliseconds kReportInterval{10};

    // Starts a thread and gives it its loop; false when it started nothing.
    // Tests replace it to let thread starts fail.
    using ThreadStarter = std::function<bool(std::thread& thread, std::function<void()> loop)>;

    // Starts nThreads workers (none for 0 or less: Run then works on the
    // calling thread).
    explicit MCWorkerPool(int nThreads, const ThreadStarter& startThread = nullptr);
    // Ends and joins the workers.
    ~MCWorkerPool();
    MCWorkerPool(const MCWorkerPool&) = delete;
    MCWorkerPool& operator=(const MCWorkerPool&) = delete;

    // Workers that are running.
    int GetThreadCount() const { return int(m_threads.size()); }

    // Runs job(i) for i = 0 .. nJobs - 1. A job that returns false or throws
    // stops the handing out of further numbers; jobs already running end
    // first. onProgress, when given, is called on the calling thread with the
    // number of finished jobs: with 0 before any job, then whenever it has
    // grown since the last look (without workers: with i before job i).
    // onWait, when given, is called on the calling thread at each look at
    // which no further job has finished, every kReportInterval while the jobs
    // run (without workers: never). Run returns only when no job of the batch
    // is running any more, whatever threw: the first exception a job,
    // onProgress or onWait threw is then thrown again on the calling thread.
    void Run(size_t nJobs, const std::function<bool(size_t)>& job,
        const std::function<void(size_t)>& onProgress = nullptr,
        const std::function<void()>& onWait = nullptr);

private:
    void WorkerLoop();
    // Under the lock: the batch stops, and the first exception is kept for Run.
    void NoteFailure(std::exception_ptr pError);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake; // workers: a batch or the end
    std::condition_variable m_progress; // the caller: a job finished
    const std::function<bool(size_t)>* m_pJob = nullptr;
    size_t m_nJobs = 0;
    size_t m_nNext = 0;
    size_t m_nFinished = 0;
    unsigned m_nBatch = 0;
    bool m_bStop = false;
    bool m_bQuit = false;
    std::exception_ptr m_pError; // the batch's first exception
};
