// The pixel description taken from the image elements.

#include <gtest/gtest.h>

#include <cstring>

#include "TagHelpers.h"
#include "dicom/CPixelModule.h"

namespace {

// A description filled from the given elements, in list order.
struct Description {
    DicomTagList tags;
    CPixelModule module;

    // Takes ownership of the element and returns the description, so additions and the final Read
    // can be chained in one expression.
    Description& Add(std::unique_ptr<CDicomTag> tag)
    {
        tags.push_back(std::move(tag));
        return *this;
    }
    // Reads every element added so far. Calling Read before any Add reads an empty list, which the
    // frame-count test depends on.
    Description& Read()
    {
        module.ReadFromTags(tags);
        return *this;
    }
};

} // namespace

// Each string is read as first value divided by second, split at a backslash. The result is kept
// only when both parts are present and the quotient lies strictly inside 0.1 to 10; otherwise the
// ratio is 0. For example, "4\\3" gives 1.333…, "1\\10" gives exactly 0.1 and is dropped, and
// "4/3" has no backslash, so it is dropped.
TEST(CPixelModule, AspectRatioIsKeptOnlyStrictlyBetweenATenthAndTen)
{
    struct Row {
        const char* text;
        double expected;
    } rows[] = {
        {"1\\1", 1.0},
        {"4\\3", 4.0 / 3.0},
        {"1\\20", 0.0},
        {"20\\1", 0.0},
        {"1\\10", 0.0}, // exactly 0.1
        {"4/3", 0.0},
        {"2", 0.0},
        {"\\3", 0.0},
        {"0\\3", 0.0},
        {"4\\", 0.0},
    };
    for (const Row& row : rows) {
        // All rows share one expectation, so the trace labels a failure with the row's text.
        SCOPED_TRACE(row.text);
        Description d;
        d.Add(MakeTag(0x0028, 0x0034, row.text)).Read();
        EXPECT_DOUBLE_EQ(d.module.GetPixelAspectRatio(), row.expected);
    }
}

// With rows present and no frame-count element, the count defaults to 1. An empty list gives 0. An
// explicit count wins over the default.
TEST(CPixelModule, FrameCountDefaultsToOneOnlyWithRows)
{
    Description withRows;
    withRows.Add(MakeUS(0x0028, 0x0010, 64)).Read();
    EXPECT_EQ(withRows.module.GetNumberOfFrames(), 1);

    Description empty;
    empty.Read();
    EXPECT_EQ(empty.module.GetNumberOfFrames(), 0);

    Description multi;
    // The frame count is given as the text "10", so the module parses it from the string value.
    multi.Add(MakeTag(0x0028, 0x0008, "10")).Add(MakeUS(0x0028, 0x0010, 64)).Read();
    EXPECT_EQ(multi.module.GetNumberOfFrames(), 10);
}

// The values 65535 and 40000 must come back unchanged, so these getters keep the full unsigned
// 16-bit range; a signed 16-bit type would turn 40000 into -25536.
TEST(CPixelModule, SizesAndBitsAreUnsigned16BitValues)
{
    Description d;
    d.Add(MakeUS(0x0028, 0x0002, 3))
        .Add(MakeUS(0x0028, 0x0010, 65535))
        .Add(MakeUS(0x0028, 0x0011, 40000))
        .Add(MakeUS(0x0028, 0x0100, 65535))
        .Add(MakeUS(0x0028, 0x0101, 12))
        .Add(MakeUS(0x0028, 0x0102, 11))
        .Add(MakeUS(0x0028, 0x0103, 1))
        .Read();
    EXPECT_EQ(d.module.GetSamplesPerPixel(), 3);
    EXPECT_EQ(d.module.GetRows(), 65535);
    EXPECT_EQ(d.module.GetColumns(), 40000);
    EXPECT_EQ(d.module.GetBitsAllocated(), 65535);
    EXPECT_EQ(d.module.GetBitsStored(), 12);
    EXPECT_EQ(d.module.GetHighBit(), 11);
    EXPECT_EQ(d.module.GetPixelRepresentation(), 1);
}

