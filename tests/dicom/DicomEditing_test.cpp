// Data-set editing: sorted stores, removals, group lengths, encoded sizes and
// re-encoding when the Specific Character Set changes.

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>

#include "TagHelpers.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "support/TestData.h"

using halvora::test::FixtureFile;

namespace {

// Lists the elements as "GGGG,EEEE" in the order the header holds them, so a test can check the
// whole sorted layout in one assertion.
QStringList TagOrder(const CDicomHeader& header)
{
    QStringList order;
    for (const auto& tag : header.GetTags())
        order << QString::asprintf("%04X,%04X", tag->GetGroup(), tag->GetElement());
    return order;
}

// Reads a group-length element's four value bytes in host byte order. A missing element, or one
// whose length is not 4, yields a fixed value that none of the expected lengths here use, so the
// comparison fails.
uint32_t GroupLength(const CDicomHeader& header, uint16_t group)
{
    const CDicomTag* tag = header.FindTag(group, 0x0000);
    if (!tag || tag->GetLength() != 4)
        return 0xDEADBEEF;
    uint32_t value = 0;
    std::memcpy(&value, tag->GetValueBytes(), 4);
    return value;
}

// A sequence (0008,1115) holding one item with one 8-byte PN element.
std::unique_ptr<CDicomTag> OneItemSequence(uint32_t sequenceLength, uint32_t itemLength)
{
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    // Both lengths are set as given. Tests pass 0 so that a later MeasureItems or SetTag fills
    // them in, or kUndefinedLength to get delimited encoding.
    sequence->SetLength(sequenceLength, true);
    sequence->AddChild(MakeItem({MakeTag(0x0010, 0x0010, "Doe^John").release()}, itemLength));
    return sequence;
}

} // namespace

TEST(DicomEditing, SetTagInsertsAtTheSortedPlaceOrReplacesInPlace)
{
    CDicomHeader header;
    // With group lengths off, no (gggg,0000) elements appear, so the order lists below hold only
    // the tags that were added.
    header.SetHasGroupLengths(false);
    header.AddTag(MakeTag(0x0008, 0x0060, "CT"));
    header.AddTag(MakeTag(0x0020, 0x000D, "1.2.3"));
    auto name = MakeTag(0x0010, 0x0010, "Doe^John");
    // (0010,0010) sorts between (0008,0060) and (0020,000D), so SetTag inserts it in the middle
    // rather than appending it.
    EXPECT_TRUE(header.SetTag(name.get()));
    EXPECT_EQ(TagOrder(header), QStringList({"0008,0060", "0010,0010", "0020,000D"}));
    EXPECT_NE(header.FindTag(0x0010, 0x0010), name.get()); // a copy

    auto other = MakeTag(0x0010, 0x0010, "Roe^Jane");
    const CDicomTag* stored = header.FindTag(0x0010, 0x0010);
    // Storing a tag that already exists overwrites the value of the stored object, so the pointer
    // taken before is still the one FindTag returns.
    EXPECT_TRUE(header.SetTag(other.get()));
    EXPECT_EQ(header.FindTag(0x0010, 0x0010), stored);
    EXPECT_EQ(ValueOf(stored), "Roe^Jane");
    EXPECT_FALSE(header.SetTag(nullptr));

    // Element 0000 is stored as given and nothing else is updated.
    auto groupLength = MakeTag(0x0020, 0x0000, QByteArray("\x63\x00\x00\x00", 4), "UL");
    // SetTagPlain stores the bytes unchanged and sorts element 0000 ahead of (0020,000D) in its
    // group. With group lengths off, nothing recomputes it.
    header.SetTagPlain(groupLength.get());
    EXPECT_EQ(GroupLength(header, 0x0020), 99u);
    EXPECT_EQ(TagOrder(header), QStringList({"0008,0060", "0010,0010", "0020,0000", "0020,000D"}));
}

