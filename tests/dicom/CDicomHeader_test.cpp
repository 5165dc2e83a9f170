// The data set object: paths, copying, clearing and item look-up.

#include <gtest/gtest.h>

#include <QDir>

#include "TagHelpers.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/PathHelpers.h"

// Covers the path splitting used by the data set object.
TEST(PathHelpers, SplitOnTheLastSeparator)
{
    struct Row {
        const char* path;
        const char* folder;
        const char* name;
    } rows[] = {
        {"/data/ct/image.dcm", "/data/ct/", "image.dcm"},
        {"D:/x/y.dcm", "D:/x/", "y.dcm"},
        {"C:\\x\\y.dcm", "C:\\x\\", "y.dcm"},
        {"C:\\x\\", "C:\\x\\", "C:\\x\\"},
        {"a\\b/c", "a\\", "b/c"}, // a backslash wins
        {"image.dcm", "", "image.dcm"},
        {"", "", ""},
    };
    // Only backslashes count as separators when any backslash is present: "a\b/c" splits after
    // "a\". A path ending in a separator gives the whole path as its name, and an empty path gives
    // two empty parts.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(GetFolderOfPath(row.path), row.folder);
        EXPECT_EQ(GetFileNameOfPath(row.path), row.name);
    }
    // The current folder always ends in a forward slash, so a bare file name can be appended to
    // it.
    EXPECT_EQ(GetCurrentFolder(), QDir::currentPath() + '/');
}

TEST(CDicomHeader, SetFilePath)
{
    CDicomHeader header;
    // A relative name is resolved against the current folder, which becomes the folder part.
    header.SetFilePath("image.dcm");
    EXPECT_EQ(header.GetFolder(), QDir::currentPath() + '/');
    EXPECT_EQ(header.GetFileName(), "image.dcm");
    EXPECT_EQ(header.GetFilePath(), QDir::currentPath() + "/image.dcm");

    header.SetFilePath("/x/y.dcm");
    EXPECT_EQ(header.GetFolder(), "/x/");
    EXPECT_EQ(header.GetFileName(), "y.dcm");
    EXPECT_EQ(header.GetFilePath(), "/x/y.dcm");

    // A trailing backslash keeps the whole text as the file name, as GetFileNameOfPath does.
    header.SetFilePath("C:\\x\\");
    EXPECT_EQ(header.GetFolder(), "C:\\x\\");
    EXPECT_EQ(header.GetFileName(), "C:\\x\\");

    // An empty path clears folder, name and full path together.
    header.SetFilePath(QString());
    EXPECT_TRUE(
        header.GetFolder().isEmpty() && header.GetFileName().isEmpty() && header.GetFilePath().isEmpty());
}

TEST(CDicomHeader, FindTagInItem)
{
    auto sequence = std::make_unique<CDicomTag>(0x0008, 0x1115);
    // Item 0 holds two elements and item 1 none; the temporary tags are released into the item,
    // which then owns them.
    sequence->AddChild(
        MakeItem({MakeTag(0x0020, 0x000E, "1.2").release(), MakeTag(0x0008, 0x0060, "CT").release()}));
    sequence->AddChild(MakeItem({}));
    // The index picks the item among the sequence's children, and the search runs only inside that
    // item.
    EXPECT_EQ(ValueOf(FindTagInItem(sequence.get(), 0, 0x0008, 0x0060)), "CT");
    EXPECT_EQ(FindTagInItem(sequence.get(), 0, 0x0010, 0x0010), nullptr);
    // Asking for the item tag itself returns the item, even when it is empty.
    EXPECT_EQ(FindTagInItem(sequence.get(), 1, kItemGroup, kItemElement), sequence->GetChild(1));
    EXPECT_EQ(FindTagInItem(sequence.get(), 1, 0x0008, 0x0060), nullptr);
    // An index past the last item gives null, and so does a null sequence.
    EXPECT_EQ(FindTagInItem(sequence.get(), 2, kItemGroup, kItemElement), nullptr);
    EXPECT_EQ(FindTagInItem(nullptr, 0, kItemGroup, kItemElement), nullptr);
}

