#pragma once

// The main frame's resources: every command with its texts, icon and default
// shortcut, the main menu, and the six toolbars with their titles and buttons.

#include "app/MCCommandTable.h"

#include <optional>
#include <span>

// Every command of the menus, toolbars and accelerators.
std::span<const MCCommandDef> MainFrameCommands();

// One line of the main menu.
enum MenuEntryKind : int {
    kMenuSeparator = 0,
    kMenuPopup = -1, // opens a sub-menu titled pszText
    kMenuEnd = -2, // closes the innermost sub-menu
    kMenuToolbarToggles = -3, // one show/hide item per toolbar
};
struct MCMenuEntry {
    int nId; // a command id, or one of MenuEntryKind
    const char* pszText = nullptr;
};
std::span<const MCMenuEntry> MainMenu();

// One toolbar: title, stable object name, the button ids (0 = separator; the
// two combo ids place the combo boxes), and whether it starts a row of its own.
struct MCToolbarDef {
    const char* pszTitle;
    const char* pszObjectName;
    int nResourceId;
    std::span<const int> buttons;
    bool bBreakBefore;
};
std::span<const MCToolbarDef> MainToolbars();

// The 14 zoom factors of the Zoom combo; index 3 (100 %) is selected at start.
inline constexpr double kZoomPresets[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 7, 8};
inline constexpr int kZoomPresetCount = 14;
inline constexpr int kZoomPresetDefault = 3;

// The text of a zoom factor in the Zoom combo: factor x 100 with two decimals
// in the user's locale, then " %" ("150.00 %"; "150,00 %" in German).
QString ZoomComboText(double zoom);
// A zoom typed into the Zoom combo, in percent with or without its " %": a
// decimal in the user's locale ("120,5" in German) or with a point; nothing
// when the text is no number or lies outside the zoom tools' 20 % to 800 %.
std::optional<double> ReadZoomComboText(const QString& text);
