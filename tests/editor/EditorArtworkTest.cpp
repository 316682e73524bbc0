/*
 * Checks that each embedded image decodes to a valid image with an alpha channel at its expected
 * size. It also checks that every frame of the learn-key strip, with 42-pixel frames stacked
 * vertically, has visible ink, and that the microtuning icon is a shape rather than a filled
 * square.
 */
#include "editor/EditorArtwork.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;

TEST (EditorArtwork, EmbeddedImagesDecodeAtTheirSizes)
{
    struct Case { const char* name; juce::Image image; int width, height; };
    const Case cases[] = {
        { "learn-key strip", EditorArtwork::loadLearnKeyStrip(), 180, 42 * EditorArtwork::learnKeyFrameCount },
        { "product logo", EditorArtwork::loadProductLogo(), 140, 56 },
        { "cancel", EditorArtwork::loadCancelImage(), 66, 66 },
        { "apply", EditorArtwork::loadApplyImage(), 66, 66 },
        { "microtuning icon", EditorArtwork::loadMicrotuningIcon(), 36, 36 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.image.isValid());
        EXPECT_EQ (c.image.getWidth(), c.width);
        EXPECT_EQ (c.image.getHeight(), c.height);
        EXPECT_TRUE (c.image.hasAlphaChannel());
    }
    // 42 pixels per frame and a height of 2604 mean learnKeyFrameCount is 62.
    EXPECT_EQ (cases[0].image.getHeight(), 2604);
}

TEST (EditorArtwork, EveryAnimationFrameHasContentAndTheIconHasAShape)
{
    const auto strip = EditorArtwork::loadLearnKeyStrip();
    for (int frame = 0; frame < EditorArtwork::learnKeyFrameCount; ++frame)
    {
        int inked = 0;
        // Samples every second column, giving 90 x 42 = 3780 pixels per frame, of which more than
        // 50 must be visible.
        for (int y = frame * 42; y < (frame + 1) * 42; ++y)
            for (int x = 0; x < 180; x += 2)
                inked += strip.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (inked, 50) << "frame " << frame;
    }

    const auto icon = EditorArtwork::loadMicrotuningIcon();
    int opaque = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
        {
            opaque += icon.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        }
    EXPECT_GT (opaque, 100);
    // Fewer than 648 of the 1296 pixels may be fully opaque.
    EXPECT_LT (opaque, 36 * 36 / 2) << "a glyph, not a filled square";
}
