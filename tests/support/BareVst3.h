// The VST3 side of the test hosts built on no framework (BareEditorHost,
// Vst3RunLoopHost, SymbolClashHost): the interfaces' identifiers, the host's
// own objects every one of them hands the plug-in, and the module loaded
// from its bundle through its own entry points.
//
// It defines the identifiers (IIDs) of the interfaces these hosts use:
// include it from exactly one source file of a program (each of these hosts
// is one), which is linked with the interfaces' funknown.cpp and
// coreiids.cpp. They are data of the program's own, not exported.
#pragma once

#include "BareHostCommon.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>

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
DEF_CLASS_IID (IAudioProcessor)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IComponentHandler)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IEventList)
}
}

// The host's own objects live as long as the host: no counting.
#define BARE_VST3_NO_REFCOUNT                                   \
    uint32 PLUGIN_API addRef() override { return 1; }          \
    uint32 PLUGIN_API release() override { return 1; }

namespace barehost
{
using namespace Steinberg;

// The object's <Interface>, or nullptr when it has none.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// queryInterface of a host's object of one line of descent: itself for
// FUnknown and each of <Interfaces>, nothing for any other.
template <typename... Interfaces>
tresult queryOwn (FUnknown* self, const TUID iid, void** obj)
{
    const bool known = (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || ... || FUnknownPrivate::iidEqual (iid, Interfaces::iid));
    *obj = known ? self : nullptr;
    return known ? kResultOk : kNoInterface;
}

// queryInterface of a view's frame that is also the view's run loop.
inline tresult queryFrameAndRunLoop (IPlugFrame* frame, Linux::IRunLoop* runLoop, const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        *obj = frame;
    else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        *obj = runLoop;
    else
        *obj = nullptr;
    return *obj != nullptr ? kResultOk : kNoInterface;
}

// resizeView of a view's frame: the host's window (anything with
// resize (width, height)) takes the new size, then the view.
template <typename HostWindow>
tresult resizeHostWindow (HostWindow& window, IPlugView* view, ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    window.resize (newSize->getWidth(), newSize->getHeight());
    if (view != nullptr)
        view->onSize (newSize);
    return kResultOk;
}

// The view put into the host's window (anything with resize (width,
// height) and its X window as window): its frame given, the window sized to
// the view, the view attached to it; exit code 3 when it is not.
template <typename HostWindow>
void attachView (IPlugView& view, IPlugFrame& frame, HostWindow& window)
{
    view.setFrame (&frame);
    ViewRect rect {};
    if (view.getSize (&rect) == kResultOk)
        window.resize (rect.getWidth(), rect.getHeight());
    if (view.attached (reinterpret_cast<void*> (window.window), kPlatformTypeX11EmbedWindowID) != kResultOk)
        fail (3, "the view was not attached");
}

// The host application, under the host's name; it makes nothing for the
// plug-in.
struct HostApplication final : public Vst::IHostApplication
{
    explicit HostApplication (const char* nameIn) : hostName (nameIn) {}

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        for (size_t i = 0; i <= std::strlen (hostName); ++i)
            name[i] = (Vst::TChar) hostName[i];
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        return queryOwn<Vst::IHostApplication> (this, iid, obj);
    }
    BARE_VST3_NO_REFCOUNT

    const char* const hostName;
};

// The controller's handler: takes every edit, and counts the restarts that
// say parameter values changed (a restore of the component's state does).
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
        return queryOwn<Vst::IComponentHandler> (this, iid, obj);
    }
    BARE_VST3_NO_REFCOUNT

    std::atomic<int> valuesChanged { 0 };
};

// The bundle's binary for this program's architecture.
inline std::string vst3BinaryPath (const std::string& bundle)
{
    return bundle + "/Contents/" +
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
}

// The module of a VST3 bundle, loaded with a plain dlopen (RTLD_NOW |
// RTLD_LOCAL), told through ModuleEntry, and its factory with the first of
// its classes that is an audio module. Anything missing ends the host with
// exit code 3.
struct Vst3Module
{
    // Whether the module must have ModuleEntry and ModuleExit (the
    // interface's Linux entry points), or is told through them only if it
    // has them.
    enum class EntryAndExit { ifPresent, required };

    explicit Vst3Module (const std::string& bundle, EntryAndExit entryAndExit = EntryAndExit::ifPresent)
        : handle (loadModule (vst3BinaryPath (bundle)))
    {
        auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        if (entryAndExit == EntryAndExit::required
            && (moduleEntry == nullptr || dlsym (handle, "ModuleExit") == nullptr || getFactory == nullptr))
            fail (3, "the module lacks ModuleEntry, ModuleExit or GetPluginFactory");
        if (moduleEntry != nullptr && ! moduleEntry (handle))
            fail (3, "ModuleEntry refused");
        if (getFactory == nullptr)
            fail (3, "the module has no GetPluginFactory");
        factory = getFactory();
        if (factory == nullptr)
            fail (3, "no factory");

        bool found = false;
        for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                found = true;
            }
        }
        if (! found)
            fail (3, "the factory has no audio module class");
    }

    // The factory released, the module told (ModuleExit) and unloaded.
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
} // namespace barehost
