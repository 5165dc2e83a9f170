#include "platform/HugePageRestart.h"

#include "platform/FreshMemory.h"
#include "platform/HugePages.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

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

// Puts the caller's GLIBC_TUNABLES back when the carrier is this process's
// own; false (nothing changed) when it is not.
bool PutCallerTunablesBack(const std::string& carrier)
{
    const std::string pid = std::to_string(getpid()) + ':';
    if (carrier.compare(0, pid.size(), pid) != 0)
        return false;
    const std::string caller = carrier.substr(pid.size());
    if (caller == "-")
        unsetenv(kTunablesVariable);
    else if (!caller.empty() && caller[0] == '=')
        setenv(kTunablesVariable, caller.c_str() + 1, 1);
    else
        return false;
    unsetenv(kCallerTunablesVariable);
    return true;
}

bool UnderValgrind()
{
    // Its tools come into the program as preloaded libraries.
    const char* pszPreload = std::getenv("LD_PRELOAD");
    return pszPreload != nullptr && std::strstr(pszPreload, "vgpreload") != nullptr;
}

std::string OwnExecutable()
{
    char path[4096];
    const ssize_t nPath = readlink("/proc/self/exe", path, sizeof path - 1);
    if (nPath <= 0 || size_t(nPath) >= sizeof path - 1)
        return {};
    return std::string(path, size_t(nPath));
}

MStart Restart(char** argv, const MStartSetting& setting)
{
    const char* pszTunables = std::getenv(kTunablesVariable);
    const bool bHadTunables = pszTunables != nullptr;
    const std::string caller = bHadTunables ? pszTunables : "";
    const std::string carrier = CarrierText(pszTunables);
    const std::string tunables = (caller.empty() ? std::string() : caller + ':') + kHugePageTunable;
    const std::string executable = setting.strExecutable.empty() ? OwnExecutable() : setting.strExecutable;
    if (argv != nullptr && argv[0] != nullptr && !executable.empty()
        && setenv(kTunablesVariable, tunables.c_str(), 1) == 0
        && setenv(kCallerTunablesVariable, carrier.c_str(), 1) == 0)
        execv(executable.c_str(), argv);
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
    if (pszCarrier != nullptr)
        return PutCallerTunablesBack(pszCarrier) ? MStart::Restarted : MStart::CarrierFromOutside;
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
    }
    return "?";
}
