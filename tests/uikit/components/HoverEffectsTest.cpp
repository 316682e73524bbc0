/*
 * Tests the hover-and-disable effect setter and the image effect it installs on a component.
 * Attaching does nothing visible until the first state change. Disabling installs the fading
 * effect, and enabling removes it. The effect itself scales the alpha of what it draws. Each check
 * renders into an ARGB image and reads the alpha of one pixel.
 */
#include "uikit/components/HoverEffects.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
struct Filled : juce::Component
{
    // The fixed 20x20 bounds size the image that render makes, and the opaque flag lets the
    // disable test cover both kinds of component.
    explicit Filled (bool opaque) { setOpaque (opaque); setBounds (0, 0, 20, 20); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
};

// Renders the component with its effect into an image with alpha (a
// snapshot of an opaque component would have none).
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    // Passing true makes the component ignore its own alpha level, so only the installed effect
    // can change the pixels read back.
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (HoverEffects, AttachingTwiceKeepsTheFirstFactor)
{
    Filled c (false);
    HoverAndDisableStateEffectSetter::attach (c, 0.7f);
    // The second attach keeps the first setter and its 0.7 factor rather than replacing them.
    HoverAndDisableStateEffectSetter::attach (c, 0.2f);
    ASSERT_NE (HoverAndDisableStateEffectSetter::find (c), nullptr);
    EXPECT_FLOAT_EQ (HoverAndDisableStateEffectSetter::find (c)->getAlphaFactor(), 0.7f);
    // Attach alone installs no effect; the effect slot is filled only on the first enable or hover
    // change.
    EXPECT_EQ (c.getComponentEffect(), nullptr) << "nothing applied before the first event";
}

TEST (HoverEffects, DisablingFadesAndEnablingRestores)
{
    for (bool opaque : { false, true })
    {
        Filled c (opaque);
        HoverAndDisableStateEffectSetter::attach (c, 0.7f);

        c.setEnabled (false);
        auto* effect = HoverImageEffect::find (c);
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (c.getComponentEffect(), effect);
        const auto faded = render (c);
        // 255 × 0.7 = 178.5; the tolerance of 2 absorbs rounding in the blend.
        EXPECT_NEAR (faded.getPixelAt (10, 10).getAlpha(), 178, 2) << (opaque ? "opaque" : "transparent");

        c.setEnabled (true);
        // Enabling empties the component's effect slot, but find still returns the same object, so
        // the next disable reuses it.
        EXPECT_EQ (c.getComponentEffect(), nullptr);
        EXPECT_EQ (HoverImageEffect::find (c), effect) << "kept for reuse";
        const auto restored = render (c);
        EXPECT_EQ (restored.getPixelAt (10, 10).getAlpha(), 255);
    }
}

TEST (HoverEffects, ImageEffectScalesAlpha)
{
    HoverImageEffect effect (0.7f);
    juce::Image source (juce::Image::ARGB, 4, 4, true);
    source.clear (source.getBounds(), juce::Colours::white);
    juce::Image target (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (target);
        // The last argument is the alpha passed to the effect, 1.0 here, so only the 0.7 factor
        // applies.
        effect.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_NEAR (target.getPixelAt (1, 1).getAlpha(), 178, 2);

    juce::Image halfTarget (juce::Image::ARGB, 4, 4, true);
    juce::Image source2 (juce::Image::ARGB, 4, 4, true);
    source2.clear (source2.getBounds(), juce::Colours::white);
    {
        juce::Graphics g (halfTarget);
        // With an alpha of 0.5 the two multiply: 255 × 0.7 × 0.5 ≈ 89.
        effect.applyEffect (source2, g, 1.0f, 0.5f);
    }
    EXPECT_NEAR (halfTarget.getPixelAt (1, 1).getAlpha(), 89, 2);
}
