// A host of the editor that is built on no toolkit: plain C++ and plain
// Xlib, with Xlib's default error handler left in place (any X error in the
// process ends it with exit code 1, as in such hosts), and the modules
// loaded through their own entry points.
//
//   bare-editor-host vst2 <module.so> [cycles] [--window-goes-first]
//   bare-editor-host vst3 <bundle.vst3> [cycles] [--window-goes-first]
//   bare-editor-host vst2 <module.so> [cycles] --close-with-editor-open
//   bare-editor-host vst2 <module.so> [cycles] --close-while-editing=<box>
//   bare-editor-host vst2 <module.so> 1 --type-into=<box> --text=<number>
//                    --parameter=<name>
//   (each also with --window-manager)
//
// It makes a top-level window of its own and, <cycles> times (3 unless
// given), opens the plug-in's editor in it (VST2: effEditOpen with the
// window; VST3: an IPlugView attached to it, with a frame that gives the
// view the host's run loop), waits until the editor's window is mapped into
// its window and something is painted there, then closes the editor and
// waits until its window has left. Each step is told on standard output
// ("open <n> mapped", "open <n> painted", "close <n> gone"); "done" ends a
// run in which every step happened. With --window-goes-first the last
// opening ends as some hosts end it: the host destroys its window (and with
// it the editor's) first and closes the editor after ("close <n> after the
// window went").
//
// A VST2 host may also close the plug-in with its editor open, as the
// interface allows: with --close-with-editor-open each cycle makes a new
// plug-in, opens its editor and closes the plug-in (effClose, no
// effEditClose), and tells whether the editor's window had left the host's
// when effClose returned ("plug-in <n> closed, no editor left", or "..., the
// editor's window left"). With --close-while-editing the editor of a knob's
// value box (<box>: "<x>,<y>,<width>,<height>" in the editor) is opened
// first, as a user does (a click, and a second one once the plug-in has
// taken the keyboard focus), and the host closes the editor (effEditClose)
// while the box is being edited ("value box <n> edited"), tells whether the
// editor's window had left when effEditClose returned ("close <n> gone at
// once"), then closes the plug-in. With --type-into the first opening
// types the number into the box and presses Return, and waits until the
// named parameter shows another value: "parameter <name> before <text>",
// "parameter <name> after <text>". Input goes through the display's test
// extension (XTEST) to the window under the pointer and the window with the
// focus: the host wants a display of its own.
//
// With --window-manager the host first waits until a window manager manages
// the display (see waitForWindowManager).
//
// A step that does not happen within its limit ends the host with exit code
// 2, a module that cannot be loaded or does not answer as a module does with
// exit code 3.
//
// Through the display's RECORD extension it also counts every X error the
// server sends to any client but the window manager while it runs, the
// plug-in's own connection's among them (a plug-in may drop its errors before
// any handler sees them): "x errors <n>" before "done", with the codes and
// requests of the first.
//
// It asks the server nothing about windows other than its own: the editor's
// window is followed through the structure events of the host's window
// (another program's window may go at any moment, and a request about a
// window that went is an error).
#include "BareVst2.h"
#include "BareVst3.h"
#include "BareX11.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace barehost;

// A parameter takes a typed number within milliseconds; without it the run
// ends sooner than with a step.
constexpr int typedLimitMs = 15000;

//==============================================================================
// The RECORD and XTEST extensions' client functions, from the display's
// test-extension library (libXtst.so.6, loaded at run time: the 32-bit tree
// has the library but no development files for it).
struct TestLibrary
{
    TestLibrary()
    {
        handle = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            fail (3, std::string ("the display's test-extension library is missing: ") + dlerror());
        load (queryVersion, "XRecordQueryVersion");
        load (allocRange, "XRecordAllocRange");
        load (createContext, "XRecordCreateContext");
        load (enableContextAsync, "XRecordEnableContextAsync");
        load (processReplies, "XRecordProcessReplies");
        load (disableContext, "XRecordDisableContext");
        load (freeContext, "XRecordFreeContext");
        load (freeData, "XRecordFreeData");
        load (fakeMotion, "XTestFakeMotionEvent");
        load (fakeButton, "XTestFakeButtonEvent");
        load (fakeKey, "XTestFakeKeyEvent");
    }

