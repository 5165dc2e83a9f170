// Pixel spacing, slice thickness, orientation and edge labels (the suite runs
// under a German locale, where a C-library number parse would read "0,25").

#include <gtest/gtest.h>

#include "TagHelpers.h"
#include "dicom/CDicomHeader.h"

namespace {

// Builds a header from packed tags, with the high 16 bits as the group and the low 16 as the
// element, adding them in the order given.
std::unique_ptr<CDicomHeader> DataSet(std::initializer_list<std::pair<uint32_t, const char*>> elements)
{
    auto header = std::make_unique<CDicomHeader>();
    for (const auto& [tag, value] : elements)
        header->AddTag(MakeTag(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF), value));
    return header;
}

constexpr uint32_t kModality = 0x00080060;
constexpr uint32_t kPixelSpacing = 0x00280030;
constexpr uint32_t kImagerPixelSpacing = 0x00181164;
constexpr uint32_t kSliceThickness = 0x00180050;
constexpr uint32_t kImageOrientation = 0x00200037;
constexpr uint32_t kPatientOrientation = 0x00200020;

} // namespace

TEST(DicomGeometry, PixelSpacing)
{
    // Each row gives the modality, the two spacing values, the expected result and the spacing
    // read back. One value serves both directions. A 0 or 20000 makes the call fail; that entry
    // reads back 0 while the other is still written. Spaces and exponents parse. DX prefers the
    // imager spacing in any letter case. MG with only pixel spacing fails and writes nothing.
    struct Row {
        const char* modality;
        const char* pixelSpacing; // null: absent
        const char* imagerSpacing; // null: absent
        bool ok;
        double row, column;
    } rows[] = {
        {"CT", "0.25\\0.3", nullptr, true, 0.25, 0.3},
        {"CT", "0.3", nullptr, true, 0.3, 0.3},
        {"CT", "0\\0.5", nullptr, false, 0.0, 0.5},
        {"CT", "20000\\1", nullptr, false, 0.0, 1.0},
        {"CT", "0.00001\\10000", nullptr, true, 0.00001, 10000.0},
        {"CT", " 1.5e-1 \\ 2", nullptr, true, 0.15, 2.0},
        {"DX", "0.5\\0.5", "0.1\\0.1", true, 0.1, 0.1},
        {"dx", nullptr, "0.1\\0.2", true, 0.1, 0.2},
        {"MG", "0.5\\0.5", nullptr, false, -1.0, -1.0},
        {"CR", nullptr, nullptr, false, -1.0, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.modality) + " " + (row.pixelSpacing ? row.pixelSpacing : "-"));
        CDicomHeader header;
        header.AddTag(MakeTag(0x0008, 0x0060, row.modality));
        if (row.imagerSpacing)
            header.AddTag(MakeTag(0x0018, 0x1164, row.imagerSpacing));
        if (row.pixelSpacing)
            header.AddTag(MakeTag(0x0028, 0x0030, row.pixelSpacing));
        // A value of -1 marks an output the call left unwritten, as in the MG and CR rows.
        double dRow = -1.0, dColumn = -1.0;
        EXPECT_EQ(header.GetPixelSpacing(dRow, dColumn), row.ok);
        EXPECT_DOUBLE_EQ(dRow, row.row);
        EXPECT_DOUBLE_EQ(dColumn, row.column);
    }
}

TEST(DicomGeometry, SliceThickness)
{
    double dThickness = -1.0;
    EXPECT_TRUE(DataSet({{kSliceThickness, "0.25"}})->GetSliceThickness(dThickness));
    EXPECT_DOUBLE_EQ(dThickness, 0.25);
    // An empty value counts as present and reads as 0. Only a missing element returns false, and
    // it leaves the output untouched.
    EXPECT_TRUE(DataSet({{kSliceThickness, ""}})->GetSliceThickness(dThickness));
    EXPECT_DOUBLE_EQ(dThickness, 0.0);
    dThickness = -1.0;
    EXPECT_FALSE(DataSet({{kModality, "CT"}})->GetSliceThickness(dThickness));
    EXPECT_DOUBLE_EQ(dThickness, -1.0);
}

