#pragma once

// Hostile files read under a memory limit: the work runs in a child process
// whose address space may grow by a given size past what it has (RLIMIT_AS,
// the limit a test can set without privileges; the reader sees it as its
// available memory). The parent gets the child's exit code, or the signal
// that ended it.
//
// An alarm ends a child that hangs. It only catches hangs: the suite runs on
// machines busy with other builds and tests, where work of seconds may take
// minutes, and no verdict may depend on that. What a hostile file must not
// take is memory, which the limit holds.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestData.h"

namespace halvora::test {

struct MLimitedRun {
    int nExitCode = -1; // when the child exited
    int nSignal = 0; // when a signal ended it (SIGALRM: out of time, SIGKILL/SIGSEGV/SIGABRT: ...)
    bool Ended() const { return nSignal == 0 && nExitCode >= 0; }
};

// The VmSize of this process in bytes (0 when unknown).
inline uint64_t CurrentAddressSpace()
{
    for (const QByteArray& line : ReadAll("/proc/self/status").split('\n'))
        if (line.startsWith("VmSize:"))
            return uint64_t(line.mid(7).trimmed().split(' ').value(0).toLongLong()) * 1024;
    return 0;
}

// A child still running after this long hangs (SIGALRM): far above what any
// of the hostile files' work takes on two busy cores.
inline constexpr unsigned kHangSeconds = 900;

// Runs body in a child whose address space may grow by nBytes; body's return
// value (0..255) is the exit code.
inline MLimitedRun RunUnderMemoryLimit(uint64_t nBytes, const std::function<int()>& body)
{
    const uint64_t nNow = CurrentAddressSpace();
    MLimitedRun run;
    if (nNow == 0)
        return run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const rlimit limit{rlim_t(nNow + nBytes), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(250);
        ::alarm(kHangSeconds);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) { }
    if (WIFEXITED(status))
        run.nExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.nSignal = WTERMSIG(status);
    return run;
}

// Inside the child of RunUnderMemoryLimit: the address space may grow by
// nBytes from what it has now (the work of a program that has set itself up
// first). False when the limit cannot be set.
inline bool LimitAddressSpaceGrowth(uint64_t nBytes)
{
    const uint64_t nNow = CurrentAddressSpace();
    const rlimit limit{rlim_t(nNow + nBytes), RLIM_INFINITY};
    return nNow != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A sparse file: head, then a hole of nHole bytes, then tail. False when the
// file system takes no such file.
inline bool WriteSparseFile(
    const QString& path, const QByteArray& head, uint64_t nHole, const QByteArray& tail)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const off_t nTail = off_t(head.size()) + off_t(nHole);
    const bool bOk = ::pwrite(fd, head.constData(), size_t(head.size()), 0) == head.size()
        && ::ftruncate(fd, nTail) == 0
        && (tail.isEmpty() || ::pwrite(fd, tail.constData(), size_t(tail.size()), nTail) == tail.size());
    ::close(fd);
    return bOk;
}

} // namespace halvora::test
