#include "view/MCDragState.h"

#include "support/ViewTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A tool whose drag (a pan drag of the view's gesture) records what it was
// asked to do, in order.
struct RecordingTool {
    MCViewGesture gesture;
    bool bAccept = true;
    std::string log;

    bool Step(int nStep, MPoint pt)
    {
        MCDragState<MCPanDrag> drag(gesture);
        return drag.Step(
            nStep, pt,
            [this](MPoint p) {
                log += "start(" + std::to_string(p.x) + "," + std::to_string(gesture.m_ptLast.x) + ") ";
                if (bAccept)
                    gesture.Begin(MCPanDrag{});
                return bAccept;
            },
            [this](MCPanDrag&, MPoint p) { log += "move(" + std::to_string(p.x) + ") "; },
            [this](const MCPanDrag&, MPoint p) {
                log += std::string("end(") + std::to_string(p.x) + (gesture.IsIdle() ? ") " : ",running) ");
            });
    }
};

TEST(DragState, StepsOutsideADragAreLeftToOtherTools)
{
    RecordingTool tool;
    tool.gesture.m_ptLast = {-1, -1};
    EXPECT_FALSE(tool.Step(1, {5, 5}));
    EXPECT_FALSE(tool.Step(2, {5, 5}));
    tool.bAccept = false;
    EXPECT_FALSE(tool.Step(0, {7, 7}));
    EXPECT_TRUE(tool.gesture.IsIdle());
    EXPECT_FALSE(tool.Step(1, {8, 8}));
    // The refused start saw the point, and the last point is as it was.
    EXPECT_EQ(tool.log, "start(7,7) ");
    EXPECT_EQ(tool.gesture.m_ptLast.x, -1);
}

TEST(DragState, ADragRunsFromAnAcceptedButtonDownToTheButtonUp)
{
    RecordingTool tool;
    EXPECT_TRUE(tool.Step(0, {10, 20}));
    EXPECT_TRUE(tool.gesture.Is<MCPanDrag>());
    EXPECT_EQ(tool.gesture.m_ptLast.x, 10);
    EXPECT_EQ(tool.gesture.m_ptLast.y, 20);
    // A second button-down while it runs does not start it again.
    EXPECT_TRUE(tool.Step(0, {11, 20}));
    EXPECT_TRUE(tool.Step(1, {12, 20}));
    EXPECT_TRUE(tool.Step(1, {13, 20}));
    EXPECT_TRUE(tool.Step(2, {14, 20}));
    EXPECT_TRUE(tool.gesture.IsIdle());
    EXPECT_FALSE(tool.Step(2, {15, 20}));
    EXPECT_FALSE(tool.Step(1, {16, 20}));
    // The end runs once, after the gesture has become idle.
    EXPECT_EQ(tool.log, "start(10,10) move(12) move(13) end(14) ");
}

TEST(DragState, NoDragStartsWhileAnotherGestureRunsAndNoneOutlivesItsCancel)
{
    RecordingTool tool;
    tool.gesture.Begin(MCWindowLevelDrag{});
    EXPECT_FALSE(tool.Step(0, {10, 20}));
    EXPECT_FALSE(tool.Step(1, {11, 20}));
    EXPECT_FALSE(tool.Step(2, {12, 20}));
    EXPECT_TRUE(tool.gesture.Is<MCWindowLevelDrag>());
    EXPECT_EQ(tool.log, "");

    // Cancelled between its button-down and its moves: the moves and the
    // button-up are no longer the drag's.
    tool.gesture.Take();
    EXPECT_TRUE(tool.Step(0, {10, 20}));
    tool.gesture.Take();
    EXPECT_FALSE(tool.Step(1, {11, 20}));
    EXPECT_FALSE(tool.Step(2, {12, 20}));
    EXPECT_EQ(tool.log, "start(10,10) ");
}

TEST(DragState, TheStartMayMoveTheLastPoint)
{
    MCViewGesture gesture;
    MCDragState<MCPanDrag> drag(gesture);
    EXPECT_TRUE(drag.Step(
        0, {100, 100},
        [&gesture](MPoint) {
            gesture.m_ptLast = {3, 4}; // e.g. the point in image pixels
            gesture.Begin(MCPanDrag{});
            return true;
        },
        [](MCPanDrag&, MPoint) {}, [](const MCPanDrag&, MPoint) {}));
    EXPECT_TRUE(drag.IsRunning());
    EXPECT_EQ(gesture.m_ptLast.x, 3);
    EXPECT_EQ(gesture.m_ptLast.y, 4);
}

} // namespace