TEST(CPixelModule, RescaleAndWindow)
{
    Description zeroSlope;
    // A slope of "0" reads back as 1.0, and with a zero intercept HasRescale is false.
    zeroSlope.Add(MakeTag(0x0028, 0x1052, "0")).Add(MakeTag(0x0028, 0x1053, "0")).Read();
    EXPECT_DOUBLE_EQ(zeroSlope.module.GetRescaleSlope(), 1.0);
    EXPECT_FALSE(zeroSlope.module.HasRescale());

    Description ct;
    // With slope 1, the nonzero intercept -1024 alone makes HasRescale true.
    ct.Add(MakeTag(0x0028, 0x1052, "-1024")).Add(MakeTag(0x0028, 0x1053, "1")).Read();
    EXPECT_DOUBLE_EQ(ct.module.GetRescaleIntercept(), -1024.0);
    EXPECT_TRUE(ct.module.HasRescale());

    Description interceptOnly;
    interceptOnly.Add(MakeTag(0x0028, 0x1052, "0.5")).Read();
    EXPECT_DOUBLE_EQ(interceptOnly.module.GetRescaleSlope(), 0.0); // users take 0 as 1
    EXPECT_DOUBLE_EQ(interceptOnly.module.GetRescaleIntercept(), 0.5);

    Description emptyWindow;
    // An empty center value still makes HasWindow true. FindWindowWidth on this same list gives 0
    // further down.
    emptyWindow.Add(MakeTag(0x0028, 0x1050, QByteArray())).Read();
    EXPECT_TRUE(emptyWindow.module.HasWindow());

    Description window;
    // Only the first of several values is used, and its fraction is dropped: "40.7\\50" gives 40,
    // not 41. The trailing blank in "400 " is ignored.
    window.Add(MakeTag(0x0028, 0x1050, "40.7\\50")).Add(MakeTag(0x0028, 0x1051, "400 ")).Read();
    EXPECT_EQ(window.module.GetWindowValue(kWindowCenter), 40);
    EXPECT_EQ(window.module.GetWindowValue(kWindowWidth), 400);
    // The free functions read the element list directly and must agree with the module's getters.
    EXPECT_EQ(FindWindowCenter(window.tags), 40);
    EXPECT_EQ(FindWindowWidth(window.tags), 400);
    EXPECT_EQ(FindWindowWidth(emptyWindow.tags), 0);
}

TEST(CPixelModule, CompressionNameFollowsTheTransferSyntax)
{
    struct Row {
        const char* uid; // null: no (0002,0010)
        const char* name;
    } rows[] = {
        {nullptr, kCompressionNone},
        {"1.2.840.10008.1.2", kCompressionNone},
        {"1.2.840.10008.1.2.1.99", kCompressionNone},
        {"1.2.840.10008.1.2.2", kCompressionNone},
        {"1.2.840.10008.1.2.4.50", kCompressionJpeg},
        {"1.2.840.10008.1.2.4.64", kCompressionJpeg},
        {"1.2.840.10008.1.2.4.57", kCompressionJpegLossless},
        {"1.2.840.10008.1.2.4.70", kCompressionJpegLossless},
        {"1.2.840.10008.1.2.4.80", kCompressionJpegLsLossless},
        {"1.2.840.10008.1.2.4.81", kCompressionJpegLsLossy},
        {"1.2.840.10008.1.2.4.90", kCompressionJpeg2000Lossless},
        {"1.2.840.10008.1.2.4.91", kCompressionJpeg2000Lossy},
        {"1.2.840.10008.1.2.5", kCompressionRle},
        {" 1.2.840.10008.1.2.5 ", kCompressionRle},
        {"1.2.840.10008.1.2.4.100", kCompressionUnknown},
        {"", kCompressionUnknown},
    };
    for (const Row& row : rows) {
        // A null char pointer cannot be traced, so rows without the element are labelled "(none)".
        SCOPED_TRACE(row.uid ? row.uid : "(none)");
        Description d;
        if (row.uid)
            d.Add(MakeTag(0x0002, 0x0010, row.uid, "UI"));
        d.Read();
        EXPECT_STREQ(d.module.GetCompression(), row.name);
    }
    // A module that was never read reports an empty name. The first row shows that reading an
    // empty list gives kCompressionNone instead.
    EXPECT_STREQ(CPixelModule().GetCompression(), "");
}

