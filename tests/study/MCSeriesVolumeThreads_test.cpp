// The series load on its workers against the load one file after the other:
// the frames (raw blocks byte by byte, windows), their display order, the files,
// the merged header, the messages and the progress window's calls must be the
// same with 1 and 8 workers, in both load modes, on the coordinate ramp, the
// phantom, a series of multi-frame files and JPEG lossless and JPEG 2000
// copies of the phantom; also when files of the series are missing or
// unreadable. Runs under ThreadSanitizer with the "tsan" preset.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/CDicomFile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/GrayTable.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImageConvert.h"
#include "study/CFileNames.h"
#include "support/MemoryLimit.h"
#include "tests/dicom/DicomBytes.h"
#include "tests/study/DocTestSupport.h"

using namespace doctest;

namespace {

// What one load left behind.
struct LoadRecord {
    bool bLoaded = false;
    bool bMemorySaving = false;
    QStringList messages;
    QStringList progress;
    QStringList files;
    QStringList fileStates;
    std::vector<int32_t> order;
    std::vector<QByteArray> frames;
    std::vector<int32_t> heights; // of the frames' images (0: none)
    QByteArray merged;

    bool operator==(const LoadRecord&) const = default;
};

QByteArray BlockBytes(const MCImage* image)
{
    if (image == nullptr || image->GetRawImage() == nullptr)
        return "none";
    return QByteArray(reinterpret_cast<const char*>(image->GetRawImage()), qsizetype(image->GetSize()))
        + QByteArray::number(image->GetColorMap());
}

QByteArray HeaderBytes(const CDicomHeader& header)
{
    QByteArray bytes;
    for (const auto& pTag : header.GetTags()) {
        bytes += QByteArray::number(pTag->GetGroup()) + "," + QByteArray::number(pTag->GetElement()) + " "
            + pTag->GetVR().toLatin1() + " " + QByteArray::number(qulonglong(pTag->GetChildCount())) + ":";
        if (pTag->GetValueBytes() != nullptr)
            bytes += QByteArray(
                reinterpret_cast<const char*>(pTag->GetValueBytes()), qsizetype(pTag->GetLength()));
        bytes += "\n";
    }
    return bytes;
}

// What the frames built at load leave in their file: its range, window and
// the reason a frame has no image.
QString FileState(const CDicomFile& file)
{
    QString state = QStringLiteral("%1..%2").arg(file.GetFileMin()).arg(file.GetFileMax());
    for (int w = kWindowCenter; w <= kWindowHighestWidth; ++w)
        state += QStringLiteral(" %1").arg(file.GetWindowValue(WindowIndex(w)));
    return state + QStringLiteral(" ") + file.GetFrameError();
}

// One load into fx (what it said and showed since the last load).
LoadRecord LoadInto(DocFixture& fx, const QString& folder, const QStringList& names)
{
    LoadRecord record;
    fx.prompt.m_messages.clear();
    fx.loads.m_messages.clear();
    fx.progress.m_calls.clear();
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, names);
    if (tree.GetPatients().empty())
        return record;
    record.bLoaded = fx.loads.Note(fx.doc.LoadSeries(std::move(tree), 0, 0, 0)).IsLoaded();
    MCSeriesVolume& series = fx.doc.GetSeries();
    record.bMemorySaving = series.IsMemorySaving();
    record.messages = fx.loads.m_messages + fx.prompt.m_messages;
    record.progress = fx.progress.m_calls;
    for (uint32_t i = 0; i < series.GetFileCount(); ++i) {
        record.files << QFileInfo(series.GetFile(i)->GetFilePath()).fileName();
        record.fileStates << FileState(*series.GetFile(i));
    }
    for (uint32_t p = 0; p < series.GetFrameCount(); ++p) {
        record.order.push_back(series.GetFrameOrder()[p].m_nFrameIndex);
        // Frames of memory-saving mode are decoded here, on first request.
        const MCFrame* frame = series.GetFrame(p);
        const MCWindowLevel& w = frame->GetWindowLevel();
        const MCImage* image = series.GetFrameImage(p);
        record.heights.push_back(
            image != nullptr && image->GetRawImage() != nullptr ? image->GetHeight() : 0);
        record.frames.push_back(BlockBytes(image) + QByteArray::number(w.m_nCenter) + "/"
            + QByteArray::number(w.m_nWidth) + "/" + QByteArray::number(w.m_nHighestCenter) + "/"
            + QByteArray::number(w.m_nHighestWidth));
    }
    if (series.GetMergedHeader())
        record.merged = HeaderBytes(*series.GetMergedHeader());
    return record;
}

