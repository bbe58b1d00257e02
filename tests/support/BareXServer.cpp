#include "BareXServer.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace test
{
void prepareBareXServer()
{
    // A virtual display without a window manager lacks the window-manager atoms, and the framework
    // sets some of them on new windows without checking. Intern them on a connection that stays
    // open, so the server keeps them.
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                              "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XFlush (display);
}
} // namespace test
