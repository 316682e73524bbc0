#include "uikit/components/SampleRateWarningPage.h"

#include "compat/JuceCompat.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <cmath>

namespace vantrel
{
SampleRateWarningPage::SampleRateWarningPage (float rate) : minimumSampleRate (rate)
{
    setOpaque (false);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

void SampleRateWarningPage::setVisibleWithSize (bool shouldBeVisible, int width, int height)
{
    setVisible (shouldBeVisible);
    if (shouldBeVisible)
        setSize (width, height);
}

juce::String SampleRateWarningPage::getText() const
{
    // An integral rate is written with its digits alone, without ".0".
    const bool integral = std::isfinite (minimumSampleRate) && std::floor (minimumSampleRate) == minimumSampleRate
                          && std::abs (minimumSampleRate) < 1.0e15f;
    const auto rate = integral ? juce::String ((juce::int64) minimumSampleRate) : juce::String (minimumSampleRate);
    return "Please choose \n a sampling frequency \nabove " + rate + "Hz\n";
}

void SampleRateWarningPage::paint (juce::Graphics& g)
{
    // Under the base look-and-feel its own colours; under any other (a plug-in
    // editor usually runs under the framework's default) the base look's
    // dark page and light text, so that the page reads the same everywhere.
    auto background = juce::Colour (fallbackBackgroundColour);
    auto text = juce::Colour (fallbackTextColour);
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
    {
        background = lf->findColour (vtlLookAndFeel::backgroundColourId);
        text = lf->findColour (juce::Label::textColourId);
    }
    g.fillAll (background.withAlpha ((juce::uint8) 217));
    g.setColour (text);
    g.setFont (compat::makeFont ("Roboto", "Regular", 18.0f));
    g.drawFittedText (getText(), getLocalBounds(), juce::Justification::centred, 4);
}
} // namespace vantrel
