/*
 * Tests CHalvoraDoc's series handling: loading a folder or a DICOMDIR series, titles and path
 * names, frame order and volume scales, navigation and paging, releasing pixels off the page,
 * window levels in modality units, and refusing commands while a progress loop runs. Each test
 * builds a DocFixture whose view, frame, progress, loads and prompt members record what the
 * document tells them, so checks compare their counters and lists after each call. LoadFolder and
 * LoadDicomdirSeries build a tree and hand it to LoadSeries by move. Several checks read DICOM
 * values back through pydicom to compare them with what the document reports.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>

#include <string>
#include <utility>
#include <vector>

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "platform/StepMarks.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "tests/study/DocTestSupport.h"

using namespace halvora::test;
using namespace doctest;

namespace {

// Builds a tree from every file in the folder and loads its first series. A folder that yields
// anything other than one patient is refused before the document is touched.
bool LoadFolder(DocFixture& f, const QString& folder)
{
    CDicomDir tree;
    BuildTreeOfFiles(tree, folder, QDir(folder).entryList(QDir::Files));
    if (tree.GetPatients().size() != 1)
        return false;
    // Passing the result through loads.Note lets tests check f.loads.m_messages afterwards, and
    // IsLoaded turns the result into a bool.
    return f.loads.Note(f.doc.LoadSeries(std::move(tree), 0, 0, 0)).IsLoaded();
}

// Loads the series that FindSeries locates by folder name within the DICOMDIR test file-set. It
// returns false when the tree cannot be read or no series matches.
bool LoadDicomdirSeries(DocFixture& f, const QString& folder)
{
    CDicomDir tree;
    if (!LoadDicomdirTree(tree, filesets::DicomdirTests("DICOMDIR")))
        return false;
    const SeriesIndex index = FindSeries(tree, folder);
    // Taken over, as the program hands over the series dialog's tree.
    return index.found
        && f.loads.Note(f.doc.LoadSeries(std::move(tree), index.patient, index.study, index.series));
}

// The Instance Number pydicom reads from a file.
int PydicomInstanceNumber(const QString& path)
{
    // Runs Python with pydicom on the file and parses the printed InstanceNumber. Output that does
    // not parse becomes 0 through toInt.
    return QString::fromUtf8(
        RunTool(Python(),
            {"-c", "import sys, pydicom; print(int(pydicom.dcmread(sys.argv[1]).InstanceNumber))", path}))
        .trimmed()
        .toInt();
}

// Gives the file-frame index at each display position, so tests can compare the order as a plain
// vector.
std::vector<int32_t> FrameOrder(const CHalvoraDoc& doc)
{
    std::vector<int32_t> order;
    for (const FrameOrderEntry& entry : doc.GetSeries().GetFrameOrder())
        order.push_back(entry.m_nFrameIndex);
    return order;
}

} // namespace

TEST(CHalvoraDoc, StartsEmptyAndLoadsThroughItsNeighbours)
{
    DocFixture f;
    EXPECT_EQ(f.doc.GetTitle(), "Untitled");
    EXPECT_EQ(f.doc.GetFrameCount(), 0u);
    EXPECT_EQ(f.doc.GetCurrentFrameObject(), nullptr);
    double dRow = 0.0, dColumn = 0.0, dThickness = 0.0;
    // With no series loaded, spacing and thickness report false but still write defaults: 1.0 by
    // 1.0, and 0.5.
    EXPECT_FALSE(f.doc.GetPixelSpacing(dRow, dColumn));
    EXPECT_EQ(dRow, 1.0);
    EXPECT_EQ(dColumn, 1.0);
    EXPECT_FALSE(f.doc.GetSliceThickness(dThickness));
    EXPECT_EQ(dThickness, 0.5);

    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
    EXPECT_EQ(f.doc.GetFrameCount(), 12u);
    EXPECT_EQ(f.view.m_nSeriesLoaded, 1);
    EXPECT_TRUE(f.view.m_bVolumeBuilt);
    ASSERT_TRUE(f.doc.GetVolume());
    // Close before the load, bind after it.
    EXPECT_EQ(f.frame.m_nBinds, 2);
    EXPECT_EQ(f.frame.m_pBound, &f.doc);
    EXPECT_EQ(f.frame.m_nBoundFrames, 12u);
    EXPECT_EQ(f.doc.GetImageWidth(), 48u);
    EXPECT_EQ(f.doc.GetImageHeight(), 48u);
    EXPECT_TRUE(f.doc.GetPixelSpacing(dRow, dColumn));
    // The sample series has 0.25 spacing and 0.25 thickness, and these replace the empty-document
    // defaults.
    EXPECT_DOUBLE_EQ(dRow, 0.25);
    EXPECT_TRUE(f.doc.GetSliceThickness(dThickness));
    EXPECT_DOUBLE_EQ(dThickness, 0.25);
    EXPECT_TRUE(f.loads.m_messages.isEmpty());
    EXPECT_TRUE(f.prompt.m_messages.isEmpty());

    // Closing resets the frame count, the volume and the frame window's bound-frame count, and
    // returns both volume scales to 1.
    f.doc.CloseSeries();
    EXPECT_EQ(f.doc.GetFrameCount(), 0u);
    EXPECT_FALSE(f.doc.GetVolume());
    EXPECT_EQ(f.frame.m_nBoundFrames, 0u);
    EXPECT_EQ(f.doc.GetVolumeScaleX(), 1.0f);
    EXPECT_EQ(f.doc.GetVolumeScaleZ(), 1.0f);
}

// The named steps a benchmark times the opening by come in the order the
// load passes them, each once, and the last one is passed before the view is
// told of the frames.
namespace {

// The recorder lambda captures nothing, so the steps it sees, and the view's load count when the
// last step passes, are kept in these globals.
std::vector<std::string> g_marked;
int g_nSeriesLoadedAtDocument = -1;
// Points at the running test's fixture, set before the load so the recorder can read the view's
// counter.
const DocFixture* g_pMarking = nullptr;

} // namespace

TEST(CHalvoraDoc, OpeningPassesItsNamedStepsInOrder)
{
    DocFixture f;
    g_marked.clear();
    g_pMarking = &f;
    SetStepRecorder([](const char* pszStep) {
        g_marked.emplace_back(pszStep);
        if (g_marked.back() == "frames in the document")
            g_nSeriesLoadedAtDocument = g_pMarking->view.m_nSeriesLoaded;
    });
    const bool bLoaded = LoadFolder(f, FixtureFile("series/sample/CBCT"));
    // The recorder is cleared right after the load, so later tests do not write into these
    // globals.
    SetStepRecorder(nullptr);
    ASSERT_TRUE(bLoaded);
    EXPECT_EQ(g_marked,
        (std::vector<std::string>{"previous series closed", "file-set tree copied", "memory estimated",
            "files found", "progress window opened", "files read", "files sorted", "frames built",
            "merged header built", "frames in the document"}));
    // Zero here proves that 'frames in the document' passes before the view hears of the loaded
    // series.
    EXPECT_EQ(g_nSeriesLoadedAtDocument, 0);
    EXPECT_EQ(f.view.m_nSeriesLoaded, 1);
}

TEST(CHalvoraDoc, SeriesWithoutFramesLeavesTheDocumentEmpty)
{
    DocFixture f;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, filesets::DicomdirTests("TINY_ALPHA/DICOMDIR")));
    // The TINY_ALPHA series has no frames. It fails with kMsgNoImages and leaves the document
    // empty, so the earlier multi series is no longer loaded either.
    EXPECT_FALSE(f.loads.Note(f.doc.LoadSeries(std::move(tree), 0, 0, 0)));
    EXPECT_EQ(f.loads.m_messages, QStringList{kMsgNoImages});
    EXPECT_EQ(f.doc.GetFrameCount(), 0u);
    EXPECT_FALSE(f.doc.GetSeries().IsLoaded());
    EXPECT_EQ(f.view.m_nSeriesLoaded, 1); // only the first load
    EXPECT_EQ(f.frame.m_nBoundFrames, 0u);
    // No override cursor is left behind by the failed load.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The document is usable afterwards.
    EXPECT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
    EXPECT_EQ(f.doc.GetFrameCount(), 5u);
}

// A series of which the tree lists no image (the RT PLAN of a DICOMDIR) is
// refused with its message while the shown series stays: nothing is closed
// for it.
TEST(CHalvoraDoc, ASeriesWithoutImagesIsRefusedBeforeTheShownOneCloses)
{
    DocFixture f;
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, FixtureFile("rtplanset/DICOMDIR")));
    // Keeps the last series in the tree with the given modality, and returns a default SeriesIndex
    // when none matches.
    auto find = [&tree](const QString& modality) {
        SeriesIndex index;
        for (uint32_t p = 0; p < tree.GetPatients().size(); ++p)
            for (uint32_t s = 0; s < tree.GetPatients()[p]->GetStudies().size(); ++s)
                for (uint32_t r = 0; r < tree.GetPatients()[p]->GetStudies()[s]->GetSeriesList().size(); ++r)
                    if (tree.GetPatients()[p]->GetStudies()[s]->GetSeriesList()[r]->GetModality() == modality)
                        index = {p, s, r, true};
        return index;
    };
    const SeriesIndex ct = find("CT"), plan = find("RTPLAN");
    ASSERT_TRUE(ct.found && plan.found);
    ASSERT_TRUE(f.loads.Note(LoadSeriesCopy(f.doc, tree, ct.patient, ct.study, ct.series)));
    const QString title = f.doc.GetTitle();
    // The CT's title and the close and bind counts are kept, to show the refused loads below
    // change none of them.
    const int closes = f.view.m_nSeriesClosed, binds = f.frame.m_nBinds;

    EXPECT_FALSE(f.loads.Note(LoadSeriesCopy(f.doc, tree, plan.patient, plan.study, plan.series)));
    EXPECT_EQ(f.loads.m_messages, QStringList{kMsgNoImages});
    // Indices of no series at all are refused alike.
    EXPECT_FALSE(LoadSeriesCopy(f.doc, tree, 7, 0, 0));
    EXPECT_EQ(f.doc.GetFrameCount(), 1u);
    EXPECT_EQ(f.doc.GetTitle(), title);
    EXPECT_EQ(f.view.m_nSeriesClosed, closes);
    EXPECT_EQ(f.frame.m_nBinds, binds);
}

TEST(CHalvoraDoc, Titles)
{
    const QString folder = FixtureFile("series/multi");
    struct Case {
        const char* name;
        QStringList files;
        QString seriesDescription;
        QString studyDescription;
        QString title; // empty: the image's file name
    };
    // The cases trace the title rules. One file gives its file name. Otherwise the name part comes
    // first, then ' - ' and the series description, falling back to the study description when the
    // series one is blank. When both are blank or empty, the name part stands alone.
    const Case cases[] = {
        {"one image", {"MF0"}, "Axial", "Frames", QString()},
        {"series description", {"MF0", "MF1"}, "Axial", "Frames", "Frames^Test - Axial"},
        {"blank series description", {"MF0", "MF1"}, "   ", "Frames", "Frames^Test - Frames"},
        {"no descriptions", {"MF0", "MF1"}, "", " ", "Frames^Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomDir tree;
        BuildTreeOfFiles(tree, folder, c.files);
        CDicomDirSeries* pSeries = SeriesAt(tree, {0, 0, 0, true});
        pSeries->SetSeriesDescription(c.seriesDescription);
        CDicomDirStudy& study = *pSeries->GetParent();
        // Only the description changes; the date, id and UID are passed back as they were.
        study.SetKeys(
            study.GetStudyDate(), study.GetStudyId(), study.GetStudyInstanceUid(), c.studyDescription);
        DocFixture f;
        QString signalled;
        // titleChanged must carry the same title the document then reports.
        QObject::connect(
            &f.doc, &CHalvoraDoc::titleChanged, [&](const QString& title) { signalled = title; });
        ASSERT_TRUE(LoadSeriesCopy(f.doc, tree, 0, 0, 0));
        const QString expected = c.title.isEmpty() ? pSeries->GetImageFileName(0) : c.title;
        EXPECT_EQ(f.doc.GetTitle(), expected);
        EXPECT_EQ(signalled, expected);
    }
}

TEST(CHalvoraDoc, PathNameReplacesReservedCharactersAndFollowsEachLoad)
{
    const QString folder = FixtureFile("series/sample/");
    CDicomDir tree;
    ASSERT_TRUE(LoadDicomdirTree(tree, folder + "DICOMDIR"));
    SeriesAt(tree, {0, 0, 0, true})->SetSeriesDescription("Axial/1:2");
    DocFixture f;
    ASSERT_TRUE(LoadSeriesCopy(f.doc, tree, 0, 0, 0));
    EXPECT_EQ(f.doc.GetTitle(), "Sample^Patient - Axial/1:2");
    // The path name is the tree's folder plus the title, with '/' and ':' each replaced by a
    // space.
    EXPECT_EQ(f.doc.GetPathName(), tree.GetFolder() + "Sample^Patient - Axial 1 2");
    SeriesAt(tree, {0, 0, 0, true})->SetSeriesDescription("Other");
    // Loading again rebuilds both the title and the path name from the new description.
    ASSERT_TRUE(LoadSeriesCopy(f.doc, tree, 0, 0, 0));
    EXPECT_EQ(f.doc.GetTitle(), "Sample^Patient - Other");
    EXPECT_EQ(f.doc.GetPathName(), tree.GetFolder() + "Sample^Patient - Other");
}

TEST(CHalvoraDoc, FrameOrderBySliceLocationAndVolumeScales)
{
    struct Case {
        const char* name;
        std::vector<int32_t> order;
        float x, y, z;
    };
    // Each case name is a folder under series/geometry. The order gives the file index at each
    // display position, and x, y, z the volume scales. In scales-aniso the extents are 400 x 0.2 =
    // 80 and 300 x 0.4 = 120, so the largest, 120, scales to 1.
    const Case cases[] = {
        {"loc10-40", {1, 0}, 2.0f / 30, 2.0f / 30, 1.0f},
        {"loc40-10", {0, 1}, 2.0f / 30, 2.0f / 30, 1.0f},
        {"locequal", {0, 1}, 1.0f, 1.0f, 0.0f},
        {"locnone", {0, 1}, 1.0f, 1.0f, 1.0f},
        {"scales", {1, 0}, 1.0f, 0.75f, 0.625f},
        // Columns 0.2 apart across 400 columns, rows 0.4 apart down 300 rows.
        {"scales-aniso", {1, 0}, 80.0f / 120, 1.0f, 50.0f / 120},
        // Only the first file has a Slice Location: the depth is the slice step
        // (2, from the Image Positions) times 2 steps.
        {"onesl", {0, 1, 2}, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        // The volume build is off because only the order and the scales are checked.
        f.view.m_bBuildVolume = false;
        ASSERT_TRUE(LoadFolder(f, FixtureFile(QStringLiteral("series/geometry/") + c.name)));
        EXPECT_EQ(FrameOrder(f.doc), c.order);
        EXPECT_NEAR(f.doc.GetVolumeScaleX(), c.x, 1e-6);
        EXPECT_NEAR(f.doc.GetVolumeScaleY(), c.y, 1e-6);
        EXPECT_NEAR(f.doc.GetVolumeScaleZ(), c.z, 1e-6);
    }
}

TEST(CHalvoraDoc, CurrentFileFollowsTheFrameOrder)
{
    // MR700: the first file's Slice Location (3.36) is below the last one's
    // (12.75), so the order is inverted and position 0 shows the last file.
    DocFixture f;
    ASSERT_TRUE(LoadDicomdirSeries(f, "MR700"));
    ASSERT_EQ(f.doc.GetFrameCount(), 7u);
    EXPECT_EQ(FrameOrder(f.doc), (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0}));
    CDicomFile* pCurrent = f.doc.GetCurrentFile();
    ASSERT_NE(pCurrent, nullptr);
    EXPECT_EQ(PydicomInstanceNumber(pCurrent->GetFilePath()), 7);
    // Position 0 shows file index 6, so the current file index is 6 and its InstanceNumber is 7;
    // position 6 shows file 0, instance 1.
    EXPECT_EQ(f.doc.GetSeries().GetCurrentFileIndex(), 6);
    EXPECT_EQ(PydicomInstanceNumber(f.doc.GetFileOfFrame(6)->GetFilePath()), 1);
    // Position 2 shows file index 4, which is instance 5.
    f.doc.SetCurrentFrame(2);
    EXPECT_EQ(PydicomInstanceNumber(f.doc.GetCurrentFile()->GetFilePath()), 5);
    // The file holds the frame shown: its pixels are the file's.
    EXPECT_EQ(f.doc.GetCurrentFrameObject()->GetFile(), f.doc.GetCurrentFile());

    // Inverting twice gives the order it started from; the frame shown stays
    // current at its new position, and the current file with it.
    const std::vector<int32_t> start = FrameOrder(f.doc);
    // After one inversion, file 4 sits at position 4, so the current frame moves from 2 to 4 and
    // still shows instance 5.
    f.doc.OnInvertFrameOrder();
    EXPECT_EQ(FrameOrder(f.doc), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.doc.GetCurrentFrame(), 4u);
    EXPECT_EQ(PydicomInstanceNumber(f.doc.GetCurrentFile()->GetFilePath()), 5);
    f.doc.OnInvertFrameOrder();
    EXPECT_EQ(FrameOrder(f.doc), start);
    EXPECT_EQ(f.doc.GetCurrentFrame(), 2u);
}

TEST(CHalvoraDoc, NavigationAndPageRules)
{
    DocFixture f;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
    ASSERT_EQ(f.doc.GetFrameCount(), 12u);
    struct Case {
        int32_t first;
        uint32_t position;
        int32_t expectedFirst;
    };
    // A page of four cells starting at 4.
    for (const Case& c : {Case{4, 9, 6}, Case{4, 2, 2}, Case{4, 5, 4}, Case{4, 7, 4}, Case{4, 8, 5}}) {
        f.view.m_nFirst = c.first;
        f.doc.SetCurrentFrame(c.position);
        EXPECT_EQ(f.view.m_nFirst, c.expectedFirst) << "position " << c.position;
    }
    const int nSyncs = f.frame.m_nSyncs;
    // An out-of-range position clamps to the last one, 11, and syncs the frame window once.
    f.doc.SetCurrentFrame(1000);
    EXPECT_EQ(f.doc.GetCurrentFrame(), 11u);
    EXPECT_EQ(f.frame.m_nSyncs, nSyncs + 1);
    EXPECT_FALSE(f.doc.CanNextFrame());
    EXPECT_TRUE(f.doc.CanFirstFrame());
    f.doc.OnNextFrame();
    EXPECT_EQ(f.doc.GetCurrentFrame(), 11u);
    f.doc.OnPreviousFrame();
    EXPECT_EQ(f.doc.GetCurrentFrame(), 10u);
    f.doc.OnFirstFrame();
    EXPECT_EQ(f.doc.GetCurrentFrame(), 0u);
    EXPECT_EQ(f.view.m_nLayoutResets, 1);
    EXPECT_FALSE(f.doc.CanFirstFrame());
    f.doc.OnPreviousFrame();
    EXPECT_EQ(f.doc.GetCurrentFrame(), 0u);
    f.doc.OnLastFrame();
    EXPECT_EQ(f.doc.GetCurrentFrame(), 11u);
    EXPECT_TRUE(f.doc.CanInvertFrameOrder());
    EXPECT_TRUE(f.doc.CanSaveAsImage());

    // Positions that are not shown: Next Frame needs a shown one after the
    // current position, and a current position that is not shown moves to the
    // first shown one.
    f.doc.SetCurrentFrame(9);
    f.doc.GetSeries().SetPositionShown(10, false);
    f.doc.GetSeries().SetPositionShown(11, false);
    // Only hidden positions follow 9, so there is no next frame.
    EXPECT_FALSE(f.doc.CanNextFrame());
    f.doc.GetSeries().SetPositionShown(0, false);
    f.doc.GetSeries().SetPositionShown(9, false);
    // Hiding the current position, 9, makes the first shown position current, which is 1 because 0
    // is hidden too.
    EXPECT_EQ(f.doc.GetCurrentFrame(), 1u);
    // Reading it moves nothing: shown again, the position is current again.
    f.doc.GetSeries().SetPositionShown(9, true);
    EXPECT_EQ(f.doc.GetCurrentFrame(), 9u);
}

TEST(CHalvoraDoc, FramesOffThePageLetTheirPixelsGo)
{
    DocFixture f;
    // No available memory puts the load into memory-saving mode. With the volume build off,
    // nothing else decodes the frames.
    f.m_dAvailableMB = 0.0; // memory-saving mode
    f.view.m_bBuildVolume = false;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/sample/CBCT")));
    ASSERT_TRUE(f.doc.GetSeries().IsMemorySaving());
    for (uint32_t p = 0; p < 12; ++p)
        ASSERT_NE(f.doc.GetSeries().GetFrameBitmap(p, true), nullptr);
    f.view.m_nFirst = 4;
    // Moving to 5 keeps the page at 4, and frames outside 4 to 8 drop both their cached bitmap and
    // their image.
    f.doc.SetCurrentFrame(5);
    ASSERT_EQ(f.view.m_nFirst, 4);
    for (uint32_t p = 0; p < 12; ++p) {
        const MCLayer& layer = *f.doc.GetSeries().GetFrame(p)->GetLayer();
        const bool bKept = p >= 4 && p <= 8; // the page and the one frame after it
        EXPECT_EQ(layer.GetCachedBitmap() != nullptr, bKept) << "position " << p;
        EXPECT_EQ(layer.GetImage() != nullptr, bKept) << "position " << p;
    }
    // Without a view nothing is released.
    f.doc.SetView(nullptr);
    ASSERT_NE(f.doc.GetSeries().GetFrameBitmap(0, true), nullptr);
    // Frame 0 was decoded again above and keeps its bitmap after the move, since no view is set.
    f.doc.SetCurrentFrame(11);
    EXPECT_NE(f.doc.GetSeries().GetFrame(0)->GetLayer()->GetCachedBitmap(), nullptr);
}

TEST(CHalvoraDoc, WindowLevelInModalityUnits)
{
    // CT5N: rescale slope 1, intercept -1024.
    DocFixture f;
    ASSERT_TRUE(LoadDicomdirSeries(f, "CT5N"));
    ASSERT_EQ(f.doc.GetFrameCount(), 5u);
    const uint32_t nFrames = f.doc.GetFrameCount();

    // Every frame can be windowed over the range of the whole series.
    MCWindowLevel bounds = MCWindowLevel::FromImage(f.doc.GetSeries().GetFrameImage(0)->GetRawImage());
    for (uint32_t p = 1; p < nFrames; ++p) {
        const MCWindowLevel own = MCWindowLevel::FromImage(f.doc.GetSeries().GetFrameImage(p)->GetRawImage());
        bounds.m_nLowestCenter = std::min(bounds.m_nLowestCenter, own.m_nLowestCenter);
        bounds.m_nHighestCenter = std::max(bounds.m_nHighestCenter, own.m_nHighestCenter);
        bounds.m_nLowestWidth = std::min(bounds.m_nLowestWidth, own.m_nLowestWidth);
        bounds.m_nHighestWidth = std::max(bounds.m_nHighestWidth, own.m_nHighestWidth);
    }
    for (uint32_t p = 0; p < nFrames; ++p) {
        const MCWindowLevel& wl = f.doc.GetSeries().GetFrame(p)->GetWindowLevel();
        EXPECT_EQ(wl.m_nLowestCenter, bounds.m_nLowestCenter);
        EXPECT_EQ(wl.m_nHighestCenter, bounds.m_nHighestCenter);
        EXPECT_EQ(wl.m_nLowestWidth, bounds.m_nLowestWidth);
        EXPECT_EQ(wl.m_nHighestWidth, bounds.m_nHighestWidth);
    }
    // Stored 136 .. 1109 over the five files (pydicom's pixel ranges).
    EXPECT_EQ(bounds.m_nLowestCenter, 136);
    EXPECT_EQ(bounds.m_nHighestCenter, 1109);
    const CDicomFile* pFile = f.doc.GetCurrentFile();
    // The current-frame limits are those stored bounds passed through the file's rescale, so they
    // are in modality units.
    EXPECT_EQ(f.doc.GetCurrentCenterMin(), pFile->RescaleValue(136));
    EXPECT_EQ(f.doc.GetCurrentCenterMax(), pFile->RescaleValue(1109));
    EXPECT_EQ(f.doc.GetCurrentWidthMax(), bounds.m_nHighestWidth);

    // To all frames (the default of "Apply Window To All"): centre 40 HU is
    // stored as 1064, while the main frame shows the user waiting (and only
    // then).
    ASSERT_TRUE(MCUserOptions(MCUserOptions::Init::DefaultsOnly).m_bApplyWindowToAll);
    f.frame.m_busy.clear();
    // 40 HU is stored as 40 - (-1024) = 1064 with slope 1. The busy list shows the frame window
    // being set busy and then cleared.
    f.doc.ApplyWindowLevel(40, 400, false);
    EXPECT_EQ(f.frame.m_busy, (std::vector<bool>{true, false}));
    for (uint32_t p = 0; p < nFrames; ++p) {
        EXPECT_EQ(f.doc.GetSeries().GetFrame(p)->GetWindowLevel().m_nCenter, 1064);
        EXPECT_EQ(f.doc.GetWindowCenter(p), 40);
        EXPECT_EQ(f.doc.GetWindowWidth(p), 400);
    }
    // With Ctrl held only the current frame changes.
    f.doc.SetCurrentFrame(2);
    // With Ctrl held, frame 2 alone gets 60 HU, stored as 1084. The busy list does not grow, so
    // busy is shown only for changes to all frames.
    f.doc.ApplyWindowLevel(60, 300, true);
    const int32_t stored[] = {1064, 1064, 1084, 1064, 1064};
    const int32_t centres[] = {40, 40, 60, 40, 40};
    for (uint32_t p = 0; p < nFrames; ++p) {
        EXPECT_EQ(f.doc.GetSeries().GetFrame(p)->GetWindowLevel().m_nCenter, stored[p]) << "position " << p;
        EXPECT_EQ(f.doc.GetWindowCenter(p), centres[p]) << "position " << p;
    }
    EXPECT_EQ(f.doc.GetCurrentWindowWidth(), 300);
    EXPECT_EQ(f.frame.m_busy.size(), 2u);

    // So it does on a document made with the option off.
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.m_bApplyWindowToAll = false;
    // With the option off, a plain call changes only the current frame: position 3 gets 20 HU,
    // stored as 1044, and busy is never set.
    DocFixture off(options);
    ASSERT_TRUE(LoadDicomdirSeries(off, "CT5N"));
    std::vector<int32_t> before;
    for (uint32_t p = 0; p < nFrames; ++p)
        before.push_back(off.doc.GetWindowCenter(p));
    off.doc.SetCurrentFrame(3);
    off.frame.m_busy.clear();
    off.doc.ApplyWindowLevel(20, 200, false);
    for (uint32_t p = 0; p < nFrames; ++p)
        EXPECT_EQ(off.doc.GetWindowCenter(p), p == 3 ? 20 : before[p]) << "position " << p;
    EXPECT_EQ(off.doc.GetSeries().GetFrame(3)->GetWindowLevel().m_nCenter, 1044);
    EXPECT_EQ(off.doc.GetCurrentWindowWidth(), 200);
    EXPECT_TRUE(off.frame.m_busy.empty());

    // Every change left a history entry; the live drag leaves none.
    f.doc.SetCurrentFrame(3);
    const size_t nHistory = f.doc.GetSeries().GetFrame(3)->GetWindowLevelHistory().size();
    // SetCurrentWindowLevel is the live drag: it changes the centre shown but adds no history
    // entry.
    f.doc.SetCurrentWindowLevel(10, 100);
    EXPECT_EQ(f.doc.GetCurrentWindowCenter(), 10);
    EXPECT_EQ(f.doc.GetSeries().GetFrame(3)->GetWindowLevelHistory().size(), nHistory);
}

TEST(CHalvoraDoc, RefusesCommandsWhileALoopRuns)
{
    DocFixture f;
    ASSERT_TRUE(LoadFolder(f, FixtureFile("series/multi")));
    CDicomDir sample;
    BuildTreeOfFiles(sample, FixtureFile("series/sample/CBCT"),
        QDir(FixtureFile("series/sample/CBCT")).entryList(QDir::Files));
    int nRefused = 0;
    f.progress.m_nPumps = 0;
    // This runs on each pump of the progress window. Every command tried here must be refused
    // while the document is busy, leaving the frame count and current frame as they were.
    f.progress.m_onPump = [&] {
        // Commands arriving while the loader or the volume build lets events run.
        const uint32_t nFrames = f.doc.GetFrameCount();
        const uint32_t nCurrent = f.doc.GetSeries().GetCurrentFrame();
        f.doc.CloseSeries();
        f.doc.SetCurrentFrame(3);
        f.doc.OnLastFrame();
        f.doc.OnInvertFrameOrder();
        f.doc.ApplyWindowLevel(1, 1, false);
        EXPECT_FALSE(LoadSeriesCopy(f.doc, sample, 0, 0, 0));
        EXPECT_FALSE(f.doc.BuildVolume());
        EXPECT_TRUE(f.doc.IsBusy());
        EXPECT_FALSE(f.doc.CanFirstFrame());
        EXPECT_FALSE(f.doc.CanNextFrame());
        // A pump counts as refused only when none of the commands changed the frame count or the
        // current frame.
        if (f.doc.GetFrameCount() == nFrames && f.doc.GetSeries().GetCurrentFrame() == nCurrent)
            ++nRefused;
    };
    ASSERT_TRUE(LoadSeriesCopy(f.doc, sample, 0, 0, 0));
    EXPECT_EQ(f.doc.GetFrameCount(), 12u);
    EXPECT_EQ(f.doc.GetCurrentFrame(), 0u);
    // 12 steps of the loader, 12 of the volume build.
    EXPECT_EQ(f.progress.m_nPumps, 24);
    // Every one of the 24 pumps saw all the commands refused.
    EXPECT_EQ(nRefused, 24);
    EXPECT_FALSE(f.doc.IsBusy());
    ASSERT_TRUE(f.doc.GetVolume());
    // The last progress text belongs to the volume build, so the build ran after the loader within
    // the same load call.
    EXPECT_EQ(f.progress.m_texts.last(), "Processing frame 11 from 12...");
}
