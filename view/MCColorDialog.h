#pragma once

// The colour dialog of the annotation dialog and the arrow and measurement
// colour commands, with sixteen custom colours shared by the whole program and
// kept in the profile (section "Custom Colors", keys "0" to "15"). The colours
// are read from the profile once, before the first dialog, and the entries the
// user changed are written back after every dialog, whatever its result.

#include "platform/MCUserPrompt.h"
#include "platform/PlatformTypes.h"

// The custom colours every colour dialog shows and edits.
extern MCustomColors g_customColors;
// The values as last read from or written to the profile.
extern MCustomColors g_savedCustomColors;
// True until the colours were read once.
extern bool g_bCustomColorsUnloaded;

class MCColorDialog {
public:
    explicit MCColorDialog(MColorRef crInitial = 0)
        : m_crColor(crInitial)
    {
    }

    // The prompt service's colour dialog with the shared custom colours, then
    // SaveCustomColors; kPromptOk or kPromptCancel.
    int DoModal();
    MColorRef GetColor() const { return m_crColor; }

    // Reads "Custom Colors" "0".."15" (white when missing) into both arrays.
    static void LoadCustomColors();
    // Writes the entries that differ from the saved ones: white removes its
    // key, any other colour is written; the saved copy follows.
    static void SaveCustomColors();
    // What the users do: the colours loaded on first use, the dialog run from
    // *pColor; true with the chosen colour in *pColor on OK.
    static bool Choose(MColorRef* pColor);

private:
    MColorRef m_crColor;
};
