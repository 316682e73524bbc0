/*
 * Stores the two state texts as component properties under fixed identifiers, so a painter that
 * only receives a juce::Button can read them back. All painting is handed to the function pointer
 * given at construction, and the on text also becomes the button's name.
 */
#include "uikit/components/ToggleButton.h"

namespace vantrel::Components
{
const juce::Identifier ToggleButton::onTextId ("vtl::OnTextId");
const juce::Identifier ToggleButton::offTextId ("vtl::OffTextId");

ToggleButton::ToggleButton (PaintFunction function, const juce::String& onText, const juce::String& offText)
    : juce::Button (onText), paintFunction (function)
{
    setToggleable (true);
    setTexts (onText, offText);
}

void ToggleButton::setTexts (const juce::String& onText, const juce::String& offText)
{
    getProperties().set (onTextId, onText);
    getProperties().set (offTextId, offText);
    // Repaints so the new text shows even when the toggle state does not change.
    repaint();
}

juce::String ToggleButton::getOnText() const
{
    return getProperties()[onTextId].toString();
}

juce::String ToggleButton::getOffText() const
{
    return getProperties()[offTextId].toString();
}

void ToggleButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // A null function leaves the button unpainted, and the highlight flag is not passed on.
    if (paintFunction != nullptr)
        paintFunction (g, *this, *this, down);
}
} // namespace vantrel::Components
