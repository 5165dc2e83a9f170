#include "platform/ThreadHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

void PrepareThreadHeap(size_t nBytes, size_t nTouched)
{
    // The block kept at the top goes with its thread.
    struct KeptBlock {
        void* p = nullptr;
        ~KeptBlock() { std::free(p); }
    };
    thread_local bool t_bPrepared = false;
    thread_local KeptBlock t_kept;
    if (t_bPrepared)
        return;
    t_bPrepared = true;
    // Blocks small enough to come from the thread's arena, never from mappings
    // of their own. The one at the highest address is kept, shrunk to a few
    // bytes; the others, freed, stay below it as free blocks the arena hands
    // out again. The library trims only what lies above the last block in
    // use, so the pages made present stay so, also when later blocks come and
    // go.
    constexpr size_t kPiece = size_t(32) << 10;
    constexpr size_t kMaxPieces = 256;
    void* pieces[kMaxPieces];
    const size_t nPieces = std::min(kMaxPieces, (nBytes + kPiece - 1) / kPiece);
    size_t nMade = 0;
    for (; nMade < nPieces; ++nMade) {
        pieces[nMade] = std::malloc(kPiece);
        if (pieces[nMade] == nullptr)
            break;
        // Not zeros: a page written only with zeros need not stay present
        // (some virtual machines take it back at once).
        if (nMade * kPiece < nTouched)
            std::memset(pieces[nMade], 0x5A, kPiece);
    }
    if (nMade == 0)
        return;
    void** pHighest = std::max_element(pieces, pieces + nMade, std::less<void*>());
    std::swap(*pHighest, pieces[nMade - 1]);
    for (size_t i = 0; i + 1 < nMade; ++i)
        std::free(pieces[i]);
    // Shrinking keeps the block where it is.
    t_kept.p = std::realloc(pieces[nMade - 1], 1);
    if (t_kept.p == nullptr)
        t_kept.p = pieces[nMade - 1];
}

MCWorkerPool::ThreadStarter PreparingThreadStarter(const char* pszName, size_t nBytes, size_t nTouched)
{
    return [pszName, nBytes, nTouched](std::thread& thread, std::function<void()> loop) {
        try {
            thread = std::thread([pszName, nBytes, nTouched, loop = std::move(loop)] {
                pthread_setname_np(pthread_self(), pszName);
                PrepareThreadHeap(nBytes, nTouched);
                loop();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    };
}

void RunOnPassingThread(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::thread thread;
    try {
        thread = std::thread([&work, &failure] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        work();
        return;
    }
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
