#pragma once

// Fresh memory on a virtual machine whose balloon reports free memory back to
// its host: the host takes back the pages behind memory that has been free for
// a couple of seconds, and the next to touch such memory waits on the host for
// every page, several times the cost of clearing it. The first 3D frame's
// texture storage is such memory (the driver clears a few hundred MB of it
// the moment the texture is made). Touched first on many threads at once and
// given back right before, in huge pages, it is what the driver then gets.
// Elsewhere the same touch only doubles the work of the clear it hides.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Whether freed memory goes back to a host: a virtio balloon device bound to
// its driver that offers free page reporting, under <strSysRoot>/bus/virtio
// (strSysRoot is "/sys" unless a test points it at a fake tree).
bool FreedMemoryGoesToHost(const std::string& strSysRoot = "/sys");

// What the first touch of a small page of fresh memory costs here, in
// microseconds: the least of a few batches of pages touched (a thread switch
// within one batch does not count). About one on a machine of its own; tens
// on some virtual machines, where a 256 MB block takes seconds in small pages.
double SmallPageFaultMicroseconds();

// Whether warming nBytes before a driver's texture pays, from what is known:
// only for a software renderer (which keeps textures in the process's
// memory), where freed memory goes back to a host, with large blocks in huge
// pages (with small pages each page's first touch in the new mapping costs as
// much as before), and for at most a quarter of the memory available (more
// would push out the page cache and others' memory); not when nothing is
// known of the memory available.
bool WarmUpPays(size_t nBytes, bool bSoftwareRenderer, bool bFreedToHost, bool bHugeBlocks,
    std::optional<uint64_t> available);

// The same on this machine: the balloon (looked for at the first call), the
// huge-page state recorded at the start, the memory available now. False
// when warm-ups are not allowed.
bool FreshMemoryWarmUpPays(size_t nBytes, bool bSoftwareRenderer);

// Warm-ups are allowed unless a benchmark measures the way without them.
void AllowFreshMemoryWarmUp(bool bAllow);

// Fresh memory of nBytes touched first by nThreads threads at once (each a
// share of its pages), then given back. The pages the system hands out next
// are, for the most part, these: a block of that size allocated and cleared
// right after by one thread then costs little more than the clearing.
void WarmFreshMemory(size_t nBytes, int nThreads);
