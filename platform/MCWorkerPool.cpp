#include "platform/MCWorkerPool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

MCWorkerPool::MCWorkerPool(int nThreads, const ThreadStarter& startThread)
{
    try {
        m_threads.reserve(size_t(std::max(nThreads, 0)));
    } catch (const std::bad_alloc&) {
        return; // no workers: Run works on the calling thread
    }
    for (int i = 0; i < nThreads; ++i) {
        std::thread thread;
        bool bStarted = false;
        try {
            if (startThread) {
                bStarted = startThread(thread, [this] { WorkerLoop(); });
            } else {
                thread = std::thread([this] { WorkerLoop(); });
                bStarted = true;
            }
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        if (!bStarted || !thread.joinable())
            break;
        m_threads.push_back(std::move(thread));
    }
}

MCWorkerPool::~MCWorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void MCWorkerPool::NoteFailure(std::exception_ptr pError)
{
    m_bStop = true;
    if (pError && !m_pError)
        m_pError = std::move(pError);
}

void MCWorkerPool::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    // From batch 0: a worker that starts late still takes part in the first run.
    unsigned nSeen = 0;
    for (;;) {
        m_wake.wait(lock, [&] { return m_bQuit || m_nBatch != nSeen; });
        if (m_bQuit)
            return;
        nSeen = m_nBatch;
        while (m_pJob != nullptr && m_nNext < m_nJobs && !m_bStop) {
            const size_t nIndex = m_nNext++;
            const std::function<bool(size_t)>& job = *m_pJob;
            lock.unlock();
            // Nothing may leave a worker: what a job throws goes to Run.
            bool bGoOn = false;
            std::exception_ptr pError;
            try {
                bGoOn = job(nIndex);
            } catch (...) {
                pError = std::current_exception();
            }
            lock.lock();
            if (!bGoOn)
                NoteFailure(std::move(pError));
            ++m_nFinished;
            // The caller is woken when the batch is over; its reports follow
            // the count on a clock of their own.
            if (m_nFinished == m_nNext && (m_nNext == m_nJobs || m_bStop))
                m_progress.notify_one();
        }
    }
}

void MCWorkerPool::Run(size_t nJobs, const std::function<bool(size_t)>& job,
    const std::function<void(size_t)>& onProgress, const std::function<void()>& onWait)
{
    if (m_threads.empty()) {
        for (size_t i = 0; i < nJobs; ++i) {
            if (onProgress)
                onProgress(i);
            if (!job(i))
                return;
        }
        return;
    }
    std::unique_lock lock(m_mutex);
    m_pJob = &job;
    m_nJobs = nJobs;
    m_nNext = 0;
    m_nFinished = 0;
    m_bStop = false;
    m_pError = nullptr;
    ++m_nBatch;
    m_wake.notify_all();
    // The workers hold a reference to job until they have finished what they
    // took: this loop leaves only when none is running, whatever throws.
    bool bReporting = onProgress || onWait;
    size_t nReported = 0;
    bool bReported = false;
    bool bLooked = false; // a wait has passed since the last call
    // Calls a report without the lock; what it throws ends the reports and
    // the handing out of jobs (those running end first).
    const auto report = [&](const auto& call) {
        lock.unlock();
        std::exception_ptr pError;
        try {
            call();
        } catch (...) {
            pError = std::current_exception();
        }
        lock.lock();
        if (pError) {
            bReporting = false;
            NoteFailure(std::move(pError));
        }
    };
    for (;;) {
        const size_t nFinished = m_nFinished;
        const bool bDone = nFinished == m_nNext && (m_nNext == m_nJobs || m_bStop);
        if (bReporting && onProgress && (!bReported || nFinished != nReported)) {
            nReported = nFinished;
            bReported = true;
            bLooked = false;
            report([&] { onProgress(nFinished); });
            continue;
        }
        if (bDone)
            break;
        if (bReporting && onWait && bLooked) {
            bLooked = false;
            report(onWait);
            continue;
        }
        if (bReporting) {
            m_progress.wait_for(lock, kReportInterval);
            bLooked = true;
        } else {
            m_progress.wait(lock);
        }
    }
    m_pJob = nullptr;
    m_nJobs = 0;
    m_nNext = 0;
    std::exception_ptr pError = std::exchange(m_pError, nullptr);
    lock.unlock();
    if (pError)
        std::rethrow_exception(pError);
}
