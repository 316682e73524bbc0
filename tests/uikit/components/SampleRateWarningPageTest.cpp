#include "uikit/components/SampleRateWarningPage.h"

#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <gtest/gtest.h>

using vantrel::SampleRateWarningPage;

TEST (SampleRateWarningPage, TextNamesTheMinimumRate)
{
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
    page.setVisibleWithSize (false, 300, 300);
    EXPECT_FALSE (page.isVisible());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (10, 20, 100, 100));
    page.setVisibleWithSize (true, 640, 480);
    EXPECT_TRUE (page.isVisible());
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (10, 20, 640, 480));
}

TEST (SampleRateWarningPage, TranslucentUnderTheBaseLookAndFeelTransparentOtherwise)
{
    SampleRateWarningPage page (11025.0f);
    page.setBounds (0, 0, 300, 200);

    auto corner = page.createComponentSnapshot (page.getLocalBounds()).getPixelAt (1, 1);
    EXPECT_EQ (corner.getAlpha(), 0) << "another look-and-feel: only the text is drawn";

    vantrel::vtlLookAndFeel lf;
    page.setLookAndFeel (&lf);
    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    EXPECT_NEAR (image.getPixelAt (1, 1).getAlpha(), 217, 1);
    bool textDrawn = false;
    for (int x = 0; x < 300 && ! textDrawn; ++x)
        textDrawn = image.getPixelAt (x, 100) != image.getPixelAt (1, 1);
    EXPECT_TRUE (textDrawn);
    page.setLookAndFeel (nullptr);
}
