// Corner texts: what they say (against dcmdump's reading of the same files),
// their size steps, where they go and that they are painted in yellow.
#include "support/ViewTestUtil.h"
#include "imaging/CDicomFile.h"
#include "platform/PlatformTypes.h"
#include "support/TestData.h"
#include "paint/CornerTexts.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace halvora::test;

namespace {

std::unique_ptr<CDicomFile> Load(const QString& name)
{
    auto file = std::make_unique<CDicomFile>();
    if (!file->LoadFile(PydicomFile("test_files/" + name), true))
        return nullptr;
    return file;
}

// The value dcmdump prints for a top-level element, empty when it has none.
QString Dcmdump(const QString& name, const char* tag)
{
    const QString out = QString::fromUtf8(
        RunTool("dcmdump", {"+P", QString::fromLatin1(tag), PydicomFile("test_files/" + name)}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\[(.*)\\]")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Every text 10 pixels per character wide and 20 high.
QSizeF FixedMeasure(const QString& text)
{
    return QSizeF(10.0 * text.size(), 20.0);
}

const MCPlacedText* Find(const std::vector<MCPlacedText>& placed, const QString& text)
{
    for (const MCPlacedText& p : placed)
        if (p.m_strText == text)
            return &p;
    return nullptr;
}

} // namespace

TEST(CornerTexts, CtAndMrTextsAreTheValuesDcmdumpPrints)
{
    struct Expected {
        const char* file;
        QString details[10];
    };
    const Expected cases[] = {
        {"CT_small.dcm",
            {Dcmdump("CT_small.dcm", "0008,0080"), Dcmdump("CT_small.dcm", "0008,0090"),
                Dcmdump("CT_small.dcm", "0008,0070"), Dcmdump("CT_small.dcm", "0008,1090"),
                "kV: " + Dcmdump("CT_small.dcm", "0018,0060"), "mA: " + Dcmdump("CT_small.dcm", "0018,1151"),
                Dcmdump("CT_small.dcm", "0018,0050") + " mm", "Tilt: " + Dcmdump("CT_small.dcm", "0018,1120"),
                Dcmdump("CT_small.dcm", "0018,1150") + " ms",
                "DFOV: " + Dcmdump("CT_small.dcm", "0018,1100") + " mm"}},
        {"MR_small.dcm",
            {Dcmdump("MR_small.dcm", "0008,0080"), Dcmdump("MR_small.dcm", "0008,0090"),
                Dcmdump("MR_small.dcm", "0008,0070"), Dcmdump("MR_small.dcm", "0008,1090"),
                "TR: " + Dcmdump("MR_small.dcm", "0018,0080") + " ms",
                "TE: " + Dcmdump("MR_small.dcm", "0018,0081") + " ms", QString(), // no field strength
                Dcmdump("MR_small.dcm", "0018,0050") + " mm", QString(), QString()}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = Load(QString::fromLatin1(c.file));
        ASSERT_TRUE(file);
        const MCCornerTexts texts = ComposeCornerTexts(file.get(), 4, 40, 400);
        ASSERT_TRUE(texts.m_bDraw);
        const QString name = QString::fromLatin1(c.file);
        QStringList patient;
        for (const char* tag : {"0010,0010", "0010,0040", "0010,0030"})
            if (!Dcmdump(name, tag).trimmed().isEmpty())
                patient << Dcmdump(name, tag).trimmed();
        EXPECT_EQ(texts.m_strPatient, patient.join(", "));
        EXPECT_EQ(texts.m_strStudy, Dcmdump(name, "0020,0010") + ", " + Dcmdump(name, "0008,0020"));
        EXPECT_EQ(texts.m_strFrameLine, "Fr: " + Dcmdump(name, "0020,0013") + ", WL: 40, WW: 400");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(texts.m_details[size_t(i)], c.details[i]) << "detail " << i;
        for (int i = 10; i < kCornerDetailCount; ++i)
            EXPECT_TRUE(texts.m_details[size_t(i)].isEmpty());
        EXPECT_TRUE(texts.m_bHasLabels);
    }
    EXPECT_TRUE(Dcmdump("CT_small.dcm", "0008,0090").isEmpty()); // the empty line really is empty
}

TEST(CornerTexts, UltrasoundAndNoFileGetNothing)
{
    const auto us = Load("ExplVR_BigEnd.dcm");
    ASSERT_TRUE(us);
    EXPECT_FALSE(ComposeCornerTexts(us.get(), 0, 40, 400).m_bDraw);
    EXPECT_FALSE(ComposeCornerTexts(nullptr, 0, 40, 400).m_bDraw);
    EXPECT_TRUE(
        PlaceCornerTexts(ComposeCornerTexts(us.get(), 0, 40, 400), 0, 0, 512, 512, FixedMeasure).empty());

    QImage canvas(300, 300, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        DrawCornerTexts(painter, 0, us.get(), 40, 400, 0, 0, 300, 300, 1.0);
        DrawCornerTexts(painter, 0, nullptr, 40, 400, 0, 0, 300, 300, 1.0);
    }
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ASSERT_EQ(canvas.pixel(x, y), qRgb(0, 0, 0));
}

TEST(CornerTexts, SizeFollowsWidthAndZoomInSteps)
{
    struct Case {
        int width;
        double zoom;
        int size;
    };
    const Case cases[] = {
        {512, 1.0, 14}, // F = 12.8 lies in 12..14
        {1024, 2.0, 28}, // F still 12.8, times the zoom
        {7, 0.2, 6}, // an image under 40 pixels: F below 1
        {51, 0.1, 0}, // trunc(14 x 0.1 + 0.5) = 1: no texts
        {40, 1.0, 2}, // F = 1 lies in 1..2
        {480, 1.0, 12}, // F = 12 exactly: the first pair that holds it, 11..12
        {3840, 1.0, 96}, {100000, 1.0, 96}, // F at most 96
        {512, 0.0, 0}, // no zoom, no texts
    };
    for (const Case& c : cases)
        EXPECT_EQ(CornerTextPixelSize(c.width, c.zoom), c.size) << c.width << " at " << c.zoom;
}

TEST(CornerTexts, FrameLineWithoutInstanceNumberCountsFromOne)
{
    auto file = Load("CT_small.dcm");
    ASSERT_TRUE(file);
    file->RemoveTag(0x0020, 0x0013);
    EXPECT_EQ(
        ComposeCornerTexts(file.get(), 0, 40, 400).m_strFrameLine, QStringLiteral("Fr: 1, WL: 40, WW: 400"));
    EXPECT_EQ(ComposeCornerTexts(file.get(), 6, -1000, 1).m_strFrameLine,
        QStringLiteral("Fr: 7, WL: -1000, WW: 1"));
}

TEST(CornerTexts, PlacementAroundTheRectangle)
{
    auto file = Load("CT_small.dcm");
    ASSERT_TRUE(file);
    MCCornerTexts texts = ComposeCornerTexts(file.get(), 0, 40, 400);
    texts.m_labels[0] = "R";
    texts.m_labels[1] = "LL";
    texts.m_labels[2] = "A";
    texts.m_labels[3] = "P";
    texts.m_bHasLabels = true;
    // Rectangle (100, 50) 400 x 300; labels take 20 pixels at the top and the bottom.
    const auto placed = PlaceCornerTexts(texts, 100, 50, 400, 300, FixedMeasure);
    auto at = [&](const QString& text) {
        const MCPlacedText* p = Find(placed, text);
        return p ? MPoint{p->m_nX, p->m_nY} : MPoint{-1, -1};
    };
    EXPECT_EQ(at("A"), (MPoint{295, 50})); // centred on the top edge
    EXPECT_EQ(at("P"), (MPoint{295, 330})); // its bottom on the bottom edge
    EXPECT_EQ(at("R"), (MPoint{100, 190})); // left edge, centred vertically
    EXPECT_EQ(at("LL"), (MPoint{480, 190})); // right edge
    EXPECT_EQ(at(texts.m_strPatient), (MPoint{100, 70}));
    EXPECT_EQ(at(texts.m_strStudy), (MPoint{100, 90}));
    EXPECT_EQ(at(texts.m_strFrameLine), (MPoint{100, 110}));
    // Bottom left, upward from the band's bottom (330): 7, 6, 5, 4, 3.
    EXPECT_EQ(at(texts.m_details[7]), (MPoint{100, 310}));
    EXPECT_EQ(at(texts.m_details[4]), (MPoint{100, 250}));
    EXPECT_EQ(at(texts.m_details[3]), (MPoint{100, 230}));
    // Bottom right, right-aligned: 9 lowest present, then 8.
    const QString dfov = texts.m_details[9], exposure = texts.m_details[8];
    EXPECT_EQ(at(dfov), (MPoint{500 - 10 * int(dfov.size()), 310}));
    EXPECT_EQ(at(exposure), (MPoint{500 - 10 * int(exposure.size()), 290}));
    // Top right, downward: 0, then 2 (1 is empty and takes no room).
    EXPECT_EQ(at(texts.m_details[0]), (MPoint{500 - 10 * int(texts.m_details[0].size()), 70}));
    EXPECT_EQ(at(texts.m_details[2]), (MPoint{500 - 10 * int(texts.m_details[2].size()), 90}));

    // Without kV the lines above it move down by one line.
    file->RemoveTag(0x0018, 0x0060);
    const auto without
        = PlaceCornerTexts(ComposeCornerTexts(file.get(), 0, 40, 400), 100, 50, 400, 300, FixedMeasure);
    const MCPlacedText* model = Find(without, texts.m_details[3]);
    ASSERT_TRUE(model);
    EXPECT_GT(model->m_nY, at(texts.m_details[3]).y);
    EXPECT_EQ(Find(without, texts.m_details[4]), nullptr);

    // Frame -1: the edge labels and the two top-left lines only.
    MCCornerTexts brief = ComposeCornerTexts(file.get(), -1, 40, 400);
    EXPECT_FALSE(brief.m_bHasFrameLine);
    const auto few = PlaceCornerTexts(brief, 0, 0, 400, 300, FixedMeasure);
    size_t labels = 0;
    for (const QString& label : brief.m_labels)
        labels += label.isEmpty() ? 0 : 1;
    EXPECT_EQ(few.size(), labels + 2);

    // An empty patient line keeps its place: the study line stays on the second line.
    MCCornerTexts noPatient = texts;
    noPatient.m_strPatient.clear();
    noPatient.m_bHasLabels = false;
    const auto shifted = PlaceCornerTexts(noPatient, 0, 0, 400, 300, FixedMeasure);
    EXPECT_EQ(Find(shifted, noPatient.m_strStudy)->m_nY, 20);
}

TEST(CornerTexts, PaintedInYellowWithinTheRectangle)
{
    const auto file = Load("CT_small.dcm");
    ASSERT_TRUE(file);
    QImage canvas(700, 600, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        DrawCornerTexts(painter, 0, file.get(), 40, 400, 50, 40, 512, 512, 1.0);
    }
    int lit = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = canvas.pixel(x, y);
            if (p == qRgb(0, 0, 0))
                continue;
            ++lit;
            EXPECT_EQ(qBlue(p), 0);
            EXPECT_NEAR(qRed(p), qGreen(p), 1);
            // Nothing outside the rectangle (50, 40, 562, 552), glyph overhangs of a
            // pixel or two aside.
            EXPECT_TRUE(x >= 48 && x < 564 && y >= 38 && y < 554) << x << ", " << y;
        }
    }
    EXPECT_GT(lit, 500);
}
