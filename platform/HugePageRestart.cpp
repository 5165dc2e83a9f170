#include "platform/HugePageRestart.h"

#include "platform/FreshMemory.h"
#include "platform/HugePages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HALVORA_SANITIZED 1
#endif
#endif
#if defined(HALVORA_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVORA_SANITIZED 1
#endif

namespace {

constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";
constexpr char kHugePageTunable[] = "glibc.malloc.hugetlb=1";
constexpr char kOptOutVariable[] = "HALVORA_NO_RESTART";
// What a small page's first touch may cost before huge pages pay for a
// restart (a machine of its own: about a µs).
constexpr double kDearFaultMicroseconds = 5.0;

// The caller's GLIBC_TUNABLES as the carrier holds it after the process id
// and a colon: "-" when it was unset, "=" and its value when it was set.
std::string CarrierText(const char* pszTunables)
{
    return std::to_string(getpid()) + ':' + (pszTunables != nullptr ? '=' + std::string(pszTunables) : "-");
}

// What the restart sets GLIBC_TUNABLES to: the caller's tunables (none when
// unset or empty) with the huge-page tunable after them.
std::string RestartTunables(const std::string& caller)
{
    return (caller.empty() ? std::string() : caller + ':') + kHugePageTunable;
}

// Puts the caller's GLIBC_TUNABLES back when the carrier is this process's
// own: it names this process, and GLIBC_TUNABLES is exactly what the restart
// sets from the value it carries. False (nothing changed) when it is not.
bool PutCallerTunablesBack(const std::string& carrier)
{
    const std::string pid = std::to_string(getpid()) + ':';
    if (carrier.compare(0, pid.size(), pid) != 0)
        return false;
    const std::string caller = carrier.substr(pid.size());
    const bool bWasUnset = caller == "-";
    if (!bWasUnset && (caller.empty() || caller[0] != '='))
        return false;
    const std::string value = bWasUnset ? std::string() : caller.substr(1);
    const char* pszTunables = std::getenv(kTunablesVariable);
    if (pszTunables == nullptr || RestartTunables(value) != pszTunables)
        return false;
    if (bWasUnset)
        unsetenv(kTunablesVariable);
    else
        setenv(kTunablesVariable, value.c_str(), 1);
    unsetenv(kCallerTunablesVariable);
    return true;
}

bool UnderValgrind()
{
    // Its tools come into the program as preloaded libraries.
    const char* pszPreload = std::getenv("LD_PRELOAD");
    return pszPreload != nullptr && std::strstr(pszPreload, "vgpreload") != nullptr;
}

bool ReadFully(int fd, void* pDest, size_t n, off_t nOffset)
{
    auto* pOut = static_cast<char*>(pDest);
    while (n > 0) {
        const ssize_t nRead = pread(fd, pOut, n, nOffset);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return false;
        pOut += nRead;
        nOffset += nRead;
        n -= size_t(nRead);
    }
    return true;
}

// Whether the file is not this program's own: its program headers are not
// the ones this process runs. Started as "ld.so PROGRAM ARGS", the process's
// executable is the dynamic loader, and starting that again would make the
// loader run the program's first argument as a program. False when the file
// cannot be read (a program installed execute-only).
bool IsAnotherProgram(int fdPath)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fdPath);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ElfW(Ehdr) header{};
    bool bAnother = true;
    const auto* pOwn = reinterpret_cast<const unsigned char*>(getauxval(AT_PHDR));
    const size_t nOwn = getauxval(AT_PHNUM);
    if (ReadFully(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0
        && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum == nOwn && pOwn != nullptr
        && nOwn > 0) {
        std::vector<unsigned char> headers(nOwn * sizeof(ElfW(Phdr)));
        bAnother = !ReadFully(fd, headers.data(), headers.size(), off_t(header.e_phoff))
            || std::memcmp(headers.data(), pOwn, headers.size()) != 0;
    }
    close(fd);
    return bAnother;
}

// The file to start again, held by a descriptor: the one this process runs,
// opened through /proc/self/exe itself, never through the path its link
// text shows (for a deleted program that text is "<path> (deleted)", a name
// anyone who can write the folder may give a file of his own; for a program
// started from another mount namespace the path names a file of this one);
// or the file a test names. -1 when it cannot be had.
int OpenExecutable(const MStartSetting& setting)
{
    const char* pszPath = setting.strExecutable.empty() ? "/proc/self/exe" : setting.strExecutable.c_str();
    return open(pszPath, O_PATH | O_CLOEXEC);
}

