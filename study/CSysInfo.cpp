/*
 * Gathers a snapshot of the machine into the CSysInfo fields: Collect runs the OS, processor,
 * memory and network readers in turn, then records the user name and the program folder. File
 * reads go through ReadFile, which puts m_strRoot before each path so a test can aim them at a
 * fake tree. Each reader leaves its figures at their defaults when its source cannot be read.
 * GetAvailablePhysicalMemoryMB reads only the memory figures and needs no CSysInfo.
 */
#include "study/CSysInfo.h"

#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

CSysInfo::CSysInfo()
    : m_nTimeStamp(QDateTime::currentSecsSinceEpoch())
{
}

QByteArray CSysInfo::ReadFile(const QString& path) const
{
    QFile file(m_strRoot + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is read; a file that cannot be opened yields an empty array, so the line loops
    // find nothing.
    return file.read(1 << 20);
}

void CSysInfo::Collect()
{
    CollectOs();
    CollectProcessor();
    CollectMemory();
    CollectNetwork();
    m_strUserName = qEnvironmentVariable("USER");
    // The program folder is looked up only when an application object exists; otherwise it stays
    // empty.
    if (QCoreApplication::instance()) {
        m_strProgramFolder = ProgramFolder();
        if (!m_strProgramFolder.isEmpty() && !m_strProgramFolder.endsWith('/'))
            m_strProgramFolder += '/';
    }
}

void CSysInfo::CollectMemory()
{
    const MMemoryFigures figures = ReadMemoryFigures(m_strRoot);
    m_ullTotalPhys = figures.nTotal;
    m_ullAvailPhys = figures.available.value_or(0);
    // With 8000 total and 1999 available, 1999*100/8000 is 24 by integer division, so the load is
    // 76.
    if (m_ullTotalPhys > 0 && m_ullAvailPhys <= m_ullTotalPhys)
        m_nMemoryLoad = static_cast<uint32_t>(100 - m_ullAvailPhys * 100 / m_ullTotalPhys);
}

void CSysInfo::CollectOs()
{
    for (const QByteArray& line : ReadFile("/etc/os-release").split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
            // Skips the 12 characters of "PRETTY_NAME="; if several lines match, the last one
            // wins.
            QByteArray value = line.mid(12).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            m_strOsName = QString::fromUtf8(value);
        }
    }
}

void CSysInfo::CollectProcessor()
{
    m_nProcessorCount = static_cast<int>(std::thread::hardware_concurrency());
    for (const QByteArray& line : ReadFile("/proc/cpuinfo").split('\n')) {
        if (line.startsWith("model name")) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                m_strProcessorName = QString::fromUtf8(line.mid(colon + 1).trimmed());
            // Stops at the first "model name" line, even when it has no colon.
            break;
        }
    }
}

void CSysInfo::CollectNetwork()
{
    // The network is skipped under a test root, since interfaces are not files under it.
    if (!m_strRoot.isEmpty())
        return;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* entry = list; entry && m_ipAddresses.size() < 100; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const uint32_t host = ntohl(address->sin_addr.s_addr);
        if (host == 0 || (host >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            m_ipAddresses << QString::fromLatin1(text);
    }
    freeifaddrs(list);
}

std::optional<double> GetAvailablePhysicalMemoryMB()
{
    // Only the memory figures: the rest of the inventory reads files and
    // interfaces this asks nothing of.
    const std::optional<uint64_t> available = ReadMemoryFigures().available;
    if (!available)
        return std::nullopt;
    // For example, 2147483648 bytes gives 2048.0.
    return static_cast<double>(*available) * (1.0 / 1048576.0);
}
