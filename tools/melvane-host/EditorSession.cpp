// The test host's editor command: opens the plug-in's editor in a real
// desktop window, as a host does, takes a picture of the window from the
// display, clicks into it as the display sends a user's click, plays a
// user's input (pointer, buttons, keys) through the display's test
// extension, and opens and closes it repeatedly while another thread renders
// audio and automates a parameter.
#include "HostCommands.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

namespace host
{
namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The display's test extension, from its client library loaded when first
// asked for (the host needs it for input steps only; where the library is
// missing, the steps are refused with its name and its package's).
struct TestExtension
{
    static const TestExtension& get()
    {
        static const TestExtension extension;
        return extension;
    }

    bool loaded() const
    {
        return query != nullptr && motion != nullptr && button != nullptr && key != nullptr;
    }

    decltype (&::XTestQueryExtension) query = nullptr;
    decltype (&::XTestFakeMotionEvent) motion = nullptr;
    decltype (&::XTestFakeButtonEvent) button = nullptr;
    decltype (&::XTestFakeKeyEvent) key = nullptr;
    // Why the library or one of its functions could not be loaded (empty
    // once loaded), naming the library and the Debian package holding it.
    juce::String problem;

private:
    static constexpr const char* libraryName = "libXtst.so.6";
    static constexpr const char* package = sizeof (void*) == 4 ? "libxtst6:i386" : "libxtst6";

    TestExtension()
    {
        auto* library = dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            const char* why = dlerror();
            problem = juce::String ("cannot load the display's test extension library ") + libraryName + " ("
                      + (why != nullptr ? why : "no reason given") + "): install the package " + package;
            return;
        }
        query = reinterpret_cast<decltype (query)> (dlsym (library, "XTestQueryExtension"));
        motion = reinterpret_cast<decltype (motion)> (dlsym (library, "XTestFakeMotionEvent"));
        button = reinterpret_cast<decltype (button)> (dlsym (library, "XTestFakeButtonEvent"));
        key = reinterpret_cast<decltype (key)> (dlsym (library, "XTestFakeKeyEvent"));
        if (! loaded())
            problem = juce::String (libraryName) + " lacks the test extension's functions (package " + package + ")";
    }
};

// A top-level window holding the editor; it follows the editor's size.
class HostWindow : public juce::Component
{
public:
    HostWindow (juce::AudioProcessorEditor& editorIn, juce::Point<int> position) : editor (editorIn)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        setTopLeftPosition (position);
        addToDesktop (0);
        setVisible (true);
        toFront (false);
    }

    ~HostWindow() override
    {
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor)
            setSize (editor.getWidth(), editor.getHeight());
    }

    unsigned long getWindowId() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

private:
    juce::AudioProcessorEditor& editor;
};

