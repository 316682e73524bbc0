// Holds the texts the about background is painted with (heading and
// copyright). It paints nothing itself: a look-and-feel that implements
// vtlLookAndFeelMethods draws the background for it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class UnityBackgroundComponent : public juce::Component
{
public:
    struct vtlLookAndFeelMethods
    {
        virtual ~vtlLookAndFeelMethods() = default;
        virtual void drawUnityBackground (juce::Graphics& g, UnityBackgroundComponent& component,
                                          bool drawVersionLine) = 0;
    };

    explicit UnityBackgroundComponent (const juce::TextLayout& heading);

    void setHeading (const juce::TextLayout& newHeading) { heading = newHeading; }
    const juce::TextLayout& getHeading() const noexcept { return heading; }
    const juce::TextLayout& getCopyright() const noexcept { return copyright; }

private:
    juce::TextLayout heading;
    juce::TextLayout copyright;
};
} // namespace vantrel
