#pragma once

// Allocation failures injected into the tests: while armed, the nth
// allocation through operator new that a thread makes throws std::bad_alloc
// (once per arming, on the first thread to get there; or, for kOthersFromNth,
// every allocation from the nth on). The operators are replaced in FailingAllocations.cpp for the whole
// test program that links it; unarmed they allocate as the library's do.

namespace failalloc {

enum class Threads {
    kAny, // every thread counts its allocations
    kOthers, // every thread but the one that armed
    kOthersFromNth, // as kOthers, each of them failing every allocation from its nth on
};

void Arm(int nNth, Threads threads);
// Stops the failures; true when one was thrown since Arm.
bool Disarm();

// Arms for its lifetime.
class Scoped {
public:
    Scoped(int nNth, Threads threads) { Arm(nNth, threads); }
    ~Scoped() { Disarm(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

} // namespace failalloc
