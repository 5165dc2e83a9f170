/*
 * Checks the global DICOM dictionary in three ways: hand-listed rows whose name or VRs are kept
 * apart from PS3.6 on purpose, lookups of absent keys that must leave the map's size alone, and a
 * sample of tags compared with pydicom's tables through a Python subprocess. The map is built from
 * g_dicomDictionaryTable. The tests rely on Find returning a pointer into that table, so its
 * result can be compared by address with the table's rows.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomTag.h"
#include "support/TestData.h"

using namespace halvora::test;

// The rows in which the program's dictionary differs from PS3.6 on purpose.
TEST(CDicomDictionary, PeculiarRows)
{
    // One expected tag; an empty name with an empty vrs text expects GetName to give nothing and
    // Find to yield no VR.
    struct Row {
        uint16_t g, e;
        QString name;
        const char* vrs; // all VR texts, '/' between them
    };
    const QString overlaySeparator
        = QString::fromUtf16(u" \u00EF\u00BE\u2013 "); // bytes EF BE 96 in Windows-1252
    const Row rows[] = {
        {0x0002, 0x0000, "Group Length", "UL"},
        {0x0008, 0x0000, "Group Length", "UL"},
        {0x7FE0, 0x0000, "Group Length", "UL"},
        {0x6000, 0x0000, "Group Length", "UL"},
        {0x0012, 0x0000, "", ""},
        {0x7FE0, 0x0010, "Frame Data", "OB/OW"},
        {0x0020, 0x3401, "Modifying Device", "ID"},
        {0x0020, 0x3402, "Modified Image", "ID"},
        {0x0028, 0x0400, "Transform Label", "LO"},
        {0x0028, 0x0401, "Transform Version Number", "LO"},
        {0x0028, 0x0402, "Number of Transform Steps", "US"},
        {0x0028, 0x0403, "Sequence of Compressed Data", "LO"},
        {0x0018, 0x9022, "Blood Signal Nulling", "CS"},
        {0x0028, 0x0104, "Smallest Valid Pixel Value", "SS/US"},
        {0x0028, 0x0106, "Smallest Image Pixel Value", "US/SS"},
        {0x0028, 0x3002, "LUT Descriptor", "US/SS"},
        {0x0060, 0x3004, "Histogram First Bin Value", "US/SS"},
        {0x5400, 0x1010, "Waveform Data", "OB/OW"},
        {0x5000, 0x200C, "Audio Sample Data", "OW/OB"},
        {0x5000, 0x3000, "Curve Data", "OW/OB"},
        {0x6000, 0x1100, "Overlay Descriptor" + overlaySeparator + "Gray", "US"},
        {0x6000, 0x1203, "Overlays" + overlaySeparator + "Blue", "US"},
        {0x6000, 0x3000, "Overlay Data", "OB/OW"},
        {0xFFFE, 0xE000, "", ""},
        {0x0009, 0x0010, "", ""},
    };
    for (const Row& row : rows) {
        // Labels any failure inside the loop with the tag's group and element in hex.
        SCOPED_TRACE(QStringLiteral("(%1,%2)").arg(row.g, 4, 16).arg(row.e, 4, 16).toStdString());
        EXPECT_EQ(g_dicomDictionary.GetName(row.g, row.e), row.name);
        const CDicomDictionaryRow* found = g_dicomDictionary.Find(row.g, row.e);
        QStringList vrs;
        // szVR holds the VRs as NUL-terminated texts packed one after another in a fixed array;
        // the walk stops at the array's end or at the first empty text, so a stored "OB", NUL,
        // "OW" joins to "OB/OW".
        if (found)
            for (const char* p = found->szVR; p < found->szVR + sizeof(found->szVR) && *p; p += strlen(p) + 1)
                vrs << QString::fromLatin1(p);
        EXPECT_EQ(vrs.join('/'), QString::fromLatin1(row.vrs));
        // GetVR gives only the first VR; vrs.value(0) is an empty string when Find found nothing,
        // which matches GetVR's empty result.
        EXPECT_EQ(g_dicomDictionary.GetVR(row.g, row.e), vrs.value(0));
    }
}

// A lookup of an absent key must not insert a row, so the count taken before the three misses must
// still hold after them.
TEST(CDicomDictionary, UnknownTagsDoNotGrowTheMap)
{
    const size_t nBefore = g_dicomDictionary.GetCount();
    EXPECT_EQ(g_dicomDictionary.GetName(0x0009, 0x1234), "");
    EXPECT_EQ(LookupTagVR(0x0011, 0x0010), "");
    EXPECT_EQ(g_dicomDictionary.Find(0x0009, 0x1234), nullptr);
    EXPECT_EQ(g_dicomDictionary.GetCount(), nBefore);
}

TEST(CDicomDictionary, LoadKeepsTheFirstRowOfARepeatedKey)
{
    // Every key once, and the table's first row of each key is the one found.
    size_t nDuplicates = 0;
    // Every table row must be found; when Find returns another row with the same key, that row
    // must sit earlier in the array.
    for (size_t i = 0; i < g_nDicomDictionaryTableRows; ++i) {
        const CDicomDictionaryRow& row = g_dicomDictionaryTable[i];
        const CDicomDictionaryRow* found = g_dicomDictionary.Find(row.nGroup, row.nElement);
        ASSERT_NE(found, nullptr);
        if (found != &row) {
            ++nDuplicates;
            EXPECT_LT(found, &row);
        }
    }
    // Seven repeated keys, so the map holds seven entries fewer than the table has rows.
    EXPECT_EQ(nDuplicates, 7u);
    EXPECT_EQ(g_dicomDictionary.GetCount(), g_nDicomDictionaryTableRows - 7);
}

// Names and first VRs of a sample of tags against pydicom's own dictionary.
TEST(CDicomDictionary, AgreesWithPydicomOnSampledTags)
{
    // The seeded sample repeats from run to run and leaves out groups 0000 and FFFE. It keeps the
    // name and the first VR of an "X or Y" text, then expands the 60xx and 50xx repeater masks to
    // the concrete groups 6000, 60FE, 6E02 and 5000, printing [group, element, name, VR] rows as
    // JSON.
    const QByteArray script = R"(
import json, random
from pydicom._dicom_dict import DicomDictionary as D, RepeatersDictionary as R
random.seed(7)
keys = [k for k in D if (k >> 16) not in (0x0000, 0xFFFE)]
sample = random.sample(keys, 400)
rows = [[k >> 16, k & 0xFFFF, D[k][2], D[k][0].split(' or ')[0]] for k in sample]
for mask, v in R.items():
    if mask.startswith('60xx') or mask.startswith('50xx'):
        for g in (0x6000, 0x60FE, 0x6E02) if mask.startswith('60') else (0x5000,):
            rows.append([g, int(mask[4:], 16), v[2], v[0].split(' or ')[0]])
print(json.dumps(rows))
)";
    const QByteArray output = RunTool(Python(), {"-c", QString::fromUtf8(script)});
    const QJsonArray rows = QJsonDocument::fromJson(output).array();
    // More than 400 rows shows that the repeater rows were appended; output that does not parse
    // gives an empty array and fails here.
    ASSERT_GT(rows.size(), 400);

    // Tags whose name or first VR the program's table keeps differently.
    const QList<QPair<int, int>> exceptions = {
        {0x0002, 0x0000},
        {0x7FE0, 0x0010},
        {0x0020, 0x3401},
        {0x0020, 0x3402},
        {0x0028, 0x0104},
        {0x5000, 0x200C},
        {0x5000, 0x3000},
        {0x6000, 0x1100},
        {0x6000, 0x1101},
        {0x6000, 0x1102},
        {0x6000, 0x1103},
        {0x6000, 0x1200},
        {0x6000, 0x1201},
        {0x6000, 0x1202},
        {0x6000, 0x1203},
    };
    int nCompared = 0;
    for (const QJsonValue& value : rows) {
        const QJsonArray row = value.toArray();
        const uint16_t g = static_cast<uint16_t>(row[0].toInt());
        const uint16_t e = static_cast<uint16_t>(row[1].toInt());
        // The exceptions are listed under the folded group, so an overlay row sampled at 60FE or
        // 6E02 is skipped by the same 6000 entry.
        if (exceptions.contains({FoldDictionaryGroup(g), e}))
            continue;
        SCOPED_TRACE(QStringLiteral("(%1,%2)").arg(g, 4, 16).arg(e, 4, 16).toStdString());
        EXPECT_EQ(LookupTagName(g, e), row[2].toString());
        EXPECT_EQ(LookupTagVR(g, e), row[3].toString());
        // A tag built from the pair must take the same first VR from the dictionary as the lookup
        // function does.
        CDicomTag tag(g, e);
        EXPECT_EQ(tag.GetVR(), row[3].toString());
        ++nCompared;
    }
    // Guards against the exceptions skipping so many rows that too few tags were compared.
    EXPECT_GT(nCompared, 400);
}
