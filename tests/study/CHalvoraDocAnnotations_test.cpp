/*
 * Checks how the document adds, selects, restyles, deletes and hit-tests annotations across the
 * twelve frames of the fixture series. Each test builds its own AnnotationFixture, adds
 * annotations through the document, then reads each frame's annotation list back, often through
 * SelectedPerFrame, which gives one selection count per display position. The apply-to-all flag is
 * set before a selection or restyle because the outcome depends on its value at that call. With
 * the flag on, linked copies on other frames follow; with it off, only the frame passed or the
 * current frame changes.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "dicom/CDicomTag.h"
#include "imaging/MCAnnotation.h"
#include "imaging/MCAnnotationList.h"
#include "imaging/MCFrame.h"
#include "imaging/MCLayer.h"
#include "study/CHalvoraDoc.h"
#include "support/TestData.h"
#include "tests/study/AnnotationDocFixture.h"
#include "tests/study/DocTestSupport.h"

using namespace halvora::test;
using namespace doctest;

TEST(CHalvoraDocAnnotations, TextToAllFramesSelectsLinkedCopiesOnlyWithTheFlag)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    const MCAnnotation t = TextTemplate("L");
    // Adding with true puts one copy on each of the twelve frames, and every copy keeps the
    // template's id and text.
    f.doc.AddTextAnnotation(t, true);
    for (uint32_t p = 0; p < 12; ++p) {
        ASSERT_EQ(GetFrameAnnotationCount(f.Frame(p)), 1);
        EXPECT_EQ(f.Frame(p)->Annotations().Items()[0]->GetId(), t.GetId());
        EXPECT_EQ(f.Frame(p)->Annotations().Items()[0]->GetText(), "L");
    }
    MCAnnotation* pOnTen = f.Frame(10)->Annotations().Items()[0];
    // With the flag on, selecting the copy on frame 10 selects the copies on all twelve frames, so
    // SelectedPerFrame is twelve ones.
    f.doc.SetApplyAnnotationsToAll(true);
    f.doc.SelectFrameAnnotation(f.Frame(10), pOnTen);
    EXPECT_EQ(f.SelectedPerFrame(), std::vector<int>(12, 1));
    f.doc.SetApplyAnnotationsToAll(false);
    // With the flag off, the same call leaves only frame 10 selected, so the earlier selection on
    // the other eleven frames has been cleared.
    f.doc.SelectFrameAnnotation(f.Frame(10), pOnTen);
    std::vector<int> onlyTen(12, 0);
    onlyTen[10] = 1;
    EXPECT_EQ(f.SelectedPerFrame(), onlyTen);

    // To the current frame only.
    f.doc.SetCurrentFrame(3);
    const MCAnnotation u = TextTemplate("R");
    // Adding with false reaches only the current frame, 3: GetAnnotationCount reports 2, frame 4
    // still holds just the linked text, and the new item is found selected by its id.
    f.doc.AddTextAnnotation(u, false);
    EXPECT_EQ(f.doc.GetAnnotationCount(), 2);
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(4)), 1);
    MCAnnotationList& current = f.doc.GetCurrentFrameObject()->Annotations();
    ASSERT_NE(current.FindAnnotation(u.GetId()), nullptr);
    EXPECT_TRUE(current.FindAnnotation(u.GetId())->IsSelected());
    // An id that no item has gives null, and a null frame gives a count of zero, rather than
    // failing.
    EXPECT_EQ(current.FindAnnotation(-5), nullptr);
    EXPECT_EQ(GetFrameAnnotationCount(nullptr), 0);
}

TEST(CHalvoraDocAnnotations, LinkedCopiesShareTheLinkedElementElseTheId)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    auto elementX = std::make_shared<const CDicomTag>(0x0010, 0x0010);
    auto elementY = std::make_shared<const CDicomTag>(0x0010, 0x0020);
    // b shares a's tag but not its id, while c shares a's id but not its tag.
    MCAnnotation a = TextTemplate("A");
    a.SetLinkedElement(elementX);
    MCAnnotation b = TextTemplate("B"); // another id, the same element
    b.SetLinkedElement(elementX);
    MCAnnotation c = TextTemplate("C"); // a's id, another element
    c.SetId(a.GetId());
    c.SetLinkedElement(elementY);
    f.doc.AddTextAnnotationToFrame(f.Frame(0), a, true);
    f.doc.AddTextAnnotationToFrame(f.Frame(1), b, true);
    f.doc.AddTextAnnotationToFrame(f.Frame(2), c, true);
    f.doc.SetApplyAnnotationsToAll(true);
    // Selecting a on frame 0 with the flag on also selects b on frame 1, which has the same linked
    // element, but not c on frame 2: when a linked element is set it decides the link, and a
    // matching id alone does not.
    f.doc.SelectFrameAnnotation(f.Frame(0), f.Frame(0)->Annotations().Items()[0]);
    std::vector<int> expected(12, 0);
    expected[0] = expected[1] = 1;
    EXPECT_EQ(f.SelectedPerFrame(), expected);
}

TEST(CHalvoraDocAnnotations, SelectFirstOfKind)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    // No angles anywhere: nothing stays selected.
    f.doc.AddTextAnnotation(TextTemplate("A"), true);
    // Only texts exist, so asking for the first angle leaves every frame unselected.
    f.doc.SelectFirstAnnotationOfKind(kAnnotationAngle);
    EXPECT_EQ(f.SelectedPerFrame(), std::vector<int>(12, 0));

    // Texts on every frame (one template) and an unlinked one before it on frame 5.
    AnnotationFixture g;
    // Frame 5 gets an unlinked text first, so the linked 'all' copy added next sits at index 1
    // there.
    g.doc.AddTextAnnotationToFrame(g.Frame(5), TextTemplate("first"), false);
    g.doc.AddTextAnnotation(TextTemplate("all"), true);
    g.doc.SetCurrentFrame(2);
    g.doc.SetApplyAnnotationsToAll(false);
    // With the flag off, only the current frame, 2, gets its first text selected.
    g.doc.SelectFirstAnnotationOfKind(kAnnotationText);
    std::vector<int> expected(12, 0);
    expected[2] = 1;
    EXPECT_EQ(g.SelectedPerFrame(), expected);
    // With the flag the linked copies are selected; frame 5's first text is not one.
    g.doc.SetApplyAnnotationsToAll(true);
    // With the flag on, the first text on frame 2 is a linked copy, so its copies on every frame
    // are selected. On frame 5 that copy is at index 1, and the unlinked text at index 0 stays
    // unselected.
    g.doc.SelectFirstAnnotationOfKind(kAnnotationText);
    EXPECT_EQ(g.SelectedPerFrame(), std::vector<int>(12, 1));
    EXPECT_FALSE(g.Frame(5)->Annotations().Items()[0]->IsSelected());
    EXPECT_TRUE(g.Frame(5)->Annotations().Items()[1]->IsSelected());
}

TEST(CHalvoraDocAnnotations, RestyleAndDelete)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    const MCAnnotation t = TextTemplate("A");
    f.doc.SetApplyAnnotationsToAll(true);
    f.doc.AddTextAnnotation(t, true);
    f.doc.SelectFrameAnnotation(f.Frame(0), f.Frame(0)->Annotations().Items()[0]);
    MCAnnotation restyled = TextTemplate("Bigger text");
    restyled.SetColor(0xABCDEF);
    // Restyling with the flag on rewrites every linked copy. Text, colour and id come from the
    // restyle template, and each text rectangle's right edge becomes the new text extent's width.
    f.doc.RestyleSelectedAnnotations(restyled);
    for (uint32_t p = 0; p < 12; ++p) {
        const MCAnnotation* pItem = f.Frame(p)->Annotations().Items()[0];
        EXPECT_EQ(pItem->GetText(), "Bigger text");
        EXPECT_EQ(pItem->GetColor(), 0xABCDEFu);
        EXPECT_EQ(pItem->GetId(), restyled.GetId());
        EXPECT_EQ(pItem->GetTextRect().right, restyled.GetTextExtent().cx);
    }
    // Without the flag only the current frame changes.
    f.doc.SetApplyAnnotationsToAll(false);
    f.doc.SetCurrentFrame(4);
    f.doc.SelectFrameAnnotation(f.Frame(4), f.Frame(4)->Annotations().Items()[0]);
    MCAnnotation other = TextTemplate("Other");
    // With the flag off, only frame 4 takes 'Other'; frame 5 keeps the earlier restyle.
    f.doc.RestyleSelectedAnnotations(other);
    EXPECT_EQ(f.Frame(4)->Annotations().Items()[0]->GetText(), "Other");
    EXPECT_EQ(f.Frame(5)->Annotations().Items()[0]->GetText(), "Bigger text");

    // Delete by id; an id the frame does not hold still makes a snapshot and
    // selects the frame's last item.
    const int nRepaints = f.view.m_nRepaints;
    // Deleting by id empties frame 4 and repaints the view exactly once.
    f.doc.DeleteFrameAnnotation(f.Frame(4), other.GetId());
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(4)), 0);
    EXPECT_EQ(f.view.m_nRepaints, nRepaints + 1);
    MCFrame* pSix = f.Frame(6);
    f.doc.AddTextAnnotationToFrame(pSix, TextTemplate("second"), false);
    // Frame 6 now holds the linked text and 'second'. Deselecting index 1 lets the next checks
    // show that the delete reselects it.
    pSix->Annotations().Items()[1]->SetSelected(false);
    const int nSnapshots = pSix->Annotations().GetSnapshotCount();
    // An id that frame 6 does not hold removes nothing, but still takes one snapshot and selects
    // the last item.
    f.doc.DeleteFrameAnnotation(pSix, 999999);
    EXPECT_EQ(pSix->Annotations().GetSnapshotCount(), nSnapshots + 1);
    ASSERT_EQ(GetFrameAnnotationCount(pSix), 2);
    EXPECT_TRUE(pSix->Annotations().Items()[1]->IsSelected());
    // A null frame must be accepted; the test requires only that the call returns.
    f.doc.DeleteFrameAnnotation(nullptr, 1);
}

TEST(CHalvoraDocAnnotations, FramesWithoutPixelsTakeNothing)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    // Frame 3 loses its layer, so it has no pixels to annotate.
    f.Frame(3)->DropLayer();
    const MCAnnotation arrow = TwoPoints(kAnnotationArrow, {5, 20}, {40, 20});
    int nRepaints = f.view.m_nRepaints;
    // The arrow is refused on frame 3, yet the view is still repainted once. A null frame, and a
    // text added to frame 3, neither add anything nor repaint.
    f.doc.AddShapeAnnotation(f.Frame(3), arrow);
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(3)), 0);
    EXPECT_EQ(f.view.m_nRepaints, nRepaints + 1);
    f.doc.AddShapeAnnotation(nullptr, arrow);
    EXPECT_EQ(f.view.m_nRepaints, nRepaints + 1);
    f.doc.AddTextAnnotationToFrame(f.Frame(3), TextTemplate("x"), false);
    EXPECT_EQ(f.view.m_nRepaints, nRepaints + 1);
    // To all frames: every frame but the one without pixels.
    f.doc.AddTextAnnotation(TextTemplate("x"), true);
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(3)), 0);
    EXPECT_EQ(GetFrameAnnotationCount(f.Frame(2)), 1);
}

TEST(CHalvoraDocAnnotations, ArrowIsHitUpToTenPixelsBesideItsShaft)
{
    AnnotationFixture f;
    ASSERT_TRUE(f.loaded);
    // The arrow runs along y = 20 from x 5 to x 40. Points 10 pixels above and below the shaft hit
    // it, and a point 12 below misses.
    f.doc.AddShapeAnnotation(f.Frame(0), TwoPoints(kAnnotationArrow, {5, 20}, {40, 20}));
    const MCAnnotationList& list = f.Frame(0)->Annotations();
    EXPECT_NE(list.HitItem({22, 30}), nullptr);
    EXPECT_NE(list.HitItem({22, 10}), nullptr);
    EXPECT_EQ(list.HitItem({22, 32}), nullptr);

    // A distance: the band is 1.2 times its label's height.
    MCAnnotation distance = TwoPoints(kAnnotationDistance, {5, 40}, {40, 40});
    distance.SetFontSize(12);
    distance.SetText(QStringLiteral(" 12.50mm "));
    f.doc.AddShapeAnnotation(f.Frame(1), distance);
    const MCAnnotation* pAdded = f.Frame(1)->Annotations().Items()[0];
    // The band is the label height times 1.2, halved on each side of the line, and the integer
    // cast truncates. For example, a label 17 high gives int(20.4) = 20, so the half is 10.
    const int nHalf = int(pAdded->GetTextExtent().cy * 1.2) / 2;
    ASSERT_GT(nHalf, 3);
    // One pixel inside the band edge hits and two outside miss. The ASSERT_GT above keeps the band
    // wide enough for these two offsets to differ.
    EXPECT_NE(f.Frame(1)->Annotations().HitItem({22, 40 - nHalf + 1}), nullptr);
    EXPECT_EQ(f.Frame(1)->Annotations().HitItem({22, 40 - nHalf - 2}), nullptr);
}
