#include "model/plugin/MelvanePlugin.h"
#include "editor/MelvanePluginEditor.h"

#include "model/databinding/AudioParameterFloatProvider.h"
#include "model/databinding/NormalisableRangeConverter.h"
#include "model/settings/SettingsFile.h"

#include "engines/pitch/MelvaneIf.h"

#include <cmath>

using namespace vantrel;
using namespace vantrel::melvane;

namespace
{
constexpr int numDegrees = 12;

// Parameter ids the audio thread looks up, made once so that no look-up
// allocates a text.
const juce::String rootPitchId ("RootPitch");
const juce::String transposeId ("Transpose");

int wrap12 (int v) noexcept
{
    return ((v % 12) + 12) % 12;
}

// The host's normalised value in a parameter's public range, with the float
// noise of the conversion taken out: the value is snapped to a millionth of
// the range's decade, so 0.3 of 0..100 is stored as 30, not 30.000002.
class HostRangeConverter : public NormalisableRangeConverter
{
public:
    using NormalisableRangeConverter::NormalisableRangeConverter;

    bool convert (const float& from, float& to) override
    {
        float real = 0.0f;
        if (! NormalisableRangeConverter::convert (from, real))
            return false;
        const auto& range = getRange();
        const double span = std::abs ((double) range.end - (double) range.start);
        if (span > 0.0 && std::isfinite (span))
        {
            const double quantum = std::pow (10.0, std::floor (std::log10 (span))) * 1.0e-6;
            const double snapped = std::round ((double) real / quantum) * quantum;
            real = juce::jlimit (juce::jmin (range.start, range.end), juce::jmax (range.start, range.end), (float) snapped);
        }
        to = real;
        return true;
    }
};
} // namespace

//==============================================================================
// Brings the providers of restored bindings up to date on the message thread.
class MelvanePlugin::RefreshRestoredStateMessage : public juce::CallbackMessage
{
public:
    explicit RefreshRestoredStateMessage (std::shared_ptr<Lifeline> l) : lifeline (std::move (l)) {}

    void messageCallback() override
    {
        const std::lock_guard<std::mutex> guard (lifeline->mutex);
        if (auto* owner = lifeline->owner)
            owner->refreshRestoredBindings();
    }

private:
    std::shared_ptr<Lifeline> lifeline;
};

