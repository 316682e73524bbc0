// A VST3 host built on no toolkit (plain C++, plain Xlib with its default
// error handler) that runs the plug-in's run-loop handler from two threads,
// as some hosts do: its main thread, which makes every other call, and a
// runner thread of its own, which it stops before it releases the plug-in.
//
//   vst3-run-loop-host <bundle.vst3> <case>
//
// Cases:
//   plain          one instance, and only the main thread: its view
//                  attached, shown, removed and released.
//   removed        two instances, the runner on; the first one's view
//                  attached and shown, then removed (the frame cleared first,
//                  as some hosts do); with the runner stopped, a restore of
//                  the first component from a thread of the host's reaches
//                  the host (the plug-in's work on its message thread still
//                  happens), then everything is released.
//   hidden         two instances, the runner on; the first one's view
//                  attached and shown, then only its window hidden: the view
//                  is released still attached, as some hosts do.
//   hidden-second  the same with the second instance's view.
//
// With two instances both views are made when the instances are (some
// hosts ask for the view at once to know whether there is one), and the
// runner is the last thread to run the handler before the host stops it.
// Everything is released on the main thread, the last instance first, and
// the module unloaded. Each step is told on standard output; "done" ends a
// run in which all happened. The run loops answer every descriptor as ready
// (as a host that watches for writing too), so every turn calls the
// handler.
//
// Exit codes: 0 done; 2 a step did not happen within its limit; 3 the module
// could not be loaded or did not answer as a module does; 4 the plug-in
// called a run loop whose view's host had gone. A host that hangs is ended
// by whoever runs it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
namespace Linux
{
DEF_CLASS_IID (IRunLoop)
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
}
namespace Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IComponentHandler)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IConnectionPoint)
}
}

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

constexpr int stepLimitMs = 30000;
constexpr unsigned long background = 0x123456;   // no editor paints this exact colour everywhere

[[noreturn]] void fail (int code, const std::string& why)
{
    std::printf ("failed: %s\n", why.c_str());
    std::fflush (stdout);
    std::_Exit (code);
}

void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

// Waits (at most the step's limit) until done() says so, calling between()
// between looks.
void waitFor (const std::function<bool()>& done, const std::string& what, const std::function<void()>& between)
{
    const auto limit = Clock::now() + std::chrono::milliseconds (stepLimitMs);
    while (! done())
    {
        if (Clock::now() > limit)
            fail (2, "not within the limit: " + what);
        between();
    }
}

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// The host's own objects live as long as the host: no counting.
#define RUN_LOOP_HOST_NO_REFCOUNT                               \
    uint32 PLUGIN_API addRef() override { return 1; }          \
    uint32 PLUGIN_API release() override { return 1; }

//==============================================================================
// The host's top-level window, into which an editor is put, and what the
// host knows of the windows put into it (through its structure events; it
// asks nothing about another program's windows).
struct HostWindow
{
    HostWindow()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            fail (3, "no display");
        const int screen = DefaultScreen (display);
        XSetWindowAttributes attributes {};
        attributes.background_pixel = background;
        attributes.event_mask = SubstructureNotifyMask | StructureNotifyMask;
        window = XCreateWindow (display, RootWindow (display, screen), 0, 0, 400, 300, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName (display, window, "vst3 run-loop host");
    }

    ~HostWindow()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    void show()
    {
        XMapWindow (display, window);
        XSync (display, False);
        waitFor ([this] { return mapped; }, "the host's window is mapped", [this] { pump(); });
    }

    void hide()
    {
        XUnmapWindow (display, window);
        XSync (display, False);
        waitFor ([this] { return ! mapped; }, "the host's window is hidden", [this] { pump(); });
    }

    void resize (int w, int h)
    {
        if (w > 0 && h > 0)
        {
            width = w;
            height = h;
            XResizeWindow (display, window, (unsigned) w, (unsigned) h);
            XFlush (display);
        }
    }

