/*
 * Holds one map point's target degree as a lock-free atomic and shows it to the host as target /
 * 11. Host writes pass through setValue, where the AAX ignore count is used up first. A change
 * made on the message thread reaches the host at once. A change made on the audio thread leaves
 * its value in pendingHostValue and asks the message thread to send it. A restore stores the
 * target directly and drops any value still pending.
 */
#include "model/plugin/MapPointParameter.h"

#include "compat/JuceCompat.h"
#include "model/plugin/LocaleFreeText.h"

#include <cmath>

namespace vantrel::melvane
{
namespace
{
// Highest target degree and the divisor of the normalised value: target 5 is 5 / 11 ≈ 0.4545.
constexpr float maxTarget = 11.0f;
} // namespace

MapPointParameter::MapPointParameter (MappingManager& m, int i,
                                      juce::AudioProcessor::WrapperType wrapperType)
    : manager (m),
      index (i),
      target (m.getMapping().getTarget (i)),
      ignoreCount (wrapperType == juce::AudioProcessor::wrapperType_AAX ? aaxIgnoredHostValues : 0)
{
}

MapPointParameter::~MapPointParameter()
{
    // Cancelled first, so a queued notification never runs on members that are already destroyed.
    hostNotification.cancel();
}

int MapPointParameter::targetForValue (float normalisedValue) noexcept
{
    // 0.5 * 11 = 5.5 rounds to 6; 0.49 * 11 = 5.39 gives 5.
    return (int) std::round (compat::limitTo0To1 (normalisedValue) * maxTarget);
}

float MapPointParameter::getValue() const
{
    return compat::limitTo0To1 ((float) getTarget() / maxTarget);
}

void MapPointParameter::setValue (float newValue)
{
    auto remaining = ignoreCount.load();
    // On failure the exchange reloads remaining, so concurrent callers each use up exactly one
    // count and return.
    while (remaining > 0)
        if (ignoreCount.compare_exchange_weak (remaining, remaining - 1))
            return;

    if (std::isnan (newValue))
        return; // a host value that is not a number leaves the target alone

    target.store (targetForValue (newValue));
}

float MapPointParameter::getDefaultValue() const
{
    return compat::limitTo0To1 ((float) index / maxTarget);
}

juce::String MapPointParameter::getName (int maximumStringLength) const
{
    return ("MapPoint" + juce::String (index)).substring (0, juce::jmax (0, maximumStringLength));
}

juce::String MapPointParameter::getLabel() const
{
    return {};
}

juce::String MapPointParameter::getText (float normalisedValue, int) const
{
    return juce::String (targetForValue (normalisedValue));
}

float MapPointParameter::getValueForText (const juce::String& text) const
{
    // The one rule for typed numbers, with no unit (the parameter has
    // none); text that is no number by it keeps the current target.
    const auto read = LocaleFreeText::readTypedNumber (text, getLabel());
    if (! read.has_value())
        return getValue();
    // "30" is limited to 22 and gives 2, which becomes 1 (degree 11); "5" gives 5 / 11.
    return compat::limitTo0To1 ((float) (juce::jlimit (-1.0, 2.0 * maxTarget, *read) / maxTarget));
}

void MapPointParameter::restoreTarget (int newTarget) noexcept
{
    if (newTarget >= 0 && newTarget <= (int) maxTarget)
    {
        // A value the audio thread left for the host is older than the restore and must not reach
        // the host.
        pendingHostValue.store (noPendingHostValue);
        target.store (newTarget);
    }
}

void MapPointParameter::setTargetNotifyingHost (int newTarget)
{
    if (newTarget == getTarget())
        return;

    const float v = compat::limitTo0To1 ((float) newTarget / maxTarget);
    // A value the audio thread left for the host is older than this one.
    pendingHostValue.store (noPendingHostValue);
    setValue (v);
    notifyHost (v);
}

void MapPointParameter::setTargetNotifyingHostFromAudioThread (int newTarget) noexcept
{
    if (newTarget == getTarget())
        return;

    const float v = compat::limitTo0To1 ((float) newTarget / maxTarget);
    setValue (v);
    // The value is stored before the request, so the message thread sends the newest one.
    pendingHostValue.store (v);
    hostNotification.request();
}

void MapPointParameter::notifyPendingHostValue()
{
    const float v = pendingHostValue.load();
    if (v >= 0.0f)
        notifyHost (v);
}

void MapPointParameter::notifyHost (float v)
{
    beginChangeGesture();
    sendValueChangedMessageToListeners (v);
    endChangeGesture();
}
} // namespace vantrel::melvane
