// Loading a module through its own entry points, as the bare hosts (burst,
// bypass, param-text, controller-restore) do, not through the framework's
// hosting. What each host then does with the module (its host callback,
// event lists, component handler) stays with that host.
#pragma once

#include <juce_core/juce_core.h>

#include "pluginterfaces/vst2.x/aeffectx.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

namespace host::bare
{
// VST2: the module at path opened and its VSTPluginMain called with the
// host's callback. The module stays loaded for the rest of the process.
// On failure, null and error set (the loader's message, or "no VST2 entry
// point in <path>").
AEffect* openVst2 (const juce::String& path, audioMasterCallback callback, juce::String& error);

// The map-point targets (degrees 0..11) in the plug-in's own state (a VST2
// chunk, a VST3 component's state): an array of twelve numbers, fewer where
// the state names fewer, none where it is no state of the plug-in.
juce::var mapPointTargets (const void* state, size_t size);

// VST3: a bundle's 64-bit module loaded, ModuleEntry called and its factory
// taken; the factory is released on destruction (the module stays loaded).
struct Vst3Module
{
    Steinberg::IPluginFactory* factory = nullptr;

    Vst3Module() = default;
    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;
    ~Vst3Module();

    // On failure, error set (the loader's message, or "no VST3 factory in
    // <bundle>").
    bool load (const juce::String& bundle, juce::String& error);

    // The first class of the audio-effect category, if any.
    bool findAudioClass (Steinberg::TUID classId) const;
};

// An instance of a module's audio-effect component, with what a host asks of
// it: its audio processor, its edit controller (with the host's component
// handler, if given) and their connection. On destruction everything held is
// released in order: the connection undone, the controller (its handler
// cleared first) and then the processor and the component.
struct Vst3Instance
{
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;

    Vst3Instance() = default;
    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;
    ~Vst3Instance();

    // A component of that class made and initialised; false if none was made.
    bool createComponent (Steinberg::IPluginFactory& factory, const Steinberg::TUID classId);

    // A component of the first audio-effect class that makes one, initialised.
    bool createAnyAudioComponent (Steinberg::IPluginFactory& factory);

    // The component's audio processor; false if it is none.
    bool queryProcessor();

    enum class Controller { made, noneNamed, notMade };

    // The controller the component names, made and initialised, then given
    // the handler (if any).
    Controller createController (Steinberg::IPluginFactory& factory, Steinberg::Vst::IComponentHandler* handler = nullptr);

    // Processing started as the bare hosts do: stereo audio in and out, the
    // event buses on, real-time 32-bit processing of blocks up to that size
    // at that rate, the component active and processing.
    void startProcessing (Steinberg::int32 maxBlockSize, double sampleRate);

    // Processing stopped and the component inactive.
    void stopProcessing();

    // The component's and the controller's connection points, connected to
    // each other if both are; false if either is none.
    bool connect();

private:
    bool handlerSet = false;
};
} // namespace host::bare