// The kernel names a process after the file name it was started by; for the
// restart's descriptor that is a number (or, on recent kernels, the file's
// own name): the restart takes the name of the program's file (its first 15
// bytes), as a start by the file's path gives it.
void TakeTheProgramsName()
{
    char path[4096];
    const ssize_t nPath = readlink("/proc/self/exe", path, sizeof path - 1);
    if (nPath <= 0 || size_t(nPath) >= sizeof path - 1)
        return;
    std::string name(path, size_t(nPath));
    name.erase(0, name.rfind('/') + 1);
    // Only the name shown; a deleted file's link text ends in " (deleted)".
    struct stat status { };
    constexpr char kDeleted[] = " (deleted)";
    const size_t nDeleted = sizeof kDeleted - 1;
    if (stat("/proc/self/exe", &status) == 0 && status.st_nlink == 0 && name.size() > nDeleted
        && name.compare(name.size() - nDeleted, nDeleted, kDeleted) == 0)
        name.resize(name.size() - nDeleted);
    name.resize(std::min<size_t>(name.size(), 15));
    if (!name.empty())
        prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

MStart Restart(char** argv, const MStartSetting& setting)
{
    const char* pszTunables = std::getenv(kTunablesVariable);
    const bool bHadTunables = pszTunables != nullptr;
    const std::string caller = bHadTunables ? pszTunables : "";
    const std::string carrier = CarrierText(pszTunables);
    const std::string tunables = RestartTunables(caller);
    // The kernel hands the dynamic loader no base address of its own when it
    // was started as the program.
    if (getauxval(AT_BASE) == 0)
        return MStart::StartedThroughLoader;
    const int fd = OpenExecutable(setting);
    if (fd >= 0 && IsAnotherProgram(fd)) {
        close(fd);
        return MStart::StartedThroughLoader;
    }
    // The very file checked is the one started, with the arguments as they
    // came (argv[0] included).
    if (fd >= 0 && argv != nullptr && argv[0] != nullptr
        && setenv(kTunablesVariable, tunables.c_str(), 1) == 0
        && setenv(kCallerTunablesVariable, carrier.c_str(), 1) == 0)
        fexecve(fd, argv, environ);
    if (fd >= 0)
        close(fd);
    // Not restarted: on with the caller's environment.
    if (bHadTunables)
        setenv(kTunablesVariable, caller.c_str(), 1);
    else
        unsetenv(kTunablesVariable);
    unsetenv(kCallerTunablesVariable);
    return MStart::RestartFailed;
}

MStart Decide(char** argv, const MStartSetting& setting)
{
    const char* pszCarrier = std::getenv(kCallerTunablesVariable);
    if (setting.bSecure || getauxval(AT_SECURE) != 0) {
        // Nothing from the environment is trusted here.
        if (pszCarrier != nullptr)
            unsetenv(kCallerTunablesVariable);
        return MStart::SecureProcess;
    }
    if (pszCarrier != nullptr) {
        if (PutCallerTunablesBack(pszCarrier)) {
            TakeTheProgramsName();
            return MStart::Restarted;
        }
        // Not the restart's: kept from the programs this one starts.
        unsetenv(kCallerTunablesVariable);
        return MStart::CarrierFromOutside;
    }
#ifdef HALVORA_SANITIZED
    return MStart::SanitizerBuild;
#endif
    if (UnderValgrind())
        return MStart::UnderValgrind;
    if (const char* pszOptOut = std::getenv(kOptOutVariable); pszOptOut != nullptr && *pszOptOut != '\0')
        return MStart::OptedOut;
    if (NamesHugePageTunable(std::getenv(kTunablesVariable)))
        return MStart::TunableSetByUser;
    if (ReadHugePageMode(setting.strSysRoot) != MHugePageMode::Madvise)
        return MStart::HugePagesNotOnRequest;
    if (!FreedMemoryGoesToHost(setting.strSysRoot)) {
        const double dFault
            = setting.dFaultMicroseconds >= 0.0 ? setting.dFaultMicroseconds : SmallPageFaultMicroseconds();
        if (dFault < kDearFaultMicroseconds)
            return MStart::SmallPagesCheap;
    }
    return Restart(argv, setting);
}

} // namespace

MStart RestartWithHugePageMalloc(char** argv, const MStartSetting& setting)
{
    const MStart start = Decide(argv, setting);
    RecordHugePageState(ReadHugePageState(setting.strSysRoot));
    return start;
}

const char* StartName(MStart start)
{
    switch (start) {
    case MStart::Restarted:
        return "restarted";
    case MStart::RestartFailed:
        return "restart-failed";
    case MStart::SecureProcess:
        return "secure";
    case MStart::CarrierFromOutside:
        return "carrier-from-outside";
    case MStart::SanitizerBuild:
        return "sanitizer";
    case MStart::UnderValgrind:
        return "valgrind";
    case MStart::OptedOut:
        return "opted-out";
    case MStart::TunableSetByUser:
        return "tunable-set";
    case MStart::HugePagesNotOnRequest:
        return "not-madvise";
    case MStart::SmallPagesCheap:
        return "small-pages-cheap";
    case MStart::StartedThroughLoader:
        return "loader";
    }
    return "?";
}
