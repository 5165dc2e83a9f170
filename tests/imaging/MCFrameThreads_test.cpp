// Two threads asking for the pixels of memory-saving frames of one file at once,
// as the two OrthoMPR workers do. Run it under ThreadSanitizer with the "tsan"
// preset as well.
#include "support/TestData.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace halvora::test;

namespace {

TEST(MCFrameThreads, TwoThreadsFetchMemorySavingFramesOfOneFile)
{
    const QByteArray expected = ReadAll(FixtureFile("frames/threads.pixels"));
    constexpr int kFrames = 12;
    constexpr size_t kFrameBytes = 64 * 64 * 2;
    ASSERT_EQ(size_t(expected.size()), kFrames * kFrameBytes);
    for (const char* name : {"threads_native.dcm", "threads_rle.dcm"}) {
        SCOPED_TRACE(name);
        auto file = std::make_unique<CDicomFile>();
        ASSERT_TRUE(file->LoadFileDeferred(FixtureFile(QString("frames/") + name)));
        file->DisownFrames();
        ASSERT_EQ(file->GetNumberOfFrames(), kFrames);
        MCImage* first = file->GetFrameImage(0);
        ASSERT_NE(first, nullptr);
        std::vector<std::unique_ptr<MCFrame>> frames;
        for (uint32_t k = 0; k < kFrames; ++k)
            frames.push_back(std::make_unique<MCFrame>(file.get(), first, k, true));
        delete file->TakeFrameImage(0);

        // Each round starts from layers without pixels; the two threads walk the
        // frames from opposite ends, so they meet on the same layers.
        for (int round = 0; round < 3; ++round) {
            std::vector<MCImage*> seen[2];
            auto worker = [&](int t) {
                for (int i = 0; i < kFrames; ++i) {
                    const int k = t == 0 ? i : kFrames - 1 - i;
                    seen[t].push_back(frames[size_t(k)]->GetLayer()->GetPixels());
                }
            };
            std::thread a(worker, 0), b(worker, 1);
            a.join();
            b.join();
            for (int k = 0; k < kFrames; ++k) {
                MCImage* image = frames[size_t(k)]->GetLayer()->GetImage();
                ASSERT_NE(image, nullptr) << k;
                EXPECT_EQ(seen[0][size_t(k)], image) << k;
                EXPECT_EQ(seen[1][size_t(kFrames - 1 - k)], image) << k;
                EXPECT_EQ(file->PeekFrameImage(k), nullptr) << k; // handed over
                const _MRAWIMAGE* block = image->GetRawImage();
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(std::memcmp(
                              GetRawImagePixels(block), expected.constData() + k * kFrameBytes, kFrameBytes),
                    0)
                    << k;
            }
            for (auto& frame : frames)
                frame->SetWindowLevel(
                    frame->GetWindowLevel().m_nCenter + round + 1, frame->GetWindowLevel().m_nWidth);
        }
    }
}

} // namespace
