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
#include "BareVst3.h"
#include "BareX11.h"

#include "pluginterfaces/base/ibstream.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace barehost;

// Waits (at most the step's limit) until done() says so, calling between()
// between looks.
void waitFor (const std::function<bool()>& done, const std::string& what, const std::function<void()>& between)
{
    if (! waitUntil (done, stepLimitMs, between))
        fail (2, "not within the limit: " + what);
}

//==============================================================================
// The host's top-level window, into which an editor is put, and what the
// host knows of the windows put into it (through its structure events; it
// asks nothing about another program's windows).
struct HostWindow
{
    HostWindow()
    {
        display = openDisplay();
        window = createHostWindow (display, 400, 300, SubstructureNotifyMask | StructureNotifyMask, "vst3 run-loop host");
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
        return showsOtherThanBackground (display, window, width / 4, height / 4, (unsigned) width / 2, (unsigned) height / 2);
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
        return resizeHostWindow (host, view, newSize);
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
        return queryFrameAndRunLoop (this, this, iid, obj);
    }
    BARE_VST3_NO_REFCOUNT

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
        return queryOwn<IBStream> (this, iid, obj);
    }
    BARE_VST3_NO_REFCOUNT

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
        attachView (*view, frame, window);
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

void runPlain (Vst3Module& module, HostApplication& application, HostWindow& window, Instances& instances)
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

void runTwoThreads (Vst3Module& module, HostApplication& application, HostWindow& window, Instances& instances,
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

    HostApplication application ("vst3 run-loop host");
    HostWindow window;
    Instances instances;
    Vst3Module module (argv[1]);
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