    template <typename Function>
    void load (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (dlsym (handle, name));
        if (f == nullptr)
            fail (3, std::string ("the test-extension library has no ") + name);
    }

    void* handle = nullptr;
    decltype (&XRecordQueryVersion) queryVersion = nullptr;
    decltype (&XRecordAllocRange) allocRange = nullptr;
    decltype (&XRecordCreateContext) createContext = nullptr;
    decltype (&XRecordEnableContextAsync) enableContextAsync = nullptr;
    decltype (&XRecordProcessReplies) processReplies = nullptr;
    decltype (&XRecordDisableContext) disableContext = nullptr;
    decltype (&XRecordFreeContext) freeContext = nullptr;
    decltype (&XRecordFreeData) freeData = nullptr;
    decltype (&XTestFakeMotionEvent) fakeMotion = nullptr;
    decltype (&XTestFakeButtonEvent) fakeButton = nullptr;
    decltype (&XTestFakeKeyEvent) fakeKey = nullptr;
};

const TestLibrary& testLibrary()
{
    static const TestLibrary library;
    return library;
}

// The window manager's connection (the base of its resource numbers; 0
// when none runs): the errors the server sends it are its own business.
unsigned long windowManagerBase = 0;

// Every error the server sends to a client of the display (but the window
// manager), seen through the RECORD extension on two connections of the
// host's own.
struct ErrorWatch
{
    ErrorWatch()
    {
        control = XOpenDisplay (nullptr);
        data = XOpenDisplay (nullptr);
        int major = 0, minor = 0;
        if (control == nullptr || data == nullptr || ! testLibrary().queryVersion (control, &major, &minor))
            fail (3, "the display has no RECORD extension");
        XRecordRange* range = testLibrary().allocRange();
        range->errors.first = BadRequest;
        range->errors.last = 255;
        XRecordClientSpec clients = XRecordAllClients;
        context = testLibrary().createContext (control, 0, &clients, 1, &range, 1);
        XFree (range);
        XSync (control, False);
        if (context == 0 || ! testLibrary().enableContextAsync (data, context, &ErrorWatch::intercepted, reinterpret_cast<XPointer> (this)))
            fail (3, "cannot record the display's errors");
        // The server's first reply starts the recording.
        const auto limit = Clock::now() + std::chrono::milliseconds (stepLimitMs);
        while (! started && Clock::now() < limit)
        {
            testLibrary().processReplies (data);
            pollfd p { ConnectionNumber (data), POLLIN, 0 };
            poll (&p, 1, 10);
        }
        if (! started)
            fail (2, "the recording of errors did not start");
    }

    // Reads what was recorded so far.
    void read() { testLibrary().processReplies (data); }

    // Ends the recording once everything sent before is recorded.
    void finish()
    {
        testLibrary().disableContext (control, context);
        XSync (control, False);
        const auto limit = Clock::now() + std::chrono::milliseconds (stepLimitMs);
        while (! ended && Clock::now() < limit)
        {
            testLibrary().processReplies (data);
            pollfd p { ConnectionNumber (data), POLLIN, 0 };
            poll (&p, 1, 10);
        }
        if (! ended)
            fail (2, "the recording of errors did not end");
        testLibrary().freeContext (control, context);
        XSync (control, False);
    }

