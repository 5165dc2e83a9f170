#include "platform/MCWorkerPool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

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

bool MCWorkerPool::RunJob(const std::function<bool(size_t)>& job, size_t nIndex)
{
    // Nothing may leave a worker: a job that throws stops the batch.
    try {
        return job(nIndex);
    } catch (const std::exception&) {
        return false;
    }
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
            const bool bGoOn = RunJob(job, nIndex);
            lock.lock();
            if (!bGoOn)
                m_bStop = true;
            ++m_nFinished;
            m_progress.notify_one();
        }
    }
}

void MCWorkerPool::Run(
    size_t nJobs, const std::function<bool(size_t)>& job, const std::function<void(size_t)>& onProgress)
{
    if (m_threads.empty()) {
        for (size_t i = 0; i < nJobs; ++i) {
            if (onProgress)
                onProgress(i);
            if (!RunJob(job, i))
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
    ++m_nBatch;
    m_wake.notify_all();
    size_t nReported = 0;
    bool bReported = false;
    for (;;) {
        const size_t nFinished = m_nFinished;
        const bool bDone = nFinished == m_nNext && (m_nNext == m_nJobs || m_bStop);
        if (onProgress && (!bReported || nFinished != nReported)) {
            nReported = nFinished;
            bReported = true;
            lock.unlock();
            onProgress(nFinished);
            lock.lock();
            continue;
        }
        if (bDone)
            break;
        m_progress.wait(lock);
    }
    m_pJob = nullptr;
    m_nJobs = 0;
    m_nNext = 0;
}