LoadRecord Load(const QString& folder, const QStringList& names, int nWorkers, bool bMemorySaving)
{
    DocFixture fx;
    fx.doc.GetSeries().SetMemorySaving(bMemorySaving);
    fx.view.m_bBuildVolume = false;
    fx.doc.GetSeries().SetLoadWorkers(nWorkers);
    return LoadInto(fx, folder, names);
}

void ExpectSameLoads(const LoadRecord& serial, const LoadRecord& parallel)
{
    EXPECT_EQ(parallel.bLoaded, serial.bLoaded);
    EXPECT_EQ(parallel.bMemorySaving, serial.bMemorySaving);
    EXPECT_EQ(parallel.messages, serial.messages);
    EXPECT_EQ(parallel.progress, serial.progress);
    EXPECT_EQ(parallel.files, serial.files);
    EXPECT_EQ(parallel.fileStates, serial.fileStates);
    EXPECT_EQ(parallel.order, serial.order);
    ASSERT_EQ(parallel.frames.size(), serial.frames.size());
    for (size_t p = 0; p < serial.frames.size(); ++p)
        EXPECT_TRUE(parallel.frames[p] == serial.frames[p]) << "display position " << p;
    EXPECT_TRUE(parallel.merged == serial.merged);
}

struct SeriesCase {
    const char* name;
    const char* folder; // below the fixtures
    uint32_t frames;
    bool bMemorySaving;
};

class MCSeriesVolumeThreads : public testing::TestWithParam<SeriesCase> { };

TEST_P(MCSeriesVolumeThreads, EightWorkersLoadWhatOneLoads)
{
    const SeriesCase& c = GetParam();
    const QString folder = halvora::test::FixtureFile(QString::fromLatin1(c.folder));
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << c.folder;
    const LoadRecord serial = Load(folder, names, 1, c.bMemorySaving);
    ASSERT_TRUE(serial.bLoaded);
    ASSERT_EQ(serial.frames.size(), c.frames);
    EXPECT_TRUE(serial.messages.isEmpty()) << serial.messages.join('|').toStdString();
    EXPECT_EQ(serial.progress.size(), 3 + 3 * names.size()); // open, range, steps, close
    for (const QByteArray& frame : serial.frames)
        ASSERT_FALSE(frame.startsWith("none"));
    ExpectSameLoads(serial, Load(folder, names, 8, c.bMemorySaving));
}

// The workers started and prepared before the first load are kept for the
// next loads, and started again when their number changes: every load of the
// same series gives what one worker alone gives.
TEST(MCSeriesVolumeFileThreads, KeptWorkersLoadAgainWhatOneWorkerLoads)
{
    const QString folder = halvora::test::FixtureFile(QStringLiteral("loadseries/phantom/CBCT"));
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    const LoadRecord serial = Load(folder, names, 1, false);
    ASSERT_TRUE(serial.bLoaded);
    DocFixture fx;
    fx.view.m_bBuildVolume = false;
    fx.doc.GetSeries().SetLoadWorkers(4);
    fx.doc.GetSeries().PrepareLoadWorkers();
    for (int nWorkers : {4, 4, 3, 1}) {
        SCOPED_TRACE(nWorkers);
        fx.doc.GetSeries().SetLoadWorkers(nWorkers);
        ExpectSameLoads(serial, LoadInto(fx, folder, names));
    }
}