// The range element's VR is adjusted on read. US with representation 1 becomes SS, and OW with
// representation 0 becomes US. SS with 0 and OW with 1 keep their VR.
TEST(CPixelModule, PixelValueRangeElementsTakeTheirVRFromThePixelRepresentation)
{
    struct Row {
        const char* vr;
        uint16_t representation;
        const char* expected;
    } rows[] = {{"US", 1, "SS"}, {"SS", 0, "SS"}, {"OW", 0, "US"}, {"OW", 1, "OW"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.vr) + " " + std::to_string(row.representation));
        Description d;
        d.Add(MakeUS(0x0028, 0x0103, row.representation))
            .Add(MakeTag(0x0028, 0x0106, QByteArray(2, '\0'), row.vr));
        d.Read();
        // The check looks at the list's own last element, so the read changes the element in
        // place.
        EXPECT_EQ(d.tags.back()->GetVR(), row.expected);
    }
}

namespace {

// A three-value US descriptor: entry count, a zero middle value, and bits per entry.
std::unique_ptr<CDicomTag> Descriptor(uint16_t element, uint16_t entries, uint16_t bits)
{
    return MakeUSList(0x0028, element, {entries, 0, bits});
}

// Table data as raw OW bytes, taken exactly as given.
std::unique_ptr<CDicomTag> Table(uint16_t element, QByteArray bytes)
{
    return MakeTag(0x0028, element, bytes, "OW");
}

} // namespace

// Entry count 0 means 65536, which matches 131072 bytes at 2 bytes each. With 256 entries, 512
// bytes keep 16 bits, while 256 or 300 bytes drop to 8 bits. With 1024 bytes, ReadPalette fails.
TEST(CPixelModule, PaletteSizesFollowTheStoredBytes)
{
    struct Row {
        uint16_t entries, bits;
        int bytes;
        bool ok;
        int expectedEntries, expectedBits;
    } rows[] = {
        {0, 16, 131072, true, 65536, 16},
        {256, 16, 512, true, 256, 16},
        {256, 16, 256, true, 256, 8},
        {256, 16, 300, true, 256, 8},
        {256, 16, 1024, false, 256, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.entries) + "/" + std::to_string(row.bytes));
        Description d;
        // All three channels get identical descriptors (0x1101–0x1103) and data (0x1201–0x1203),
        // so the check that entry counts match passes.
        for (uint16_t e = 0x1101; e <= 0x1103; ++e)
            d.Add(Descriptor(e, row.entries, row.bits));
        for (uint16_t e = 0x1201; e <= 0x1203; ++e)
            d.Add(Table(e, QByteArray(row.bytes, '\x01')));
        // ReadPalette is called on its own, without Read.
        EXPECT_EQ(d.module.ReadPalette(d.tags), row.ok);
        if (row.ok) {
            EXPECT_EQ(d.module.GetPalette(PaletteChannel::kRed).m_nEntries, row.expectedEntries);
            EXPECT_EQ(d.module.GetPalette(PaletteChannel::kBlue).m_nBits, row.expectedBits);
        }
    }
}

