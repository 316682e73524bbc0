// Development aid: a transparent component over a view that outlines every
// visible section of a layout tree in its own colour and describes the
// section under the mouse pointer. Message thread only.
#pragma once

#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::Layout
{
class LayoutDebugOverlay : public juce::Component, private juce::Timer
{
public:
    // Follows the target's size; paints only while enabled is true.
    LayoutDebugOverlay (Section& rootSection, juce::Component* target, const juce::Value& enabled,
                        int refreshIntervalMs = 100);
    ~LayoutDebugOverlay() override;

    void paint (juce::Graphics& g) override;

    // The two text lines shown for a hovered section.
    static juce::StringArray describe (const Section& section);

    // The colour made from two successive generator values.
    static juce::Colour colourFromValues (float first, float second);

private:
    void timerCallback() override;

    Section& root;
    juce::WeakReference<juce::Component> target;
    juce::Value enabled;
    juce::HashMap<const Section*, juce::Colour> colours;
};
} // namespace vantrel::Layout