INSTANTIATE_TEST_SUITE_P(Series, MCSeriesVolumeThreads,
    testing::Values(SeriesCase{"Ramp", "reformat/gray16", 16, false},
        SeriesCase{"RampMemorySaving", "reformat/gray16", 16, true},
        SeriesCase{"Phantom", "loadseries/phantom/CBCT", 16, false},
        SeriesCase{"PhantomMemorySaving", "loadseries/phantom/CBCT", 16, true},
        SeriesCase{"MultiFrame", "series/multi", 5, false},
        SeriesCase{"MultiFrameMemorySaving", "series/multi", 5, true},
        SeriesCase{"JpegLossless", "loadseries/jpeg-lossless", 16, false},
        SeriesCase{"JpegLosslessMemorySaving", "loadseries/jpeg-lossless", 16, true},
        SeriesCase{"Jpeg2000", "loadseries/j2k", 16, false},
        SeriesCase{"Jpeg2000MemorySaving", "loadseries/j2k", 16, true}),
    [](const testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

// The lossless copies hold the phantom's samples: on the workers they decode
// to the very frames (blocks and windows) of the native series.
TEST(MCSeriesVolumeFileThreads, LosslessCopiesLoadToTheNativeFrames)
{
    auto load = [](const char* folder) {
        const QString path = halvora::test::FixtureFile(QString::fromLatin1(folder));
        return Load(path, QDir(path).entryList(QDir::Files, QDir::Name), 8, false);
    };
    const LoadRecord native = load("loadseries/phantom/CBCT");
    ASSERT_EQ(native.frames.size(), 16u);
    for (const char* copy : {"loadseries/jpeg-lossless", "loadseries/j2k"}) {
        const LoadRecord decoded = load(copy);
        ASSERT_EQ(decoded.frames.size(), native.frames.size()) << copy;
        for (size_t p = 0; p < native.frames.size(); ++p)
            EXPECT_TRUE(decoded.frames[p] == native.frames[p]) << copy << ", display position " << p;
    }
}

// The tree lists files that are gone or no longer DICOM by the time the
// series is opened: both loads skip them and report them alike, the first as
// not found, the second by name with its reason.
TEST(MCSeriesVolumeFileThreads, MissingAndUnreadableFilesAreReportedAsOneAfterTheOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = halvora::test::FixtureFile("loadseries/phantom/CBCT");
    const QStringList names = QDir(source).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 16);
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(QDir(source).filePath(name), dir.filePath(name)));
    DocFixture fx; // the tree is built while every file is good
    CDicomDir tree;
    BuildTreeOfFiles(tree, dir.path(), names);
    ASSERT_EQ(tree.GetPatients().size(), 1u);
    QFile unreadable(dir.filePath(names[7]));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly | QIODevice::Truncate));
    unreadable.write("no DICOM here");
    unreadable.close();
    ASSERT_TRUE(QFile::remove(dir.filePath(names[11])));

    std::vector<LoadRecord> records;
    for (int nWorkers : {1, 8}) {
        LoadRecord record;
        DocFixture load;
        load.view.m_bBuildVolume = false;
        load.doc.GetSeries().SetLoadWorkers(nWorkers);
        record.bLoaded = load.loads.Note(LoadSeriesCopy(load.doc, tree, 0, 0, 0)).IsLoaded();
        record.messages = load.loads.m_messages + load.prompt.m_messages;
        record.progress = load.progress.m_calls;
        for (uint32_t i = 0; i < load.doc.GetSeries().GetFileCount(); ++i)
            record.files << QFileInfo(load.doc.GetSeries().GetFile(i)->GetFilePath()).fileName();
        for (uint32_t p = 0; p < load.doc.GetSeries().GetFrameCount(); ++p)
            record.frames.push_back(BlockBytes(load.doc.GetSeries().GetFrameImage(p)));
        records.push_back(record);
    }
    EXPECT_TRUE(records[0].bLoaded);
    // The file that is gone is not found; the one that is no DICOM is named.
    EXPECT_EQ(records[0].messages,
        QStringList{"1 file(s) not found    \n\n1 file(s) could not be read    \n" + dir.filePath(names[7])
            + ": neither byte order fits the first element (at byte 0)"});
    EXPECT_EQ(records[0].files.size(), 14);
    EXPECT_FALSE(records[0].files.contains(names[7]));
    ExpectSameLoads(records[0], records[1]);
}

// A progress step that runs out of memory (its text, its repaint) while the
// workers read: the load waits for them, fails with the memory message and
// leaves nothing loaded; the progress window is gone.
TEST(MCSeriesVolumeFileThreads, AProgressStepOutOfMemoryFailsTheLoadOnceTheWorkersAreDone)
{
    const QString folder = halvora::test::FixtureFile("loadseries/phantom/CBCT");
    for (int nWorkers : {1, 8}) {
        DocFixture fx;
        fx.view.m_bBuildVolume = false;
        fx.doc.GetSeries().SetLoadWorkers(nWorkers);
        fx.progress.m_onPump = [&fx] {
            if (fx.progress.m_nPumps == 3)
                throw std::bad_alloc();
        };
        CDicomDir tree;
        BuildTreeOfFiles(tree, folder, QDir(folder).entryList(QDir::Files, QDir::Name));
        ASSERT_EQ(tree.GetPatients().size(), 1u);
        EXPECT_FALSE(fx.loads.Note(fx.doc.LoadSeries(std::move(tree), 0, 0, 0))) << nWorkers;
        EXPECT_EQ(fx.loads.m_messages, QStringList{"Memory allocation error    "}) << nWorkers;
        EXPECT_EQ(fx.doc.GetSeries().GetFileCount(), 0u);
        EXPECT_EQ(fx.doc.GetSeries().GetFrameCount(), 0u);
        EXPECT_FALSE(fx.doc.GetSeries().IsLoading());
        EXPECT_EQ(fx.progress.m_calls.count("open"), fx.progress.m_calls.count("close"));
    }
}