// A connection of our own to the display the framework draws on.
struct Display
{
    Display() : display (XOpenDisplay (nullptr)) {}
    ~Display()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // What the display shows of the window (its child windows included).
    juce::Image capture (unsigned long window, int width, int height) const
    {
        if (display == nullptr || window == 0 || width <= 0 || height <= 0)
            return {};
        XSync (display, False);
        auto* ximage = XGetImage (display, (Window) window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (ximage == nullptr)
            return {};
        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel (ximage, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                      (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (ximage);
        return image;
    }

    // A left click at a point of the window, sent to the innermost window
    // under that point (the plug-in's own window inside the host's) as the
    // display sends a user's click. The shared pointer is moved to the
    // point first: the framework asks the display where the pointer really
    // is when a button's focus changes during the click (another program on
    // the display may take the focus), and a button that finds the pointer
    // elsewhere drops the click. Hosts on the same display click one at a
    // time, so no other click moves the pointer meanwhile.
    //
    // keepTurn: the turn is kept after the click, until releaseTurn(), so
    // that no other host moves the pointer (and with it the focus) before
    // this one has looked at what the click left up.
    bool click (unsigned long window, int x, int y, bool keepTurn = false) const
    {
        if (display == nullptr || window == 0)
            return false;
        auto& oneClickAtATime = turnLock();
        // A host held by its plug-in keeps the lock until it is killed:
        // click anyway after a while, and say so. (Taken again by a host
        // that kept its turn, the lock counts the entries.)
        const bool locked = enterTurn (oneClickAtATime);
        if (locked && keepTurn && ! turnKept)
        {
            turnKept = true;
            oneClickAtATime.enter (0);
        }
        XSync (display, False);
        Window target = (Window) window;
        int tx = x, ty = y;
        for (;;)
        {
            // The mapped child of target that holds the point, if any.
            Window child = 0, ignored = 0;
            int cx = 0, cy = 0;
            if (! XTranslateCoordinates (display, target, target, tx, ty, &cx, &cy, &child) || child == 0)
                break;
            XTranslateCoordinates (display, target, child, tx, ty, &cx, &cy, &ignored);
            target = child;
            tx = cx;
            ty = cy;
        }
        int rootX = 0, rootY = 0;
        Window ignored = 0;
        XTranslateCoordinates (display, target, DefaultRootWindow (display), tx, ty, &rootX, &rootY, &ignored);
        XWarpPointer (display, 0, DefaultRootWindow (display), 0, 0, 0, 0, rootX, rootY);
        XSync (display, False);
        pump (60);

        const auto send = [&] (int type, unsigned int state, long mask)
        {
            XEvent event {};
            if (type == MotionNotify)
            {
                auto& m = event.xmotion;
                m.type = MotionNotify;
                m.display = display;
                m.window = target;
                m.root = DefaultRootWindow (display);
                m.x = tx;
                m.y = ty;
                m.x_root = rootX;
                m.y_root = rootY;
                m.state = state;
                m.same_screen = True;
            }
            else
            {
                auto& b = event.xbutton;
                b.type = type;
                b.display = display;
                b.window = target;
                b.root = DefaultRootWindow (display);
                b.x = tx;
                b.y = ty;
                b.x_root = rootX;
                b.y_root = rootY;
                b.state = state;
                b.button = Button1;
                b.same_screen = True;
            }
            XSendEvent (display, target, True, mask, &event);
            XSync (display, False);
            pump (60);
        };
        send (MotionNotify, 0, PointerMotionMask);
        send (ButtonPress, 0, ButtonPressMask);
        send (ButtonRelease, Button1Mask, ButtonReleaseMask);
        if (locked)
            oneClickAtATime.exit();
        return true;
    }

    // Takes the turn to give input (see click) until releaseTurn(): a
    // user's input played through the test extension moves the display's
    // one pointer and focus.
    void keepTurn() const
    {
        if (display != nullptr && ! turnKept && enterTurn (turnLock()))
            turnKept = true;
    }

    // Whether the host went on without the turn at some point, after
    // waiting for it in vain.
    bool turnGivenUp() const { return gaveUpTurn; }

    // The point (x, y) of a window on the screen.
    juce::Point<int> rootPosition (unsigned long window, int x, int y) const
    {
        int rootX = x, rootY = y;
        Window ignored = 0;
        if (display != nullptr && window != 0)
            XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), x, y, &rootX, &rootY, &ignored);
        return { rootX, rootY };
    }

    bool hasTestExtension() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        const auto& xtest = TestExtension::get();
        return display != nullptr && xtest.loaded() && xtest.query (display, &event, &error, &major, &minor);
    }

    // A user's input through the test extension: the display delivers it
    // as it delivers a user's, buttons to the window under the pointer and
    // keys to the window with the keyboard focus. Nothing is sent before
    // send(): events queued together arrive together.
    // (Only once hasTestExtension() has said yes.)
    void movePointer (juce::Point<int> root) const
    {
        TestExtension::get().motion (display, -1, root.x, root.y, CurrentTime);
    }
    void button (unsigned int number, bool down) const
    {
        TestExtension::get().button (display, number, down ? True : False, CurrentTime);
    }
    // The key of the keyboard that gives the symbol, with Shift held where
    // the symbol lies on its shifted level; false when the keyboard has no
    // key giving it on either level (without other modifiers).
    bool key (KeySym symbol) const
    {
        const auto code = XKeysymToKeycode (display, symbol);
        const auto shift = XKeysymToKeycode (display, XK_Shift_L);
        if (code == 0)
            return false;
        bool shifted = false;
        if (XkbKeycodeToKeysym (display, code, 0, 0) != symbol)
        {
            if (XkbKeycodeToKeysym (display, code, 0, 1) != symbol || shift == 0)
                return false;
            shifted = true;
        }
        if (shifted)
            TestExtension::get().key (display, shift, True, CurrentTime);
        TestExtension::get().key (display, code, True, CurrentTime);
        TestExtension::get().key (display, code, False, CurrentTime);
        if (shifted)
            TestExtension::get().key (display, shift, False, CurrentTime);
        return true;
    }
    void send() const { XSync (display, False); }

