/*
 * A text button that steps through its texts on each click, wrapping from the last to the first,
 * and tells listeners when the shown text changes. CyclingTextRow puts another component on its
 * left, giving the button its fixed width or the width of its widest text.
 */
#include "uikit/components/CyclingTextButton.h"

namespace vantrel
{
CyclingTextButton::CyclingTextButton (const juce::StringArray& initialTexts, int width) : fixedWidth (width)
{
    setTexts (initialTexts);
}

void CyclingTextButton::setTexts (const juce::StringArray& newTexts)
{
    texts = newTexts;
    // An empty list leaves the index at -1 and the button blank; replacing the texts does not
    // notify listeners.
    currentIndex = -1;
    if (! texts.isEmpty())
    {
        currentIndex = 0;
        setButtonText (texts[0]);
    }
    else
    {
        setButtonText ({});
    }
}

void CyclingTextButton::selectNext()
{
    if (texts.isEmpty())
        return;
    setCurrentIndex (currentIndex + 1 >= texts.size() ? 0 : currentIndex + 1);
}

void CyclingTextButton::setCurrentIndex (int index)
{
    // Out-of-range indices and the current index are ignored, so listeners hear only real changes.
    if (! juce::isPositiveAndBelow (index, texts.size()) || index == currentIndex)
        return;
    currentIndex = index;
    setButtonText (texts[index]);
    listeners.call ([this] (Listener& l) { l.currentTextChanged (*this); });
}

void CyclingTextButton::setCurrentText (const juce::String& text)
{
    const int index = texts.indexOf (text, false);
    if (index >= 0)
        setCurrentIndex (index);
}

juce::String CyclingTextButton::getCurrentText() const
{
    return juce::isPositiveAndBelow (currentIndex, texts.size()) ? texts[currentIndex] : juce::String();
}

int CyclingTextButton::getBestWidth()
{
    const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    int widest = 0;
    for (const auto& text : texts)
        widest = juce::jmax (widest, (int) std::ceil (font.getStringWidthFloat (text)));
    // Adds 16 pixels of padding: texts 40.2 and 57.6 pixels wide give 58 + 16 = 74.
    return widest + 16;
}

void CyclingTextButton::clicked()
{
    selectNext();
}

CyclingTextRow::CyclingTextRow (juce::Component& l, CyclingTextButton& b) : left (l), button (b)
{
    addAndMakeVisible (left);
    addAndMakeVisible (button);
}

void CyclingTextRow::resized()
{
    const int W = getWidth(), H = getHeight();
    // The button is first sized to the full row, so getBestWidth measures the font at the row's
    // height.
    button.setBounds (0, 0, W, H);
    const int w = button.getFixedWidth() >= 1 ? button.getFixedWidth() : button.getBestWidth();
    left.setBounds (0, 0, juce::jmax (W - w, 0), H);
    // Clamped to the row width, so a row narrower than the button goes entirely to the button,
    // leaving the left component zero width.
    button.setBounds (W - juce::jmin (W, w), 0, juce::jmin (W, w), H);
}
} // namespace vantrel
