#pragma once

// Fake /proc and /sys trees for the memory figures (ReadMemoryFigures with a
// root): a host's /proc/meminfo, and a container's cgroup v2 or v1 memory
// limit with its usage and file cache.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>

namespace fakememory {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// A file of the tree below root (which ends in '/'), its folders made.
inline void Put(const QString& root, const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(root + path).path());
    QFile file(root + path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

inline QByteArray Number(uint64_t n)
{
    return QByteArray::number(qulonglong(n)) + "\n";
}

// A host with 16 GiB, 12 GiB of them available.
inline void PutHost(const QString& root)
{
    Put(root, "proc/meminfo",
        "MemTotal:       16777216 kB\nMemFree:         1048576 kB\nMemAvailable:   12582912 kB\n");
}

// The mounts of a cgroup v1 host with the unified hierarchy beside it (as on
// our build machines) and of a pure cgroup v2 host.
inline const QByteArray kMountsV1
    = "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
      "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
inline const QByteArray kMountsV2 = "26 22 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";

// memory.stat with the given file cache (v1 names the subtree's "total_").
inline QByteArray Stat(uint64_t nFileCache, bool bV1)
{
    const QByteArray prefix = bV1 ? "total_" : "";
    return "anon 1000\n" + prefix + "inactive_anon 4096\n" + prefix + "inactive_file "
        + QByteArray::number(qulonglong(nFileCache / 2)) + "\n" + prefix + "active_file "
        + QByteArray::number(qulonglong(nFileCache - nFileCache / 2)) + "\n";
}

// The host and a container's cgroup v2 (/sys/fs/cgroup/docker/c1) with a
// limit, a usage and the file cache within it.
inline void PutV2(const QString& root, uint64_t nLimit, uint64_t nUsage, uint64_t nFileCache = 0)
{
    PutHost(root);
    Put(root, "proc/self/cgroup", "0::/docker/c1\n");
    Put(root, "proc/self/mountinfo", kMountsV2);
    Put(root, "sys/fs/cgroup/docker/c1/memory.max", Number(nLimit));
    Put(root, "sys/fs/cgroup/docker/c1/memory.current", Number(nUsage));
    Put(root, "sys/fs/cgroup/docker/c1/memory.stat", Stat(nFileCache, false));
    Put(root, "sys/fs/cgroup/docker/memory.max", "max\n");
    Put(root, "sys/fs/cgroup/docker/memory.current", Number(nUsage));
}

// The same with the v1 memory controller (the unified hierarchy holds no
// limit; the root's limit is v1's "none").
inline void PutV1(const QString& root, uint64_t nLimit, uint64_t nUsage, uint64_t nFileCache = 0)
{
    PutHost(root);
    Put(root, "proc/self/cgroup", "9:name=systemd:/docker/c1\n4:memory:/docker/c1\n0::/\n");
    Put(root, "proc/self/mountinfo", kMountsV1);
    Put(root, "sys/fs/cgroup/memory/docker/c1/memory.limit_in_bytes", Number(nLimit));
    Put(root, "sys/fs/cgroup/memory/docker/c1/memory.usage_in_bytes", Number(nUsage));
    Put(root, "sys/fs/cgroup/memory/docker/c1/memory.stat", Stat(nFileCache, true));
    Put(root, "sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    Put(root, "sys/fs/cgroup/memory/memory.usage_in_bytes", Number(8 * kGiB));
}

} // namespace fakememory
