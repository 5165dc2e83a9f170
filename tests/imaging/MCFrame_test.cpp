// Frames and their layers: geometry and window taken from the image, window
// changes and their bounds, the histories, memory-saving frames, automatic font
// sizes, rendered frames against numpy on pydicom's values and overlays against
// dcm2pnm.
#include "ScopedUserOptions.h"
#include "support/TestData.h"

#include "imaging/CDicomFile.h"
#include "imaging/MCFrame.h"
#include "imaging/MCImage.h"
#include "imaging/MCLayer.h"
#include "imaging/RawImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <memory>
#include <vector>

using namespace halvora::test;

namespace {

QString FramesFixture(const QString& name)
{
    // Resolves paths of the frames fixtures, which hold the DICOM files, masks and manifests these
    // tests read.
    return FixtureFile("frames/" + name);
}

// A file loaded the way the series loader loads it: every frame decoded and the
// images left to the frames (normal mode), or deferred (memory saving).
std::unique_ptr<CDicomFile> LoadSeriesFile(const QString& path, bool memorySaving)
{
    auto file = std::make_unique<CDicomFile>();
    // Memory saving defers decoding; the normal load decodes every frame up front.
    const bool loaded = memorySaving ? file->LoadFileDeferred(path) : file->LoadFile(path, true);
    // A failed load returns null, so callers check the result before using it.
    if (!loaded)
        return nullptr;
    file->DisownFrames();
    return file;
}

// The frames of a file as the series loader builds them. In memory-saving mode
// frame 0's image sets up every frame and is dropped afterwards.
std::vector<std::unique_ptr<MCFrame>> MakeFrames(CDicomFile* file, bool memorySaving)
{
    std::vector<std::unique_ptr<MCFrame>> frames;
    const uint32_t count = uint32_t(file->GetNumberOfFrames());
    // Memory-saving frames are all set up from frame 0's image; normal frames each take their own.
    MCImage* first = memorySaving ? file->GetFrameImage(0) : nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        MCImage* image = memorySaving ? first : file->GetFrameImage(k);
        frames.push_back(std::make_unique<MCFrame>(file, image, k, memorySaving));
    }
    // Frame 0's image is taken from the file and deleted only after every frame has been built
    // from it, so the frames start without pixels and fetch them when asked.
    if (memorySaving)
        delete file->TakeFrameImage(0);
    return frames;
}

std::unique_ptr<MCImage> Gray16Image(int width, int height, int center, int width_, int lowest, int highest)
{
    // Every sample is lowest except the last, which is highest, so the image's range is exactly
    // lowest..highest. width_ is the window width, distinct from the picture width.
    std::vector<uint16_t> samples(size_t(width) * height, uint16_t(lowest));
    samples.back() = uint16_t(highest);
    return std::make_unique<MCImage>(samples.data(), width, height, 16, false, center, width_);
}

// Grey levels of a bitmap whose three channels agree; -1 where they do not.
std::vector<int> GreyLevels(const QImage& bitmap)
{
    std::vector<int> levels;
    // Rows are read one scan line at a time, so padding at row ends is skipped; three bytes per
    // pixel are assumed.
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t* p = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 3)
            levels.push_back(p[0] == p[1] && p[1] == p[2] ? p[0] : -1);
    }
    return levels;
}

// 1 where a bitmap of a black picture is painted magenta by an overlay.
QByteArray OverlayMask(const QImage& bitmap)
{
    QByteArray mask;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t* p = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 3) {
            // Green must stay 0 everywhere, so a picture that is neither black nor magenta fails
            // here.
            EXPECT_EQ(p[1], 0) << x << "," << y;
            // Magenta is taken as the first and third bytes both at 255.
            mask.append(p[0] == 255 && p[2] == 255 ? 1 : 0);
        }
    }
    return mask;
}

// ---- frames from built images ---------------------------------------------------

