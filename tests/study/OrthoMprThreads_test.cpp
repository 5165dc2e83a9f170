// The OrthoMPR build on its two worker threads: many builds of a memory-saving
// series (frames decoded on first use by both workers at once) against the
// normal load, and memory failures (images that cannot be made, allocations
// that fail anywhere on a worker) reported by the waiting thread. Runs under
// ThreadSanitizer with the "tsan" preset.
#include <gtest/gtest.h>

#include <thread>

#include "study/OrthoMpr.h"
#include "tests/study/FailingAllocations.h"
#include "tests/study/ReformatTestSupport.h"

using namespace reformattest;

namespace {

TEST(OrthoMprThreads, RepeatedMemorySavingBuildsMatchTheNormalLoad)
{
    LoadedSeries normal("gray16", false), saving("gray16", true);
    ASSERT_TRUE(normal.loaded && saving.loaded);
    const int resident = saving.ResidentFrames();
    for (int round = 0; round < 40; ++round) {
        const int32_t x = (round * 13) % 70 - 3, y = (round * 29) % 64;
        const double axial = round * 37.5 - 200.0;
        const bool preview = round % 3 == 0;
        const uint32_t current = uint32_t(round % 16);
        for (LoadedSeries* s : {&normal, &saving}) {
            s->volume().SetCurrentPosition(current);
            s->volume().ComputeOrthoMpr(x, y, axial, round * 10.0, -round * 5.0, preview);
        }
        for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
            ASSERT_TRUE(normal.volume().GetMprFrame(plane)) << round;
            ASSERT_TRUE(saving.volume().GetMprFrame(plane)) << round;
            ASSERT_TRUE(ImageBytes(normal.volume().GetMprFrame(plane)->GetLayer()->GetImage())
                == ImageBytes(saving.volume().GetMprFrame(plane)->GetLayer()->GetImage()))
                << "round " << round << " plane " << plane;
        }
        for (int line = 0; line < 6; ++line) {
            const MCLineSegment& a = *normal.volume().GetOrthoCutLines().Items()[size_t(line)];
            const MCLineSegment& b = *saving.volume().GetOrthoCutLines().Items()[size_t(line)];
            ASSERT_EQ(a.GetPath(), b.GetPath());
            ASSERT_EQ(a.GetImageWidth(), b.GetImageWidth());
        }
        // Bounded: the frames decoded for the build are gone again; the
        // current frame (decoded for the centre) and those decoded before (the
        // previous current frame) stay.
        // Then everything but the current frame is released, as when the view's
        // page moves on, so the workers of the next round decode all frames
        // at once again.
        ASSERT_LE(saving.ResidentFrames(), round == 0 ? resident + 1 : 2) << round;
        for (uint32_t p = 0; p < 16; ++p) {
            MCFrame* frame = saving.volume().GetFrame(p);
            if (frame->GetLayer()->GetImage() != nullptr && p != current)
                frame->GetLayer()->ReleasePixels();
        }
    }
}

// A prompt that notes the thread each message is shown on: the build shows
// none, its messages come back to the waiting thread in its result.
class ThreadNotingPrompt final : public MCUserPrompt {
public:
    ThreadNotingPrompt() { SetUserPrompt(this); }
    ~ThreadNotingPrompt() override { SetUserPrompt(nullptr); }
    int MessageBox(const QString& text, const QString&, MPromptIcon icon, MPromptButtons) override
    {
        texts << text;
        threads.push_back(std::this_thread::get_id());
        icons.push_back(icon);
        return kPromptOk;
    }
    bool OpenUrl(const QString&) override { return false; }
    QStringList texts;
    std::vector<std::thread::id> threads;
    std::vector<MPromptIcon> icons;
};

// The texts of a build's messages.
QStringList MessageTexts(const MCBuildStatus& status)
{
    QStringList texts;
    for (const MCLoadMessage& message : status.GetMessages())
        texts << message.m_strText;
    return texts;
}

