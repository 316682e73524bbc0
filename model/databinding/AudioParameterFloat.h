// The host-visible float parameter.
//
// Threads:
// - setValue may be called by the host on any thread, the audio thread
//   included: atomics only (one compare-and-swap loop on one 64-bit word),
//   no lock, no allocation, nothing posted. The
//   listeners' update is requested from the message thread's shared work
//   timer (MessageThreadWork), which runs it once per tick however many
//   changes came in, with the newest value.
// - takeChangedValue / takeChangedRealValue / getValue / getRealValue /
//   getSnapshot are lock-free and meant for the audio thread (each change is
//   taken once).
// Every stored change of the value counts up the parameter's version, kept
// in one atomic word with the value: a reader that took a snapshot can tell
// later, without a lock, whether anything has been stored since.
// - Listeners, handleAsyncUpdate, setRealValueNotifyingHost and the gesture
//   calls belong to the message thread.
// A not-a-number value from the host or from text is refused: it never
// reaches the stored value, the listeners or the audio thread. Text is read
// by the one rule for typed numbers (LocaleFreeText::readTypedNumber),
// whatever the host's locale, its label the one unit allowed after the
// number; text that is no number by it gives the current value.
// A parameter of whole steps (numSteps > 1) holds only the normalised
// values k / (numSteps - 1): whatever a host or text sets is snapped to the
// nearest one (halves up), so what the host shows, reads back and saves is
// the step the plug-in uses.
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/ValueConverter.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace vantrel
{
class AudioParameterFloat : public juce::AudioProcessorParameter
{
public:
    // Hears changes on the message thread, coalesced: several changes before
    // the update runs are reported once with the latest value.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterValueChanged (AudioParameterFloat* parameter, float normalisedValue, float realValue) = 0;
    };

    // rangeConverter: normalised to real and back (owned), typically a
    // NormalisableRangeConverter of the parameter's range. numSteps: 0 for
    // a continuous parameter, or the number of whole steps (at least 2).
    AudioParameterFloat (const juce::String& name, float defaultRealValue, const juce::String& label,
                         bool automatable, ValueConverter<float, float>* rangeConverter, int numSteps = 0);
    ~AudioParameterFloat() override;

    // The normalised value and the version of the change that stored it.
    struct Snapshot
    {
        float normalised = 0.0f;
        std::uint32_t version = 0;
    };

    // juce::AudioProcessorParameter
    float getValue() const override { return getSnapshot().normalised; }
    void setValue (float newNormalised) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return numSteps > 1; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return automatable; }

    // Stores the real value (converted and limited) and tells the host and
    // the framework's parameter listeners. Message thread. Returns the
    // version the parameter held right after this store (a later version
    // means someone else has stored since).
    std::uint32_t setRealValueNotifyingHost (float realValue);
    float getRealValue() const;
    Snapshot getSnapshot() const noexcept { return unpack (state.load()); }
    float getDefaultRealValue() const { return defaultValue; }

    // Audio thread: true once per change, with the value at the time of the take.
    bool takeChangedValue (float& normalisedOut);
    bool takeChangedRealValue (float& realOut);

    // The first nine value settings after this call are ignored.
    void ignoreFirstHostValues() { ignoreCount.store (10); }
    // Reports the current value to the listeners (asynchronously).
    void triggerUpdate() { update.request(); }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }
    using juce::AudioProcessorParameter::addListener;
    using juce::AudioProcessorParameter::removeListener;

    // The normalised value (limited to 0..1) snapped to the nearest step of
    // a parameter of whole steps; any other parameter's limited value.
    float snapped (float normalised) const noexcept;

    // Normalised <-> real through the owned range converter.
    bool toReal (float normalised, float& real) const;
    bool toNormalised (float real, float& normalised) const;

private:
    void handleAsyncUpdate();
    // setValue, returning the version held afterwards.
    std::uint32_t setValueReturningVersion (float newNormalised) noexcept;
    // Stores a limited value; returns the version now held.
    std::uint32_t store (float limited) noexcept;
    static Snapshot unpack (std::uint64_t word) noexcept;

    mutable ValueConverterWithDefault<float, float> converter;
    const juce::String name;
    const juce::String label;
    const float defaultValue;
    const bool automatable;
    const int numSteps;
    std::atomic<std::uint64_t> state { 0 };   // version in the high half, the float's bits in the low
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread stores the value lock-free");
    compat::OrderedListenerList<Listener> listeners;
    std::atomic<int> changed { 1 };
    std::atomic<int> ignoreCount { 0 };
    realtime::MessageThreadWork update { [this] { handleAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloat)
};
} // namespace vantrel
