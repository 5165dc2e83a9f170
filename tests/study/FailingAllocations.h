#pragma once

// Allocation failures injected into the study tests: while armed, the nth
// allocation through operator new that a thread makes throws std::bad_alloc
// (once per arming, on the first thread to get there). The operators are
// replaced in FailingAllocations_test.cpp for the whole test program; unarmed
// they allocate as the library's do.

namespace failalloc {

enum class Threads {
    kAny, // every thread counts its allocations
    kOthers, // every thread but the one that armed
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