// Frames of a depth no output image can have: the workers cannot make their
// images, and the waiting thread returns one message per plane.
TEST(OrthoMprThreads, WorkersReportMissingMemoryToTheWaitingThread)
{
    ThreadNotingPrompt prompt;
    MCSeriesVolume volume;
    std::vector<std::unique_ptr<MCImage>> images;
    std::vector<uint8_t> pixels(32 * 32, 5);
    for (int z = 0; z < 3; ++z)
        images.push_back(std::make_unique<MCImage>(pixels.data(), 32, 32, 12, false, 0, 0));
    ASSERT_TRUE(images[0]->GetRawImage());
    FillVolume(volume, std::move(images));
    const MCBuildStatus status = volume.ComputeOrthoMpr(16, 16, 0, 0, 0, false);
    EXPECT_FALSE(volume.GetMprFrame(0) || volume.GetMprFrame(1));
    EXPECT_EQ(volume.GetOrthoCutLines().GetCount(), 6);
    EXPECT_FALSE(status.IsComplete());
    ASSERT_EQ(MessageTexts(status),
        QStringList({"There is not enough memory!    ", "There is not enough memory!    "}));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(status.GetMessages()[i].m_icon, MPromptIcon::Error);
    EXPECT_TRUE(prompt.texts.isEmpty());
}

// Memory that runs out on a worker at any of its allocations, one after the
// other: a plane whose image could not be made is missing and said so (one
// message each, on the waiting thread); the other plane is built as without
// the failure; frames decoded for the build are released again, whichever
// sampler failed.
struct FailureCase {
    const char* name;
    bool bMemorySaving;
    bool bPreview;
    double dAxialAngle; // 0: the planes at right angles, sampled stretched
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class OrthoMprThreadsOutOfMemory : public testing::TestWithParam<FailureCase> { };

TEST_P(OrthoMprThreadsOutOfMemory, APlaneThatRunsOutOfMemoryFailsAloneAndSaysSo)
{
    const FailureCase& c = GetParam();
    LoadedSeries series("gray16", c.bMemorySaving);
    ASSERT_TRUE(series.loaded);
    MCSeriesVolume& volume = series.volume();
    volume.SetCurrentPosition(5);
    const auto build = [&] { return volume.ComputeOrthoMpr(30, 20, c.dAxialAngle, 0.0, 0.0, c.bPreview); };
    const auto releaseAllButCurrent = [&] {
        for (uint32_t p = 0; p < volume.GetFrameCount(); ++p) {
            MCFrame* frame = volume.GetFrame(p);
            if (p != volume.GetCurrentFrame() && frame->GetLayer()->GetImage() != nullptr && c.bMemorySaving)
                frame->GetLayer()->ReleasePixels();
        }
    };
    EXPECT_TRUE(build().IsComplete());
    QByteArray expected[2];
    for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
        ASSERT_TRUE(volume.GetMprFrame(plane));
        expected[plane] = ImageBytes(volume.GetMprFrame(plane)->GetLayer()->GetImage());
    }
    releaseAllButCurrent();
    const int nResident = series.ResidentFrames();

    int nFailures = 0;
    for (int nth = 1; nth < 100000; ++nth) {
        ThreadNotingPrompt prompt;
        bool bFired = false;
        MCBuildStatus status;
        {
            failalloc::Scoped failing(nth, failalloc::Threads::kOthers);
            status = build();
            bFired = failalloc::Disarm();
        }
        int nMissing = 0;
        for (int plane : {kOrthoCoronal, kOrthoSagittal}) {
            if (!volume.GetMprFrame(plane))
                ++nMissing;
            else
                EXPECT_TRUE(ImageBytes(volume.GetMprFrame(plane)->GetLayer()->GetImage()) == expected[plane])
                    << c.name << ": allocation " << nth << ", plane " << plane;
        }
        const QStringList texts = MessageTexts(status);
        EXPECT_EQ(texts.size(), nMissing) << c.name << ": allocation " << nth;
        for (const QString& text : texts)
            EXPECT_EQ(text, "There is not enough memory!    ");
        EXPECT_TRUE(prompt.texts.isEmpty());
        EXPECT_LE(nMissing, 1) << c.name << ": allocation " << nth;
        EXPECT_EQ(volume.GetOrthoCutLines().GetCount(), 6);
        // The build's own frames are gone again, none is released early.
        EXPECT_EQ(series.ResidentFrames(), nResident) << c.name << ": allocation " << nth;
        releaseAllButCurrent();
        nFailures += nMissing;
        if (!bFired || HasFailure())
            break; // every allocation of the build has failed once
    }
    EXPECT_GT(nFailures, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Builds, OrthoMprThreadsOutOfMemory,
    testing::Values(FailureCase{"Stretched", false, false, 0.0},
        FailureCase{"StretchedMemorySaving", true, false, 0.0},
        FailureCase{"PreviewMemorySaving", true, true, 0.0},
        FailureCase{"ObliqueMemorySaving", true, false, 30.0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
