/*
 * Paints three styles of toggle button: a horizontal switch, a vertical switch and a box, using
 * the button's properties and colour ids. Each painter reads the texts, font, corner radius and
 * shadow width from the button's property set, and gets every colour through
 * ToggleSwitchColours::resolve. When the button is off, resolve tries the off-state id first, then
 * the on and common ids, and it halves the brightness of disabled buttons. Both switches draw a
 * track with inner shadows and a smaller knob inside it that sits at one end or the other
 * according to the toggle state.
 */
#include "editor/ToggleSwitchPainters.h"

#include "editor/GuiConstants.h"
#include "uikit/lookandfeel/DrawHelpers.h"
#include "uikit/lookandfeel/RobotoTypefaces.h"

namespace vantrel::melvane
{
namespace
{
const juce::Colour switchTextColour { 0xffa5d2ffu };
const juce::Colour plainTextColour { 0xffffffffu };
const juce::Colour transparentWhite { 0x00ffffffu };

struct Properties
{
    juce::String onText, offText, fontName, fontStyle;
    int cornerRadius = 0, shadowWidth = 0;
};

// Missing properties come back as empty strings and a radius and shadow width of 0.
Properties readProperties (const juce::Button& button)
{
    const auto& p = button.getProperties();
    Properties r;
    r.onText = p[vtl::OnTextId].toString();
    r.offText = p[vtl::OffTextId].toString();
    r.fontName = p[vtl::FontNameId].toString();
    r.fontStyle = p[vtl::FontTypefaceNameId].toString();
    r.cornerRadius = (int) p[vtl::roundedOutlineCornerRadiusInPx];
    r.shadowWidth = (int) p[vtl::ShadowWidthInPxId];
    return r;
}

// A button without a typeface name gets the framework's default sans-serif
// name, which the toolkit's look-and-feels serve with the embedded faces.
juce::Font textFont (const Properties& p, float height)
{
    const auto name = p.fontName.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : p.fontName;
    return createFont (name, p.fontStyle, height);
}

void fillText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
               juce::Rectangle<float> area, int justification)
{
    // The text becomes a path and is filled with the current colour, not drawn as glyphs.
    g.fillPath (DrawHelpers::createTextPath (text, font, area, justification));
}

struct BoxColours
{
    juce::Colour fill, outline, shadow;
};

BoxColours trackColours (juce::Button& button, bool on)
{
    using namespace ToggleSwitchColours;
    // The empty fallback passed here is ignored, since resolve uses its text fallback only for the
    // text role.
    return { resolve (button, fill, on, {}), resolve (button, outline, on, {}), resolve (button, shadow, on, {}) };
}

// The shaded shape measures its inner shadows from the drawing origin, so
// the track is drawn with the origin moved to its corner: the shadows then
// lie along the track's own edges wherever the track sits.
void drawTrack (juce::Graphics& g, juce::Rectangle<float> track, const BoxColours& c, const Properties& p)
{
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::translation (track.getX(), track.getY()));
    DrawHelpers::fillButtonShape (g, track.withZeroOrigin(), (float) p.cornerRadius, 1.0f, c.fill, c.outline,
                                  (float) p.shadowWidth, c.shadow);
}

void drawKnob (juce::Graphics& g, juce::Rectangle<float> knob, juce::Colour colour, const Properties& p)
{
    // A radius below zero would turn the rounded rectangle inside out.
    const float radius = (float) juce::jmax (0, p.cornerRadius - 2);
    DrawHelpers::fillButtonShape (g, knob, radius, 1.0f, colour, colour, 0.0f, transparentWhite);
}
} // namespace

namespace ToggleSwitchColours
{
// The ids are tried in order and the first one the button specifies wins; the role's fallback
// covers the case where none is specified. For an off fill this means the off fill id, then the
// toggle fill id, then the common fill id, then transparent white.
juce::Colour resolve (juce::Button& button, Role role, bool on, juce::Colour textFallback)
{
    juce::Array<int> ids;
    juce::Colour fallback;
    switch (role)
    {
        case text:
            ids = { toggleTextColourId, commonTextColourId };
            if (! on) ids.insert (0, toggleTextOffColourId);
            fallback = textFallback;
            break;
        case fill:
            ids = { toggleFillColourId, commonFillColourId };
            if (! on) ids.insert (0, toggleFillOffColourId);
            fallback = juce::Colour (0x00ffffffu);
            break;
        case outline:
            ids = { toggleOutlineColourId, commonOutlineColourId };
            if (! on) ids.insert (0, toggleOutlineOffColourId);
            fallback = juce::Colour (0xff9c9c9cu);
            break;
        case outlineUnderMouse:
            ids = { toggleOutlineHighlightedColourId };
            if (! on) ids.insert (0, toggleOutlineHighlightedOffColourId);
            fallback = juce::Colour (0xff9c9c9cu);
            break;
        case shadow:
            ids = { toggleShadowColourId, commonShadowColourId };
            if (! on) ids.insert (0, toggleShadowOffColourId);
            fallback = juce::Colour (0xff171817u);
            break;
        case knob:
            ids = { knobColourId };
            if (! on) ids.insert (0, knobOffColourId);
            fallback = juce::Colour (0xffffffffu);
            break;
        case verticalKnob:
            ids = { verticalKnobColourId };
            if (! on) ids.insert (0, verticalKnobOffColourId);
            fallback = juce::Colour (0xffffffffu);
            break;
    }

    const auto colour = findFirstSpecifiedColour (&button, ids, fallback);
    // Enabled buttons keep the exact colour: a brightness factor of 1 would
    // only add the rounding of a round trip through HSB.
    return button.isEnabled() ? colour : colour.withMultipliedBrightness (0.5f);
}
} // namespace ToggleSwitchColours

