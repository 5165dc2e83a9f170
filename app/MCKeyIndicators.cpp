/*
 * Reads the Caps, Num and Scroll Lock indicators through XKB when the build has X11 and Qt's xcb
 * support. Otherwise, or when the running application is not on X11, both functions report the
 * indicators as unknown.
 */
#include "app/MCKeyIndicators.h"

#include <QGuiApplication>

#if defined(HALVORA_HAVE_X11) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#define HALVORA_KEY_INDICATORS 1
#endif

namespace {

#ifdef HALVORA_KEY_INDICATORS
Display* X11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool NamedIndicator(Display* display, const char* name)
{
    Bool on = False;
    const Atom atom = XInternAtom(display, name, True);
    // An indicator name the server does not know gives no atom and reads as off, like a failed
    // query.
    if (atom == None || !XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return false;
    return on;
}
#endif

} // namespace

bool KeyIndicatorsAvailable()
{
#ifdef HALVORA_KEY_INDICATORS
    return X11Display() != nullptr;
#else
    return false;
#endif
}

bool ReadKeyIndicators(MCKeyIndicatorState& state)
{
#ifdef HALVORA_KEY_INDICATORS
    Display* display = X11Display();
    if (!display)
        return false;
    state.bCaps = NamedIndicator(display, "Caps Lock");
    state.bNum = NamedIndicator(display, "Num Lock");
    state.bScroll = NamedIndicator(display, "Scroll Lock");
    return true;
#else
    state = {};
    return false;
#endif
}
