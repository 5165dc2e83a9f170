#include "platform/AvailableMemory.h"

#include <QByteArrayList>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// cgroup v1 says "no limit" with PAGE_COUNTER_MAX pages, a number near 2^63.
constexpr uint64_t kNoV1Limit = uint64_t(1) << 62;

std::optional<uint64_t> ParseUnsigned(QByteArrayView text)
{
    text = text.trimmed();
    uint64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin || ptr != end)
        return std::nullopt;
    return value;
}

// The value of a "key value" line of memory.stat; 0 when absent.
uint64_t StatValue(const QByteArray& stat, const QByteArray& key)
{
    for (const QByteArray& line : stat.split('\n')) {
        const qsizetype nBlank = line.indexOf(' ');
        if (nBlank == key.size() && line.startsWith(key))
            return ParseUnsigned(QByteArrayView(line).sliced(nBlank + 1)).value_or(0);
    }
    return 0;
}

// What the kernel reclaims before a control group runs out: its file cache
// and its reclaimable kernel caches (v1 gives the whole subtree's as
// "total_...", v2 as the plain keys).
uint64_t ReclaimableBytes(const QByteArray& stat)
{
    uint64_t nBytes = 0;
    for (const char* pszKey : {"inactive_file", "active_file", "slab_reclaimable"}) {
        const QByteArray key(pszKey);
        const uint64_t nTotal = StatValue(stat, "total_" + key);
        nBytes += nTotal != 0 ? nTotal : StatValue(stat, key);
    }
    return nBytes;
}

// "\040" and the other octal escapes of /proc/self/mountinfo.
QByteArray UnescapeMountField(const QByteArray& field)
{
    QByteArray text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool bOk = false;
            const int nCode = digits.toInt(&bOk, 8);
            if (bOk && digits.size() == 3 && nCode < 256) {
                text += char(nCode);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The tighter of two limit texts ("max", a number, or nothing readable): a
// text without a number leaves the other.
QByteArray TighterLimit(const QByteArray& a, const QByteArray& b)
{
    const auto nA = ParseUnsigned(a);
    const auto nB = ParseUnsigned(b);
    if (!nB)
        return a;
    if (!nA)
        return b;
    return *nB < *nA ? b : a;
}

// The path with "." and ".." resolved as names; empty with bEscapes set when
// ".." leads above the root (a cgroup outside the namespace's root).
QByteArray NormalisedPath(const QByteArray& path, bool& bEscapes)
{
    bEscapes = false;
    QByteArrayList parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != "..") {
            parts << part;
        } else if (parts.isEmpty()) {
            bEscapes = true;
            return {};
        } else {
            parts.removeLast();
        }
    }
    return '/' + parts.join('/');
}

// One memory-controller hierarchy: where it is mounted, the cgroup mounted
// there, and the process's cgroup in it.
struct CgroupHierarchy {
    bool bVersion2 = false;
    QByteArray mountPoint;
    QByteArray mountRoot = "/";
    QByteArray path; // the process's cgroup in it
};

// The mounts of the v2 hierarchy and of the v1 memory controller, from
// mountinfo; the usual places when it does not name them.
void FindMounts(const QByteArray& mountinfo, CgroupHierarchy& v2, CgroupHierarchy& v1)
{
    v2.mountPoint = "/sys/fs/cgroup";
    v1.mountPoint = "/sys/fs/cgroup/memory";
    bool bV2 = false, bV1 = false;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype nDash = fields.indexOf("-");
        if (nDash < 5 || nDash + 3 >= fields.size())
            continue;
        const QByteArray& type = fields[nDash + 1];
        CgroupHierarchy* pHierarchy = nullptr;
        if (type == "cgroup2" && !bV2) {
            pHierarchy = &v2;
            bV2 = true;
        } else if (type == "cgroup" && !bV1 && fields[nDash + 3].split(',').contains("memory")) {
            pHierarchy = &v1;
            bV1 = true;
        }
        if (pHierarchy != nullptr) {
            pHierarchy->mountRoot = UnescapeMountField(fields[3]);
            pHierarchy->mountPoint = UnescapeMountField(fields[4]);
        }
    }
}