TEST(DicomGeometry, ImageOrientationValues)
{
    double c[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(DataSet({{kImageOrientation, "1\\0\\0\\0\\0.5\\-0.866025"}})
                    ->GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
    EXPECT_DOUBLE_EQ(c[4], 0.5);
    EXPECT_DOUBLE_EQ(c[5], -0.866025);
    // An empty value between separators counts as 0; a trailing separator adds nothing.
    EXPECT_TRUE(DataSet({{kImageOrientation, "1\\\\0\\0\\1\\0\\"}})
                    ->GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
    EXPECT_DOUBLE_EQ(c[1], 0.0);
    // Five values are too few, and a missing element fails as well.
    EXPECT_FALSE(DataSet({{kImageOrientation, "1\\0\\0\\0\\1"}})
                     ->GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
    EXPECT_FALSE(DataSet({})->GetImageOrientation(c[0], c[1], c[2], c[3], c[4], c[5]));
}

TEST(DicomGeometry, OrientationLabels)
{
    // Rows give the left, right, top and bottom labels. A direction cosine of 0.0015 adds no
    // letter, while 0.002 does. For patient orientation, the right edge takes the first value and
    // the bottom edge the second, and left and top get their opposites. A '/' also separates
    // values, a single value fills only left and right, and a lowercase 'a' or an unknown 'x' adds
    // nothing.
    struct Row {
        uint32_t tag;
        const char* value;
        const char *left, *right, *top, *bottom;
    } rows[] = {
        {kImageOrientation, "1\\0\\0\\0\\1\\0", "R", "L", "A", "P"}, // axial
        {kImageOrientation, "1\\0\\0\\0\\0\\-1", "R", "L", "H", "F"}, // coronal
        {kImageOrientation, "0\\1\\0\\0\\0\\-1", "A", "P", "H", "F"}, // sagittal
        {kImageOrientation, "0.7071\\0.7071\\0\\0\\0\\-1", "RA", "LP", "H", "F"}, // oblique
        {kImageOrientation, "-1\\0\\0.0015\\0\\-1\\0", "L", "R", "P", "A"}, // 0.0015 adds nothing
        {kImageOrientation, "1\\0\\0.002\\0\\1\\-0.0019", "RF", "LH", "A", "P"}, // 0.002 adds a letter
        {kPatientOrientation, "L\\P", "R", "L", "A", "P"},
        {kPatientOrientation, "A\\FL", "P", "A", "HR", "FL"},
        {kPatientOrientation, "A/F", "P", "A", "H", "F"},
        {kPatientOrientation, "AF", "PH", "AF", "", ""},
        {kPatientOrientation, "a\\xF", "", "", "H", "F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        CDicomOrientationLabels labels;
        EXPECT_TRUE(DataSet({{row.tag, row.value}})->GetOrientationLabels(labels));
        EXPECT_EQ(labels.m_strLeft, row.left);
        EXPECT_EQ(labels.m_strRight, row.right);
        EXPECT_EQ(labels.m_strTop, row.top);
        EXPECT_EQ(labels.m_strBottom, row.bottom);
    }
}

TEST(DicomGeometry, OrientationLabelsFallBackOnPatientOrientation)
{
    // An image orientation with five or seven values is rejected, and the labels come from the
    // patient orientation instead.
    for (const char* orientation : {"1\\0\\0\\0\\1", "1\\0\\0\\0\\1\\0\\0"}) {
        CDicomOrientationLabels labels;
        EXPECT_TRUE(DataSet({{kImageOrientation, orientation}, {kPatientOrientation, "L\\P"}})
                        ->GetOrientationLabels(labels));
        EXPECT_EQ(labels.m_strLeft, "R");
        EXPECT_EQ(labels.m_strBottom, "P");
    }
    // With neither element present, the call fails and leaves the labels as they were.
    CDicomOrientationLabels untouched{"1", "2", "3", "4"};
    EXPECT_FALSE(DataSet({{kModality, "CT"}})->GetOrientationLabels(untouched));
    EXPECT_EQ(untouched.m_strLeft, "1");
    EXPECT_EQ(untouched.m_strBottom, "4");
}