    static void intercepted (XPointer closure, XRecordInterceptData* d)
    {
        auto& self = *reinterpret_cast<ErrorWatch*> (closure);
        if (d->category == XRecordStartOfData)
            self.started = true;
        else if (d->category == XRecordEndOfData)
            self.ended = true;
        else if (d->category == XRecordFromServer && d->data != nullptr && d->data_len * 4 >= 32 && d->data[0] == 0
                 && (windowManagerBase == 0 || d->id_base != windowManagerBase))
        {
            if (self.count++ < 4)
                self.first += " error " + std::to_string ((int) d->data[1]) + " of request " + std::to_string ((int) d->data[10]);
        }
        testLibrary().freeData (d);
    }

    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    bool started = false, ended = false;
    int count = 0;
    std::string first;
};

//==============================================================================
// The host's window and what it knows of the windows put into it.
struct HostWindow
{
    HostWindow()
    {
        display = openDisplay();
        window = createHostWindow (display, width, height, SubstructureNotifyMask | StructureNotifyMask | ExposureMask,
                                   "bare editor host");
        XMapWindow (display, window);
        XSync (display, False);
        waitFor ([this] { return mapped; }, "the host's window is mapped", [] {});
    }

    ~HostWindow()
    {
        if (window != 0)
            XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    void destroy()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
        window = 0;
        children.clear();
        childMapped = false;
    }

    void resize (int w, int h)
    {
        if (w <= 0 || h <= 0)
            return;
        width = (unsigned) w;
        height = (unsigned) h;
        XResizeWindow (display, window, width, height);
        XSync (display, False);
    }

    void readEvents()
    {
        errors.read();
        while (XPending (display) > 0)
        {
            XEvent e {};
            XNextEvent (display, &e);
            switch (e.type)
            {
                case MapNotify:
                    if (e.xmap.window == window)
                        mapped = true;
                    else if (e.xmap.event == window)
                        childMapped = true;
                    break;
                case UnmapNotify:
                    if (e.xunmap.event == window && e.xunmap.window != window)
                        childMapped = false;
                    break;
                case CreateNotify:
                    if (e.xcreatewindow.parent == window)
                        children.push_back (e.xcreatewindow.window);
                    break;
                case ReparentNotify:
                    if (e.xreparent.window == window)
                        break;
                    if (e.xreparent.parent == window)
                        children.push_back (e.xreparent.window);
                    else
                        forget (e.xreparent.window);
                    break;
                case DestroyNotify:
                    if (e.xdestroywindow.window != window)
                        forget (e.xdestroywindow.window);
                    break;
                default:
                    break;
            }
        }
    }

    void forget (Window w)
    {
        children.erase (std::remove (children.begin(), children.end(), w), children.end());
        if (children.empty())
            childMapped = false;
    }

    // Whether any pixel of the host's window shows something other than its
    // background: the editor's window lies over it and has been painted.
    bool showsSomethingElse() { return showsOtherThanBackground (display, window, 0, 0, width, height); }

    // Runs the host's loop (its own events and <step>, the plug-in's turn)
    // until <done> holds; ends the host when it does not within the limit.
    void waitFor (const std::function<bool()>& done, const std::string& what, const std::function<void()>& step,
                  int limitMs = stepLimitMs)
    {
        if (! waitUntil ([&] { readEvents(); return done(); }, limitMs, step))
            fail (2, what + " did not happen within " + std::to_string (limitMs / 1000) + " s");
    }

    // Told before "done": every error of the run recorded.
    void tellErrors()
    {
        XSync (display, False);
        errors.finish();
        say ("x errors " + std::to_string (errors.count) + errors.first);
    }

    ErrorWatch errors;
    Display* display = nullptr;
    Window window = 0;
    unsigned width = 640, height = 480;
    bool mapped = false;
    bool childMapped = false;
    std::vector<Window> children;
};

// Waits for the host's X connection for at most <ms> milliseconds.
void waitForDisplay (HostWindow& host, int ms)
{
    pollfd p { ConnectionNumber (host.display), POLLIN, 0 };
    poll (&p, 1, ms);
}

// One opening and closing of the editor, told on standard output.
bool windowGoesFirst = false;

