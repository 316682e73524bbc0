// The host-visible float parameter.
//
// Threads:
// - setValue may be called by the host on any thread, the audio thread
//   included: atomics only, no lock, no allocation, nothing posted. The
//   listeners' update is requested from the message thread's shared work
//   timer (MessageThreadWork), which runs it once per tick however many
//   changes came in, with the newest value.
// - takeChangedValue / takeChangedRealValue / getValue / getRealValue are
//   lock-free and meant for the audio thread (each change is taken once).
// - Listeners, handleAsyncUpdate, setRealValueNotifyingHost and the gesture
//   calls belong to the message thread.
// A not-a-number value from the host or from text is refused: it never
// reaches the stored value, the listeners or the audio thread. Text is read
// by the one rule for typed numbers (LocaleFreeText::readTypedNumber),
// whatever the host's locale; text that is no number by it gives the
// current value.
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/ValueConverter.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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
    // NormalisableRangeConverter of the parameter's range.
    AudioParameterFloat (const juce::String& name, float defaultRealValue, const juce::String& label,
                         bool automatable, ValueConverter<float, float>* rangeConverter);
    ~AudioParameterFloat() override;

    // juce::AudioProcessorParameter
    float getValue() const override { return value.load(); }
    void setValue (float newNormalised) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return automatable; }

    // Stores the real value (converted and limited) and tells the host and
    // the framework's parameter listeners. Message thread.
    void setRealValueNotifyingHost (float realValue);
    float getRealValue() const;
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

    // Normalised <-> real through the owned range converter.
    bool toReal (float normalised, float& real) const;
    bool toNormalised (float real, float& normalised) const;

private:
    void handleAsyncUpdate();

    mutable ValueConverterWithDefault<float, float> converter;
    const juce::String name;
    const juce::String label;
    const float defaultValue;
    const bool automatable;
    const int numSteps = 0;
    std::atomic<float> value { 0.0f };
    compat::OrderedListenerList<Listener> listeners;
    std::atomic<int> changed { 1 };
    std::atomic<int> ignoreCount { 0 };
    realtime::MessageThreadWork update { [this] { handleAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioParameterFloat)
};
} // namespace vantrel