TEST(DicomEditing, EncodedSizes)
{
    CDicomHeader explicitVR;
    auto name = MakeTag(0x0010, 0x0010, "Doe^John");
    auto ob = std::make_unique<CDicomTag>(0x0009, 0x1001);
    ob->SetVR("OB");
    ob->SetValueBytes("\x01\x02", 2);
    auto noVR = MakeTag(0x0009, 0x1002, "abcd");
    auto meta = MakeTag(0x0002, 0x0001, QByteArray("\x00\x01", 2), "OB");
    EXPECT_EQ(ob->GetValue().GetLength32(), 2u);
    // In explicit VR a PN value has the short header of tag 4 + VR 2 + length 2 bytes, so
    // "Doe^John" is 8 + 8 = 16. OB has the 12-byte long header, giving 12 + 2 = 14.
    EXPECT_EQ(explicitVR.GetEncodedLength(name.get()), 16u);
    EXPECT_EQ(explicitVR.GetEncodedLength(ob.get()), 14u);
    EXPECT_EQ(explicitVR.GetEncodedLength(noVR.get()), 16u); // written as UN in the long form

    CDicomHeader implicitVR;
    implicitVR.SetExplicitVR(false);
    // In implicit VR every header is 8 bytes (tag 4 + length 4): 8 + 8 = 16 for the name and 8 + 2
    // = 10 for the OB element.
    EXPECT_EQ(implicitVR.GetEncodedLength(name.get()), 16u);
    EXPECT_EQ(implicitVR.GetEncodedLength(ob.get()), 10u);
    EXPECT_EQ(implicitVR.GetEncodedLength(meta.get()), 14u); // group 0002 is always explicit

    auto sequence = OneItemSequence(0, 0);
    // MeasureItems returns the encoded size of the items, here one item header of 8 plus the
    // 16-byte name, and stores 16 as the item's value length.
    EXPECT_EQ(explicitVR.MeasureItems(sequence.get()), 24u);
    EXPECT_EQ(sequence->GetChild(0)->GetValue().GetLength32(), 16u);
    // The sequence adds its own header: 12 bytes in explicit VR (36) and 8 in implicit VR (32).
    EXPECT_EQ(explicitVR.GetEncodedLength(sequence.get()), 36u);
    EXPECT_EQ(implicitVR.GetEncodedLength(sequence.get()), 32u);

    auto undefined = OneItemSequence(kUndefinedLength, kUndefinedLength);
    // Undefined lengths add delimiters instead: 12 header + item (8 + 16 + 8 item delimitation) +
    // 8 sequence delimitation = 52. Measuring leaves the item's length undefined.
    EXPECT_EQ(explicitVR.GetEncodedLength(undefined.get()), 52u);
    EXPECT_EQ(explicitVR.GetItemEncodedLength(undefined->GetChild(0)), 32u);
    EXPECT_EQ(explicitVR.MeasureElement(undefined.get()), 52u);
    EXPECT_EQ(undefined->GetChild(0)->GetValue().GetLength32(), kUndefinedLength);
}

TEST(DicomEditing, ItemsOfAnUnElementAreMeasuredAsImplicitVR)
{
    CDicomHeader header;
    auto un = std::make_unique<CDicomTag>(0x0009, 0x1010);
    un->SetVR("UN");
    un->SetLength(kUndefinedLength, true);
    // The header is explicit VR, but the items of a UN element are measured with 8-byte implicit
    // headers, so the OB child counts 8 + 2 = 10 rather than the 14 it takes in explicit VR.
    un->AddChild(MakeItem(
        {MakeTag(0x0009, 0x1011, "ab", "LO").release(), MakeTag(0x0009, 0x1012, "\x01\x00", "OB").release()},
        kUndefinedLength));
    // 12 + item (8 + 10 + 10 + 8) + 8
    EXPECT_EQ(header.GetEncodedLength(un.get()), 56u);
}

TEST(DicomEditing, NativePixelDataIsMeasuredFromItsFrames)
{
    CDicomHeader header;
    // CDicomTag7FE0 keeps frames apart from the value bytes; here it gets two frames of 100 bytes
    // each.
    auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    pixels->SetVR("OW");
    pixels->AddFrame(MallocBlock<uint8_t>(100), 100);
    pixels->AddFrame(MallocBlock<uint8_t>(100), 100);
    header.AddTag(std::move(pixels));
    CDicomTag* stored = header.FindTag(0x7FE0, 0x0010);
    // Before measuring, GetEncodedLength counts only the 12-byte OW header. MeasureElement adds
    // the frames, 12 + 2 × 100 = 212, and records 200 as the value length.
    EXPECT_EQ(header.GetEncodedLength(stored), 12u);
    EXPECT_EQ(header.MeasureElement(stored), 212u);
    EXPECT_EQ(stored->GetValue().GetLength32(), 200u);

    auto fragments = std::make_unique<CDicomTag>(0x7FE0, 0x0010);
    fragments->SetLength(kUndefinedLength, true);
    // An empty item comes first as the offset table, and the 4-byte fragment item follows it.
    auto table = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
    fragments->AddChild(std::move(table));
    auto fragment = std::make_unique<CDicomTag>(kItemGroup, kItemElement);
    fragment->SetValueBytes("\x01\x02\x03\x04", 4);
    fragments->AddChild(std::move(fragment));
    // The fragment item is 8 + 4 = 12, and the trailing 8 is the sequence delimitation.
    EXPECT_EQ(header.GetEncodedLength(fragments.get()), 12u + 8 + 12 + 8);
}

