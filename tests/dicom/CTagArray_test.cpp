// Attribute getters and data-set tests on element lists built in memory.

#include <gtest/gtest.h>

#include "TagHelpers.h"
#include "dicom/CTagArray.h"

namespace {

// Adds a chaining Add on top of AddTag. AddTag's return value is discarded here.
class TagList : public CTagArray {
public:
    TagList& Add(std::unique_ptr<CDicomTag> tag)
    {
        AddTag(std::move(tag));
        return *this;
    }
};

} // namespace

TEST(CTagArray, FindAndAdd)
{
    TagList list;
    // AddTag(nullptr) returns true but stores nothing, so the count stays 0.
    EXPECT_TRUE(list.AddTag(nullptr));
    EXPECT_EQ(list.GetTagCount(), 0u);
    list.Add(MakeTag(0x0010, 0x0010, "A^B"))
        .Add(MakeTag(0x0008, 0x0060, "CT"))
        .Add(MakeTag(0x0010, 0x0010, "C"));
    EXPECT_EQ(list.GetTagCount(), 3u);
    // Duplicate tags are both kept, and FindTag returns the earlier one. ValueOf gives the raw
    // value, trailing blank included.
    EXPECT_EQ(ValueOf(list.FindTag(0x0010, 0x0010)), "A^B "); // the first one, in list order
    EXPECT_EQ(list.FindTag(0x0010, 0x0020), nullptr);
    // An index equal to the count yields nullptr.
    EXPECT_EQ(list.GetTagAt(3), nullptr);
}

