// The distance label shared by the view, export and printing: spacings in
// DICOM order (rows, then columns) scale the vertical and the horizontal
// difference; the text is the same under any locale.

#include "imaging/DistanceLabel.h"

#include <gtest/gtest.h>

TEST(DistanceLabel, MillimetresCentimetresAndPixels)
{
    struct Row {
        const char* name;
        MPoint a, b;
        double rowSpacing, columnSpacing;
        int unit;
        const char* text;
    } rows[] = {
        {"square 0.25", {10, 10}, {50, 10}, 0.25, 0.25, kUnitMillimetre, " 10.00mm "},
        {"horizontal uses the column spacing", {10, 10}, {50, 10}, 0.5, 0.25, kUnitMillimetre, " 10.00mm "},
        {"vertical uses the row spacing", {10, 10}, {10, 50}, 0.5, 0.25, kUnitMillimetre, " 20.00mm "},
        {"diagonal", {0, 0}, {30, 40}, 0.5, 0.25, kUnitMillimetre, " 21.36mm "},
        {"a zero spacing makes both 1", {0, 0}, {3, 4}, 0.0, 0.25, kUnitMillimetre, " 5.00mm "},
        {"centimetres", {10, 10}, {50, 10}, 0.5, 0.25, kUnitCentimetre, " 1.00cm "},
        {"pixels, rounded", {0, 0}, {1, 1}, 0.5, 0.25, kUnitPixel, " 1px "},
        {"any other unit is pixels", {0, 0}, {30, 40}, 0.5, 0.25, 7, " 50px "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatDistanceLabel(row.a, row.b, row.rowSpacing, row.columnSpacing, row.unit),
            QString::fromLatin1(row.text))
            << row.name;
}
