#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>

#include <cstring>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "tests/study/DocTestSupport.h"

using namespace halvora::test;
using namespace doctest;

namespace {

bool LoadFolder(DocFixture& f, const QString& folder, const QStringList& names = {})
{
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, names.isEmpty() ? QDir(folder).entryList(QDir::Files) : names);
    return tree.m_patients.size() == 1 && f.doc.LoadSeries(tree, 0, 0, 0);
}

std::vector<float> Volume(const CHalvoraDoc& doc)
{
    const size_t n = size_t(doc.GetFrameCount()) * doc.m_series.GetFrame(0)->m_nWidth
        * doc.m_series.GetFrame(0)->m_nHeight;
    return std::vector<float>(doc.m_pVolume.get(), doc.m_pVolume.get() + n);
}

// The float volume numpy makes of the sample phantom (12 frames of 48 x 48).
std::vector<float> SamplePhantomVolume()
{
    const QByteArray bytes = ReadAll(FixtureFile("series/sample.f32"));
    std::vector<float> volume(size_t(bytes.size()) / 4);
    std::memcpy(volume.data(), bytes.constData(), volume.size() * 4);
    return volume;
}

size_t CountDiffering(const std::vector<float>& volume, const std::vector<float>& expected)
{
    size_t nDiffer = 0;
    for (size_t i = 0; i < volume.size(); ++i)
        nDiffer += std::fabs(volume[i] - expected[i]) > 1e-6f;
    return nDiffer;
}

} // namespace

TEST(CHalvoraDocVolume, SamplePhantomEqualsNumpyInBothModes)
{
    const std::vector<float> expected = SamplePhantomVolume();
    ASSERT_EQ(expected.size(), 12u * 48 * 48);
    const QStringList order
        = QString::fromUtf8(ReadAll(FixtureFile("series/sample.txt"))).split('\n', Qt::SkipEmptyParts);

    for (const bool bSaving : {false, true}) {
        SCOPED_TRACE(bSaving ? "memory-saving" : "normal");
        DocFixture f;
        f.doc.m_series.m_bMemorySaving = bSaving;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
        ASSERT_EQ(f.doc.m_series.m_bMemorySaving, bSaving);
        ASSERT_TRUE(f.view.m_bVolumeBuilt) << f.doc.GetVolumeError().toStdString();
        // The volume follows the display order, the same as numpy's stack.
        for (uint32_t p = 0; p < 12; ++p)
            EXPECT_EQ(f.doc.GetFileOfFrame(p)->GetFileName(), order[int(p)]);
        const std::vector<float> volume = Volume(f.doc);
        ASSERT_EQ(volume.size(), expected.size());
        EXPECT_EQ(CountDiffering(volume, expected), 0u);
        EXPECT_EQ(f.progress.m_texts.last(), "Processing frame 11 from 12...");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Memory-saving frames let their pixels go right after copying.
        if (bSaving) {
            for (const auto& pFrame : f.doc.m_series.m_frames)
                EXPECT_EQ(pFrame->m_pLayer->m_pImage, nullptr);
        }
    }
}

// The frames are copied on worker threads, a group at a time, while the
// progress window steps through every frame in order on the calling thread;
// memory-saving frames are decoded by the workers and let go by them.
TEST(CHalvoraDocVolumeThreads, WorkersCopyTheFramesWhileTheProgressStepsInOrder)
{
    const std::vector<float> expected = SamplePhantomVolume();
    QStringList steps{QStringLiteral("open"), QStringLiteral("range 12")};
    for (int k = 0; k < 12; ++k)
        steps << QStringLiteral("text Processing frame %1 from 12...").arg(k)
              << QStringLiteral("position %1").arg(k + 1) << QStringLiteral("pump");
    steps << QStringLiteral("close");
    for (const bool bSaving : {false, true}) {
        SCOPED_TRACE(bSaving ? "memory-saving" : "normal");
        DocFixture f;
        f.view.m_bBuildVolume = false;
        f.doc.m_series.m_bMemorySaving = bSaving;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
        f.progress.m_calls.clear();
        ASSERT_TRUE(f.doc.BuildVolume()) << f.doc.GetVolumeError().toStdString();
        EXPECT_EQ(f.progress.m_calls, steps);
        EXPECT_EQ(CountDiffering(Volume(f.doc), expected), 0u);
        if (bSaving) {
            for (const auto& pFrame : f.doc.m_series.m_frames)
                EXPECT_EQ(pFrame->m_pLayer->m_pImage, nullptr);
        }
    }
}