// Files of 18 MiB decoded each on the workers, with 40 MiB for decoding: a
// file holds its frames against the memory while it decodes them, so the
// checks of the others count them (never more than two at a time), and every
// file still loads, as one after the other.
std::atomic<uint64_t> g_nMostReserved{0};

std::optional<uint64_t> FortyMebibytesNotingTheReservations()
{
    const uint64_t nReserved = GetReservedDecodeBytes();
    for (uint64_t nMost = g_nMostReserved;
         nReserved > nMost && !g_nMostReserved.compare_exchange_weak(nMost, nReserved);) { }
    return uint64_t(40) << 20;
}

TEST(MCSeriesVolumeFileThreads, FilesBeingDecodedAreHeldAgainstTheMemory)
{
    const QString folder = halvora::test::FixtureFile("memory/big");
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 6);
    const uint64_t nFile = uint64_t(3072) * 3072 * 2;
    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&FortyMebibytesNotingTheReservations);
    for (int nWorkers : {1, 8}) {
        SCOPED_TRACE(nWorkers);
        g_nMostReserved = 0;
        DocFixture fx;
        fx.view.m_bBuildVolume = false;
        fx.doc.GetSeries().SetLoadWorkers(nWorkers);
        CDicomDir tree;
        BuildTreeOfFiles(tree, folder, names);
        ASSERT_TRUE(fx.loads.Note(fx.doc.LoadSeries(std::move(tree), 0, 0, 0)));
        EXPECT_TRUE(fx.loads.m_messages.isEmpty()) << fx.loads.m_messages.join('|').toStdString();
        ASSERT_EQ(fx.doc.GetSeries().GetFrameCount(), 6u);
        // IMGi holds 1000 + 100 i everywhere (as pydicom reads it).
        for (uint32_t i = 0; i < fx.doc.GetSeries().GetFileCount(); ++i) {
            CDicomFile* pFile = fx.doc.GetSeries().GetFile(i);
            const int nImage = QFileInfo(pFile->GetFilePath()).fileName().mid(3).toInt();
            const MCImage* pImage = pFile->GetFrameImage(0);
            ASSERT_NE(pImage, nullptr);
            uint16_t nSample = 0;
            std::memcpy(&nSample, pImage->GetPixels() + nFile - 2, 2);
            EXPECT_EQ(nSample, 1000 + 100 * nImage);
        }
        EXPECT_GE(g_nMostReserved.load(), nFile);
        EXPECT_LE(g_nMostReserved.load(), 2 * nFile);
    }
    SetDecodeMemoryQuery(previous);
}

// A figure of 100 MB, and a query that throws once on the loading thread
// from 300 ms on (memory too short to read /proc), when that thread waits.
std::atomic<uint64_t> g_nFigureMiB{100};
std::atomic<std::thread::id> g_throwingThread;
std::atomic<std::chrono::steady_clock::rep> g_nThrowFrom{0};
std::atomic<bool> g_bThrown{false};

std::optional<uint64_t> FigureThrowingOnceWhileWaiting()
{
    if (std::this_thread::get_id() == g_throwingThread.load()
        && std::chrono::steady_clock::now().time_since_epoch().count() >= g_nThrowFrom.load()
        && !g_bThrown.exchange(true))
        throw std::bad_alloc();
    return g_nFigureMiB.load() << 20;
}

