#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <new>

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
    return tree.GetPatients().size() == 1 && f.doc.LoadSeries(std::move(tree), 0, 0, 0);
}

// The normalised samples of the document's volume, slice after slice.
std::vector<float> Volume(const CHalvoraDoc& doc)
{
    const MCFrameVolume& volume = *doc.GetVolume();
    std::vector<float> samples(volume.GetSliceSize() * size_t(volume.GetDepth()));
    for (int32_t z = 0; z < volume.GetDepth(); ++z)
        volume.ReadSamples(z, samples.data() + size_t(z) * volume.GetSliceSize());
    return samples;
}

// The float volume numpy makes of the sample phantom (12 frames of 48 x 48).
std::vector<float> SamplePhantomVolume()
{
    const QByteArray bytes = ReadAll(FixtureFile("series/sample.f32"));
    std::vector<float> volume(size_t(bytes.size()) / 4);
    std::memcpy(volume.data(), bytes.constData(), volume.size() * 4);
    return volume;
}

// The sample phantom loaded without the view's volume build, in
// memory-saving mode when asked.
bool LoadSampleWithoutVolume(DocFixture& f, bool bSaving)
{
    f.view.m_bBuildVolume = false;
    f.doc.GetSeries().SetMemorySaving(bSaving);
    return LoadFolder(f, FixtureFile("series/sample/CBCT")) && f.doc.GetSeries().IsMemorySaving() == bSaving;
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
        f.doc.GetSeries().SetMemorySaving(bSaving);
        ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
        ASSERT_EQ(f.doc.GetSeries().IsMemorySaving(), bSaving);
        ASSERT_TRUE(f.view.m_bVolumeBuilt) << f.doc.GetVolumeError().toStdString();
        // The volume follows the display order, the same as numpy's stack.
        for (uint32_t p = 0; p < 12; ++p)
            EXPECT_EQ(f.doc.GetFileOfFrame(p)->GetFileName(), order[int(p)]);
        const std::vector<float> volume = Volume(f.doc);
        ASSERT_EQ(volume.size(), expected.size());
        EXPECT_EQ(CountDiffering(volume, expected), 0u);
        EXPECT_EQ(f.progress.m_texts.last(), "Processing frame 11 from 12...");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Memory-saving frames are decoded for the build alone: only the
        // frames of the view's page (0 .. 4) may hold pixels.
        if (bSaving) {
            for (uint32_t p = 5; p < 12; ++p)
                EXPECT_EQ(f.doc.GetSeries().GetFrame(p)->GetLayer()->GetImage(), nullptr) << p;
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
        ASSERT_TRUE(LoadSampleWithoutVolume(f, bSaving));
        f.progress.m_calls.clear();
        ASSERT_TRUE(f.doc.BuildVolume()) << f.doc.GetVolumeError().toStdString();
        EXPECT_EQ(f.progress.m_calls, steps);
        EXPECT_EQ(CountDiffering(Volume(f.doc), expected), 0u);
        if (bSaving) {
            for (uint32_t p = 5; p < 12; ++p)
                EXPECT_EQ(f.doc.GetSeries().GetFrame(p)->GetLayer()->GetImage(), nullptr) << p;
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
        ASSERT_TRUE(f.doc.GetVolume());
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
        ASSERT_TRUE(f.doc.GetVolume());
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
        ASSERT_TRUE(f.doc.GetVolume());
        for (float v : Volume(f.doc))
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(CHalvoraDocVolume, RefusedWhenLargerThanTheAvailableMemory)
{
    DocFixture f;
    f.m_dAvailableMB = 0.05; // its texture, 12 x 48 x 48 16-bit levels, takes 0.053 MB
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
    EXPECT_FALSE(f.view.m_bVolumeBuilt);
    EXPECT_FALSE(f.doc.GetVolume());
    EXPECT_FALSE(f.doc.GetVolumeError().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    f.m_dAvailableMB = 0.2;
    EXPECT_TRUE(f.doc.BuildVolume());
    EXPECT_TRUE(f.doc.GetVolume());
    // Nothing left (a cgroup at its limit) refuses it; nothing known leaves
    // it to the allocation.
    f.m_dAvailableMB = 0.0;
    EXPECT_FALSE(f.doc.BuildVolume());
    EXPECT_EQ(f.doc.GetVolumeError(), "not enough memory: needs 1 MB, 0 MB available");
    f.m_dAvailableMB = std::nullopt;
    EXPECT_TRUE(f.doc.BuildVolume());
    // What the 3D views hold besides the texture counts: 80 MB more than
    // the texture (80.053 MB) does not fit into 80.05 MB.
    f.doc.SetVolumeMemoryNeed([](uint32_t w, uint32_t h, uint32_t d) {
        EXPECT_EQ(uint64_t(w) * h * d, 48u * 48u * 12u);
        return uint64_t(w) * h * d * 2 + (uint64_t(80) << 20);
    });
    f.m_dAvailableMB = 80.05;
    EXPECT_FALSE(f.doc.BuildVolume());
    // 80.053 MB up, 80.05 MB down.
    EXPECT_EQ(f.doc.GetVolumeError(), "not enough memory: needs 81 MB, 80 MB available");
    f.m_dAvailableMB = 80.06;
    EXPECT_TRUE(f.doc.BuildVolume());
    // An empty document builds nothing.
    f.doc.CloseSeries();
    EXPECT_FALSE(f.doc.BuildVolume());
    EXPECT_FALSE(f.doc.GetVolume());
}

TEST(CHalvoraDocVolume, FrameWithoutImageStaysZero)
{
    DocFixture f;
    f.view.m_bBuildVolume = false;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
    // The frame at position 1 loses its layer: its slab is 0, the others keep
    // their values over the range of what is left.
    f.doc.GetSeries().GetFrame(1)->DropLayer();
    ASSERT_TRUE(f.doc.BuildVolume());
    const std::vector<float> volume = Volume(f.doc);
    for (size_t i = 24; i < 48; ++i)
        EXPECT_EQ(volume[i], 0.0f);
    EXPECT_FLOAT_EQ(volume[0], 0.0f); // -1500, the lowest
    EXPECT_FLOAT_EQ(volume[119], 1.0f); // -365, the highest
}

// A failed allocation anywhere in the build fails it with a reason: no volume
// with silent zero slices, and the document is not left busy.
struct VolumeFault {
    const char* name;
    int64_t nFrame; // -1: where the build allocates, before any frame is read
    bool bMemorySaving;
};

class CHalvoraDocVolumeFaults : public ::testing::TestWithParam<VolumeFault> { };

TEST_P(CHalvoraDocVolumeFaults, FailTheBuildWithAReason)
{
    const VolumeFault& c = GetParam();
    DocFixture f;
    ASSERT_TRUE(LoadSampleWithoutVolume(f, c.bMemorySaving));
    f.doc.SetVolumeFaultHook([&c](int64_t nFrame) {
        if (nFrame == c.nFrame)
            throw std::bad_alloc();
    });
    EXPECT_FALSE(f.doc.BuildVolume());
    EXPECT_FALSE(f.doc.GetVolume());
    EXPECT_TRUE(f.doc.GetVolumeError().contains("out of memory")) << f.doc.GetVolumeError().toStdString();
    if (c.nFrame >= 0) {
        EXPECT_TRUE(f.doc.GetVolumeError().startsWith(QStringLiteral("frame %1 ").arg(c.nFrame + 1)));
    }
    EXPECT_FALSE(f.doc.IsBusy());
    EXPECT_TRUE(f.doc.CanInvertFrameOrder());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f.progress.m_calls.count("open"), f.progress.m_calls.count("close"));

    // The same fault on the build's own thread: volumeBuilt(false), or no
    // start at all, the reason kept.
    bool bBuilt = true;
    int nEnded = 0;
    QObject::connect(&f.doc, &CHalvoraDoc::volumeBuilt, [&](bool b) {
        bBuilt = b;
        ++nEnded;
    });
    if (f.doc.StartVolumeBuild()) {
        while (nEnded == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        EXPECT_FALSE(bBuilt);
    } else {
        EXPECT_LT(c.nFrame, 0);
    }
    EXPECT_FALSE(f.doc.IsVolumeBuilding());
    EXPECT_FALSE(f.doc.GetVolume());
    EXPECT_TRUE(f.doc.GetVolumeError().contains("out of memory"));

    f.doc.SetVolumeFaultHook(nullptr);
    EXPECT_TRUE(f.doc.BuildVolume());
}

INSTANTIATE_TEST_SUITE_P(CHalvoraDocVolume, CHalvoraDocVolumeFaults,
    ::testing::Values(VolumeFault{"Allocation", -1, false}, VolumeFault{"FirstFrame", 0, false},
        VolumeFault{"MiddleFrame", 5, false}, VolumeFault{"LastFrame", 11, false},
        VolumeFault{"MemorySavingFrame", 7, true}),
    [](const ::testing::TestParamInfo<VolumeFault>& info) { return std::string(info.param.name); });

// Memory-saving mode: files deleted or cut short after the load give zero
// slices that the volume counts.
TEST(CHalvoraDocVolume, FramesGoneAfterTheLoadAreCountedAsMissing)
{
    QTemporaryDir dir;
    const QString source = FixtureFile("series/sample/CBCT");
    for (const QString& name : QDir(source).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(source).filePath(name), dir.filePath(name)));
    DocFixture f;
    f.view.m_bBuildVolume = false;
    f.doc.GetSeries().SetMemorySaving(true);
    ASSERT_TRUE(LoadFolder(f, dir.path()));
    ASSERT_TRUE(f.doc.GetSeries().IsMemorySaving());
    // The files of display positions 3 and 8 go; position 9's is cut short.
    auto pathOf = [&](uint32_t p) {
        return dir.filePath(QFileInfo(f.doc.GetFileOfFrame(p)->GetFileName()).fileName());
    };
    for (const uint32_t p : {3u, 8u})
        ASSERT_TRUE(QFile::remove(pathOf(p)));
    QFile cut(pathOf(9));
    ASSERT_TRUE(cut.resize(cut.size() / 2));

    ASSERT_TRUE(f.doc.BuildVolume()) << f.doc.GetVolumeError().toStdString();
    EXPECT_EQ(f.doc.GetVolume()->GetMissingSliceCount(), 3u);
    const std::vector<float> volume = Volume(f.doc);
    const size_t nSlice = 48 * 48;
    for (size_t z = 0; z < 12; ++z) {
        const bool bGone = z == 3 || z == 8 || z == 9;
        size_t nNonZero = 0;
        for (size_t i = z * nSlice; i < (z + 1) * nSlice; ++i)
            nNonZero += volume[i] != 0.0f;
        if (bGone) {
            EXPECT_EQ(nNonZero, 0u) << "slice " << z;
        } else {
            EXPECT_GT(nNonZero, 0u) << "slice " << z;
        }
    }
    // Read again, a missing slice stays missing and is counted once.
    std::vector<uint16_t> levels(nSlice);
    EXPECT_FALSE(f.doc.GetVolume()->ReadLevels(8, levels.data()));
    EXPECT_EQ(f.doc.GetVolume()->GetMissingSliceCount(), 3u);
}

// The build on its own thread: the same volume as on the calling thread,
// while the user-interface thread goes on moving through the frames and
// windowing them (which lets memory-saving pixels go); closing the series or
// a new load stops it cleanly, with no volumeBuilt after.
TEST(CHalvoraDocVolumeThreads, BuiltOnItsThreadWhileTheFramesAreUsed)
{
    const std::vector<float> expected = SamplePhantomVolume();
    for (const bool bSaving : {false, true}) {
        SCOPED_TRACE(bSaving ? "memory-saving" : "normal");
        DocFixture f;
        ASSERT_TRUE(LoadSampleWithoutVolume(f, bSaving));
        int nEnded = 0;
        bool bBuilt = false;
        QObject::connect(&f.doc, &CHalvoraDoc::volumeBuilt, [&](bool b) {
            bBuilt = b;
            ++nEnded;
        });
        ASSERT_TRUE(f.doc.StartVolumeBuild());
        EXPECT_FALSE(f.doc.StartVolumeBuild());
        EXPECT_FALSE(f.doc.IsBusy());
        for (int i = 0; nEnded == 0; ++i) {
            f.doc.SetCurrentFrame(uint32_t(i % 12));
            f.doc.ApplyWindowLevel(100 + i % 50, 400, false);
            f.doc.ReleaseFramesOutsidePage();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(bBuilt) << f.doc.GetVolumeError().toStdString();
        EXPECT_FALSE(f.doc.IsVolumeBuilding());
        EXPECT_EQ(f.doc.GetVolume()->GetMissingSliceCount(), 0u);
        EXPECT_EQ(CountDiffering(Volume(f.doc), expected), 0u);

        // Stopped by a close and by a new load, at once or a little later.
        for (const int nDelayMs : {0, 1, 3}) {
            f.doc.ReleaseVolume();
            ASSERT_TRUE(f.doc.StartVolumeBuild());
            QThread::msleep(nDelayMs);
            if (nDelayMs == 1) {
                ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
            } else {
                f.doc.CloseSeries();
            }
            EXPECT_FALSE(f.doc.IsVolumeBuilding());
            EXPECT_FALSE(f.doc.GetVolume());
            if (nDelayMs != 1) {
                ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
            }
        }
        const int nBefore = nEnded;
        QCoreApplication::processEvents();
        QThread::msleep(20);
        QCoreApplication::processEvents();
        EXPECT_EQ(nEnded, nBefore);

        // Asked for while it runs (the 3D dialog, the print page): the
        // build is waited for, and ends once.
        ASSERT_TRUE(f.doc.StartVolumeBuild());
        ASSERT_TRUE(f.doc.BuildVolume());
        EXPECT_EQ(CountDiffering(Volume(f.doc), expected), 0u);
        QCoreApplication::processEvents();
        EXPECT_EQ(nEnded, nBefore + 1);
    }
}
