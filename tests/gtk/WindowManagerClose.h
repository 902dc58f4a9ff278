#pragma once
// What a window manager sends when the user clicks a window's close
// button: WM_DELETE_WINDOW, asked through WM_PROTOCOLS by another client of
// the X server. Xlib's macros that would break other headers (None, Bool,
// Status, True, False) are taken back right after their use here.

#include <X11/Xlib.h>

inline bool askWindowToClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

#undef None
#undef Bool
#undef Status
#undef True
#undef False
