#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "imaging/MCAnnotation.h"
#include "paint/AnnotationDrawing.h"
#include "paint/AnnotationPainter.h"
#include "support/NewAnnotation.h"

namespace {

// The bounding box of the pixels that are not white.
QRect PaintedArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                area |= QRect(x, y, 1, 1);
    return area;
}

MCAnnotation Text(const QString& text, int size)
{
    MCAnnotation a = NewAnnotation(kAnnotationText);
    a.SetText(text);
    a.SetFont(QStringLiteral("DejaVu Sans"), 0.0);
    a.SetFontSize(size);
    a.SetColor(0xFF0000); // red
    return a;
}

// Draws the record's text as the printed page does, in the rectangle
// (nLeft, nTop)-(nRight, nBottom) as its text box.
void DrawAnnotationText(
    QPainter& painter, MCAnnotation a, int32_t nLeft, int32_t nTop, int32_t nRight, int32_t nBottom)
{
    a.SetTextRect({0, 0, nRight - nLeft, nBottom - nTop});
    DrawTextRecord(painter, a, {nLeft, nTop}, 1.0, PrintAnnotationRules());
}

} // namespace

TEST(AnnotationText, PaintsOnlyInsideItsRectangleInTheRecordsColour)
{
    struct Case {
        const char* name;
        QString text;
        int size;
        QRect rect;
    };
    const Case cases[] = {
        {"fits", "Hg", 14, QRect(QPoint(40, 20), QPoint(119, 59))},
        {"runs over to the right and down", "Wide text that does not fit\nand a second line\nand a third", 20,
            QRect(QPoint(30, 10), QPoint(89, 39))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QFont font = painter.font();
        const QPen pen = painter.pen();
        const MCAnnotation a = Text(c.text, c.size);
        DrawAnnotationText(painter, a, c.rect.left(), c.rect.top(), c.rect.right() + 1, c.rect.bottom() + 1);
        // The painter's font and pen are left as they were.
        EXPECT_EQ(painter.font(), font);
        EXPECT_EQ(painter.pen(), pen);
        painter.end();
        const QRect painted = PaintedArea(image);
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_TRUE(c.rect.contains(painted))
            << painted.x() << "," << painted.y() << " " << painted.width() << "x" << painted.height();
        // Left and top aligned: ink starts near the rectangle's top-left corner.
        EXPECT_LE(painted.left() - c.rect.left(), c.size / 2);
        EXPECT_LE(painted.top() - c.rect.top(), c.size / 2);
        // The text's colour, red.
        bool bRed = false;
        for (int y = painted.top(); y <= painted.bottom() && !bRed; ++y)
            for (int x = painted.left(); x <= painted.right() && !bRed; ++x)
                bRed = image.pixel(x, y) == qRgb(255, 0, 0);
        EXPECT_TRUE(bRed);
    }
}

TEST(AnnotationText, LineBreaksAreHonouredWithoutWordWrap)
{
    QImage one(300, 200, QImage::Format_RGB32);
    QImage two(300, 200, QImage::Format_RGB32);
    one.fill(Qt::white);
    two.fill(Qt::white);
    {
        QPainter painter(&one);
        DrawAnnotationText(painter, Text("Hg Hg Hg", 16), 0, 0, 40, 200);
    }
    {
        QPainter painter(&two);
        DrawAnnotationText(painter, Text("Hg\nHg", 16), 0, 0, 300, 200);
    }
    // A line that would wrap in a narrow box stays one line; a line break makes two.
    EXPECT_LT(PaintedArea(one).height(), 24);
    EXPECT_GT(PaintedArea(two).height(), 24);
}