    // The host's own events, waiting for them a little.
    void pump()
    {
        pollfd p { ConnectionNumber (display), POLLIN, 0 };
        poll (&p, 1, 5);
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            if (e.type == MapNotify && e.xmap.window == window)
                mapped = true;
            else if (e.type == UnmapNotify && e.xunmap.window == window)
                mapped = false;
            else if (e.type == MapNotify && e.xmap.event == window)
                childMapped = true;
            else if (e.type == UnmapNotify && e.xunmap.event == window)
                childMapped = false;
            else if (e.type == DestroyNotify && e.xdestroywindow.event == window)
                childMapped = false;
        }
    }

    // Whether something other than the host's background shows in the
    // middle of its window (the editor's window, painted).
    bool painted()
    {
        XImage* image = XGetImage (display, window, width / 4, height / 4, (unsigned) width / 2, (unsigned) height / 2,
                                   AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool other = false;
        for (int y = 0; y < image->height && ! other; y += 4)
            for (int x = 0; x < image->width && ! other; x += 4)
                other = (XGetPixel (image, x, y) & 0xffffff) != background;
        XDestroyImage (image);
        return other;
    }

    Display* display = nullptr;
    Window window = 0;
    int width = 400, height = 300;
    bool mapped = false, childMapped = false;
};

//==============================================================================
// Which of the host's threads called the plug-in's run-loop handler last,
// and how often the runner has.
enum class Caller { none, mainThread, runner };
std::atomic<Caller> lastCaller { Caller::none };
std::atomic<long> runnerCalls { 0 };
thread_local bool onRunner = false;

// A view's frame and run loop; each instance has its own, as each of a
// host's plug-in slots does. It watches every descriptor the plug-in gives
// it and answers each as ready on every turn (a host that watches for
// writing as well as reading). Once its instance is released the run loop is
// closed: the plug-in must not call it again.
struct Frame final : public IPlugFrame, public Linux::IRunLoop
{
    explicit Frame (HostWindow& h) : host (h) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        checkOpen ("resizeView");
        if (newSize == nullptr)
            return kInvalidArgument;
        host.resize (newSize->getWidth(), newSize->getHeight());
        if (view != nullptr)
            view->onSize (newSize);
        return kResultOk;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        checkOpen ("registerEventHandler");
        if (handler == nullptr)
            return kInvalidArgument;
        const std::lock_guard<std::recursive_mutex> lock { mutex };
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        checkOpen ("unregisterEventHandler");
        const std::lock_guard<std::recursive_mutex> lock { mutex };
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override
    {
        checkOpen ("registerTimer");
        return kNotImplemented;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override
    {
        checkOpen ("unregisterTimer");
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        checkOpen ("queryInterface");
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    RUN_LOOP_HOST_NO_REFCOUNT

    // One turn on the calling thread: the handler called for every watched
    // descriptor (a handler may register or unregister others meanwhile).
    void turn()
    {
        std::vector<Watched> watched;
        {
            const std::lock_guard<std::recursive_mutex> lock { mutex };
            watched = handlers;
        }
        for (const auto& w : watched)
        {
            if (! stillWatched (w))
                continue;
            w.handler->onFDIsSet (w.fd);
            lastCaller = onRunner ? Caller::runner : Caller::mainThread;
            if (onRunner)
                ++runnerCalls;
        }
    }

    bool watching()
    {
        const std::lock_guard<std::recursive_mutex> lock { mutex };
        return ! handlers.empty();
    }

    void close()
    {
        const std::lock_guard<std::recursive_mutex> lock { mutex };
        handlers.clear();
        closed = true;
    }

    struct Watched
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    bool stillWatched (const Watched& w)
    {
        const std::lock_guard<std::recursive_mutex> lock { mutex };
        return std::any_of (handlers.begin(), handlers.end(), [&] (const auto& h) { return h.handler == w.handler && h.fd == w.fd; });
    }

    void checkOpen (const char* call)
    {
        if (closed)
            fail (4, std::string ("the plug-in called ") + call + " on a run loop whose host had gone");
    }

    HostWindow& host;
    std::recursive_mutex mutex;
    std::vector<Watched> handlers;
    std::atomic<bool> closed { false };
};

//==============================================================================
struct HostApplication final : public Vst::IHostApplication
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "vst3 run-loop host";
        for (size_t i = 0; i <= std::strlen (text); ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        const bool known = FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid);
        *obj = known ? this : nullptr;
        return known ? kResultOk : kNoInterface;
    }
    RUN_LOOP_HOST_NO_REFCOUNT
};

