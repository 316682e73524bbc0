// A translucent page that covers the whole view while the host runs below
// the lowest sample rate the processor supports, asking for a higher one.
// Keyboard traversal stays inside it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class SampleRateWarningPage : public juce::Component
{
public:
    explicit SampleRateWarningPage (float minimumSampleRate);

    void setVisibleWithSize (bool shouldBeVisible, int width, int height);
    float getMinimumSampleRate() const noexcept { return minimumSampleRate; }
    juce::String getText() const;

    void paint (juce::Graphics& g) override;

private:
    float minimumSampleRate;
};
} // namespace vantrel
