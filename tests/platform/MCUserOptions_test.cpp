/*
 * Tests how MCUserOptions reads the UserOptions section of an INI profile, falls back to defaults,
 * clamps and truncates stored values, and writes every value back on Save. Each test points
 * MProfile at a file in its own temporary directory. It seeds raw values with QSettings before
 * constructing the options, and reads the file again after saving. The partial Load calls, the
 * colour lookup by key, and the global object made by CreateUserOptions and removed by
 * DestroyUserOptions are checked the same way.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "platform/MCUserOptions.h"
#include "platform/Profile.h"
#include "support/UserOptionDefaults.h"

namespace {

// Every test runs on a profile file of its own.
class UserOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("Halvora.ini");
        MProfile::SetFileForTesting(m_path);
    }
    void TearDown() override
    {
        // Removes any global object a test created, so every test starts with g_userOptions null,
        // as the global-object test checks first.
        DestroyUserOptions(false);
        MProfile::SetFileForTesting({});
    }
    // Writes raw values into the profile file before the options read it.
    void Store(const QString& key, const QVariant& value)
    {
        // QSettings writes its changes when it is destroyed, so each call opens and closes its own
        // object and the value is on disk before the options read it.
        QSettings ini(m_path, QSettings::IniFormat);
        ini.setValue("UserOptions/" + key, value);
    }
    QVariant Stored(const QString& key) const
    {
        QSettings ini(m_path, QSettings::IniFormat);
        return ini.value("UserOptions/" + key);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(UserOptionsTest, EmptyProfileGivesDefaultsAndSavingWritesEveryValue)
{
    // Constructed without arguments, the options load from the profile, which is still empty here.
    const MCUserOptions options;
    // The values other modules read.
    EXPECT_EQ(options.GetAnnotationColor("DAnnoColor"), 0xFFFFu);
    EXPECT_EQ(options.GetAnnotationColor("DDistColor"), 255u);
    EXPECT_EQ(options.GetAnnotationColor("DAngleColor"), 255u);
    EXPECT_EQ(options.m_annotationFont.m_nHeight, 12);
    EXPECT_EQ(options.m_annotationFont.m_nWeight, 400);
    EXPECT_EQ(options.m_annotationFont.m_strFaceName, "Verdana");
    EXPECT_EQ(options.m_measurementFont.m_strFaceName, "Verdana");
    EXPECT_EQ(options.m_nLineWidth, 1);
    EXPECT_EQ(options.m_nFontSizeType, 1);
    EXPECT_EQ(options.m_nFontSizeFactor, 40);
    EXPECT_FALSE(options.m_bApplyAnnotationsToAll);
    EXPECT_TRUE(options.m_bApplyWindowToAll);
    EXPECT_FALSE(options.m_bApplyProcessingToAll);
    EXPECT_TRUE(options.m_bApplyZoomToAll);
    EXPECT_EQ(options.m_nParaxialDistance, 4);
    EXPECT_EQ(options.m_nParaxialLength, 100);
    EXPECT_EQ(options.m_nMouseSensitivity, 50);
    EXPECT_EQ(options.m_nZoomPolicy, 2);
    EXPECT_FALSE(options.m_bUpsideDown);
    EXPECT_TRUE(options.m_strSeriesTemplateFile.isEmpty());

    // Loading from nothing and the defaults-only object agree field by field
    // for the styles.
    const MCUserOptions defaults(MCUserOptions::Init::DefaultsOnly);
    EXPECT_EQ(defaults.m_annotationFont, options.m_annotationFont);
    EXPECT_EQ(defaults.m_measurementFont, options.m_measurementFont);

    options.Save();
    QStringList expectedKeys;
    // Each row of the defaults table gives a key and the text that Save must write for it.
    for (const halvora::test::UserOptionDefault& row : halvora::test::kUserOptionDefaults) {
        expectedKeys << row.key;
        EXPECT_EQ(Stored(row.key).toString(), QString(row.value)) << row.key;
    }
    // Exactly these keys and nothing else in the section.
    QSettings ini(m_path, QSettings::IniFormat);
    ini.beginGroup("UserOptions");
    QStringList written = ini.childKeys();
    written.sort();
    expectedKeys.sort();
    EXPECT_EQ(written, expectedKeys);
}

TEST_F(UserOptionsTest, StoredValuesAreClampedAndTruncated)
{
    struct Case {
        const char* key;
        QVariant stored;
        int expected;
        // Pointer to the int member the case checks, so one loop covers different fields.
        int MCUserOptions::*member;
    };
    const Case cases[] = {
        {"FontSizeType", 5, 1, &MCUserOptions::m_nFontSizeType},
        {"FontSizeType", -1, 1, &MCUserOptions::m_nFontSizeType},
        {"FontSizeType", 0, 0, &MCUserOptions::m_nFontSizeType},
        {"FontSizeFactor", 11, 40, &MCUserOptions::m_nFontSizeFactor},
        {"FontSizeFactor", 49, 40, &MCUserOptions::m_nFontSizeFactor},
        {"FontSizeFactor", 12, 12, &MCUserOptions::m_nFontSizeFactor},
        {"FontSizeFactor", 48, 48, &MCUserOptions::m_nFontSizeFactor},
        // Not a number: the default (then the clamp).
        {"FontSizeFactor", "abc", 40, &MCUserOptions::m_nFontSizeFactor},
        {"LineWidth", "abc", 1, &MCUserOptions::m_nLineWidth},
        {"LineWidth", "", 1, &MCUserOptions::m_nLineWidth},
        {"LineWidth", " 3 ", 3, &MCUserOptions::m_nLineWidth},
        {"Mouse Sensitivity", -20, -20, &MCUserOptions::m_nMouseSensitivity},
        {"Paraxial Length", "1.5", 100, &MCUserOptions::m_nParaxialLength},
    };
    // Each case stores its key and builds fresh options, which read the whole file again; keys
    // from earlier cases stay in the file, but only the case's own member is compared.
    // FontSizeFactor keeps 12 and 48 but turns 11 and 49 into 40, and FontSizeType keeps 0 but
    // turns 5 and -1 into 1.
    for (const Case& c : cases) {
        Store(c.key, c.stored);
        const MCUserOptions options;
        EXPECT_EQ(options.*c.member, c.expected)
            << c.key << " stored as " << c.stored.toString().toStdString();
    }
}

TEST_F(UserOptionsTest, StyleBytesKeepLowByteAndFlagsAreWrittenAsZeroOrOne)
{
    // Only the low byte counts for style bytes: 256 becomes 0, 257 becomes 1 and 0x1A2 becomes
    // 0xA2, while UpsideDown turns any nonzero value into true.
    Store("AnnoItalic", 256);
    Store("AnnoUnderline", 257);
    Store("MeasCharSet1", 0x1A2);
    Store("UpsideDown", 7);
    Store("DAnnoColor", 0x00FF8040);
    // A colour that is not a number falls back to its default of 255.
    Store("DDistColor", "junk");
    const MCUserOptions options;
    EXPECT_EQ(options.m_annotationFont.m_bItalic, 0);
    EXPECT_EQ(options.m_annotationFont.m_bUnderline, 1);
    EXPECT_EQ(options.m_measurementFont.m_nCharSet, 0xA2);
    EXPECT_TRUE(options.m_bUpsideDown);
    EXPECT_EQ(options.GetAnnotationColor("DAnnoColor"), 0x00FF8040u);
    EXPECT_EQ(options.GetAnnotationColor("DDistColor"), 255u);

    options.Save();
    EXPECT_EQ(Stored("AnnoItalic").toInt(), 0);
    EXPECT_EQ(Stored("AnnoUnderline").toInt(), 1);
    EXPECT_EQ(Stored("MeasCharSet1").toInt(), 0xA2);
    EXPECT_EQ(Stored("UpsideDown").toInt(), 1);
    EXPECT_EQ(Stored("DAnnoColor").toLongLong(), 0x00FF8040);
    EXPECT_EQ(Stored("DDistColor").toInt(), 255);
}

TEST_F(UserOptionsTest, TextsRoundTripAndUnknownKeysSurviveASave)
{
    // The spaces and the comma check that the path survives INI quoting unchanged.
    const QString templ = "/home/user/My Studies/template, v2.dcm";
    Store("SeriesTemplateFile", templ);
    Store("Header", "Klinik M\u00fcller");
    // A key the options do not know and a value in another section must both still be in the file
    // after Save.
    Store("Some Future Key", "keep me");
    {
        QSettings ini(m_path, QSettings::IniFormat);
        ini.setValue("Settings/Working Folder", "/data/");
    }
    // A face name longer than the 31 characters of its field is cut.
    Store("AnnoCharFont", QString(40, QChar('F')));

    MCUserOptions options;
    EXPECT_EQ(options.m_strSeriesTemplateFile, templ);
    EXPECT_EQ(options.m_strHeader, "Klinik M\u00fcller");
    EXPECT_EQ(options.m_annotationFont.m_strFaceName, QString(31, QChar('F')));

    // Two changed values are saved and then read back by a fresh object.
    options.m_nParaxialDistance = 9;
    options.m_measurementFont.m_nWeight = 800;
    options.Save();

    EXPECT_EQ(Stored("SeriesTemplateFile").toString(), templ);
    EXPECT_EQ(Stored("Some Future Key").toString(), "keep me");
    EXPECT_EQ(QSettings(m_path, QSettings::IniFormat).value("Settings/Working Folder").toString(), "/data/");

    const MCUserOptions reread;
    EXPECT_EQ(reread.m_nParaxialDistance, 9);
    EXPECT_EQ(reread.m_measurementFont.m_nWeight, 800);
    EXPECT_EQ(reread.m_strSeriesTemplateFile, templ);
}

TEST_F(UserOptionsTest, PartialLoadsTouchOnlyTheirOwnValues)
{
    // DefaultsOnly reads nothing, and the values are stored after construction, so only the Load
    // calls below can bring them in.
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    Store("AnnoHeight", 20);
    Store("MeasHeight", 30);
    Store("LineWidth", 5);
    Store("Net Folder", "/net/");

    // LoadAnnotationFont takes AnnoHeight only; MeasHeight waits for LoadMeasurementFont, and
    // LineWidth stays at 1 through every partial load.
    options.LoadAnnotationFont();
    EXPECT_EQ(options.m_annotationFont.m_nHeight, 20);
    EXPECT_EQ(options.m_measurementFont.m_nHeight, 12);
    EXPECT_EQ(options.m_nLineWidth, 1);
    options.LoadMeasurementFont();
    EXPECT_EQ(options.m_measurementFont.m_nHeight, 30);
    options.LoadNetFolder();
    EXPECT_EQ(options.m_strNetFolder, "/net/");
    EXPECT_EQ(options.m_nLineWidth, 1);
}

TEST_F(UserOptionsTest, GlobalObjectIsCreatedExplicitlyAndSavedOnDestroy)
{
    EXPECT_EQ(g_userOptions, nullptr);
    // Before creation readers see the defaults.
    EXPECT_EQ(UserOptions().m_nFontSizeFactor, 40);

    Store("SeriesTemplateFile", "/t.dcm");
    ASSERT_TRUE(CreateUserOptions());
    ASSERT_NE(g_userOptions, nullptr);
    EXPECT_EQ(&UserOptions(), g_userOptions);
    EXPECT_EQ(GetSeriesTemplateFile(), "/t.dcm");

    g_userOptions->m_nZoomPolicy = 3;
    // Destroying with true saves: the changed zoom policy and the untouched LineWidth both reach
    // the file.
    DestroyUserOptions(true);
    EXPECT_EQ(g_userOptions, nullptr);
    EXPECT_EQ(Stored("Zoom Policy").toInt(), 3);
    EXPECT_EQ(Stored("LineWidth").toInt(), 1);
}

} // namespace

TEST_F(UserOptionsTest, AnnotationColoursAreSetAndReadByTheirKeys)
{
    MCUserOptions options(MCUserOptions::Init::DefaultsOnly);
    options.SetAnnotationColor("DAngleColor", 0x00123456);
    // A key that names no colour changes nothing, and reading it gives 0.
    options.SetAnnotationColor("LineWidth", 9); // not a colour: nothing changes
    EXPECT_EQ(options.GetAnnotationColor("LineWidth"), 0u);
    EXPECT_EQ(options.m_nLineWidth, 1);
    EXPECT_EQ(options.GetAnnotationColor("DDistColor"), 255u);
    options.Save();
    EXPECT_EQ(Stored("DAngleColor").toLongLong(), 0x00123456);
    // A fresh object reads the saved colour back from the profile.
    EXPECT_EQ(MCUserOptions().GetAnnotationColor("DAngleColor"), 0x00123456u);
}
