// A translucent page that covers the whole view while the host runs below
// the lowest sample rate the processor supports, asking for a higher one.
// It is painted in the base look-and-feel's page and text colours, taken from
// the base look-and-feel when the page runs under it and from the base look's
// defaults otherwise. Keyboard traversal stays inside it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class SampleRateWarningPage : public juce::Component
{
public:
    // The page's colours under a look-and-feel other than the base one (the
    // base look's own defaults for its background and its text).
    static constexpr juce::uint32 fallbackBackgroundColour = 0xff363636u;
    static constexpr juce::uint32 fallbackTextColour = 0xffa5d2ffu;

    explicit SampleRateWarningPage (float minimumSampleRate);

    void setVisibleWithSize (bool shouldBeVisible, int width, int height);
    float getMinimumSampleRate() const noexcept { return minimumSampleRate; }
    juce::String getText() const;

    void paint (juce::Graphics& g) override;

private:
    float minimumSampleRate;
};
} // namespace vantrel
