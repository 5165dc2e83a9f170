// Mapping between client and image pixels, the two hit tests and the clipping
// of a line's end to an image.
#include "support/ViewTestUtil.h"
#include "paint/MCViewLayout.h"
#include "paint/ViewMapping.h"

#include <gtest/gtest.h>

TEST(ViewMapping, ImageAndScreenRoundTrip)
{
    // 500 x 400 centred in (4, 4, 996, 796): destination (250, 200, 750, 600).
    const MCViewCell fit = Cell({4, 4, 996, 796}, 500, 400, 1.0);
    EXPECT_EQ(ImageToScreen(fit, {0, 0}), (MPoint{250, 200}));
    EXPECT_EQ(ImageToScreen(fit, {499, 399}), (MPoint{749, 599}));
    EXPECT_EQ(ScreenToImage(fit, {250, 200}), (MPoint{0, 0}));
    EXPECT_EQ(ScreenToImage(fit, {749, 599}), (MPoint{499, 399}));

    // At zoom 2 the source starts at (2, 2) and the destination at the cell.
    const MCViewCell zoomed = Cell({4, 4, 996, 796}, 500, 400, 2.0);
    EXPECT_EQ(ImageToScreen(zoomed, {2, 2}), (MPoint{4, 4}));
    EXPECT_EQ(ImageToScreen(zoomed, {100, 50}), (MPoint{4 + 196, 4 + 96}));
    EXPECT_EQ(ScreenToImage(zoomed, {4 + 196, 4 + 96}), (MPoint{100, 50}));
    // trunc(3 / 2 + 0.5) = 2: halves round up.
    EXPECT_EQ(ScreenToImageUnclamped(zoomed, {7, 7}), (MPoint{4, 4}));

    // Clamped to the image: left of it gives 0, beyond it the last column.
    EXPECT_EQ(ScreenToImage(fit, {10, 10}), (MPoint{0, 0}));
    EXPECT_EQ(ScreenToImage(fit, {990, 790}), (MPoint{499, 399}));
    EXPECT_EQ(ScreenToImageUnclamped(fit, {10, 10}), (MPoint{-239, -189})); // trunc(-239.5)
    // A cell without an image clamps to 0, never -1.
    EXPECT_EQ(ScreenToImage(Cell({0, 0, 100, 100}, 0, 0, 1.0), {50, 50}), (MPoint{0, 0}));

    // The smallest zoom still maps: 10000 pixels in 10, centred.
    const MCViewCell tiny = Cell({0, 0, 10, 10}, 50000, 50000, 0.0);
    EXPECT_EQ(tiny.m_rcSource, (MRect{20000, 20000, 30000, 30000}));
    EXPECT_EQ(ScreenToImage(tiny, {10, 10}), (MPoint{30000, 30000}));
}

TEST(ViewMapping, HitTestsUseDifferentEdges)
{
    MCViewLayout four;
    four.SetGrid(2, 2);
    four.m_rcLayout = {0, 0, 1000, 800};
    four.CreateCells();
    for (size_t i = 0; i < four.GetCellCount(); ++i) {
        four.GetCell(i)->m_nImageWidth = 100;
        four.GetCell(i)->m_nImageHeight = 100;
    }
    four.ComputeCellRects(false);
    // Cell 1 (504, 4, 996, 400) shows 100 x 100 at (700, 152, 800, 252).
    const MRect dest = four.GetCell(1)->m_rcDest;
    ASSERT_EQ(dest, (MRect{700, 152, 800, 252}));
    EXPECT_EQ(CellFromPoint(four, {800, 252}), 2); // right and bottom edges included
    EXPECT_EQ(CellFromPoint(four, {700, 152}), 2);
    EXPECT_EQ(CellFromPoint(four, {801, 252}), 0);
    EXPECT_EQ(CellFromPoint(four, {600, 152}), 0); // in the cell, beside the image

    EXPECT_EQ(CellIndexFromPoint(four, {600, 152}), 1);
    EXPECT_EQ(CellIndexFromPoint(four, {504, 152}), -1); // on the cell's border
    EXPECT_EQ(CellIndexFromPoint(four, {996, 152}), -1);
    EXPECT_EQ(CellIndexFromPoint(four, {502, 152}), -1); // between cells
    EXPECT_EQ(CellIndexFromPoint(four, {505, 405}), 3);
    EXPECT_EQ(CellIndexFromPoint(MCViewLayout(), {5, 5}), -1);
}

TEST(ViewMapping, LineEndsAreClippedAlongTheLine)
{
    struct Case {
        const char* name;
        MPoint anchor, end, expected;
    };
    // Image 100 x 50.
    const Case cases[] = {
        {"inside", {10, 10}, {90, 40}, {90, 40}},
        {"left", {50, 20}, {-50, 40}, {0, 30}},
        {"right", {50, 20}, {150, 40}, {99, 29}}, // trunc(20 / 100 x 49 + 20)
        {"top", {50, 20}, {70, -20}, {60, 0}},
        {"bottom", {50, 20}, {50, 80}, {50, 49}},
        {"corner beyond right and bottom", {90, 40}, {190, 140}, {99, 49}},
        {"vertical beyond the bottom", {0, 0}, {0, 500}, {0, 49}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipLineEndToImage(c.anchor, c.end, 100, 50), c.expected) << c.name;
    // An anchor outside with a line parallel to the edge it crosses: only limited.
    EXPECT_EQ(ClipLineEndToImage({-5, 10}, {-5, 20}, 100, 50), (MPoint{0, 20}));
}
