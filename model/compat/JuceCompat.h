// Everything that bridges the gap between JUCE 7.0.5 (the framework on this
// platform) and the newer framework interfaces the code is written against.
// Keep every such shim in this one header, one section per topic.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantrel::compat
{
// ---------------------------------------------------------------------------
// Fonts: JUCE 7 has no FontOptions; a font is made from name, style and
// height directly.
inline juce::Font makeFont (const juce::String& typefaceName, const juce::String& styleName, float height)
{
    return juce::Font (typefaceName, styleName, height);
}
} // namespace vantrel::compat