struct ComponentHandler final : public Vst::IComponentHandler
{
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            ++valuesChanged;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        const bool known = FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid);
        *obj = known ? this : nullptr;
        return known ? kResultOk : kNoInterface;
    }
    RUN_LOOP_HOST_NO_REFCOUNT

    std::atomic<int> valuesChanged { 0 };
};

// A stream in memory, for a component's state.
struct MemoryStream final : public IBStream
{
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (size_t) std::max<int64> (0, std::min<int64> (numBytes, (int64) bytes.size() - position));
        std::memcpy (buffer, bytes.data() + position, n);
        position += (int64) n;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        bytes.resize (std::max (bytes.size(), (size_t) (position + numBytes)));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        if (base + pos < 0 || base + pos > (int64) bytes.size())
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        const bool known = FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid);
        *obj = known ? this : nullptr;
        return known ? kResultOk : kNoInterface;
    }
    RUN_LOOP_HOST_NO_REFCOUNT

    std::vector<char> bytes;
    int64 position = 0;
};

//==============================================================================
// One plug-in slot: the component, its controller (connected to it, with the
// host's handler), the view, and the frame with its run loop.
struct Instance
{
    Instance (IPluginFactory& factory, const TUID classId, HostApplication& application, HostWindow& window)
        : frame (window)
    {
        if (factory.createInstance (classId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk
            || component == nullptr)
            fail (3, "no component");
        component->initialize (&application);
        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr)
            fail (3, "no edit controller");
        controller->initialize (&application);
        controller->setComponentHandler (&handler);
        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            fail (3, "no connection points");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    void createView()
    {
        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            fail (3, "no view that takes an X window");
    }

    void attach (HostWindow& window)
    {
        if (view == nullptr)
            createView();
        view->setFrame (&frame);
        ViewRect rect {};
        if (view->getSize (&rect) == kResultOk)
            window.resize (rect.getWidth(), rect.getHeight());
        if (view->attached (reinterpret_cast<void*> (window.window), kPlatformTypeX11EmbedWindowID) != kResultOk)
            fail (3, "the view was not attached");
    }

    // Released on the calling thread, the view first (still attached if the
    // host never removed it), then the controller and the component; the run
    // loop is closed after.
    void release()
    {
        if (view != nullptr)
            view->release();
        view = nullptr;
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
        frame.close();
    }

    Frame frame;
    ComponentHandler handler;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    IPlugView* view = nullptr;
};

// The host's runner: turns every instance's run loop, over and over, until
// stopped.
struct Runner
{
    explicit Runner (std::vector<std::unique_ptr<Instance>>& all)
        : thread ([this, &all]
                  {
                      onRunner = true;
                      while (! stopping)
                      {
                          for (auto& instance : all)
                              instance->frame.turn();
                          std::this_thread::sleep_for (std::chrono::milliseconds (5));
                      }
                  })
    {
    }

    void stop()
    {
        stopping = true;
        thread.join();
    }

    std::atomic<bool> stopping { false };
    std::thread thread;
};

//==============================================================================
struct Module
{
    explicit Module (const std::string& bundle)
    {
        const std::string path = bundle + "/Contents/" +
                               #if defined(__x86_64__)
                                 "x86_64-linux"
                               #elif defined(__i386__)
                                 "i386-linux"
                               #elif defined(__aarch64__)
                                 "aarch64-linux"
                               #else
                                 "unknown-linux"
                               #endif
                                 + "/Melvane.so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            fail (3, std::string ("cannot load the module: ") + dlerror());
        if (auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
            if (! moduleEntry (handle))
                fail (3, "ModuleEntry refused");
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            fail (3, "no factory");
        bool found = false;
        for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                found = true;
            }
        }
        if (! found)
            fail (3, "the factory has no audio module class");
    }

