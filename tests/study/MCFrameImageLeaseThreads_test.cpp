// The frame lease of reformatting over memory-saving frames: two samplers
// share it as the two OrthoMPR workers do; frames decoded for the build are
// released once both are done with them, frames that were in memory stay.
// Runs under ThreadSanitizer with the "tsan" preset as well.
#include "support/TestData.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"
#include "study/MCFrameImageLease.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace halvora::test;

namespace {

constexpr int kFrames = 12;
constexpr size_t kFrameBytes = 64 * 64 * 2;

struct MemorySavingStack {
    std::unique_ptr<CDicomFile> file;
    std::vector<std::unique_ptr<MCFrame>> frames;

    MemorySavingStack()
    {
        file = std::make_unique<CDicomFile>();
        EXPECT_TRUE(file->LoadFileDeferred(FixtureFile("frames/threads_native.dcm")));
        file->DisownFrames();
        MCImage* first = file->GetFrameImage(0);
        EXPECT_NE(first, nullptr);
        for (uint32_t k = 0; k < kFrames; ++k)
            frames.push_back(std::make_unique<MCFrame>(file.get(), first, k, true));
        delete file->TakeFrameImage(0);
    }
    // Display order: the file's frames backwards.
    std::vector<MCFrame*> Order() const
    {
        std::vector<MCFrame*> order;
        for (int k = kFrames - 1; k >= 0; --k)
            order.push_back(frames[size_t(k)].get());
        return order;
    }
    bool Resident(int k) const { return frames[size_t(k)]->GetLayer()->GetImage() != nullptr; }
};

TEST(FrameImageLeaseThreads, FramesDecodedForTheBuildAreReleasedAfterTheLastSampler)
{
    const QByteArray expected = ReadAll(FixtureFile("frames/threads.pixels"));
    ASSERT_EQ(size_t(expected.size()), kFrames * kFrameBytes);
    MemorySavingStack stack;
    // Frames 2 and 7 are on the view's page: decoded before the build.
    ASSERT_NE(stack.frames[2]->GetLayer()->GetPixels(), nullptr);
    ASSERT_NE(stack.frames[7]->GetLayer()->GetPixels(), nullptr);

    for (int round = 0; round < 4; ++round) {
        MCFrameImageLease lease(stack.Order(), 2);
        ASSERT_EQ(lease.GetFrameCount(), uint32_t(kFrames));
        int mismatches[2] = {0, 0};
        auto sampler = [&](int t) {
            for (uint32_t p = 0; p < kFrames; ++p) {
                const MCImage* image = lease.AcquireImage(p);
                const int k = kFrames - 1 - int(p);
                if (image == nullptr || image->GetRawImage() == nullptr
                    || std::memcmp(GetRawImagePixels(image->GetRawImage()),
                           expected.constData() + k * kFrameBytes, kFrameBytes)
                        != 0)
                    ++mismatches[t];
                lease.ReleaseImage(p);
            }
        };
        std::thread a(sampler, 0);
        std::thread b(sampler, 1);
        a.join();
        b.join();
        EXPECT_EQ(mismatches[0], 0);
        EXPECT_EQ(mismatches[1], 0);
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(stack.Resident(k), k == 2 || k == 7) << k;
    }
}

TEST(FrameImageLeaseThreads, OneSamplerAndAWithdrawnOne)
{
    MemorySavingStack stack;
    {
        MCFrameImageLease lease(stack.Order(), 1);
        ASSERT_NE(lease.AcquireImage(0), nullptr);
        EXPECT_TRUE(stack.Resident(kFrames - 1));
        lease.ReleaseImage(0);
        EXPECT_FALSE(stack.Resident(kFrames - 1));
        EXPECT_EQ(lease.AcquireImage(kFrames), nullptr);
    }
    {
        // The second sampler gives up before it starts: the first one's frames
        // are released all the same.
        MCFrameImageLease lease(stack.Order(), 2);
        std::thread a([&] {
            for (uint32_t p = 0; p < kFrames; ++p) {
                lease.AcquireImage(p);
                lease.ReleaseImage(p);
            }
        });
        lease.Withdraw();
        a.join();
        for (int k = 0; k < kFrames; ++k)
            EXPECT_FALSE(stack.Resident(k)) << k;
    }
}

} // namespace
