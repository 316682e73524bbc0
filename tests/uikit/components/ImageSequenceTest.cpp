/*
 * Tests ImageSequence with solid images made by the filled helper. It checks bounds taken as the
 * union of valid images, and lookups that return invalid images for bad entries or indices. It
 * also covers next(), which cycles from index one, sub-sequences that drop the first image, and
 * stretching the first image into an area.
 */
#include "uikit/components/ImageSequence.h"

#include <gtest/gtest.h>

namespace
{
juce::Image filled (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST (ImageSequence, BoundsAreTheUnionOfValidImages)
{
    ImageSequence sequence;
    EXPECT_EQ (sequence.getBounds(), juce::Rectangle<int>());
    sequence.add (filled (48, 48, juce::Colours::red));
    sequence.add (filled (56, 40, juce::Colours::green));
    // The union of 48x48 and 56x40 is 56x48; the half bounds halve each side to 28x24.
    EXPECT_EQ (sequence.getBounds(), juce::Rectangle<int> (0, 0, 56, 48));
    EXPECT_EQ (sequence.getHalfBounds(), juce::Rectangle<float> (0.0f, 0.0f, 28.0f, 24.0f));

    // An invalid image still counts in size() but adds nothing to the bounds.
    sequence.add (juce::Image());
    EXPECT_EQ (sequence.size(), 3);
    EXPECT_EQ (sequence.getBounds(), juce::Rectangle<int> (0, 0, 56, 48));
    EXPECT_FALSE (sequence.getImage (2).isValid());
    // Indices -1 and 3 lie outside the three entries and yield an invalid image instead of
    // failing.
    EXPECT_FALSE (sequence.getImage (-1).isValid());
    EXPECT_FALSE (sequence.getImage (3).isValid());
    EXPECT_EQ (sequence.getImage (1).getWidth(), 56);
}

TEST (ImageSequence, NextSkipsTheFirstImageAndWraps)
{
    ImageSequence sequence;
    EXPECT_FALSE (sequence.next().isValid()) << "an empty sequence gives an invalid image";
    for (int width : { 10, 11, 12 })
        sequence.add (filled (width, 5, juce::Colours::white));
    std::vector<int> widths;
    for (int i = 0; i < 5; ++i)
        widths.push_back (sequence.next().getWidth());
    // Widths 10, 11, 12: the first call returns index 1 (width 11), then index 2, then wraps to
    // index 0.
    EXPECT_EQ (widths, (std::vector<int> { 11, 12, 10, 11, 12 }));
}

TEST (ImageSequence, SubSequenceStartsAtIndexOne)
{
    ImageSequence sequence;
    for (int width : { 10, 11, 12 })
        sequence.add (filled (width, 5, juce::Colours::white));

    // A count of 3 takes source indices 1 and 2, giving size 2 with bounds 12x5 from the 11x5 and
    // 12x5 images.
    auto sub = sequence.createSubSequence (3);
    ASSERT_EQ (sub->size(), 2);
    EXPECT_EQ (sub->getImage (0).getWidth(), 11);
    EXPECT_EQ (sub->getBounds(), juce::Rectangle<int> (0, 0, 12, 5));

    // A count past the source still gives count − 1 entries, and those past the end are invalid; a
    // count of 0 gives an empty sequence, not a negative size.
    auto beyond = sequence.createSubSequence (5);
    EXPECT_EQ (beyond->size(), 4);
    EXPECT_FALSE (beyond->getImage (3).isValid());
    EXPECT_EQ (sequence.createSubSequence (0)->size(), 0);
}

TEST (ImageSequence, FirstImageIsStretchedIntoTheArea)
{
    ImageSequence sequence;
    sequence.add (filled (140, 56, juce::Colours::red));
    juce::Image canvas (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (canvas);
        // The 140x56 image ignores its own aspect ratio and fills the 70x70 area both ways; pixels
        // just outside it stay transparent.
        sequence.drawFirstImage (g, { 0.0f, 0.0f, 70.0f, 70.0f });
    }
    EXPECT_EQ (canvas.getPixelAt (1, 1), juce::Colours::red);
    EXPECT_EQ (canvas.getPixelAt (68, 68), juce::Colours::red) << "stretched to the full height";
    EXPECT_EQ (canvas.getPixelAt (72, 35).getAlpha(), 0);
    EXPECT_EQ (canvas.getPixelAt (35, 72).getAlpha(), 0);

    ImageSequence empty;
    juce::Graphics g (canvas);
    // An empty sequence has no first image, so nothing is drawn.
    empty.drawFirstImage (g, { 0.0f, 0.0f, 70.0f, 70.0f }); // draws nothing, no fault
}