//==============================================================================
juce::AudioProcessor::BusesProperties MelvanePlugin::makeBuses()
{
    return BusesProperties()
        .withInput ("Main", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Main", juce::AudioChannelSet::stereo(), true);
}

MelvanePlugin::MelvanePlugin()
    : juce::AudioProcessor (makeBuses()),
      lifeline (std::make_shared<Lifeline>())
{
    {
        const juce::ScopedLock sl (chromaSnapshot.lock);
        std::fill (std::begin (chromaSnapshot.values), std::end (chromaSnapshot.values), 0.0f);
    }

    // The default look-and-feel, shared with every live instance; the
    // editor installs it (doing so here would start a program at load).
    lookAndFeel = RobotoTypefaceLookAndFeel::acquireShared();

    // Settings file: moved from the maker's folder once, then used in place
    // (where it is, when it cannot be moved).
    settings.moveAndUse (getSettingsOptions (false), getSettingsOptions (true));

    using Range = juce::NormalisableRange<float>;
    publicRanges.set ("Sensitivity", Range (0.0f, 100.0f));
    publicRanges.set ("Transients", Range (0.0f, 150.0f));
    publicRanges.set ("Smoothing", Range (0.0f, 300.0f));
    publicRanges.set ("PitchCorrect", Range (0.0f, 100.0f));
    publicRanges.set ("DryWet", Range (0.0f, 100.0f));
    publicRanges.set ("RootPitch", Range (0.0f, 11.0f));
    publicRanges.set ("Transpose", Range (-24.0f, 24.0f));
    internalRanges.set ("Sensitivity", Range (0.0f, 0.5f));
    internalRanges.set ("Transients", Range (0.0f, 1.5f));
    internalRanges.set ("Smoothing", Range (0.0f, 300.0f));
    internalRanges.set ("RootPitch", Range (0.0f, 11.0f));
    internalRanges.set ("Transpose", Range (-24.0f, 24.0f));

    addFloatParameter ("Sensitivity", "%", pluginState.sensitivity);
    addFloatParameter ("Transients", "%", pluginState.transients);
    addFloatParameter ("Smoothing", "ms", pluginState.smoothing);
    addFloatParameter ("PitchCorrect", "%", pluginState.pitchCorrect);
    addFloatParameter ("DryWet", "%", pluginState.dryWet);
    addIntParameter ("", pluginState.inputScaleRoot);
    addFloatParameter ("Transpose", "st", pluginState.transpose);

    addCallback (pluginState.transpose, "MelvanePlugin::transposeChanged", &MelvanePlugin::transposeChanged);
    addCallback (pluginState.inputScaleRoot, "MelvanePlugin::inputScaleRootChanged", &MelvanePlugin::inputScaleRootChanged);
    addCallback (pluginState.inputScale, "MelvanePlugin::inputOrOutputScaleChanged", &MelvanePlugin::inputOrOutputScaleChanged);
    addCallback (pluginState.outputScale, "MelvanePlugin::inputOrOutputScaleChanged", &MelvanePlugin::inputOrOutputScaleChanged);

    deriveMappingFromScales();

    for (int i = 0; i < numDegrees; ++i)
    {
        auto* parameter = new MapPointParameter (mappingManager, i, wrapperType);
        addParameter (parameter);
        mapPointParameters.add (parameter);
    }

    addCallback (pluginState.keyDetectionState, "MelvanePlugin::keyDetectionStateChanged",
                 &MelvanePlugin::keyDetectionStateChanged);

    // Engine parameter links, converting the normalised host value.
    const auto link = [this] (const char* id, EngineParameterLink::Setter setter, ValueConverter<float, float>* converter)
    {
        engineParameterLinks.emplace_back (findFloatParameter (id), std::move (setter), converter, true);
    };
    link ("Sensitivity", [] (MelvaneIf* e, float v) { return e->setSensitivity (v); },
          new NormalisableRangeConverter (internalRanges["Sensitivity"]));
    link ("Transients", [] (MelvaneIf* e, float v) { return e->setTransients (v); },
          new NormalisableRangeConverter (internalRanges["Transients"]));
    link ("Smoothing", [] (MelvaneIf* e, float v) { return e->setSmoothing (v); },
          new NormalisableRangeConverter (internalRanges["Smoothing"]));
    link ("PitchCorrect", [] (MelvaneIf* e, float v) { return e->setCorrectionAmount (v); },
          new NullValueConverter<float>());

    mappingManager.addListener (this);

    setFromProcessor (pluginState.midiInputIsActive, true);
    setFromProcessor (pluginState.setMapPointParametersOnMidiInput, true);

    constructing = false;
    lifeline->owner = this;
}

MelvanePlugin::~MelvanePlugin()
{
    // A host may unload the plug-in with its window still open: the editor
    // lets go of everything of this processor before any of it goes.
    if (auto* editor = dynamic_cast<MelvanePluginEditor*> (getActiveEditor()))
        if (juce::MessageManager::existsAndIsCurrentThread())
            editor->processorGoing();
    // No hand-over from the audio thread reaches the processor from here on
    // (a delivery running on the message thread is waited for).
    mappingManager.cancelDeliveries();
    learnedKeyDelivery.cancel();
    {
        // A restore still queued for this processor finds nobody.
        const std::lock_guard<std::mutex> guard (lifeline->mutex);
        lifeline->owner = nullptr;
    }
    mappingManager.removeListener (this);
    lookAndFeel.reset();
    // A processor destroyed while prepared still frees its engine and rings.
    freeEngineResources();
}

void MelvanePlugin::freeEngineResources()
{
    prepared.store (false);
    chromaEngine = nullptr;
    if (engine != nullptr)
        MelvaneIf::destroyInstance (&engine);
    engine = nullptr;
    for (auto* ring : dryDelayRings)
        DryDelayRing::destroy (ring);
    dryDelayRings.clear();
}

//==============================================================================
void MelvanePlugin::addFloatParameter (const juce::String& id, const juce::String& unit,
                                       DataBinding::Binding<float>& binding)
{
    auto* parameter = new AudioParameterFloat (id, binding.getValue(), unit, true,
                                               new HostRangeConverter (publicRanges[id]));
    auto* provider = new DataBinding::AudioParameterFloatProvider<float> (parameter, new StaticCastConverter<float, float>());
    provider->setValueConverter (new StaticCastConverter<float, float>());
    binding.addProvider (provider, false);
    floatHostProviders.push_back (provider);
    parameter->triggerUpdate();
    if (wrapperType == wrapperType_AAX)
        parameter->ignoreFirstHostValues();
    addParameter (parameter);
}

void MelvanePlugin::addIntParameter (const juce::String& unit, DataBinding::Binding<int>& binding)
{
    // The root is a pitch class: a parameter of twelve whole steps, so that
    // the host shows, reads back and saves the root the plug-in uses. The
    // id and the normalised value of each root (root / 11) are those hosts
    // and stored chunks already hold.
    const juce::String id ("RootPitch");
    auto* parameter = new AudioParameterFloat (id, (float) binding.getValue(), unit, true,
                                               new HostRangeConverter (publicRanges[id]), numDegrees);
    auto* provider = new DataBinding::AudioParameterFloatProvider<int> (parameter, new StaticCastConverter<float, int>());
    provider->setValueConverter (new StaticCastConverter<float, int>());
    binding.addProvider (provider, false);
    rootPitchHostProvider = provider;
    parameter->triggerUpdate();
    if (wrapperType == wrapperType_AAX)
        parameter->ignoreFirstHostValues();
    addParameter (parameter);
}

template <typename T>
void MelvanePlugin::addCallback (DataBinding::Binding<T>& binding, const char* name,
                                 void (MelvanePlugin::*method) (const DataBinding::ValueChangedEvent<T>&))
{
    binding.addProvider (new DataBinding::GenericProvider<T> (name, this, method), true);
}

DataBinding::Provider<float>* MelvanePlugin::hostParameterProviderOf (const DataBinding::Binding<float>& binding) const
{
    for (auto* provider : floatHostProviders)
        if (provider->getBinding() == &binding)
            return provider;
    return nullptr;
}

DataBinding::Provider<int>* MelvanePlugin::hostParameterProviderOf (const DataBinding::Binding<int>& binding) const
{
    return rootPitchHostProvider != nullptr && rootPitchHostProvider->getBinding() == &binding ? rootPitchHostProvider : nullptr;
}

template <typename T>
void MelvanePlugin::setFromProcessor (DataBinding::Binding<T>& binding, T value)
{
    if (constructing)
    {
        // Nobody else can see the state yet: apply on this thread rather
        // than wait for (or post to) the message thread.
        DataBinding::ValueChangedEvent<T> event;
        event.binding = &binding;
        event.value = &value;
        binding.applyChange (event);
        return;
    }
    binding.setValueAsync (value, 0);
}

//==============================================================================
const juce::String MelvanePlugin::getName() const { return "Melvane"; }
double MelvanePlugin::getTailLengthSeconds() const { return 0.0; }
bool MelvanePlugin::acceptsMidi() const { return true; }
bool MelvanePlugin::producesMidi() const { return true; }
juce::AudioProcessorEditor* MelvanePlugin::createEditor() { return new MelvanePluginEditor (*this); }
bool MelvanePlugin::hasEditor() const { return true; }
int MelvanePlugin::getNumPrograms() { return 1; }
int MelvanePlugin::getCurrentProgram() { return 0; }
void MelvanePlugin::setCurrentProgram (int) {}
const juce::String MelvanePlugin::getProgramName (int) { return {}; }
void MelvanePlugin::changeProgramName (int, const juce::String&) {}

bool MelvanePlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

const juce::String MelvanePlugin::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
const juce::String MelvanePlugin::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool MelvanePlugin::isInputChannelStereoPair (int) const { return true; }
bool MelvanePlugin::isOutputChannelStereoPair (int) const { return true; }

// prepareToPlay, releaseResources and the audio callbacks: MelvanePluginAudio.cpp.

//==============================================================================
AudioParameterFloat* MelvanePlugin::findFloatParameter (const juce::String& id) const
{
    for (auto* p : getParameters())
        if (auto* f = dynamic_cast<AudioParameterFloat*> (p))
            if (f->getName (1000) == id)
                return f;
    return nullptr;
}

float MelvanePlugin::getInternalParameterValue (const juce::String& id) const
{
    auto* parameter = findFloatParameter (id);
    if (parameter == nullptr)
        return 0.0f;
    const float normalised = parameter->getValue();
    if (! internalRanges.contains (id))
        return normalised;
    float value = 0.0f;
    return compat::convertFrom0to1 (internalRanges[id], normalised, value) ? value : 0.0f;
}

void MelvanePlugin::sendEngineParameters (MelvaneIf* target, bool changedOnly)
{
    for (auto& link : engineParameterLinks)
        link.send (target, changedOnly);
}

PitchClassControl MelvanePlugin::computePitchClassControl (const DegreeMapping& mapping) const
{
    // The parameter holds whole steps only: rounding takes out float noise.
    const int root = juce::jlimit (0, 11, (int) std::lround (getInternalParameterValue (rootPitchId)));
    const float transpose = getInternalParameterValue (transposeId);

    std::array<float, 12> cents {};
    for (int j = 0; j < numDegrees; ++j)
    {
        if (! mapping.isActive (j))
            continue;
        const int t = mapping.getTarget (j);
        if (t < 0 || t >= numDegrees)
            continue; // a target outside the list is never looked up
        if (auto* binding = pluginState.getMicrotuning (t))
            cents[(size_t) t] = binding->getValueWithoutLock();
    }
    return vantrel::melvane::computePitchClassControl (mapping, root, transpose, cents);
}

void MelvanePlugin::applyMappingToEngine (const DegreeMapping& mapping)
{
    if (engine == nullptr)
        return;
    const auto control = computePitchClassControl (mapping);
    for (int pc = 0; pc < numDegrees; ++pc)
    {
        engine->setPitchClassOffset (pc, control.offsets[(size_t) pc]);
        engine->setPitchClassActive (pc, control.active[(size_t) pc]);
    }
}

//==============================================================================
// Reactions to model changes.

void MelvanePlugin::transposeChanged (const DataBinding::ValueChangedEvent<float>&)
{
    updateOutputScaleRoot();
}

void MelvanePlugin::inputScaleRootChanged (const DataBinding::ValueChangedEvent<int>&)
{
    updateOutputScaleRoot();
}

void MelvanePlugin::updateOutputScaleRoot()
{
    const float transpose = pluginState.transpose.getValue();
    const int root = pluginState.inputScaleRoot.getValue();
    // Rounded to the nearest integer, ties to even (the default rounding mode).
    const int steps = std::isfinite (transpose) ? (int) std::nearbyint (std::fmod (transpose, 12.0f)) : 0;
    setFromProcessor (pluginState.outputScaleRoot, wrap12 (steps + wrap12 (root)));
}

void MelvanePlugin::inputOrOutputScaleChanged (const DataBinding::ValueChangedEvent<int>& event)
{
    if (event.notificationFlags == 1)
        deriveMappingFromScales();
}

void MelvanePlugin::deriveMappingFromScales()
{
    const auto in = scaleList.getMask (pluginState.inputScale.getValue());
    const auto out = scaleList.getMask (pluginState.outputScale.getValue());
    if (in.none() && out.none())
        return;

    auto m = mappingManager.getMapping();
    m.setActiveSet ({});

    if (in.count() == out.count())
    {
        int o = 0;
        for (int i = 0; i < numDegrees; ++i)
        {
            if (! in.test ((size_t) i))
                continue;
            while (! out.test ((size_t) o))
                ++o;
            m.setTargetAndActivate (i, o++);
        }
    }
    else if (out.none())
    {
        for (int i = 0; i < numDegrees; ++i)
            if (in.test ((size_t) i))
                m.setActive (i, true);
    }
    else if (in.none())
    {
        for (int i = 0; i < numDegrees; ++i)
            if (out.test ((size_t) i))
                m.setTargetAndActivate (i, i);
    }
    else if (in.all())
    {
        for (int i = 0; i < numDegrees; ++i)
            if (out.test ((size_t) i))
                m.setTargetAndActivate (i, i);
        for (int i = 1; i < numDegrees; ++i)
            if (! m.isActive (i))
                m.setTargetAndActivate (i, m.getTarget (i - 1));
    }
    else
    {
        for (int i = 0; i < numDegrees; ++i)
            if (in.test ((size_t) i))
                m.setTargetAndActivate (i, i);
    }
    mappingManager.setMapping (m);
}

void MelvanePlugin::mappingChanged (const DegreeMapping& oldMapping, const DegreeMapping& newMapping,
                                    bool fromAudioThread)
{
    std::bitset<12> inputSet, outputSet;
    for (int i = 0; i < numDegrees; ++i)
    {
        const int target = newMapping.getTarget (i);
        if (target != oldMapping.getTarget (i) && ! fromAudioThread && i < mapPointParameters.size())
            mapPointParameters.getUnchecked (i)->setTargetNotifyingHost (target);
        if (newMapping.isActive (i))
        {
            inputSet.set ((size_t) i);
            if (target >= 0 && target < numDegrees)
                outputSet.set ((size_t) target);
        }
    }
    setFromProcessor (pluginState.inputScale, scaleList.indexOfMask (inputSet));
    setFromProcessor (pluginState.outputScale, scaleList.indexOfMask (outputSet));
}

void MelvanePlugin::keyDetectionStateChanged (const DataBinding::ValueChangedEvent<int>& event)
{
    const int state = pluginState.keyDetectionState.getValue();
    if (state == 0 && keyDetectionDriver.isEnabled())
        keyDetectionDriver.setEnabled (false);
    else if (state == 1 && ! keyDetectionDriver.isEnabled())
        keyDetectionDriver.setEnabled (true);
    else if (state == 3)
    {
        // A run that found no key (root -1) has nothing to apply: the root
        // binding would wrap -1 round to B.
        const int root = pluginState.keyDetectionResultRoot.getValue();
        if (root >= 0 && root <= 11)
        {
            pluginState.inputScaleRoot.setValueAsync (root, event.notificationFlags);
            pluginState.inputScale.setValueAsync (pluginState.keyDetectionResultScale.getValue(), event.notificationFlags);
        }
        pluginState.keyDetectionState.setValueAsync (0, event.notificationFlags);
    }
}

//==============================================================================
// State chunk.

float MelvanePlugin::savedHostValue (const juce::String& id, float bindingValue) const
{
    // The binding takes a value the host set only when the parameter's
    // asynchronous update reaches the message thread: until then the
    // parameter holds what the user has, so that is what is saved. Otherwise
    // the binding's own value is saved exactly.
    auto* parameter = findFloatParameter (id);
    if (parameter == nullptr || ! publicRanges.contains (id) || ! std::isfinite (bindingValue))
        return bindingValue;
    const auto range = publicRanges[id];
    const float clamped = juce::jlimit (juce::jmin (range.start, range.end), juce::jmax (range.start, range.end), bindingValue);
    if (std::abs (range.convertTo0to1 (clamped) - parameter->getValue()) <= 1.0e-6f)
        return bindingValue;
    return parameter->getRealValue();
}

int MelvanePlugin::savedRootPitch() const
{
    const int root = pluginState.inputScaleRoot.getValueWithoutLock();
    auto* parameter = findFloatParameter (rootPitchId);
    if (parameter == nullptr)
        return root;
    const float real = parameter->getRealValue();
    // The parameter holds whole steps only: rounding takes out float noise.
    return std::isfinite (real) ? juce::jlimit (0, 11, (int) std::lround (real)) : root;
}

SavedState MelvanePlugin::collectState() const
{
    const auto& s = pluginState;
    SavedState out;
    out.sensitivity = savedHostValue ("Sensitivity", s.sensitivity.getValueWithoutLock());
    out.transients = savedHostValue ("Transients", s.transients.getValueWithoutLock());
    out.smoothing = savedHostValue ("Smoothing", s.smoothing.getValueWithoutLock());
    out.pitchCorrect = savedHostValue ("PitchCorrect", s.pitchCorrect.getValueWithoutLock());
    out.dryWet = savedHostValue ("DryWet", s.dryWet.getValueWithoutLock());
    out.rootPitch = savedRootPitch();
    out.transpose = savedHostValue (transposeId, s.transpose.getValueWithoutLock());
    out.microtuningPreset = s.microtuningPreset.getValueWithoutLock();
    for (int i = 0; i < numDegrees; ++i)
        if (auto* binding = s.getMicrotuning (i))
            out.microtunings[(size_t) i] = binding->getValueWithoutLock();
    out.selectedView = s.selectedView.getValueWithoutLock();
    out.midiQuantizationRange = s.midiQuantizationRange.getValueWithoutLock();
    out.midiInputIsActive = s.midiInputIsActive.getValueWithoutLock();
    out.setMapPointParametersOnMidiInput = s.setMapPointParametersOnMidiInput.getValueWithoutLock();

    // The map points as the host set them: the mapping takes them over only
    // in the next audio block, so it may still hold older targets.
    const auto mapping = mappingManager.getMapping();
    for (int j = 0; j < numDegrees; ++j)
    {
        const int t = j < mapPointParameters.size() ? mapPointParameters.getUnchecked (j)->getTarget() : -1;
        out.mapPoints[(size_t) j] = (t >= 0 && t < numDegrees) ? t : mapping.getTarget (j);
        out.mapPointActive[(size_t) j] = mapping.isActive (j);
    }

    const auto remembered = midiScaleInput.getRemembered();
    out.mappingBeforeMidiInput = remembered.mapping;
    out.outputScaleBeforeMidiInput = remembered.outputScale;
    return out;
}

void MelvanePlugin::getStateInformation (juce::MemoryBlock& destData)
{
    StateChunk::write (collectState(), destData);
}

void MelvanePlugin::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = StateChunk::read (data, sizeInBytes, scaleList.size());
    if (! state)
        return; // refused: the current state stays
    const std::lock_guard<std::mutex> guard (restoreMutex);
    applyRestoredState (*state);
}

