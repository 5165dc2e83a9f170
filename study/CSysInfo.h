#pragma once

// A snapshot of the machine. The program relies on one figure of it: the
// available physical memory, which decides whether a series is opened in
// memory-saving mode. The other figures are gathered for diagnostics.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "platform/AvailableMemory.h"

class CSysInfo {
public:
    CSysInfo();
    virtual ~CSysInfo() = default;

    // Fills every figure; a figure that cannot be read stays empty or 0 and the
    // others go on.
    void Collect();

    // Where /proc and the cgroup tree are looked up (tests point this at a fake tree).
    void SetRootForTesting(const QString& root) { m_strRoot = root; }

    // Memory, in bytes. The available figure is that of ReadMemoryFigures:
    // MemAvailable of /proc/meminfo, lowered to the headroom under the
    // process's cgroup and address-space limits; 0 when nothing can be read.
    uint64_t m_ullTotalPhys = 0;
    uint64_t m_ullAvailPhys = 0;
    uint32_t m_nMemoryLoad = 0; // percent of physical memory in use

    QString m_strOsName;
    QString m_strProcessorName;
    int m_nProcessorCount = 0;
    QString m_strUserName;
    QString m_strProgramFolder; // ends with '/'
    QStringList m_ipAddresses; // non-loopback IPv4 addresses
    int64_t m_nTimeStamp = 0;

private:
    void CollectMemory();
    void CollectOs();
    void CollectProcessor();
    void CollectNetwork();
    QByteArray ReadFile(const QString& path) const;

    QString m_strRoot; // empty: the real file system
};

// Available physical memory in megabytes (bytes x 2^-20), from a fresh
// reading of the memory figures; empty when nothing could be read (0 is a
// figure: nothing is left).
std::optional<double> GetAvailablePhysicalMemoryMB();
