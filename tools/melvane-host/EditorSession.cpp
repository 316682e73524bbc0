// The test host's editor command: opens the plug-in's editor in a real
// desktop window, as a host does, takes a picture of the window from the
// display, clicks into it through the display's test extension, and opens
// and closes it repeatedly while another thread renders audio and automates
// a parameter.
#include "HostCommands.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <cstring>
#include <thread>

namespace host
{
namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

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
        if (clickTurn == nullptr)
        {
            const juce::String displayName (DisplayString (display));
            clickTurn = std::make_unique<juce::InterProcessLock> ("melvane-host-click-"
                                                                  + juce::String::toHexString (displayName.hashCode()));
        }
        auto& oneClickAtATime = *clickTurn;
        // A host held by its plug-in keeps the lock until it is killed:
        // click anyway after a while. (Taken again by a host that kept its
        // turn, the lock counts the entries.)
        const bool locked = oneClickAtATime.enter (30000);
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

    // Lets other hosts click again after click (..., true).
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
        if (display == nullptr)
            return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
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
        return fail ("usage: editor <module> <out.png> [--view=N] [--sample-rate=R] [--click=x,y[;x,y...]] [--cycles=N] [--window-at=x,y]");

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
