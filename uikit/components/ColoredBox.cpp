/*
 * Fills only the area being repainted, with the colour stored under colourId and read at each
 * paint.
 */
#include "uikit/components/ColoredBox.h"

namespace vantrel
{
ColoredBox::ColoredBox (juce::Colour colour)
{
    setColour (colourId, colour);
}

void ColoredBox::paint (juce::Graphics& g)
{
    g.setColour (findColour (colourId));
    g.fillRect (g.getClipBounds());
}
} // namespace vantrel
