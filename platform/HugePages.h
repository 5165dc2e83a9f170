#pragma once

// Whether the C library's large blocks (above all the 3D driver's texture
// storage, which it clears as soon as it has it) come in transparent huge
// pages in this process. Where the system gives huge pages only to mappings
// that ask for them ("madvise"), glibc asks for them when its tunable
// glibc.malloc.hugetlb is 1; tunables are read once, when the program starts,
// from GLIBC_TUNABLES (platform/HugePageRestart.h). What is in effect is read
// back from the process itself: the mode the system is in, and whether a
// large block the library hands out is a mapping that asks for huge pages.

#include <string>

// The system's transparent huge-page mode.
enum class MHugePageMode { Unknown, Always, Madvise, Never };

// The mode in brackets of <strSysRoot>/kernel/mm/transparent_hugepage/enabled
// (strSysRoot is "/sys" unless a test points it at a fake tree).
MHugePageMode ReadHugePageMode(const std::string& strSysRoot = "/sys");

// Whether a GLIBC_TUNABLES text names the huge-page tunable (with any value).
bool NamesHugePageTunable(const char* pszTunables);

struct MHugePageState {
    MHugePageMode mode = MHugePageMode::Unknown;
    // A large block's mapping was read back from /proc/self/smaps ...
    bool bMappingRead = false;
    // ... and asks for huge pages (the library's tunable in effect), or is a
    // mapping of the huge-page file system (the tunable's values above 1).
    bool bBlocksAskForHugePages = false;

    // Whether large blocks come in huge pages: every mapping has them, or
    // only those that ask and these do. False when nothing is known.
    bool LargeBlocksInHugePages() const;
};

// The state in effect now: the mode, and the mapping of a 40 MB block of
// the C library (made and given back untouched: no resident memory).
MHugePageState ReadHugePageState(const std::string& strSysRoot = "/sys");

// Keeps the state read at the start (platform/HugePageRestart.h does, once
// it is known the program goes on in this process).
void RecordHugePageState(const MHugePageState& state);

// The recorded state; read now when none was recorded.
MHugePageState RecordedHugePageState();

// Whether the C library's large blocks come in huge pages in this process,
// from the recorded state.
bool LargeBlocksInHugePages();