void openAndClose (HostWindow& host, int cycle, int cycles, const std::function<void()>& open,
                   const std::function<void()>& close, const std::function<void()>& step,
                   const std::function<void()>& whileOpen = {})
{
    const auto n = std::to_string (cycle);
    open();
    host.waitFor ([&] { return host.childMapped; }, "the editor's window mapped (opening " + n + ")", step);
    say ("open " + n + " mapped");
    host.waitFor ([&] { return host.showsSomethingElse(); }, "the editor painted (opening " + n + ")", step);
    say ("open " + n + " painted");
    if (whileOpen)
        whileOpen();
    if (windowGoesFirst && cycle == cycles)
    {
        host.destroy();
        close();
        say ("close " + n + " after the window went");
        return;
    }
    close();
    host.waitFor ([&] { return host.children.empty() && ! host.childMapped; },
                  "the editor's window gone (closing " + n + ")", step);
    say ("close " + n + " gone");
}

//==============================================================================
// VST2, through the interface's standard numbers.
HostWindow* vst2Host = nullptr;

intptr_t vst2HostCallback (AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion:
            return 2400;
        case audioMasterSizeWindow:
            if (vst2Host != nullptr)
                vst2Host->resize (index, (int) value);
            return 1;
        default:
            return 0;
    }
}

// What the VST2 host does beside opening and closing the editor.
struct Vst2Options
{
    // Each cycle a new plug-in, closed (effClose) with its editor open.
    bool closeWithEditorOpen = false;
    // In the editor, the box of a knob's value (editor coordinates): with
    // closeWhileEditing, each cycle opens the box's editor (a double-click)
    // and closes the plug-in's editor (effEditClose) while it is up, then
    // the plug-in; with typed, a double-click, the text and Return, and the
    // parameter's value is waited for.
    bool closeWhileEditing = false;
    int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    std::string typed, parameter;
};

// Input through the display's test extension, to the window under the
// pointer and the window with the keyboard focus.
struct Input
{
    explicit Input (HostWindow& h) : host (h) {}

    // Moves the pointer to a point of the host's window.
    void moveTo (int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (host.display, host.window, DefaultRootWindow (host.display), x, y, &rootX, &rootY, &child);
        testLibrary().fakeMotion (host.display, -1, rootX, rootY, CurrentTime);
        XFlush (host.display);
    }

    void click()
    {
        testLibrary().fakeButton (host.display, Button1, True, CurrentTime);
        testLibrary().fakeButton (host.display, Button1, False, CurrentTime);
        XFlush (host.display);
    }

    void key (KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode (host.display, symbol);
        if (code == 0)
            fail (3, "the display's keyboard has no key for symbol " + std::to_string ((unsigned long) symbol));
        testLibrary().fakeKey (host.display, code, True, CurrentTime);
        testLibrary().fakeKey (host.display, code, False, CurrentTime);
        XFlush (host.display);
    }

    // Digits, a sign, a point: each its own key symbol.
    void type (const std::string& text)
    {
        for (const char c : text)
            key (c == '-' ? XK_minus : c == '.' ? XK_period : c == ',' ? XK_comma : (KeySym) (unsigned char) c);
    }

    HostWindow& host;
};

