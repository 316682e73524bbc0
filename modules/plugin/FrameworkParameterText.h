// Text of the parameters the framework's VST3 client adds on its own (the
// MIDI-controller parameters, its bypass switch), shown and read by the
// plug-in's one rule for typed numbers (LocaleFreeText) instead of the
// host's locale. The client's patched controller calls these; the
// processor's own parameters keep their own texts.
//
// Threads: pure functions; any thread. They allocate (String).
#pragma once

#include "model/plugin/LocaleFreeText.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

namespace vantrel::melvane::FrameworkParameterText
{
// A normalised value as a MIDI-controller parameter shows it: limited to
// 0..1 (not-a-number as 0), four decimals, '.' as the decimal sign
// ("0.5000").
inline juce::String textOfValue (double normalised)
{
    const double limited = std::isnan (normalised) ? 0.0 : juce::jlimit (0.0, 1.0, normalised);
    return juce::String (LocaleFreeText::formatFixed (limited, 4));
}

// The normalised value of a MIDI-controller parameter's text: a number by
// the one rule (no unit), limited to 0..1; none for any other text.
inline std::optional<double> valueOfText (const juce::String& text)
{
    const auto read = LocaleFreeText::readTypedNumber (text, {});
    if (! read.has_value())
        return std::nullopt;
    return juce::jlimit (0.0, 1.0, *read);
}

// The normalised value (0 or 1) of the bypass switch's text: the words the
// framework's switch has always taken ("on", "yes", "true"; "off", "no",
// "false"), their ASCII letters compared without case, or a number by the
// one rule (0.5 or more is on); none for any other text, the empty one too.
inline std::optional<double> switchValueOfText (const juce::String& text)
{
    const auto word = LocaleFreeText::trim (text);
    const auto is = [&word] (const char* w)
    {
        auto p = word.getCharPointer();
        for (; *w != 0; ++w, ++p)
        {
            auto c = *p;
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            if (c != (juce::juce_wchar) *w)
                return false;
        }
        return p.isEmpty();
    };
    if (is ("on") || is ("yes") || is ("true"))
        return 1.0;
    if (is ("off") || is ("no") || is ("false"))
        return 0.0;
    const auto read = LocaleFreeText::readTypedNumber (word, {});
    if (! read.has_value())
        return std::nullopt;
    return *read >= 0.5 ? 1.0 : 0.0;
}
} // namespace vantrel::melvane::FrameworkParameterText
