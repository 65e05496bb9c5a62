// Pointer events for a window on a test's X server, as the server would
// deliver them: the server's real pointer is moved to the same place first,
// so that no crossing event at another place reaches the window.
#pragma once

#include <X11/Xlib.h>

inline void sendPointerEvent(Display* display, Window w, int type, int x, int y, unsigned button, unsigned state) {
    XWarpPointer(display, None, w, 0, 0, 0, 0, x, y);
    XEvent e{};
    if (type == MotionNotify) {
        e.xmotion = XMotionEvent{};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = w;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.state = state;
        XSendEvent(display, w, False, PointerMotionMask, &e);
    } else {
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = button;
        e.xbutton.state = state;
        XSendEvent(display, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(display, False);
}
