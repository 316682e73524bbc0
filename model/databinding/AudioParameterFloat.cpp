/*
 * Keeps a host parameter's normalised value and a change version together in one 64-bit atomic
 * word, so the host, the audio thread and the message thread read and write it without a lock.
 * Every setting path ends in store, which swaps the word in, raises the changed flag that
 * takeChangedValue consumes once, and requests the coalesced listener update that
 * handleAsyncUpdate runs. Conversions between normalised and real go through the owned converter,
 * refuse NaN results and are followed by snapping to the nearest whole step.
 */
#include "model/databinding/AudioParameterFloat.h"

#include "model/plugin/LocaleFreeText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace vantrel
{
AudioParameterFloat::AudioParameterFloat (const juce::String& nameIn, float defaultRealValue,
                                          const juce::String& labelIn, bool automatableIn,
                                          ValueConverter<float, float>* rangeConverter, int numStepsIn)
    : converter (nullptr, rangeConverter),
      name (nameIn),
      label (labelIn),
      defaultValue (defaultRealValue),
      automatable (automatableIn),
      numSteps (numStepsIn > 1 ? numStepsIn : 0)
{
    // The first word holds the snapped default with version 0; changed starts at 1, so the audio
    // thread's first take reports it.
    const float initial = getDefaultValue();
    std::uint32_t bits = 0;
    std::memcpy (&bits, &initial, sizeof (bits));
    state.store (bits);
}

AudioParameterFloat::~AudioParameterFloat()
{
    // Withdraws any requested listener update before the members handleAsyncUpdate reads are
    // destroyed.
    update.cancel();
}

bool AudioParameterFloat::toReal (float normalised, float& real) const
{
    float r = 0.0f;
    // A converter failure or a NaN result leaves real untouched and reports false.
    if (! converter.convert (normalised, r) || std::isnan (r))
        return false;
    real = r;
    return true;
}

bool AudioParameterFloat::toNormalised (float real, float& normalised) const
{
    float n = 0.0f;
    if (! converter.convertBack (real, n) || std::isnan (n))
        return false;
    normalised = compat::limitTo0To1 (n);
    return true;
}

float AudioParameterFloat::snapped (float normalised) const noexcept
{
    const float limited = compat::limitTo0To1 (normalised);
    if (numSteps <= 1)
        return limited;
    const float last = (float) (numSteps - 1);
    // Rounds to the nearest of numSteps evenly spaced values, halves up: with 5 steps, 0.3 gives
    // floor (1.2 + 0.5) = 1, so 0.25, and 0.375 gives floor (1.5 + 0.5) = 2, so 0.5.
    return (float) (int) std::floor (limited * last + 0.5f) / last;
}

void AudioParameterFloat::setValue (float newNormalised)
{
    setValueReturningVersion (newNormalised);
}

std::uint32_t AudioParameterFloat::setValueReturningVersion (float newNormalised) noexcept
{
    // Refused before it counts as a setting: a NaN never reaches the value.
    if (std::isnan (newNormalised))
        return getSnapshot().version;

    // After ignoreFirstHostValues stores 10, the calls that see 10 down to 2 return unchanged,
    // nine in all, and the one that sees 1 proceeds; with the count at 0, the store of 0 undoes
    // the decrement.
    if (ignoreCount.fetch_sub (1) > 1)
        return getSnapshot().version;
    ignoreCount.store (0);

    return store (snapped (newNormalised));
}

AudioParameterFloat::Snapshot AudioParameterFloat::unpack (std::uint64_t word) noexcept
{
    Snapshot s;
    const auto bits = (std::uint32_t) (word & 0xffffffffu);
    std::memcpy (&s.normalised, &bits, sizeof (bits));
    s.version = (std::uint32_t) (word >> 32);
    return s;
}

std::uint32_t AudioParameterFloat::store (float limited) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &limited, sizeof (bits));
    auto word = state.load();
    std::uint64_t next = 0;
    do
    {
        // A value equal to the held one stores nothing and keeps the version; otherwise the
        // version counts up by one, wrapping at 2^32, and a failed exchange reloads word and
        // retries against the newest state.
        const auto held = unpack (word);
        if (held.normalised == limited)
            return held.version; // nothing stored: no change to report
        next = ((std::uint64_t) (held.version + 1u) << 32) | bits;
    }
    while (! state.compare_exchange_weak (word, next));
    // The flag and the update follow only a stored change, after the word is published, so a taker
    // that sees the flag reads at least this value.
    changed.store (1);
    update.request();
    return (std::uint32_t) (next >> 32);
}

float AudioParameterFloat::getDefaultValue() const
{
    float n = 0.0f;
    // A default the converter rejects falls back to normalised 0.
    return toNormalised (defaultValue, n) ? snapped (n) : 0.0f;
}

juce::String AudioParameterFloat::getName (int) const
{
    return name;
}

int AudioParameterFloat::getNumSteps() const
{
    return numSteps != 0 ? numSteps : juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String AudioParameterFloat::getText (float normalisedValue, int) const
{
    float real = 0.0f;
    if (std::isnan (normalisedValue) || ! toReal (snapped (normalisedValue), real))
        return {};
    // Six significant digits, no trailing zeros, '.' whatever the global
    // locale (the framework reads the text back with '.' only).
    std::ostringstream os;
    os.imbue (std::locale::classic());
    os << real;
    return juce::String (os.str());
}

float AudioParameterFloat::getValueForText (const juce::String& text) const
{
    // Read by the one rule for typed numbers, whatever the host's locale,
    // the parameter's own unit (its label) allowed after the number; text
    // that is no number by it (or reads as not-a-number) leaves the
    // parameter where it is: a host has no way to show why, and the minimum
    // or a number cut short would be a change the user never asked for.
    const auto read = melvane::LocaleFreeText::readTypedNumber (text, label);
    float n = 0.0f;
    // The double is limited to the float range first, so a huge typed number becomes the largest
    // float rather than an out-of-range conversion.
    if (! read.has_value() || ! toNormalised ((float) juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                                                      (double) std::numeric_limits<float>::max(), *read),
                                              n))
        return getValue();
    return snapped (n);
}

std::uint32_t AudioParameterFloat::setRealValueNotifyingHost (float realValue)
{
    float n = 0.0f;
    if (! toNormalised (realValue, n))
        return getSnapshot().version;
    n = snapped (n);
    const auto version = setValueReturningVersion (n);
    sendValueChangedMessageToListeners (n);
    return version;
}

float AudioParameterFloat::getRealValue() const
{
    float real = 0.0f;
    // A value the converter rejects reads as the default real value.
    return toReal (getValue(), real) ? real : defaultValue;
}

bool AudioParameterFloat::takeChangedValue (float& normalisedOut)
{
    int expected = 1;
    // Clearing the flag before reading the value means a store racing with this take sets the flag
    // again, so that change is taken next time.
    if (! changed.compare_exchange_strong (expected, 0))
        return false;
    normalisedOut = getValue();
    return true;
}

bool AudioParameterFloat::takeChangedRealValue (float& realOut)
{
    int expected = 1;
    if (! changed.compare_exchange_strong (expected, 0))
        return false;
    realOut = getRealValue();
    return true;
}

void AudioParameterFloat::handleAsyncUpdate()
{
    // Reads the value when the update runs, so several requests before then report only the newest
    // value.
    const float normalised = getValue();
    float real = defaultValue;
    // A failed conversion leaves real at the default real value.
    toReal (normalised, real);
    listeners.call ([&] (Listener& l) { l.parameterValueChanged (this, normalised, real); });
}
} // namespace vantrel