// A box's editor is up when its text is shown selected: many pixels of the
// box in the selection's grey (whether or not the box has the keyboard
// focus: without it the selection is drawn at half strength). A knob's box
// at rest has next to none (2 of 728), with "50" selected about 200.
bool boxShowsSelection (HostWindow& host, const Vst2Options& options)
{
    if (options.boxWidth <= 0 || options.boxHeight <= 0)
        return false;
    XImage* image = XGetImage (host.display, host.window, options.boxX, options.boxY, (unsigned) options.boxWidth,
                               (unsigned) options.boxHeight, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    int selected = 0;
    for (int y = 0; y < options.boxHeight; ++y)
        for (int x = 0; x < options.boxWidth; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            const int r = (int) ((pixel >> 16) & 0xff), g = (int) ((pixel >> 8) & 0xff), b = (int) (pixel & 0xff);
            // A grey at least as light as the selection at half strength.
            if (std::abs (r - g) < 8 && std::abs (g - b) < 8 && r >= 0x60 && r <= 0xa4)
                ++selected;
        }
    XDestroyImage (image);
    return selected * 8 > options.boxWidth * options.boxHeight;
}

// One plug-in of the module: made through the module's entry point, closed
// (effClose) when asked.
struct Vst2Plugin
{
    Vst2Plugin (void* module, HostWindow& hostIn) : host (hostIn)
    {
        effect = makeVst2Plugin (module, "VSTPluginMain", vst2HostCallback);
        if (effect == nullptr || effect->magic != vstMagic || (effect->flags & effFlagsHasEditor) == 0)
            fail (3, "the module made no plug-in with an editor");
        call (effOpen, 0, 0, nullptr, 0.0f);
        call (effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call (effSetBlockSize, 0, 512, nullptr, 0.0f);
    }

    intptr_t call (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    void openEditor()
    {
        ERect* rect = nullptr;
        call (effEditGetRect, 0, 0, &rect, 0.0f);
        if (rect != nullptr)
            host.resize (rect->right - rect->left, rect->bottom - rect->top);
        call (effEditOpen, 0, 0, reinterpret_cast<void*> (host.window), 0.0f);
    }

    void idle()
    {
        call (effEditIdle, 0, 0, nullptr, 0.0f);
        waitForDisplay (host, 15);
    }

    // The index of the parameter of that name (-1 if none).
    int findParameter (const std::string& name)
    {
        for (int i = 0; i < effect->numParams; ++i)
            if (text (effGetParamName, i) == name)
                return i;
        return -1;
    }

    // The text the plug-in gives for a parameter (name or value).
    std::string text (int32_t opcode, int index)
    {
        char buffer[256] {};
        call (opcode, index, 0, buffer, 0.0f);
        buffer[sizeof (buffer) - 1] = 0;
        return buffer;
    }

    void close()
    {
        call (effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }

    HostWindow& host;
    AEffect* effect = nullptr;
};

// Whether the editor's window has left the host's window by now: the
// plug-in destroys it before it returns (the framework waits for the
// server), so everything the server did about it is told to the host before
// the answer to a request of the host's made after the call.
bool editorGoneNow (HostWindow& host)
{
    XSync (host.display, False);
    host.readEvents();
    return host.children.empty() && ! host.childMapped;
}

// Whether the keyboard focus is in a window the plug-in put into the host's
// (not the host's own, nor none, nor the root's or the pointer's).
bool pluginHoldsFocus (HostWindow& host)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (host.display, &focus, &revert);
    return focus != None && focus != PointerRoot && focus != host.window && focus != DefaultRootWindow (host.display);
}

// A double-click on the knob's value box: waits until its editor is up.
void openValueBox (Vst2Plugin& plugin, Input& input, const Vst2Options& options, const std::string& n)
{
    auto& host = plugin.host;
    input.moveTo (options.boxX + options.boxWidth / 2, options.boxY + options.boxHeight / 2);
    // As a user's double-click: the second click comes once the plug-in has
    // handled the first (a window manager may move the focus on each), which
    // it tells by taking the keyboard focus from the host's window, where a
    // window manager puts it when the window comes up (without one, the host
    // puts it there). A machine so busy that the two clicks came too far
    // apart for a double-click gets another try.
    for (int attempt = 1;; ++attempt)
    {
        XSetInputFocus (host.display, host.window, RevertToParent, CurrentTime);
        XSync (host.display, False);
        input.click();
        host.waitFor ([&] { return pluginHoldsFocus (host); }, "the keyboard focus in the editor (opening " + n + ")",
                      [&] { plugin.idle(); });
        input.click();
        const auto limit = Clock::now() + std::chrono::milliseconds (attempt < 3 ? 5000 : stepLimitMs);
        while (! boxShowsSelection (host, options) && Clock::now() < limit)
            plugin.idle();
        if (boxShowsSelection (host, options))
            break;
        if (attempt == 3)
            fail (2, "the value box's editor up (opening " + n + ") did not happen after three double-clicks");
    }
    say ("value box " + n + " edited");
}

int runVst2 (const char* path, int cycles, const Vst2Options& options)
{
    void* module = loadModule (path);
    if (dlsym (module, "VSTPluginMain") == nullptr)
        fail (3, "the module has no VSTPluginMain");

    HostWindow host;
    vst2Host = &host;
    Input input (host);

    if (options.closeWithEditorOpen || options.closeWhileEditing)
    {
        // A plug-in for each cycle, closed with its editor open or just
        // closed while one of its value boxes was edited.
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            const auto n = std::to_string (cycle);
            Vst2Plugin plugin (module, host);
            plugin.openEditor();
            host.waitFor ([&] { return host.childMapped; }, "the editor's window mapped (opening " + n + ")",
                          [&] { plugin.idle(); });
            say ("open " + n + " mapped");
            host.waitFor ([&] { return host.showsSomethingElse(); }, "the editor painted (opening " + n + ")",
                          [&] { plugin.idle(); });
            say ("open " + n + " painted");
            if (options.closeWhileEditing)
            {
                openValueBox (plugin, input, options, n);
                plugin.call (effEditClose, 0, 0, nullptr, 0.0f);
                say (editorGoneNow (host) ? "close " + n + " gone at once" : "close " + n + " left the editor's window");
            }
            plugin.close();
            say (editorGoneNow (host) ? "plug-in " + n + " closed, no editor left"
                                      : "plug-in " + n + " closed, the editor's window left");
            // The next plug-in's editor starts in a window without any.
            host.waitFor ([&] { return host.children.empty() && ! host.childMapped; },
                          "the editor's window gone (plug-in " + n + ")", [&] { waitForDisplay (host, 15); });
        }
    }
    else
    {
        Vst2Plugin plugin (module, host);
        int parameter = -1;
        std::string before;
        if (! options.typed.empty())
        {
            parameter = plugin.findParameter (options.parameter);
            if (parameter < 0)
                fail (3, "the plug-in has no parameter " + options.parameter);
            before = plugin.text (effGetParamDisplay, parameter);
            say ("parameter " + options.parameter + " before " + before);
        }

        for (int cycle = 1; cycle <= cycles; ++cycle)
            openAndClose (host, cycle, cycles, [&] { plugin.openEditor(); },
                          [&] { plugin.call (effEditClose, 0, 0, nullptr, 0.0f); },
                          [&] { plugin.idle(); },
                          [&]
                          {
                              if (options.typed.empty() || cycle != 1)
                                  return;
                              // A number typed into the value box and
                              // Return: the parameter shows another value.
                              openValueBox (plugin, input, options, std::to_string (cycle));
                              input.type (options.typed);
                              input.key (XK_Return);
                              host.waitFor ([&] { return plugin.text (effGetParamDisplay, parameter) != before; },
                                            "a change of " + options.parameter + " (typed " + options.typed + ")",
                                            [&] { plugin.idle(); }, typedLimitMs);
                              say ("parameter " + options.parameter + " after " + plugin.text (effGetParamDisplay, parameter));
                          });
        plugin.close();
    }

    vst2Host = nullptr;
    host.tellErrors();
    say ("done");
    return 0;
}

//==============================================================================
// VST3.

// The frame of the view: resizes the host's window, and gives the view the
// host's run loop (the descriptors it watches and its timers), which the
// host turns between its own events.
struct Frame final : public IPlugFrame, public Linux::IRunLoop
{
    explicit Frame (HostWindow& h) : host (h) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return resizeHostWindow (host, view, newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        timers.push_back ({ handler, std::chrono::milliseconds (std::max<Linux::TimerInterval> (1, ms)), Clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return queryFrameAndRunLoop (this, this, iid, obj);
    }
    BARE_VST3_NO_REFCOUNT

    // One turn: waits (at most until the next timer is due) for the host's
    // connection or a watched descriptor, then calls what is due. A handler
    // may register or unregister others while it is called.
    void turn()
    {
        const auto now = Clock::now();
        int waitMs = 15;
        for (const auto& t : timers)
            waitMs = std::min (waitMs, (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (t.due - now).count()));

        std::vector<pollfd> fds { { ConnectionNumber (host.display), POLLIN, 0 } };
        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });
        poll (fds.data(), (nfds_t) fds.size(), waitMs);

        const auto watched = handlers;
        for (size_t i = 0; i < watched.size(); ++i)
            if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && stillWatched (watched[i]))
                watched[i].handler->onFDIsSet (watched[i].fd);

        const auto dueNow = Clock::now();
        const auto running = timers;
        for (const auto& t : running)
        {
            if (t.due > dueNow)
                continue;
            auto it = std::find_if (timers.begin(), timers.end(), [&] (const auto& x) { return x.handler == t.handler; });
            if (it == timers.end())
                continue;
            it->due = dueNow + it->interval;
            t.handler->onTimer();
        }
    }

    struct Watched
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    bool stillWatched (const Watched& w) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&] (const auto& h) { return h.handler == w.handler && h.fd == w.fd; });
    }

    HostWindow& host;
    std::vector<Watched> handlers;
    std::vector<Timer> timers;
};

