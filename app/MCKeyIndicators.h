#pragma once

// The keyboard's lock indicators (Caps, Num and Scroll Lock) where the window
// system tells them: on X11 through the XKB extension; elsewhere (Wayland,
// offscreen) they are unknown.

struct MCKeyIndicatorState {
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
};

// True when the indicators can be read in this session.
bool KeyIndicatorsAvailable();
// Reads the three indicators; false when they are unknown.
bool ReadKeyIndicators(MCKeyIndicatorState& state);
