#pragma once

// The machine's memory as the program sees it: MemTotal and MemAvailable of
// /proc/meminfo, the available figure lowered to what the process may still
// take under the memory limits of its control groups (cgroup v2 memory.max
// and memory.high, v1 memory.limit_in_bytes and the hierarchical limit of
// memory.stat that covers groups above the mount; every level above the
// process) and under its address-space and data limits (RLIMIT_AS,
// RLIMIT_DATA).
//
// A control group's limit counts the page cache of the files its processes
// read; the kernel reclaims that cache before it refuses memory, so the
// reclaimable file cache (and reclaimable kernel caches) of memory.stat count
// as free, as MemAvailable counts them for the whole machine.
//
// "Unknown" (nothing could be read) and "none" (0: nothing is left) are kept
// apart: a caller refuses a large request when none is left and falls back to
// its own judgement only when nothing is known.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct MMemoryFigures {
    uint64_t nTotal = 0; // bytes; 0 when it cannot be read
    // Bytes; empty when neither /proc/meminfo nor any limit could be read. A
    // limit that cannot be read is left out: MemAvailable stands.
    std::optional<uint64_t> available;
};

// A small file of /proc or /sys read whole (its first MB); empty when it
// cannot be read.
QByteArray ReadSmallFile(const QString& strPath);

// The soft RLIMIT_AS in bytes; empty when there is none.
std::optional<uint64_t> AddressSpaceLimit();

// The soft RLIMIT_DATA in bytes; empty when there is none.
std::optional<uint64_t> DataLimit();

// Reads the figures; strRoot is put in front of /proc and /sys (tests point it
// at a fake tree; empty for the real file system). The address-space limit is
// weighed against the VmSize of /proc/self/status, the data limit against its
// VmData.
MMemoryFigures ReadMemoryFigures(const QString& strRoot = QString(),
    std::optional<uint64_t> addressSpaceLimit = AddressSpaceLimit(),
    std::optional<uint64_t> dataLimit = DataLimit());

// "Key:   12345 kB" lines of /proc/meminfo: the value in bytes, nothing when absent.
std::optional<uint64_t> ParseMeminfoField(const QByteArray& meminfo, const char* key);

// Headroom under a control group's memory limit from the texts of its limit
// (memory.max, memory.limit_in_bytes), its usage (memory.current,
// memory.usage_in_bytes) and its memory.stat: the limit less the usage that
// cannot be reclaimed, 0 at or over the limit. Nothing when there is no limit
// ("max", or a v1 limit of 2^62 bytes or more) or a text is unreadable; a
// memory.stat that cannot be read counts nothing as reclaimable.
std::optional<uint64_t> CgroupHeadroom(
    const QByteArray& limit, const QByteArray& usage, const QByteArray& memoryStat = QByteArray());
