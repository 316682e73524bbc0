/*
 * Builds the editor's picture widgets from artwork. A strip is cut into a frame sequence, which
 * AnimatedImageComponent steps through on a timer that visibility and parent changes start and
 * stop. SimpleImageButton paints one picture with a tint for its state, and AppLogoLookAndFeel
 * hands the product logo to its base as a one-frame animation.
 */
#include "editor/ImageWidgets.h"

#include "editor/EditorArtwork.h"

#include <cmath>

namespace vantrel::melvane
{
std::unique_ptr<ImageSequence> cutImageStrip (const juce::Image& strip, int frameCount)
{
    // When frameCount is positive the result holds exactly that many entries; otherwise it holds
    // none.
    auto sequence = std::make_unique<ImageSequence>();
    if (frameCount <= 0)
        return sequence;

    // Rounded to the nearest whole pixel, ties to even.
    const int h = (int) std::nearbyint ((float) strip.getHeight() / (float) frameCount);
    // For example, a 100-pixel strip of 3 frames gives h = 33, so frames start at y 0, 33 and 66
    // and the last pixel row is left out. A 10-pixel strip of 30 frames gives h = 0, so every
    // frame is a null image.
    const int w = strip.getWidth();
    for (int i = 0; i < frameCount; ++i)
        sequence->add (strip.isValid() && h > 0 ? strip.getClippedImage ({ 0, i * h, w, h }) : juce::Image());
    return sequence;
}

std::unique_ptr<ImageSequence> loadLearnKeyAnimation()
{
    return cutImageStrip (EditorArtwork::loadLearnKeyStrip(), EditorArtwork::learnKeyFrameCount);
}

//==============================================================================
AnimatedImageComponent::AnimatedImageComponent (std::unique_ptr<ImageSequence> framesIn, int period)
    : juce::ImageComponent (juce::String()), frames (std::move (framesIn)), periodMs (period)
{
}

AnimatedImageComponent::~AnimatedImageComponent()
{
    frames.reset();
    stopTimer();
}

void AnimatedImageComponent::updateTimer (bool shouldRun)
{
    // A 2000 ms period over 62 frames gives 32 ms per tick by integer division. A timer that is
    // already running is left alone, so a repeated call keeps its rhythm.
    if (shouldRun && frames != nullptr && frames->size() > 0)
    {
        if (! isTimerRunning())
            startTimer (juce::jmax (1, periodMs / frames->size()));
    }
    else
    {
        stopTimer();
    }
}

// Runs only while both hold, whichever of them changed last.
void AnimatedImageComponent::visibilityChanged() { updateTimer (isVisible() && getParentComponent() != nullptr); }

void AnimatedImageComponent::parentHierarchyChanged() { updateTimer (isVisible() && getParentComponent() != nullptr); }

void AnimatedImageComponent::timerCallback()
{
    if (frames == nullptr || frames->size() == 0)
        return;
    setImage (nextFrame < frames->size() ? frames->getImage (nextFrame) : juce::Image());
    // The index wraps by modulo, so the first frame follows the last.
    nextFrame = (nextFrame + 1) % frames->size();
}

//==============================================================================
SimpleImageButton::SimpleImageButton (juce::Image imageIn, int placementIn, const juce::String& name)
    : juce::Button (name), image (std::move (imageIn)), placement (placementIn)
{
}

juce::Colour SimpleImageButton::getTint (bool highlighted, bool down)
{
    if (down)
        return juce::Colour (downTint);
    return juce::Colour (highlighted ? highlightTint : 0u);
}

void SimpleImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto tint = getTint (highlighted, down);
    const auto area = juce::Rectangle<int> (0, 0, getWidth(), getHeight());
    const juce::RectanglePlacement place (placement);

    // A tint short of opaque lets the picture show, so the plain picture is drawn first; with no
    // tint at all, nothing more is drawn.
    if (tint.getAlpha() < 0xff)
    {
        g.setOpacity (1.0f);
        g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), place, false);
        if (tint.getAlpha() == 0)
            return;
    }

    g.setColour (tint);
    // With the alpha channel filled by the current colour, the tint lands only where the picture
    // is opaque.
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), place, true);
}

//==============================================================================
AppLogoLookAndFeel::AppLogoLookAndFeel (const ProductInformation& information)
{
    setProductInformation (information);
    auto logo = std::make_unique<ImageSequence>();
    logo->add (EditorArtwork::loadProductLogo());
    setLogoAnimation (std::move (logo));
}
} // namespace vantrel::melvane