TEST(MCFrame, BuiltImageGivesGeometryWindowAndLayer)
{
    ScopedUserOptions options;
    MCFrame frame(Gray16Image(512, 4, 2048, 4096, 0, 4095));
    ASSERT_TRUE(frame.GetLayer());
    EXPECT_EQ(frame.GetLayer()->GetName(), "Background");
    EXPECT_EQ(frame.GetLayer()->GetFile(), nullptr);
    EXPECT_FALSE(frame.GetLayer()->IsInverted());
    EXPECT_EQ(frame.GetLayer()->GetColorMap(), kColorMapGray);
    EXPECT_EQ(frame.GetWidth(), 512);
    EXPECT_EQ(frame.GetHeight(), 4);
    EXPECT_EQ(frame.Annotations().GetImageWidth(), 512u);
    EXPECT_EQ(frame.Annotations().GetDefaultFontSize(), 14);
    // The centre bounds follow the samples 0..4095, the lowest width is 1, and the highest width
    // is 2 * (4095 - 0) + 1 = 8191.
    const MCWindowLevel expected{2048, 2048, 0, 4095, 4096, 4096, 1, 8191};
    EXPECT_EQ(frame.GetWindowLevel(), expected);
    EXPECT_EQ(frame.GetLayer()->GetWindowLevel(), expected);
    ASSERT_EQ(frame.GetImageHistory().size(), 1u);
    EXPECT_EQ(frame.GetCurrentImageEntry(), 0);
    EXPECT_EQ(frame.GetLayer()->GetImage(), frame.GetImageHistory()[0].GetImage());
    // Nothing has changed the window yet, so the window history is empty and its current entry is
    // -1.
    EXPECT_EQ(frame.GetCurrentWindowLevelEntry(), -1);

    // A frame without an image has no layer, no bitmap and an all-default window.
    MCFrame empty{std::unique_ptr<MCImage>()};
    EXPECT_FALSE(empty.GetLayer());
    EXPECT_EQ(empty.GetBitmap(true), nullptr);
    EXPECT_EQ(empty.GetWindowLevel(), MCWindowLevel{});
}