TEST(DicomEditing, GroupLengthsFollowStoresAndRemovals)
{
    CDicomHeader header; // built in memory: group lengths are kept
    auto name = MakeTag(0x0010, 0x0010, "Doe^John");
    auto id = MakeTag(0x0010, 0x0020, "12345678");
    header.SetTag(name.get());
    // After the name, the group length is 8 header + 8 value = 16. The ID adds another 8 + 8,
    // giving 32, and the UL element does not count itself.
    EXPECT_EQ(GroupLength(header, 0x0010), 16u);
    header.SetTag(id.get());
    EXPECT_EQ(GroupLength(header, 0x0010), 32u);
    EXPECT_EQ(TagOrder(header), QStringList({"0010,0000", "0010,0010", "0010,0020"}));
    const CDicomTag* length = header.FindTag(0x0010, 0x0000);
    EXPECT_EQ(length->GetVR(), "UL");
    // In explicit VR the UL group length uses the short 16-bit length field.
    EXPECT_EQ(length->GetValue().GetLength16(), 4);

    EXPECT_TRUE(header.RemoveTag(0x0010, 0x0010));
    // Removing an element recomputes the group length. Removing the same tag a second time returns
    // false.
    EXPECT_EQ(GroupLength(header, 0x0010), 16u);
    EXPECT_FALSE(header.RemoveTag(0x0010, 0x0010));
    EXPECT_TRUE(header.RemoveTag(0x0010, 0x0020));
    // Once the last other element of group 0010 is gone, its group-length element is dropped too.
    EXPECT_EQ(header.FindTag(0x0010, 0x0000), nullptr);
    // An index past the end returns false and removes nothing.
    EXPECT_FALSE(header.RemoveTagAt(5));

    // Implicit VR keeps the length in the 32-bit field.
    CDicomHeader implicitVR;
    implicitVR.SetExplicitVR(false);
    implicitVR.SetTag(name.get());
    EXPECT_EQ(implicitVR.FindTag(0x0010, 0x0000)->GetValue().GetLength32(), 4u);
}

TEST(DicomEditing, WithoutGroupLengthsNoneIsCreatedButTheMetaGroupsIsKept)
{
    CDicomHeader header;
    header.SetHasGroupLengths(false);
    // Both group-length elements are added while group lengths are off. Storing a tag in group
    // 0010 drops (0010,0000), while (0002,0000) stays and is recomputed.
    header.AddTag(MakeTag(0x0002, 0x0000, QByteArray(4, '\0'), "UL"));
    header.AddTag(MakeTag(0x0010, 0x0000, QByteArray(4, '\0'), "UL"));
    auto name = MakeTag(0x0010, 0x0010, "Doe^John");
    header.SetTag(name.get());
    EXPECT_EQ(header.FindTag(0x0010, 0x0000), nullptr);
    auto ts = MakeTag(0x0002, 0x0010, "1.2.840.10008.1.2.1", "UI");
    header.SetTag(ts.get());
    // The UI value has 19 characters and is padded to 20; with the 8-byte explicit header that
    // gives 8 + 20 = 28.
    EXPECT_EQ(GroupLength(header, 0x0002), 28u);
    auto other = MakeTag(0x0008, 0x0060, "CT");
    header.SetTag(other.get());
    // Group 0008 had no group length before, and none is created for it.
    EXPECT_EQ(header.FindTag(0x0008, 0x0000), nullptr);
}