// The module stays loaded until the host ends: it is never told ModuleExit
// nor unloaded.
int runVst3 (const std::string& bundle, int cycles)
{
    Vst3Module module (bundle);
    IPluginFactory* factory = module.factory;

    HostApplication application ("bare editor host");
    ComponentHandler componentHandler;
    HostWindow host;
    Frame frame (host);

    Vst::IComponent* component = nullptr;
    if (factory->createInstance (module.classId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component == nullptr)
        fail (3, "no component");
    component->initialize (&application);

    Vst::IEditController* controller = queryFrom<Vst::IEditController> (component);
    bool separateController = false;
    if (controller == nullptr)
    {
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr)
            fail (3, "no edit controller");
        controller->initialize (&application);
        separateController = true;
    }
    controller->setComponentHandler (&componentHandler);

    auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    auto* controllerPoint = separateController ? queryFrom<Vst::IConnectionPoint> (controller) : nullptr;
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    IPlugView* view = nullptr;
    for (int cycle = 1; cycle <= cycles; ++cycle)
        openAndClose (host, cycle, cycles,
                      [&]
                      {
                          view = controller->createView (Vst::ViewType::kEditor);
                          if (view == nullptr)
                              fail (3, "no view");
                          if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
                              fail (3, "the view does not take an X window");
                          attachView (*view, frame, host);
                      },
                      [&]
                      {
                          view->removed();
                          view->setFrame (nullptr);
                          view->release();
                          view = nullptr;
                      },
                      [&] { frame.turn(); });

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (componentPoint != nullptr)
        componentPoint->release();
    controller->setComponentHandler (nullptr);
    if (separateController)
        controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    host.tellErrors();
    say ("done");
    return 0;
}