template <typename T>
void MelvanePlugin::restoreHostValue (const juce::String& id, DataBinding::Binding<T>& binding,
                                      const std::optional<T>& value)
{
    if (! value)
        return;
    T restored = *value;
    auto* parameter = findFloatParameter (id);
    if (parameter != nullptr && publicRanges.contains (id))
    {
        // Stored in the parameter directly: the host reads it back. The
        // binding then takes exactly what the parameter reports (its
        // converter snaps float noise away), so the binding's host provider
        // finds nothing to send: a restore writes no automation and opens
        // no gesture.
        const auto range = publicRanges[id];
        const float normalised = range.convertTo0to1 (juce::jlimit (juce::jmin (range.start, range.end),
                                                                    juce::jmax (range.start, range.end),
                                                                    (float) *value));
        // Parameter and binding change together under the binding's lock:
        // a host value read from the parameter before this store finds the
        // parameter changed when it reaches the binding and is dropped; one
        // set after it is stored after it.
        const juce::ScopedLock sl (binding.getLock());
        parameter->setValue (normalised);
        if (std::abs (parameter->getValue() - normalised) <= 1.0e-6f)
            restored = static_cast<T> (parameter->getRealValue());
        binding.storeWithoutNotifying (restored);
        return;
    }
    binding.storeWithoutNotifying (restored);
}