TEST(DicomEditing, GroupLengthSumsDoNotWrapAround)
{
    CDicomHeader header;
    // Each stack element is copied in by SetTag and declares a length with no bytes behind it.
    for (uint16_t e : {0x1001, 0x1002}) {
        CDicomTag huge(0x0009, e);
        huge.SetVR("OB");
        huge.SetLength(0xFFFFFFF0u, true); // a length without bytes: only measured
        header.SetTag(&huge);
    }
    // Each element counts 12 + 0xFFFFFFF0 = 0xFFFFFFFC, so the true sum needs more than 32 bits.
    // The stored length stops at 0xFFFFFFFE instead of wrapping to a small number.
    EXPECT_EQ(GroupLength(header, 0x0009), 0xFFFFFFFEu);
}

TEST(DicomEditing, PixelDataKeepsItsFramesAndAPlainElementIsCopiedWithout)
{
    CDicomHeader header;
    CDicomTag plain(0x7FE0, 0x0010);
    plain.SetValueBytes("\x01\x02", 2);
    // Storing a plain CDicomTag at (7FE0,0010) gives a CDicomTag7FE0 in the header, with no frames
    // but with the two value bytes kept.
    EXPECT_TRUE(header.SetTag(&plain));
    auto* stored = dynamic_cast<CDicomTag7FE0*>(header.FindTag(0x7FE0, 0x0010));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetFrameCount(), 0u);
    EXPECT_EQ(ValueOf(stored), QByteArray("\x01\x02", 2));

    CDicomHeader other;
    CDicomTag7FE0 frames(0x7FE0, 0x0010);
    frames.AddFrame(MallocBlock<uint8_t>(8), 8);
    other.SetTag(&frames);
    auto* copied = dynamic_cast<CDicomTag7FE0*>(other.FindTag(0x7FE0, 0x0010));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetFrameLength(0), 8u);
    // SetTag copies each frame into a new block, so the stored frame pointer differs from the
    // source's.
    EXPECT_NE(copied->GetFrame(0), frames.GetFrame(0));

    CDicomHeader plainCopy;
    // SetTagPlain stores a plain copy that is not a CDicomTag7FE0, so the frames do not come
    // along.
    plainCopy.SetTagPlain(&frames);
    EXPECT_EQ(dynamic_cast<CDicomTag7FE0*>(plainCopy.FindTag(0x7FE0, 0x0010)), nullptr);

    CDicomHeader inserted;
    // Unlike SetTagPlain, InsertOrReplaceTag keeps the subtype and its frame, and it returns false
    // for null.
    inserted.InsertOrReplaceTag(&frames);
    auto* insertedFrames = dynamic_cast<CDicomTag7FE0*>(inserted.FindTag(0x7FE0, 0x0010));
    ASSERT_TRUE(insertedFrames);
    EXPECT_EQ(insertedFrames->GetFrameCount(), 1u);
    EXPECT_FALSE(inserted.InsertOrReplaceTag(nullptr));
}

