/*
 * Implements the box-look widgets: every hook draws the widget's whole local area through the
 * shared DrawHelpers painter by way of drawComponentBox, passing the toggle state, hover state and
 * connected-edge flags that pick the outline colour and decide which corners stay square and which
 * sides get shading. The product information buttons also choose an icon from their connected
 * edges and tint it with the outline colour. The two colour helpers scale each channel by one
 * fixed factor.
 */
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"

#include <MelvaneBinaryData.h>

namespace vantrel
{
namespace
{
constexpr float shadeFactor = 0.71428573f;

// The area starts at (0, 0) rather than at the component's position, because painting coordinates
// are local to the component.
juce::Rectangle<float> localArea (const juce::Component& c)
{
    return { 0.0f, 0.0f, (float) c.getWidth(), (float) c.getHeight() };
}
} // namespace

juce::Colour lightenColour (juce::Colour c)
{
    // Example: a channel of 0 becomes 255 - 255 x 0.71428573 = 72.86, truncated to 72, while 255
    // stays 255; because the factor is below 1, results stay within 0..255.
    const auto f = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (float) (255 - v) * shadeFactor); };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

juce::Colour darkenColour (juce::Colour c)
{
    // Example: 255 becomes 182.14, truncated to 182, while 0 stays 0.
    const auto f = [] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * shadeFactor); };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

//==============================================================================
DrawHelperLookAndFeel::DrawHelperLookAndFeel (const DrawHelpers& helpers) : drawHelpers (helpers) {}

DrawHelperLookAndFeel::~DrawHelperLookAndFeel() = default;

void DrawHelperLookAndFeel::drawComponentBox (juce::Graphics& g, const juce::Component& c, bool on,
                                              bool highlighted, int connectedEdges) const
{
    // Always draws with the enabled style, whatever the component's enabled state.
    drawHelpers.drawBox (g, localArea (c), on, highlighted, true, connectedEdges);
}

//==============================================================================
void ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool)
{
    // The toggle state selects the "on" outline colour, and the button's connected-edge flags
    // square its corners and drop the shading on its joined sides.
    drawComponentBox (g, button, button.getToggleState(), highlighted, button.getConnectedEdgeFlags());
}

//==============================================================================
TextEditorLookAndFeel::TextEditorLookAndFeel (const DrawHelpers& helpers, juce::String text)
    : DrawHelperLookAndFeel (helpers), backgroundText (std::move (text))
{
}

void TextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                      juce::TextEditor& editor)
{
    // isMouseOver (true) also counts the mouse over a child of the editor as hovering; edges of 0
    // give all four rounded corners.
    drawComponentBox (g, editor, false, editor.isMouseOver (true), 0);

    if (backgroundText.isNotEmpty())
    {
        g.setColour (editor.findColour (juce::TextEditor::textColourId));
        // The background text is drawn from an origin moved 4 right and 5 down, in a box as large
        // as the editor.
        g.setOrigin (4, 5);
        g.drawText (backgroundText, juce::Rectangle<int> (0, 0, width, height), juce::Justification::topLeft,
                    false);
    }
}

//==============================================================================
ProductInformationLookAndFeel::ProductInformationLookAndFeel (const DrawHelpers& helpers)
    : DrawHelperLookAndFeel (helpers)
{
    // Both icons are decoded once from embedded PNG data here, not on each paint.
    preferencesIcon = loadPngImage (MelvaneBinaryData::preferences_png,
                                    (size_t) MelvaneBinaryData::preferences_pngSize);
    helpIcon = loadPngImage (MelvaneBinaryData::help_png, (size_t) MelvaneBinaryData::help_pngSize);
}

juce::Image ProductInformationLookAndFeel::getIconForEdges (int edges) const
{
    // Example: a button not connected on its right gets the help icon, one connected on both sides
    // gets no icon, and one connected only on its right gets the preferences icon.
    if ((edges & DrawHelpers::connectedRight) == 0)
        return helpIcon;
    if ((edges & DrawHelpers::connectedLeft) != 0)
        return {};
    return preferencesIcon;
}

void ProductInformationLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                          const juce::Colour&, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const int edges = button.getConnectedEdgeFlags();
    drawComponentBox (g, button, on, highlighted, edges);

    const auto style = drawHelpers.getStateStyle (button.isEnabled());
    // This colour stays set for drawImageCentred, which fills the image's alpha channel with the
    // current brush, so the icon takes the outline colour.
    g.setColour (on ? style.outlineOn : (highlighted ? style.outlineHighlighted : style.outline));

    const auto icon = getIconForEdges (edges);
    if (icon.isValid())
        DrawHelpers::drawImageCentred (g, icon, { 0, 1, button.getWidth(), juce::jmax (0, button.getHeight() - 1) });
}

//==============================================================================
void TextEditorWithButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                            const juce::Colour&, bool highlighted, bool)
{
    // The button is always drawn joined on its left and never as "on", whatever its toggle state.
    drawComponentBox (g, button, false, highlighted, DrawHelpers::connectedLeft);
}

void TextEditorWithButtonLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int,
                                                                juce::TextEditor& editor)
{
    // Hover highlights only an enabled editor; connectedRight matches the button's connectedLeft,
    // so the seam has square corners and no side shading on either part.
    drawComponentBox (g, editor, false, editor.isMouseOver (true) && editor.isEnabled(), DrawHelpers::connectedRight);
}
} // namespace vantrel
