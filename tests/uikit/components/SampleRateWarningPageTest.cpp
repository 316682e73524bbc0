/*
 * Checks the page that asks the user for a higher sampling frequency: its text, its bounds when
 * shown or hidden, and how it paints. Each test builds a page from a minimum rate in hertz and
 * reads back text, bounds or a snapshot. The paint test renders the same page under two
 * look-and-feels and compares pixel colours with the expected page and text colours.
 */
#include "uikit/components/SampleRateWarningPage.h"

#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <gtest/gtest.h>

using vantrel::SampleRateWarningPage;

TEST (SampleRateWarningPage, TextNamesTheMinimumRate)
{
    // A whole rate prints with no fractional part, so 11025.0 reads "11025", while 11025.5 keeps
    // its ".5".
    EXPECT_EQ (SampleRateWarningPage (11025.0f).getText(), "Please choose \n a sampling frequency \nabove 11025Hz\n");
    EXPECT_EQ (SampleRateWarningPage (11025.5f).getText(), "Please choose \n a sampling frequency \nabove 11025.5Hz\n");

    SampleRateWarningPage page (11025.0f);
    EXPECT_FALSE (page.isOpaque());
    EXPECT_TRUE (page.isKeyboardFocusContainer());
}

TEST (SampleRateWarningPage, ShowingAgainTakesTheNewSizeAndKeepsThePosition)
{
    SampleRateWarningPage page (11025.0f);
    page.setBounds (10, 20, 100, 100);
    // Hiding ignores the requested 300 by 300 size. Only showing applies the new size, and the
    // top-left corner 10, 20 set earlier stays.
    page.setVisibleWithSize (false, 300, 300);
    EXPECT_FALSE (page.isVisible());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (10, 20, 100, 100));
    page.setVisibleWithSize (true, 640, 480);
    EXPECT_TRUE (page.isVisible());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (10, 20, 640, 480));
}

// The page is translucent and its text legible under the base look-and-feel
// and under the framework's default one (which plug-in editors run under).
TEST (SampleRateWarningPage, TranslucentAndLegibleUnderEveryLookAndFeel)
{
    vantrel::vtlLookAndFeel base;
    base.setColour (vantrel::vtlLookAndFeel::backgroundColourId, juce::Colour (0xff102030u));
    base.setColour (juce::Label::textColourId, juce::Colour (0xffffffffu));
    juce::LookAndFeel_V4 other;

    struct Case
    {
        juce::LookAndFeel* lookAndFeel;
        juce::Colour page, text;
    };
    // The first case expects the colours set on the base look-and-feel. The second expects the
    // page's fallback constants, because a plain LookAndFeel_V4 is not the base class.
    const Case cases[] {
        { &base, juce::Colour (0xff102030u), juce::Colour (0xffffffffu) },
        { &other, juce::Colour (SampleRateWarningPage::fallbackBackgroundColour),
          juce::Colour (SampleRateWarningPage::fallbackTextColour) },
    };
    for (const auto& c : cases)
    {
        SampleRateWarningPage page (11025.0f);
        page.setBounds (0, 0, 300, 200);
        page.setLookAndFeel (c.lookAndFeel);
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        page.setLookAndFeel (nullptr);

        // Pixel (1, 1) lies in the page background away from the text. An alpha near 217 shows the
        // page is translucent, and red and blue within 2 match the page colour.
        const auto corner = image.getPixelAt (1, 1);
        EXPECT_NEAR (corner.getAlpha(), 217, 1);
        EXPECT_NEAR (corner.getRed(), c.page.getRed(), 2);
        EXPECT_NEAR (corner.getBlue(), c.page.getBlue(), 2);

        // The brightest pixel of the middle line is the text colour at full
        // strength, well apart from the page.
        juce::Colour brightest = corner;
        // Scans row 100, the vertical middle of the 200-high page. The scan starts from the corner
        // colour, so a row with no brighter text pixel leaves the corner as the result.
        for (int x = 0; x < 300; ++x)
            if (image.getPixelAt (x, 100).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (x, 100);
        EXPECT_EQ (brightest.getAlpha(), 255);
        EXPECT_NEAR (brightest.getRed(), c.text.getRed(), 24);
        EXPECT_NEAR (brightest.getBlue(), c.text.getBlue(), 24);
    }
}
