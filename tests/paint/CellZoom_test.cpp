// Fit zooms, the zoom commands, the zoom window and panning.
#include "paint/CellZoom.h"
#include "paint/MCViewLayout.h"
#include "support/ViewTestUtil.h"

#include <gtest/gtest.h>

TEST(CellZoom, FitZoomsTruncateToThousandths)
{
    struct Case {
        const char* name;
        MRect rc;
        uint32_t w, h;
        double fit, width, height;
    };
    const Case cases[] = {
        // 604 x 404: min(1.171, 0.781); trunc(605000 / 512); trunc(405000 / 512).
        {"512 in 604 x 404", {0, 0, 604, 404}, 512, 512, 0.781, 1.181, 0.791},
        {"no image", {0, 0, 604, 404}, 0, 0, 1.0, 1.0, 1.0},
        {"no height", {0, 0, 604, 404}, 512, 0, 1.0, 1.0, 1.0},
        // Smaller than the margin: a small positive zoom instead of 0 or less.
        {"cell of 3 pixels", {10, 10, 13, 13}, 512, 512, kMinCellZoom, 0.007, 0.007},
        {"huge image", {0, 0, 100, 100}, 4000000, 4000000, kMinCellZoom, kMinCellZoom, kMinCellZoom},
    };
    for (const Case& c : cases) {
        const MCViewCell cell = Cell(c.rc, c.w, c.h);
        EXPECT_DOUBLE_EQ(GetFitZoom(cell), c.fit) << c.name;
        EXPECT_DOUBLE_EQ(GetFitWidthZoom(cell), c.width) << c.name;
        EXPECT_DOUBLE_EQ(GetFitHeightZoom(cell), c.height) << c.name;
        EXPECT_DOUBLE_EQ(ZoomForCommand(cell, ZoomCommand::kFitOnScreen), c.fit);
        EXPECT_DOUBLE_EQ(ZoomForCommand(cell, ZoomCommand::kFitWidth), c.width);
        EXPECT_DOUBLE_EQ(ZoomForCommand(cell, ZoomCommand::kFitHeight), c.height);
    }
}

TEST(CellZoom, StepCommandsStayWithinTheLimits)
{
    struct Case {
        double zoom;
        ZoomCommand command;
        double expected;
    };
    const Case cases[] = {
        {1.0, ZoomCommand::kZoomIn, 1.2},
        {7.9, ZoomCommand::kZoomIn, 8.0},
        {8.0, ZoomCommand::kZoomIn, 8.0},
        {1.0, ZoomCommand::kZoomOut, 0.8},
        {0.3, ZoomCommand::kZoomOut, 0.2},
        {0.2, ZoomCommand::kZoomOut, 0.2},
        // A fit zoom below the limit is raised by a step command.
        {0.05, ZoomCommand::kZoomOut, 0.2},
        {3.7, ZoomCommand::kActualSize, 1.0},
    };
    for (const Case& c : cases) {
        const MCViewCell cell = Cell({0, 0, 500, 500}, 100, 100, c.zoom);
        EXPECT_NEAR(ZoomForCommand(cell, c.command), c.expected, 1e-12) << c.zoom;
    }
}

TEST(CellZoom, ZoomWindowCutsToHundredths)
{
    const MCViewCell cell = Cell({0, 0, 500, 500}, 1000, 1000, 1.0);
    EXPECT_EQ(ZoomForWindowRect(cell, {10, 10, 10, 60}), 0.0); // no width: nothing
    EXPECT_EQ(ZoomForWindowRect(cell, {10, 10, 60, 60}), 8.0); // 10.0 limited
    EXPECT_FLOAT_EQ(ZoomForWindowRect(cell, {0, 0, 300, 200}), 1.66f); // 1.6666 cut, not rounded
    EXPECT_FLOAT_EQ(ZoomForWindowRect(cell, {0, 0, 400, 400}), 1.25f);
    // The whole cell: 1.0 - 0.005 prints as "0.99" (0.995 lies just below in binary).
    EXPECT_FLOAT_EQ(ZoomForWindowRect(cell, {0, 0, 500, 500}), 0.99f);
    const MCViewCell half = Cell({0, 0, 500, 500}, 1000, 1000, 0.5);
    EXPECT_FLOAT_EQ(ZoomForWindowRect(half, {0, 0, 500, 500}), 0.49f);
    const MCViewCell small = Cell({0, 0, 500, 500}, 1000, 1000, 0.1);
    EXPECT_EQ(ZoomForWindowRect(small, {0, 0, 500, 500}), 0.2); // limited
}

TEST(CellZoom, PanningStaysInsideTheImage)
{
    // 1000 x 200 in a 500 x 500 cell at zoom 1: wider than the cell, fits vertically.
    MCViewCell cell = Cell({0, 0, 500, 500}, 1000, 200, 1.0);
    ASSERT_EQ(cell.GetSource(), (MRect{250, 0, 750, 200}));
    ScrollCellSource(cell, 100, 50);
    EXPECT_EQ(cell.GetSource(), (MRect{150, 0, 650, 200})); // the fitting axis does not move
    ScrollCellSource(cell, 1000, 0);
    EXPECT_EQ(cell.GetSource(), (MRect{0, 0, 500, 200})); // never left of column 0
    ScrollCellSource(cell, -5000, 0);
    EXPECT_EQ(cell.GetSource(), (MRect{500, 0, 1000, 200})); // never beyond the last column
    const MRect dest = cell.GetDest();
    ScrollCellSource(cell, 10, 10);
    EXPECT_EQ(cell.GetDest(), dest);

    // Zoomed in on both axes.
    MCViewCell zoomed = Cell({0, 0, 400, 400}, 100, 100, 8.0);
    ASSERT_EQ(zoomed.GetSource(), (MRect{25, 25, 75, 75}));
    ScrollCellSource(zoomed, -30, 30);
    EXPECT_EQ(zoomed.GetSource(), (MRect{50, 0, 100, 50}));
}
