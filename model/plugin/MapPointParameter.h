// The host parameter of one source degree of the pitch mapping: its value is
// the target degree 0..11 (both counted from the root), normalised as
// target / 11 for the host.
//
// Threads:
// - setValue: whatever thread the host calls it on (often the audio thread);
//   lock-free, allocates nothing, notifies nobody.
// - getTarget: any thread (the audio thread reads it every block); one
//   atomic load.
// - setTargetNotifyingHost: message thread (mapping listener); sends a change
//   gesture and the value to the host only when the target really changes,
//   calling the framework's parameter listeners on the message thread.
// - setTargetNotifyingHostFromAudioThread: audio thread (MIDI step). Stores
//   the target at once (the next block reads it) and leaves the host
//   notification - the gesture and the value, which the host records - to
//   the message thread, which sends it within a few milliseconds with the
//   newest value. The audio thread thus never takes the framework's
//   parameter listener lock, which the message thread holds across host
//   calls: no lock, no allocation, no waiting.
// target and the ignore count are atomics, so host, audio and message
// threads may write them concurrently.
#pragma once

#include "model/plugin/MappingManager.h"
#include "model/realtime/MessageThreadWork.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vantrel::melvane
{
class MapPointParameter : public juce::AudioProcessorParameter
{
public:
    // Number of host value settings ignored after creation under AAX.
    static constexpr int aaxIgnoredHostValues = 10;

    // The initial target is the manager's current target of index (-1 when
    // index is outside 0..11); under AAX the first ten settings are ignored.
    MapPointParameter (MappingManager& manager, int index,
                       juce::AudioProcessor::WrapperType wrapperType);
    ~MapPointParameter() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // The text read by the one rule for typed numbers
    // (LocaleFreeText::readTypedNumber), whatever the host's locale; text
    // that is no number by it gives the current value.
    float getValueForText (const juce::String& text) const override;

    int getIndex() const noexcept { return index; }

    // The current target degree; -1 when none was ever set.
    int getTarget() const noexcept { return target.load (std::memory_order_relaxed); }

    // Sets the target through setValue (so the ignore count applies) inside
    // a change gesture and reports it to the host; nothing when the target
    // equals the current one. A host notification from the audio thread
    // still pending is dropped: this value is newer.
    void setTargetNotifyingHost (int newTarget);

    // The same from the audio thread: the target is set at once, the host is
    // told from the message thread (see the thread notes above).
    void setTargetNotifyingHostFromAudioThread (int newTarget) noexcept;

    // A restored target (0..11; anything else is ignored), stored at once on
    // any thread: no gesture, no notification, and under AAX it does not
    // count as one of the host's ignored settings. The host reads it back;
    // a host notification from the audio thread still pending is dropped.
    void restoreTarget (int newTarget) noexcept;

    // Normalised value (limited to 0..1; NaN reads as 0) to target degree,
    // rounded with halves away from zero.
    static int targetForValue (float normalisedValue) noexcept;

private:
    MappingManager& manager;
    const int index;
    std::atomic<int> target;
    std::atomic<int> ignoreCount;
    // The value the host is still to hear of (0..1); negative when a restore
    // or a change on the message thread has superseded it.
    static constexpr float noPendingHostValue = -1.0f;
    std::atomic<float> pendingHostValue { noPendingHostValue };
    realtime::MessageThreadWork hostNotification { [this] { notifyPendingHostValue(); } };

    void notifyPendingHostValue();

    void notifyHost (float normalisedValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MapPointParameter)
};
} // namespace vantrel::melvane