TEST(CHalvoraDocVolume, EachFrameByItsOwnDepth)
{
    // Multi-frame signed files: 1000 i + 100 k + 10 y + x - 2500 over five frames
    // (-1500 .. -365).
    {
        DocFixture f;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
        ASSERT_TRUE(f.doc.m_pVolume);
        const std::vector<float> volume = Volume(f.doc);
        const int frames[5][2] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}};
        size_t i = 0;
        for (const auto& frame : frames)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x, ++i) {
                    const int v = 1000 * frame[0] + 100 * frame[1] + 10 * y + x - 2500;
                    EXPECT_FLOAT_EQ(volume[i], float(v + 1500) / float(-365 + 1500));
                }
    }
    // RGB: the luminance of (x, y, 10 z).
    {
        DocFixture f;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/rgb")));
        ASSERT_TRUE(f.doc.m_pVolume);
        const std::vector<float> volume = Volume(f.doc);
        auto luminance = [](int r, int g, int b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; };
        const int lo = luminance(0, 0, 0);
        const int hi = luminance(7, 7, 10);
        size_t i = 0;
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x, ++i)
                    EXPECT_FLOAT_EQ(volume[i], float(luminance(x, y, 10 * z) - lo) / float(hi - lo));
    }
    // One value everywhere: 0.
    {
        DocFixture f;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/flat")));
        ASSERT_TRUE(f.doc.m_pVolume);
        for (float v : Volume(f.doc))
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(CHalvoraDocVolume, RefusedWhenLargerThanTheAvailableMemory)
{
    DocFixture f;
    f.m_dAvailableMB = 0.05; // 12 x 48 x 48 floats are 0.105 MB
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
    EXPECT_FALSE(f.view.m_bVolumeBuilt);
    EXPECT_FALSE(f.doc.m_pVolume);
    EXPECT_FALSE(f.doc.GetVolumeError().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    f.m_dAvailableMB = 0.2;
    EXPECT_TRUE(f.doc.BuildVolume());
    EXPECT_TRUE(f.doc.m_pVolume);
    // Nothing left (a cgroup at its limit) refuses it; nothing known leaves
    // it to the allocation.
    f.m_dAvailableMB = 0.0;
    EXPECT_FALSE(f.doc.BuildVolume());
    EXPECT_EQ(f.doc.GetVolumeError(), "the volume does not fit into the available memory");
    f.m_dAvailableMB = std::nullopt;
    EXPECT_TRUE(f.doc.BuildVolume());
    // An empty document builds nothing.
    f.doc.CloseSeries();
    EXPECT_FALSE(f.doc.BuildVolume());
    EXPECT_FALSE(f.doc.m_pVolume);
}

TEST(CHalvoraDocVolume, FrameWithoutImageStaysZero)
{
    DocFixture f;
    f.view.m_bBuildVolume = false;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
    // The frame at position 1 loses its layer: its slab is 0, the others keep
    // their values over the range of what is left.
    f.doc.m_series.GetFrame(1)->m_pLayer.reset();
    ASSERT_TRUE(f.doc.BuildVolume());
    const std::vector<float> volume = Volume(f.doc);
    for (size_t i = 24; i < 48; ++i)
        EXPECT_EQ(volume[i], 0.0f);
    EXPECT_FLOAT_EQ(volume[0], 0.0f); // -1500, the lowest
    EXPECT_FLOAT_EQ(volume[119], 1.0f); // -365, the highest
}
