#pragma once

// Whether reading a named pipe that has no writer returns at once: a read
// that opens the pipe without O_NONBLOCK waits in open(2) for a writer for
// good. A watchdog thread waits a minute for the read to return (far above
// what a read that does not block takes on a busy machine); when it has not,
// the watchdog opens the pipe for writing and closes it again (which frees
// the reader: it then sees the end of the pipe) and the read counts as one
// that blocked.

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace halvora::test {

inline bool ReturnsWithoutBlocking(const QString& fifo, const std::function<void()>& read)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool bDone = false;
    bool bBlocked = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(60), [&] { return bDone; }))
            return;
        bBlocked = true;
        while (!bDone) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return bDone; });
        }
    });
    read();
    {
        const std::lock_guard lock(mutex);
        bDone = true;
    }
    finished.notify_all();
    watchdog.join();
    return !bBlocked;
}

} // namespace halvora::test