TEST(MCFrame, WindowChangesKeepToTheirBounds)
{
    // Each value falls back on its own: an out-of-bounds centre becomes 2048 and an out-of-bounds
    // width becomes 4096, the values the frame started with.
    struct Row {
        const char* name;
        int center, width;
        int expectedCenter, expectedWidth;
        bool bitmapDropped;
    } rows[] = {
        {"both inside", 1000, 300, 1000, 300, true},
        {"centre above the highest", 5000, 300, 2048, 300, true},
        {"centre below the lowest", -1, 300, 2048, 300, true},
        {"width below 1", 1000, 0, 1000, 4096, true},
        {"width above the highest", 1000, 8192, 1000, 4096, true},
        {"both outside", 5000, 9000, 2048, 4096, true},
        {"the values the layer has", 2048, 4096, 2048, 4096, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MCFrame frame(Gray16Image(8, 8, 2048, 4096, 0, 4095));
        // Renders first, so there is a cached bitmap to see dropped or kept.
        QImage* before = frame.GetBitmap(true);
        ASSERT_NE(before, nullptr);
        // Only a request for exactly the layer's values keeps the bitmap; "both outside" is
        // clamped back onto 2048/4096 and still drops it.
        frame.SetWindowLevel(row.center, row.width);
        EXPECT_EQ(frame.GetWindowLevel().m_nCenter, row.expectedCenter);
        EXPECT_EQ(frame.GetWindowLevel().m_nWidth, row.expectedWidth);
        EXPECT_EQ(frame.GetLayer()->GetWindowLevel(), frame.GetWindowLevel());
        const _MRAWIMAGE* block = frame.GetLayer()->GetImage()->GetRawImage();
        // The frame, the layer and the raw block all carry the accepted window.
        EXPECT_EQ(+block->nWindowCenter, row.expectedCenter);
        EXPECT_EQ(+block->nWindowWidth, row.expectedWidth);
        EXPECT_EQ(frame.GetLayer()->GetCachedBitmap() == nullptr, row.bitmapDropped);
        // The first change records the state before it, changed or not.
        ASSERT_EQ(frame.GetWindowLevelHistory().size(), 1u);
        EXPECT_EQ(frame.GetWindowLevelHistory()[0].m_nCenter, 2048);
        EXPECT_EQ(frame.GetWindowLevelHistory()[0].m_nWidth, 4096);
        // The image of a frame that holds its pixels stays.
        EXPECT_NE(frame.GetLayer()->GetImage(), nullptr);
        EXPECT_NE(frame.GetBitmap(true), nullptr);
    }
}

TEST(MCFrame, WindowHistory)
{
    MCFrame frame(Gray16Image(8, 8, 2048, 4096, 0, 4095));
    frame.SetWindowLevel(1000, 300); // records 2048 / 4096
    // PushWindowLevel appends the current window and returns its index.
    EXPECT_EQ(frame.PushWindowLevel(), 1);
    frame.SetWindowLevel(500, 100); // no further automatic entry
    EXPECT_EQ(frame.PushWindowLevel(), 2);
    ASSERT_EQ(frame.GetWindowLevelHistory().size(), 3u);
    EXPECT_EQ(frame.GetWindowLevelHistory()[1].m_nCenter, 1000);
    EXPECT_EQ(frame.GetWindowLevelHistory()[2].m_nWidth, 100);

    // The history only grows: the current entry is the last, so truncating
    // drops nothing.
    EXPECT_EQ(frame.GetCurrentWindowLevelEntry(), 2);
    frame.TruncateWindowLevelHistory();
    ASSERT_EQ(frame.GetWindowLevelHistory().size(), 3u);
    EXPECT_EQ(frame.GetWindowLevelHistory()[2].m_nCenter, 500);

    // Clearing empties the history and resets the entry to -1; a push then starts again at 0 with
    // the current window, 500/100.
    frame.ClearWindowLevelHistory();
    EXPECT_TRUE(frame.GetWindowLevelHistory().empty());
    EXPECT_EQ(frame.GetCurrentWindowLevelEntry(), -1);
    frame.TruncateWindowLevelHistory();
    EXPECT_TRUE(frame.GetWindowLevelHistory().empty());
    EXPECT_EQ(frame.PushWindowLevel(), 0);
    EXPECT_EQ(frame.GetWindowLevelHistory()[0].m_nWidth, 100);
}

TEST(MCFrame, ImageHistory)
{
    MCFrame frame(Gray16Image(8, 8, 2048, 4096, 0, 4095));
    // PushImage appends the image and makes the new entry current; a built image has no header.
    frame.PushImage(Gray16Image(8, 8, 100, 200, 0, 300));
    ASSERT_EQ(frame.GetImageHistory().size(), 2u);
    EXPECT_EQ(frame.GetCurrentImageEntry(), 1);
    EXPECT_EQ(frame.GetImageHistory()[1].GetHeader(), nullptr);
    // The current entry is the last: truncating drops nothing.
    frame.TruncateImageHistory();
    ASSERT_EQ(frame.GetImageHistory().size(), 2u);
    // The layer still shows the first image.
    EXPECT_EQ(frame.GetLayer()->GetImage(), frame.GetImageHistory()[0].GetImage());
}

TEST(MCFrame, AutomaticFontSize)
{
    // Font size follows picture width over factor. Exact quotients stay (40/40 = 1, 480/40 = 12),
    // others rise (12.8 to 14, 42.67 to 48, 41/40 to 2, 95 to 96), and 4000/40 = 100 is held at
    // 96.
    struct Row {
        int width, type, factor, expected;
    } rows[] = {
        {512, 1, 40, 14}, // 12.8
        {512, 1, 12, 48}, // 42.67
        {30, 1, 40, 1}, {40, 1, 40, 1}, // exactly 1
        {41, 1, 40, 2}, {480, 1, 40, 12}, // exactly 12
        {4000, 1, 40, 96}, {3800, 1, 40, 96}, // 95
        {512, 0, 40, 12}, // automatic size off: the annotation font's height
    };
    for (const Row& row : rows) {
        ScopedUserOptions options;
        options->m_nFontSizeType = row.type;
        options->m_nFontSizeFactor = row.factor;
        MCFrame frame(Gray16Image(row.width, 1, 2048, 4096, 0, 4095));
        // The defaults are built from the options just set and handed to the frame after it is
        // made; the font size is read after that.
        frame.SetAnnotationDefaults(
            std::make_shared<const MCAnnotationDefaults>(MCAnnotationDefaults::FromOptions(UserOptions())));
        EXPECT_EQ(frame.GetDefaultFontSize(), row.expected) << row.width << "/" << row.factor;
        EXPECT_EQ(frame.Annotations().GetDefaultFontSize(), row.expected);
    }
}

TEST(MCFrame, EightBitColourPaletteIsShownInItsColours)
{
    const uint8_t indices[2] = {0, 1};
    // An 8-bit image whose palette entries 0 and 1 are set to red and blue, R first, then marked
    // as a colour palette so it is not shown as grey.
    auto image = std::make_unique<MCImage>(indices, 2, 1, 8, false, 128, 256);
    uint8_t* palette = GetRawImagePalette(image->GetRawImage());
    const uint8_t red[4] = {255, 0, 0, 0}, blue[4] = {0, 0, 255, 0};
    std::copy(red, red + 4, palette);
    std::copy(blue, blue + 4, palette + 4);
    image->GetRawImage()->nKind = kRawPalette8;
    ASSERT_TRUE(RawImageHasColorPalette(image->GetRawImage()));
    MCFrame frame(std::move(image));
    // The bitmap stores B, G, R per pixel; the checks accept any strong channel rather than an
    // exact 255.
    const QImage* bitmap = frame.GetBitmap(true);
    ASSERT_NE(bitmap, nullptr);
    const uint8_t* p = bitmap->constScanLine(0);
    EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] > 200); // red (B, G, R)
    EXPECT_TRUE(p[3] > 200 && p[4] == 0 && p[5] == 0); // blue
}

