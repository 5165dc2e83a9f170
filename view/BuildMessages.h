#pragma once

// The messages of a build of reformatted images (MCBuildStatus), shown by the
// view once the images it shows are complete: one message box each, in order,
// through the program's prompt service (UserPrompt). A box takes the focus and
// may end the gesture in progress, so the view shows them only when what the
// build made is in place.

class MCBuildStatus;

void ShowBuildMessages(const MCBuildStatus& status);