// Another thread holds 80 of 100 MB for its frames; a series of one file of
// 100 frames of 512 x 512 x 16 bits waits for them, and its memory query
// throws while it waits. That load ends with the file refused for memory
// (and no thread left waiting); once the other thread is done and memory is
// there, the same series loads every frame.
TEST(MCSeriesVolumeFileThreads, ALoadAfterAMemoryQueryThatThrewCompletes)
{
    constexpr int kSize = 512;
    constexpr int kFrames = 100;
    const QString folder = halvora::test::ScratchDir("threads-query-throws");
    DicomBytes d = DicomBytes::Part10("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.9.7433.84.9.1").Text(0x0008, 0x0060, "CS", "OT");
    d.Text(0x0010, 0x0020, "LO", "84").Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.9.7433.84.9.2");
    d.Text(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7433.84.9.3");
    d.US(0x0028, 0x0002, 1).Text(0x0028, 0x0004, "CS", "MONOCHROME2").Text(0x0028, 0x0008, "IS", "100");
    d.US(0x0028, 0x0010, kSize).US(0x0028, 0x0011, kSize);
    d.US(0x0028, 0x0100, 16).US(0x0028, 0x0101, 16).US(0x0028, 0x0102, 15);
    d.Header(0x7FE0, 0x0010, "OW", uint32_t(kFrames) * kSize * kSize * 2)
        .Raw(QByteArray("\x34\x12", 2).repeated(kFrames * kSize * kSize));
    QFile out(folder + "MULTI");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(d.Bytes());
    out.close();

    const MDecodeMemoryQuery previous = SetDecodeMemoryQuery(&FigureThrowingOnceWhileWaiting);
    g_nFigureMiB = 100;
    std::atomic<bool> bHeld{false}, bRelease{false};
    std::thread holder([&] {
        MDecodeReservation frames;
        EXPECT_TRUE(FitsDecodeBudget(40, 2 << 20, nullptr, &frames));
        bHeld = true;
        while (!bRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!bHeld)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DocFixture fx;
    fx.view.m_bBuildVolume = false;
    fx.doc.GetSeries().SetLoadWorkers(1); // the file is read on this thread
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, {"MULTI"});
    g_bThrown = false;
    g_throwingThread = std::this_thread::get_id();
    g_nThrowFrom
        = (std::chrono::steady_clock::now() + std::chrono::milliseconds(300)).time_since_epoch().count();
    EXPECT_FALSE(fx.loads.Note(LoadSeriesCopy(fx.doc, tree, 0, 0, 0)));
    g_throwingThread = std::thread::id();
    EXPECT_TRUE(g_bThrown.load());
    ASSERT_EQ(fx.loads.m_messages.size(), 1);
    EXPECT_TRUE(fx.loads.m_messages[0].endsWith("MULTI: 100 frame(s) of 1 MB need 50 MB, 0 MB are available"))
        << fx.loads.m_messages[0].toStdString();

    bRelease = true;
    holder.join();
    EXPECT_EQ(GetReservedDecodeBytes(), 0u);
    g_nFigureMiB = 8192;
    fx.loads.m_messages.clear();
    ASSERT_TRUE(fx.loads.Note(fx.doc.LoadSeries(std::move(tree), 0, 0, 0)));
    EXPECT_TRUE(fx.loads.m_messages.isEmpty()) << fx.loads.m_messages.join('|').toStdString();
    ASSERT_EQ(fx.doc.GetSeries().GetFrameCount(), uint32_t(kFrames));
    for (uint32_t p : {0u, uint32_t(kFrames) - 1}) {
        const MCImage* pImage = fx.doc.GetSeries().GetFrameImage(p);
        ASSERT_NE(pImage, nullptr);
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(pImage->GetPixels())[kSize * kSize - 1], 0x1234);
    }
    SetDecodeMemoryQuery(previous);
}

// Grey series need no RGB-to-grey table: neither the load nor the OrthoMPR
// build after it fills it; a colour conversion does.
TEST(MCSeriesVolumeFileThreads, AGreySeriesLoadsWithoutTheGreyTable)
{
    if (IsGrayTableBuilt())
        GTEST_SKIP() << "an earlier test of this process filled the table";
    const QString folder = halvora::test::FixtureFile("loadseries/phantom/CBCT");
    DocFixture fx;
    fx.view.m_bBuildVolume = false;
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, QDir(folder).entryList(QDir::Files, QDir::Name));
    ASSERT_TRUE(fx.doc.LoadSeries(std::move(tree), 0, 0, 0));
    ASSERT_TRUE(fx.doc.GetSeries().GetMprFrame(kOrthoCoronal));
    EXPECT_FALSE(IsGrayTableBuilt());
    auto rgb = CreateRawImage24(2, 2);
    ASSERT_TRUE(ConvertRawImageToGray8(rgb.get()));
    EXPECT_TRUE(IsGrayTableBuilt());
}

