/*
 * Tests for MCSeriesVolume, which loads a DICOM series into files and frames and reports what went
 * wrong. Most tests copy a DICOMDIR tree or a tree built from fixture files into a VolumeFixture,
 * open one series through it, and check the volume against what the load reported. The checks
 * cover file order against pydicom's Instance Number order, the merged header, slice spacing and
 * scale, and the switch to memory-saving mode. They also cover messages for missing, unreadable
 * and undecodable files, and refusing links that leave the file set. The last tests build
 * CDicomFile objects in memory and test the sorting, merging, spacing and scale rules directly,
 * without any files on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/FrameArena.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "platform/AvailableMemory.h"
#include "platform/MCWorkerPool.h"
#include "study/FileSetPath.h"
#include "study/MCSeriesVolume.h"
#include "support/FakeMemoryTree.h"
#include "support/TestData.h"
#include "tests/study/DocTestSupport.h"

using namespace halvora::test;
using namespace doctest;

namespace {

// A volume wired to a recording progress and a memory figure of its own.
struct VolumeFixture {
    // Gives the volume the fixture's recording progress and a memory query. The query lambda reads
    // dAvailableMB through this on every call, so a test may change the figure at any point before
    // Open and the next load sees it.
    VolumeFixture()
    {
        volume.SetProgress(&progress);
        volume.SetMemoryQuery([this] { return dAvailableMB; });
    }
    // Replaces the volume's own tree with a copy of the given one and opens the series at the
    // given patient, study and series positions. The result is passed through loads.Note, so every
    // message a load returns is recorded. The method returns whether that result counts as loaded,
    // so a failed load still leaves its messages in loads.
    bool Open(const CDicomDir& tree, const SeriesIndex& index)
    {
        volume.GetDicomDir().Clear();
        volume.GetDicomDir().Copy(tree);
        return loads.Note(volume.OpenDicomDirSeries(index.patient, index.study, index.series)).IsLoaded();
    }

    // What the loads said, and what was shown (nothing: the loader shows no
    // message of its own).
    LoadMessages loads;
    // Tests check that this stays empty: load messages come back through the load result, not
    // through a prompt.
    RecordingPrompt prompt;
    RecordingProgress progress;
    // Megabytes reported as available. The default of a million keeps loads in normal mode; a test
    // lowers it to force memory-saving mode, or sets nullopt for "cannot be read".
    std::optional<double> dAvailableMB = 1.0e6;
    // Declared last so it is destroyed first, while progress, which it points to, still exists.
    MCSeriesVolume volume;
};

// pydicom's reading of a folder: file names in Instance Number order.
QStringList PydicomInstanceOrder(const QString& folder)
{
    // Runs an inline Python script that reads every file in the folder with pydicom, pairs each
    // file's Instance Number with its name, and sorts the pairs. Names with equal numbers are
    // ordered by name. It prints the names one per line.
    const QByteArray out = RunTool(Python(),
        {"-c",
            "import sys, os, pydicom\n"
            "d = sys.argv[1]\n"
            "files = [(int(pydicom.dcmread(os.path.join(d, n)).InstanceNumber), n) for n in os.listdir(d)]\n"
            "print('\\n'.join(n for _, n in sorted(files)))\n",
            folder});
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
}

// The file names in the volume's own file order, for comparison with an expected order.
QStringList LoadedFileNames(const MCSeriesVolume& volume)
{
    QStringList names;
    for (uint32_t i = 0; i < volume.GetFileCount(); ++i)
        names << volume.GetFile(i)->GetFileName();
    return names;
}

// Each tag as four zero-padded upper-case hex digits of group then element, e.g. group 0x28,
// element 8 gives "00280008", the form the merged-header script prints.
QStringList TagList(const CDicomHeader& header)
{
    QStringList tags;
    for (const auto& pTag : header.GetTags())
        tags << QStringLiteral("%1%2")
                    .arg(pTag->GetGroup(), 4, 16, QLatin1Char('0'))
                    .arg(pTag->GetElement(), 4, 16, QLatin1Char('0'))
                    .toUpper();
    return tags;
}

// The whole raw image block, header included, sized by GetRawImageSize; empty when there is no
// image or no block.
QByteArray BlockBytes(const MCImage* pImage)
{
    if (pImage == nullptr || pImage->GetRawImage() == nullptr)
        return {};
    return QByteArray(reinterpret_cast<const char*>(pImage->GetRawImage()),
        qsizetype(GetRawImageSize(pImage->GetRawImage())));
}

// The pixels with the palette or lookup table before them, and the header
// fields that describe them.
QByteArray PixelBytes(const MCImage* pImage)
{
    if (pImage == nullptr || pImage->GetRawImage() == nullptr)
        return {};
    const _MRAWIMAGE* pBlock = pImage->GetRawImage();
    // The block header is cut off so fields such as the window stay out of the comparison. Width,
    // height, bit depth, signedness and kind are then appended as text, so frames that differ only
    // in those fields still compare unequal.
    QByteArray bytes = BlockBytes(pImage).mid(kRawImageHeaderSize);
    bytes += QByteArray::number(pBlock->nWidth) + ' ' + QByteArray::number(pBlock->nHeight) + ' '
        + QByteArray::number(pBlock->nBitsPerPixel) + ' ' + QByteArray::number(pBlock->bSigned) + ' '
        + QByteArray::number(pBlock->nKind);
    return bytes;
}

// Each test gets its own scratch folder under a shared prefix, so tests do not write into each
// other's copies.
QString Scratch(const QString& name)
{
    return ScratchDir("series-volume-" + name);
}

} // namespace

TEST(MCSeriesVolume, CT5NLoadsInInstanceOrderWithSpacingScaleAndMergedHeader)
{
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("DICOMDIR")));
    const SeriesIndex index = FindSeries(tree, "CT5N");
    ASSERT_TRUE(index.found);
    VolumeFixture f;
    ASSERT_TRUE(f.Open(tree, index));
    // No messages expected; on failure the recorded messages are printed joined by '|'.
    EXPECT_TRUE(f.loads.m_messages.isEmpty()) << f.loads.m_messages.join('|').toStdString();

    const QString folder = filesets::DicomdirTests("98892001/CT5N");
    // The load must reach the same order pydicom finds when sorting by Instance Number.
    EXPECT_EQ(LoadedFileNames(f.volume), PydicomInstanceOrder(folder));
    std::vector<int32_t> numbers;
    for (uint32_t i = 0; i < f.volume.GetFileCount(); ++i)
        numbers.push_back(f.volume.GetFile(i)->GetInstanceNumber());
    EXPECT_EQ(numbers, (std::vector<int32_t>{6, 7, 8, 9, 10}));
    EXPECT_EQ(f.volume.GetFileCount(), 5u);
    ASSERT_EQ(f.volume.GetFrameCount(), 5u);
    EXPECT_TRUE(f.volume.IsLoaded());
    EXPECT_FALSE(f.volume.IsMemorySaving());
    // A freshly loaded single-frame series maps display position p to frame p, with every frame
    // shown.
    for (uint32_t p = 0; p < 5; ++p) {
        EXPECT_EQ(f.volume.GetFrameOrder()[p].m_nFrameIndex, int32_t(p));
        EXPECT_EQ(f.volume.GetFrameOrder()[p].m_bShown, 1);
    }

    double dSpacing = 0.0;
    // The spacing comes from the files' Slice Locations: 2.5 between neighbours.
    ASSERT_TRUE(f.volume.GetSliceSpacing(dSpacing));
    EXPECT_DOUBLE_EQ(dSpacing, 2.5);
    // Slice spacing over the pixel spacing: 2.5 / 0.488281, about 5.12 pixels per slice step.
    EXPECT_NEAR(f.volume.GetSliceScale(), 2.5 / 0.488281, 1e-9);

    // The merged header: every element all five files share (pydicom's view),
    // plus Number of Frames "5 ".
    ASSERT_TRUE(f.volume.GetMergedHeader());
    // merged_header.py prints the tags that all five files hold equally, which is what the merged
    // header must keep.
    QStringList expected
        = QString::fromUtf8(RunTool(Python(),
                                {SourceFile("tests/study/merged_header.py"), folder + "/2062",
                                    folder + "/2392", folder + "/2693", folder + "/3023", folder + "/3353"}))
              .split('\n', Qt::SkipEmptyParts);
    // Number of Frames is added by the merge even though the single files may lack it, so it is
    // added to the expected list.
    expected << "00280008";
    std::sort(expected.begin(), expected.end());
    QStringList ours = TagList(*f.volume.GetMergedHeader());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);
    const CDicomTag* pFrames = f.volume.GetMergedHeader()->FindTag(0x0028, 0x0008);
    ASSERT_NE(pFrames, nullptr);
    // The value is "5 ": the count padded with a space to an even length.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pFrames->GetValueBytes()), pFrames->GetLength()),
        QByteArray("5 "));
    EXPECT_EQ(f.volume.GetMergedHeader()->FindTag(0x0008, 0x0018), nullptr); // SOP Instance UID differs
    // Pixel Data is never part of the merged header.
    EXPECT_EQ(f.volume.GetMergedHeader()->FindTag(0x7FE0, 0x0010), nullptr);

    // The progress window: one step per image, counted from 0.
    QStringList steps;
    // For image g the progress gets a text counting from 0, then position g + 1, then an event
    // pump, between "open" with a range of 5 and "close".
    for (int g = 0; g < 5; ++g)
        steps << QStringLiteral("text Opening file %1 from 5...").arg(g)
              << QStringLiteral("position %1").arg(g + 1) << "pump";
    const QStringList calls = QStringList{"open", "range 5"} + steps + QStringList{"close"};
    EXPECT_EQ(f.progress.m_calls, calls);
    // The load must restore any busy cursor it set.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(MCSeriesVolume, MR700SortsByInstanceNumber)
{
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("DICOMDIR")));
    const SeriesIndex index = FindSeries(tree, "MR700");
    ASSERT_TRUE(index.found);
    // The tree's own order reversed: the loader must restore Instance Number order.
    // The series is made again with its keys and its images, each still
    // referring to its record, in reverse.
    CDicomDirSeries& series = *SeriesAt(tree, index);
    struct Image {
        QString strName;
        uint64_t nSortKey;
        std::shared_ptr<const CDicomHeader> pRecord;
    };
    std::vector<Image> reversed;
    const auto records = tree.GetRecords();
    for (const auto& pImage : series.GetImages()) {
        // The record whose data set is the one this image points to; the pointer comparison finds
        // the tree's shared_ptr that owns it.
        const auto it = std::find_if(records.begin(), records.end(),
            [&](const auto& pRecord) { return pRecord.get() == pImage->GetDataSet(); });
        // Inserting at the front reverses the series' image order.
        reversed.insert(reversed.begin(),
            Image{pImage->GetFileName(), pImage->GetSortKey(), it != records.end() ? *it : nullptr});
    }
    // The keys are read before Clear and set again afterwards, so the rebuilt series matches the
    // old one except for its order.
    const QString strUid = series.GetSeriesInstanceUid();
    const QString strNumber = series.GetSeriesNumber();
    const QString strModality = series.GetModality();
    const QString strFrameOfReference = series.GetFrameOfReferenceUid();
    const QString strDescription = series.GetSeriesDescription();
    series.Clear();
    series.SetKeys(strUid, strNumber, strModality);
    series.SetFrameOfReferenceUid(strFrameOfReference);
    series.SetSeriesDescription(strDescription);
    for (const Image& image : reversed)
        series.AddRecordImage(image.strName, image.nSortKey, image.pRecord);
    VolumeFixture f;
    ASSERT_TRUE(f.Open(tree, index));
    // Though the tree now lists the images in reverse, the load must still give pydicom's Instance
    // Number order.
    EXPECT_EQ(LoadedFileNames(f.volume), PydicomInstanceOrder(filesets::DicomdirTests("98892003/MR700")));
    EXPECT_EQ(f.volume.GetFrameCount(), 7u);
}

TEST(MCSeriesVolume, CT2NWithEqualSliceLocationsTakesItsScaleFromSliceThickness)
{
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("DICOMDIR")));
    const SeriesIndex index = FindSeries(tree, "CT2N");
    ASSERT_TRUE(index.found);
    VolumeFixture f;
    ASSERT_TRUE(f.Open(tree, index));
    // The -1 start shows whether the call writes anything when it fails.
    double dSpacing = -1.0;
    // All Slice Locations are equal, so there is no spacing to report.
    EXPECT_FALSE(f.volume.GetSliceSpacing(dSpacing));
    // With no spacing, the scale is Slice Thickness over the pixel spacing: 650.181824 / 0.545455,
    // about 1192.
    EXPECT_NEAR(f.volume.GetSliceScale(), 650.181824 / 0.545455, 1e-6);
}

TEST(MCSeriesVolume, MemorySavingModeStartsStrictlyAboveTheAvailableMemoryAndStays)
{
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("DICOMDIR")));
    const SeriesIndex index = FindSeries(tree, "CT5N");
    ASSERT_TRUE(index.found);
    CDicomDirSeries* pSeries = SeriesAt(tree, index);
    VolumeFixture f;
    // 1024 MB available. Each Open below copies the tree again, so each load sees the estimate set
    // just before it.
    f.dAvailableMB = 1024.0;

    // An estimate of exactly 1024 MiB is not above 1024 MB available, so the load stays in normal
    // mode with no message.
    pSeries->SetMemoryEstimate(1024ull << 20);
    ASSERT_TRUE(f.Open(tree, index));
    EXPECT_FALSE(f.volume.IsMemorySaving());
    EXPECT_FALSE(f.volume.GetFile(0)->IsDeferred());
    EXPECT_TRUE(f.loads.m_messages.isEmpty());

    // The load that chooses the mode says so, once.
    pSeries->SetMemoryEstimate((1024ull << 20) + 1);
    ASSERT_TRUE(f.Open(tree, index));
    EXPECT_TRUE(f.volume.IsMemorySaving());
    EXPECT_TRUE(f.volume.GetFile(0)->IsDeferred());
    EXPECT_EQ(f.loads.m_messages,
        QStringList{"The series needs about 1025 MB of memory and 1024 MB are available: its images are read "
                    "from their files when they are shown (memory-saving mode).    "});
    EXPECT_EQ(f.loads.m_icons, std::vector<MPromptIcon>{MPromptIcon::Information});

    // A tiny estimate on the same volume does not return it to normal mode, and no second message
    // is added: once chosen, the mode stays.
    pSeries->SetMemoryEstimate(1);
    ASSERT_TRUE(f.Open(tree, index));
    EXPECT_TRUE(f.volume.IsMemorySaving());
    EXPECT_TRUE(f.volume.GetFile(0)->IsDeferred());
    EXPECT_EQ(f.loads.m_messages.size(), 1);

    // Nothing left (a cgroup at its limit), and nothing known: memory-saving
    // mode, each with its reason.
    VolumeFixture none;
    none.dAvailableMB = 0.0;
    ASSERT_TRUE(none.Open(tree, index));
    EXPECT_TRUE(none.volume.IsMemorySaving());
    EXPECT_EQ(none.loads.m_messages,
        QStringList{"The series needs about 1 MB of memory and 0 MB are available: its images are read from "
                    "their files when they are shown (memory-saving mode).    "});
    VolumeFixture unknown;
    // nullopt means the memory figure cannot be read; that also selects memory-saving mode, with
    // its own message.
    unknown.dAvailableMB = std::nullopt;
    ASSERT_TRUE(unknown.Open(tree, index));
    EXPECT_TRUE(unknown.volume.IsMemorySaving());
    EXPECT_EQ(unknown.loads.m_messages,
        QStringList{"The available memory cannot be read: the images of the series are read from their files "
                    "when they are shown (memory-saving mode).    "});
}

TEST(MCSeriesVolume, NormalAndMemorySavingLoadsGiveIdenticalFrames)
{
    struct Case {
        const char* name;
        QString folder;
        QStringList files;
        // Frames of a multi-frame file may get a different window in memory-saving mode, so for
        // those only the pixels and pixel fields are compared, not the whole block.
        bool bSameWindow; // memory-saving frames of a multi-frame file take frame 0's window
    };
    const QString multi = FixtureFile("series/multi");
    const QString sample = FixtureFile("series/sample/CBCT");
    const Case cases[] = {
        {"sample phantom", sample, QDir(sample).entryList(QDir::Files), true},
        {"multi-frame files", multi, {"MF1", "MF0"}, false},
        {"RGB files", FixtureFile("series/rgb"), {"C0", "C1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomDir tree;
        BuildTreeOfFiles(tree, c.folder, c.files);
        ASSERT_EQ(tree.GetPatients().size(), 1u);
        // First patient, first study, first series, marked as found.
        const SeriesIndex index{0, 0, 0, true};
        VolumeFixture normal;
        VolumeFixture saving;
        // Zero megabytes available forces the second fixture into memory-saving mode.
        saving.dAvailableMB = 0.0;
        ASSERT_TRUE(normal.Open(tree, index));
        ASSERT_TRUE(saving.Open(tree, index));
        ASSERT_FALSE(normal.volume.IsMemorySaving());
        ASSERT_TRUE(saving.volume.IsMemorySaving());
        ASSERT_EQ(normal.volume.GetFrameCount(), saving.volume.GetFrameCount());
        ASSERT_GT(normal.volume.GetFrameCount(), 0u);
        // After loading, a memory-saving series holds no decoded pixels.
        for (uint32_t p = 0; p < saving.volume.GetFrameCount(); ++p) {
            const MCFrame* pFrame = saving.volume.GetFrame(p);
            ASSERT_TRUE(pFrame->GetLayer());
            EXPECT_EQ(pFrame->GetLayer()->GetImage(), nullptr);
        }
        for (uint32_t f = 0; f < saving.volume.GetFileCount(); ++f) {
            const CDicomFile* pFile = saving.volume.GetFile(f);
            for (uint32_t i = 0; i < pFile->GetFrameImageCount(); ++i)
                EXPECT_EQ(pFile->PeekFrameImage(i), nullptr);
        }
        // In memory-saving mode GetFrameImage has to read and decode the frame; the result must
        // match the normal load's pixels byte for byte.
        for (uint32_t p = 0; p < normal.volume.GetFrameCount(); ++p) {
            const MCImage* pNormal = normal.volume.GetFrameImage(p);
            const MCImage* pSaving = saving.volume.GetFrameImage(p);
            // A non-empty normal frame is required, so the comparison cannot pass on two empty
            // byte arrays.
            ASSERT_FALSE(PixelBytes(pNormal).isEmpty()) << "position " << p;
            EXPECT_EQ(PixelBytes(pSaving), PixelBytes(pNormal)) << "position " << p;
            EXPECT_EQ(normal.volume.GetFrame(p)->GetWidth(), saving.volume.GetFrame(p)->GetWidth());
            EXPECT_EQ(normal.volume.GetFrame(p)->GetHeight(), saving.volume.GetFrame(p)->GetHeight());
            if (c.bSameWindow) {
                EXPECT_EQ(BlockBytes(pSaving), BlockBytes(pNormal)) << "position " << p;
                EXPECT_EQ(
                    normal.volume.GetFrame(p)->GetWindowLevel(), saving.volume.GetFrame(p)->GetWindowLevel());
            }
        }
    }
}

// A tree of the files of a folder with every file under its first series, as
// a DICOMDIR may list them (its records carry no image size).
void BuildOneSeriesOfFiles(CDicomDir& tree, const QString& folder)
{
    // Files are sorted by name. The tree is built from the first file only, and the others are
    // added as record images with sort key i and no record, so the tree knows no image size for
    // them.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    BuildTreeOfFiles(tree, folder, names.mid(0, 1));
    CDicomDirSeries& series = *tree.GetPatients()[0]->GetStudies()[0]->GetSeriesList()[0];
    for (qsizetype i = 1; i < names.size(); ++i)
        series.AddRecordImage(QDir(folder).filePath(names[i]), uint64_t(i), nullptr);
}

TEST(MCSeriesVolume, FramesDecodedAtLoadShareOneArenaPerSeries)
{
    struct Case {
        const char* name;
        QString folder;
        bool bMemorySaving;
        uint32_t frames;
    };
    const Case cases[] = {
        {"sample phantom", FixtureFile("series/sample/CBCT"), false, 12},
        {"files of different sizes", FixtureFile("series/sizes"), false, 4},
        {"RGB files", FixtureFile("series/rgb"), false, 2},
        {"memory-saving", FixtureFile("series/sizes"), true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomDir tree;
        BuildOneSeriesOfFiles(tree, c.folder);
        VolumeFixture f;
        f.dAvailableMB = c.bMemorySaving ? 0.0 : 1.0e6;
        ASSERT_TRUE(f.Open(tree, {0, 0, 0, true}));
        ASSERT_EQ(f.volume.GetFrameCount(), c.frames);
        // Frames decoded during a normal load all point to one shared arena; memory-saving frames,
        // decoded later, have none.
        const MCFrameArena* pArena = f.volume.GetFrameImage(0)->GetFrameArena();
        EXPECT_EQ(pArena == nullptr, c.bMemorySaving);
        for (uint32_t p = 0; p < f.volume.GetFrameCount(); ++p)
            EXPECT_EQ(f.volume.GetFrameImage(p)->GetFrameArena(), pArena) << "position " << p;
    }
    // The frames of different sizes hold their files' samples.
    for (const bool bMemorySaving : {false, true}) {
        SCOPED_TRACE(bMemorySaving ? "memory-saving" : "normal");
        CDicomDir tree;
        BuildOneSeriesOfFiles(tree, FixtureFile("series/sizes"));
        VolumeFixture f;
        f.dAvailableMB = bMemorySaving ? 0.0 : 1.0e6;
        ASSERT_TRUE(f.Open(tree, {0, 0, 0, true}));
        ASSERT_EQ(f.volume.GetFrameCount(), 4u);
        const int fileOf[] = {0, 1, 1, 2};
        const int frameOf[] = {0, 0, 1, 0};
        const int widths[] = {6, 20, 20, 8};
        for (uint32_t p = 0; p < 4; ++p) {
            const MCImage* pImage = f.volume.GetFrameImage(p);
            ASSERT_NE(pImage, nullptr);
            ASSERT_EQ(pImage->GetWidth(), widths[p]);
            const auto* pSamples = reinterpret_cast<const int16_t*>(pImage->GetPixels());
            for (int y = 0; y < pImage->GetHeight(); ++y)
                for (int x = 0; x < pImage->GetWidth(); ++x)
                    ASSERT_EQ(pSamples[y * pImage->GetWidth() + x],
                        1000 * fileOf[p] + 100 * frameOf[p] + 10 * y + x)
                        << "position " << p << " at " << x << ", " << y;
        }
    }
}

TEST(MCSeriesVolume, MultiFrameFilesGiveOneFrameEachInFileOrder)
{
    CDicomDir tree;
    // The files are given as MF1 then MF0; the load must put MF0 first because of Instance Number
    // order.
    BuildTreeOfFiles(tree, FixtureFile("series/multi"), {"MF1", "MF0"});
    VolumeFixture f;
    ASSERT_TRUE(f.Open(tree, {0, 0, 0, true}));
    ASSERT_EQ(f.volume.GetFileCount(), 2u);
    ASSERT_EQ(f.volume.GetFrameCount(), 5u);
    EXPECT_EQ(f.volume.GetFile(0)->GetFileName(), "MF0");
    // Pixel (0, 0) of frame k of the file with Instance Number i: 1000 i + 100 k - 2500.
    const int16_t expected[] = {-1500, -1400, -1300, -500, -400};
    for (uint32_t p = 0; p < 5; ++p) {
        const MCImage* pImage = f.volume.GetFrameImage(p);
        ASSERT_NE(pImage, nullptr);
        int16_t value;
        // memcpy reads the first 16-bit sample without assuming the pixel buffer is aligned for
        // int16_t.
        std::memcpy(&value, pImage->GetPixels(), 2);
        EXPECT_EQ(value, expected[p]) << "position " << p;
        // Positions 0 to 2 come from the first file and 3 to 4 from the second.
        EXPECT_EQ(f.volume.GetFileIndexOfPosition(p), p < 3 ? 0u : 1u);
    }
    // A multi-file series: Number of Frames of the merged header is the total.
    const CDicomTag* pFrames = f.volume.GetMergedHeader()->FindTag(0x0028, 0x0008);
    ASSERT_NE(pFrames, nullptr);
    EXPECT_EQ(pFrames->GetIntFromText(), 5);
}

TEST(MCSeriesVolume, SingleFileKeepsItsOwnHeader)
{
    CDicomDir tree;
    BuildTreeOfFiles(tree, FixtureFile("series/multi"), {"MF0"});
    VolumeFixture f;
    ASSERT_TRUE(f.Open(tree, {0, 0, 0, true}));
    // One file with three frames: the merged header is that file's own header, so it keeps its
    // Number of Frames and its SOP Instance UID.
    EXPECT_EQ(f.volume.GetFrameCount(), 3u);
    const CDicomTag* pFrames = f.volume.GetMergedHeader()->FindTag(0x0028, 0x0008);
    ASSERT_NE(pFrames, nullptr);
    EXPECT_EQ(pFrames->GetIntFromText(), 3);
    ASSERT_NE(f.volume.GetMergedHeader()->FindTag(0x0008, 0x0018), nullptr);
    // One file: the scale comes from Slice Thickness 2.0 over the row spacing 0.5.
    EXPECT_DOUBLE_EQ(f.volume.GetSliceScale(), 4.0);
}

TEST(MCSeriesVolume, MissingAndUnreadableFiles)
{
    const QString dir = Scratch("missing");
    filesets::CopyFolder(FixtureFile("series/sample"), dir);
    CDicomDir tree;
    // ScratchDir returns a path ending in a separator, so file names are appended directly.
    ASSERT_TRUE(LoadDicomdirTree(tree, dir + "DICOMDIR"));
    const SeriesIndex index{0, 0, 0, true};
    const int nImages = int(SeriesAt(tree, index)->GetImages().size());
    ASSERT_EQ(nImages, 12);

    // Two files deleted: the load goes on, counts every image in the progress
    // window, and reports the two.
    ASSERT_TRUE(QFile::remove(dir + "CBCT/IM000003"));
    ASSERT_TRUE(QFile::remove(dir + "CBCT/IM000007"));
    {
        VolumeFixture f;
        ASSERT_TRUE(f.Open(tree, index));
        EXPECT_EQ(f.volume.GetFrameCount(), 10u);
        // Messages end in four spaces, and the missing files are counted, not named.
        EXPECT_EQ(f.loads.m_messages, QStringList{"2 file(s) not found    "});
        EXPECT_EQ(f.loads.m_icons, std::vector<MPromptIcon>{MPromptIcon::Error});
        EXPECT_TRUE(f.prompt.m_messages.isEmpty());
        // The progress texts count all 12 listed images, the missing ones included.
        EXPECT_EQ(f.progress.m_texts.first(), "Opening file 0 from 12...");
        EXPECT_EQ(f.progress.m_texts.last(), "Opening file 11 from 12...");
        EXPECT_EQ(f.progress.m_texts.size(), 12);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // A file that is there but cannot be read is named with the reason, apart
    // from the files that are not there.
    const QString unreadable = "neither byte order fits the first element (at byte 0)";
    {
        QFile junk(dir + "CBCT/IM000005");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 300 bytes of 0x01 leave the file present but not a readable DICOM file.
        junk.write(QByteArray(300, '\x01'));
    }
    {
        VolumeFixture f;
        ASSERT_TRUE(f.Open(tree, index));
        // 12 listed, 2 missing and 1 unreadable leave 9 frames.
        EXPECT_EQ(f.volume.GetFrameCount(), 9u);
        EXPECT_EQ(f.loads.m_messages,
            QStringList{
                "2 file(s) not found    \n\n1 file(s) could not be read    \nCBCT/IM000005: " + unreadable});
    }
    // Every file there unreadable: the volume is cleared, and the message says
    // why rather than "not found".
    for (const QString& name : QDir(dir + "CBCT").entryList(QDir::Files)) {
        QFile junk(dir + "CBCT/" + name);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write(QByteArray(300, '\x01'));
    }
    {
        VolumeFixture f;
        EXPECT_FALSE(f.Open(tree, index));
        QString expected = "2 file(s) not found    \n\n10 file(s) could not be read    ";
        // Each unreadable file is named, every number from 1 to 12 except the deleted 3 and 7,
        // zero-padded to six digits.
        for (int i : {1, 2, 4, 5, 6, 8, 9, 10, 11, 12})
            expected += QStringLiteral("\nCBCT/IM%1: ").arg(i, 6, 10, QLatin1Char('0')) + unreadable;
        EXPECT_EQ(f.loads.m_messages, QStringList{expected});
        EXPECT_FALSE(f.volume.IsLoaded());
        // A load with nothing readable leaves the volume cleared and the progress window closed.
        EXPECT_EQ(f.volume.GetFileCount(), 0u);
        EXPECT_EQ(f.progress.m_calls.last(), "close");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// A file whose frames cannot be decoded (JPEG-LS here) does not load as a black
// frame in silence: the message names it with the reason, its frame says why,
// and a series none of whose frames decodes is not loaded at all.
TEST(MCSeriesVolume, UndecodableFilesAreNamedWithTheirReason)
{
    const QString dir = Scratch("undecodable");
    filesets::CopyFolder(FixtureFile("series/sample"), dir);
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, dir + "DICOMDIR"));
    const SeriesIndex index{0, 0, 0, true};
    const QString reason = "its transfer syntax is not supported (JPEG-LS Lossless)";
    // Converts one file in place to JPEG-LS with the dcmcjpls tool: it writes a .jls copy, then
    // the copy replaces the original.
    auto toJpegLs = [&](const QString& name) {
        const QString path = dir + "CBCT/" + name;
        RunTool("dcmcjpls", {path, path + ".jls"});
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(path + ".jls", path));
    };
    toJpegLs("IM000004");
    for (bool memorySaving : {false, true}) {
        SCOPED_TRACE(memorySaving ? "memory-saving" : "normal");
        VolumeFixture f;
        // SetMemorySaving selects the mode directly, whatever the memory figure says.
        f.volume.SetMemorySaving(memorySaving);
        ASSERT_TRUE(f.Open(tree, index));
        EXPECT_EQ(f.volume.IsMemorySaving(), memorySaving);
        // The undecodable file still gives its frame, so the count stays 12, and that frame
        // carries the decode reason.
        EXPECT_EQ(f.volume.GetFrameCount(), 12u);
        EXPECT_EQ(
            f.loads.m_messages, QStringList{"1 file(s) could not be decoded    \nCBCT/IM000004: " + reason});
        QStringList undecodable;
        for (uint32_t p = 0; p < f.volume.GetFrameCount(); ++p) {
            // Only an undecodable frame has a non-empty decode error.
            const QString error = f.volume.GetFrameDecodeError(p);
            if (!error.isEmpty())
                undecodable << f.volume.GetFrame(p)->GetFile()->GetFileName() + ": " + error;
        }
        EXPECT_EQ(undecodable, QStringList{"IM000004: " + reason});
    }

    // Converts the other eleven as well, so no frame of the series decodes.
    for (const QString& name : QDir(dir + "CBCT").entryList(QDir::Files)) {
        if (name != "IM000004")
            toJpegLs(name);
    }
    VolumeFixture f;
    EXPECT_FALSE(f.Open(tree, index));
    QString expected = "12 file(s) could not be decoded    ";
    // The message names the first ten files and counts the other two as "and 2 more".
    for (int i = 1; i <= 10; ++i)
        expected += QStringLiteral("\nCBCT/IM%1: ").arg(i, 6, 10, QLatin1Char('0')) + reason;
    EXPECT_EQ(f.loads.m_messages, QStringList{expected + "\nand 2 more"});
    EXPECT_FALSE(f.volume.IsLoaded());
    EXPECT_EQ(f.volume.GetFrameCount(), 0u);
}

TEST(MCSeriesVolume, NoExistingFileLeavesTheLoadedSeries)
{
    CDicomDir good;
    BuildTreeOfFiles(good, FixtureFile("series/multi"), {"MF1", "MF0"});
    const QString dir = Scratch("gone");
    filesets::CopyFolder(FixtureFile("series/multi"), dir);
    CDicomDir gone;
    BuildTreeOfFiles(gone, dir, {"MF1", "MF0"});
    // Both files are removed after the tree was built, so every image of the second tree is
    // missing.
    QFile::remove(dir + "MF0");
    QFile::remove(dir + "MF1");

    VolumeFixture f;
    ASSERT_TRUE(f.Open(good, {0, 0, 0, true}));
    // Opening the series with no existing file fails with one message and leaves the series loaded
    // before it in place.
    EXPECT_FALSE(f.Open(gone, {0, 0, 0, true}));
    EXPECT_EQ(f.loads.m_messages, QStringList{"DICOM File(s) not found"});
    EXPECT_TRUE(f.volume.IsLoaded());
    EXPECT_EQ(f.volume.GetFrameCount(), 5u);
    // A selection that names no series fails silently.
    EXPECT_FALSE(f.Open(good, {0, 0, 7, true}));
    EXPECT_EQ(f.loads.m_messages.size(), 1);
}

// The images of a DICOMDIR are opened as they were checked when it was read:
// a link inside the file set swapped afterwards for one that leads out (to a
// copy of another slice) is not followed, neither by the load in either mode
// nor by the later reads of memory-saving frames.
TEST(MCSeriesVolume, FileSetImagesAreReadOnlyInsideTheFileSet)
{
    const struct {
        const char* name;
        bool bMemorySaving;
        bool bFolderLink; // the series' folder is the link, else one file is
        bool bSwapAfterLoad;
        uint32_t nFilesLoaded;
    } cases[] = {
        {"file link", false, false, false, 11},
        {"file link, memory-saving", true, false, false, 11},
        {"folder link", false, true, false, 0},
        {"file link swapped after a memory-saving load", true, false, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array (&c - cases) keeps each case's scratch folders apart.
        const QString root = ScratchDir(QStringLiteral("fileset-swap-%1").arg(&c - cases));
        const QString outside = ScratchDir(QStringLiteral("fileset-swap-outside-%1").arg(&c - cases));
        filesets::CopyFolder(FixtureFile("series/sample"), root);
        // Every name in the outside folder holds a copy of IM000007, so a followed outward link
        // would load the wrong slice.
        for (const QString& name : QDir(root + "CBCT").entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(root + "CBCT/IM000007", outside + name));
        // Links that stay inside the file set while the DICOMDIR is read.
        if (c.bFolderLink) {
            ASSERT_TRUE(QDir().rename(root + "CBCT", root + "SLICES"));
            ASSERT_TRUE(QFile::link("SLICES", root + "CBCT"));
        } else {
            // One file is moved to KEEP and left as a relative link inside the file set.
            ASSERT_TRUE(QDir().mkpath(root + "KEEP"));
            ASSERT_TRUE(QFile::rename(root + "CBCT/IM000003", root + "KEEP/IM000003"));
            ASSERT_TRUE(QFile::link("../KEEP/IM000003", root + "CBCT/IM000003"));
        }
        CDicomDir tree;
        ASSERT_TRUE(LoadDicomdirTree(tree, root + "DICOMDIR"));
        const SeriesIndex index = FindSeries(tree, "CBCT");
        ASSERT_TRUE(index.found);
        ASSERT_EQ(SeriesAt(tree, index)->GetImages().size(), 12u);
        // Replaces the link with an absolute one leading out of the file set. chopped(1) drops the
        // outside folder's trailing separator, so the folder link points at the folder itself.
        const auto swap = [&] {
            const QString link = c.bFolderLink ? root + "CBCT" : root + "CBCT/IM000003";
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(c.bFolderLink ? outside.chopped(1) : outside + "IM000003", link));
        };
        // Except in the after-load case, the link is swapped before loading, so the load itself
        // must refuse the link.
        if (!c.bSwapAfterLoad)
            swap();

        VolumeFixture f;
        f.volume.SetMemorySaving(c.bMemorySaving);
        // The open succeeds when at least one file loads. With the folder swapped, all 12 files
        // lead out, so none loads.
        EXPECT_EQ(f.Open(tree, index), c.nFilesLoaded > 0);
        EXPECT_EQ(f.volume.GetFileCount(), c.nFilesLoaded);
        if (c.bSwapAfterLoad) {
            // After a memory-saving load the link is swapped. Only the frame of IM000003 must then
            // fail to read pixels; every other frame reads its own file.
            swap();
            for (uint32_t p = 0; p < f.volume.GetFrameCount(); ++p) {
                MCFrame* pFrame = f.volume.GetFrame(p);
                const bool bSwapped = pFrame->GetFile()->GetFilePath().endsWith("IM000003");
                EXPECT_EQ(pFrame->GetLayer()->GetPixels() == nullptr, bSwapped);
            }
        } else {
            EXPECT_EQ(f.loads.m_messages.size(), 1);
            // All 12 files are refused when the folder link leads out, and the message names
            // IM000001 first; otherwise only IM000003 is refused.
            const QString expected = c.bFolderLink ? "12 file(s) could not be read    \nCBCT/IM000001: "
                                                   : "1 file(s) could not be read    \nCBCT/IM000003: ";
            const QString message = f.loads.m_messages.value(0);
            EXPECT_TRUE(message.startsWith(expected + "the file leads out of its file set"))
                << message.toStdString();
        }
    }
}

// A series of 1000 files in a container with 300 MB left under its cgroup v1
// limit, on a host with plenty: memory-saving mode, and the user is told why.
TEST(MCSeriesVolume, AThousandFilesAgainstThreeHundredMegabytesLoadInMemorySavingMode)
{
    using namespace fakememory;
    QString root = ScratchDir("memory-container");
    // A fake cgroup v1 memory tree whose figures leave 300 MiB under a 1 GiB limit.
    PutV1(root, kGiB, kGiB - 300 * kMiB);
    // The trailing separator is dropped; the memory query takes the root without it.
    root.chop(1);
    const QString folder = FixtureFile("memory/series1000");
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 1000);
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, names);
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    // 320 x 320 16-bit frames: 5 bytes a pixel as the loader counts them.
    const uint64_t nEstimate = SeriesAt(tree, {0, 0, 0, true})->GetMemoryEstimate();
    // 1000 frames of 320 × 320 at 5 bytes a pixel: at least 512,000,000 bytes.
    EXPECT_GE(nEstimate, 1000u * 320 * 320 * 5);

    VolumeFixture f;
    // Reads the fake tree's figures and converts available bytes to MB (bytes / 1048576); an
    // unreadable figure gives nullopt.
    f.volume.SetMemoryQuery([root]() -> std::optional<double> {
        const std::optional<uint64_t> available = ReadMemoryFigures(root).available;
        return available ? std::optional<double>(double(*available) / 1048576.0) : std::nullopt;
    });
    ASSERT_TRUE(f.Open(tree, {0, 0, 0, true}));
    EXPECT_TRUE(f.volume.IsMemorySaving());
    EXPECT_EQ(f.volume.GetFrameCount(), 1000u);
    EXPECT_EQ(f.loads.m_messages,
        QStringList{
            QStringLiteral("The series needs about %1 MB of memory and 300 MB are available: its images "
                           "are read from their files when they are shown (memory-saving mode).    ")
                .arg((nEstimate + (1 << 20) - 1) >> 20)});
    EXPECT_EQ(f.loads.m_icons, std::vector<MPromptIcon>{MPromptIcon::Information});
    // The frames decode on demand: the last one holds its Instance Number.
    const MCImage* pLast = f.volume.GetFrameImage(999);
    ASSERT_NE(pLast, nullptr);
    uint16_t nSample = 0;
    std::memcpy(&nSample, pLast->GetPixels(), 2);
    EXPECT_EQ(nSample, 1000);
}

// The estimate of images without one (those of a DICOMDIR) is the largest
// known: a small first image does not hide large later ones.
TEST(MCSeriesVolume, ImagesWithoutAnEstimateTakeTheLargestKnown)
{
    const QString folder = FixtureFile("memory/estimate");
    // Reads one fixture file's header and returns the memory estimate taken from it.
    const auto estimateOf = [&](const QString& name) {
        CDicomHeader header;
        EXPECT_TRUE(ReadImageHeader(header, folder + "/" + name));
        return header.GetMemoryEstimate();
    };
    const uint64_t nSmall = estimateOf("A");
    const uint64_t nLarge = std::max(estimateOf("B"), estimateOf("C"));
    // B or C must be over a hundred times larger than A, so taking the wrong image's estimate
    // would change the total clearly.
    ASSERT_GT(nLarge, 100 * nSmall);
    struct Case {
        const char* name;
        QStringList files; // in the series' order; "gone" is not there
        uint64_t nKnown; // the estimate the tree has for the first image (0: none)
        uint64_t nExpected;
    } cases[] = {
        {"small first", {"A", "B", "C"}, 0, 3 * std::max(nSmall, estimateOf("C"))},
        {"small last", {"C", "B", "A"}, 0, 3 * std::max(nSmall, estimateOf("C"))},
        {"first one gone", {"gone", "A", "C"}, 0, 3 * std::max(nSmall, estimateOf("C"))},
        {"all alike", {"B", "B", "B"}, 0, 3 * estimateOf("B")},
        {"one known", {"A", "A", "A"}, 5 * nLarge, 5 * nLarge + 2 * 5 * nLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomDir tree;
        BuildTreeOfFiles(tree, folder, {"A"});
        CDicomDirSeries& series = *SeriesAt(tree, {0, 0, 0, true});
        series.Clear();
        // Every image is added with sort key 0 and no record, so none carries an estimate from the
        // tree.
        for (const QString& name : c.files)
            series.AddRecordImage(folder + "/" + name, 0, nullptr);
        // An estimate of 0 means the image has none.
        series.GetImages()[0]->SetMemoryEstimate(c.nKnown);
        // The series estimate is reset, so ComputeMemoryEstimate must work it out from the images.
        series.SetMemoryEstimate(0);
        series.ComputeMemoryEstimate();
        EXPECT_EQ(series.GetMemoryEstimate(), c.nExpected);
    }
}

TEST(MCSeriesVolume, SeriesWithoutPixelDataIsReportedAndLeftEmpty)
{
    // TINY_ALPHA: 50 readable files without any pixel data.
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("TINY_ALPHA/DICOMDIR")));
    VolumeFixture f;
    EXPECT_FALSE(f.Open(tree, {0, 0, 0, true}));
    // The files can be read but none holds pixels: one fixed message, and the volume stays empty.
    EXPECT_EQ(f.loads.m_messages, QStringList{kMsgNoImages});
    EXPECT_FALSE(f.volume.IsLoaded());
    EXPECT_EQ(f.volume.GetFileCount(), 0u);
    EXPECT_EQ(f.volume.GetFrameCount(), 0u);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------------------
// Ordering and geometry rules on files built in memory

namespace {

// Builds a tag holding the text as its value and sets it on the file.
void SetText(CDicomFile& file, uint16_t nGroup, uint16_t nElement, const QByteArray& text)
{
    CDicomTag tag;
    tag.SetValue(nGroup, nElement, size_t(text.size()), text.constData());
    file.SetTag(&tag);
}

// Files named f0, f1, ... with the given Instance Number texts (null: none).
void AddFiles(MCSeriesVolume& volume, const std::vector<const char*>& numbers)
{
    for (size_t i = 0; i < numbers.size(); ++i) {
        auto pFile = std::make_unique<CDicomFile>();
        pFile->SetFilePath(QStringLiteral("/tmp/f%1").arg(i));
        if (numbers[i] != nullptr)
            SetText(*pFile, 0x0020, 0x0013, numbers[i]);
        volume.AppendFile(std::move(pFile));
    }
}

} // namespace

TEST(MCSeriesVolume, SortByInstanceNumberRules)
{
    struct Case {
        const char* name;
        std::vector<const char*> numbers;
        QStringList order;
    };
    // Blanks and signs are read as numbers, and text reads as 0. Equal numbers are not kept in a
    // fixed order. A single blank or missing number leaves the whole order as it was, even when
    // other files have numbers.
    const Case cases[] = {
        {"plain", {"3", "1", "2"}, {"f1", "f2", "f0"}},
        {"blanks around and a sign", {" 12 ", "3", "-1"}, {"f2", "f1", "f0"}},
        {"text sorts as 0", {"abc", "2", "1"}, {"f0", "f2", "f1"}},
        {"equal numbers may change places", {"2", "2", "1"}, {"f2", "f1", "f0"}},
        {"a blank number keeps the order", {"3", " ", "1"}, {"f0", "f1", "f2"}},
        {"a missing number keeps the order", {"3", nullptr, "1"}, {"f0", "f1", "f2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCSeriesVolume volume;
        AddFiles(volume, c.numbers);
        volume.SortByInstanceNumber();
        EXPECT_EQ(LoadedFileNames(volume), c.order);
    }
}

namespace {

// A file holding the elements "GGGGEEEE=value" in the order given, unsorted and
// repeats kept.
std::unique_ptr<CDicomFile> FileWithElements(const std::vector<const char*>& elements)
{
    // Each entry reads "GGGGEEEE=value": eight hex digits give group and element, and the value
    // starts after '='. For example, "00100010=PAT" becomes group 0x0010, element 0x0010, value
    // "PAT". AddTag keeps the given order and any repeats.
    auto pFile = std::make_unique<CDicomFile>();
    for (const char* pszElement : elements) {
        const QByteArray text(pszElement);
        const uint32_t nTag = text.left(8).toUInt(nullptr, 16);
        const QByteArray value = text.mid(9);
        auto pTag = std::make_unique<CDicomTag>();
        pTag->SetValue(uint16_t(nTag >> 16), uint16_t(nTag), size_t(value.size()), value.constData());
        pFile->AddTag(std::move(pTag));
    }
    return pFile;
}

// Values are trimmed so padding spaces do not affect the comparison.
QStringList ElementList(const CDicomHeader& header)
{
    QStringList elements;
    for (const auto& pTag : header.GetTags()) {
        const QByteArray value(reinterpret_cast<const char*>(pTag->GetValueBytes()), pTag->GetLength());
        elements << QStringLiteral("%1%2=")
                        .arg(pTag->GetGroup(), 4, 16, QLatin1Char('0'))
                        .arg(pTag->GetElement(), 4, 16, QLatin1Char('0'))
                        .toUpper()
                + QString::fromLatin1(value.trimmed());
    }
    return elements;
}

} // namespace

TEST(MCSeriesVolume, MergedHeaderKeepsTheFirstFilesElementsThatEveryFileHoldsEqual)
{
    // The files' elements as stored; what is left of the first file's. Another
    // file's element of a tag is its first one; an element of the first file
    // found unequal removes the first element of its tag.
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> files;
        QStringList merged;
    };
    const std::vector<const char*> kPatient = {"00080070=ACME", "00100010=PAT", "00200013=1"};
    const Case cases[] = {
        {"rising lists: a differing and a missing element go",
            {{"00080050=A1", "00080070=ACME", "00100010=PAT", "00200013=1"},
                {"00080050=A2", "00080070=ACME", "00181030=SCAN", "00200013=1"},
                {"00080008=ORIGINAL", "00080050=A3", "00080070=ACME", "00100010=PAT", "00200013=1"}},
            {"00080070=ACME", "00200013=1"}},
        {"another file out of order",
            {{"00080070=ACME", "00100010=PAT", "00200013=1"},
                {"00200013=1", "00080070=ACME", "00100010=DOE"}},
            {"00080070=ACME", "00200013=1"}},
        {"another file repeating a tag, the first unequal",
            {{"00080070=ACME", "00100010=PAT"}, {"00080070=ACME", "00100010=DOE", "00100010=PAT"}},
            {"00080070=ACME"}},
        {"another file repeating a tag, the first equal",
            {{"00080070=ACME", "00100010=PAT"}, {"00080070=ACME", "00100010=PAT", "00100010=DOE"}},
            {"00080070=ACME", "00100010=PAT"}},
        {"the first file out of order",
            {{"00200013=1", "00080070=ACME", "00100010=PAT"},
                {"00080070=ACME", "00100010=PAT", "00200013=2"}},
            {"00080070=ACME", "00100010=PAT"}},
        {"the first file repeating a tag",
            {{"00080070=ACME", "00100010=PAT", "00100010=DOE"}, {"00080070=ACME", "00100010=PAT"}},
            {"00080070=ACME", "00100010=DOE"}},
        {"rising, out of order and rising again",
            {{"00080060=CT", "00080070=ACME", "00100010=PAT", "00100020=7", "00200013=1"},
                {"00080060=CT", "00080070=ACME", "00100010=PAT", "00200013=1"},
                {"00200013=1", "00100010=PAT", "00080070=XYZ", "00080060=CT"},
                {"00080060=CT", "00080070=ACME", "00100010=DOE", "00200013=1"}},
            {"00080060=CT", "00200013=1"}},
        {"only the last of five files differs",
            {kPatient, kPatient, kPatient, kPatient, {"00080070=ACME", "00100010=DOE", "00200013=1"}},
            {"00080070=ACME", "00200013=1"}},
    };
    // The same on the calling thread and split into runs over workers.
    MCWorkerPool twoWorkers(2);
    MCWorkerPool threeWorkers(3);
    for (MCWorkerPool* pWorkers : {static_cast<MCWorkerPool*>(nullptr), &twoWorkers, &threeWorkers}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(pWorkers ? pWorkers->GetThreadCount() : 0);
            std::vector<std::unique_ptr<CDicomFile>> files;
            for (const auto& elements : c.files)
                files.push_back(FileWithElements(elements));
            // The merge starts from a copy of the first file and removes from it every element
            // some other file does not hold equally.
            CDicomFile merged(files[0].get());
            merged.SetHasGroupLengths(false); // no group length elements to keep up
            RemoveTagsNotShared(merged, files, pWorkers);
            EXPECT_EQ(ElementList(merged), c.merged);
        }
    }
}

TEST(MCSeriesVolume, SliceSpacingFromSliceLocationOrImagePosition)
{
    struct Case {
        const char* name;
        std::vector<const char*> locations; // per file; null: none
        std::vector<const char*> positions;
        bool result;
        double spacing;
    };
    // Slice Locations give (first - last) / (n - 1); a file without one is still counted. The
    // middle position of the "positions" case is not used: the distance from first to last
    // position, 2.5, is split over 2 steps. Positions are used when not every file has a Slice
    // Location, and a missing number counts as 0, so "0\4" lies 4 from the origin.
    const Case cases[] = {
        {"Slice Locations", {"10.5", nullptr, "-9.5"}, {}, true, 10.0},
        {"two files", {"10.5 ", "-9.5"}, {}, true, 20.0},
        {"equal Slice Locations ignore the positions", {"5", "5"}, {"0\\0\\0", "0\\0\\9"}, false, 0.0},
        {"positions without Slice Location", {nullptr, nullptr, nullptr}, {"0\\0\\0", "1\\1\\1", "0\\0\\2.5"},
            true, 1.25},
        {"Slice Location on the first file only", {"7", nullptr}, {"0\\0\\0", "3\\4\\0"}, true, 5.0},
        {"positions with missing numbers", {nullptr, nullptr}, {"0\\0\\0", "0\\4"}, true, 4.0},
        {"nothing", {nullptr, nullptr}, {}, false, 0.0},
        {"one file", {"3"}, {}, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCSeriesVolume volume;
        // Files without Instance Numbers; each case sets its own Slice Locations and positions.
        AddFiles(volume, std::vector<const char*>(c.locations.size(), nullptr));
        for (size_t i = 0; i < c.locations.size(); ++i) {
            if (c.locations[i])
                SetText(*volume.GetFile(uint32_t(i)), 0x0020, 0x1041, c.locations[i]);
            if (i < c.positions.size())
                SetText(*volume.GetFile(uint32_t(i)), 0x0020, 0x0032, c.positions[i]);
        }
        double dSpacing = -1.0;
        EXPECT_EQ(volume.GetSliceSpacing(dSpacing), c.result);
        if (c.result)
            EXPECT_NEAR(dSpacing, c.spacing, 1e-6);
        else
            EXPECT_TRUE(dSpacing == -1.0 || dSpacing == 0.0);
    }
}

TEST(MCSeriesVolume, SliceScaleNeedsAPixelSpacingAndANonZeroStep)
{
    struct Case {
        const char* name;
        const char* spacing; // Pixel Spacing; null: none
        const char* thickness;
        std::vector<const char*> locations;
        double scale;
    };
    // Scale is the slice step over the smaller of the two pixel spacings, e.g. 4 / 0.25 = 16 in
    // either order. Equal locations fall back to Slice Thickness (3 / 0.5 = 6). A zero or missing
    // step, no Pixel Spacing, or a first Pixel Spacing value of 0 or below gives 1.
    const Case cases[] = {
        {"slice spacing over the finer spacing (columns)", "0.5\\0.25", "9", {"0", "4"}, 16.0},
        {"slice spacing over the finer spacing (rows)", "0.25\\0.5", "9", {"0", "4"}, 16.0},
        {"no pixel spacing", nullptr, "9", {"0", "4"}, 1.0},
        {"thickness when the locations are equal", "0.5\\0.5", "3", {"2", "2"}, 6.0},
        {"a zero thickness gives 1", "0.5\\0.5", "0", {"2", "2"}, 1.0},
        {"no step at all gives 1", "0.5\\0.5", nullptr, {"2", "2"}, 1.0},
        {"a row spacing of 0 is none", "0\\0.5", "3", {"2", "2"}, 1.0},
        {"a negative row spacing is none", "-0.5\\0.5", "3", {"2", "2"}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MCSeriesVolume volume;
        AddFiles(volume, std::vector<const char*>(c.locations.size(), nullptr));
        for (size_t i = 0; i < c.locations.size(); ++i) {
            SetText(*volume.GetFile(uint32_t(i)), 0x0020, 0x1041, c.locations[i]);
            if (c.spacing)
                SetText(*volume.GetFile(uint32_t(i)), 0x0028, 0x0030, c.spacing);
            if (c.thickness)
                SetText(*volume.GetFile(uint32_t(i)), 0x0018, 0x0050, c.thickness);
        }
        // A merged header copied from the first file is set before the scale is read.
        volume.SetMergedHeader(std::make_unique<CDicomFile>(volume.GetFile(0)));
        EXPECT_DOUBLE_EQ(volume.GetSliceScale(), c.scale);
    }
}