// Waits until a window manager manages the display: it names its own
// window on the root window (_NET_SUPPORTING_WM_CHECK), and a window of the
// host's, once mapped, is shown (the manager took it). openbox names itself
// before it has started up, and a window mapped meanwhile can be left
// unmanaged and unshown: the probe asks again each second.
void waitForWindowManager()
{
    Display* display = openDisplay();
    const auto limit = Clock::now() + std::chrono::milliseconds (stepLimitMs);
    const auto timeIsUp = [&limit] (const char* what)
    {
        if (Clock::now() > limit)
            fail (2, std::string (what) + " within " + std::to_string (stepLimitMs / 1000) + " s");
    };

    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    for (;;)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool named = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW,
                                               &type, &format, &items, &after, &data) == Success
                           && type == XA_WINDOW && items == 1 && format == 32;
        // The connection's resource mask (the server gives every client
        // the same) is the display's fourth private field.
        if (named)
            windowManagerBase = *reinterpret_cast<unsigned long*> (data) & ~((_XPrivDisplay) display)->private4;
        if (data != nullptr)
            XFree (data);
        if (named)
            break;
        timeIsUp ("no window manager named itself");
        poll (nullptr, 0, 20);
    }

    const Window probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 16, 16, 0, 0, 0);
    XSelectInput (display, probe, StructureNotifyMask);
    bool shown = false;
    while (! shown)
    {
        XMapWindow (display, probe);
        XFlush (display);
        const auto again = Clock::now() + std::chrono::seconds (1);
        while (! shown && Clock::now() < again)
        {
            while (! shown && XPending (display) > 0)
            {
                XEvent e {};
                XNextEvent (display, &e);
                shown = e.type == MapNotify && e.xmap.window == probe;
            }
            pollfd p { ConnectionNumber (display), POLLIN, 0 };
            poll (&p, 1, 20);
        }
        timeIsUp ("the window manager showed no window");
    }
    XDestroyWindow (display, probe);
    XCloseDisplay (display);
    say ("window manager up");
}

