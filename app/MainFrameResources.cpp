/*
 * Holds the main frame's resource tables as static arrays, hands them out as spans, and converts
 * between a zoom factor and the Zoom combo's text. The command rows give each id its texts, icon
 * name, shortcut and check flag. The menu and toolbar tables carry only ids, apart from the popup
 * titles. The menu is one flat list that nests through its popup and end markers. ZoomComboText
 * and ReadZoomComboText share the same locale handling, so every preset's text, from "25.00 %" to
 * "800.00 %", reads back to its factor within the accepted 20 to 800 range.
 */
#include "app/MainFrameResources.h"

#include "view/CommandIds.h"

#include <QLocale>
#include <QString>

namespace {

// Values for each command row's last field, so the table reads as check or plain rather than as a
// column of bare true and false.
constexpr bool kCheck = true;
constexpr bool kPlain = false;

// Each row holds an id, the item text with its & mnemonic, a prompt in two parts split by a
// newline, an icon name or nullptr, a shortcut as text such as "Ctrl+O" or nullptr, and the check
// flag. kCmdHelp, kCmdContextHelp, kCmdDefaultHelp and the two pane commands appear in no menu or
// toolbar list of this file, so the F1, Shift+F1, F6 and Shift+F6 shortcuts are their only place
// in these tables. kCmdHelp and kCmdDefaultHelp share their texts.
const MCCommandDef kCommands[] = {
    // File
    {kCmdFileOpen, "&Open File(s)...", "Open one or more DICOM files\nOpen File(s)", "file-open", "Ctrl+O",
        kPlain},
    {kCmdOpenDicomdir, "Open &DICOMDIR...", "Open a DICOMDIR file set\nOpen DICOMDIR", "open-dicomdir",
        "Ctrl+D", kPlain},
    {kCmdOpenCdrom, "Open DICOM &CD-ROM...", "Open the DICOM files of a CD-ROM\nOpen DICOM CD-ROM",
        "open-cdrom", "Ctrl+R", kPlain},
    {kCmdCreateDicomdir, "&New DICOMDIR...", "Create a DICOMDIR for a folder of DICOM files\nNew DICOMDIR",
        "new-dicomdir", "Ctrl+N", kPlain},
    {kCmdFilePrint, "&Print...", "Print the active document\nPrint", "print", "Ctrl+P", kPlain},
    {kCmdFilePrintPreview, "Print Pre&view", "Display full pages\nPrint Preview", "print-preview", nullptr,
        kPlain},
    {kCmdFilePrintSetup, "P&rint Setup...", "Change the printer and printing options\nPrint Setup",
        "print-setup", nullptr, kPlain},
    {kCmdAppExit, "E&xit", "Quit the application\nExit", "exit", nullptr, kPlain},

    // View
    {kCmdViewStatusBar, "&Status Bar", "Show or hide the status bar\nToggle Status Bar", nullptr, nullptr,
        kCheck},
    {kCmdCustomize, "&Customize...", "Customize the toolbars and the keyboard shortcuts\nCustomize",
        "customize", nullptr, kPlain},
    {kCmdViewModeEdit, "Main Vie&w Mode",
        "Show the axial, paraxial, panoramic, sagittal, coronal and 3D views\nEdit View Mode", "view-edit",
        nullptr, kCheck},
    {kCmdViewModeSingleFrame, "Single &Frame View Mode",
        "Show the current frame alone\nSingle Frame View Mode", "view-single", nullptr, kCheck},
    {kCmdViewModeFourFrames, "Fo&ur Frames View Mode", "Show four consecutive frames\nFour Frames View Mode",
        "view-four", nullptr, kCheck},
    {kCmdView3DWindow, "3D Window", "Show the volume in a window of its own\n3D Window", "view-3d", nullptr,
        kPlain},
    {kCmdViewDicomHeader, "&DICOM Header...", "Displays the header of the active document\nView DICOM Header",
        "dicom-header", nullptr, kPlain},
    {kCmdShowAnnotations, "&Annotations", "Show or hide the annotations\nToggle Annotations",
        "show-annotations", nullptr, kCheck},
    {kCmdShowTextsAndArrows, "T&exts And Arrows", "Show or hide texts and arrows\nToggle Text And Arrows",
        "show-texts", nullptr, kCheck},
    {kCmdShowMeasurements, "&Measurements", "Show or hide distances and angles\nToggle Measurements",
        "show-measurements", nullptr, kCheck},
    {kCmdShowOverlays, "&Overlays", "Show or hide the DICOM overlays\nToggle Overlays", "show-overlays",
        nullptr, kCheck},
    {kCmdShowLines, "Para&xials and Panoramics",
        "Show or hide the panoramic and paraxial lines\nToggle Paraxials and Panoramics", "show-lines",
        nullptr, kCheck},
    {kCmdZoomPolicyNone, "&No Zoom Policy", "Show new images at their actual size\nNo zoom policy", nullptr,
        nullptr, kCheck},
    {kCmdZoomPolicyFitAlways, "&Fit Always", "Fit new images to their cells\nFit always", nullptr, nullptr,
        kCheck},
    {kCmdZoomPolicyEnlargeToFit, "&Enlarge To Fit",
        "Enlarge small new images to fit their cells\nEnlarge to fit", nullptr, nullptr, kCheck},
    {kCmdZoomPolicyShrinkToFit, "&Shrink To Fit", "Shrink large new images to fit their cells\nShrink to fit",
        nullptr, nullptr, kCheck},
    {kCmdZoomActualSize, "&Actual Size", "Displays the image at its actual size\nActual Size", "zoom-actual",
        nullptr, kPlain},
    {kCmdZoomIn, "Zoom &In", "Zooms in by 10% (increases the apparent size)\nZoom In", "zoom-in", nullptr,
        kPlain},
    {kCmdZoomOut, "Zoom &Out", "Zooms out by 10% (decreases the apparent size)\nZoom Out", "zoom-out",
        nullptr, kPlain},
    {kCmdZoomFitOnScreen, "&Fit On Screen", "Displays the image to fit in the window\nFit on Screen",
        "zoom-fit", nullptr, kPlain},
    {kCmdZoomFitWidth, "Fit &Width", "Displays the image to fit width in the window\nFit Width",
        "zoom-fit-width", nullptr, kPlain},
    {kCmdZoomFitHeight, "Fit &Height", "Displays the image to fit height in the window\nFit Height",
        "zoom-fit-height", nullptr, kPlain},

    // Frame
    {kCmdFirstFrame, "&First Frame", "View the first frame\nFirst Frame", "frame-first", nullptr, kPlain},
    {kCmdPreviousFrame, "&Previous Frame", "View the previous frame\nPrevious Frame", "frame-previous",
        nullptr, kPlain},
    {kCmdNextFrame, "&Next Frame", "View the next frame\nNext Frame", "frame-next", nullptr, kPlain},
    {kCmdLastFrame, "&Last Frame", "View the last frame\nLast Frame", "frame-last", nullptr, kPlain},
    {kCmdInvertFrameOrder, "&Invert Frame Order", "Invert Frame Order\nInvert Frame Order", nullptr, nullptr,
        kPlain},
    {kCmdSaveAsImage, "&Save As Image...", "Save the active frame as image file\nSave As Image", nullptr,
        nullptr, kPlain},

    // Tools
    {kCmdToolPan, "&Pan Hand", "Move the image with the mouse\nPan Hand Tool", "tool-pan", nullptr, kCheck},
    {kCmdToolWindowLevel, "&Level-Window", "Change window and level with the mouse\nLevel-Window Tool",
        "tool-window-level", nullptr, kCheck},
    {kCmdToolZoomInOut, "&Zoom In/Out", "Zoom in with the left button, out with the right\nZoom In/Out Tool",
        "tool-zoom", nullptr, kCheck},
    {kCmdToolZoomWindow, "Z&oom Window", "Zoom to a dragged rectangle\nZoom Window Tool", "tool-zoom-window",
        nullptr, kCheck},
    {kCmdToolDynamicZoom, "&Dynamic Zoom", "Zoom by dragging up and down\nDynamic Zoom Tool",
        "tool-zoom-dynamic", nullptr, kCheck},
    {kCmdToolPanoramicLine, "P&anoramic Line", "Draw a panoramic line along the arch\nPanoramic Line Tool",
        "tool-panoramic", nullptr, kCheck},
    {kCmdToolParaxialLine, "Pa&raxial Line",
        "Draw a paraxial line across the panoramic line\nParaxial Line Tool", "tool-paraxial", nullptr,
        kCheck},
    {kCmdToolEditLines, "Edit Line&s", "Move, insert and delete the points of the lines\nEdit Lines",
        "tool-edit-lines", nullptr, kCheck},
    {kCmdToolVerticalLiveParaxial, "Vertical &Live Paraxial",
        "Slide a paraxial line along the panoramic line\nVertical Live Paraxial", "tool-live-paraxial",
        nullptr, kCheck},
    {kCmdToolAngularLiveParaxial, "An&gular Live Paraxial",
        "Swing a paraxial line across the panoramic line\nAngular Live Paraxial", "tool-angular-paraxial",
        nullptr, kCheck},
    {kCmdToolOrthoMpr, "Ort&hoMPR", "Choose the sagittal and coronal planes\nOrthoMPR Tool", "tool-orthompr",
        nullptr, kCheck},
    {kCmdToolMeasureDistance, "&Measure Distance", "Measure a distance\nMeasure Distance Tool",
        "tool-distance", nullptr, kCheck},
    {kCmdToolMeasureAngle, "Meas&ure Angle", "Measure an angle\nMeasure Angle Tool", "tool-angle", nullptr,
        kCheck},
    {kCmdToolAnnotationText, "Annotation &Text", "Add a text annotation\nAnnotation Text Tool", "tool-text",
        nullptr, kCheck},
    {kCmdToolAnnotationArrow, "Annotation Arro&w", "Add an arrow\nAnnotation Arrow Tool", "tool-arrow",
        nullptr, kCheck},
    {kCmdToolEraseAnnotation, "&Erase Annotation",
        "Erase an annotation or measurement\nErase Annotation Tool", "tool-erase", nullptr, kCheck},
    {kCmdToolMoveAnnotation, "Mo&ve Annotation", "Move an annotation or measurement\nMove Annotation Tool",
        "tool-move", nullptr, kCheck},

    // Panoramic
    {kCmdDeleteCurrentPanoramic, "&Delete", "Delete the current panoramic\nDelete Current Panoramic",
        "panoramic-delete", nullptr, kPlain},
    {kCmdDeleteAllPanoramics, "Delete &All", "Delete all panoramics\nDelete All Panoramics",
        "panoramic-delete-all", nullptr, kPlain},
    {kCmdFirstPanoramic, "View &First", "View the first panoramic\nFirst Panoramic", "panoramic-first",
        nullptr, kPlain},
    {kCmdPreviousPanoramic, "View &Previous", "View the previous panoramic\nPrevious Panoramic",
        "panoramic-previous", nullptr, kPlain},
    {kCmdNextPanoramic, "View &Next", "View the next panoramic\nNext Panoramic", "panoramic-next", nullptr,
        kPlain},
    {kCmdLastPanoramic, "View &Last", "View the last panoramic\nLast Panoramic", "panoramic-last", nullptr,
        kPlain},
    {kCmdSaveMprLines, "&Save MPR Lines...", "Save panoramic and paraxials lines in a file\nSave MPR Lines",
        nullptr, nullptr, kPlain},
    {kCmdLoadMprLines, "&Load MPR Lines...", "Load panoramic and paraxials lines from a file\nLoad MPR Lines",
        nullptr, nullptr, kPlain},

    // Paraxial
    {kCmdDeleteCurrentParaxial, "&Delete", "Delete the current paraxial\nDelete Current Paraxial",
        "paraxial-delete", nullptr, kPlain},
    {kCmdDeleteAllParaxials, "Delete &All", "Delete all the paraxials\nDelete All Paraxials",
        "paraxial-delete-all", nullptr, kPlain},
    {kCmdFirstParaxial, "View &First", "View the first paraxial\nFirst Paraxial", "paraxial-first", nullptr,
        kPlain},
    {kCmdPreviousParaxial, "View &Previous", "View the previous paraxial\nPrevious Paraxial",
        "paraxial-previous", nullptr, kPlain},
    {kCmdNextParaxial, "View &Next", "View the next paraxial\nNext Paraxial", "paraxial-next", nullptr,
        kPlain},
    {kCmdLastParaxial, "View &Last", "View the last paraxial\nLast Paraxial", "paraxial-last", nullptr,
        kPlain},
    {kCmdViewParaxials, "&View Paraxials...", "Display a dialog box with paraxial images\nView Paraxials",
        "paraxial-view", nullptr, kPlain},
    {kCmdParaxialProperties, "Pr&operties...",
        "Adjust the length and the distance between the paraxial lines\nParaxial Lines Properties",
        "paraxial-properties", nullptr, kPlain},

    // Help
    {kCmdHelpTopics, "&Help Topics", "List Help topics\nHelp Topics", "help", nullptr, kPlain},
    {kCmdHelp, "Help", "Display help for the current task or command\nHelp", "help", "F1", kPlain},
    {kCmdContextHelp, "What's This?", "Display help for clicked on buttons, menus and windows\nHelp", "help",
        "Shift+F1", kPlain},
    {kCmdDefaultHelp, "Help", "Display help for the current task or command\nHelp", "help", nullptr, kPlain},
    {kCmdContactAuthor, "&Contact Author...", "Write an e-mail to the maker of the program\nContact Author",
        nullptr, nullptr, kPlain},
    {kCmdAuthorWebSite, "Author's &Web Site...", "Open the maker's web site\nWeb Site", nullptr, nullptr,
        kPlain},
    {kCmdAppAbout, "&About Halvora...", "Display program information, version number and copyright\nAbout",
        "about", nullptr, kPlain},
    {kCmdNextPane, "Next Pane", "Switch to the next window pane\nNext Pane", nullptr, "F6", kPlain},
    {kCmdPrevPane, "Previous Pane", "Switch back to the previous window pane\nPrevious Pane", nullptr,
        "Shift+F6", kPlain},

    // The combo boxes (their actions carry the id; the toolbars show the combos)
    {kCmdFrameCombo, "Frame", "Choose the current frame\nFrame", nullptr, nullptr, kPlain},
    {kCmdZoomCombo, "Zoom", "Choose the zoom of all cells\nZoom", nullptr, nullptr, kPlain},
};

// Read top to bottom as a tree: kMenuPopup opens a sub-menu titled by pszText inside the current
// one, kMenuEnd closes the innermost, and any other id is a command row's id. The ten popups have
// ten ends, with Toolbars, Zoom Policy and Zoom nested inside View. A missing kMenuEnd would shift
// every later entry into the sub-menu left open. The two live paraxial tools sit in the Paraxial
// menu, not in Tools.
const MCMenuEntry kMenu[] = {
    {kMenuPopup, "&File"},
    {kCmdFileOpen},
    {kCmdOpenDicomdir},
    {kCmdOpenCdrom},
    {kCmdCreateDicomdir},
    {kMenuSeparator},
    {kCmdFilePrint},
    {kCmdFilePrintPreview},
    {kCmdFilePrintSetup},
    {kMenuSeparator},
    {kCmdAppExit},
    {kMenuEnd},

    {kMenuPopup, "&View"},
    {kMenuPopup, "&Toolbars"},
    {kMenuToolbarToggles},
    {kMenuSeparator},
    {kCmdCustomize},
    {kMenuEnd},
    {kCmdViewStatusBar},
    {kMenuSeparator},
    {kCmdViewModeEdit},
    {kCmdViewModeSingleFrame},
    {kCmdViewModeFourFrames},
    {kCmdView3DWindow},
    {kMenuSeparator},
    {kCmdShowAnnotations},
    {kCmdShowTextsAndArrows},
    {kCmdShowMeasurements},
    {kCmdShowOverlays},
    {kCmdShowLines},
    {kMenuSeparator},
    {kMenuPopup, "Zoom &Policy"},
    {kCmdZoomPolicyNone},
    {kCmdZoomPolicyFitAlways},
    {kCmdZoomPolicyEnlargeToFit},
    {kCmdZoomPolicyShrinkToFit},
    {kMenuEnd},
    {kMenuPopup, "&Zoom"},
    {kCmdZoomActualSize},
    {kCmdZoomIn},
    {kCmdZoomOut},
    {kCmdZoomFitOnScreen},
    {kCmdZoomFitWidth},
    {kCmdZoomFitHeight},
    {kMenuEnd},
    {kMenuSeparator},
    {kCmdViewDicomHeader},
    {kMenuEnd},

    {kMenuPopup, "Fr&ame"},
    {kCmdFirstFrame},
    {kCmdPreviousFrame},
    {kCmdNextFrame},
    {kCmdLastFrame},
    {kMenuSeparator},
    {kCmdInvertFrameOrder},
    {kMenuSeparator},
    {kCmdSaveAsImage},
    {kMenuEnd},

    {kMenuPopup, "&Tools"},
    {kCmdToolPan},
    {kCmdToolWindowLevel},
    {kCmdToolZoomInOut},
    {kCmdToolZoomWindow},
    {kCmdToolDynamicZoom},
    {kMenuSeparator},
    {kCmdToolPanoramicLine},
    {kCmdToolParaxialLine},
    {kCmdToolEditLines},
    {kCmdToolOrthoMpr},
    {kMenuSeparator},
    {kCmdToolMeasureDistance},
    {kCmdToolMeasureAngle},
    {kCmdToolAnnotationText},
    {kCmdToolAnnotationArrow},
    {kCmdToolEraseAnnotation},
    {kCmdToolMoveAnnotation},
    {kMenuEnd},

    {kMenuPopup, "&Panoramic"},
    {kCmdDeleteCurrentPanoramic},
    {kCmdDeleteAllPanoramics},
    {kMenuSeparator},
    {kCmdFirstPanoramic},
    {kCmdPreviousPanoramic},
    {kCmdNextPanoramic},
    {kCmdLastPanoramic},
    {kMenuSeparator},
    {kCmdSaveMprLines},
    {kCmdLoadMprLines},
    {kMenuEnd},

    {kMenuPopup, "Para&xial"},
    {kCmdDeleteCurrentParaxial},
    {kCmdDeleteAllParaxials},
    {kMenuSeparator},
    {kCmdFirstParaxial},
    {kCmdPreviousParaxial},
    {kCmdNextParaxial},
    {kCmdLastParaxial},
    {kMenuSeparator},
    {kCmdViewParaxials},
    {kMenuSeparator},
    {kCmdParaxialProperties},
    {kMenuSeparator},
    {kCmdToolVerticalLiveParaxial},
    {kCmdToolAngularLiveParaxial},
    {kMenuEnd},

    {kMenuPopup, "&Help"},
    {kCmdHelpTopics},
    {kMenuSeparator},
    {kCmdContactAuthor},
    {kCmdAuthorWebSite},
    {kMenuSeparator},
    {kCmdAppAbout},
    {kMenuEnd},
};

// In every button list 0 is a separator, as kMenuSeparator is 0 in the menu, so an id of 0 could
// never name a command in either table. New DICOMDIR has no button here.
const int kMainButtons[] = {kCmdFileOpen, kCmdOpenDicomdir, kCmdOpenCdrom, 0, kCmdFilePrintPreview,
    kCmdFilePrint, 0, kCmdViewModeEdit, kCmdViewModeSingleFrame, kCmdViewModeFourFrames, 0,
    kCmdViewDicomHeader, 0, kCmdAppAbout, 0, kCmdAppExit};
// The frame combo sits between Previous and Next, placed by its command id like a button.
const int kBrowseButtons[]
    = {kCmdFirstFrame, kCmdPreviousFrame, kCmdFrameCombo, kCmdNextFrame, kCmdLastFrame};
// The zoom combo comes first. The buttons after it follow the View > Zoom sub-menu in the same
// order.
const int kZoomButtons[] = {kCmdZoomCombo, kCmdZoomActualSize, kCmdZoomIn, kCmdZoomOut, kCmdZoomFitOnScreen,
    kCmdZoomFitWidth, kCmdZoomFitHeight};
// The same five toggles, in the same order, as the View menu's show and hide block.
const int kViewButtons[]
    = {kCmdShowAnnotations, kCmdShowTextsAndArrows, kCmdShowMeasurements, kCmdShowOverlays, kCmdShowLines};
// The Panoramic and Paraxial menu commands on one bar, without the MPR lines file commands. The
// two live paraxial tools end it and are absent from the Tools toolbar.
const int kLineButtons[]
    = {kCmdDeleteCurrentPanoramic, kCmdDeleteAllPanoramics, 0, kCmdFirstPanoramic, kCmdPreviousPanoramic,
        kCmdNextPanoramic, kCmdLastPanoramic, 0, kCmdDeleteCurrentParaxial, kCmdDeleteAllParaxials, 0,
        kCmdFirstParaxial, kCmdPreviousParaxial, kCmdNextParaxial, kCmdLastParaxial, 0, kCmdViewParaxials, 0,
        kCmdParaxialProperties, 0, kCmdToolVerticalLiveParaxial, kCmdToolAngularLiveParaxial};
// The same order and grouping as the Tools menu, with separators where the menu has them.
const int kToolButtons[] = {kCmdToolPan, kCmdToolWindowLevel, kCmdToolZoomInOut, kCmdToolZoomWindow,
    kCmdToolDynamicZoom, 0, kCmdToolPanoramicLine, kCmdToolParaxialLine, kCmdToolEditLines, kCmdToolOrthoMpr,
    0, kCmdToolMeasureDistance, kCmdToolMeasureAngle, kCmdToolAnnotationText, kCmdToolAnnotationArrow,
    kCmdToolEraseAnnotation, kCmdToolMoveAnnotation};

// Six rows. Only the Paraxial/Panoramic toolbar, whose list has 22 entries, sets bBreakBefore.
// Each buttons span is built from one of the static arrays above, so it stays valid for the whole
// run. The resource ids are passed through as given.
const MCToolbarDef kToolbars[] = {
    {"Main Toolbar", "MainToolbar", 128, kMainButtons, false},
    {"Browse Toolbar", "BrowseToolbar", 136, kBrowseButtons, false},
    {"Zoom Toolbar", "ZoomToolbar", 137, kZoomButtons, false},
    {"View Toolbar", "ViewToolbar", 135, kViewButtons, false},
    {"Paraxial/Panoramic Toolbar", "ParaxialPanoramicToolbar", 139, kLineButtons, true},
    {"Tools Toolbar", "ToolsToolbar", 140, kToolButtons, false},
};

} // namespace

