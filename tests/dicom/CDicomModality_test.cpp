/*
 * Checks the modality table: FindRow's lookup of a code and the contents of chosen rows. FindRow
 * returns a row index into g_modalityTable; a row's index and its m_nId differ from row 8 on, so
 * the tests check both.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QList>
#include <QPair>

#include "dicom/CDicomModality.h"

TEST(CDicomModality, ExtensionLookupIgnoresAsciiCase)
{
    // "" finds row 0, whose code is empty, and -1 means no row. Only ASCII letters are folded, so
    // "çt" fails; prefixes and longer texts such as "c" and "ctx" fail too.
    const QList<QPair<QString, int>> rows = {
        {"ct", 2},
        {"CT", 2},
        {"Ct", 2},
        {"io", 33},
        {"px", 34},
        {"rtstruct", 27},
        {"SR", 8},
        {"fs", 55},
        {"", 0},
        {"xyz", -1},
        {"c", -1},
        {"ctx", -1},
        {QString::fromUtf8("çt"), -1},
    };
    // "SR" gives row 8 although row 42 holds SR as well, so the first matching row wins.
    for (const auto& row : rows)
        EXPECT_EQ(CDicomModality::FindRow(row.first), row.second) << row.first.toStdString();
}

TEST(CDicomModality, TableRows)
{
    // Row 0 is the entry with an empty code and id 0.
    ASSERT_EQ(kModalityTableRows, 56u);
    EXPECT_EQ(g_modalityTable[0].m_nId, 0);
    EXPECT_STREQ(g_modalityTable[0].m_szCode, "");
    struct Row {
        int nRow;
        int nId;
        const char* code;
        const char* description;
        const char* uid;
    };
    // A null description skips the description and UID checks, so only id and code are compared
    // for those rows.
    const Row rows[] = {
        {1, 1, "CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"},
        {2, 2, "CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"},
        {5, 5, "US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"},
        {7, 7, "SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"},
        {8, 41, "SR", nullptr, nullptr},
        {9, 36, "PR", nullptr, nullptr},
        {10, 8, "BI", nullptr, nullptr},
        {31, 29, "DX", "Digital Radiography", ""},
        {32, 30, "MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2.1"},
        {33, 31, "IO", "Intra-oral Radiography", ""},
        {34, 32, "PX", "Panoramic X-Ray", ""},
        {37, 35, "XC", nullptr, nullptr},
        {38, 37, "AU", nullptr, nullptr},
        {42, 41, "SR", nullptr, nullptr},
        {55, 54, "FS", "Fundoscopy (retired)", ""},
    };
    for (const Row& row : rows) {
        const auto& data = g_modalityTable[row.nRow];
        EXPECT_EQ(data.m_nId, row.nId) << row.nRow;
        EXPECT_STREQ(data.m_szCode, row.code);
        if (row.description) {
            EXPECT_STREQ(data.m_szDescription, row.description);
            EXPECT_STREQ(data.m_szSopClassUid, row.uid);
        }
    }
    // Rows 24 and 25 share one description text.
    EXPECT_STREQ(g_modalityTable[24].m_szDescription, g_modalityTable[25].m_szDescription); // RT, RTIMAGE
    // Rows 44 to 55 all have descriptions ending in "(retired)", checked on their last nine
    // characters.
    for (int i = 44; i <= 55; ++i) {
        const char* description = g_modalityTable[i].m_szDescription;
        EXPECT_STREQ(description + std::strlen(description) - 9, "(retired)") << i;
    }
}
