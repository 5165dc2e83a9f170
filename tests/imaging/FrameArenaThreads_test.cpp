// Load workers taking frame blocks from one arena at once and releasing them
// on other threads: every block its own bytes, the mapping gone after the
// last. Runs under ThreadSanitizer with the "tsan" preset as well.
#include "imaging/FrameArena.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(FrameArenaThreads, WorkersTakeSeparateBlocksAndAnyThreadReleasesThem)
{
    constexpr int kThreads = 8;
    constexpr int kBlocksEach = 40;
    constexpr size_t kBytes = 10000;
    MFrameArenaPtr pArena = MCFrameArena::Create(kThreads * kBlocksEach * 10048 / 2);
    ASSERT_TRUE(pArena);
    std::vector<std::vector<MRawImagePtr>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocksEach; ++i) {
                MRawImagePtr block = pArena->Allocate(kBytes);
                if (!block)
                    return; // the arena is full
                std::memset(block.get(), t * kBlocksEach + i, kBytes);
                blocks[size_t(t)].push_back(std::move(block));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    size_t nBlocks = 0;
    for (int t = 0; t < kThreads; ++t) {
        nBlocks += blocks[size_t(t)].size();
        for (size_t i = 0; i < blocks[size_t(t)].size(); ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(blocks[size_t(t)][i].get());
            const auto value = uint8_t(t * kBlocksEach + int(i));
            EXPECT_EQ(bytes[0], value);
            EXPECT_EQ(bytes[kBytes - 1], value);
        }
    }
    // Half the blocks asked for fit the arena, in whole huge pages.
    EXPECT_EQ(nBlocks, pArena->GetCapacity() / 10048);
    // A block of any worker: on a busy machine the first may start after
    // the others have filled the arena.
    const void* pAny = nullptr;
    for (const std::vector<MRawImagePtr>& taken : blocks)
        if (!pAny && !taken.empty())
            pAny = taken.front().get();
    ASSERT_NE(pAny, nullptr);
    pArena.reset();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { blocks[size_t(kThreads - 1 - t)].clear(); });
    for (std::thread& thread : threads)
        thread.join();
    const size_t nPage = size_t(sysconf(_SC_PAGESIZE));
    unsigned char state = 0;
    void* pPage = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pAny) / nPage * nPage);
    EXPECT_EQ(mincore(pPage, nPage, &state), -1);
    EXPECT_EQ(errno, ENOMEM);
}

} // namespace