TEST(DicomEditing, StoringTheCharacterSetReencodesTextValues)
{
    CDicomHeader header;
    // The name is 11 bytes and the text 600. Each non-ASCII byte here becomes two bytes in UTF-8,
    // and an odd result gets one trailing space, as the expected values show.
    const QByteArray latin1Name("M\xfcller^J\xf6rg");
    const QByteArray longText = QByteArray(300, 'x') + "\xe9" + QByteArray(299, 'y');
    header.SetTag(MakeTag(0x0008, 0x0005, "ISO_IR 100").get());
    header.SetTag(MakeTag(0x0010, 0x0010, latin1Name).get());
    header.SetTag(MakeTag(0x0010, 0x4000, longText, "LT").get());
    header.SetTag(MakeTag(0x0010, 0x0020, "\xe9", "LO").get());
    header.SetTag(MakeTag(0x0008, 0x0060, "CT").get()); // CS is never re-encoded
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    sequence->SetLength(0, true);
    sequence->AddChild(MakeItem({MakeTag(0x0010, 0x0000, QByteArray(4, '\0'), "UL").release(),
        MakeTag(0x0010, 0x0010, "\xc4", "PN").release()}));
    // Measuring fills in the item length, which the re-encoding later adjusts along with the
    // sequence length.
    header.MeasureItems(sequence.get());
    header.SetTag(sequence.get());
    const uint32_t nGroup10Before = GroupLength(header, 0x0010);

    // Switching to a different character set re-encodes the text values already stored, both at
    // the top level and inside items.
    header.SetTag(MakeTag(0x0008, 0x0005, "ISO_IR 192").get());
    EXPECT_EQ(ValueOf(header.FindTag(0x0010, 0x0010)), QByteArray("M\xc3\xbcller^J\xc3\xb6rg "));
    EXPECT_EQ(ValueOf(header.FindTag(0x0010, 0x4000)),
        QByteArray(300, 'x') + "\xc3\xa9" + QByteArray(299, 'y') + ' ');
    EXPECT_EQ(header.GetPatientName(), QString::fromUtf8("Müller^Jörg"));
    EXPECT_EQ(
        GroupLength(header, 0x0010), nGroup10Before + 4); // three values grew by 2 each, one lost its pad

    // Inside the item: the value, the item's group length and the enclosing lengths follow.
    const CDicomTag* stored = header.FindTag(0x0008, 0x1115);
    const CDicomTag* item = stored->GetChild(0);
    EXPECT_EQ(ValueOf(item->GetChild(1)), QByteArray("\xc3\x84"));
    // The item's (0010,0010) lies inside the (0008,1115) sequence, so its growth does not enter
    // the top-level group 0010 length.
    EXPECT_EQ(GroupLength(header, 0x0010), nGroup10Before + 4);
    uint32_t itemGroupLength = 0;
    std::memcpy(&itemGroupLength, item->GetChild(0)->GetValueBytes(), 4);
    // The re-encoded PN is 2 bytes, so the item's group length is 8 + 2 = 10. The item adds its
    // 12-byte UL element, 12 + 10 = 22, and the sequence adds the item header, 8 + 22 = 30.
    EXPECT_EQ(itemGroupLength, 10u);
    EXPECT_EQ(item->GetValue().GetLength32(), 12u + 10u);
    EXPECT_EQ(stored->GetValue().GetLength32(), 8u + 22u);
}

TEST(DicomEditing, StoringTheSameCharacterSetAgainChangesNoValue)
{
    CDicomHeader header;
    header.SetTag(MakeTag(0x0008, 0x0005, "ISO_IR 100").get());
    // Leading spaces in the LO value survive as long as nothing re-encodes it.
    header.SetTag(MakeTag(0x0010, 0x0020, "  ID", "LO").get());
    // Storing the same character set again counts as no change, so values are left alone. The
    // later switch to a different set re-encodes and trims the spaces.
    header.SetTag(MakeTag(0x0008, 0x0005, "ISO_IR 100").get());
    EXPECT_EQ(ValueOf(header.FindTag(0x0010, 0x0020)), "  ID"); // re-encoding would have trimmed it
    header.SetTag(MakeTag(0x0008, 0x0005, "ISO_IR 192").get());
    EXPECT_EQ(ValueOf(header.FindTag(0x0010, 0x0020)), "ID");
}

TEST(DicomEditing, UpdateEnclosingLengthsWalksUpToTheTop)
{
    CDicomHeader header;
    auto outer = OneItemSequence(0, 0);
    auto inner = OneItemSequence(0, 0);
    // The inner sequence is measured (item 8 + 16 = 24) and its length set before it is nested in
    // the outer item.
    header.MeasureItems(inner.get());
    inner->SetLength(24, true);
    CDicomTag* outerItem = outer->GetChild(0);
    outerItem->AddChild(std::move(inner));
    header.SetTag(outer.get());
    CDicomTag* stored = header.FindTag(0x0008, 0x1115);
    // AddChild appended the inner sequence after the name, so it is the item's second child.
    CDicomTag* innerStored = stored->GetChild(0)->GetChild(1);
    ASSERT_TRUE(innerStored && innerStored->IsTag(0x0008, 0x1115));
    CDicomTag* innerName = innerStored->GetChild(0)->GetChild(0);
    innerName->SetValueBytes("Doe^Johnny", 10); // 2 bytes longer
    // UpdateEnclosingLengths walks up from the changed element: inner item 8 + 10 = 18, inner
    // sequence 8 + 18 = 26, outer item 16 + (12 + 26) = 54, outer sequence 8 + 54 = 62, and group
    // 0008 12 + 62 = 74.
    header.UpdateEnclosingLengths(innerStored);
    EXPECT_EQ(innerStored->GetValue().GetLength32(), 26u);
    EXPECT_EQ(stored->GetChild(0)->GetValue().GetLength32(), 16u + 38u);
    EXPECT_EQ(stored->GetValue().GetLength32(), 62u);
    EXPECT_EQ(GroupLength(header, 0x0008), 74u);
}