// Reads "<x>,<y>,<width>,<height>".
bool readBox (const char* text, Vst2Options& options)
{
    return std::sscanf (text, "%d,%d,%d,%d", &options.boxX, &options.boxY, &options.boxWidth, &options.boxHeight) == 4
           && options.boxWidth > 0 && options.boxHeight > 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr,
                      "usage: %s vst2|vst3 <module> [cycles] [--window-goes-first] [--window-manager]\n"
                      "       %s vst2 <module> [cycles] [--window-manager] --close-with-editor-open\n"
                      "       %s vst2 <module> [cycles] [--window-manager] --close-while-editing=<x>,<y>,<w>,<h>\n"
                      "       %s vst2 <module> [cycles] [--window-manager] --type-into=<x>,<y>,<w>,<h> --text=<number> --parameter=<name>\n",
                      argv[0], argv[0], argv[0], argv[0]);
        return 64;
    }
    int cycles = 3;
    Vst2Options vst2;
    bool windowManager = false;
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&arg] { return arg.substr (arg.find ('=') + 1); };
        if (arg.rfind ("--", 0) != 0)
            cycles = std::max (1, std::atoi (argv[i]));
        else if (arg == "--window-goes-first")
            windowGoesFirst = true;
        else if (arg == "--window-manager")
            windowManager = true;
        else if (arg == "--close-with-editor-open")
            vst2.closeWithEditorOpen = true;
        else if (arg.rfind ("--close-while-editing=", 0) == 0 && readBox (value().c_str(), vst2))
            vst2.closeWhileEditing = true;
        else if (arg.rfind ("--type-into=", 0) == 0 && readBox (value().c_str(), vst2))
            continue;
        else if (arg.rfind ("--text=", 0) == 0)
            vst2.typed = value();
        else if (arg.rfind ("--parameter=", 0) == 0)
            vst2.parameter = value();
        else
        {
            std::fprintf (stderr, "unknown or malformed option %s\n", argv[i]);
            return 64;
        }
    }
    if (! vst2.typed.empty() && (vst2.boxWidth <= 0 || vst2.parameter.empty()))
    {
        std::fprintf (stderr, "--text needs --type-into and --parameter\n");
        return 64;
    }
    if (windowManager)
        waitForWindowManager();
    const std::string format = argv[1];
    if (format == "vst2")
        return runVst2 (argv[2], cycles, vst2);
    if (format == "vst3")
        return runVst3 (argv[2], cycles);
    std::fprintf (stderr, "unknown format %s\n", argv[1]);
    return 64;
}