    // Lets other hosts click again after click (..., true) or keepTurn().
    void releaseTurn() const
    {
        if (turnKept && clickTurn != nullptr)
            clickTurn->exit();
        turnKept = false;
    }

    // Whether the keyboard focus of the display is in a window of this
    // process (another program on the display may have taken it).
    bool holdsFocus() const
    {
        const auto focus = inputFocus();
        if (focus == None || focus == PointerRoot)
            return false;
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        for (Window w = focus; w != 0 && w != DefaultRootWindow (display);)
        {
            if (isOwn (w, pidAtom))
                return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (! XQueryTree (display, w, &root, &parent, &children, &n))
                return false;
            if (children != nullptr)
                XFree (children);
            w = parent;
        }
        return false;
    }

    // Whether the window under the pointer (straight below the root) is one
    // of this process's: another program's window may open over this one's
    // at any time.
    bool pointerOverOwnWindow() const
    {
        if (display == nullptr)
            return false;
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        return XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &mask)
               && child != 0 && isOwn (child, XInternAtom (display, "_NET_WM_PID", False));
    }

    // Whether a window of another program on the display has the keyboard
    // focus (none at all, or the root's, is nobody's).
    bool focusElsewhere() const
    {
        const auto focus = inputFocus();
        return focus != None && focus != PointerRoot && focus != DefaultRootWindow (display) && ! holdsFocus();
    }

    // The window with the display's keyboard focus (None without a display).
    Window inputFocus() const
    {
        Window focus = None;
        int revert = 0;
        if (display != nullptr)
            XGetInputFocus (display, &focus, &revert);
        return focus;
    }

    // Windows of the display (below the root, at any depth) that this
    // process made: the framework marks each of its windows with the
    // process id, the module's copy of it too. Windows of other programs on
    // the same display are not counted.
    int countOwnWindows() const
    {
        if (display == nullptr)
            return -1;
        XSync (display, False);
        return countBelow (DefaultRootWindow (display), XInternAtom (display, "_NET_WM_PID", False));
    }

    // The windows of this process that the display shows straight below
    // the root (the host's window, and a window of the plug-in's own beside
    // it, such as a list it opened), each with its place on the screen.
    juce::var describeShownTopLevelWindows() const
    {
        juce::Array<juce::var> shown;
        if (display == nullptr)
            return shown;
        XSync (display, False);
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &n))
            return shown;
        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes attributes {};
            if (! isOwn (children[i], pidAtom) || ! XGetWindowAttributes (display, children[i], &attributes)
                || attributes.map_state != IsViewable)
                continue;
            auto* window = new juce::DynamicObject();
            window->setProperty ("id", juce::String::toHexString ((juce::int64) children[i]));
            window->setProperty ("x", attributes.x);
            window->setProperty ("y", attributes.y);
            window->setProperty ("width", attributes.width);
            window->setProperty ("height", attributes.height);
            shown.add (juce::var (window));
        }
        if (children != nullptr)
            XFree (children);
        return shown;
    }

    ::Display* display;

private:
    mutable std::unique_ptr<juce::InterProcessLock> clickTurn;
    mutable bool turnKept = false;
    mutable bool gaveUpTurn = false;

    // Waits up to 30 s for the turn; says so when it goes on without it.
    bool enterTurn (juce::InterProcessLock& lock) const
    {
        constexpr int limit = 30000;
        if (lock.enter (limit))
            return true;
        gaveUpTurn = true;
        std::cerr << "melvane-host: gave up waiting for the turn to give input on display "
                  << DisplayString (display) << " after " << limit / 1000
                  << " s (another host on the display kept it); going on without it" << std::endl;
        return false;
    }

    juce::InterProcessLock& turnLock() const
    {
        if (clickTurn == nullptr)
        {
            const juce::String displayName (DisplayString (display));
            clickTurn = std::make_unique<juce::InterProcessLock> ("melvane-host-click-"
                                                                  + juce::String::toHexString (displayName.hashCode()));
        }
        return *clickTurn;
    }

    int countBelow (Window w, Atom pidAtom) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (display, w, &root, &parent, &children, &n))
            return 0;
        int total = 0;
        for (unsigned int i = 0; i < n; ++i)
            total += (isOwn (children[i], pidAtom) ? 1 : 0) + countBelow (children[i], pidAtom);
        if (children != nullptr)
            XFree (children);
        return total;
    }

    bool isOwn (Window w, Atom pidAtom) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool own = false;
        if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && format == 32 && count == 1)
            own = (long) *reinterpret_cast<unsigned long*> (data) == (long) getpid();
        if (data != nullptr)
            XFree (data);
        return own;
    }
};

