// Painting overlay planes into a frame bitmap: bit order, origin and clipping.
#include "imaging/DicomOverlay.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <utility>
#include <vector>

namespace {

using Marks = std::set<std::pair<int, int>>;

QImage GreenPicture(int w, int h)
{
    QImage bitmap(w, h, QImage::Format_BGR888);
    bitmap.fill(QColor(0, 40, 0));
    return bitmap;
}

// Pixels painted magenta over the green picture; every other pixel unchanged.
Marks Painted(const QImage& bitmap)
{
    Marks marks;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const uint8_t* p = bitmap.constScanLine(y) + 3 * x;
            EXPECT_EQ(p[1], 40);
            if (p[0] == 255 && p[2] == 255)
                marks.insert({x, y});
            else
                EXPECT_TRUE(p[0] == 0 && p[2] == 0);
        }
    return marks;
}

TEST(DicomOverlay, BitsAreTakenFromTheLeastSignificantBitOn)
{
    struct Row {
        std::vector<uint8_t> data;
        Marks expected;
    } rows[] = {
        {{0x01, 0x00}, {{0, 0}}},
        {{0x80, 0x00}, {{7, 0}}},
        {{0x00, 0x01}, {{0, 1}}}, // bit 8 starts the second overlay row (8 columns)
        {{0x81, 0x80}, {{0, 0}, {7, 0}, {7, 1}}},
    };
    for (const Row& row : rows) {
        QImage bitmap = GreenPicture(10, 3);
        MOverlayPlane plane;
        plane.nRows = 2;
        plane.nColumns = 8;
        plane.pData = row.data.data();
        plane.nDataLength = row.data.size();
        PaintOverlayPlane(bitmap, plane);
        EXPECT_EQ(Painted(bitmap), row.expected);
    }
}

TEST(DicomOverlay, OriginMovesThePlaneAndClips)
{
    const std::vector<uint8_t> all(2, 0xFF); // a full 4 x 4 plane
    struct Row {
        int originRow, originColumn;
        Marks expected;
    } rows[] = {
        {1, 1, {}}, // filled below
        {3, 2, {}}, {5, 5, {{4, 4}}}, // only the top-left bit is inside
        {-2, 0, {{0, 0}, {1, 0}, {2, 0}}}, // above and left of the picture
        {9, 1, {}}, // below the picture
    };
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            rows[0].expected.insert({x, y});
            if (y + 2 < 5)
                rows[1].expected.insert({x + 1, y + 2}); // the last overlay row is clipped
        }
    for (const Row& row : rows) {
        QImage bitmap = GreenPicture(5, 5);
        MOverlayPlane plane;
        plane.nRows = 4;
        plane.nColumns = 4;
        plane.nOriginRow = row.originRow;
        plane.nOriginColumn = row.originColumn;
        plane.pData = all.data();
        plane.nDataLength = all.size();
        PaintOverlayPlane(bitmap, plane);
        EXPECT_EQ(Painted(bitmap), row.expected) << row.originRow << "\\" << row.originColumn;
    }
}

TEST(DicomOverlay, ShortDataCountsAsClear)
{
    const std::vector<uint8_t> data = {0xFF};
    QImage bitmap = GreenPicture(4, 4);
    MOverlayPlane plane;
    plane.nRows = 4;
    plane.nColumns = 4;
    plane.pData = data.data();
    plane.nDataLength = data.size();
    PaintOverlayPlane(bitmap, plane);
    EXPECT_EQ(Painted(bitmap).size(), 8u);
}

} // namespace
