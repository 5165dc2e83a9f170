#pragma once

// The commands of the Panoramic and Paraxial menus and of the
// Paraxial/Panoramic toolbar: the study view's navigation through the
// panoramic and paraxial lines, their deletion and the paraxial properties.

class CHalvoraView;
class MCCommandTable;

// Binds the commands to the view's handlers and update rules.
void RegisterLineCommands(MCCommandTable& commands, CHalvoraView& view);
// Unbinds them again (they are disabled without a handler).
void UnregisterLineCommands(MCCommandTable& commands);
