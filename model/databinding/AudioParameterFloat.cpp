#include "model/databinding/AudioParameterFloat.h"

#include "model/plugin/LocaleFreeText.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace vantrel
{
AudioParameterFloat::AudioParameterFloat (const juce::String& nameIn, float defaultRealValue,
                                          const juce::String& labelIn, bool automatableIn,
                                          ValueConverter<float, float>* rangeConverter)
    : converter (nullptr, rangeConverter),
      name (nameIn),
      label (labelIn),
      defaultValue (defaultRealValue),
      automatable (automatableIn)
{
    value.store (getDefaultValue());
}

AudioParameterFloat::~AudioParameterFloat()
{
    update.cancel();
}

bool AudioParameterFloat::toReal (float normalised, float& real) const
{
    float r = 0.0f;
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

void AudioParameterFloat::setValue (float newNormalised)
{
    // Refused before it counts as a setting: a NaN never reaches the value.
    if (std::isnan (newNormalised))
        return;

    if (ignoreCount.fetch_sub (1) > 1)
        return;
    ignoreCount.store (0);

    const float limited = compat::limitTo0To1 (newNormalised);
    if (value.exchange (limited) == limited)
        return;
    changed.store (1);
    update.request();
}

float AudioParameterFloat::getDefaultValue() const
{
    float n = 0.0f;
    return toNormalised (defaultValue, n) ? n : 0.0f;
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
    if (! toReal (normalisedValue, real))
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
    // Read by the one rule for typed numbers, whatever the host's locale;
    // text that is no number by it (or reads as not-a-number) leaves the
    // parameter where it is: a host has no way to show why, and the minimum
    // or a number cut short would be a change the user never asked for.
    const auto read = melvane::LocaleFreeText::readTypedNumber (text, true);
    float n = 0.0f;
    if (! read.has_value() || ! toNormalised ((float) juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                                                      (double) std::numeric_limits<float>::max(), *read),
                                              n))
        return getValue();
    return n;
}

void AudioParameterFloat::setRealValueNotifyingHost (float realValue)
{
    float n = 0.0f;
    if (! toNormalised (realValue, n))
        return;
    setValue (n);
    sendValueChangedMessageToListeners (n);
}

float AudioParameterFloat::getRealValue() const
{
    float real = 0.0f;
    return toReal (value.load(), real) ? real : defaultValue;
}

bool AudioParameterFloat::takeChangedValue (float& normalisedOut)
{
    int expected = 1;
    if (! changed.compare_exchange_strong (expected, 0))
        return false;
    normalisedOut = value.load();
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
    const float normalised = value.load();
    const float real = getRealValue();
    listeners.call ([&] (Listener& l) { l.parameterValueChanged (this, normalised, real); });
}
} // namespace vantrel
