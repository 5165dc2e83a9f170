/*
 * Checks the DICOM element class and its pixel data subclass. It covers the dictionary look-up a
 * constructor does, padding by VR, the choice between 16- and 32-bit lengths, numeric reads, text
 * encoding, deep copies with parent links, the ordered insertion of item children, frame ownership
 * and byte swapping. The local helpers build elements from raw bytes and read back their stored
 * value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QByteArray>

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

namespace {

QByteArray ValueOf(const CDicomTag& tag)
{
    // An element with no stored value gives an empty array, not GetLength() bytes.
    if (!tag.HasValueBytes())
        return {};
    // Copies exactly GetLength() bytes, so any padding that SetValueBytes added is included.
    return QByteArray(reinterpret_cast<const char*>(tag.GetValueBytes()), tag.GetLength());
}

std::unique_ptr<CDicomTag> MakeTag(uint16_t g, uint16_t e, const QByteArray& bytes)
{
    auto tag = std::make_unique<CDicomTag>(g, e);
    // Uses SetValueBytes' default mode, which the padding test shows as the edit mode: dates are
    // cut, for example.
    tag->SetValueBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    return tag;
}

// A new element (group, element) added as the last child of parent, which
// owns it.
CDicomTag* AddNewChild(CDicomTag& parent, uint16_t g, uint16_t e)
{
    // The raw pointer stays valid after the move because the parent now holds the element.
    auto child = std::make_unique<CDicomTag>(g, e);
    CDicomTag* pChild = child.get();
    parent.AddChild(std::move(child));
    return pChild;
}

} // namespace

TEST(CDicomTag, SetTagTakesNameAndVRFromTheDictionaryWithFoldedGroups)
{
    struct Row {
        uint16_t g, e;
        const char* name;
        const char* vr;
    };
    // 6012 folds to the overlay rows of 6000, and 5402 finds a waveform row. 5002 stays unfolded
    // and finds nothing, while 5000 matches directly. For keys with several VRs only the first is
    // kept: OB for (7FE0,0010) and SS for (0028,0104).
    const Row rows[] = {
        {0x0028, 0x0010, "Rows", "US"},
        {0x6012, 0x0010, "Overlay Rows", "US"},
        {0x5002, 0x0010, "", ""}, // curves are not folded
        {0x5000, 0x0010, "Number of Points", "US"},
        {0x5402, 0x0100, "Waveform Sequence", "SQ"},
        {0x0028, 0x0400, "Transform Label", "LO"}, // first row of a repeated key wins
        {0x7FE0, 0x0010, "Frame Data", "OB"},
        {0x0028, 0x0106, "Smallest Image Pixel Value", "US"},
        {0x0028, 0x0104, "Smallest Valid Pixel Value", "SS"},
        {0x0020, 0x3401, "Modifying Device", "ID"},
        {0x0009, 0x0010, "", ""},
        {0xFFFE, 0xE000, "", ""},
    };
    for (const Row& row : rows) {
        CDicomTag tag(row.g, row.e);
        SCOPED_TRACE(QStringLiteral("(%1,%2)").arg(row.g, 4, 16).arg(row.e, 4, 16).toStdString());
        // Stored name and dictionary name agree for every tag in the table.
        EXPECT_EQ(tag.GetStoredName(), QString::fromLatin1(row.name));
        EXPECT_EQ(tag.GetName(), QString::fromLatin1(row.name));
        EXPECT_EQ(tag.GetVR(), QString::fromLatin1(row.vr));
        // Building from a tag alone never stores value bytes.
        EXPECT_FALSE(tag.HasValueBytes());
    }
}

TEST(CDicomTag, ElementZeroIsAGroupLengthEvenOutsideTheDictionary)
{
    // Element 0 gets the stored name "Group Length", VR UL and a 4-byte zero value even though
    // group 0009 has no dictionary row.
    CDicomTag tag(0x0009, 0x0000);
    EXPECT_EQ(tag.GetStoredName(), "Group Length");
    EXPECT_EQ(tag.GetVR(), "UL");
    // The 16-bit length is 4 and the 32-bit length is 0, so a group length uses the short form.
    EXPECT_EQ(tag.GetValue().GetLength16(), 4);
    EXPECT_EQ(tag.GetValue().GetLength32(), 0u);
    EXPECT_EQ(ValueOf(tag), QByteArray(4, '\0'));
    // GetName looks in the dictionary, unlike GetStoredName, so it is empty for (0009,0000) but
    // set for (0010,0000).
    EXPECT_EQ(tag.GetName(), ""); // no (0009,0000) row
    EXPECT_EQ(CDicomTag(0x0010, 0x0000).GetName(), "Group Length");

    // The group-and-bytes constructor makes element 0000; the bytes are read little-endian, 10 00
    // 00 00 giving 16.
    CDicomTag length(0x0010, std::array<uint8_t, 4>{0x10, 0x00, 0x00, 0x00});
    EXPECT_TRUE(length.IsTag(0x0010, 0x0000));
    EXPECT_EQ(length.GetInt(), 16);
    EXPECT_EQ(length.GetValue().GetLength16(), 4);
}

TEST(CDicomTag, PaddingFollowsTheVR)
{
    struct Row {
        uint16_t g, e;
        QByteArray in, out;
        bool bLong;
    };
    // Odd text lengths are made even: blanks for text VRs, NUL for UI, OB and AT. UI letters
    // become '0' while '\' stays. A 7-byte DA is padded to 8, and a longer DA in edit mode is cut
    // to 10 bytes. US and SQ values are left as given.
    const Row rows[] = {
        {0x0008, 0x0060, "CTX", "CTX ", false}, // CS: blank
        {0x0008, 0x0008, "ORIGINAL", "ORIGINAL", false}, // even: unchanged
        {0x0008, 0x0018, "1.2.3", QByteArray("1.2.3\0", 6), false}, // UI: NUL
        {0x0008, 0x0018, "1.2.a", QByteArray("1.2.0\0", 6), false}, // UI: letters become 0
        {0x0008, 0x1150, "1.2\\3.4", QByteArray("1.2\\3.4\0", 8), false}, // UI: separator kept
        {0x0002, 0x0001, "abc", QByteArray("abc\0", 4), true}, // OB: NUL, long length
        {0x0008, 0x0020, "2020010", "2020010 ", false}, // DA: short becomes 8
        {0x0008, 0x0020, "20200101\\20200102", "20200101\\2", false}, // DA edit: cut to 10
        {0x0028, 0x0009, "abc", QByteArray("abc\0", 4), false}, // AT: NUL
        {0x0028, 0x0010, "abc", "abc", false}, // US: unchanged
        {0x0008, 0x1115, "abc", "abc", true}, // SQ: long, no pad
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in.toStdString());
        auto tag = MakeTag(row.g, row.e, row.in);
        EXPECT_EQ(ValueOf(*tag), row.out);
        // bLong holds when the 32-bit length is in use, as for OB and SQ.
        EXPECT_EQ(tag->GetValue().GetLength32() != 0, row.bLong);
        // The reported length counts any padding: "1.2.3" stores 6 bytes.
        EXPECT_EQ(tag->GetLength(), static_cast<uint32_t>(row.out.size()));
    }
}

TEST(CDicomTag, DatesReadFromAFileKeepAllTheirValues)
{
    CDicomTag tag(0x0008, 0x0020);
    const QByteArray twoDates("20200101\\20200102");
    // In read mode nothing is cut: the 17 bytes gain one blank to reach 18, and a 6-byte date is
    // kept without being lengthened to 8.
    ASSERT_TRUE(tag.SetValueBytes(twoDates.constData(), twoDates.size(), PadMode::kRead));
    EXPECT_EQ(ValueOf(tag), twoDates + ' ');
    const QByteArray shortDate("202001");
    ASSERT_TRUE(tag.SetValueBytes(shortDate.constData(), shortDate.size(), PadMode::kRead));
    EXPECT_EQ(ValueOf(tag), shortDate);
}

TEST(CDicomTag, LongValuesOfShortLengthVRsUseThe32BitLength)
{
    // LT is a 16-bit-length VR, yet 70001 bytes do not fit in 16 bits.
    CDicomTag tag(0x0010, 0x4000); // LT
    QByteArray text(70001, 'x');
    ASSERT_TRUE(tag.SetValueBytes(text.constData(), text.size()));
    EXPECT_EQ(tag.GetValue().GetLength16(), 0);
    // 70001 is padded to 70002 and moved to the 32-bit length; kept as 16 bits it would have
    // wrapped to 4466.
    EXPECT_EQ(tag.GetLength(), 70002u); // padded with a blank, not modulo 65536

    // A 16-bit length at the limit that padding would overflow moves over as well.
    QByteArray limit(65535, 'y');
    ASSERT_TRUE(tag.SetValueBytes(limit.constData(), limit.size()));
    // 65535 bytes padded to 65536 no longer fit in 16 bits, so the 32-bit length takes over here
    // too.
    EXPECT_EQ(tag.GetLength(), 65536u);
    EXPECT_EQ(tag.GetValue().GetLength16(), 0);
}

TEST(CDicomTag, LaterVRsHaveLongLengths)
{
    // SetVR stores the VR in upper case, and each of these VRs takes a 32-bit length.
    for (const char* vr : {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "SV", "UV", "UC", "UR"}) {
        CDicomTag tag(0x0009, 0x1001);
        tag.SetVR(QString::fromLatin1(vr).toLower());
        EXPECT_EQ(tag.GetVR(), QString::fromLatin1(vr));
        EXPECT_TRUE(tag.HasLongLength()) << vr;
    }
    // An empty VR counts as short.
    for (const char* vr : {"PN", "US", "FD", "", "AT"}) {
        CDicomTag tag(0x0009, 0x1001);
        tag.SetVR(QString::fromLatin1(vr));
        EXPECT_FALSE(tag.HasLongLength()) << vr;
    }
    // The item tag uses a long length without any VR set.
    EXPECT_TRUE(CDicomTag(0xFFFE, 0xE000).HasLongLength());
}

TEST(CDicomTag, NumbersFromBinaryAndText)
{
    struct Row {
        uint16_t g, e;
        const char* vr;
        QByteArray bytes;
        int32_t nInt;
        double dDouble;
    };
    // US bytes FFFF read as -1 through GetInt, and 3 odd bytes give 0. With no VR, 2 bytes are
    // read little-endian. IS takes the first value only, truncates 1.5 to 1, accepts 1e3 and gives
    // 0 for text that is not a number. DS truncates toward zero in GetInt and clamps an overflow
    // to the largest int32 while GetDouble gives HUGE_VAL; for the non-DS rows GetDouble is
    // expected to give 0.
    const Row rows[] = {
        {0x0028, 0x0010, "US", QByteArray("\xFF\xFF", 2), -1, 0},
        {0x0028, 0x0010, "US", QByteArray("\x01\x02\x03", 3), 0, 0},
        {0x0009, 0x1010, "", QByteArray("\x0A\x00", 2), 10, 0},
        {0x0020, 0x0013, "IS", " 42 ", 42, 0},
        {0x0020, 0x0013, "IS", "12\\34", 12, 0},
        {0x0020, 0x0013, "IS", "1.5 ", 1, 0},
        {0x0020, 0x0013, "IS", "1e3 ", 1000, 0},
        {0x0020, 0x0013, "IS", "abc ", 0, 0},
        {0x0020, 0x0013, "IS", " -7 ", -7, 0},
        {0x0028, 0x1050, "DS", "-2.9", -2, -2.9},
        {0x0028, 0x1050, "DS", "1.5\\2.5 ", 1, 1.5},
        {0x0028, 0x1050, "DS", "0.25", 0, 0.25},
        {0x0028, 0x1050, "DS", "1e400 ", 2147483647, HUGE_VAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.toStdString());
        CDicomTag tag(row.g, row.e);
        tag.SetVR(QString::fromLatin1(row.vr));
        tag.SetValueBytes(row.bytes.constData(), row.bytes.size());
        EXPECT_EQ(tag.GetInt(), row.nInt);
        EXPECT_EQ(tag.GetDouble(), row.dDouble);
    }

    // This tag's dictionary VR is FD, so 8 bytes are read as a double.
    CDicomTag fd(0x0018, 0x9087); // FD
    const double d = 1.5;
    fd.SetValueBytes(&d, 8);
    EXPECT_EQ(fd.GetFloat(), 1.5);
    CDicomTag fl(0x0018, 0x9087);
    // After SetVR("FL") the same tag is read as a 4-byte float.
    fl.SetVR("FL");
    const float f = 0.25f;
    fl.SetValueBytes(&f, 4);
    EXPECT_EQ(fl.GetFloat(), 0.25);
}

TEST(CDicomTag, TextConstructorTrimsAndEncodes)
{
    // Surrounding blanks are trimmed and the text is encoded for the ISO_IR 100 character set, so
    // é and ô become the single bytes E9 and F4.
    CDicomTag name(0x0010, 0x0010, QString::fromUtf8("  Buc^Jérôme  "), "ISO_IR 100");
    EXPECT_EQ(ValueOf(name), QByteArray("Buc^J\xE9r\xF4me"));
    EXPECT_EQ(name.GetVR(), "PN");
    CDicomTag blanks(0x0010, 0x0010, "   ", "");
    // A text of blanks alone is not trimmed; its 3 blanks are padded to 4.
    EXPECT_EQ(ValueOf(blanks), QByteArray("    ")); // untrimmed, padded
    CDicomTag empty(0x0010, 0x0010, "", "");
    // An empty text stores no bytes and a length of 0.
    EXPECT_FALSE(empty.HasValueBytes());
    EXPECT_EQ(empty.GetLength(), 0u);
}

TEST(CDicomTag, GetValueStringIsNulTerminated)
{
    auto tag = MakeTag(0x0010, 0x0020, "ID42");
    // A malloc'd copy with a terminating NUL added after the stored bytes.
    MMallocPtr<char> text = tag->GetValueString();
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "ID42");

    CDicomTag sequence(0x0008, 0x1115);
    sequence.SetLength(kUndefinedLength, true);
    // An undefined-length sequence, which has no value bytes, still gives a non-null empty string.
    MMallocPtr<char> none = sequence.GetValueString();
    ASSERT_TRUE(none);
    EXPECT_STREQ(none.get(), "");
}

TEST(CDicomTag, CopyFromIsDeepAndReparents)
{
    CDicomTag parent(0x0040, 0x0275);
    CDicomTag* sequence = AddNewChild(parent, 0x0008, 0x1115);
    CDicomTag* item = AddNewChild(*sequence, 0xFFFE, 0xE000);
    item->AddChild(MakeTag(0x0008, 0x1150, "1.2.3"));
    // A non-default offset, so the copy can be seen to take it over.
    sequence->SetValueOffset(1234);

    // Copying from a pointer duplicates the subtree; the copy has no parent, and each copied child
    // points to its new parent.
    CDicomTag copy(sequence);
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.GetValueOffset(), 1234u);
    ASSERT_EQ(copy.GetChildCount(), 1u);
    EXPECT_EQ(copy.GetChild(0)->GetParent(), &copy);
    ASSERT_EQ(copy.GetChild(0)->GetChildCount(), 1u);
    const CDicomTag* uid = copy.GetChild(0)->GetChild(0);
    EXPECT_EQ(uid->GetParent(), copy.GetChild(0));
    // Value bytes are duplicated, not shared, though TagsEqual still finds the two trees equal.
    EXPECT_NE(uid->GetValueBytes(), item->GetChild(0)->GetValueBytes());
    EXPECT_TRUE(TagsEqual(&copy, sequence));

    // Clear drops the children and the parent link and resets the tag to group 0.
    copy.Clear();
    EXPECT_EQ(copy.GetChildCount(), 0u);
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.GetGroup(), 0);
}

// A parent is where an element is held: a copy of a nested element belongs
// nowhere until it is added, and an element copied over in place stays put.
TEST(CDicomTag, ACopyHasNoParentUntilItIsAdded)
{
    CDicomTag sequence(0x0008, 0x1115);
    CDicomTag* item = AddNewChild(sequence, 0xFFFE, 0xE000);
    item->AddChild(MakeTag(0x0008, 0x1150, "1.2.3"));
    const CDicomTag* nested = item->GetChild(0);

    // Neither a copy made by construction nor one made by CopyFrom takes over the source's parent.
    auto constructed = std::make_unique<CDicomTag>(nested);
    EXPECT_EQ(constructed->GetParent(), nullptr);
    CDicomTag copied;
    copied.CopyFrom(item);
    EXPECT_EQ(copied.GetParent(), nullptr);
    EXPECT_EQ(copied.GetChild(0)->GetParent(), &copied);

    CDicomTag other(0x0040, 0x0275);
    CDicomTag* otherItem = AddNewChild(other, 0xFFFE, 0xE000);
    // Adding the copy to an item sets the parent to that item.
    otherItem->AddChild(std::move(constructed));
    EXPECT_EQ(otherItem->GetChild(0)->GetParent(), otherItem);

    // Copied over in place, by hand or by SetItemTag: still held by its item.
    otherItem->GetChild(0)->CopyFrom(nested);
    EXPECT_EQ(otherItem->GetChild(0)->GetParent(), otherItem);
    // SetItemTag copies over the child that has the same tag instead of adding a second one; the
    // source element keeps its own parent.
    otherItem->SetItemTag(nested);
    ASSERT_EQ(otherItem->GetChildCount(), 1u);
    EXPECT_EQ(otherItem->GetChild(0)->GetParent(), otherItem);
    EXPECT_EQ(nested->GetParent(), item);
}

TEST(CDicomTag, TagsEqualComparesTagVRLengthChildrenAndBytes)
{
    // Equal tag, VR, length and bytes compare equal; clearing b's VR is enough to differ.
    auto a = MakeTag(0x0028, 0x0010, QByteArray("\x00\x02", 2));
    auto b = MakeTag(0x0028, 0x0010, QByteArray("\x00\x02", 2));
    EXPECT_TRUE(TagsEqual(a.get(), b.get()));
    b->SetVR("");
    EXPECT_FALSE(TagsEqual(a.get(), b.get()));
    auto c = MakeTag(0x0028, 0x0010, QByteArray("\x00\x03", 2));
    EXPECT_FALSE(TagsEqual(a.get(), c.get()));
    EXPECT_FALSE(TagsEqual(a.get(), nullptr));
    // Missing bytes are not compared.
    CDicomTag d(0x0028, 0x0010);
    // d has a length of 2 but no stored bytes, so only tag, VR and length are compared, and these
    // match a.
    d.SetLength(2, false);
    EXPECT_TRUE(TagsEqual(a.get(), &d));
}

TEST(CDicomTag, SetItemTagReplacesOrInsertsInOrder)
{
    CDicomTag item(0xFFFE, 0xE000);
    // SetItemTag copies from the pointer, since each temporary is destroyed at the end of its
    // statement.
    item.SetItemTag(MakeTag(0x0010, 0x0020, "B").get());
    item.SetItemTag(MakeTag(0x0008, 0x0050, "A").get());
    item.SetItemTag(MakeTag(0x0010, 0x0010, "C").get());
    item.SetItemTag(MakeTag(0x0010, 0x0020, "DD").get());
    // Children are kept ordered by group, then element, whatever the order of insertion; the
    // second (0010,0020) replaces the first, leaving 3 children with the value "DD".
    ASSERT_EQ(item.GetChildCount(), 3u);
    EXPECT_TRUE(item.GetChild(0)->IsTag(0x0008, 0x0050));
    EXPECT_TRUE(item.GetChild(1)->IsTag(0x0010, 0x0010));
    EXPECT_TRUE(item.GetChild(2)->IsTag(0x0010, 0x0020));
    EXPECT_EQ(ValueOf(*item.GetChild(2)), "DD");
    for (size_t i = 0; i < item.GetChildCount(); ++i)
        EXPECT_EQ(item.GetChild(i)->GetParent(), &item);
    // A null element is refused and reported by false.
    EXPECT_FALSE(item.SetItemTag(nullptr));
}

TEST(CDicomTag, SequenceLikeAndExplicitForm)
{
    CDicomTag sq(0x0008, 0x1115);
    // SQ is sequence-like whatever the length.
    EXPECT_TRUE(sq.IsSequenceLike(true));
    CDicomTag un(0x0009, 0x1010);
    un.SetVR("UN");
    un.SetLength(kUndefinedLength, true);
    // UN with an undefined length counts as a sequence with the flag true.
    EXPECT_TRUE(un.IsSequenceLike(true));
    CDicomTag unknown(0x0009, 0x1010);
    unknown.SetLength(kUndefinedLength, true);
    // With no VR, an undefined length counts only when the flag is false.
    EXPECT_FALSE(unknown.IsSequenceLike(true));
    EXPECT_TRUE(unknown.IsSequenceLike(false));
    // Group 0002 is treated as explicit even when the flag is false; group 0008 is not.
    EXPECT_TRUE(CDicomTag(0x0002, 0x0010).IsExplicitForm(false));
    EXPECT_FALSE(CDicomTag(0x0008, 0x0010).IsExplicitForm(false));
}

TEST(CDicomTag7FE0, FramesAreOwnedAndCopied)
{
    CDicomTag7FE0 pixels(0x7FE0, 0x0010);
    for (uint8_t i = 0; i < 3; ++i) {
        // Three 4-byte malloc'd buffers, each filled with its frame index and handed to AddFrame.
        auto* buffer = static_cast<uint8_t*>(std::malloc(4));
        std::memset(buffer, i, 4);
        pixels.AddFrame(buffer, 4);
    }
    EXPECT_EQ(pixels.GetFrameCount(), 3u);
    EXPECT_EQ(pixels.GetFrameLength(2), 4u);
    // An index past the last frame gives a length of 0.
    EXPECT_EQ(pixels.GetFrameLength(3), 0u);

    CDicomTag7FE0 copy;
    // CopyFrames duplicates each buffer: the pointers differ while the contents match, frame 1
    // holding 1s.
    ASSERT_TRUE(copy.CopyFrames(&pixels));
    EXPECT_TRUE(copy.IsPixelData());
    ASSERT_EQ(copy.GetFrameCount(), 3u);
    EXPECT_NE(copy.GetFrame(1), pixels.GetFrame(1));
    EXPECT_EQ(copy.GetFrame(1)[3], 1);

    // Copying into a plain element drops the frames but keeps the pixel data tag.
    CDicomTag plain(&pixels); // a plain copy has no frames
    EXPECT_TRUE(plain.IsPixelData());
}

TEST(ByteOrder, SwapsInPlace)
{
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Trace: 1 2 3 4 becomes 2 1 3 4; the 32-bit swap turns 2 1 3 4 into 4 3 1 2; the 64-bit swap
    // turns 4 3 1 2 5 6 7 8 into 8 7 6 5 2 1 3 4.
    SwapBytes16(b);
    EXPECT_EQ(b[0], 2);
    SwapBytes32(b);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[3], 2);
    SwapBytes64(b);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(b[7], 4);
}
