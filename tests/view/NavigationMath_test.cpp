#include "view/NavigationMath.h"

#include "support/ViewTestUtil.h"

#include <gtest/gtest.h>

namespace {

const MCWindowLevelLimits kLimits{/*start*/ 1000, 2000, /*centre*/ -1024, 3071, /*width max*/ 4096};

TEST(WindowLevelDrag, EightUnitsPerPixelAtTheDefaultSensitivity)
{
    struct Row {
        const char* name;
        MPoint pt;
        int32_t nSensitivity;
        MCWindowLevel expected;
    };
    const Row rows[] = {
        {"no movement", {100, 100}, 50, {1000, 2000}},
        {"one pixel right and down", {101, 101}, 50, {1008, 2008}},
        {"up and left", {90, 95}, 50, {960, 1920}},
        {"far left stops the width at 1", {-10000, 100}, 50, {1000, 1}},
        {"far right stops it at the maximum", {10000, 100}, 50, {1000, 4096}},
        {"far up stops the centre at its minimum", {100, -10000}, 50, {-1024, 2000}},
        {"far down at its maximum", {100, 10000}, 50, {3071, 2000}},
        {"sensitivity 100 doubles the step", {101, 101}, 100, {1016, 2016}},
        {"sensitivity 0 changes nothing", {400, 400}, 0, {1000, 2000}},
        {"fractions truncate toward zero", {99, 99}, 1, {1000, 2000}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WindowLevelFromDrag({100, 100}, row.pt, kLimits, row.nSensitivity), row.expected)
            << row.name;
}

TEST(PanStep, WholeImagePixelsOnly)
{
    int dx = 99, dy = 99;
    EXPECT_FALSE(PanStep({10, 10}, {10, 10}, 1.0, 1.0, &dx, &dy));
    EXPECT_TRUE(PanStep({10, 10}, {15, 7}, 1.0, 1.0, &dx, &dy));
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -3);
    // At zoom 4 three pixels are less than one image pixel; seven make one.
    EXPECT_FALSE(PanStep({10, 10}, {13, 7}, 4.0, 4.0, &dx, &dy));
    EXPECT_TRUE(PanStep({10, 10}, {17, 3}, 4.0, 4.0, &dx, &dy));
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, -1);
}

TEST(PanStep, NonSquarePixelsFollowTheMouseOnBothAxes)
{
    // A frame of 0.5 mm rows and 0.25 mm columns is shown with its pixels two
    // screen pixels high: 20 screen pixels down are 10 image rows, 20 across
    // are 20 columns, so the image stays under the mouse both ways.
    int dx = 0, dy = 0;
    EXPECT_TRUE(PanStep({0, 0}, {20, 20}, 1.0, 2.0, &dx, &dy));
    EXPECT_EQ(dx, 20);
    EXPECT_EQ(dy, 10);
    EXPECT_TRUE(PanStep({0, 0}, {-30, 30}, 3.0, 1.5, &dx, &dy));
    EXPECT_EQ(dx, -10);
    EXPECT_EQ(dy, 20);
    EXPECT_FALSE(PanStep({0, 0}, {5, 5}, 1.0, 0.0, &dx, &dy));
}

TEST(ToolZoom, StepsAndLimits)
{
    EXPECT_DOUBLE_EQ(StepToolZoom(1.0, true), 1.2);
    EXPECT_DOUBLE_EQ(StepToolZoom(7.9, true), 8.0);
    EXPECT_DOUBLE_EQ(StepToolZoom(0.3, false), 0.2);
    EXPECT_DOUBLE_EQ(StepToolZoom(0.2, false), 0.2);
    EXPECT_DOUBLE_EQ(DynamicZoom(1.0, 100, 50), 2.0); // 50 pixels up add 1.0
    EXPECT_DOUBLE_EQ(DynamicZoom(1.0, 100, 110), 0.8);
    EXPECT_DOUBLE_EQ(DynamicZoom(7.5, 100, 0), 8.0);
    EXPECT_DOUBLE_EQ(DynamicZoom(0.5, 0, 100), 0.2);
}

TEST(ZoomWindowRect, SpansAnchorAndCursorInsideTheCell)
{
    const MRect cell{10, 20, 210, 220};
    EXPECT_EQ(ZoomWindowRect({50, 60}, {80, 90}, cell), (MRect{50, 60, 80, 90}));
    // Left of the anchor and up: the anchor becomes the right and bottom edge.
    EXPECT_EQ(ZoomWindowRect({50, 60}, {30, 40}, cell), (MRect{30, 40, 50, 60}));
    // Beyond the cell it is cut at the destination rectangle.
    EXPECT_EQ(ZoomWindowRect({50, 60}, {500, -5}, cell), (MRect{50, 20, 210, 60}));
    EXPECT_EQ(ZoomWindowRect({50, 60}, {50, 60}, cell), (MRect{50, 60, 50, 60}));
}

TEST(WheelFramePosition, OneFramePerMessageWithinTheSeries)
{
    EXPECT_EQ(WheelFramePosition(5, 240, 10), 4u);
    EXPECT_EQ(WheelFramePosition(5, -120, 10), 6u);
    EXPECT_EQ(WheelFramePosition(0, 120, 10), 0u);
    EXPECT_EQ(WheelFramePosition(9, -480, 10), 9u);
    EXPECT_EQ(WheelFramePosition(5, 0, 10), 5u);
}

} // namespace
