#include "platform/AvailableMemory.h"

#include <QFile>

#include <charconv>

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

QByteArray ReadSmallFile(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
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

MMemoryFigures ReadMemoryFigures(const QString& strRoot)
{
    MMemoryFigures figures;
    const QByteArray meminfo = ReadSmallFile(strRoot + "/proc/meminfo");
    figures.nTotal = ParseMeminfoField(meminfo, "MemTotal").value_or(0);
    uint64_t available = ParseMeminfoField(meminfo, "MemAvailable").value_or(0);

    // The process's own cgroup (v2: one line "0::/path").
    const QByteArray cgroup = ReadSmallFile(strRoot + "/proc/self/cgroup");
    for (const QByteArray& line : cgroup.split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        QByteArray path = line.mid(3).trimmed();
        if (path.contains(".."))
            break;
        // A limit may sit on any ancestor: the tightest headroom counts.
        while (true) {
            const QString dir
                = strRoot + "/sys/fs/cgroup" + QString::fromUtf8(path == "/" ? QByteArray() : path);
            const auto headroom
                = CgroupHeadroom(ReadSmallFile(dir + "/memory.max"), ReadSmallFile(dir + "/memory.current"));
            if (headroom && (available == 0 || *headroom < available))
                available = *headroom;
            if (path.isEmpty() || path == "/")
                break;
            path = path.left(path.lastIndexOf('/'));
        }
        break;
    }
    figures.nAvailable = available;
    return figures;
}
