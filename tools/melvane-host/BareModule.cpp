/*
 * Loads plug-in modules with dlopen and calls their own entry points: VSTPluginMain for VST2, or
 * ModuleEntry and then GetPluginFactory for VST3. No handle is ever closed, so every module stays
 * loaded. Vst3Module holds the factory. Vst3Instance uses that factory to make a component,
 * queries its processor, makes the controller the component names and cross-connects their
 * connection points; its destructor undoes these in reverse. One of the two create-component calls
 * must come first, because every other Vst3Instance method dereferences component; connect also
 * needs controller, and the processing calls need processor.
 */
#include "BareModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <cstring>
#include <limits>

namespace host::bare
{
using namespace Steinberg;

AEffect* openVst2 (const juce::String& path, audioMasterCallback callback, juce::String& error)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with the loader's
    // message instead of at a later call.
    void* handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    using Entry = AEffect* (*) (audioMasterCallback);
    auto entry = (Entry) dlsym (handle, "VSTPluginMain");
    // An entry point that returns null is reported the same as a missing one.
    AEffect* effect = entry != nullptr ? entry (callback) : nullptr;
    if (effect == nullptr)
        error = "no VST2 entry point in " + path;
    return effect;
}

juce::var mapPointTargets (const void* state, size_t size)
{
    juce::Array<juce::var> targets;
    // The upper bound keeps the cast to int from wrapping. Null, empty or unparsable state yields
    // an empty array.
    if (state != nullptr && size > 0 && size < (size_t) std::numeric_limits<int>::max())
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state, (int) size))
            for (int i = 0; i < 12; ++i)
                if (auto* e = xml->getChildByName ("MapPoint" + juce::String (i)))
                    targets.add (e->getStringAttribute ("currentValue").getIntValue());
    return targets;
}

//==============================================================================
Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();
}

bool Vst3Module::load (const juce::String& bundle, juce::String& error)
{
    // Only this 64-bit Linux binary inside the bundle is tried.
    const auto binary = juce::File (bundle).getChildFile ("Contents/x86_64-linux/Melvane.so");
    void* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return false;
    }
    // ModuleEntry is optional, and its result is ignored.
    if (auto moduleEntry = (bool (*) (void*)) dlsym (handle, "ModuleEntry"))
        moduleEntry (handle);
    auto getFactory = (IPluginFactory* (*)()) dlsym (handle, "GetPluginFactory");
    factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        error = "no VST3 factory in " + bundle;
        return false;
    }
    return true;
}

bool Vst3Module::findAudioClass (TUID classId) const
{
    // Requires a successful load, since factory is dereferenced without a check.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (classId, info.cid, sizeof (TUID));
            return true;
        }
    }
    return false;
}

//==============================================================================
Vst3Instance::~Vst3Instance()
{
    // Each side is disconnected before either is released, so neither point is left holding its
    // peer.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (controller != nullptr)
    {
        // The handler is cleared only if createController set one.
        if (handlerSet)
            controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

bool Vst3Instance::createComponent (IPluginFactory& factory, const TUID classId)
{
    // Success is judged only by component becoming non-null; the tresult is not checked.
    factory.createInstance (classId, Vst::IComponent::iid, (void**) &component);
    if (component == nullptr)
        return false;
    // Initialised with no host context.
    component->initialize (nullptr);
    return true;
}

bool Vst3Instance::createAnyAudioComponent (IPluginFactory& factory)
{
    // A class whose createInstance fails is passed over; the loop stops at the first one that
    // yields a component.
    for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
    }
    if (component == nullptr)
        return false;
    component->initialize (nullptr);
    return true;
}

bool Vst3Instance::queryProcessor()
{
    component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
    return processor != nullptr;
}

void Vst3Instance::startProcessing (int32 maxBlockSize, double sampleRate)
{
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // The bus arrangement is set before the buses are activated, and setup comes before activation
    // and processing; no return value is checked.
    processor->setBusArrangements (&stereo, 1, &stereo, 1);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    component->activateBus (Vst::kEvent, Vst::kOutput, 0, true);
    // The fields are processMode, symbolicSampleSize, maxSamplesPerBlock and sampleRate, in that
    // order.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    processor->setupProcessing (setup);
    component->setActive (true);
    processor->setProcessing (true);
}

void Vst3Instance::stopProcessing()
{
    // Undoes startProcessing in reverse order.
    processor->setProcessing (false);
    component->setActive (false);
}

Vst3Instance::Controller Vst3Instance::createController (IPluginFactory& factory, Vst::IComponentHandler* handler)
{
    TUID controllerClass {};
    // noneNamed means the component gave no controller class; notMade means the factory made none.
    if (component->getControllerClassId (controllerClass) != kResultOk)
        return Controller::noneNamed;
    factory.createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller);
    if (controller == nullptr)
        return Controller::notMade;
    controller->initialize (nullptr);
    if (handler != nullptr)
    {
        controller->setComponentHandler (handler);
        // The flag lets the destructor clear the handler before terminating the controller.
        handlerSet = true;
    }
    return Controller::made;
}

bool Vst3Instance::connect()
{
    // Either point may be obtained even when false is returned; the destructor releases whichever
    // is held.
    component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
    if (componentPoint == nullptr || controllerPoint == nullptr)
        return false;
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);
    return true;
}
} // namespace host::bare
