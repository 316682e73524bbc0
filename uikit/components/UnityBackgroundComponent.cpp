#include "uikit/components/UnityBackgroundComponent.h"

#include "uikit/lookandfeel/vtlLookAndFeel.h"

namespace vantrel
{
UnityBackgroundComponent::UnityBackgroundComponent (const juce::TextLayout& h) : heading (h)
{
    juce::Font light (14.0f), medium (14.0f);
    if (auto* lf = dynamic_cast<vtlLookAndFeel*> (&getLookAndFeel()))
    {
        light = lf->lightFont;
        medium = lf->mediumFont;
    }

    juce::AttributedString text;
    text.setJustification (juce::Justification::bottomLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (juce::String::fromUTF8 ("\xc2\xa9 "), light, juce::Colour (0xff9c9c9cu));
    text.append ("vantrel", medium, juce::Colour (0xff9c9c9cu));
    text.append (". All rights reserved.", light, juce::Colour (0xff9c9c9cu));
    // Wraps at 240 pixels wide; the very large height leaves the layout effectively unlimited
    // downwards.
    copyright.createLayout (text, 240.0f, 10000000.0f);
}
} // namespace vantrel
