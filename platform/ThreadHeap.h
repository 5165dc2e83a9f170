#pragma once

// A worker thread's own C library arena, made ready before the many small
// blocks it is about to make (a load worker's data sets).

#include "platform/MCWorkerPool.h"

#include <cstddef>
#include <functional>

// Extends the calling thread's arena by nBytes, once per thread. Otherwise
// the arena grows page by page as the blocks come, and each growth changes
// the process's mappings, which holds up the page faults of every other
// thread meanwhile (the load workers' fresh frame pages). The memory goes back
// to the arena at once and stays there (a block at its top stays in use while
// the thread runs), and of its pages the first nTouched bytes' are made
// present now, so that the blocks made there later take no page faults.
void PrepareThreadHeap(size_t nBytes, size_t nTouched = 0);

// Starts a pool's threads named pszName (as top and ps show them; at most 15
// characters), each of which first prepares its own arena as
// PrepareThreadHeap(nBytes, nTouched) and then takes jobs: whoever starts
// the pool does not wait for the preparation.
MCWorkerPool::ThreadStarter PreparingThreadStarter(const char* pszName, size_t nBytes, size_t nTouched);

// Runs work on a thread of its own and waits for it to end. The C library
// keeps the blocks a living thread frees for that thread (its cache of freed
// blocks holds the arena's later heaps, and their pages, in place); a thread
// that ends gives them back. A worker that runs one large decode this way does
// not keep the decode's memory for the rest of its life. When no thread can
// be started the work runs on the calling thread; what the work throws is
// thrown on the calling thread.
void RunOnPassingThread(const std::function<void()>& work);
