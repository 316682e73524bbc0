// A plug-in-side parameter value described by a ScaleDescription, its
// host-side adaptor, and a thread that turns value changes into listener
// updates. The plug-in itself creates none of these; they are offered by the
// parameter layer for values that the plug-in side owns.
//
// Threads:
// - PlugParameterValue::setValue / getValue may be called on any thread
//   (atomics only; nothing is posted or allocated); listeners are told on the
//   message thread by the shared work timer (MessageThreadWork), once per
//   tick with the newest value. While a gesture is open, setValue also
//   notifies the linked host parameter on the calling thread.
// - PlugParameterHostAdaptor answers the host on whatever thread it calls.
// - PlugParameterChangeAndNotifyThread runs its own thread; registering and
//   removing values take its list lock.
#pragma once

#include "compat/JuceCompat.h"
#include "model/databinding/ScaleDescription.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vantrel
{
class PlugParameterValue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlugParameterValue>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void plugParameterValueChanged (PlugParameterValue* value) = 0;
    };

    PlugParameterValue (const juce::String& name, ScaleDescription scale, float defaultValue);
    ~PlugParameterValue() override;

    // Stores v when it differs from the stored value in the first three
    // decimals; returns whether it stored. While a gesture is open the new
    // position is pushed to the linked host parameter, notifying the host.
    // A not-a-number value is refused.
    bool setValue (float v);
    float getValue() const { return value.load(); }
    float getDefaultValue() const { return defaultValue; }
    float getPosition() const { return scale.valueToPosition (getValue()); }
    float getDefaultPosition() const { return scale.valueToPosition (defaultValue); }
    float positionToValue (float p) const { return scale.positionToValue (p); }

    const juce::String& getName() const { return name; }
    const ScaleDescription& getScale() const { return scale; }

    void beginChangeGesture();
    void endChangeGesture();
    bool isGestureOpen() const { return gestureDepth.load() > 0; }

    // The host parameter that follows this value during gestures (not owned).
    void linkHostParameter (juce::AudioProcessorParameter* parameter) { hostParameter = parameter; }

    // Schedules the asynchronous listener update.
    void triggerUpdate() { update.request(); }

    void addListener (Listener* l) { listeners.add (l); }        // message thread
    void removeListener (Listener* l) { listeners.remove (l); }  // message thread

private:
    void handleAsyncUpdate();

    const juce::String name;
    const ScaleDescription scale;
    const float defaultValue;
    std::atomic<float> value;
    std::atomic<int> gestureDepth { 0 };
    std::atomic<juce::AudioProcessorParameter*> hostParameter { nullptr };
    compat::OrderedListenerList<Listener> listeners;
    realtime::MessageThreadWork update { [this] { handleAsyncUpdate(); } };
};

// Presents a PlugParameterValue to the host as a parameter whose value is the
// value's position on its scale.
class PlugParameterHostAdaptor : public juce::AudioProcessorParameter
{
public:
    explicit PlugParameterHostAdaptor (PlugParameterValue::Ptr valueIn) : source (std::move (valueIn)) {}

    float getValue() const override { return source->getPosition(); }
    // Ignored while the plug-in side has a gesture open.
    void setValue (float position) override;
    float getDefaultValue() const override { return source->getDefaultPosition(); }
    juce::String getName (int maximumStringLength) const override { return source->getName().substring (0, juce::jmax (0, maximumStringLength)); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float position, int) const override { return juce::String (source->positionToValue (position)); }
    // The one rule for typed numbers (LocaleFreeText::readTypedNumber);
    // text that is no number by it gives the current position.
    float getValueForText (const juce::String& text) const override;

    PlugParameterValue& getSource() const { return *source; }

private:
    PlugParameterValue::Ptr source;
};

// Until told to exit: compares each registered value with the last one it saw
// to two decimals, triggers that value's update when they differ, then waits
// for the interval. Stopped with a 1000 ms time-out when destroyed.
class PlugParameterChangeAndNotifyThread : public juce::Thread
{
public:
    explicit PlugParameterChangeAndNotifyThread (int intervalMs = 50);
    ~PlugParameterChangeAndNotifyThread() override;

    void addValue (PlugParameterValue::Ptr value);
    void removeValue (PlugParameterValue* value);

    void run() override;

private:
    struct Watched
    {
        PlugParameterValue::Ptr value;
        float lastSeen;
    };

    const int intervalMs;
    juce::CriticalSection listLock;
    std::vector<Watched> watched;
};
} // namespace vantrel