// ---- frames of files ---------------------------------------------------------------

TEST(MCFrame, NormalFrameOwnsItsImageAndCopiesTheDataSet)
{
    // A normal load of a single-frame CT file.
    auto file = LoadSeriesFile(PydicomFile("test_files/CT_small.dcm"), false);
    ASSERT_TRUE(file);
    auto frames = MakeFrames(file.get(), false);
    ASSERT_EQ(frames.size(), 1u);
    MCFrame& frame = *frames[0];
    EXPECT_EQ(frame.GetFile(), file.get());
    ASSERT_TRUE(frame.GetHeader());
    EXPECT_EQ(frame.GetHeader()->GetPatientName(), file->GetPatientName());
    ASSERT_TRUE(frame.GetLayer());
    // The layer shows the very image the file still reports for frame 0, and it does not fetch
    // pixels.
    EXPECT_EQ(frame.GetLayer()->GetImage(), file->PeekFrameImage(0));
    EXPECT_EQ(frame.GetLayer()->GetImage(), frame.GetImageHistory()[0].GetImage());
    EXPECT_FALSE(frame.GetLayer()->FetchesPixels());
    EXPECT_EQ(frame.GetWidth(), 128);
    EXPECT_EQ(frame.GetHeight(), 128);
    const _MRAWIMAGE* block = frame.GetLayer()->GetImage()->GetRawImage();
    // The window is read from the block: the lowest centre is its lowest sample, and the highest
    // width is 2 * (max - min) + 1.
    EXPECT_EQ(frame.GetWindowLevel().m_nCenter, +block->nWindowCenter);
    EXPECT_EQ(frame.GetWindowLevel().m_nLowestCenter, +block->nMinValue);
    EXPECT_EQ(frame.GetWindowLevel().m_nHighestWidth, 2 * (block->nMaxValue - block->nMinValue) + 1);
    // Without an image a normal frame has no layer.
    MCFrame bare(file.get(), nullptr, 0, false);
    EXPECT_FALSE(bare.GetLayer());
    EXPECT_TRUE(bare.GetHeader());
}

