// The editor's image components: the learn-key animation and its loader,
// the tinted picture buttons of the learn-key area and the look-and-feel
// that gives the about panel the product logo and information.
// Message thread only.
#pragma once

#include "uikit/components/ImageSequence.h"
#include "uikit/lookandfeel/ProductInformation.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantrel::melvane
{
// The learn-key animation strip cut into its 62 frames (each sharing the
// strip's pixels). A strip that cannot be decoded gives 62 null frames.
std::unique_ptr<ImageSequence> loadLearnKeyAnimation();
// Cuts a strip of frames stacked from top to bottom.
std::unique_ptr<ImageSequence> cutImageStrip (const juce::Image& strip, int frameCount);

// Cycles through its frames, one pass per period, while it is visible and
// has a parent. It keeps its place between runs.
class AnimatedImageComponent : public juce::ImageComponent,
                               private juce::Timer
{
public:
    AnimatedImageComponent (std::unique_ptr<ImageSequence> frames, int periodMs);
    ~AnimatedImageComponent() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    int getNextFrame() const noexcept { return nextFrame; }
    int getTimerIntervalMs() const noexcept { return getTimerInterval(); }
    bool isAnimating() const noexcept { return isTimerRunning(); }
    // Shows the next frame, as a tick of the timer does.
    void advance() { timerCallback(); }

private:
    void updateTimer (bool shouldRun);
    void timerCallback() override;

    std::unique_ptr<ImageSequence> frames;
    int periodMs = 0;
    int nextFrame = 0;

    JUCE_DECLARE_NON_COPYABLE (AnimatedImageComponent)
};

// One picture, overlaid with a dark tint while pressed and a light one while
// the mouse is over it.
class SimpleImageButton : public juce::Button
{
public:
    static constexpr juce::uint32 downTint = 0x33000000;
    static constexpr juce::uint32 highlightTint = 0x33ffffff;

    SimpleImageButton (juce::Image image, int placement, const juce::String& name);

    // The tint drawn over the picture in a state.
    static juce::Colour getTint (bool highlighted, bool down);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Image image;
    int placement;

    JUCE_DECLARE_NON_COPYABLE (SimpleImageButton)
};

// The about panel's look: the base look with the product logo and texts.
class AppLogoLookAndFeel : public vtlLookAndFeel
{
public:
    explicit AppLogoLookAndFeel (const ProductInformation& information);
};
} // namespace vantrel::melvane