void MelvanePlugin::applyRestoredState (const RestoredState& r)
{
    auto& s = pluginState;
    restoreHostValue ("Sensitivity", s.sensitivity, r.sensitivity);
    restoreHostValue ("Transients", s.transients, r.transients);
    restoreHostValue ("Smoothing", s.smoothing, r.smoothing);
    restoreHostValue ("PitchCorrect", s.pitchCorrect, r.pitchCorrect);
    restoreHostValue ("DryWet", s.dryWet, r.dryWet);
    restoreHostValue (rootPitchId, s.inputScaleRoot, r.rootPitch);
    restoreHostValue (transposeId, s.transpose, r.transpose);

    const auto store = [] (auto& binding, const auto& value)
    {
        if (value)
            binding.storeWithoutNotifying (*value);
    };
    store (s.microtuningPreset, r.microtuningPreset);
    for (int i = 0; i < numDegrees; ++i)
        if (auto* binding = s.getMicrotuning (i))
            store (*binding, r.microtunings[(size_t) i]);
    store (s.selectedView, r.selectedView);
    store (s.midiQuantizationRange, r.midiQuantizationRange);
    store (s.midiInputIsActive, r.midiInputIsActive);
    store (s.setMapPointParametersOnMidiInput, r.setMapPointParametersOnMidiInput);

    // Map points first, then the mapping: the mapping listener then finds
    // every map point at its target already and tells the host nothing.
    auto mapping = mappingManager.getMapping();
    for (int j = 0; j < numDegrees; ++j)
    {
        if (const auto& t = r.mapPoints[(size_t) j])
        {
            mapping.setTarget (j, *t);
            if (j < mapPointParameters.size())
                mapPointParameters.getUnchecked (j)->restoreTarget (*t);
        }
        if (const auto& a = r.mapPointActive[(size_t) j])
            mapping.setActive (j, *a);
    }

    // Values the chunk leaves out keep what the MIDI scale input holds.
    midiScaleInput.setRemembered (r.mappingBeforeMidiInput, r.outputScaleBeforeMidiInput);

    if (compat::isMessageThreadOrNoMessageManager())
    {
        mappingManager.setMapping (mapping);
        refreshRestoredBindings();
        return;
    }
    // The mapping is replaced at once; its listeners (scale selections) and
    // the bindings' providers hear of the restore on the message thread.
    mappingManager.setMappingFromAudioThread (mapping);
    compat::postMessage (new RefreshRestoredStateMessage (lifeline));
}

void MelvanePlugin::refreshRestoredBindings()
{
    // Each binding already holds its restored value (or a host value set
    // since): its providers are told what it holds, storing nothing. The
    // host parameters are left out: they were restored with their bindings
    // and may hold a newer host value by now.
    const auto refresh = [this] (auto& binding) { binding.refreshProviders (hostParameterProviderOf (binding)); };
    auto& s = pluginState;
    refresh (s.sensitivity);
    refresh (s.transients);
    refresh (s.smoothing);
    refresh (s.pitchCorrect);
    refresh (s.dryWet);
    refresh (s.inputScaleRoot);
    refresh (s.transpose);
    refresh (s.microtuningPreset);
    for (int i = 0; i < numDegrees; ++i)
        if (auto* binding = s.getMicrotuning (i))
            refresh (*binding);
    refresh (s.selectedView);
    refresh (s.midiQuantizationRange);
    refresh (s.midiInputIsActive);
    refresh (s.setMapPointParametersOnMidiInput);
}
