// The zoom-window outline: path order, dash pattern and the march with the phase.

#include "view/MarchingAnts.h"

#include "support/ViewTestUtil.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(MarchingAnts, PathRunsClockwiseOverTheHalfOpenEdges)
{
    const std::vector<MPoint> path = MarchingAntsPath({10, 20, 14, 23});
    const std::vector<MPoint> expected = {
        {10, 20}, {11, 20}, {12, 20}, {13, 20}, {13, 21}, {13, 22}, {12, 22}, {11, 22}, {10, 22}, {10, 21}};
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(MarchingAntsPath({5, 5, 5, 9}).empty());
    EXPECT_EQ(MarchingAntsPath({5, 5, 9, 6}).size(), 4u); // a single row
    EXPECT_EQ(MarchingAntsPath({5, 5, 6, 9}).size(), 4u); // a single column
}

TEST(MarchingAnts, DashesOfSixAlternateAndMarchWithThePhase)
{
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(MarchingAntsColor(k, 0), (k % 12) < 6 ? QColor(Qt::white) : QColor(Qt::black)) << k;
    for (int phase = 0; phase < 12; ++phase)
        for (int k = 0; k < 24; ++k)
            EXPECT_EQ(MarchingAntsColor(k + phase, phase), MarchingAntsColor(k, 0));

    const MRect rc{4, 4, 40, 30};
    QImage a(48, 36, QImage::Format_RGB32), b(48, 36, QImage::Format_RGB32);
    a.fill(Qt::gray);
    b.fill(Qt::gray);
    {
        QPainter pa(&a), pb(&b);
        DrawMarchingAnts(pa, rc, 0);
        DrawMarchingAnts(pb, rc, 1);
    }
    EXPECT_NE(a, b);
    // Across the top-right corner the pattern continues: pixel 35 of the path
    // (the corner) and 36 (first of the right edge) follow k.
    EXPECT_EQ(QColor(a.pixel(39, 4)), MarchingAntsColor(35, 0));
    EXPECT_EQ(QColor(a.pixel(39, 5)), MarchingAntsColor(36, 0));
    // Inside stays untouched.
    EXPECT_EQ(a.pixel(20, 15), QColor(Qt::gray).rgb());
}
