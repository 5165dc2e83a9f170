// Mapping between client and image pixels, the two hit tests and the clipping
// of a line's end to an image.
#include "paint/MCViewLayout.h"
#include "paint/ViewMapping.h"
#include "support/ViewTestUtil.h"

#include <gtest/gtest.h>

#include <tuple>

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
    EXPECT_EQ(tiny.GetSource(), (MRect{20000, 20000, 30000, 30000}));
    EXPECT_EQ(ScreenToImage(tiny, {10, 10}), (MPoint{30000, 30000}));
}

TEST(ViewMapping, HitTestsUseDifferentEdges)
{
    MCViewLayout four;
    four.SetGrid(2, 2);
    four.SetLayoutRect({0, 0, 1000, 800});
    four.CreateCells();
    for (size_t i = 0; i < four.GetCellCount(); ++i) {
        four.GetCell(i)->SetImageSize(100, 100);
    }
    four.ComputeCellRects(false);
    // Cell 1 (504, 4, 996, 400) shows 100 x 100 at (700, 152, 800, 252).
    const MRect dest = four.GetCell(1)->GetDest();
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

// A frame with non-square pixels (400 columns x 300 rows at 0.25 mm across and
// 0.5 mm down: 100 mm x 150 mm) is shown at its physical proportions, and the
// mapping stays the inverse of the drawing: equal millimetres are equal screen
// lengths on both axes, and every pixel comes back to itself.
TEST(ViewMapping, NonSquarePixelsAreShownAtTheirPhysicalProportions)
{
    for (const auto& [columnScale, pixelWidth, pixelHeight] :
        {std::tuple{0.5, 1.0, 2.0}, std::tuple{2.0, 2.0, 1.0}}) {
        SCOPED_TRACE(columnScale);
        const double columnMm = 0.5 * columnScale, rowMm = 0.5; // spacing per pixel
        MCViewLayout layout;
        layout.SetGrid(1, 1);
        layout.SetLayoutRect({0, 0, 1000, 800});
        layout.CreateCells();
        MCViewCell& cell = *layout.GetCell(0);
        cell.SetImageSize(400, 300);
        cell.SetFramePixelAspect(columnScale);
        EXPECT_EQ(cell.GetPixelWidth(), pixelWidth);
        EXPECT_EQ(cell.GetPixelHeight(), pixelHeight);
        layout.ComputeCellRects(true);
        // The drawn image has the frame's aspect in mm.
        const MRect& dest = cell.GetDest();
        const double aspect = double(dest.right - dest.left) / double(dest.bottom - dest.top);
        EXPECT_NEAR(aspect, (400 * columnMm) / (300 * rowMm), 0.01);
        EXPECT_EQ(cell.GetSource(), (MRect{0, 0, 400, 300}));
        // 25 mm across and 25 mm down from the same point.
        const MPoint origin{100, 100};
        const MPoint across{origin.x + int(25 / columnMm), origin.y},
            down{origin.x, origin.y + int(25 / rowMm)};
        const MPoint so = ImageToScreen(cell, origin), sa = ImageToScreen(cell, across),
                     sd = ImageToScreen(cell, down);
        EXPECT_NEAR(sa.x - so.x, sd.y - so.y, 1);
        for (const MPoint p : {MPoint{0, 0}, MPoint{399, 299}, origin, across, down, MPoint{257, 13}})
            EXPECT_EQ(ScreenToImage(cell, ImageToScreen(cell, p)), p);
        // Zoomed in, panned: still one pixel for one pixel.
        cell.SetZoom(3.0, 3.0);
        for (const MPoint p : {MPoint{200, 150}, MPoint{210, 160}})
            EXPECT_EQ(ScreenToImage(cell, ImageToScreen(cell, p)), p);
    }
}

// Square pixels keep exactly the mapping of a plain zoom.
TEST(ViewMapping, SquarePixelsMapAsBefore)
{
    MCViewCell cell = Cell({4, 4, 996, 796}, 500, 400, 1.0);
    cell.SetFramePixelAspect(1.0);
    cell.SetZoom(1.0, 1.0);
    EXPECT_EQ(cell.GetDest(), (MRect{250, 200, 750, 600}));
    EXPECT_EQ(cell.GetShownWidth(), 500u);
    EXPECT_EQ(cell.GetShownHeight(), 400u);
    EXPECT_EQ(ImageToScreen(cell, {499, 399}), (MPoint{749, 599}));
}
