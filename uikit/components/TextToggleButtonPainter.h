// Paints a toggle button as a draw-helper box with its on or off text.
// Message thread only.
#pragma once

#include "uikit/lookandfeel/DrawHelpers.h"

namespace vantrel
{
void drawTextToggleButton (DrawHelpers& helpers, const juce::String& onText, const juce::String& offText,
                           juce::Graphics& g, juce::Button& button, bool highlighted);
} // namespace vantrel
