#include "study/CSysInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <thread>

namespace {

std::optional<uint64_t> ParseUnsigned(QByteArrayView text)
{
    text = text.trimmed();
    uint64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<uint64_t> ParseMeminfoField(const QByteArray& meminfo, const char* key)
{
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith(wanted))
            continue;
        QByteArray rest = line.mid(wanted.size()).trimmed();
        uint64_t scale = 1;
        if (rest.endsWith(" kB")) {
            rest.chop(3);
            scale = 1024;
        }
        const auto value = ParseUnsigned(rest);
        if (!value || *value > UINT64_MAX / scale)
            return std::nullopt;
        return *value * scale;
    }
    return std::nullopt;
}

std::optional<uint64_t> CgroupHeadroom(const QByteArray& memoryMax, const QByteArray& memoryCurrent)
{
    if (memoryMax.trimmed() == "max")
        return std::nullopt;
    const auto limit = ParseUnsigned(memoryMax);
    const auto current = ParseUnsigned(memoryCurrent);
    if (!limit || !current)
        return std::nullopt;
    return *limit > *current ? *limit - *current : 0;
}

CSysInfo::CSysInfo()
    : m_nTimeStamp(QDateTime::currentSecsSinceEpoch())
{
}

QByteArray CSysInfo::ReadFile(const QString& path) const
{
    QFile file(m_strRoot + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

void CSysInfo::Collect()
{
    CollectOs();
    CollectProcessor();
    CollectMemory();
    CollectNetwork();
    m_strUserName = qEnvironmentVariable("USER");
    if (QCoreApplication::instance()) {
        m_strProgramFolder = QCoreApplication::applicationDirPath();
        if (!m_strProgramFolder.isEmpty() && !m_strProgramFolder.endsWith('/'))
            m_strProgramFolder += '/';
    }
}

void CSysInfo::CollectMemory()
{
    const QByteArray meminfo = ReadFile("/proc/meminfo");
    m_ullTotalPhys = ParseMeminfoField(meminfo, "MemTotal").value_or(0);
    uint64_t available = ParseMeminfoField(meminfo, "MemAvailable").value_or(0);

    // The process's own cgroup (v2: one line "0::/path").
    const QByteArray cgroup = ReadFile("/proc/self/cgroup");
    for (const QByteArray& line : cgroup.split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        QByteArray path = line.mid(3).trimmed();
        if (path.contains(".."))
            break;
        // A limit may sit on any ancestor: the tightest headroom counts.
        while (true) {
            const QString dir = "/sys/fs/cgroup" + QString::fromUtf8(path == "/" ? QByteArray() : path);
            const auto headroom
                = CgroupHeadroom(ReadFile(dir + "/memory.max"), ReadFile(dir + "/memory.current"));
            if (headroom && (available == 0 || *headroom < available))
                available = *headroom;
            if (path.isEmpty() || path == "/")
                break;
            path = path.left(path.lastIndexOf('/'));
        }
        break;
    }
    m_ullAvailPhys = available;
    if (m_ullTotalPhys > 0 && available <= m_ullTotalPhys)
        m_nMemoryLoad = static_cast<uint32_t>(100 - available * 100 / m_ullTotalPhys);
}

void CSysInfo::CollectOs()
{
    for (const QByteArray& line : ReadFile("/etc/os-release").split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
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
            break;
        }
    }
}

void CSysInfo::CollectNetwork()
{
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

double GetAvailablePhysicalMemoryMB()
{
    CSysInfo info;
    info.Collect();
    return static_cast<double>(info.m_ullAvailPhys) * (1.0 / 1048576.0);
}