// Where the plug-in's own chunk (the framework's binary XML, which starts
// with "VC2!") lies in what a VST2 host stores around it; -1 when absent.
int findBinaryXml (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    for (size_t i = 0; i + 4 <= block.getSize(); ++i)
        if (std::memcmp (data + i, "VC2!", 4) == 0)
            return (int) i;
    return -1;
}

// The plug-in's state chunk inside what the host stores: the VST3 host keeps
// it base64-encoded in an XML element, the VST2 host inside a bank record.
juce::MemoryBlock unwrapChunk (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
    {
        const int offset = findBinaryXml (hostState);
        if (offset < 0)
            return hostState;
        return juce::MemoryBlock (static_cast<const char*> (hostState.getData()) + offset,
                                  hostState.getSize() - (size_t) offset);
    }
    juce::MemoryBlock component;
    if (auto* child = xml->getChildByName ("IComponent"))
        component.fromBase64Encoding (child->getAllSubText());
    return component;
}

// The host's stored state with the plug-in's chunk replaced. A VST2 bank
// takes a chunk of the same size in place of the old one.
juce::MemoryBlock wrapChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState,
                             const juce::MemoryBlock& chunk)
{
    if (plugin.getPluginDescription().pluginFormatName != "VST3")
    {
        const int offset = findBinaryXml (hostState);
        if (offset < 0 || hostState.getSize() - (size_t) offset < chunk.getSize())
            return chunk;
        auto spliced = hostState;
        spliced.copyFrom (chunk.getData(), offset, chunk.getSize());
        return spliced;
    }
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
}

// The shown view is part of the plug-in's state, not a host parameter: it is
// set by restoring a state that differs only in it.
bool selectView (juce::AudioPluginInstance& plugin, int view, juce::String& error)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto chunk = unwrapChunk (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    auto* element = xml != nullptr ? xml->getChildByName ("SelectedView") : nullptr;
    if (element == nullptr)
    {
        error = "the plug-in's state has no SelectedView";
        return false;
    }
    element->setAttribute ("currentValue", view);
    // Only the view's digit changes, so the chunk keeps its size.
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    const auto wrapped = wrapChunk (plugin, hostState, changed);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    pump (100);
    return true;
}

juce::var describeMapPoints (juce::AudioProcessor& plugin)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < 12; ++i)
        if (auto* p = findParameter (plugin, "MapPoint" + juce::String (i)))
        {
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("value", p->getValue());
            obj->setProperty ("text", p->getText (p->getValue(), 64));
            list.add (juce::var (obj));
        }
    return list;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// What the display shows of the window once the plug-in has drawn what it
// was asked to (a panel it opened, a click's effect): the loop runs until
// two pictures in a row agree, for a few seconds at most. The plug-in's
// events run on this thread meanwhile, so it can only draw while we pump.
juce::Image captureSettled (const Display& display, unsigned long window, int width, int height)
{
    // Three pictures in a row: on a busy machine the plug-in may not get to
    // draw between two of them.
    auto last = display.capture (window, width, height);
    int same = 0;
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < end && same < 2)
    {
        pump (100);
        auto next = display.capture (window, width, height);
        same = sameImage (next, last) ? same + 1 : 0;
        last = std::move (next);
    }
    return last;
}

// What the window shows once a click has had a visible effect: waits until
// the picture differs from the one before the click (a click without a
// visible effect costs the few seconds of the limit), then until it settles.
juce::Image captureAfterChange (const Display& display, unsigned long window, int width, int height,
                                const juce::Image& before)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (! sameImage (display.capture (window, width, height), before))
            break;
        pump (50);
    }
    return captureSettled (display, window, width, height);
}