namespace {

// Reads the first four value bytes in host byte order.
uint32_t StoredNumber(const CDicomTag* tag)
{
    uint32_t value = 0;
    std::memcpy(&value, tag->GetValueBytes(), 4);
    return value;
}

// Every group length inside the items below the element, with the sum we compute.
void CheckItemGroupLengths(const CDicomHeader& header, const CDicomTag* element, int& checked)
{
    // Recurses into nested sequences first. Then, for each (gggg,0000) in an item, it sums the
    // encoded lengths of that item's other elements in the same group.
    for (size_t i = 0; i < element->GetChildCount(); ++i) {
        const CDicomTag* item = element->GetChild(i);
        for (size_t j = 0; j < item->GetChildCount(); ++j) {
            const CDicomTag* tag = item->GetChild(j);
            if (tag->GetVR() == "SQ")
                CheckItemGroupLengths(header, tag, checked);
            if (tag->GetElement() != 0x0000)
                continue;
            // The sum is 64-bit, so a large total is compared as it is rather than wrapped.
            uint64_t sum = 0;
            for (size_t k = 0; k < item->GetChildCount(); ++k) {
                const CDicomTag* other = item->GetChild(k);
                if (other->GetGroup() == tag->GetGroup() && other->GetElement() != 0)
                    sum += header.GetEncodedLength(other);
            }
            EXPECT_EQ(StoredNumber(tag), sum)
                << QString::asprintf("item group %04X", tag->GetGroup()).toStdString();
            ++checked;
        }
    }
}

} // namespace

// dcmtk's group lengths and item lengths (dcmconv +g +e) are what we compute.
TEST(DicomEditing, GroupAndItemLengthsMatchDcmtk)
{
    // Three fixtures, each converted with a different dcmconv transfer-syntax option, are checked
    // the same way.
    for (const char* syntax : {"+te", "+ti", "+tb"}) {
        SCOPED_TRACE(syntax);
        CDicomHeader header;
        ASSERT_TRUE(header.OpenHeader(FixtureFile(QString("dicom-reader/rtplan%1+g+e.dcm").arg(syntax))))
            << header.GetReadError().toStdString();
        int checked = 0;
        for (const auto& tag : header.GetTags()) {
            // A top-level group length must equal the sum of the encoded lengths of every other
            // top-level element in its group.
            if (tag->GetElement() == 0x0000) {
                uint64_t sum = 0;
                for (const auto& other : header.GetTags()) {
                    if (other->GetGroup() == tag->GetGroup() && other->GetElement() != 0)
                        sum += header.GetEncodedLength(other.get());
                }
                EXPECT_EQ(StoredNumber(tag.get()), sum)
                    << QString::asprintf("group %04X", tag->GetGroup()).toStdString();
                ++checked;
            }
            if (tag->GetVR() == "SQ") {
                CheckItemGroupLengths(header, tag.get(), checked);
                const uint32_t stored = tag->GetLength();
                std::vector<uint32_t> itemLengths;
                for (size_t i = 0; i < tag->GetChildCount(); ++i)
                    itemLengths.push_back(tag->GetChild(i)->GetLength());
                // MeasureItems must reproduce the stored sequence length and leave each item's
                // length as it was read from the file.
                EXPECT_EQ(header.MeasureItems(tag.get()), stored);
                for (size_t i = 0; i < tag->GetChildCount(); ++i)
                    EXPECT_EQ(tag->GetChild(i)->GetLength(), itemLengths[i]);
            }
        }
        // More than ten group lengths, at the top level and in items, must have been checked, so
        // an empty walk cannot pass.
        EXPECT_GT(checked, 10);

        // Recomputing every group length changes none of them.
        std::vector<std::pair<uint16_t, uint32_t>> before;
        // The values are collected first so that each recomputation is compared with the number
        // read from the file.
        for (const auto& tag : header.GetTags())
            if (tag->GetElement() == 0)
                before.emplace_back(tag->GetGroup(), StoredNumber(tag.get()));
        for (const auto& [group, value] : before) {
            header.UpdateGroupLength(group);
            EXPECT_EQ(GroupLength(header, group), value);
        }
    }
}