TEST(CTagArray, TextGettersDecodeTrimAndNeverLookIntoItems)
{
    TagList list;
    list.Add(MakeTag(0x0008, 0x0005, "ISO_IR 100"))
        .Add(MakeTag(0x0008, 0x0008, "ORIGINAL\\PRIMARY\\AXIAL"))
        .Add(MakeTag(0x0008, 0x0060, " CT "))
        .Add(MakeTag(0x0010, 0x0010, "M\xfcller^J\xf6rg"))
        .Add(MakeTag(0x0010, 0x0040, "M"))
        .Add(MakeTag(0x0020, 0x0011, "7"));
    // The series UID exists only inside an item of this sequence. The top-level getters do not see
    // it, as the checks below show.
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    sequence->AddChild(MakeItem({MakeTag(0x0020, 0x000E, "1.2.3").release()}));
    list.Add(std::move(sequence));

    EXPECT_EQ(list.GetSpecificCharacterSet(), "ISO_IR 100");
    // The name bytes are Latin-1 under the list's ISO_IR 100, so 0xFC and 0xF6 decode to ü and ö.
    EXPECT_EQ(list.GetPatientName(), QString::fromUtf8("Müller^Jörg"));
    EXPECT_EQ(list.GetPatientSex(), "M");
    // The blanks around " CT " are trimmed.
    EXPECT_EQ(list.GetModality(), "CT");
    EXPECT_EQ(list.GetImageType(), "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_EQ(list.GetSeriesNumber(), "7");
    EXPECT_EQ(list.GetSeriesInstanceUid(), ""); // only inside an item
    EXPECT_EQ(list.GetStudyDescription(), "");
}

TEST(CTagArray, PatientSexLongerThanTwoCharactersIsOther)
{
    TagList male;
    male.Add(MakeTag(0x0010, 0x0040, "MALE"));
    // "MALE" is longer than two characters, so it reads as "O". A list without the element gives
    // an empty string.
    EXPECT_EQ(male.GetPatientSex(), "O");
    EXPECT_EQ(TagList().GetPatientSex(), "");
}

TEST(CTagArray, LongValuesGiveThePlaceholder)
{
    TagList list;
    // A 130-byte name is not decoded at all; the placeholder text is returned instead.
    list.Add(MakeTag(0x0010, 0x0010, QByteArray(130, 'A')));
    EXPECT_EQ(list.GetPatientName(), "(Long Size Data)");
}

// Each compressed UID sets exactly one predicate. The blanks around ".4.51" are ignored. Explicit
// little endian ".1.2.1" sets none of them.
TEST(CTagArray, TransferSyntaxTests)
{
    struct Row {
        const char* uid;
        bool rle, jpeg, jpegLossless, lsNear, lsLossless, j2k, j2kLossless;
    } rows[] = {
        {"1.2.840.10008.1.2.5", true, false, false, false, false, false, false},
        {"1.2.840.10008.1.2.4.50", false, true, false, false, false, false, false},
        {" 1.2.840.10008.1.2.4.51 ", false, true, false, false, false, false, false},
        {"1.2.840.10008.1.2.4.57", false, false, true, false, false, false, false},
        {"1.2.840.10008.1.2.4.70", false, false, true, false, false, false, false},
        {"1.2.840.10008.1.2.4.81", false, false, false, true, false, false, false},
        {"1.2.840.10008.1.2.4.80", false, false, false, false, true, false, false},
        {"1.2.840.10008.1.2.4.91", false, false, false, false, false, true, false},
        {"1.2.840.10008.1.2.4.90", false, false, false, false, false, false, true},
        {"1.2.840.10008.1.2.1", false, false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uid);
        TagList list;
        list.Add(MakeTag(0x0002, 0x0010, row.uid, "UI"));
        EXPECT_EQ(list.IsRle(), row.rle);
        EXPECT_EQ(list.IsJpeg(), row.jpeg);
        EXPECT_EQ(list.IsJpegLossless(), row.jpegLossless);
        EXPECT_EQ(list.IsJpegLsNearLossless(), row.lsNear);
        EXPECT_EQ(list.IsJpegLsLossless(), row.lsLossless);
        EXPECT_EQ(list.IsJpeg2000(), row.j2k);
        EXPECT_EQ(list.IsJpeg2000Lossless(), row.j2kLossless);
        const bool compressed = row.rle || row.jpeg || row.jpegLossless || row.lsNear || row.lsLossless
            || row.j2k || row.j2kLossless;
        EXPECT_EQ(list.IsNativePixelData(), !compressed);
        // After SetLittleEndian(false), the pixel data counts as native whatever the UID says.
        list.SetLittleEndian(false); // a big-endian data set is native whatever it says
        EXPECT_TRUE(list.IsNativePixelData());
    }
    // A list without a transfer syntax, and one with an empty UID, both count as native; the empty
    // UID is not JPEG.
    EXPECT_TRUE(TagList().IsNativePixelData());
    TagList empty;
    empty.Add(MakeTag(0x0002, 0x0010, QByteArray(), "UI"));
    EXPECT_TRUE(empty.IsNativePixelData());
    EXPECT_FALSE(empty.IsJpeg());
}

TEST(CTagArray, PhotometricInterpretationIsComparedExactly)
{
    TagList lower;
    lower.Add(MakeTag(0x0028, 0x0004, "rgb")).Add(MakeUS(0x0028, 0x0002, 3));
    // Even with 3 samples, the lowercase "rgb" is not taken as RGB. A present value is compared
    // exactly, and the sample-count fallback is not used.
    lower.ReadFromTags(lower.GetTags());
    EXPECT_FALSE(lower.IsRgb());

    struct Row {
        const char* term;
        bool (CTagArray::*test)() const;
    } rows[] = {
        {"RGB", &CTagArray::IsRgb},
        {"HSV", &CTagArray::IsHsv},
        {"CMYK", &CTagArray::IsCmyk},
        {"ARGB", &CTagArray::IsArgb},
        {"RGBA", &CTagArray::IsRgba},
        {"YBR_FULL", &CTagArray::IsYbrFull},
        {"YBR_FULL_422", &CTagArray::IsYbrFull422},
        {"YBR_PARTIAL_422", &CTagArray::IsYbrPartial422},
        {"YBR_ICT", &CTagArray::IsYbrIct},
        {"YBR_RCT", &CTagArray::IsYbrRct},
        {"PALETTE COLOR", &CTagArray::IsPaletteColor},
        {"MONOCHROME1", &CTagArray::IsMonochrome1},
        {"MONOCHROME2", &CTagArray::IsMonochrome2},
    };
    // Each term, given a leading blank, must make only its own predicate true among all thirteen.
    for (const Row& row : rows) {
        for (const Row& other : rows) {
            TagList list;
            list.Add(MakeTag(0x0028, 0x0004, QByteArray(" ") + row.term));
            EXPECT_EQ((list.*other.test)(), row.test == other.test) << row.term << " / " << other.term;
        }
    }
}

TEST(CTagArray, ColourFallbacksWithoutPhotometricInterpretation)
{
    auto described = [](uint16_t samples, uint16_t bits, bool palette) {
        auto list = std::make_unique<TagList>();
        list->Add(MakeUS(0x0028, 0x0002, samples)).Add(MakeUS(0x0028, 0x0100, bits));
        // The pixel description is read before the palette elements are added, so the blue data
        // reaches the list only through ReadPalette.
        list->ReadFromTags(list->GetTags());
        if (palette) {
            // Blue palette data alone (two 8-bit entries), read as a file's is.
            list->Add(MakeUSList(0x0028, 0x1103, {2, 0, 8})).Add(MakeTag(0x0028, 0x1203, "\x10\x20", "OW"));
            list->ReadPalette(list->GetTags());
        }
        EXPECT_EQ(list->HasBluePaletteData(), palette);
        return list;
    };
    // One sample at 16 bits is MONOCHROME2 even with blue palette data. At 8 bits, the same
    // palette makes it PALETTE COLOR.
    EXPECT_TRUE(described(1, 16, false)->IsMonochrome2());
    EXPECT_TRUE(described(1, 16, true)->IsMonochrome2()); // above 8 bits
    EXPECT_TRUE(described(1, 8, true)->IsPaletteColor());
    EXPECT_FALSE(described(1, 8, true)->IsMonochrome2());
    // With 0 bits allocated, neither MONOCHROME2 nor PALETTE COLOR is reported.
    EXPECT_FALSE(described(1, 0, false)->IsMonochrome2());
    EXPECT_FALSE(described(1, 0, false)->IsPaletteColor());
    // Three samples give RGB, four give ARGB rather than RGBA, and zero samples still count as
    // monochrome.
    EXPECT_TRUE(described(3, 8, false)->IsRgb());
    EXPECT_TRUE(described(4, 8, false)->IsArgb());
    EXPECT_FALSE(described(4, 8, false)->IsRgba());
    EXPECT_TRUE(described(0, 8, false)->IsMonochrome());
}

TEST(CTagArray, Ultrasound)
{
    // The modality match ignores case and surrounding blanks. The "USX" check below shows it still
    // compares the whole value.
    for (const char* modality : {"US", "us", " US "}) {
        TagList list;
        list.Add(MakeTag(0x0008, 0x0060, modality));
        EXPECT_TRUE(list.IsUltrasound()) << modality;
    }
    TagList other;
    other.Add(MakeTag(0x0008, 0x0060, "USX"));
    EXPECT_FALSE(other.IsUltrasound());
}