bool writePng (const juce::Image& image, const juce::String& path)
{
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    out.deleteFile();
    juce::FileOutputStream stream (out);
    return image.isValid() && stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

// What is up once the plug-in has done what a step of input asked for: the
// loop runs until the windows shown and the editor's picture stay the same
// for three looks in a row, for a few seconds at most.
juce::var settleShown (const Display& display, unsigned long window, int width, int height,
                       const std::function<void()>& onEachLook)
{
    auto windows = display.describeShownTopLevelWindows();
    auto picture = display.capture (window, width, height);
    int same = 0;
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < end && same < 2)
    {
        pump (100);
        onEachLook();
        auto nextWindows = display.describeShownTopLevelWindows();
        auto nextPicture = display.capture (window, width, height);
        const bool unchanged = juce::JSON::toString (nextWindows, true) == juce::JSON::toString (windows, true)
                               && sameImage (nextPicture, picture);
        same = unchanged ? same + 1 : 0;
        windows = std::move (nextWindows);
        picture = std::move (nextPicture);
    }
    return windows;
}

// Holds the display's clipboard (both selections) with a text, as another
// program does: from a connection and a thread of its own, so that it
// answers while the plug-in, on the host's thread, waits for the text.
class ClipboardOwner
{
public:
    explicit ClipboardOwner (const juce::String& textIn) : text (textIn.toStdString())
    {
        thread = std::thread ([this] { run(); });
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! ready && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ~ClipboardOwner()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Whether it took the clipboard and no other program took it since.
    bool held() const { return owned && ! lost; }

private:
    void run()
    {
        auto* d = XOpenDisplay (nullptr);
        if (d == nullptr)
        {
            ready = true;
            return;
        }
        const auto window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
        const auto clipboard = XInternAtom (d, "CLIPBOARD", False);
        const auto utf8 = XInternAtom (d, "UTF8_STRING", False);
        const auto targets = XInternAtom (d, "TARGETS", False);
        XSetSelectionOwner (d, clipboard, window, CurrentTime);
        XSetSelectionOwner (d, XA_PRIMARY, window, CurrentTime);
        owned = XGetSelectionOwner (d, clipboard) == window && XGetSelectionOwner (d, XA_PRIMARY) == window;
        XSync (d, False);
        ready = true;

        while (running)
        {
            while (XPending (d) > 0)
            {
                XEvent event {};
                XNextEvent (d, &event);
                if (event.type == SelectionClear)
                    lost = true;
                else if (event.type == SelectionRequest)
                    answer (d, event.xselectionrequest, utf8, targets);
            }
            pollfd p { ConnectionNumber (d), POLLIN, 0 };
            poll (&p, 1, 20);
        }
        XDestroyWindow (d, window);
        XCloseDisplay (d);
    }

    void answer (::Display* d, const XSelectionRequestEvent& request, Atom utf8, Atom targets) const
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = d;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const auto property = request.property != None ? request.property : request.target;
        if (request.target == targets)
        {
            Atom offered[] = { targets, utf8, XA_STRING };
            XChangeProperty (d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*> (offered), 3);
            reply.property = property;
        }
        else if (request.target == utf8 || request.target == XA_STRING)
        {
            XChangeProperty (d, request.requestor, property, request.target, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());
            reply.property = property;
        }
        XEvent event {};
        event.xselection = reply;
        XSendEvent (d, request.requestor, False, NoEventMask, &event);
        XFlush (d);
    }

    const std::string text;
    std::atomic<bool> running { true }, ready { false }, owned { false }, lost { false };
    std::thread thread;
};

