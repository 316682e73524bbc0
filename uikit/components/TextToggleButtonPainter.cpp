/*
 * Paints a toggle button as a draw-helper box that reflects its toggle, highlight and enabled
 * states. The on or off text is then drawn centred on one line in the toggle text colour.
 */
#include "uikit/components/TextToggleButtonPainter.h"

namespace vantrel
{
void drawTextToggleButton (DrawHelpers& helpers, const juce::String& onText, const juce::String& offText,
                           juce::Graphics& g, juce::Button& button, bool highlighted)
{
    const bool enabled = button.isEnabled();
    auto colour = button.findColour (juce::ToggleButton::textColourId);
    // Disabled text keeps 30% of its alpha, so 255 becomes 77.
    if (! enabled)
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.3f)));

    helpers.drawBox (g, { 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight() },
                     button.getToggleState(), highlighted, enabled, 0);

    // When both texts are empty, only the box is drawn.
    if (onText.isNotEmpty() || offText.isNotEmpty())
    {
        g.setColour (colour);
        g.drawFittedText (button.getToggleState() ? onText : offText, 0, 0, button.getWidth(), button.getHeight(),
                          juce::Justification::centred, 1);
    }
}
} // namespace vantrel
