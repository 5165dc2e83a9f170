#pragma once

#include <cstddef>

// Large blocks the C library hands out (above all the 3D driver's texture
// storage, which it clears as soon as it has it) in transparent huge pages.
// Where the system gives huge pages only to mappings that ask for them
// ("madvise"), glibc asks for them when its tunable glibc.malloc.hugetlb is 1;
// tunables are read once, when the program starts, from GLIBC_TUNABLES. On
// these machines the first touch of fresh memory costs far more per page than
// clearing it: a 256 MB block cleared in small pages takes several times as
// long as in huge pages.

// Called first in main(), before any thread or library state exists: when the
// system offers huge pages on request and the tunable is not set yet, sets it
// and starts the program again in this process (same executable, same
// arguments). Returns when the program goes on as it is: the tunable is set,
// not needed, or the restart failed.
void RestartWithHugePageMalloc(char** argv);

// Whether a GLIBC_TUNABLES text already names the huge-page tunable.
bool NamesHugePageTunable(const char* pszTunables);

// Whether the C library's large blocks come in huge pages in this process:
// the system gives them to every mapping, or on request and the tunable is
// set.
bool LargeBlocksInHugePages();

// Fresh memory of nBytes touched first by nThreads threads at once (each a
// share of its pages), then given back. The pages the system hands out next
// are, for the most part, these: a block of that size allocated and cleared
// right after by one thread (a driver's texture storage) then costs little
// more than the clearing. Works only with huge pages (LargeBlocksInHugePages):
// with small pages each page's first touch in the new mapping costs as much
// as before.
void WarmFreshMemory(size_t nBytes, int nThreads);

// Extends the calling thread's C library arena by nBytes, once per thread,
// ahead of the many small blocks it is about to make (a load worker's data
// sets). Otherwise the arena grows page by page as they come, and each growth
// changes the process's mappings, which holds up the page faults of every
// other thread meanwhile (the load workers' fresh frame pages). The memory goes
// back to the arena at once and stays there (a block at its top stays in use
// while the thread runs), and of its pages the first nTouched bytes' are made
// present now, so that the blocks made there later take no page faults.
void PrepareThreadHeap(size_t nBytes, size_t nTouched = 0);