// A descriptor of 4 or 8 bytes is refused. So is a descriptor whose data element is empty, and so
// are channels whose entry counts differ.
TEST(CPixelModule, PaletteFailures)
{
    Description shortDescriptor;
    shortDescriptor.Add(MakeTag(0x0028, 0x1101, QByteArray(4, '\0'), "US"));
    EXPECT_FALSE(shortDescriptor.module.ReadPalette(shortDescriptor.tags));

    Description longDescriptor;
    longDescriptor.Add(MakeTag(0x0028, 0x1101, QByteArray(8, '\0'), "US"));
    EXPECT_FALSE(longDescriptor.module.ReadPalette(longDescriptor.tags));

    Description emptyData;
    emptyData.Add(Descriptor(0x1101, 256, 8)).Add(MakeTag(0x0028, 0x1201, QByteArray(), "OW"));
    EXPECT_FALSE(emptyData.module.ReadPalette(emptyData.tags));

    Description unequal;
    unequal.Add(Descriptor(0x1101, 256, 8)).Add(Descriptor(0x1102, 4096, 8)).Add(Descriptor(0x1103, 256, 8));
    EXPECT_FALSE(unequal.module.ReadPalette(unequal.tags));
}

TEST(CPixelModule, EightBitPaletteValues)
{
    // 16-bit entries that use only the low byte give the low bytes.
    Description low;
    low.Add(Descriptor(0x1101, 4, 16)).Add(Table(0x1201, QByteArray("\x10\x00\x20\x00\x30\x00\x40\x00", 8)));
    EXPECT_FALSE(low.module.ReadPalette(low.tags)); // green and blue are missing: counts differ
    // Although ReadPalette returned false, the red channel's data is still kept and converted to 8
    // bits.
    MMallocPtr<uint8_t> red = low.module.GetRedPalette8();
    ASSERT_TRUE(red);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(red.get()), 4), QByteArray("\x10\x20\x30\x40"));

    Description high;
    // The little-endian entries are 0x8010 and 0xFF20. Because their high bytes are set, the 8-bit
    // values are those high bytes, 0x80 and 0xFF. The first case, with all high bytes zero, gives
    // the low bytes instead.
    high.Add(Descriptor(0x1101, 2, 16)).Add(Table(0x1201, QByteArray("\x10\x80\x20\xFF", 4)));
    high.module.ReadPalette(high.tags);
    red = high.module.GetRedPalette8();
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(red.get()), 2), QByteArray("\x80\xFF"));

    // Bits per entry other than 8 and 16 give the ramp: 300 entries of 12
    // bits, the 450 bytes the descriptor asks for.
    Description ramp;
    // 300 entries at 12 bits is 3600 bits, which is 450 bytes.
    ramp.Add(Descriptor(0x1101, 300, 12)).Add(Table(0x1201, QByteArray(450, '\x7f')));
    ramp.module.ReadPalette(ramp.tags);
    ASSERT_EQ(ramp.module.GetPalette(PaletteChannel::kRed).m_nBits, 12);
    red = ramp.module.GetRedPalette8();
    ASSERT_TRUE(red);
    // The ramp value at index i is i & 0xFF: index 5 gives 5, and index 299 gives 43.
    EXPECT_EQ(red.get()[5], 5);
    EXPECT_EQ(red.get()[299], 299 & 0xFF);
    // No green data was added, so the green getter returns null.
    EXPECT_FALSE(ramp.module.GetGreenPalette8());
}

TEST(CPixelModule, PaletteGettersNeverReadPastTheStoredBytes)
{
    // In file order the data can come before its descriptor, which then claims
    // more entries than the bytes hold.
    Description d;
    d.Add(Table(0x1201, QByteArray("\x11\x22", 2))).Add(Descriptor(0x1101, 256, 16));
    d.module.ReadPalette(d.tags);
    ASSERT_EQ(d.module.GetPalette(PaletteChannel::kRed).m_nEntries, 256);
    MMallocPtr<uint8_t> red = d.module.GetRedPalette8();
    ASSERT_TRUE(red);
    // Only the two stored bytes are read. Entry 0 is 0x2211, which gives its high byte 0x22. The
    // other 255 entries come back as 0 rather than bytes read beyond the data.
    EXPECT_EQ(red.get()[0], 0x22);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(red.get()[i], 0) << i;
}

