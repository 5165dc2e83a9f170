#pragma once

// The machine's memory as the program sees it: MemTotal and MemAvailable of
// /proc/meminfo, the available figure lowered to the headroom of the process's
// cgroup v2 memory limit when one is set.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct MMemoryFigures {
    uint64_t nTotal = 0; // bytes; 0 when it cannot be read
    uint64_t nAvailable = 0; // bytes; 0 when nothing can be read
};

// Reads the figures; strRoot is put in front of /proc and /sys (tests point it
// at a fake tree; empty for the real file system).
MMemoryFigures ReadMemoryFigures(const QString& strRoot = QString());

// "Key:   12345 kB" lines of /proc/meminfo: the value in bytes, nothing when absent.
std::optional<uint64_t> ParseMeminfoField(const QByteArray& meminfo, const char* key);

// Headroom under a cgroup v2 limit from the texts of memory.max and memory.current:
// nothing when there is no limit ("max") or a text is unreadable.
std::optional<uint64_t> CgroupHeadroom(const QByteArray& memoryMax, const QByteArray& memoryCurrent);
