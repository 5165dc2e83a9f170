/*
 * Checks the profile against a scratch file: unset keys give their defaults, written ints and
 * strings read back under their own section, and text that is no number reads back as the int
 * default.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/Profile.h"

TEST(Profile, SectionsAndKeysRoundTripWithDefaults)
{
    QTemporaryDir dir;
    // The fresh temporary folder holds no profile file yet, so the two reads below can only return
    // their defaults.
    MProfile::SetFileForTesting(dir.filePath("profile.ini"));
    EXPECT_EQ(MProfile::GetInt("UserOptions", "LineWidth", 1), 1);
    EXPECT_EQ(MProfile::GetString("Settings", "Working Folder", "/home/x/"), "/home/x/");

    MProfile::WriteInt("UserOptions", "LineWidth", 3);
    MProfile::WriteString("Custom Colors", "0", "255");
    EXPECT_EQ(MProfile::GetInt("UserOptions", "LineWidth", 1), 3);
    EXPECT_EQ(MProfile::GetString("Custom Colors", "0", ""), "255");
    // A non-number where a number is expected reads as the default.
    MProfile::WriteString("UserOptions", "Bad", "abc");
    EXPECT_EQ(MProfile::GetInt("UserOptions", "Bad", 7), 7);
    MProfile::SetFileForTesting({});
}
