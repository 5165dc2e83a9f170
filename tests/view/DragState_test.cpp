#include "view/MCDragState.h"

#include "ViewTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A tool whose drag records what it was asked to do, in order.
struct RecordingTool {
    bool bRunning = false;
    MPoint ptLast{-1, -1};
    bool bAccept = true;
    std::string log;

    bool Step(int nStep, MPoint pt)
    {
        MCDragState drag(bRunning, ptLast);
        return drag.Step(
            nStep, pt,
            [this](MPoint p) {
                log += "start(" + std::to_string(p.x) + "," + std::to_string(ptLast.x) + ") ";
                return bAccept;
            },
            [this](MPoint p) { log += "move(" + std::to_string(p.x) + ") "; },
            [this](MPoint p) {
                log += std::string("end(") + std::to_string(p.x) + (bRunning ? ",running) " : ") ");
            });
    }
};

TEST(DragState, StepsOutsideADragAreLeftToOtherTools)
{
    RecordingTool tool;
    EXPECT_FALSE(tool.Step(1, {5, 5}));
    EXPECT_FALSE(tool.Step(2, {5, 5}));
    tool.bAccept = false;
    EXPECT_FALSE(tool.Step(0, {7, 7}));
    EXPECT_FALSE(tool.bRunning);
    EXPECT_FALSE(tool.Step(1, {8, 8}));
    // The refused start saw the point, and the last point is as it was.
    EXPECT_EQ(tool.log, "start(7,7) ");
    EXPECT_EQ(tool.ptLast.x, -1);
}

TEST(DragState, ADragRunsFromAnAcceptedButtonDownToTheButtonUp)
{
    RecordingTool tool;
    EXPECT_TRUE(tool.Step(0, {10, 20}));
    EXPECT_TRUE(tool.bRunning);
    EXPECT_EQ(tool.ptLast.x, 10);
    EXPECT_EQ(tool.ptLast.y, 20);
    // A second button-down while it runs does not start it again.
    EXPECT_TRUE(tool.Step(0, {11, 20}));
    EXPECT_TRUE(tool.Step(1, {12, 20}));
    EXPECT_TRUE(tool.Step(1, {13, 20}));
    EXPECT_TRUE(tool.Step(2, {14, 20}));
    EXPECT_FALSE(tool.bRunning);
    EXPECT_FALSE(tool.Step(2, {15, 20}));
    EXPECT_FALSE(tool.Step(1, {16, 20}));
    // The end runs once, after the drag has stopped running.
    EXPECT_EQ(tool.log, "start(10,10) move(12) move(13) end(14) ");
}

TEST(DragState, TheStartMayMoveTheLastPoint)
{
    bool bRunning = false;
    MPoint ptLast{0, 0};
    MCDragState drag(bRunning, ptLast);
    EXPECT_TRUE(drag.Step(
        0, {100, 100},
        [&ptLast](MPoint) {
            ptLast = {3, 4}; // e.g. the point in image pixels
            return true;
        },
        [](MPoint) {}, [](MPoint) {}));
    EXPECT_TRUE(drag.IsRunning());
    EXPECT_EQ(ptLast.x, 3);
    EXPECT_EQ(ptLast.y, 4);
}

} // namespace