// The array converts to a span whose size comes from the array itself, so adding a row needs no
// count kept elsewhere. Static storage keeps the span valid for the whole run.
std::span<const MCCommandDef> MainFrameCommands()
{
    return kCommands;
}

// The same conversion as MainFrameCommands, over the flat menu list.
std::span<const MCMenuEntry> MainMenu()
{
    return kMenu;
}

// The same conversion, over the six toolbar rows.
std::span<const MCToolbarDef> MainToolbars()
{
    return kToolbars;
}

QString ZoomComboText(double zoom)
{
    // Without group separators: a fit zoom may pass 1000 %.
    QLocale locale;
    // With the separator omitted, a factor of 12.5 reads "1250.00 %" instead of "1,250.00 %".
    // ReadZoomComboText refuses group separators, so text carrying one would not parse there.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(zoom * 100.0, 'f', 2) + QStringLiteral(" %");
}

// Accepts text as typed or as ZoomComboText wrote it and returns the factor. "150,00 %" in German
// or "150 %" in any locale gives 1.5.
std::optional<double> ReadZoomComboText(const QString& text)
{
    // Trims, then drops at most one trailing % and the spaces before it, so "  80 % " becomes
    // "80". "80%%" keeps one % and fails to parse.
    QString number = text.trimmed();
    if (number.endsWith(QLatin1Char('%')))
        number = number.chopped(1).trimmed();
    // Without group separators: "120.5" is not 1205 in German.
    QLocale locale;
    // In German, "120.5" fails here because the point is the group separator there and separators
    // are refused. It then reaches the C locale below.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    // bRead serves both attempts. The second attempt runs only when the first one failed.
    bool bRead = false;
    double percent = locale.toDouble(number, &bRead);
    // The C locale accepts a point decimal whatever the user's locale, so "120.5" gives 120.5 in
    // German too. Empty text fails both attempts and ends as nullopt.
    if (!bRead)
        percent = QLocale::c().toDouble(number, &bRead);
    // The bounds are inclusive: 20 and 800 pass, 19.99 does not. The test is written negated, so a
    // NaN, which fails every comparison, is refused as well.
    if (!bRead || !(percent >= 20.0 && percent <= 800.0))
        return std::nullopt;
    // Converts percent back to a factor: 120.5 becomes 1.205 and 800 becomes 8.
    return percent / 100.0;
}