TEST(MCFrame, MemorySavingFrameFetchesAndDropsItsPixels)
{
    auto file = LoadSeriesFile(PydicomFile("test_files/MR_small.dcm"), true);
    ASSERT_TRUE(file);
    auto frames = MakeFrames(file.get(), true);
    ASSERT_EQ(frames.size(), 1u);
    MCFrame& frame = *frames[0];
    // A memory-saving frame keeps no copy of the data set and starts without pixels, yet it knows
    // its width from frame 0's image.
    EXPECT_FALSE(frame.GetHeader());
    ASSERT_TRUE(frame.GetLayer());
    EXPECT_TRUE(frame.GetLayer()->FetchesPixels());
    EXPECT_EQ(frame.GetLayer()->GetImage(), nullptr);
    EXPECT_EQ(frame.GetWidth(), 64);
    EXPECT_TRUE(frame.GetImageHistory().empty());

    // The first request decodes the frame; the file hands its image to the layer and keeps none.
    const QImage first = *frame.GetBitmap(true);
    MCImage* image = frame.GetLayer()->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(file->PeekFrameImage(0), nullptr); // handed over to the layer
    EXPECT_EQ(+image->GetRawImage()->nWindowCenter, frame.GetWindowLevel().m_nCenter);

    // A window change drops bitmap and pixels; the next request decodes again.
    frame.SetWindowLevel(frame.GetWindowLevel().m_nCenter + 10, frame.GetWindowLevel().m_nWidth);
    EXPECT_EQ(frame.GetLayer()->GetImage(), nullptr);
    EXPECT_EQ(frame.GetLayer()->GetCachedBitmap(), nullptr);
    frame.SetWindowLevel(frame.GetWindowLevel().m_nCenter - 10, frame.GetWindowLevel().m_nWidth);
    ASSERT_NE(frame.GetBitmap(true), nullptr);
    EXPECT_EQ(*frame.GetBitmap(true), first);
    EXPECT_EQ(+frame.GetLayer()->GetImage()->GetRawImage()->nWindowCenter, frame.GetWindowLevel().m_nCenter);
}

TEST(MCFrame, MonochromeOneIsInverted)
{
    const QString path = FramesFixture("MR_small_mono1.dcm");
    // MONOCHROME1 data is shown inverted in both loading modes.
    for (bool memorySaving : {false, true}) {
        auto file = LoadSeriesFile(path, memorySaving);
        ASSERT_TRUE(file);
        auto frames = MakeFrames(file.get(), memorySaving);
        EXPECT_TRUE(frames[0]->GetLayer()->IsInverted()) << memorySaving;
    }
}

// ---- rendered frames against numpy ---------------------------------------------------

