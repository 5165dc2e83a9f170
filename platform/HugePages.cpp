#include "platform/HugePages.h"

#include "platform/AvailableMemory.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";
// Above the library's largest threshold for blocks of their own (32 MB), so
// that the block is always a mapping of its own.
constexpr size_t kProbeBlock = size_t(40) << 20;

std::mutex g_recordMutex;
std::optional<MHugePageState> g_recorded;

// The VmFlags line of the mapping that holds address in /proc/self/smaps;
// empty when it cannot be read.
std::string MappingFlags(uintptr_t address)
{
    std::FILE* pFile = std::fopen("/proc/self/smaps", "re");
    if (pFile == nullptr)
        return {};
    std::string flags;
    char* pLine = nullptr;
    size_t nLine = 0;
    bool bInside = false;
    while (getline(&pLine, &nLine, pFile) > 0) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        // A mapping's first line starts with its range; the others with a key.
        if (std::sscanf(pLine, "%" SCNxPTR "%c%" SCNxPTR, &start, &dash, &end) == 3 && dash == '-') {
            if (bInside)
                break;
            bInside = start <= address && address < end;
        } else if (bInside && std::strncmp(pLine, "VmFlags:", 8) == 0) {
            flags = pLine + 8;
            break;
        }
    }
    std::free(pLine);
    std::fclose(pFile);
    return flags;
}

bool HasFlag(const std::string& flags, const char* pszFlag)
{
    for (size_t i = flags.find(pszFlag); i != std::string::npos; i = flags.find(pszFlag, i + 1))
        if ((i == 0 || flags[i - 1] == ' ') && (i + 2 == flags.size() || std::isspace(flags[i + 2])))
            return true;
    return false;
}

} // namespace

MHugePageMode ReadHugePageMode(const std::string& strSysRoot)
{
    const QByteArray text
        = ReadSmallFile(QString::fromStdString(strSysRoot + "/kernel/mm/transparent_hugepage/enabled"));
    const qsizetype nOpen = text.indexOf('[');
    const qsizetype nClose = nOpen < 0 ? -1 : text.indexOf(']', nOpen);
    const QByteArray mode = nClose < 0 ? QByteArray() : text.mid(nOpen + 1, nClose - nOpen - 1);
    if (mode == "always")
        return MHugePageMode::Always;
    if (mode == "madvise")
        return MHugePageMode::Madvise;
    if (mode == "never")
        return MHugePageMode::Never;
    return MHugePageMode::Unknown;
}

bool NamesHugePageTunable(const char* pszTunables)
{
    if (pszTunables == nullptr)
        return false;
    // Tunables are name=value pairs separated by colons.
    const size_t nName = sizeof kTunable - 1;
    for (const char* p = pszTunables; *p != '\0';) {
        if (std::strncmp(p, kTunable, nName) == 0 && p[nName] == '=')
            return true;
        const char* pNext = std::strchr(p, ':');
        if (pNext == nullptr)
            break;
        p = pNext + 1;
    }
    return false;
}

bool MHugePageState::LargeBlocksInHugePages() const
{
    // Blocks of the huge-page file system are huge whatever the mode.
    return mode == MHugePageMode::Always || bBlocksAskForHugePages;
}

MHugePageState ReadHugePageState(const std::string& strSysRoot)
{
    MHugePageState state;
    state.mode = ReadHugePageMode(strSysRoot);
    void* pBlock = std::malloc(kProbeBlock);
    if (pBlock == nullptr)
        return state;
    const std::string flags = MappingFlags(reinterpret_cast<uintptr_t>(pBlock));
    std::free(pBlock);
    state.bMappingRead = !flags.empty();
    // "hg": asked for huge pages (honoured only in madvise mode); "ht": a
    // mapping of the huge-page file system.
    state.bBlocksAskForHugePages
        = (HasFlag(flags, "hg") && state.mode == MHugePageMode::Madvise) || HasFlag(flags, "ht");
    return state;
}

void RecordHugePageState(const MHugePageState& state)
{
    std::lock_guard lock(g_recordMutex);
    g_recorded = state;
}

MHugePageState RecordedHugePageState()
{
    std::lock_guard lock(g_recordMutex);
    if (!g_recorded)
        g_recorded = ReadHugePageState();
    return *g_recorded;
}

bool LargeBlocksInHugePages()
{
    return RecordedHugePageState().LargeBlocksInHugePages();
}
