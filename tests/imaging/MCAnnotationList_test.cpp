/*
 * Tests of MCAnnotationList: each edit (adding a record, moving or recolouring the selection,
 * replacing or deleting) pushes a snapshot holding fresh copies of the records, and record
 * pointers from earlier snapshots stay valid and unchanged. Selecting does not push a snapshot.
 * The fixture installs scoped user options with a fixed face, builds the list's defaults from
 * them, gives the list the id counter that templates made outside it also use, and sets a 512 x
 * 512 image. Further cases cover hit bands, fitted copies that keep the template's id and become
 * the only selection, and refitting or dropping records when the image size changes.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ScopedUserOptions.h"
#include "imaging/AnnotationGeometry.h"
#include "imaging/MCAnnotationList.h"
#include "support/NewAnnotation.h"

namespace {

class AnnotationListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both faces are set before TakeOptions because the defaults are built from the options at
        // that moment. Fixing the family lets expected extents be computed with QFontMetrics of
        // the same face.
        m_options->m_measurementFont.m_strFaceName = "DejaVu Sans";
        m_options->m_annotationFont.m_strFaceName = "DejaVu Sans";
        TakeOptions();
        // Records made by NewRecord and by the list draw their ids from this one counter.
        m_list.SetIdSource(&m_ids);
        m_list.SetImageSize(512, 512);
    }

    // The list makes its records with the options installed now.
    void TakeOptions()
    {
        // The defaults are built from the options as they are now, so a test that changes
        // m_options afterwards must call TakeOptions again, as ImageSizeRefitsOrDropsEverything
        // does.
        m_list.SetDefaults(
            std::make_shared<const MCAnnotationDefaults>(MCAnnotationDefaults::FromOptions(UserOptions())));
    }

    // A record made elsewhere with an id of the same source as the list's.
    MCAnnotation NewRecord(int32_t kind) { return NewAnnotation(kind, m_ids); }

    // Counts selected records in the current snapshot only. Each bool adds 0 or 1.
    int Selected() const
    {
        int n = 0;
        for (const MCAnnotation* item : m_list.Items())
            n += item->IsSelected();
        return n;
    }

    ScopedUserOptions m_options;
    // Members are destroyed in reverse order, so m_ids outlives m_list, which holds its address
    // from SetIdSource.
    MCAnnotationIds m_ids;
    MCAnnotationList m_list;
};

TEST_F(AnnotationListTest, NewListIsEmpty)
{
    // A list with no defaults, id source or image size: no item array, no snapshot (current index
    // -1), width 0, default font size 14, and nothing is hit.
    const MCAnnotationList list;
    EXPECT_EQ(list.Items().data(), nullptr);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetSnapshotCount(), 0);
    EXPECT_EQ(list.GetCurrentSnapshot(), -1);
    EXPECT_EQ(list.GetImageWidth(), 0u);
    EXPECT_EQ(list.GetDefaultFontSize(), 14);
    EXPECT_EQ(list.HitItem({0, 0}), nullptr);
    EXPECT_EQ(list.HitKind({0, 0}), 0);
}

TEST_F(AnnotationListTest, EveryEditMakesASnapshotAndKeepsEarlierRecords)
{
    // The text record takes font size 14 from the defaults and its image rect from SetImageSize.
    // Its text rect is still empty.
    MCAnnotation* text = m_list.AddText("first");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetFontSize(), 14);
    EXPECT_EQ(text->GetImageRect(), (MRect{0, 0, 512, 512}));
    EXPECT_EQ(text->GetTextRect(), (MRect{}));
    EXPECT_FALSE(text->IsSelected());
    text->SetSelected(true); // selection is transient state, changed in place
    // Keeps the item array of the first snapshot, to show that the next edit builds a new one.
    MCAnnotation* const* firstItems = m_list.Items().data();

    // Two records in two snapshots, so the current snapshot index is 1.
    MCAnnotation* arrow = AddShape(m_list, kAnnotationArrow, {{10, 10}, {100, 10}});
    ASSERT_NE(arrow, nullptr);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetSnapshotCount(), 2);
    EXPECT_EQ(m_list.GetCurrentSnapshot(), 1);
    EXPECT_NE(m_list.Items().data(), firstItems);
    EXPECT_EQ(m_list.Items()[1], arrow);
    // The text was copied into the new state with its id; the old record lives on.
    EXPECT_NE(m_list.Items()[0], text);
    EXPECT_EQ(m_list.Items()[0]->GetId(), text->GetId());
    EXPECT_EQ(text->GetText(), "first");

    // Only the text is selected (set in place above), so only it gets the offset, in a third
    // snapshot.
    m_list.SetSelectedOffset(30, 40);
    EXPECT_EQ(m_list.GetSnapshotCount(), 3);
    EXPECT_EQ(m_list.Items()[0]->GetOffset(), (MPoint{30, 40}));
    EXPECT_EQ(m_list.Items()[1]->GetOffset(), (MPoint{0, 0})); // not selected
    EXPECT_EQ(text->GetOffset(), (MPoint{0, 0})); // earlier state untouched

    // The colour goes to the selected text only and makes snapshot 4, which is index 3.
    m_list.SetColorOfSelected(0x00123456);
    EXPECT_EQ(m_list.Items()[0]->GetColor(), 0x00123456u);
    EXPECT_NE(m_list.Items()[1]->GetColor(), 0x00123456u);
    EXPECT_EQ(m_list.GetSnapshotCount(), 4);
    EXPECT_EQ(m_list.GetCurrentSnapshot(), 3);

    // A second edit of each kind replaces the first on the same selection.
    m_list.SetSelectedOffset(1, 2);
    m_list.SetColorOfSelected(0x00ABCDEF);
    EXPECT_EQ(m_list.Items()[0]->GetOffset(), (MPoint{1, 2}));
    EXPECT_EQ(m_list.Items()[0]->GetColor(), 0x00ABCDEFu);
    // The text record is hit at its new offset point.
    EXPECT_EQ(m_list.HitItem({1, 2}), m_list.Items()[0]);

    // Clear drops the records and every snapshot, back to the state of a new list.
    m_list.Clear();
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.Items().data(), nullptr);
    EXPECT_EQ(m_list.GetSnapshotCount(), 0);
    EXPECT_EQ(m_list.GetCurrentSnapshot(), -1);
}

TEST_F(AnnotationListTest, DistanceTextIsTheRoundedPixelLength)
{
    // dx = 30, dy = 40, so the length is sqrt(900 + 1600) = 50, shown with two decimals.
    const MCAnnotation* d = AddShape(m_list, kAnnotationDistance, {{10, 10}, {40, 50}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetText(), "50.00"); // C locale, also under a German locale
    EXPECT_EQ(d->GetFontSize(), 14);
    EXPECT_EQ(d->GetLineWidth(), 1);
    EXPECT_EQ(m_list.HitKind({40, 50}), kAnnotationDistance);

    // The segment runs from right to left. Its label angle is folded to 0 so the text stays
    // upright, and its length is 10.
    const MCAnnotation* back = AddShape(m_list, kAnnotationDistance, {{10, 0}, {0, 0}});
    EXPECT_EQ(back->GetFont()->GetAngle(), 0.0); // the reversed segment, not 180
    EXPECT_EQ(back->GetText(), "10.00");
}

TEST_F(AnnotationListTest, AngleRecordGetsDegreesAndTextBox)
{
    // Vertex (100, 100) with arms along +x and -y: perpendicular, so 90 degrees. The text rect
    // sits at the origin with the text's measured size, and (150, 102) lies near the first arm's
    // end.
    const MCAnnotation* a = AddShape(m_list, kAnnotationAngle, {{100, 100}, {150, 100}, {100, 50}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetText(), QString::fromUtf8("90.00\u00b0"));
    EXPECT_EQ(a->GetTextRect().right, a->GetTextExtent().cx);
    EXPECT_EQ(a->GetTextRect().bottom, a->GetTextExtent().cy);
    EXPECT_EQ(m_list.HitKind({150, 102}), kAnnotationAngle);
}

TEST_F(AnnotationListTest, ArrowBandOnlyForCopies)
{
    // AddShape alone leaves an arrow without band (it has no font block).
    AddShape(m_list, kAnnotationArrow, {{10, 10}, {110, 10}});
    // (112, 13) lies a few pixels from the end (110, 10). The segment's middle, 9 pixels below the
    // line, is not hit.
    EXPECT_TRUE(m_list.HitKind({112, 13}) == kAnnotationArrow);
    EXPECT_EQ(m_list.HitItem({60, 19}), nullptr);

    MCAnnotation templ = NewRecord(kAnnotationArrow);
    templ.SetPoint(0, {10, 10});
    templ.SetPoint(1, {110, 10});
    // A bare list without defaults or id source. The fitted copy keeps the template's id, is
    // selected, and gets a band that reaches 9 pixels below the line at its middle (y = 19) but
    // not 11 (y = 21).
    MCAnnotationList list;
    list.SetImageSize(512, 512);
    const MCAnnotation* copy = list.AddFittedCopy(templ);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetId(), templ.GetId());
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_EQ(list.HitItem({112, 13}), copy);
    EXPECT_EQ(list.HitItem({60, 19}), copy);
    EXPECT_EQ(list.HitItem({60, 21}), nullptr);
}

TEST_F(AnnotationListTest, DistanceCopyBandIsOnePointTwoTextHeights)
{
    MCAnnotation templ = NewRecord(kAnnotationDistance);
    templ.SetFontSize(20);
    templ.SetPoint(0, {10, 100});
    templ.SetPoint(1, {210, 100});
    templ.SetText(" 50.00mm ");
    const MCAnnotation* copy = m_list.AddFittedCopy(templ);
    ASSERT_NE(copy, nullptr);

    // The expected band is the DejaVu Sans line height at 20 px times 1.2, truncated, split evenly
    // above and below the horizontal segment at y = 100. Corner [0] is the top left and [2] the
    // bottom right.
    QFont font;
    font.setFamily("DejaVu Sans");
    font.setPixelSize(20);
    const int band = static_cast<int>(QFontMetrics(font).height() * 1.2);
    const int half = static_cast<int>(band * 0.5);
    EXPECT_EQ(copy->GetHitBand()[0], (MPoint{10, static_cast<int>(100 - band * 0.5)}));
    EXPECT_EQ(copy->GetHitBand()[2], (MPoint{210, static_cast<int>(100 + band * 0.5)}));
    // A point half the band below the line is hit; two pixels further is not.
    EXPECT_EQ(m_list.HitItem({110, 100 + half}), copy);
    EXPECT_EQ(m_list.HitItem({110, 100 + half + 2}), nullptr);
    EXPECT_EQ(copy->GetText(), " 50.00mm "); // the template's text
    EXPECT_EQ(copy->GetId(), templ.GetId());
}

TEST_F(AnnotationListTest, CopiesKeepIdsAndBecomeTheOnlySelection)
{
    MCAnnotation text = NewRecord(kAnnotationText);
    text.SetText("Nerve");
    text.SetFontSize(16);
    text.SetColor(0x00FF0000);
    // This earlier record is selected, so the copy below must take the selection from it.
    m_list.AddText("other")->SetSelected(true);

    const MCAnnotation* copy = m_list.AddFittedCopy(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetId(), text.GetId());
    EXPECT_EQ(copy->GetColor(), 0x00FF0000u);
    EXPECT_EQ(copy->GetFontSize(), 16);
    // The copy's text rect is its text extent placed at the origin.
    EXPECT_EQ(copy->GetTextRect(), (MRect{0, 0, text.GetTextExtent().cx, text.GetTextExtent().cy}));
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(copy->IsSelected());

    // Point 0 stays at (0, 0), so the vertex is the origin with arms along x and y: 90 degrees.
    MCAnnotation angle = NewRecord(kAnnotationAngle);
    angle.SetPoint(1, {10, 0});
    angle.SetPoint(2, {0, 10});
    const MCAnnotation* angleCopy = m_list.AddFittedCopy(angle);
    EXPECT_EQ(angleCopy->GetId(), angle.GetId());
    EXPECT_EQ(angleCopy->GetText(), QString::fromUtf8("90.00\u00b0"));
    EXPECT_EQ(Selected(), 1);

    // AddCopy appends a copy of the first record with the same id, so ids can repeat within a
    // list. The four records are "other", the text copy, the angle copy and this one.
    const MCAnnotation* appended = m_list.AddCopy(*m_list.Items()[0]);
    EXPECT_EQ(appended->GetId(), m_list.Items()[0]->GetId());
    EXPECT_EQ(m_list.GetItemCount(), 4);
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(appended->IsSelected());
    EXPECT_EQ(m_list.AddCopy(*appended)->GetId(), appended->GetId());
}

TEST_F(AnnotationListTest, DeleteByIdAlwaysMakesASnapshot)
{
    // Deleting the only record leaves no item array but still pushes a second snapshot.
    const int32_t onlyId = m_list.AddText("only")->GetId();
    m_list.DeleteById(onlyId);
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.Items().data(), nullptr);
    EXPECT_EQ(m_list.GetSnapshotCount(), 2);

    const int32_t a = m_list.AddText("a")->GetId();
    m_list.AddText("b");
    m_list.AddText("c");
    // After removing "a", the records "b" and "c" remain, and the last one becomes the only
    // selection.
    m_list.DeleteById(a);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.Items()[0]->GetText(), "b");
    EXPECT_TRUE(m_list.Items()[1]->IsSelected()); // the last one
    EXPECT_EQ(Selected(), 1);

    const int before = m_list.GetSnapshotCount();
    // An unknown id changes no record but still pushes a snapshot.
    m_list.DeleteById(9999);
    EXPECT_EQ(m_list.GetSnapshotCount(), before + 1);
    EXPECT_EQ(m_list.GetItemCount(), 2);
}

TEST_F(AnnotationListTest, HitItemReturnsTheEarliestOfOverlappingRecords)
{
    MCAnnotation* first = m_list.AddText("a");
    first->SetTextRect({0, 0, 50, 20});
    MCAnnotation* second = m_list.AddText("b");
    second->SetTextRect({0, 0, 50, 20});
    // After the second add, the first pointer belongs to the previous snapshot, so it is fetched
    // again from the current items. Its copy kept the text rect set above.
    first = m_list.Items()[0];
    EXPECT_EQ(m_list.HitItem({10, 10}), first);
    EXPECT_EQ(m_list.HitKind({10, 10}), kAnnotationText);
}

// Looking up and selecting work on the current items only; a record of an
// earlier snapshot with the same id is neither found nor selected.
TEST_F(AnnotationListTest, FindAndSelectTakeTheCurrentItems)
{
    // Kept from the first snapshot. After the next edits, the current items hold copies of it.
    const MCAnnotation* earlier = m_list.AddText("a");
    const int32_t id = earlier->GetId();
    m_list.AddCopy(*earlier); // the same id twice
    const int32_t other = m_list.AddText("b")->GetId();
    const auto items = m_list.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(m_list.FindAnnotation(id), items[0]); // the first in list order
    EXPECT_NE(m_list.FindAnnotation(id), earlier);
    EXPECT_EQ(m_list.FindAnnotation(other), items[2]);
    EXPECT_EQ(m_list.FindAnnotation(other + 1000), nullptr);
    EXPECT_EQ(MCAnnotationList().FindAnnotation(id), nullptr);

    const int snapshots = m_list.GetSnapshotCount();
    // Selecting a current record deselects the others without pushing a snapshot.
    m_list.SelectAnnotation(items[1]);
    EXPECT_TRUE(items[1]->IsSelected());
    EXPECT_EQ(Selected(), 1);
    // A record from an earlier snapshot is not in the list, so nothing ends up selected.
    m_list.SelectAnnotation(earlier);
    EXPECT_EQ(Selected(), 0);
    m_list.SelectAnnotation(items[2]);
    m_list.SelectAnnotation(nullptr);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(m_list.GetSnapshotCount(), snapshots); // selection is not an edit
}

TEST_F(AnnotationListTest, ReplaceSelectedTakesEveryFieldOfTheTemplate)
{
    // Only the distance record is selected, so ReplaceSelected touches it alone.
    AddShape(m_list, kAnnotationDistance, {{10, 100}, {210, 100}});
    m_list.AddText("untouched");
    m_list.Items()[0]->SetSelected(true);

    MCAnnotation templ = NewRecord(kAnnotationDistance);
    templ.SetPoint(0, {10, 100});
    templ.SetPoint(1, {210, 100});
    templ.SetText(" 12.00mm ");
    templ.SetColor(0x0000FF00);
    templ.SetSelected(true);
    // 60 and 10 become the replaced record's text rect width and height. The height also sizes the
    // band.
    m_list.ReplaceSelected(templ, 60, 10);

    const MCAnnotation* replaced = m_list.Items()[0];
    EXPECT_EQ(replaced->GetId(), templ.GetId());
    EXPECT_EQ(replaced->GetText(), " 12.00mm ");
    EXPECT_EQ(replaced->GetColor(), 0x0000FF00u);
    EXPECT_EQ(replaced->GetTextRect(), (MRect{0, 0, 60, 10}));
    // Band 1.2 x 10 = 12: six pixels on each side.
    EXPECT_EQ(replaced->GetHitBand()[0], (MPoint{10, 94}));
    EXPECT_EQ(replaced->GetHitBand()[2], (MPoint{210, 106}));
    EXPECT_EQ(m_list.Items()[1]->GetText(), "untouched");
}

TEST_F(AnnotationListTest, ImageSizeRefitsOrDropsEverything)
{
    // With factor 40, the automatic size follows the image width. SetDefaultFontSize(0) turns it
    // on for new records.
    m_options->m_nFontSizeFactor = 40;
    TakeOptions();
    m_list.SetDefaultFontSize(0); // automatic
    MCAnnotation* text = m_list.AddText("auto");
    EXPECT_EQ(text->GetFontSize(), 14); // 512 / 40 = 12.8
    AddShape(m_list, kAnnotationArrow, {{1, 1}, {5, 5}});
    // Size 0 marks the arrow for refitting when the image size changes.
    m_list.Items()[1]->SetFontSize(0);

    // Both records are kept and no snapshot is pushed. Each takes the new image rect, and only the
    // record with size 0 gets a new automatic size.
    m_list.SetImageSize(1024, 600);
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetSnapshotCount(), 2);
    EXPECT_EQ(m_list.Items()[0]->GetImageRect(), (MRect{0, 0, 1024, 600}));
    EXPECT_EQ(m_list.Items()[0]->GetFontSize(), 14); // already chosen
    EXPECT_EQ(m_list.Items()[1]->GetFontSize(), 26); // 1024 / 40 = 25.6

    // Going from 600 to 599 rows drops every record and snapshot, though the new height is still
    // stored.
    m_list.SetImageSize(1024, 599);
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.GetSnapshotCount(), 0);
    EXPECT_EQ(m_list.GetCurrentSnapshot(), -1);
    EXPECT_EQ(m_list.GetImageHeight(), 599u);
}

TEST_F(AnnotationListTest, TinyImageLeavesAutomaticSizeZeroButTextStillMeasures)
{
    MCAnnotationList list;
    // This list has no defaults of its own. Its text still gets a measured width and a height
    // below 5, since size 0 is measured as size 1 (see MCAnnotation_test).
    list.SetImageSize(30, 30); // 30 / 40 < 1: no automatic size
    list.SetDefaultFontSize(0);
    MCAnnotation* text = list.AddText("x");
    EXPECT_EQ(text->GetFontSize(), 0);
    EXPECT_GT(text->GetTextExtent().cx, 0);
    EXPECT_LT(text->GetTextExtent().cy, 5);
}

} // namespace
