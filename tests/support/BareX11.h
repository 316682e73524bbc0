// The host's window of the editor hosts built on no toolkit (BareEditorHost,
// Vst3RunLoopHost): plain Xlib, with Xlib's default error handler left in
// place, as in such hosts.
#pragma once

#include "BareHostCommon.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace barehost
{
// The background of the host's window: no editor paints this exact colour
// everywhere.
constexpr unsigned long hostBackground = 0x123456;

// A connection to the display; exit code 3 when there is none.
inline Display* openDisplay()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        fail (3, "no display");
    return display;
}

// The host's top-level window, named and in the background colour, with
// <eventMask> selected; not mapped yet.
inline Window createHostWindow (Display* display, unsigned width, unsigned height, long eventMask, const char* name)
{
    XSetWindowAttributes attributes {};
    attributes.background_pixel = hostBackground;
    attributes.event_mask = eventMask;
    const Window window = XCreateWindow (display, RootWindow (display, DefaultScreen (display)), 0, 0, width, height, 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName (display, window, name);
    return window;
}

// Whether a part of the host's window shows something other than its
// background (every fourth pixel of every fourth row looked at): an
// editor's window lies over it and has been painted.
inline bool showsOtherThanBackground (Display* display, Window window, int x, int y, unsigned width, unsigned height)
{
    XImage* image = XGetImage (display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool other = false;
    for (int row = 0; row < image->height && ! other; row += 4)
        for (int column = 0; column < image->width && ! other; column += 4)
            other = (XGetPixel (image, column, row) & 0xffffff) != hostBackground;
    XDestroyImage (image);
    return other;
}
} // namespace barehost
