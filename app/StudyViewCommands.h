#pragma once

// The menu commands the study view carries out. Those of the Panoramic and
// Paraxial menus and of the Paraxial/Panoramic toolbar: the view's navigation
// through the panoramic and paraxial lines, their deletion, the paraxial
// properties, the MPR lines file, and the document's paraxial images dialog;
// and View > Zoom.

class CHalvoraDoc;
class CHalvoraView;
class MCCommandTable;
class QWidget;

// Binds the commands to the handlers and update rules of the view's panoramic
// and zoom commands, and View Paraxials... to the dialog over the main window.
void RegisterStudyViewCommands(
    MCCommandTable& commands, CHalvoraDoc& doc, CHalvoraView& view, QWidget* mainWindow);

// Paraxial > View Paraxials...: the paraxial images of the document's current
// panoramic line, modal over the main window; enabled while that line has
// paraxial lines.
void OnViewParaxials(CHalvoraDoc& doc, QWidget* mainWindow);
bool OnUpdateViewParaxials(const CHalvoraDoc& doc);
// Unbinds them again (they are disabled without a handler).
void UnregisterStudyViewCommands(MCCommandTable& commands);
