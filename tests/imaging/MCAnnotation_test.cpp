/*
 * Tests of single MCAnnotation records. Ids come from an MCAnnotationIds counter; copies keep them
 * and Assign leaves the target's own. Per-kind defaults come from the user options, with colours
 * stored with red and blue swapped from COLORREF order. Copies are deep and share only the linked
 * element, and Record and Restore give every field back. Further cases cover the label angle and
 * angle text, text measured with Qt font metrics, the automatic font size, and hit testing and
 * moves limited by the image bounds. FontOf builds the QFont whose metrics the expected extents
 * come from.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <algorithm>

#include "ScopedUserOptions.h"
#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotation.h"
#include "support/NewAnnotation.h"

namespace {

// Builds the QFont a record should measure with. Weight 400 is the normal weight the records
// default to.
QFont FontOf(const QString& face, int pixelSize, int weight = 400)
{
    QFont font;
    font.setFamily(face);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

TEST(Annotation, IdsCountFromOneAndCopiesKeepThem)
{
    // A fresh counter hands out 1, then 2.
    MCAnnotationIds ids;
    const MCAnnotation first = NewAnnotation(kAnnotationText, ids);
    const MCAnnotation second = NewAnnotation(kAnnotationArrow, ids);
    EXPECT_EQ(first.GetId(), 1);
    EXPECT_EQ(second.GetId(), 2);

    const MCAnnotation copy(first);
    EXPECT_EQ(copy.GetId(), 1);
    // Draws id 3 from the counter before Assign copies the text record's kind onto it.
    MCAnnotation assigned = NewAnnotation(kAnnotationDistance, ids);
    assigned.Assign(first);
    EXPECT_EQ(assigned.GetId(), 3); // Assign keeps the record's own id
    EXPECT_EQ(assigned.GetKind(), kAnnotationText);
}

TEST(Annotation, KindDefaultsComeFromTheOptionsWithColoursSwapped)
{
    ScopedUserOptions options;
    // Colours are given in COLORREF order 0x00BBGGRR, and records store them with bytes 0 and 2
    // swapped: yellow 0x0000FFFF becomes 0x00FFFF00 and blue 0x00FF0000 becomes 0x000000FF. Green,
    // 0x00008000, has equal outer bytes and stays the same.
    options->SetAnnotationColor("DAnnoColor", 0x0000FFFF); // COLORREF yellow
    options->SetAnnotationColor("DDistColor", 0x00FF0000); // COLORREF blue
    options->SetAnnotationColor("DAngleColor", 0x00008000); // COLORREF green
    options->m_nLineWidth = 2;
    options->m_annotationFont.m_strFaceName = "AnnoFace";
    options->m_measurementFont.m_strFaceName = "MeasFace";

    struct Case {
        int32_t kind;
        int points;
        const char* face; // null: no font block
        int fontSize;
        uint32_t color;
        int lineWidth;
    };
    // The unknown kind 99 gets the text kind's defaults. Arrows have no font block and width 3.
    // Measurements take the options' width 2, and text takes 0.
    const Case cases[] = {
        {kAnnotationText, 0, "AnnoFace", 10, 0x00FFFF00, 0},
        {kAnnotationArrow, 2, nullptr, 0, 0x00FFFF00, 3},
        {kAnnotationDistance, 2, "MeasFace", 10, 0x000000FF, 2},
        {kAnnotationAngle, 3, "MeasFace", 10, 0x00008000, 2},
        {99, 0, "AnnoFace", 10, 0x00FFFF00, 0},
    };
    for (const Case& c : cases) {
        const MCAnnotation a = NewAnnotation(c.kind);
        EXPECT_EQ(a.GetKind(), c.kind);
        EXPECT_EQ(a.GetPointCount(), c.points) << c.kind;
        for (int i = 0; i < c.points; ++i)
            EXPECT_EQ(a.GetPoint(i), (MPoint{0, 0}));
        ASSERT_EQ(a.GetFont() != nullptr, c.face != nullptr) << c.kind;
        if (c.face) {
            EXPECT_EQ(a.GetFont()->GetFaceName(), c.face);
            EXPECT_EQ(a.GetFont()->GetWeight(), 400);
            EXPECT_FALSE(a.GetFont()->IsItalic());
            EXPECT_EQ(a.GetFont()->GetAngle(), 0.0);
        }
        EXPECT_EQ(a.GetFontSize(), c.fontSize) << c.kind;
        EXPECT_EQ(a.GetColor(), c.color) << c.kind;
        EXPECT_EQ(a.GetLineWidth(), c.lineWidth) << c.kind;
        EXPECT_TRUE(a.GetText().isNull());
    }
    EXPECT_EQ(ColorRefFromAnnotationColor(0x00FFFF00), 0x0000FFFFu);
}

TEST(Annotation, CopiesAreDeepAndShareTheLinkedElement)
{
    int released = 0;
    int dummy = 0;
    // The deleter only counts calls, so released shows when the last holder lets go of the
    // element.
    auto element = std::shared_ptr<const CDicomTag>(
        reinterpret_cast<const CDicomTag*>(&dummy), [&released](const CDicomTag*) { ++released; });
    {
        MCAnnotation a = NewAnnotation(kAnnotationDistance);
        a.SetText("abc");
        a.SetPoint(1, {5, 6});
        a.SetLinkedElement(element);
        a.SetLinked(true);
        MCAnnotation b(a);
        // The three holders are element, a and b: the copy shares the linked element.
        EXPECT_EQ(element.use_count(), 3);
        // Points and font block are separate allocations in each copy, so changing a afterwards
        // does not reach b.
        EXPECT_NE(b.GetPoints().data(), a.GetPoints().data());
        EXPECT_NE(b.GetFont(), a.GetFont());
        EXPECT_EQ(b.GetPoint(1), (MPoint{5, 6}));
        a.SetPoint(1, {7, 8});
        a.SetFontFace("changed");
        EXPECT_EQ(b.GetPoint(1), (MPoint{5, 6}));
        EXPECT_NE(b.GetFont()->GetFaceName(), "changed");
        EXPECT_EQ(b.GetText(), "abc");

        // Reset empties kind, font, points and text, and drops b's hold on the element (count back
        // to 2), but keeps the id.
        b.Reset();
        EXPECT_EQ(element.use_count(), 2);
        EXPECT_EQ(b.GetKind(), 0);
        EXPECT_EQ(b.GetFont(), nullptr);
        EXPECT_EQ(b.GetPointCount(), 0);
        EXPECT_TRUE(b.GetText().isNull());
        EXPECT_EQ(b.GetId(), a.GetId());
    }
    element.reset();
    EXPECT_EQ(released, 1); // the last holder releases the element
}

// Every field a record has, compared through its accessors.
void ExpectSameFields(const MCAnnotation& a, const MCAnnotation& b)
{
    EXPECT_EQ(a.GetKind(), b.GetKind());
    EXPECT_EQ(a.GetId(), b.GetId());
    EXPECT_EQ(a.GetLinkedElement(), b.GetLinkedElement());
    EXPECT_EQ(a.IsLinked(), b.IsLinked());
    EXPECT_EQ(a.GetImageRect(), b.GetImageRect());
    EXPECT_EQ(a.GetTextRect(), b.GetTextRect());
    EXPECT_TRUE(std::ranges::equal(a.GetHitBand(), b.GetHitBand()));
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
    EXPECT_EQ(a.IsSelected(), b.IsSelected());
    EXPECT_EQ(a.GetFontSize(), b.GetFontSize());
    EXPECT_EQ(a.GetColor(), b.GetColor());
    ASSERT_EQ(a.GetFont() != nullptr, b.GetFont() != nullptr);
    if (a.GetFont()) {
        // Each record owns its font block: equal contents at different addresses.
        EXPECT_NE(a.GetFont(), b.GetFont());
        EXPECT_EQ(a.GetFont()->GetFaceName(), b.GetFont()->GetFaceName());
        EXPECT_EQ(a.GetFont()->GetWeight(), b.GetFont()->GetWeight());
        EXPECT_EQ(a.GetFont()->IsItalic(), b.GetFont()->IsItalic());
        EXPECT_EQ(a.GetFont()->IsUnderline(), b.GetFont()->IsUnderline());
        EXPECT_EQ(a.GetFont()->GetAngle(), b.GetFont()->GetAngle());
    }
    EXPECT_TRUE(std::ranges::equal(a.GetPoints(), b.GetPoints()));
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetText().isNull(), b.GetText().isNull());
    EXPECT_EQ(a.GetLineWidth(), b.GetLineWidth());
    EXPECT_EQ(a.GetRowSpacing(), b.GetRowSpacing());
    EXPECT_EQ(a.GetColumnSpacing(), b.GetColumnSpacing());
}

TEST(Annotation, TheWholeValueGivesEveryFieldBack)
{
    int dummy = 0;
    // The deleter does nothing, since the element outlives the loop.
    const auto element = std::shared_ptr<const CDicomTag>(
        reinterpret_cast<const CDicomTag*>(&dummy), [](const CDicomTag*) {});
    // Measurements take a line width of the options that no record has by default.
    ScopedUserOptions options;
    options->m_nLineWidth = 5;
    // Every field is set away from its default, for each of the four kinds.
    for (int32_t kind : {int32_t(kAnnotationText), int32_t(kAnnotationArrow), int32_t(kAnnotationDistance),
             int32_t(kAnnotationAngle)}) {
        SCOPED_TRACE(kind);
        MCAnnotation a = NewAnnotation(kind);
        a.SetImageSize(300, 200);
        a.SetPixelSpacing(0.25, 0.5);
        for (int i = 0; i < a.GetPointCount(); ++i)
            a.SetPoint(i, {10 + 40 * i, 20 + 7 * i});
        if (kind == kAnnotationText)
            a.SetText(QStringLiteral("Kiefer \u00e4"));
        a.SetTextRect({1, 2, 33, 14});
        // Angles get no band here; the other kinds get one 6 pixels wide.
        if (kind != kAnnotationAngle)
            a.BuildHitBand(6);
        a.SetOffset({-3, 9});
        a.SetSelected(true);
        a.SetFontSize(17);
        a.SetColor(0x00123456);
        a.SetFontStyle(800, true, true);
        a.SetFontFace(QStringLiteral("Face ") + QString(300, QChar('x'))); // longer than the stored block
        a.SetLinkedElement(element);
        a.SetLinked(true);

        // Building a record from the whole value must give every field back, and the same value
        // again, with points in new storage.
        const MCAnnotationRecord record = a.Record();
        const MCAnnotation made(record);
        ExpectSameFields(a, made);
        EXPECT_EQ(made.Record(), record);
        if (a.GetPointCount() > 0) {
            EXPECT_NE(made.GetPoints().data(), a.GetPoints().data());
        }

        // Restoring over a record of another kind leaves nothing of it.
        MCAnnotation other = NewAnnotation(kind == kAnnotationArrow ? kAnnotationAngle : kAnnotationArrow);
        other.SetText(QStringLiteral("old"));
        ASSERT_NE(other.GetId(), a.GetId());
        // Restore overwrites a record of another kind, including its id and text, and reports
        // success.
        ASSERT_TRUE(other.Restore(record));
        ExpectSameFields(a, other);

        // Copies go through the same value.
        const MCAnnotation copy(a);
        EXPECT_EQ(copy.Record(), record);
    }
}

TEST(Annotation, SetTextAndSetFont)
{
    MCAnnotation a = NewAnnotation(kAnnotationText);
    EXPECT_TRUE(a.SetText("one"));
    // A null string is refused and the earlier text is kept.
    EXPECT_FALSE(a.SetText(QString()));
    EXPECT_EQ(a.GetText(), "one");
    a.SetFontSize(33);
    a.SetFontStyle(800, false, false);
    // SetFont sets the face and angle, and resets the size to 10 and the weight to 400, undoing
    // the two calls before it.
    a.SetFont("Face", 12.5);
    EXPECT_EQ(a.GetFontSize(), 10);
    EXPECT_EQ(a.GetFont()->GetWeight(), 400);
    EXPECT_EQ(a.GetFont()->GetAngle(), 12.5);
    a.SetFont(QString(300, QChar('x')), 0);
    // Face names are cut to 255 characters.
    EXPECT_EQ(a.GetFont()->GetFaceName().size(), 255);
}

TEST(Annotation, TwoPointLabelsNeverReadUpsideDown)
{
    struct Case {
        MPoint p0, p1;
        double angle;
    };
    // The label angle is folded so text never reads upside down. y grows downward, so a segment
    // pointing up (0, -10) gives +90. (10, 10) to (0, 0) runs up-left and is folded to -45 instead
    // of 135.
    const Case cases[] = {
        {{0, 0}, {10, 0}, 0.0},
        {{10, 0}, {0, 0}, 0.0},
        {{0, 0}, {0, -10}, 90.0},
        {{0, 0}, {0, 10}, -90.0},
        {{10, 10}, {0, 0}, -45.0},
        {{0, 10}, {10, 0}, 45.0},
        {{10, 0}, {0, 10}, 45.0},
    };
    for (const Case& c : cases) {
        MCAnnotation a = NewAnnotation(kAnnotationDistance);
        a.SetPoint(0, c.p0);
        a.SetPoint(1, c.p1);
        EXPECT_NEAR(a.GetFont()->GetAngle(), c.angle, 1e-12)
            << c.p0.x << "," << c.p0.y << " " << c.p1.x << "," << c.p1.y;
    }
    // Out-of-range indices store nothing.
    MCAnnotation a = NewAnnotation(kAnnotationDistance);
    a.SetPoint(2, {9, 9});
    a.SetPoint(-1, {9, 9});
    EXPECT_EQ(a.GetPoint(0), (MPoint{0, 0}));
    EXPECT_EQ(a.GetPoint(1), (MPoint{0, 0}));
}

TEST(Annotation, AngleTextAndTextBoxFromFontMetrics)
{
    ScopedUserOptions options;
    options->m_measurementFont.m_strFaceName = "DejaVu Sans";
    MCAnnotation a = NewAnnotation(kAnnotationAngle);
    a.SetFontSize(14);
    a.SetPoint(0, {0, 0});
    a.SetPoint(1, {10, 0});
    a.SetPoint(2, {0, 10});
    // Arms along +x and +y from the origin give 90 degrees. The text rect below is the text's
    // advance and line height at the origin.
    EXPECT_EQ(a.GetText(), QString::fromUtf8("90.00\u00b0"));
    const QFontMetrics metrics(FontOf("DejaVu Sans", 14));
    EXPECT_EQ(a.GetTextRect(), (MRect{0, 0, metrics.horizontalAdvance(a.GetText()), metrics.height()}));
    EXPECT_GT(a.GetTextRect().right, 0);

    MCAnnotation same = NewAnnotation(kAnnotationAngle);
    for (int i = 0; i < 3; ++i)
        same.SetPoint(i, {5, 5});
    // Three coinciding points give 0 degrees, not a failure.
    EXPECT_EQ(same.GetText(), QString::fromUtf8("0.00\u00b0"));

    MCAnnotation obtuse = NewAnnotation(kAnnotationAngle);
    obtuse.SetPoint(0, {0, 0});
    obtuse.SetPoint(1, {10, 0});
    obtuse.SetPoint(2, {-10, 1});
    // Arms (10, 0) and (-10, 1): 180 - atan(1/10) = 180 - 5.71 = 174.29 degrees.
    EXPECT_EQ(obtuse.GetText(), QString::fromUtf8("174.29\u00b0")); // C locale, two decimals
}

TEST(Annotation, TextExtentUsesTheRecordFontAndSizeZeroMeasuresAsOne)
{
    MCAnnotation a = NewAnnotation(kAnnotationText);
    a.SetFont("DejaVu Sans", 0);
    a.SetFontStyle(800, false, false);
    a.SetFontSize(20);
    // An empty text measures as zero size, whatever the font.
    EXPECT_EQ(a.GetTextExtent(), (MSize{}));
    a.SetText("Implant 4.1 x 10");
    a.SetFontSize(20);
    const QFontMetrics bold(FontOf("DejaVu Sans", 20, 800));
    // The weight 800 set before is used in measuring.
    EXPECT_EQ(a.GetTextExtent(), (MSize{bold.horizontalAdvance(a.GetText()), bold.height()}));

    a.SetFontSize(1);
    const MSize one = a.GetTextExtent();
    // Size 0 is measured as size 1, giving a small but nonzero extent.
    a.SetFontSize(0);
    EXPECT_EQ(a.GetTextExtent(), one);
    EXPECT_LT(one.cy, 5);

    MCAnnotation arrow = NewAnnotation(kAnnotationArrow);
    arrow.SetText("ignored");
    // Arrows have no font block, so their text is not measured.
    EXPECT_EQ(arrow.GetTextExtent(), (MSize{}));
}

TEST(Annotation, AutomaticFontSize)
{
    ScopedUserOptions options;
    struct Case {
        int type, factor, width, before, expected;
    };
    const Case cases[] = {
        {1, 40, 512, 0, 14}, // x = 12.8
        {1, 40, 1024, 0, 26}, // x = 25.6
        {1, 40, 4000, 0, 96}, // capped at 96
        {1, 40, 480, 0, 12}, // x = 12 exactly
        {1, 40, 500, 0, 14}, // x = 12.5
        {1, 40, 40, 0, 2}, // x = 1
        {1, 40, 30, 7, 7}, // x below 1: unchanged
        {1, 12, 512, 0, 48}, // x = 42.67
        {0, 40, 512, 0, 12}, // automatic size off: the annotation height
        {1, 0, 512, 0, 12}, // no factor: the annotation height
    };
    for (const Case& c : cases) {
        options->m_nFontSizeType = c.type;
        options->m_nFontSizeFactor = c.factor;
        MCAnnotation a = NewAnnotation(kAnnotationText);
        a.SetImageSize(c.width, c.width);
        a.SetFontSize(c.before);
        // The defaults are rebuilt in each case, since the options change between cases. Only
        // their font size part is used.
        a.UpdateAutoFontSize(MCAnnotationDefaults::FromOptions(UserOptions()).fontSizes);
        EXPECT_EQ(a.GetFontSize(), c.expected)
            << "type " << c.type << " factor " << c.factor << " width " << c.width;
    }
}

TEST(Annotation, TextBoxHitAndMove)
{
    MCAnnotation a = NewAnnotation(kAnnotationText);
    a.SetImageSize(512, 512);
    a.SetTextRect({0, 0, 40, 12});
    a.SetOffset({100, 100});
    // The box spans 100..140 by 100..112 at the offset, and both edges count as inside.
    EXPECT_TRUE(a.HitTest({100, 100}));
    EXPECT_TRUE(a.HitTest({140, 112}));
    EXPECT_FALSE(a.HitTest({141, 100}));
    EXPECT_FALSE(a.HitTest({99, 105}));

    // x would become -1, so the move is refused and the offset kept. A zero move also returns
    // false.
    EXPECT_FALSE(a.MoveBy(-101, 0));
    EXPECT_EQ(a.GetOffset(), (MPoint{100, 100}));
    EXPECT_FALSE(a.MoveBy(0, 0));
    EXPECT_TRUE(a.MoveBy(-100, 5));
    EXPECT_EQ(a.GetOffset(), (MPoint{0, 105}));
    // A 40-wide box at x = 472 ends at 512, the image width. At 471 it ends at 511.
    EXPECT_FALSE(a.MoveBy(472, 0)); // right edge would reach the width
    EXPECT_TRUE(a.MoveBy(471, 0));
}

TEST(Annotation, ArrowAndAngleHitsAndMoves)
{
    MCAnnotation arrow = NewAnnotation(kAnnotationArrow);
    arrow.SetImageSize(200, 100);
    arrow.SetPoint(0, {10, 10});
    arrow.SetPoint(1, {110, 10});
    // An arrow made by kind has no band yet: only its ends are hit.
    EXPECT_TRUE(arrow.HitTest({113, 7}));
    EXPECT_FALSE(arrow.HitTest({114, 10}));
    EXPECT_FALSE(arrow.HitTest({60, 10 + 5}));
    arrow.BuildHitBand(20);
    EXPECT_TRUE(arrow.HitTest({60, 19}));
    // The offset moves the band and the ends: the middle is now hit at y = 69.
    arrow.SetOffset({0, 50});
    EXPECT_FALSE(arrow.HitTest({60, 19}));
    EXPECT_TRUE(arrow.HitTest({60, 69}));
    EXPECT_TRUE(arrow.HitTest({112, 63}));
    // With offset 0, the right end would reach x = 200, the width. Moving up 61 would put y = 10 +
    // 50 at -1.
    EXPECT_FALSE(arrow.MoveBy(90, 0)); // 110 + 90 = 200 leaves the image
    EXPECT_TRUE(arrow.MoveBy(89, 0));
    EXPECT_FALSE(arrow.MoveBy(0, -61));

    MCAnnotation angle = NewAnnotation(kAnnotationAngle);
    angle.SetImageSize(200, 100);
    angle.SetPoint(0, {50, 50});
    angle.SetPoint(1, {80, 50});
    angle.SetPoint(2, {50, 20});
    angle.SetOffset({10, 10});
    // The arms are tested without the offset, while the label box sits at the offset.
    EXPECT_TRUE(angle.HitTest({53, 47})); // the vertex, without the offset
    EXPECT_TRUE(angle.HitTest({50, 17})); // the second arm's end
    EXPECT_TRUE(angle.HitTest({10, 10})); // the label at the offset
    EXPECT_FALSE(angle.HitTest({60, 60}));
    // Moving an angle shifts only its label offset.
    EXPECT_TRUE(angle.MoveBy(5, 5)); // the label moves ...
    EXPECT_EQ(angle.GetPoint(0), (MPoint{50, 50})); // ... the points stay
    EXPECT_EQ(angle.GetOffset(), (MPoint{15, 15}));
}

} // namespace