namespace {

// A palette colour image of 2 x 2 pixels with two frames held as buffers.
// A data set whose read modes a test sets as a read does.
class CReadModesHeader : public CDicomHeader {
public:
    using CDicomHeader::SetReadModes;
};

// Tags are added first, then ReadFromTags and ReadPalette derive the pixel description and palette
// from GetTags(). DetectKind and ComputeMemoryEstimate run after them, in that order, on what
// those two calls filled in.
std::unique_ptr<CReadModesHeader> PaletteImage()
{
    auto header = std::make_unique<CReadModesHeader>();
    header->SetFilePath("/data/pal.dcm");
    header->AddTag(MakeTag(0x0008, 0x0060, "OT"));
    header->AddTag(MakeUS(0x0028, 0x0002, 1));
    header->AddTag(MakeTag(0x0028, 0x0004, "PALETTE COLOR"));
    header->AddTag(MakeTag(0x0028, 0x0008, "2"));
    header->AddTag(MakeUS(0x0028, 0x0010, 2));
    header->AddTag(MakeUS(0x0028, 0x0011, 2));
    header->AddTag(MakeUS(0x0028, 0x0100, 8));
    // Three descriptor lists and three 4-byte OW palette data elements, one of each per colour
    // channel.
    for (uint16_t e = 0x1101; e <= 0x1103; ++e)
        header->AddTag(MakeUSList(0x0028, e, {4, 0, 8}));
    for (uint16_t e = 0x1201; e <= 0x1203; ++e)
        header->AddTag(MakeTag(0x0028, e, "\x01\x02\x03\x04", "OW"));
    // Two 4-byte malloc'd frames held by the pixel data element.
    auto pixels = std::make_unique<CDicomTag7FE0>(0x7FE0, 0x0010);
    pixels->AddFrame(MallocBlock<uint8_t>(4), 4);
    pixels->AddFrame(MallocBlock<uint8_t>(4), 4);
    header->AddTag(std::move(pixels));
    header->ReadFromTags(header->GetTags());
    header->ReadPalette(header->GetTags());
    header->DetectKind(); // an image
    // Two frames of 2 x 2 palette indices (1 byte each) and their 24-bit
    // pictures: 2 x (4 + 12) bytes.
    header->ComputeMemoryEstimate();
    // A non-default flag, so the copy test can see that it is carried over.
    header->SetExplicitVR(false);
    return header;
}

} // namespace

TEST(CDicomHeader, CopyIsDeepWithoutFramesAndDerivesThePixelDescriptionAgain)
{
    std::unique_ptr<CDicomHeader> source = PaletteImage();
    // The copy takes a pointer and deep-copies the tags; its kind starts unset, while the memory
    // estimate and the explicit-VR flag are carried over.
    CDicomHeader copy(source.get());
    ASSERT_EQ(copy.GetTagCount(), source->GetTagCount());
    EXPECT_NE(copy.GetTagAt(0), source->GetTagAt(0));
    EXPECT_EQ(copy.GetFilePath(), "/data/pal.dcm");
    EXPECT_EQ(copy.GetFolder(), "/data/");
    EXPECT_EQ(copy.GetKind(), kDicomKindNone);
    // 32 bytes is 2 frames x (4 index bytes + 12 bytes of 24-bit picture).
    EXPECT_EQ(source->GetMemoryEstimate(), 32u);
    EXPECT_EQ(copy.GetMemoryEstimate(), 32u);
    EXPECT_FALSE(copy.IsExplicitVR());
    EXPECT_EQ(copy.GetNumberOfFrames(), 2);
    EXPECT_EQ(copy.GetRows(), 2);
    // The palette is derived again from the copied tags into a buffer of the copy's own.
    EXPECT_TRUE(copy.HasBluePaletteData());
    EXPECT_NE(copy.GetPalette(PaletteChannel::kBlue).m_pData.get(),
        source->GetPalette(PaletteChannel::kBlue).m_pData.get());
    const CDicomTag* pixels = copy.FindTag(0x7FE0, 0x0010);
    ASSERT_TRUE(pixels);
    // Pixel data is copied as a plain element, so the frame buffers are not duplicated.
    EXPECT_EQ(dynamic_cast<const CDicomTag7FE0*>(pixels), nullptr); // a plain element: no frames

    // A null source gives an empty data set with the default rescale slope of 1.
    CDicomHeader fromNull(nullptr);
    EXPECT_EQ(fromNull.GetTagCount(), 0u);
    EXPECT_DOUBLE_EQ(fromNull.GetRescaleSlope(), 1.0);
}

TEST(CDicomHeader, ClearEmptiesEverything)
{
    std::unique_ptr<CReadModesHeader> header = PaletteImage();
    // Non-default read modes are set first, so that Clear can be seen resetting them.
    header->SetReadModes(true, false);
    header->Clear();
    EXPECT_EQ(header->GetTagCount(), 0u);
    EXPECT_TRUE(header->GetFilePath().isEmpty());
    EXPECT_EQ(header->GetKind(), kDicomKindNone);
    EXPECT_FALSE(header->StopsAtPixelData());
    EXPECT_FALSE(header->HasMetaHeader());
    // After Clear, the transfer flags return to explicit VR, little endian and group lengths
    // present.
    EXPECT_TRUE(header->IsExplicitVR() && header->IsLittleEndian() && header->HasGroupLengths());
    EXPECT_EQ(header->GetRows(), 0);
    EXPECT_FALSE(header->HasBluePaletteData());
    EXPECT_DOUBLE_EQ(header->GetRescaleSlope(), 1.0);
    EXPECT_EQ(header->GetMemoryEstimate(), 0u);
}