// The tightest headroom over the process's cgroup and every cgroup above it
// that the mount shows.
std::optional<uint64_t> HierarchyHeadroom(const QString& strRoot, const CgroupHierarchy& hierarchy)
{
    if (hierarchy.path.isEmpty())
        return std::nullopt;
    // The process's cgroup below the mounted one; the mounted one itself when
    // the path lies outside it (a container that sees its own cgroup as root,
    // or a process whose cgroup lies above the namespace's root: "/../..").
    bool bEscapes = false;
    const QByteArray path = NormalisedPath(hierarchy.path, bEscapes);
    QByteArray relative;
    const QByteArray& root = hierarchy.mountRoot;
    if (bEscapes)
        relative.clear();
    else if (root == "/")
        relative = path;
    else if (path == root || path.startsWith(root + '/'))
        relative = path.mid(root.size());
    while (relative.endsWith('/'))
        relative.chop(1);
    const char* pszLimit = hierarchy.bVersion2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* pszUsage = hierarchy.bVersion2 ? "/memory.current" : "/memory.usage_in_bytes";
    std::optional<uint64_t> headroom;
    for (;;) {
        const QString strDir = strRoot + QString::fromUtf8(hierarchy.mountPoint + relative);
        const QByteArray stat = ReadSmallFile(strDir + "/memory.stat");
        QByteArray limit = ReadSmallFile(strDir + QLatin1String(pszLimit));
        // v2: above memory.high the kernel throttles the group and reclaims
        // hard. v1: the tightest limit of the group and every group above it,
        // also those above the mount, which the mount does not show.
        if (hierarchy.bVersion2)
            limit = TighterLimit(limit, ReadSmallFile(strDir + "/memory.high"));
        else if (const uint64_t nHierarchical = StatValue(stat, "hierarchical_memory_limit"))
            limit = TighterLimit(limit, QByteArray::number(qulonglong(nHierarchical)));
        const auto level = CgroupHeadroom(limit, ReadSmallFile(strDir + QLatin1String(pszUsage)), stat);
        if (level && (!headroom || *level < *headroom))
            headroom = level;
        if (relative.isEmpty())
            break;
        relative.truncate(std::max<qsizetype>(relative.lastIndexOf('/'), 0));
    }
    return headroom;
}

void TakeLower(std::optional<uint64_t>& available, std::optional<uint64_t> figure)
{
    if (figure && (!available || *figure < *available))
        available = figure;
}

} // namespace

QByteArray ReadSmallFile(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read as it comes (these files say they are empty): no 1 MB buffer
    // made and dropped for a few hundred bytes on every query.
    QByteArray text = file.readAll();
    text.truncate(1 << 20);
    return text;
}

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

std::optional<uint64_t> CgroupHeadroom(
    const QByteArray& limit, const QByteArray& usage, const QByteArray& memoryStat)
{
    if (limit.trimmed() == "max")
        return std::nullopt;
    const auto nLimit = ParseUnsigned(limit);
    const auto nUsage = ParseUnsigned(usage);
    if (!nLimit || !nUsage || *nLimit >= kNoV1Limit)
        return std::nullopt;
    const uint64_t nHeld = *nUsage - std::min(*nUsage, ReclaimableBytes(memoryStat));
    return *nLimit > nHeld ? *nLimit - nHeld : 0;
}

std::optional<uint64_t> AddressSpaceLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

std::optional<uint64_t> DataLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

MMemoryFigures ReadMemoryFigures(
    const QString& strRoot, std::optional<uint64_t> addressSpaceLimit, std::optional<uint64_t> dataLimit)
{
    MMemoryFigures figures;
    const QByteArray meminfo = ReadSmallFile(strRoot + "/proc/meminfo");
    figures.nTotal = ParseMeminfoField(meminfo, "MemTotal").value_or(0);
    figures.available = ParseMeminfoField(meminfo, "MemAvailable");

    // The process's cgroups: "0::/path" in v2, "N:memory,...:/path" for the
    // v1 memory controller. A limit may sit on any ancestor.
    CgroupHierarchy v2, v1;
    v2.bVersion2 = true;
    for (const QByteArray& line : ReadSmallFile(strRoot + "/proc/self/cgroup").split('\n')) {
        const qsizetype nFirst = line.indexOf(':');
        const qsizetype nSecond = nFirst < 0 ? -1 : line.indexOf(':', nFirst + 1);
        if (nSecond < 0)
            continue;
        const QByteArray controllers = line.mid(nFirst + 1, nSecond - nFirst - 1);
        const QByteArray path = line.mid(nSecond + 1).trimmed();
        if (line.startsWith("0::"))
            v2.path = path;
        else if (controllers.split(',').contains("memory"))
            v1.path = path;
    }
    if (!v2.path.isEmpty() || !v1.path.isEmpty()) {
        FindMounts(ReadSmallFile(strRoot + "/proc/self/mountinfo"), v2, v1);
        TakeLower(figures.available, HierarchyHeadroom(strRoot, v2));
        TakeLower(figures.available, HierarchyHeadroom(strRoot, v1));
    }

    // What the address space and the data segment still hold (RLIMIT_DATA
    // counts every private writable mapping, VmData, since Linux 4.7).
    if (addressSpaceLimit || dataLimit) {
        const QByteArray status = ReadSmallFile(strRoot + "/proc/self/status");
        for (const auto& [limit, pszField] :
            {std::pair{addressSpaceLimit, "VmSize"}, std::pair{dataLimit, "VmData"}}) {
            if (!limit)
                continue;
            const uint64_t nMapped = ParseMeminfoField(status, pszField).value_or(0);
            TakeLower(figures.available, *limit > nMapped ? *limit - nMapped : 0);
        }
    }
    return figures;
}
