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

} // namespace

TEST(CHalvoraDocVolume, SamplePhantomEqualsNumpyInBothModes)
{
    const QByteArray expectedBytes = ReadAll(FixtureFile("series/sample.f32"));
    ASSERT_EQ(expectedBytes.size(), 12 * 48 * 48 * 4);
    std::vector<float> expected(size_t(expectedBytes.size()) / 4);
    std::memcpy(expected.data(), expectedBytes.constData(), size_t(expectedBytes.size()));
    const QStringList order
        = QString::fromUtf8(ReadAll(FixtureFile("series/sample.txt"))).split('\n', Qt::SkipEmptyParts);

    for (const bool bSaving : {false, true}) {
        SCOPED_TRACE(bSaving ? "memory-saving" : "normal");
        DocFixture f;
        if (bSaving)
            f.m_dAvailableMB = 0.0;
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
        ASSERT_EQ(f.doc.m_series.m_bMemorySaving, bSaving);
        ASSERT_TRUE(f.view.m_bVolumeBuilt) << f.doc.GetVolumeError().toStdString();
        // The volume follows the display order, the same as numpy's stack.
        for (uint32_t p = 0; p < 12; ++p)
            EXPECT_EQ(f.doc.GetFileOfFrame(p)->GetFileName(), order[int(p)]);
        const std::vector<float> volume = Volume(f.doc);
        ASSERT_EQ(volume.size(), expected.size());
        size_t nDiffer = 0;
        for (size_t i = 0; i < volume.size(); ++i)
            nDiffer += std::fabs(volume[i] - expected[i]) > 1e-6f;
        EXPECT_EQ(nDiffer, 0u);
        EXPECT_EQ(f.progress.m_texts.last(), "Processing frame 11 from 12...");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Memory-saving frames let their pixels go right after copying.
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
