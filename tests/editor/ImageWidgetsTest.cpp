/*
 * Checks the editor's image widgets: the learn-key animation cut from one strip, the timed
 * component that plays such a sequence, the tinted image button and the look-and-feel that carries
 * the logo and product information. The animation tests step frames by calling advance directly
 * and read the timer state through isAnimating, so no real time has to pass.
 */
#include "editor/ImageWidgets.h"

#include "editor/EditorArtwork.h"
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;

TEST (LearnKeyAnimation, StripIsCutIntoSixtyTwoFramesOfFortyTwoPixels)
{
    const auto frames = loadLearnKeyAnimation();
    ASSERT_EQ (frames->size(), 62);
    for (int i = 0; i < frames->size(); ++i)
    {
        const auto frame = frames->getImage (i);
        ASSERT_TRUE (frame.isValid()) << i;
        EXPECT_EQ (frame.getWidth(), 180);
        EXPECT_EQ (frame.getHeight(), 42);
    }
    // Frames share the strip's pixels row for row: the last frame is the
    // bottom of the strip.
    const auto strip = EditorArtwork::loadLearnKeyStrip();
    // Frame 61 starts at strip row 61 * 42 = 2562, so its point (90, 20) must match strip row
    // 2582.
    EXPECT_EQ (frames->getImage (61).getPixelAt (90, 20), strip.getPixelAt (90, 61 * 42 + 20));

    // An invalid strip still yields the requested 62 entries, each one an invalid image, so
    // indexing by frame number stays in range.
    const auto none = cutImageStrip (juce::Image(), 62);
    ASSERT_EQ (none->size(), 62);
    EXPECT_FALSE (none->getImage (0).isValid());
}

TEST (AnimatedImageComponent, RunsOnlyWhileShownInAParentAndKeepsItsPlace)
{
    std::unique_ptr<ImageSequence> frames (loadLearnKeyAnimation()->createSubSequence (60));
    ASSERT_EQ (frames->size(), 59);
    AnimatedImageComponent animation (std::move (frames), 2000);
    EXPECT_FALSE (animation.isAnimating());

    juce::Component parent;
    parent.addAndMakeVisible (animation);
    ASSERT_TRUE (animation.isAnimating());
    // 2000 ms spread over 59 frames is about 33.9 ms per frame, which is kept as 33.
    EXPECT_EQ (animation.getTimerIntervalMs(), 33) << "one pass of 59 frames in 1947 ms";

    animation.advance();
    animation.advance();
    EXPECT_EQ (animation.getNextFrame(), 2);

    animation.setVisible (false);
    EXPECT_FALSE (animation.isAnimating()) << "hidden";
    animation.setVisible (true);
    EXPECT_TRUE (animation.isAnimating());

    parent.removeChildComponent (&animation);
    EXPECT_FALSE (animation.isAnimating()) << "removed from its parent";
    parent.addAndMakeVisible (animation);
    EXPECT_TRUE (animation.isAnimating());
    // The frame position survives removal and re-adding: two advances were made before, so frame 2
    // is still the next one.
    EXPECT_EQ (animation.getNextFrame(), 2) << "continues after the last frame shown";

    // 57 more steps from frame 2 reach 59, one past the last index of 58, so the position must
    // return to 0.
    for (int i = 0; i < 57; ++i)
        animation.advance();
    EXPECT_EQ (animation.getNextFrame(), 0) << "wraps after the last frame";

    // Being hidden and having a parent are both needed, whichever changed
    // last: a hidden one stays still when its window is re-hosted, and one
    // shown without a parent does not start.
    juce::Component window;
    window.addAndMakeVisible (parent);
    animation.setVisible (false);
    window.removeChildComponent (&parent);
    window.addAndMakeVisible (parent);
    EXPECT_FALSE (animation.isAnimating()) << "hidden, its parent moved";
    parent.removeChildComponent (&animation);
    animation.setVisible (true);
    EXPECT_FALSE (animation.isAnimating()) << "shown without a parent";

    // A null sequence has nothing to play, so it stays still even when shown inside a parent.
    AnimatedImageComponent empty (nullptr, 2000);
    parent.addAndMakeVisible (empty);
    EXPECT_FALSE (empty.isAnimating());
}

TEST (SimpleImageButton, TintsThePictureWhenHoveredOrPressed)
{
    juce::Image grey (juce::Image::ARGB, 10, 10, true);
    grey.clear (grey.getBounds(), juce::Colour (0xff808080u));
    SimpleImageButton button (grey, juce::RectanglePlacement::centred, {});
    button.setSize (10, 10);

    struct Row
    {
        bool highlighted, down;
        juce::uint32 tint;
        int channel;
    };
    // Down wins over highlighted.
    const Row rows[] = { { false, false, 0x00000000u, 0x80 },
                         { true, false, 0x33ffffffu, 0x99 },
                         { false, true, 0x33000000u, 0x66 },
                         { true, true, 0x33000000u, 0x66 } };
    for (const auto& row : rows)
    {
        EXPECT_EQ (SimpleImageButton::getTint (row.highlighted, row.down).getARGB(), row.tint);
        juce::Image out (juce::Image::ARGB, 10, 10, true);
        {
            juce::Graphics g (out);
            button.paintButton (g, row.highlighted, row.down);
        }
        const auto pixel = out.getPixelAt (5, 5);
        // The tint is laid over an opaque picture, so the result stays fully opaque.
        EXPECT_EQ (pixel.getAlpha(), 0xff);
        // Over grey 0x80, a white tint at alpha 0x33 (a fifth) gives 128 + 127 × 0.2 ≈ 153 = 0x99,
        // and a black one gives 128 × 0.8 ≈ 102 = 0x66; the tolerance of 1 absorbs rounding.
        EXPECT_NEAR (pixel.getRed(), row.channel, 1) << row.highlighted << row.down;
    }
}

TEST (AppLogoLookAndFeel, CarriesTheProductLogoAndInformation)
{
    vantrel::ProductInformation info { "Melvane", "1.3.5", "https://example.invalid", "/no/manual.pdf",
                                       "https://example.invalid/manual.pdf" };
    AppLogoLookAndFeel lf (info);
    EXPECT_EQ (lf.getProductInformation().websiteAddress, info.websiteAddress);
    auto* logo = lf.getLogoAnimation();
    ASSERT_NE (logo, nullptr);
    // The logo is a sequence with a single frame of 140 × 56 pixels.
    ASSERT_EQ (logo->size(), 1);
    EXPECT_EQ (logo->getImage (0).getWidth(), 140);
    EXPECT_EQ (logo->getImage (0).getHeight(), 56);
}