TEST(CPixelModule, SegmentedPalettesAreExpanded)
{
    // Packs each 16-bit value as a little-endian byte pair.
    auto words = [](std::initializer_list<uint16_t> values) {
        QByteArray bytes;
        for (uint16_t v : values)
            bytes.append(char(v & 0xFF)).append(char(v >> 8));
        return bytes;
    };
    // Discrete 2 values, linear 4 steps to 100, indirect: 1 segment from word 0.
    const QByteArray table = words({0, 2, 10, 20, 1, 4, 100, 2, 1, 0, 0});
    // Traced: the discrete segment (type 0, count 2) gives 10 and 20. The linear segment (type 1)
    // goes 4 steps from 20 to 100, giving 40, 60, 80 and 100. The indirect segment (type 2)
    // replays 1 segment from offset 0, giving 10 and 20 again. An entry count of 0 leaves the full
    // expansion of 8 values.
    std::vector<uint16_t> values = ExpandSegmentedPalette(
        reinterpret_cast<const uint8_t*>(table.constData()), size_t(table.size()), 16, 0);
    const std::vector<uint16_t> expected = {10, 20, 40, 60, 80, 100, 10, 20};
    EXPECT_EQ(values, expected);

    struct Case {
        QByteArray table;
        std::vector<uint16_t> expected; // empty: malformed
    } cases[] = {
        {words({1, 4, 100}), {}}, // a linear segment cannot come first
        {words({0, 1, 5, 7, 1, 1}), {}}, // unknown segment type
        {words({0, 1, 5, 2, 1, 3, 0}), {}}, // an indirect segment that points at itself
        {words({0, 1, 5, 2, 1, 0, 0}), {5, 5}}, // indirect: one segment from word 0
        {words({0, 3, 1, 2}), {1, 2}}, // discrete values cut at the end of the data
        {words({0, 1, 7, 1, 3, 7}), {7, 7, 7, 7}}, // a flat linear segment
    };
    // On failure, the message prints the table as hex.
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandSegmentedPalette(
                      reinterpret_cast<const uint8_t*>(c.table.constData()), size_t(c.table.size()), 16, 0),
            c.expected)
            << c.table.toHex().constData();
    }
    // The descriptor's entry count cuts or extends (with the last value) the table.
    EXPECT_EQ(ExpandSegmentedPalette(
                  reinterpret_cast<const uint8_t*>(table.constData()), size_t(table.size()), 16, 3),
        (std::vector<uint16_t>{10, 20, 40}));
    // An entry count of 10 is two more than the 8 expanded values, so the result is padded with
    // the last value, 20.
    EXPECT_EQ(ExpandSegmentedPalette(
                  reinterpret_cast<const uint8_t*>(table.constData()), size_t(table.size()), 16, 10)
                  .back(),
        20);

    // In a data set the expanded table replaces the segments and sizes the entries.
    Description d;
    // Descriptors claim 8 sixteen-bit entries, and the segmented elements 0x1221–0x1223 each carry
    // the 22-byte table.
    for (uint16_t e = 0x1101; e <= 0x1103; ++e)
        d.Add(Descriptor(e, 8, 16));
    for (uint16_t e = 0x1221; e <= 0x1223; ++e)
        d.Add(Table(e, table));
    ASSERT_TRUE(d.module.ReadPalette(d.tags));
    EXPECT_EQ(d.module.GetPalette(PaletteChannel::kGreen).m_nEntries, 8);
    // The 22 segment bytes are replaced by their expansion: 8 entries × 2 bytes = 16.
    EXPECT_EQ(d.module.GetPalette(PaletteChannel::kGreen).m_nDataLength, 16u);

    // Plain table data of a colour wins over its segments.
    Description both;
    // Red has both plain data (05 06) and segments. The getter returns the plain bytes.
    both.Add(Descriptor(0x1101, 2, 8))
        .Add(Table(0x1201, QByteArray("\x05\x06", 2)))
        .Add(Table(0x1221, table));
    both.module.ReadPalette(both.tags);
    MMallocPtr<uint8_t> red = both.module.GetRedPalette8();
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(red.get()), 2), QByteArray("\x05\x06"));
}