// A user's input, step by step ("kind:argument", see runEditorSession),
// through the display's test extension. Each step waits until what it
// changed has settled; the windows then shown are recorded. Meanwhile the
// keyboard focus is looked at again and again, and the window under the
// pointer whenever a button goes down or up: interfered is set when a window
// of another program had the focus at one of the looks, or was under the
// pointer. Returns why the steps stopped, empty when every step was played.
juce::String playSteps (const Display& display, const juce::Component& window, const juce::StringArray& steps,
                        const juce::String& picturePrefix, juce::Array<juce::var>& record, bool& interfered)
{
    const auto windowId = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    const auto lookAtFocus = [&]
    {
        if (display.focusElsewhere())
            interfered = true;
    };
    const auto lookUnderPointer = [&]
    {
        if (! display.pointerOverOwnWindow())
            interfered = true;
    };
    const auto pump = [&] (int milliseconds)
    {
        host::pump (milliseconds);
        lookAtFocus();
    };
    const auto shown = [&] { return settleShown (display, windowId, window.getWidth(), window.getHeight(), lookAtFocus); };
    const auto idsOf = [] (const juce::var& windows)
    {
        juce::StringArray ids;
        if (auto* list = windows.getArray())
            for (const auto& w : *list)
                ids.add (w["id"].toString());
        return ids;
    };

    auto windows = shown();
    // The window that the step before opened (the one shown after it that
    // was not shown before it).
    juce::var opened;
    for (const auto& step : steps)
    {
        const auto kind = step.upToFirstOccurrenceOf (":", false, false);
        const auto argument = step.fromFirstOccurrenceOf (":", false, false);

        // A point: in the editor's window, or "opened+x,y" in the window
        // that the step before opened.
        juce::Point<int> root;
        if (kind == "click" || kind == "tap" || kind == "double" || kind == "right")
        {
            const bool inOpened = argument.startsWith ("opened+");
            const auto xy = juce::StringArray::fromTokens (inOpened ? argument.substring (7) : argument, ",", "");
            if (xy.size() != 2)
                return "cannot read the point of " + step;
            const juce::Point<int> p (xy[0].getIntValue(), xy[1].getIntValue());
            if (inOpened && ! opened.isObject())
                return "no window opened before " + step;
            root = inOpened ? p + juce::Point<int> ((int) opened["x"], (int) opened["y"])
                            : display.rootPosition (windowId, p.x, p.y);
            display.movePointer (root);
            display.send();
            pump (60);
        }

        if (kind == "click" || kind == "right")
        {
            // Pressed and released apart, as a slow click.
            const unsigned int number = kind == "right" ? Button3 : Button1;
            lookUnderPointer();
            display.button (number, true);
            display.send();
            pump (60);
            lookUnderPointer();
            display.button (number, false);
            display.send();
            pump (60);
        }
        else if (kind == "tap")
        {
            // Pressed and released back to back: both arrive together, as
            // from a quick click or a tap on a touchpad.
            lookUnderPointer();
            display.button (Button1, true);
            display.button (Button1, false);
            display.send();
            pump (60);
        }
        else if (kind == "double")
        {
            // Two quick clicks, all four button events sent together: one
            // double-click, whatever the time the display takes to settle.
            lookUnderPointer();
            for (int i = 0; i < 2; ++i)
            {
                display.button (Button1, true);
                display.button (Button1, false);
            }
            display.send();
            pump (60);
        }
        else if (kind == "type")
        {
            // Each character by its key: Latin-1 characters are their own
            // symbols, others have the Unicode ones.
            for (const auto c : argument)
            {
                const auto symbol = (KeySym) (c < 0x100 ? (juce::uint32) c : (0x01000000u | (juce::uint32) c));
                if (c < 0x20 || c == 0x7f || ! display.key (symbol))
                    return "cannot type " + juce::String::charToString (c) + " (no key of the display's keyboard gives it)";
                display.send();
                pump (30);
            }
        }
        else if (kind == "key")
        {
            const auto symbol = argument == "return" ? (KeySym) XK_Return
                                : argument == "escape" ? (KeySym) XK_Escape
                                                       : (KeySym) NoSymbol;
            if (symbol == NoSymbol || ! display.key (symbol))
                return "cannot press " + argument;
            display.send();
            pump (30);
        }
        else
        {
            return "unknown step " + step;
        }

        const auto before = idsOf (windows);
        windows = shown();
        opened = juce::var();
        if (auto* list = windows.getArray())
            for (const auto& w : *list)
                if (! before.contains (w["id"].toString()))
                    opened = w;

        auto* entry = new juce::DynamicObject();
        // What the display shows of the window the step opened.
        if (opened.isObject())
        {
            const auto id = (unsigned long) opened["id"].toString().getHexValue64();
            const auto path = picturePrefix + ".step" + juce::String (record.size()) + ".png";
            if (writePng (captureSettled (display, id, (int) opened["width"], (int) opened["height"]), path))
                entry->setProperty ("openedPicture", path);
        }
        entry->setProperty ("step", step);
        entry->setProperty ("windows", windows);
        entry->setProperty ("opened", opened);
        entry->setProperty ("focusHeld", display.holdsFocus());
        lookAtFocus();
        record.add (juce::var (entry));
    }
    return {};
}

