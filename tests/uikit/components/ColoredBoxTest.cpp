/*
 * Checks that a ColoredBox fills its whole area with the colour it was built with, and repaints
 * with whatever colour is later stored under the id it exposes as colourId.
 */
#include "uikit/components/ColoredBox.h"

#include <gtest/gtest.h>

TEST (ColoredBox, PaintsItsColourAndFollowsAChangedColour)
{
    vantrel::ColoredBox box (juce::Colours::blue);
    box.setSize (8, 6);
    EXPECT_EQ (box.getName(), "");
    EXPECT_EQ (box.colourId, 0x9000100);

    auto image = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (7, 5), juce::Colours::blue);

    // Only a colour stored under the same id as colourId changes the fill, and a new snapshot is
    // needed to see it.
    box.setColour (0x9000100, juce::Colours::green);
    image = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::green);
}