void paintSwitch (juce::Graphics& g, juce::Button& button, juce::Button&, bool)
{
    using namespace ToggleSwitchColours;
    const auto p = readProperties (button);
    const bool on = button.getToggleState();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    // When texts are present they take a quarter of the width each. With w 100 and h 20, the off
    // text fills 0 to 25, the on text fills 75 to 100, and 50 pixels remain for the track.
    float x0 = 0.0f, remaining = w;
    if (p.onText.isNotEmpty() || p.offText.isNotEmpty())
    {
        const auto font = textFont (p, 0.8f * h);
        g.setFont (font);
        g.setColour (resolve (button, text, on, switchTextColour));
        const float side = (float) juce::roundToInt (w * 0.25f);

        if (p.offText.isNotEmpty())
        {
            const float s = juce::jmin (w, side);
            fillText (g, p.offText, font, { 0.0f, 0.0f, s, h }, juce::Justification::centredRight);
            x0 = s;
            remaining -= s;
        }
        if (p.onText.isNotEmpty())
        {
            const float s = juce::jmin (remaining, side);
            fillText (g, p.onText, font, { x0 + remaining - s, 0.0f, s, h }, juce::Justification::centredLeft);
            remaining -= s;
        }
    }

    // The track takes the middle 80% of what remains and 60% of the height. In the example it sits
    // at x 30, y 4 and is 40 by 12.
    const juce::Rectangle<float> track (x0 + 0.1f * remaining, 0.2f * h, juce::jmax (0.0f, 0.8f * remaining),
                                        juce::jmax (0.0f, 0.6f * h));
    drawTrack (g, track, trackColours (button, on), p);

    const float iw = juce::jmax (0.0f, track.getWidth() - 4.0f);
    const float ih = juce::jmax (0.0f, track.getHeight() - 4.0f);
    // The knob is 40% of the inner width: an inner width of 36 gives a 14-wide knob at x 32 when
    // off and x 54 when on.
    const float k = juce::jmin (iw, (float) juce::roundToInt (iw * 0.4f));
    const float kx = on ? track.getX() + 2.0f + iw - k : track.getX() + 2.0f;
    drawKnob (g, { kx, track.getY() + 2.0f, k, ih }, resolve (button, knob, on, {}), p);
}

void paintVerticalSwitch (juce::Graphics& g, juce::Button& button, juce::Button&, bool)
{
    using namespace ToggleSwitchColours;
    const auto p = readProperties (button);
    const bool on = button.getToggleState();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    // The track's width is 40% of the height but never wider than the button; a 50-pixel-high
    // switch gets a 20-wide track.
    const float tw = juce::jmin (w, 0.4f * h);
    drawTrack (g, { 0.0f, 0.0f, tw, h }, trackColours (button, on), p);

    const float iw = juce::jmax (0.0f, tw - 4.0f);
    const float ih = juce::jmax (0.0f, h - 4.0f);
    // The knob sits at the top when on and at the bottom when off. With an inner height of 46 the
    // knob is 18 high, placed at y 2 when on or y 30 when off.
    const float k = juce::jmin (ih, (float) juce::roundToInt (ih * 0.4f));
    drawKnob (g, { 2.0f, on ? 2.0f : 2.0f + ih - k, iw, k }, resolve (button, verticalKnob, on, {}), p);

    const float r = w - tw;
    // Labels appear only if the space right of the track is wider than the button is tall. Both
    // texts are drawn regardless of state: on at the top and off at the bottom.
    if (r > h)
    {
        const auto font = textFont (p, 0.5f * h);
        g.setFont (font);
        g.setColour (resolve (button, text, on, plainTextColour));
        const float gap = juce::jmin (r, 5.0f);
        const float x = tw + gap, rw = r - gap, th = juce::jmax (0.0f, 0.4f * h);
        fillText (g, p.onText, font, { x, 0.0f, rw, th }, juce::Justification::topLeft);
        fillText (g, p.offText, font, { x, 0.6f * h, rw, th }, juce::Justification::bottomLeft);
    }
}

void paintToggleBox (juce::Graphics& g, juce::Button& button, juce::Button&, bool)
{
    using namespace ToggleSwitchColours;
    const auto p = readProperties (button);
    const bool on = button.getToggleState();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    // The outline switches to the under-mouse role while hovered; that role has no common fallback
    // id.
    const auto outlineColour = resolve (button, button.isMouseOver() ? outlineUnderMouse : outline, on, {});
    DrawHelpers::fillButtonShape (g, { 0.0f, 0.0f, w, h }, (float) p.cornerRadius, 1.0f,
                                  resolve (button, fill, on, {}), outlineColour, (float) p.shadowWidth,
                                  resolve (button, shadow, on, {}));

    g.setFont (textFont (p, 0.5f * h));
    g.setColour (resolve (button, text, on, plainTextColour));
    // Only the text for the current state is shown, on a single line.
    g.drawFittedText (on ? p.onText : p.offText, button.getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}
} // namespace vantrel::melvane
