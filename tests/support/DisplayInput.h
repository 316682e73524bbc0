// A user's input sent through the display's test extension (XTEST), as a
// real mouse and keyboard give it: the server moves the one pointer, and
// hands button presses to the window under it and keys to the window that
// holds the keyboard focus, whichever client made it. Also a plain window of
// a client of its own that takes the keyboard focus, as another program (a
// host's own window) does.
//
// Send input only on a display of the test's own (ctest's gui label): it
// goes to whatever window is there. The display's client libraries are
// loaded when first used, and no X11 header is included here (its macros
// clash with the framework's names). The framework reads the events in its
// own message loop: after sending, a test runs the loop until what it waits
// for has happened (testsupport::pumpUntil).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace testsupport
{
class DisplayInput
{
public:
    // Key symbols of the keys a test presses that give no character.
    static constexpr unsigned long returnKey = 0xff0d;
    static constexpr unsigned long escapeKey = 0xff1b;

    DisplayInput()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
        {
            problem = "cannot load the display's client libraries (libX11.so.6, libXtst.so.6)";
            return;
        }
        bool found = load (x11, openDisplay, "XOpenDisplay") && load (x11, closeDisplay, "XCloseDisplay")
                     && load (x11, sync, "XSync") && load (x11, keysymToKeycode, "XKeysymToKeycode")
                     && load (x11, defaultRootWindow, "XDefaultRootWindow")
                     && load (x11, createSimpleWindow, "XCreateSimpleWindow") && load (x11, mapWindow, "XMapRaised")
                     && load (x11, destroyWindow, "XDestroyWindow") && load (x11, setInputFocus, "XSetInputFocus")
                     && load (xtst, queryExtension, "XTestQueryExtension")
                     && load (xtst, fakeMotion, "XTestFakeMotionEvent") && load (xtst, fakeButton, "XTestFakeButtonEvent")
                     && load (xtst, fakeKey, "XTestFakeKeyEvent");
        if (! found)
        {
            problem = "the display's client libraries lack a function the test needs";
            return;
        }
        display = openDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (display == nullptr)
            problem = "cannot open the display (DISPLAY)";
        else if (! queryExtension (display, &event, &error, &major, &minor))
            problem = "the display has no test extension (XTEST)";
    }

    ~DisplayInput()
    {
        if (display != nullptr)
        {
            if (ownWindow != 0)
                destroyWindow (display, ownWindow);
            closeDisplay (display);
        }
        if (xtst != nullptr)
            dlclose (xtst);
        if (x11 != nullptr)
            dlclose (x11);
    }

    // Empty when input can be sent; otherwise why not.
    juce::String whyUnavailable() const { return problem; }

    // The pointer moved to a point of the screen (the framework's global
    // coordinates: Component::localPointToGlobal).
    void moveTo (juce::Point<int> screen)
    {
        if (ready())
            fakeMotion (display, -1, screen.x, screen.y, 0);
        flush();
    }

    void press() { button (true); }
    void release() { button (false); }

    // Two clicks of the left button at the pointer, sent together: one
    // double-click however long the test takes to read them.
    void doubleClick()
    {
        for (int i = 0; i < 2; ++i)
        {
            button (true, false);
            button (false, false);
        }
        flush();
    }

    // A press at one point, the pointer moved to another in a few steps with
    // the button held, and the release there.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        press();
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            moveTo (from + (to - from) * i / steps);
        release();
    }

    // A key pressed and released (a key symbol: returnKey, or a character's).
    bool key (unsigned long symbol)
    {
        if (! ready())
            return false;
        const auto code = keysymToKeycode (display, symbol);
        if (code == 0)
            return false;
        fakeKey (display, code, 1, 0);
        fakeKey (display, code, 0, 0);
        flush();
        return true;
    }

    // Each character by its key: digits, lower-case letters and the signs
    // of numbers (none that needs Shift).
    bool type (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c > 0x7e || juce::CharacterFunctions::isUpperCase (c) || ! key ((unsigned long) c))
                return false;
        return true;
    }

    // A window of this connection (another client, as another program or
    // the host's own window is) takes the keyboard focus.
    void focusWindowOfItsOwn()
    {
        if (! ready())
            return;
        if (ownWindow == 0)
        {
            ownWindow = createSimpleWindow (display, defaultRootWindow (display), 0, 0, 8, 8, 0, 0, 0);
            mapWindow (display, ownWindow);
            // Where no window manager runs the window is mapped once the
            // server has the request: only a mapped window takes the focus.
            sync (display, 0);
        }
        setInputFocus (display, ownWindow, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
        flush();
    }

private:
    template <typename Function>
    static bool load (void* library, Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (dlsym (library, name));
        return f != nullptr;
    }

    bool ready() const { return display != nullptr && problem.isEmpty(); }

    void button (bool down, bool send = true)
    {
        if (ready())
            fakeButton (display, 1, down ? 1 : 0, 0);
        if (send)
            flush();
    }

    void flush()
    {
        if (ready())
            sync (display, 0);
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    unsigned long ownWindow = 0;
    juce::String problem;

    // Xlib's and the test extension's functions, by their C signatures
    // (Display* as void*, Window and KeySym as unsigned long, Bool as int).
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    int (*sync) (void*, int) = nullptr;
    unsigned char (*keysymToKeycode) (void*, unsigned long) = nullptr;
    unsigned long (*defaultRootWindow) (void*) = nullptr;
    unsigned long (*createSimpleWindow) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned int,
                                         unsigned long, unsigned long) = nullptr;
    int (*mapWindow) (void*, unsigned long) = nullptr;
    int (*destroyWindow) (void*, unsigned long) = nullptr;
    int (*setInputFocus) (void*, unsigned long, int, unsigned long) = nullptr;
    int (*queryExtension) (void*, int*, int*, int*, int*) = nullptr;
    int (*fakeMotion) (void*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (void*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeKey) (void*, unsigned int, int, unsigned long) = nullptr;
};
} // namespace testsupport