// Notes which threads decode the frames of a multi-frame file; with
// bTogether each decode waits (10 s at most) until a second thread decodes a
// frame of the file too, so that a load that decodes them one after the
// other is caught however fast they decode, and the decode of frame nLast
// waits until every other frame's has begun, and then a while, so that it
// ends last.
struct FrameThreads {
    FrameThreads(bool bWaitForTogether, int nLastFrame)
        : bTogether(bWaitForTogether)
        , nLast(nLastFrame)
    {
    }
    void Enter(size_t nImage, uint32_t nFrame)
    {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        frames.push_back(int(nImage) * 1000 + int(nFrame));
        both.notify_all();
        if (!bTogether)
            return;
        both.wait_for(lock, std::chrono::seconds(10), [this] { return threads.size() >= 2; });
        if (int(nFrame) == nLast) {
            both.wait_for(lock, std::chrono::seconds(10), [this] { return frames.size() >= 16; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The frames decoded, in order of their number.
    std::vector<int> Frames()
    {
        std::lock_guard lock(mutex);
        std::vector<int> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    const bool bTogether;
    const int nLast;
    std::mutex mutex;
    std::condition_variable both;
    std::set<std::thread::id> threads;
    std::vector<int> frames;
};

// One file of the phantom's 16 slices as 16 frames of one codec, loaded on
// one worker and on eight. Decoded at load, its frames are decoded one by one
// on one worker and on several at once on eight, each once; memory-saving
// mode decodes none at load. Both loads leave the same: frames, windows,
// display order, messages (a damaged file is named with the reason of its
// first frame that fails, although that frame fails last on eight),
// progress and merged header. The lossless frames are the native slices'
// frames (as pydicom wrote them); the Pixel Aspect Ratio 2\1 doubles their
// height.
TEST(MCSeriesVolumeFrameThreads, TheFramesOfOneFileDecodeOnSeveralWorkersAsOnOne)
{
    const QString nativeFolder = halvora::test::FixtureFile("loadmulti/phantom/CBCT");
    const LoadRecord native
        = Load(nativeFolder, QDir(nativeFolder).entryList(QDir::Files, QDir::Name), 1, false);
    ASSERT_EQ(native.frames.size(), 16u);
    const QString damagedPath = halvora::test::FixtureFile("loadmulti/damaged/ONE");
    const struct {
        const char* folder; // below loadmulti/
        bool bMemorySaving;
        bool bNative; // its frames with an image are the native slices' frames (their windows too)
        int nHeight;
        QString message;
        std::vector<uint32_t> missing; // frames without an image
    } rows[] = {
        {"j2k", false, true, 48, {}, {}},
        {"jpeg-lossless", false, true, 48, {}, {}},
        {"rle", false, true, 48, {}, {}},
        {"j2k", true, false, 48, {}, {}},
        {"aspect", false, false, 96, {}, {}},
        {"damaged", false, true, 48,
            "1 file(s) could not be decoded    \n" + damagedPath
                + ": the JPEG 2000 codestream is 32 x 32 with 1 component, the data set says 48 x 48 with 1 "
                  "component",
            {5, 11}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.folder) + (row.bMemorySaving ? ", memory-saving" : ""));
        const QString folder = halvora::test::FixtureFile(QStringLiteral("loadmulti/") + row.folder);
        std::vector<LoadRecord> loads;
        for (const int nWorkers : {1, 8}) {
            FrameThreads decodes(
                nWorkers > 1 && !row.bMemorySaving, row.missing.empty() ? -1 : int(row.missing[0]));
            DocFixture fx;
            fx.doc.GetSeries().SetMemorySaving(row.bMemorySaving);
            fx.view.m_bBuildVolume = false;
            fx.doc.GetSeries().SetLoadWorkers(nWorkers);
            fx.doc.GetSeries().SetFrameDecodeHook(
                [&decodes](size_t nImage, uint32_t nFrame) { decodes.Enter(nImage, nFrame); });
            loads.push_back(LoadInto(fx, folder, {"ONE"}));
            std::vector<int> expected;
            for (int k = 0; k < 16 && !row.bMemorySaving; ++k)
                expected.push_back(k);
            EXPECT_EQ(decodes.Frames(), expected) << nWorkers << " worker(s)";
            if (row.bMemorySaving)
                EXPECT_TRUE(decodes.threads.empty());
            else if (nWorkers == 1)
                EXPECT_EQ(decodes.threads.size(), 1u);
            else
                EXPECT_GE(decodes.threads.size(), 2u);
        }
        const LoadRecord& serial = loads[0];
        ASSERT_TRUE(serial.bLoaded);
        // The file as LoadFile leaves it, its frames decoded one after the
        // other on this thread.
        CDicomFile plain;
        ASSERT_TRUE(plain.LoadFile(QDir(folder).filePath("ONE"), !row.bMemorySaving));
        if (!row.bMemorySaving) {
            EXPECT_EQ(serial.fileStates, QStringList{FileState(plain)});
            for (uint32_t p = 0; p < 16; ++p)
                EXPECT_TRUE(serial.frames[p].startsWith(BlockBytes(plain.GetFrameImage(p)))) << "frame " << p;
        }
        EXPECT_EQ(serial.messages, row.message.isEmpty() ? QStringList() : QStringList{row.message});
        ASSERT_EQ(serial.frames.size(), 16u);
        for (uint32_t p = 0; p < 16; ++p) {
            const bool bMissing = std::find(row.missing.begin(), row.missing.end(), p) != row.missing.end();
            EXPECT_EQ(serial.frames[p].startsWith("none"), bMissing) << "frame " << p;
            EXPECT_EQ(serial.heights[p], bMissing ? 0 : row.nHeight) << "frame " << p;
            if (row.bNative && !bMissing) {
                EXPECT_TRUE(serial.frames[p] == native.frames[p]) << "frame " << p;
            }
        }
        ExpectSameLoads(serial, loads[1]);
    }
}

// The progress of a multi-frame file decoded at load counts its frames once
// the file is read, in the words it counts files in: the frame being decoded
// (from 0) and the frames, the bar at the frames decoded so far and the one
// under way. On one worker and on eight alike.
TEST(MCSeriesVolumeFrameThreads, TheProgressCountsTheFramesOfAMultiFrameFile)
{
    const QString folder = halvora::test::FixtureFile("loadmulti/j2k");
    QStringList expected{
        "open", "range 1", "text Opening file 0 from 1...", "position 1", "pump", "range 16"};
    for (int k = 0; k < 16; ++k)
        expected << QStringLiteral("text Opening frame %1 from 16...").arg(k)
                 << QStringLiteral("position %1").arg(k + 1) << "pump";
    expected << "close";
    for (const int nWorkers : {1, 8}) {
        const LoadRecord load = Load(folder, {"ONE"}, nWorkers, false);
        ASSERT_TRUE(load.bLoaded);
        EXPECT_EQ(load.progress, expected) << nWorkers << " worker(s)";
    }
}

// A series of four files of four JPEG 2000 frames each: the frames of as
// many files as there are workers are decoded after the files are read, each
// as a job of its own (those files keep their pixel data until then); the
// worker that reads any further file decodes its frames itself. The frames
// are the native slices' frames whichever way they are decoded, and the
// files end alike; the progress counts the frames decoded apart.
TEST(MCSeriesVolumeFrameThreads, AtMostAsManyFilesAsWorkersWaitForTheirFrames)
{
    const QString nativeFolder = halvora::test::FixtureFile("loadmulti/phantom/CBCT");
    const LoadRecord native
        = Load(nativeFolder, QDir(nativeFolder).entryList(QDir::Files, QDir::Name), 1, false);
    ASSERT_EQ(native.frames.size(), 16u);
    const QString folder = halvora::test::FixtureFile("loadmulti/four");
    const QStringList names{"IMG1", "IMG2", "IMG3", "IMG4"};
    std::optional<LoadRecord> first;
    for (const auto& [nWorkers, nApart] : {std::pair{1, 1}, {2, 2}, {8, 4}}) {
        SCOPED_TRACE(std::to_string(nWorkers) + " worker(s)");
        FrameThreads decodes(false, -1);
        DocFixture fx;
        fx.view.m_bBuildVolume = false;
        fx.doc.GetSeries().SetLoadWorkers(nWorkers);
        fx.doc.GetSeries().SetFrameDecodeHook(
            [&decodes](size_t nImage, uint32_t nFrame) { decodes.Enter(nImage, nFrame); });
        const LoadRecord load = LoadInto(fx, folder, names);
        ASSERT_TRUE(load.bLoaded);
        EXPECT_TRUE(load.messages.isEmpty()) << load.messages.join('|').toStdString();
        // Each file decoded apart had all its frames decoded so, once.
        std::set<int> images;
        const std::vector<int> frames = decodes.Frames();
        for (const int nFrame : frames)
            images.insert(nFrame / 1000);
        EXPECT_EQ(int(images.size()), nApart);
        std::vector<int> expected;
        for (const int nImage : images)
            for (int k = 0; k < 4; ++k)
                expected.push_back(nImage * 1000 + k);
        EXPECT_EQ(frames, expected);
        const int nFrames = 4 * nApart;
        EXPECT_TRUE(load.progress.contains(QStringLiteral("range %1").arg(nFrames)));
        EXPECT_TRUE(load.progress.contains(
            QStringLiteral("text Opening frame %1 from %2...").arg(nFrames - 1).arg(nFrames)));
        ASSERT_EQ(load.frames.size(), 16u);
        for (size_t p = 0; p < 16; ++p)
            EXPECT_TRUE(load.frames[p] == native.frames[p]) << "frame " << p;
        if (!first) {
            first = load;
            continue;
        }
        EXPECT_EQ(load.files, first->files);
        EXPECT_EQ(load.fileStates, first->fileStates);
        EXPECT_EQ(load.order, first->order);
        EXPECT_TRUE(load.merged == first->merged);
    }
}

} // namespace

// Series whose JPEG 2000 frames take OpenJPEG about 130 MB each to decode
// (2048 x 2048 in 4 x 4 code-blocks): 24 single-frame files of 12 bits, and
// 8 files of 3 frames of 8 bits stored in 16 and in 8 bits allocated. Each is
// opened by a program whose load workers are up (a first, small series
// loaded, every worker's arena made) and whose address space may then grow
// by 1 GB, in a child that
// ends after 5 minutes at most: on one worker and on eight every frame
// decodes, to the samples that were encoded, and no file is reported. On
// eight the decoders share the memory and wait for each other, those of
// loads that hold their frames too.
TEST(MCSeriesVolumeFileThreads, SeriesThatLoadsOnOneWorkerLoadsOnEightUnderOneGigabyte)
{
#if defined(HALVORA_SANITIZER_BUILD)
    GTEST_SKIP() << "an address-space limit does not hold the sanitizer's shadow memory";
#endif
    constexpr int kSize = 2048;
    const auto filesOf = [](const QString& folder) {
        const QDir dir(halvora::test::FixtureFile(folder));
        CFileNames files;
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            files.AddUnique(dir.filePath(name));
        return files;
    };
    const struct {
        const char* folder;
        int nFramesPerFile;
        int (*sample)(int x, int y, int frameInFile);
    } rows[] = {
        {"j2kseries/blocks4", 1, [](int x, int y, int) { return (x * 3 + y * 5) % 4096; }},
        {"j2kmulti/ba16", 3, [](int x, int y, int k) { return (x * 3 + y * 5 + 40 * k) % 256; }},
        {"j2kmulti/ba8", 3, [](int x, int y, int k) { return (x * 3 + y * 5 + 40 * k) % 256; }},
    };
    const CFileNames first = filesOf(QStringLiteral("loadseries/phantom/CBCT"));
    for (const auto& row : rows) {
        const CFileNames files = filesOf(QString::fromLatin1(row.folder));
        ASSERT_EQ(files.size() * size_t(row.nFramesPerFile), 24u) << row.folder;
        for (const int nWorkers : {1, 8}) {
            SCOPED_TRACE(std::string(row.folder) + " on " + std::to_string(nWorkers) + " worker(s)");
            const halvora::test::MLimitedRun run = halvora::test::RunUnderMemoryLimit(uint64_t(1) << 30, [&] {
                MCSeriesVolume volume;
                volume.SetMemoryQuery([] { return std::optional<double>(1.0e9); }); // frames decoded at load
                volume.SetLoadWorkers(nWorkers);
                volume.GetDicomDir().AddFiles(first, QString());
                if (!volume.OpenDicomDirSeries(0, 0, 0).IsLoaded())
                    return 6;
                volume.Clear();
                volume.GetDicomDir().Clear();
                volume.GetDicomDir().AddFiles(files, QString());
                // Every worker has made its arena (on its own thread, as the
                // program's workers have by the time a user opens a series):
                // the address space stands still.
                for (int nSame = 0, nWaited = 0; nSame < 50 && nWaited < 2500; ++nWaited) {
                    const uint64_t nBefore = halvora::test::CurrentAddressSpace();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    nSame = halvora::test::CurrentAddressSpace() == nBefore ? nSame + 1 : 0;
                }
                if (!halvora::test::LimitAddressSpaceGrowth(uint64_t(1) << 30))
                    return 7;
                const MCSeriesLoadResult result = volume.OpenDicomDirSeries(0, 0, 0);
                for (const MCLoadMessage& message : result.GetMessages())
                    std::fprintf(stderr, "%s\n", qPrintable(message.m_strText));
                if (!result.IsLoaded())
                    return 1;
                if (!result.GetMessages().empty())
                    return 2;
                if (volume.GetFrameCount() != 24)
                    return 3;
                for (uint32_t p = 0; p < volume.GetFrameCount(); ++p) {
                    const MCFrame* pFrame = volume.GetFrame(p);
                    const MCImage* pImage = pFrame->GetLayer() ? pFrame->GetLayer()->GetImage() : nullptr;
                    if (pImage == nullptr || pImage->GetRawImage() == nullptr)
                        return 4;
                    const int nFrameInFile = int(p) % row.nFramesPerFile;
                    for (const auto& [x, y] : {std::pair{0, 0}, {1000, 7}, {kSize - 1, kSize - 1}}) {
                        const size_t nAt = size_t(y) * kSize + size_t(x);
                        const int nSample = pImage->GetRawImage()->nBitsPerPixel == 16
                            ? reinterpret_cast<const uint16_t*>(pImage->GetPixels())[nAt]
                            : pImage->GetPixels()[nAt];
                        if (nSample != row.sample(x, y, nFrameInFile))
                            return 5;
                    }
                }
                return 0;
            });
            EXPECT_TRUE(run.Ended()) << "signal " << run.nSignal;
            EXPECT_EQ(run.nExitCode, 0)
                << "1: not loaded, 2: files reported, 3: frames, 4: a frame without an image, "
                   "5: samples, 6: the first series not loaded, 7: no limit";
        }
    }
}