// Renders blocks of a quiet tone and moves a parameter on every block, as a
// host playing automation does, until stopped.
class RenderThread
{
public:
    RenderThread (juce::AudioProcessor& p, int blockSizeIn) : processor (p), blockSize (blockSizeIn)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RenderThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int getBlocks() const { return blocks.load(); }

private:
    void run()
    {
        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (juce::jmax (1, channels), blockSize);
        juce::MidiBuffer midi;
        auto* automated = findParameter (processor, "Sensitivity");
        double phase = 0.0;
        while (running)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.1f * (float) std::sin (phase + 0.0626 * i));
            phase += 0.0626 * blockSize;
            if (automated != nullptr)
                automated->setValue ((float) ((blocks.load() % 100) / 99.0));
            midi.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioProcessor& processor;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
} // namespace

int runEditorSession (const Options& options)
{
    if (options.positional.size() < 2)
        return fail ("usage: editor <module> <out.png> [--view=N] [--sample-rate=R] [--click=x,y[;x,y...]] "
                     "[--steps=kind:argument[;...]] [--clipboard=text] [--cycles=N] [--window-at=x,y]");

    const double sampleRate = options.get ("sample-rate", "44100").getDoubleValue();
    const int blockSize = 512;
    juce::String error;
    auto plugin = loadModule (options.positional[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail (error);
    if (! plugin->hasEditor())
        return fail ("the module has no editor");

    Display display;
    if (display.display == nullptr)
        return fail ("no display");
    const int windowsBefore = display.countOwnWindows();

    if (options.has ("view") && ! selectView (*plugin, options.get ("view").getIntValue(), error))
        return fail (error);

    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    pump (100);

    auto* result = new juce::DynamicObject();
    juce::var resultVar (result);

    // Where the window opens on the screen (tests running side by side keep
    // their windows apart).
    // A user's input through the test extension goes to whatever window
    // lies under the pointer: the turn to give input is taken before the
    // window opens and kept until it has closed, so that no other host on
    // the display clicks meanwhile, and hosts that play input at the same
    // place of the screen open their windows there one after the other.
    if (options.has ("steps"))
    {
        if (! TestExtension::get().loaded())
            return fail (TestExtension::get().problem);
        if (! display.hasTestExtension())
            return fail ("the display has no test extension (XTEST)");
        display.keepTurn();
    }

    // --clipboard: the display's clipboard holds the text from before the
    // editor opens until it has closed, for the clicks and the steps alike.
    std::unique_ptr<ClipboardOwner> clipboard;
    if (options.has ("clipboard"))
        clipboard = std::make_unique<ClipboardOwner> (options.get ("clipboard"));

    const auto at = juce::StringArray::fromTokens (options.get ("window-at", "40,40"), ",", "");
    const juce::Point<int> position (at[0].getIntValue(), at[1].getIntValue());

    // Open and close the editor repeatedly while audio runs.
    const int cycles = options.get ("cycles", "0").getIntValue();
    if (cycles > 0)
    {
        RenderThread render (*plugin, blockSize);
        for (int i = 0; i < cycles; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            if (editor == nullptr)
                return fail ("the module created no editor");
            {
                HostWindow window (*editor, position);
                pump (40);
            }
            editor.reset();
            pump (10);
        }
        render.stop();
        result->setProperty ("cycles", cycles);
        result->setProperty ("blocks", render.getBlocks());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("the module created no editor");
    auto window = std::make_unique<HostWindow> (*editor, position);
    pump (400);
    result->setProperty ("windowsOpen", display.countOwnWindows());

    juce::Image clicked;
    if (options.has ("click"))
    {
        result->setProperty ("mapPointsBefore", describeMapPoints (*plugin));
        // One click after the other ("x,y;x,y"), each once the one before
        // has had its visible effect.
        const auto points = juce::StringArray::fromTokens (options.get ("click"), ";", "");
        for (const auto& point : points)
        {
            const auto xy = juce::StringArray::fromTokens (point, ",", "");
            // After the last click the turn is kept until the editor has
            // closed: what the click left up is what closes with it.
            const bool last = &point == &points.getReference (points.size() - 1);
            // The click goes to what the window shows once it has been drawn.
            const auto before = clicked.isValid()
                                    ? clicked
                                    : captureSettled (display, window->getWindowId(), window->getWidth(), window->getHeight());
            // The click returns once the plug-in has handled it: a plug-in
            // that opens a panel shows it and returns without waiting for it.
            if (xy.size() != 2 || ! display.click (window->getWindowId(), xy[0].getIntValue(), xy[1].getIntValue(), last))
                return fail ("cannot click at " + point);
            clicked = captureAfterChange (display, window->getWindowId(), window->getWidth(), window->getHeight(), before);
        }
        result->setProperty ("mapPointsAfter", describeMapPoints (*plugin));
    }

    // A user's input through the display's test extension, step after step
    // ("kind:argument", separated by ";"):
    //   click:x,y   the left button pressed and released apart at (x, y) of
    //               the editor's window ("opened+x,y": of the window that
    //               the step before opened);
    //   tap:x,y     the same with the press and the release back to back;
    //   right:x,y   the right button, pressed and released apart;
    //   double:x,y  a double-click: two quick clicks sent together;
    //   type:text   the text, typed key by key: every character that a key
    //               of the display's keyboard gives, with or without Shift
    //               (on Xvfb's keyboard: the printable ASCII characters);
    //   key:return, key:escape.
    // A picture of each window that a step opened is written beside
    // out.png (out.png.stepN.png, N counted from 0).
    // The host keeps the turn to give input until the editor has closed.
    if (options.has ("steps"))
    {
        juce::Array<juce::var> record;
        bool interfered = false;
        const auto stopped = playSteps (display, *window, juce::StringArray::fromTokens (options.get ("steps"), ";", ""),
                                        options.positional[1], record, interfered);
        result->setProperty ("steps", record);
        // A step that finds nothing to act on (no window opened) ends the
        // steps; the editor still closes normally.
        if (stopped.isNotEmpty())
            result->setProperty ("stepsStopped", stopped);
        // Another program on the display took the focus or lay under the
        // pointer: what the steps did says nothing of the plug-in.
        result->setProperty ("othersInterfered", interfered);
        // What the host shows of each parameter after the steps: "name" is
        // its shown text.
        auto* shown = new juce::DynamicObject();
        for (auto* p : plugin->getParameters())
            if (! p->getName (256).startsWith ("MIDI CC ")) // the VST3 client's hidden controller parameters
                shown->setProperty (p->getName (256), p->getCurrentValueAsText());
        result->setProperty ("parametersAfter", juce::var (shown));
        clicked = captureSettled (display, window->getWindowId(), window->getWidth(), window->getHeight());
    }

    const auto image = clicked.isValid() ? clicked
                                         : captureSettled (display, window->getWindowId(), window->getWidth(), window->getHeight());
    if (! writePng (image, options.positional[1]))
        return fail ("cannot write " + options.positional[1]);

    result->setProperty ("width", editor->getWidth());
    result->setProperty ("height", editor->getHeight());
    // What was up when the editor closed, after the last click.
    result->setProperty ("windowsShownAtClose", display.describeShownTopLevelWindows());
    // A window that loses the focus to another program may close what it
    // showed (a list does): then what was up says nothing of the click.
    result->setProperty ("focusHeldAtClose", display.holdsFocus());
    // Whether the clipboard held --clipboard's text the whole time, and
    // whether the host went on giving input without its turn.
    if (clipboard != nullptr)
        result->setProperty ("clipboardHeld", clipboard->held());
    result->setProperty ("inputTurnGivenUp", display.turnGivenUp());

    window.reset();
    editor.reset();
    pump (50);
    display.releaseTurn();
    plugin->releaseResources();
    plugin.reset();
    pump (50);
    result->setProperty ("windowsBefore", windowsBefore);
    result->setProperty ("windowsAfter", display.countOwnWindows());
    printJson (resultVar);
    return 0;
}
} // namespace host
