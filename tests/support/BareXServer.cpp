#include "BareXServer.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>

namespace test
{
namespace
{
Display* ownConnection()
{
    static Display* display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

void prepareBareXServer()
{
    // A virtual display without a window manager lacks the window-manager atoms, and the framework
    // sets some of them on new windows without checking. Intern them on a connection that stays
    // open, so the server keeps them.
    Display* const display = ownConnection();
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                              "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XFlush (display);
}

void wakeWindowEvents (void* nativeWindow)
{
    Display* const display = ownConnection();
    if (display == nullptr || nativeWindow == nullptr)
        return;
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindow);
    message.xclient.message_type = XInternAtom (display, "PELLORIC_TEST_WAKE", False);
    message.xclient.format = 32;
    // No event mask: the server hands it to the window's owner, the framework.
    XSendEvent (display, message.xclient.window, False, NoEventMask, &message);
    XFlush (display);
}

namespace
{
void watchSubtree (Display* display, Window window)
{
    XSelectInput (display, window, StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        watchSubtree (display, children[i]);
    if (children != nullptr)
        XFree (children);
}
} // namespace

void watchWindowTree (void* nativeWindow)
{
    Display* const display = ownConnection();
    if (display == nullptr || nativeWindow == nullptr)
        return;
    watchSubtree (display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindow));
    XSync (display, False);
}

int takeReconfigurations()
{
    Display* const display = ownConnection();
    if (display == nullptr)
        return 0;
    XSync (display, False);
    int count = 0;
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        count += event.type == ConfigureNotify ? 1 : 0;
    }
    return count;
}
} // namespace test
