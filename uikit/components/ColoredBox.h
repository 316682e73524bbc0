// A component that fills itself with one colour.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class ColoredBox : public juce::Component
{
public:
    explicit ColoredBox (juce::Colour colour);

    void paint (juce::Graphics& g) override;

    // The colour is the component's colour for this ID.
    int colourId = 0x9000100;
};
} // namespace vantrel