TEST(MCFrame, RenderedFramesMatchNumpyOnPydicomValues)
{
    QFile manifest(FramesFixture("render.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    int cases = 0;
    while (!manifest.atEnd()) {
        // Each manifest row is tab separated: name, path, frame index, centre, width, invert flag,
        // a column not read here, lowest and highest sample, and the file of expected levels.
        // Shorter rows are skipped.
        const QList<QByteArray> f = manifest.readLine().trimmed().split('\t');
        if (f.size() < 10)
            continue;
        const QString path = QString::fromUtf8(f[1]);
        const int center = f[3].toInt(), width = f[4].toInt();
        const bool invert = f[5] == "1";
        const QByteArray expected = ReadAll(FramesFixture(QString::fromUtf8(f[9])));
        // Each row is run in both modes, so at least 12 rows are needed for the 24 cases checked
        // at the end.
        for (bool memorySaving : {false, true}) {
            SCOPED_TRACE(QString("%1 %2/%3 %4")
                             .arg(QString::fromUtf8(f[0]))
                             .arg(center)
                             .arg(width)
                             .arg(memorySaving ? "memory saving" : "normal")
                             .toStdString());
            auto file = LoadSeriesFile(path, memorySaving);
            ASSERT_TRUE(file);
            auto frames = MakeFrames(file.get(), memorySaving);
            MCFrame& frame = *frames[size_t(f[2].toInt())];
            frame.SetWindowLevel(center, width);
            // The manifest's window must lie within the frame's bounds; otherwise it would be
            // moved and the levels would not match.
            ASSERT_EQ(frame.GetWindowLevel().m_nCenter, center);
            ASSERT_EQ(frame.GetWindowLevel().m_nWidth, width);
            const QImage* bitmap = frame.GetBitmap(true);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(frame.GetLayer()->IsInverted(), invert);
            const _MRAWIMAGE* block = frame.GetLayer()->GetImage()->GetRawImage();
            // The block's lowest and highest samples must match the listed ones.
            EXPECT_EQ(+block->nMinValue, f[7].toInt());
            EXPECT_EQ(+block->nMaxValue, f[8].toInt());
            const std::vector<int> levels = GreyLevels(*bitmap);
            ASSERT_EQ(levels.size(), size_t(expected.size()));
            int mismatches = 0;
            for (size_t i = 0; i < levels.size(); ++i)
                mismatches += levels[i] != uint8_t(expected[qsizetype(i)]);
            EXPECT_EQ(mismatches, 0);
            ++cases;
        }
    }
    EXPECT_GE(cases, 24);
}

// ---- overlays against dcm2pnm ------------------------------------------------------------

QByteArray FrameOverlayMask(
    const QString& name, uint32_t k = 0, bool memorySaving = false, bool bWithOverlays = true)
{
    auto file = LoadSeriesFile(FramesFixture(name + ".dcm"), memorySaving);
    // EXPECT is used rather than ASSERT because the helper returns a value; an empty mask then
    // fails the caller's comparison.
    EXPECT_TRUE(file);
    if (!file)
        return {};
    auto frames = MakeFrames(file.get(), memorySaving);
    // frames.at throws for a frame number the file does not have.
    const QImage* bitmap = frames.at(k)->GetBitmap(bWithOverlays);
    EXPECT_NE(bitmap, nullptr);
    return bitmap ? OverlayMask(*bitmap) : QByteArray();
}

TEST(MCFrame, OverlaysMatchDcm2pnm)
{
    // Holds the single-plane mask and the mask of every plane; none is an all-black mask of the
    // same size.
    const QByteArray plane6000 = ReadAll(FramesFixture("overlay_g.o1.mask"));
    const QByteArray allPlanes = ReadAll(FramesFixture("overlay_g.o0.mask"));
    const QByteArray none(plane6000.size(), 0);
    // Together these guards keep the comparisons with none meaningful.
    ASSERT_FALSE(plane6000.isEmpty());
    ASSERT_NE(plane6000, none);
    for (bool memorySaving : {false, true}) {
        SCOPED_TRACE(memorySaving ? "memory saving" : "normal");
        // 6000 and 6004 without 6002: only 6000 is drawn.
        EXPECT_EQ(FrameOverlayMask("overlay_g", 0, memorySaving), plane6000);
        EXPECT_NE(FrameOverlayMask("overlay_g", 0, memorySaving), allPlanes);
    }
    // Type "g" is drawn, a region of interest is not.
    EXPECT_EQ(FrameOverlayMask("overlay_lower"), plane6000);
    // A region-of-interest plane leaves the picture black.
    EXPECT_EQ(FrameOverlayMask("overlay_roi"), none);
    // The origin moves the plane; the picture clips it.
    EXPECT_EQ(FrameOverlayMask("overlay_origin"), ReadAll(FramesFixture("overlay_origin.o1.mask")));
    // A plane wider than the image is not drawn.
    EXPECT_EQ(FrameOverlayMask("overlay_wide"), none);
}

TEST(MCFrame, OverlayFrameOrigin)
{
    const QByteArray plane = ReadAll(FramesFixture("overlay_g.o1.mask"));
    const QByteArray none(plane.size(), 0);
    for (uint32_t k = 0; k < 4; ++k) {
        // overlay_frame3 draws only on frame 2; overlay_frames draws on each of the four frames.
        EXPECT_EQ(FrameOverlayMask("overlay_frame3", k), k == 2 ? plane : none) << k;
        EXPECT_EQ(FrameOverlayMask("overlay_frames", k), plane) << k;
    }
}

TEST(MCFrame, OverlaysFollowTheVisibilityFlag)
{
    const QByteArray plane = ReadAll(FramesFixture("overlay_g.o1.mask"));
    // With the flag off, no plane is drawn.
    EXPECT_EQ(FrameOverlayMask("overlay_g", 0, false, false), QByteArray(plane.size(), 0));
    EXPECT_EQ(FrameOverlayMask("overlay_g", 0, false, true), plane);

    // A frame already shown follows the flag once its bitmap is dropped and
    // built again, as View > Overlays does.
    auto file = LoadSeriesFile(FramesFixture("overlay_g.dcm"), false);
    ASSERT_TRUE(file);
    auto frames = MakeFrames(file.get(), false);
    ASSERT_TRUE(frames[0]->GetBitmap(true));
    EXPECT_EQ(OverlayMask(*frames[0]->GetBitmap(true)), plane);
    for (bool bShow : {false, true}) {
        // DeleteBitmap makes the next GetBitmap render again with the flag it is given.
        frames[0]->GetLayer()->DeleteBitmap();
        ASSERT_TRUE(frames[0]->GetBitmap(bShow));
        EXPECT_EQ(OverlayMask(*frames[0]->GetBitmap(bShow)), bShow ? plane : QByteArray(plane.size(), 0))
            << bShow;
    }
}

} // namespace
