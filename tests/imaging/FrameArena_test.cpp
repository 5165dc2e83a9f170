// The series' frame arena: blocks handed out zeroed, aligned and apart until
// it is full or sealed, each block's pages given back when it is released
// (and no byte of its neighbours), the mapping kept while the owner or any
// block holds it and gone after the last; frame blocks that do not fit are
// allocated on their own.
#include "imaging/FrameArena.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

// Whether the page holding p is in memory; -1 when it is not mapped at all.
int Resident(const void* p)
{
    auto* pPage = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / kPage * kPage);
    unsigned char state = 0;
    if (mincore(pPage, kPage, &state) != 0)
        return errno == ENOMEM ? -1 : -2;
    return state & 1;
}

bool AllBytesAre(const void* p, size_t n, uint8_t value)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

TEST(FrameArena, HandsOutZeroedAlignedSeparateBlocksUntilFull)
{
    MFrameArenaPtr pArena = MCFrameArena::Create(3 << 20);
    ASSERT_TRUE(pArena);
    EXPECT_EQ(pArena->GetCapacity(), uint64_t(4) << 20); // whole huge pages
    EXPECT_FALSE(pArena->Allocate(0));
    EXPECT_FALSE(pArena->Allocate(size_t(5) << 20));
    std::vector<MRawImagePtr> blocks;
    for (;;) {
        MRawImagePtr block = pArena->Allocate(1000001);
        if (!block)
            break;
        blocks.push_back(std::move(block));
    }
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(pArena->GetUsed(), 4u * 1000064);
    // A smaller block still fits the room that is left.
    MRawImagePtr small = pArena->Allocate(100);
    ASSERT_TRUE(small);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i].get()) % 64, 0u) << i;
        EXPECT_TRUE(AllBytesAre(blocks[i].get(), 1000001, 0)) << i;
        std::memset(blocks[i].get(), int(i + 1), 1000001);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE(AllBytesAre(blocks[i].get(), 1000001, uint8_t(i + 1))) << i;
    EXPECT_TRUE(AllBytesAre(small.get(), 100, 0));
}

TEST(FrameArena, SealEndsHandingOutAndKeepsTheBlocks)
{
    MFrameArenaPtr pArena = MCFrameArena::Create(8 << 20);
    ASSERT_TRUE(pArena);
    MRawImagePtr block = pArena->Allocate(3 * kPage);
    ASSERT_TRUE(block);
    std::memset(block.get(), 0x5A, 3 * kPage);
    auto* pBase = reinterpret_cast<uint8_t*>(block.get());
    pArena->Seal();
    EXPECT_FALSE(pArena->Allocate(64));
    EXPECT_TRUE(AllBytesAre(block.get(), 3 * kPage, 0x5A));
    // The part never handed out is no longer mapped.
    EXPECT_EQ(Resident(pBase + 4 * kPage), -1);
}

TEST(FrameArena, AReleasedBlockGivesItsPagesBackAndNoByteOfItsNeighbours)
{
    MFrameArenaPtr pArena = MCFrameArena::Create(1 << 20);
    ASSERT_TRUE(pArena);
    // Blocks that do not start or end on a page: the middle one shares a page
    // with each neighbour.
    const size_t nBytes = 5 * kPage + 100;
    MRawImagePtr before = pArena->Allocate(nBytes);
    MRawImagePtr middle = pArena->Allocate(nBytes);
    MRawImagePtr after = pArena->Allocate(nBytes);
    ASSERT_TRUE(before && middle && after);
    std::memset(before.get(), 1, nBytes);
    std::memset(middle.get(), 2, nBytes);
    std::memset(after.get(), 3, nBytes);
    const auto* pMiddle = reinterpret_cast<const uint8_t*>(middle.get());
    ASSERT_EQ(Resident(pMiddle + 2 * kPage), 1);
    middle.reset();
    EXPECT_EQ(Resident(pMiddle + 2 * kPage), 0);
    EXPECT_TRUE(AllBytesAre(before.get(), nBytes, 1));
    EXPECT_TRUE(AllBytesAre(after.get(), nBytes, 3));
}

TEST(FrameArena, TheMappingLastsUntilTheOwnerAndEveryBlockHaveLetGo)
{
    for (const bool bOwnerLast : {false, true}) {
        SCOPED_TRACE(bOwnerLast ? "owner last" : "blocks last");
        MFrameArenaPtr pArena = MCFrameArena::Create(1 << 20);
        ASSERT_TRUE(pArena);
        MRawImagePtr first = pArena->Allocate(kPage);
        MRawImagePtr second = pArena->Allocate(kPage);
        ASSERT_TRUE(first && second);
        const void* pFirst = first.get();
        if (!bOwnerLast)
            pArena.reset();
        first.reset();
        std::memset(second.get(), 7, kPage);
        EXPECT_TRUE(AllBytesAre(second.get(), kPage, 7));
        if (bOwnerLast)
            second.reset();
        EXPECT_NE(Resident(pFirst), -1);
        // The last one unmaps.
        second.reset();
        pArena.reset();
        EXPECT_EQ(Resident(pFirst), -1);
    }
}

TEST(FrameArena, FrameBlocksComeFromTheArenaWhileItHasRoom)
{
    MFrameArenaPtr pArena = MCFrameArena::Create(1);
    ASSERT_TRUE(pArena);
    const size_t nFrameBytes = 50 + 700 * 700 * 2;
    std::vector<std::unique_ptr<MCImage>> images;
    for (int i = 0; i < 5; ++i) {
        MRawImagePtr block = CreateRawImageForFrame(700, 700, 16, pArena.get());
        ASSERT_TRUE(block);
        EXPECT_EQ(GetRawImageSize(block.get()), nFrameBytes);
        EXPECT_EQ(block->nWidth, 700);
        EXPECT_EQ(block->nHeight, 700);
        EXPECT_EQ(block->nBitsPerPixel, 16);
        std::memset(GetRawImagePixels(block.get()), i + 1, 700 * 700 * 2);
        images.push_back(std::make_unique<MCImage>(std::move(block)));
    }
    // Two frames fill the 2 MB arena; the others are allocated on their own.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(images[size_t(i)]->GetFrameArena(), i < 2 ? pArena.get() : nullptr) << i;
        EXPECT_TRUE(AllBytesAre(images[size_t(i)]->GetPixels(), 700 * 700 * 2, uint8_t(i + 1))) << i;
    }
    // A copy is a block of its own; replacing an arena block releases it.
    const MCImage copy(*images[0]);
    EXPECT_EQ(copy.GetFrameArena(), nullptr);
    EXPECT_TRUE(AllBytesAre(copy.GetPixels(), 700 * 700 * 2, 1));
    images[0]->SetRawImage(CreateRawImage16(2, 2, 9));
    EXPECT_EQ(images[0]->GetFrameArena(), nullptr);
    EXPECT_TRUE(AllBytesAre(images[1]->GetPixels(), 700 * 700 * 2, 2));
}

TEST(FrameArena, HugePagesWhereTheSystemOffersThemOnRequest)
{
    struct Case {
        const char* text;
        bool bOffered;
    };
    const Case cases[] = {
        {"always [madvise] never\n", true},
        {"[always] madvise never\n", true},
        {"always madvise [never]\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HugePagesOffered(c.text), c.bOffered) << c.text;
    EXPECT_FALSE(HugePagesOffered(nullptr));
}

} // namespace
