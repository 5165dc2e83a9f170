// Cell layouts of the three view modes: the edit cells' arrangements, grids, the
// zoom of a computed layout and the source / destination rectangles of a cell.
#include "paint/ViewMapping.h"
#include "support/ViewTestUtil.h"
#include "view/MCViewLayoutSet.h"

#include <gtest/gtest.h>

namespace {

MRect R(int l, int t, int r, int b)
{
    return {l, t, r, b};
}

MCViewLayout EditCellLayout(int w, int h)
{
    MCViewLayout layout;
    layout.SetEditCells();
    layout.SetLayoutRect({0, 0, w, h});
    layout.CreateCells();
    return layout;
}

struct EditCellCase {
    const char* name;
    int w, h;
    MRect cells[6];
};

} // namespace

TEST(MCViewLayout, EditCellArrangementsFollowTheAspectRatio)
{
    const EditCellCase cases[] = {
        {"wide 1600x900", 1600, 900,
            {R(4, 29, 798, 896), R(802, 627, 958, 896), R(962, 627, 1596, 896), R(802, 327, 1120, 598),
                R(802, 29, 1118, 298), R(1122, 29, 1598, 598)}},
        {"tall 1000x800", 1000, 800,
            {R(4, 29, 747, 595), R(4, 626, 122, 796), R(126, 626, 747, 796), R(751, 292, 996, 528),
                R(751, 29, 996, 263), R(751, 557, 996, 796)}},
        // W / H exactly 1.7 is wide.
        {"boundary 1700x1000", 1700, 1000,
            {R(4, 29, 848, 996), R(852, 693, 1018, 996), R(1022, 693, 1696, 996), R(852, 360, 1190, 664),
                R(852, 29, 1188, 331), R(1192, 29, 1698, 664)}},
        // Just below 1.7 is tall.
        {"below 1699x1000", 1699, 1000,
            {R(4, 29, 1271, 745), R(4, 776, 210, 996), R(214, 776, 1271, 996), R(1275, 359, 1695, 662),
                R(1275, 29, 1695, 330), R(1275, 691, 1695, 996)}},
    };
    for (const EditCellCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MCViewLayout layout = EditCellLayout(c.w, c.h);
        ASSERT_EQ(layout.GetCellCount(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const MCViewCell* cell = layout.GetCell(i);
            EXPECT_EQ(cell->GetCellRect(), c.cells[i]) << "cell " << i;
            // Without an image both rectangles are the cell and the zoom is 1.
            EXPECT_EQ(cell->GetSource(), cell->GetCellRect());
            EXPECT_EQ(cell->GetDest(), cell->GetCellRect());
            EXPECT_EQ(cell->GetZoom(), 1.0);
        }
    }
}

TEST(MCViewLayout, GridsKeepFourPixelsBetweenCellsAndAtTheBorder)
{
    MCViewLayout four;
    four.SetGrid(2, 2);
    four.SetLayoutRect({0, 0, 1000, 800});
    four.CreateCells();
    ASSERT_EQ(four.GetCellCount(), 4u);
    const MRect expected[]
        = {R(4, 4, 500, 400), R(504, 4, 996, 400), R(4, 404, 500, 796), R(504, 404, 996, 796)};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(four.GetCell(i)->GetCellRect(), expected[i]) << i;

    MCViewLayout single;
    single.SetLayoutRect({0, 0, 1000, 800});
    single.CreateCells();
    ASSERT_EQ(single.GetCellCount(), 1u);
    EXPECT_EQ(single.GetCell(0)->GetCellRect(), R(4, 4, 996, 796));

    // A span of 2 in a 3 x 3 grid: the first cell covers 2 x 2 positions.
    MCViewLayout spanned;
    spanned.SetGrid(3, 3, 2);
    spanned.SetLayoutRect({0, 0, 900, 900});
    spanned.CreateCells();
    ASSERT_EQ(spanned.GetCellCount(), 6u);
    EXPECT_EQ(spanned.GetCell(0)->GetCellRect(), R(4, 4, 600, 600));
    EXPECT_EQ(spanned.GetCell(1)->GetCellRect(), R(604, 4, 896, 300));
    EXPECT_EQ(spanned.GetCell(5)->GetCellRect(), R(604, 604, 896, 896));
}

TEST(MCViewLayout, AGridTooSmallForItsCellsKeepsTheOldRectangles)
{
    MCViewLayout four;
    four.SetGrid(2, 2);
    four.SetLayoutRect({0, 0, 1000, 800});
    four.CreateCells();
    four.SetLayoutRect({0, 0, 1, 800}); // column width 0
    four.ComputeCellRects(true);
    EXPECT_EQ(four.GetCell(3)->GetCellRect(), R(504, 404, 996, 796));
    four.SetLayoutRect({0, 0, 0, 0});
    four.ComputeCellRects(false);
    EXPECT_EQ(four.GetCell(0)->GetCellRect(), R(4, 4, 500, 400));
}

TEST(MCViewLayout, ComputedZoomFitsButNeverEnlarges)
{
    struct Case {
        uint32_t w, h;
        double zoom;
    };
    // The single-frame cell of a 1000 x 800 client is (4, 4, 996, 796).
    const Case cases[] = {
        {2000, 1000, 0.496}, // trunc(1000 x 993 / 2000) / 1000
        {200, 100, 1.0},
        {993, 793, 1.0},
        {994, 793, 0.998},
        {0, 0, 1.0},
        // Far too big for the cell: a small positive zoom, never 0.
        {4000000, 4000000, kMinCellZoom},
    };
    for (const Case& c : cases) {
        MCViewLayout single;
        single.SetLayoutRect({0, 0, 1000, 800});
        single.CreateCells();
        single.GetCell(0)->SetImageSize(c.w, c.h);
        single.ComputeCellRects(true);
        EXPECT_DOUBLE_EQ(single.GetCell(0)->GetZoom(), c.zoom) << c.w << " x " << c.h;
        // Keeping the zoom changes nothing.
        single.ComputeCellRects(false);
        EXPECT_DOUBLE_EQ(single.GetCell(0)->GetZoom(), c.zoom);
    }
}

TEST(MCViewCell, FittingImagesAreCentredAndShownWhole)
{
    MCViewCell cell;
    cell.SetCellRect({4, 4, 996, 796});
    cell.SetImageSize(500, 400);
    cell.SetZoom(1.0, 1.0);
    EXPECT_EQ(cell.GetDest(), R(250, 200, 750, 600));
    // Every column and row: the source is as wide as the destination at zoom 1.
    EXPECT_EQ(cell.GetSource(), R(0, 0, 500, 400));
    EXPECT_EQ(cell.GetSource().Width(), cell.GetDest().Width());

    cell.SetZoom(2.0, 2.0);
    EXPECT_EQ(cell.GetDest(), cell.GetCellRect());
    EXPECT_EQ(cell.GetSource(), R(2, 2, 498, 398));

    cell.SetZoom(0.5, 0.5);
    EXPECT_EQ(cell.GetDest(), R(375, 300, 625, 500));
    EXPECT_EQ(cell.GetSource(), R(0, 0, 500, 400));

    // Zoom 0 or below is not a zoom: the smallest one is used.
    cell.SetZoom(0.0, -1.0);
    EXPECT_EQ(cell.GetZoom(), kMinCellZoom);
    EXPECT_EQ(cell.GetSource(), R(0, 0, 500, 400));
}

TEST(MCViewCell, ShownSizeScalesTheDestinationOnly)
{
    // A panoramic image of 300 x 100 stored pixels shown as 300 x 200.
    MCViewCell cell;
    cell.SetCellRect({0, 0, 1000, 1000});
    cell.SetImageSize(300, 100);
    cell.SetZoomForSize(1.0, 1.0, 300, 200);
    EXPECT_EQ(cell.GetDest(), R(350, 400, 650, 600));
    EXPECT_EQ(cell.GetSource(), R(0, 0, 300, 100));
    // Zoomed beyond the cell height: the visible span is in stored pixels.
    cell.SetZoomForSize(8.0, 8.0, 300, 200);
    EXPECT_EQ(cell.GetDest(), cell.GetCellRect());
    // trunc(1000 / (2 x 8) + 0.5) = 63 stored rows, centred.
    EXPECT_EQ(cell.GetSource().top, 18);
    EXPECT_EQ(cell.GetSource().bottom, 81);
    // trunc(1000 / 8 + 0.5) = 125 columns.
    EXPECT_EQ(cell.GetSource().left, 87);
    EXPECT_EQ(cell.GetSource().right, 212);
}

// A mapping set by hand (a printed sheet) and a scrolled source stay until the
// next SetZoom computes both rectangles from the cell again.
TEST(MCViewCell, HandMadeMappingHoldsUntilTheNextZoom)
{
    MCViewCell cell;
    cell.SetCellRect({4, 4, 996, 796});
    cell.SetImageSize(500, 400);
    cell.SetFixedMapping(2.0, R(10, 20, 60, 70), R(-5, 7, 95, 107));
    EXPECT_EQ(cell.GetZoomX(), 2.0);
    EXPECT_EQ(cell.GetZoomY(), 2.0);
    EXPECT_EQ(cell.GetSource(), R(10, 20, 60, 70));
    EXPECT_EQ(cell.GetDest(), R(-5, 7, 95, 107));
    EXPECT_EQ(cell.GetCellRect(), R(4, 4, 996, 796));
    EXPECT_EQ(ImageToScreen(cell, {10, 20}), (MPoint{-5, 7}));
    cell.OffsetSource(-3, 4);
    EXPECT_EQ(cell.GetSource(), R(7, 24, 57, 74));
    EXPECT_EQ(cell.GetDest(), R(-5, 7, 95, 107));

    cell.SetFixedMapping(-1.0, R(0, 0, 1, 1), R(0, 0, 1, 1));
    EXPECT_EQ(cell.GetZoom(), kMinCellZoom);
    cell.SetZoom(1.0, 1.0);
    EXPECT_EQ(cell.GetDest(), R(250, 200, 750, 600));
    EXPECT_EQ(cell.GetSource(), R(0, 0, 500, 400));
}

TEST(MCViewLayoutSet, StartLayoutsAndRangeChecks)
{
    MCViewLayoutSet set;
    set.ConfigureStartLayouts();
    ASSERT_EQ(set.GetCount(), 3u);
    EXPECT_EQ(set.GetLayout(kViewModeSingleFrame)->GetCellCount(), 1u);
    EXPECT_EQ(set.GetLayout(kViewModeEdit)->GetCellCount(), 4u);
    EXPECT_EQ(set.GetLayout(kViewModeFourFrames)->GetCellCount(), 4u);
    set.ConfigureEditLayout();
    EXPECT_EQ(set.GetLayout(kViewModeEdit)->GetCellCount(), 6u);
    EXPECT_TRUE(set.GetLayout(kViewModeEdit)->HasEditCells());
    EXPECT_EQ(set.GetLayout(kViewModeEdit)->GetSpan(), 0);
    EXPECT_EQ(set.GetLayout(3), nullptr);
    EXPECT_EQ(set.GetLayout(-1), nullptr);
    EXPECT_EQ(set.GetCell(kViewModeSingleFrame, 1), nullptr);
    EXPECT_NE(set.GetCell(kViewModeEdit, 5), nullptr);

    MCViewLayout* edit = set.GetLayout(kViewModeEdit);
    edit->SetActiveCell(3);
    edit->SetFirstFrame(8);
    edit->Reset();
    EXPECT_EQ(edit->GetCellCount(), 0u);
    EXPECT_EQ(edit->GetActiveCell(), 0);
    EXPECT_EQ(edit->GetFirstFrame(), 0);
    EXPECT_TRUE(edit->HasEditCells());
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_EQ(set.GetCell(kViewModeEdit, 0), nullptr);
}
