/*
 * A fixed table of key and default-value pairs in first-run save order, with its element count, so
 * a test can walk it in step with the saved section and fail on any key, value or position that
 * differs.
 */
#pragma once

#include <cstddef>
#include <iterator>

// Section "UserOptions" of the profile as a first run writes it: every key with
// its default, in save order. Kept by hand, apart from the options' own key
// table, so that a change there shows up as a test failure.
namespace halvora::test {

// One row of the section: key is the option's name exactly as saved, and value is its default
// text; both point to string literals with static storage, so rows need no ownership.
struct UserOptionDefault {
    const char* key;
    const char* value;
};

// Row order matters as much as content, since it mirrors save order. Keys may contain spaces and
// must match the saved spelling character for character, and an empty value stands for an option
// whose default is saved as empty text.
inline constexpr UserOptionDefault kUserOptionDefaults[] = {
    {"AutoClose", "0"},
    {"AnonExports", "1"},
    {"DAnnoColor", "65535"},
    {"DDistColor", "255"},
    {"DAngleColor", "255"},
    {"Style", "blue"},
    {"DocBgColor2", "5263440"},
    {"DefAnnotations", "0"},
    {"RulersOn", "0"},
    {"AnnoHeight", "12"},
    {"AnnoWeight", "400"},
    {"AnnoItalic", "0"},
    {"AnnoUnderline", "0"},
    {"AnnoStrikeOut", "0"},
    {"AnnoCharSet1", "0"},
    {"AnnoCharFont", "Verdana"},
    {"MeasHeight", "12"},
    {"MeasWeight", "400"},
    {"MeasItalic", "0"},
    {"MeasUnderline", "0"},
    {"MeasStrikeOut", "0"},
    {"MeasCharSet1", "0"},
    {"MeasCharFont", "Verdana"},
    {"LineWidth", "1"},
    {"UseVfw", "0"},
    {"VideoSource", "0"},
    {"FontSizeType", "1"},
    {"FontSizeFactor", "40"},
    {"OpenStudyDlg", "0"},
    {"UpsideDown", "0"},
    {"MiddleScroll", "2"},
    {"RightTool1", "4"},
    {"MiddleTool1", "1"},
    {"MiddleScroll1", "2"},
    {"RightTool2", "4"},
    {"MiddleTool2", "0"},
    {"MiddleScroll2", "2"},
    {"RightTool3", "0"},
    {"MiddleTool3", "1"},
    {"MiddleScroll3", "2"},
    {"SingleInstance", "1"},
    {"CloseOldFiles", "0"},
    {"UseSeriesTemplate", "0"},
    {"SeriesTemplateFile", ""},
    {"UseDefaultWindow", "0"},
    {"DefaultLevel", "0"},
    {"DefaultWindow", "0"},
    {"DefaultFitPolicy", "0"},
    {"DefaultRotation", "0"},
    {"ShowDefaultAnnotations", "0"},
    {"DefaultFlipping", "0"},
    {"ExtraWin1 Type", "0"},
    {"Show ExtraWindow1", "0"},
    {"ExtraWin2 Type", "1"},
    {"Show ExtraWindow2", "0"},
    {"ExtraWin3 Type", "3"},
    {"Show ExtraWindow3", "0"},
    {"ExtraWin4 Type", "3"},
    {"Show ExtraWindow4", "0"},
    {"Apply Processing To All", "0"},
    {"Apply Window To All", "1"},
    {"Apply Annotations To All", "0"},
    {"Apply Zoom To All", "1"},
    {"Apply Palettes To All", "1"},
    {"Show Annotations In US", "0"},
    {"UseExtDictionary", "0"},
    {"ExtDictionaryFile", ""},
    {"Zoom Policy", "2"},
    {"Paraxial Distance", "4"},
    {"Paraxial Length", "100"},
    {"Print Header", "0"},
    {"Header", ""},
    {"Print Footer", "0"},
    {"Footer", ""},
    {"Print Header Date", "0"},
    {"Print Header PageNum", "0"},
    {"Print Footer Date", "0"},
    {"Print Footer PageNum", "0"},
    {"Use Asynchronous CStore", "0"},
    {"Use Asynchronous CMove", "0"},
    {"Mouse Sensitivity", "50"},
    {"Video Driver", "0"},
    {"DB Folder", ""},
    {"Net Folder", ""},
};

// Derived from the array itself, so adding or removing a row updates it with no second edit, and a
// count comparison catches an option the profile gained or lost.
inline constexpr std::size_t kUserOptionDefaultCount = std::size(kUserOptionDefaults);

} // namespace halvora::test
