#pragma once

// The program's start in huge-page malloc where that pays. glibc reads its
// tunables once, as a process starts, from GLIBC_TUNABLES: for the large
// blocks of a process (the 3D driver's texture storage) to come in huge pages
// where the system gives them only on request, the program sets
// glibc.malloc.hugetlb=1 and starts itself again in the same process (the
// very file that runs, opened through /proc/self/exe and never by the path its
// link shows, which for a deleted program names "<path> (deleted)"; the same
// arguments, argv[0] included). The restarted process puts GLIBC_TUNABLES back
// as the caller had it, unset included, before anything else runs, so that
// nothing it starts (the desktop's browser for Help, mail and print helpers,
// and all they start) inherits the tunable. A private variable carries the
// caller's value over the restart; a process that finds it never restarts.
//
// It pays where small pages of fresh memory are dear: on a virtual machine
// whose balloon reports free memory to its host (after an idle pause each
// small page costs a wait on the host), or where the first touch of a small
// page costs several microseconds anyway (some virtual machines: tens, so that
// a texture's 256 MB take seconds in small pages and tens of ms in huge ones).
// Elsewhere the few tens of ms a small-page clear loses are less than the
// second dynamic loading of the program costs. The program starts as it is,
// first matching reason first:
//   - the process is a secure one (setuid, setgid, file capabilities, a
//     security domain change): glibc ignores the tunable there, so a restart
//     could only repeat; a carrier variable found there is dropped unused;
//   - it is the restart: the carrier names this process, and GLIBC_TUNABLES
//     is exactly what the restart sets from the value it carries;
//   - the carrier is there otherwise, from outside: GLIBC_TUNABLES is left
//     as the caller set it, and the carrier goes (nothing started from here
//     gets it);
//   - a sanitizer build (its allocator is not glibc's);
//   - under valgrind (a restart would leave the tool);
//   - the user opts out with HALVORA_NO_RESTART set to anything non-empty;
//   - the user set the tunable himself, to any value;
//   - the system's huge-page mode is not "madvise" (with "always" every large
//     block has them, with "never" none);
//   - no balloon reports free memory to a host and a small page's first touch
//     costs little (platform/FreshMemory.h);
//   - the process was started by running the dynamic loader as a program
//     ("ld.so --library-path DIR halvora ARGS", as bundles that carry their
//     own libraries do): the executable is then the loader, and starting it
//     again would run the program's first argument as a program (and lose
//     the loader's options). Known by the loader's base address of 0, or by
//     an executable whose program headers are not the ones this process runs.
// When the exec fails the program goes on with the caller's environment.
// In every case the huge-page state in effect is then recorded
// (platform/HugePages.h).

#include <string>

// Why the program goes on in this process.
enum class MStart {
    Restarted, // this is the restart: the caller's GLIBC_TUNABLES is back
    RestartFailed, // the exec failed: the caller's environment is back
    SecureProcess,
    CarrierFromOutside,
    SanitizerBuild,
    UnderValgrind,
    OptedOut,
    TunableSetByUser,
    HugePagesNotOnRequest,
    SmallPagesCheap,
    StartedThroughLoader,
};

// The private variable that carries the caller's GLIBC_TUNABLES over the
// restart.
inline constexpr char kCallerTunablesVariable[] = "HALVORA_CALLER_TUNABLES";

// What the start looks at: the machine's own, unless a test says otherwise.
struct MStartSetting {
    std::string strSysRoot = "/sys";
    bool bSecure = false; // taken as a secure process whatever the kernel says
    std::string strExecutable; // what is started again; empty: the file that runs
    double dFaultMicroseconds = -1.0; // a small page's first touch; below 0: measured
};

// Called first in main(), before any thread or library state of the program
// exists: restarts the program for huge-page malloc, or returns why it goes
// on as it is.
MStart RestartWithHugePageMalloc(char** argv, const MStartSetting& setting = {});

// A word for each reason (for tests and benchmarks).
const char* StartName(MStart start);