    // The factory released, the module told and unloaded.
    void unload()
    {
        factory->release();
        if (auto* moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            moduleExit();
        if (dlclose (handle) != 0)
            fail (3, std::string ("cannot unload the module: ") + dlerror());
    }

    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID classId {};
};

// The view attached to the host's window and shown, until the editor's
// window is mapped into it and painted; the threads that run the loop do so
// meanwhile (the main thread through turnOnMain).
void showView (Instance& instance, HostWindow& window, const std::function<void()>& turnOnMain)
{
    instance.attach (window);
    window.show();
    turnOnMain();
    waitFor ([&] { return window.childMapped; }, "the editor's window is mapped", [&] { window.pump(); turnOnMain(); });
    waitFor ([&] { return window.painted(); }, "the editor is painted", [&] { window.pump(); turnOnMain(); });
    say ("shown");
}

// Instances (with their frames, which the plug-in must not call once
// released) stay until the host ends.
using Instances = std::vector<std::unique_ptr<Instance>>;

void runPlain (Module& module, HostApplication& application, HostWindow& window, Instances& instances)
{
    instances.push_back (std::make_unique<Instance> (*module.factory, module.classId, application, window));
    Instance& instance = *instances.back();
    showView (instance, window, [&] { instance.frame.turn(); });
    instance.view->removed();
    instance.view->setFrame (nullptr);
    say ("removed");
    instance.release();
    say ("released");
}

enum class Ending { removed, hidden };

void runTwoThreads (Module& module, HostApplication& application, HostWindow& window, Instances& instances,
                    Ending ending, size_t shown)
{
    for (int i = 0; i < 2; ++i)
    {
        instances.push_back (std::make_unique<Instance> (*module.factory, module.classId, application, window));
        instances.back()->createView();
    }
    say ("two instances");

    Runner runner (instances);
    Instance& editorInstance = *instances[shown];
    showView (editorInstance, window, [&] { editorInstance.frame.turn(); });

    // The runner runs the handler last before the editor goes.
    waitFor ([&] { return lastCaller == Caller::runner; }, "the runner runs the handler", [&] { window.pump(); });

    if (ending == Ending::removed)
    {
        editorInstance.view->setFrame (nullptr);
        editorInstance.view->removed();
        say ("removed");
    }
    else
    {
        window.hide();
        say ("hidden");
    }
    // A thread of the host's that restores the first component once the
    // runner has stopped. It starts while the runner runs, so that it can
    // never be taken for the runner (a thread that ended leaves its
    // identity to the next one made).
    MemoryStream state;
    std::atomic<bool> restoreNow { false };
    std::thread restorer;
    if (ending == Ending::removed)
    {
        if (editorInstance.component->getState (&state) != kResultOk || state.bytes.empty())
            fail (3, "no state");
        restorer = std::thread ([&]
                                {
                                    while (! restoreNow)
                                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                    state.seek (0, IBStream::kIBSeekSet, nullptr);
                                    if (editorInstance.component->setState (&state) != kResultOk)
                                        fail (3, "the state was not taken");
                                });
    }

    const long callsBefore = runnerCalls;
    waitFor ([&] { return runnerCalls > callsBefore + 2 || ! editorInstance.frame.watching(); },
             "the runner turns again", [&] { window.pump(); });
    runner.stop();
    say ("runner stopped");

    if (ending == Ending::removed)
    {
        // The plug-in's work on its message thread still happens, though no
        // host thread runs the handler any more: the restore reaches the
        // host through it.
        const int before = editorInstance.handler.valuesChanged;
        restoreNow = true;
        restorer.join();
        waitFor ([&] { return editorInstance.handler.valuesChanged > before; }, "the restore reaches the host",
                 [&] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); });
        say ("restore reached the host");
    }

    for (size_t i = instances.size(); i-- > 0;)
    {
        instances[i]->release();
        say ("released " + std::to_string (i + 1));
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <bundle.vst3> plain|removed|hidden|hidden-second\n", argv[0]);
        return 64;
    }
    const std::string which = argv[2];
    if (which != "plain" && which != "removed" && which != "hidden" && which != "hidden-second")
    {
        std::fprintf (stderr, "unknown case %s\n", argv[2]);
        return 64;
    }

    HostApplication application;
    HostWindow window;
    Instances instances;
    Module module (argv[1]);
    if (which == "plain")
        runPlain (module, application, window, instances);
    else
        runTwoThreads (module, application, window, instances, which == "removed" ? Ending::removed : Ending::hidden,
                       which == "hidden-second" ? 1 : 0);
    module.unload();
    say ("unloaded");
    say ("done");
    return 0;
}
