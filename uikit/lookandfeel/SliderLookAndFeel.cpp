/*
 * Look-and-feels for linear and rotary sliders that take fill, corners, shading and outline from a
 * shared DrawHelpers configuration, plus two double-click listeners. The linear painter gets its
 * bar, text area and origin from getGeometry and draws in layers. It repeats the text and icons
 * under clips so they contrast with the bar. The rotary painter draws a ring, value arc, thumb
 * sliver, radial shadings and outline, then the slider's "unit" property as text. A plain
 * double-click opens the rotary text box editor; a shift double-click restores the default stored
 * by ResetSliderMouseListener::attach.
 */
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include "uikit/components/LabelWithoutTextEditorPopup.h"
#include "uikit/components/OwnedObjects.h"

#include <cmath>
#include <string>

namespace vantrel
{
namespace
{
const juce::Identifier unitProperty ("unit");
const juce::Identifier defaultValueProperty ("defaultValue");

// std::nearbyint rounds in the current floating-point mode, which is round-half-to-even by
// default: 2.5 gives 2, 3.5 gives 4.
int roundHalfEven (float v)
{
    return (int) std::nearbyint (v);
}
} // namespace

//==============================================================================
LinearSliderLookAndFeel::LinearSliderLookAndFeel (const DrawHelpers& helpers, NumericStringConverter<double>* converter,
                                                  const Style& s)
    : DrawHelperLookAndFeel (helpers), style (s), valueConverter (converter)
{
}

LinearSliderLookAndFeel::LinearSliderLookAndFeel (const DrawHelpers& helpers, const Style& s)
    : LinearSliderLookAndFeel (helpers, nullptr, s)
{
}

LinearSliderLookAndFeel::~LinearSliderLookAndFeel() = default;

// Slider positions lie within sliderBounds, so the range is inset by thumbWidth on both sides.
// Width 100 with thumbWidth 4 gives (4, 0, 92, H); a too-narrow slider gets width 0.
juce::Slider::SliderLayout LinearSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const int t = style.thumbWidth;
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { t, 0, juce::jmax (0, juce::jmax (0, slider.getWidth() - t) - t), slider.getHeight() };
    return layout;
}

// Example: width 100, outline 1, origin 0.5 give inner (1, 1, 98, H-2) and origin 49 + 1 = 50.
// Centred, a thumb at 70 puts the text in (1, 1, 49, ...) and one at 30 in (50, 1, 49, ...), away
// from the bar. A thumb at 30.5 gives a bar from x 30, width 20.
LinearSliderLookAndFeel::Geometry LinearSliderLookAndFeel::getGeometry (const juce::Slider& slider, float sliderPos) const
{
    const auto& s = slider.isEnabled() ? drawHelpers.getConfiguration().enabled : drawHelpers.getConfiguration().disabled;
    const int W = slider.getWidth(), H = slider.getHeight();
    const int t = (int) s.outlineThickness;

    Geometry geometry;
    geometry.inner = { t, t, juce::jmax (0, W - 2 * t), juce::jmax (0, H - 2 * t) };
    geometry.origin = (float) geometry.inner.getWidth() * juce::jlimit (0.0f, 1.0f, style.origin) + s.outlineThickness;

    const auto& inner = geometry.inner;
    if (style.centred)
    {
        const int e = (int) geometry.origin;
        if (sliderPos > geometry.origin)
            geometry.textArea = { inner.getX(), inner.getY(), juce::jmax (0, e - inner.getX()), inner.getHeight() };
        else
            geometry.textArea = { e, inner.getY(), juce::jmax (0, inner.getRight() - e), inner.getHeight() };
    }
    else
    {
        geometry.textArea = inner;
    }

    const int x0 = roundHalfEven (juce::jmin (sliderPos, geometry.origin));
    const int x1 = roundHalfEven (juce::jmax (sliderPos, geometry.origin));
    geometry.bar = { x0, inner.getY(), juce::jmax (0, x1 - x0), inner.getHeight() };
    return geometry;
}

// The bar paints over the first text pass, so the text is drawn again clipped to the bar in a
// contrasting colour. Body fill and corners use the enabled style in either state; the state style
// only limits the thumb's vertical extent.
void LinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int height, float sliderPos,
                                                float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();
    const auto& config = drawHelpers.getConfiguration();
    const auto& S = enabled ? config.enabled : config.disabled;
    const auto& E = config.enabled;
    const int W = slider.getWidth(), H = slider.getHeight();

    auto barColour = slider.findColour (juce::Slider::trackColourId);
    // Disabled, the track keeps hue and brightness but drops to saturation 0.1 and alpha 0x33.
    if (! enabled)
        barColour = juce::Colour::fromHSV (barColour.getHue(), 0.1f, barColour.getBrightness(), 1.0f)
                        .withAlpha ((juce::uint8) 0x33);

    const auto body = DrawHelpers::createRoundedRectanglePath ({ 0.0f, 0.0f, (float) W, (float) H }, E.cornerRadius);
    g.setColour (E.fill);
    g.fillPath (body);

    const auto geometry = getGeometry (slider, sliderPos);

    // The converted text is stored in style.text and stays for later paints; when conversion fails
    // the previous text is kept.
    if (valueConverter != nullptr)
    {
        std::string text;
        if (valueConverter->convertBack (slider.getValue(), text))
            style.text = juce::String (text) + slider.getTextValueSuffix();
    }

    const auto drawText = [&] (juce::Colour colour)
    {
        g.setColour (colour);
        g.drawFittedText (style.text, geometry.textArea, juce::Justification::centred, 1, 0.0f);
    };

    if (style.text.isNotEmpty())
        drawText (slider.findColour (juce::Slider::textBoxTextColourId));

    if (style.drawBar)
    {
        g.setColour (barColour);
        g.fillRect (geometry.bar);
    }

    auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    if (! enabled)
        thumbColour = thumbColour.withAlpha ((juce::uint8) 0x33);
    g.setColour (thumbColour);
    // The thumb x is truncated, and the line stops one outline thickness from top and bottom,
    // inside the outline.
    const float thumbX = (float) (int) sliderPos;
    g.drawLine (thumbX, (float) (int) S.outlineThickness, thumbX, (float) (int) ((float) height - S.outlineThickness),
                (float) style.thumbWidth);

    for (int edge : { (int) DrawHelpers::shadeTop, (int) DrawHelpers::shadeLeft, (int) DrawHelpers::shadeRight })
        drawHelpers.drawEdgeShading (g, body, edge, enabled);
    // Hover counts child components too and only while enabled; on is passed as false.
    drawHelpers.drawOutline (g, body, false, slider.isMouseOver (true) && enabled, enabled);

    if (style.text.isNotEmpty())
    {
        // Over the bar the text takes the bar's contrasting colour. The clip
        // is restored afterwards, so the icons below see the whole slider.
        juce::Graphics::ScopedSaveState state (g);
        const auto clip = g.getClipBounds();
        g.reduceClipRegion (geometry.bar.getX(), clip.getY(), geometry.bar.getWidth(), clip.getHeight());
        drawText (barColour.contrasting (1.0f));
    }

    drawIcons (g, slider, sliderPos, height);
}

// Each icon is at most 80% of the height, keeps its aspect ratio, sits 5 px from its side and is
// vertically centred. A 32x16 image at height 20 stays 32x16, at x 5, y H/2 - 8. All icons get a
// lightened pass first.
void LinearSliderLookAndFeel::drawIcons (juce::Graphics& g, juce::Slider& slider, float sliderPos, int height)
{
    const int W = slider.getWidth(), H = slider.getHeight();
    const auto placeIcon = [&] (const juce::Image& image, bool right) -> juce::Rectangle<int>
    {
        if (! image.isValid() || image.getHeight() <= 0)
            return {};
        const float h = juce::jmin ((float) image.getHeight(), 0.8f * (float) height);
        if (h <= 0.0f)
            return {};
        const float w = h * (float) image.getWidth() / (float) image.getHeight();
        const float x = right ? (float) W - w - 5.0f : 5.0f;
        return juce::Rectangle<float> (x, (float) H * 0.5f - h * 0.5f, w, h).getSmallestIntegerContainer();
    };

    const auto leftArea = placeIcon (style.leftImage, false);
    const auto rightArea = placeIcon (style.rightImage, true);
    if (leftArea.isEmpty() && rightArea.isEmpty())
        return;

    const bool enabled = slider.isEnabled();
    auto iconColour = (enabled ? drawHelpers.getConfiguration().enabled : drawHelpers.getConfiguration().disabled).fill;
    if (! enabled)
        iconColour = iconColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (iconColour.getAlpha() * 0.4f)));

    const auto drawBoth = [&]
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (! leftArea.isEmpty())
            g.drawImageWithin (style.leftImage, leftArea.getX(), leftArea.getY(), leftArea.getWidth(),
                               leftArea.getHeight(), juce::RectanglePlacement::centred, true);
        if (! rightArea.isEmpty())
            g.drawImageWithin (style.rightImage, rightArea.getX(), rightArea.getY(), rightArea.getWidth(),
                               rightArea.getHeight(), juce::RectanglePlacement::centred, true);
    };

    g.setColour (lightenColour (iconColour));
    drawBoth();

    if (style.drawBar)
    {
        // The part left of the thumb (over the bar) gets the darker pass.
        juce::Graphics::ScopedSaveState state (g);
        const auto clip = g.getClipBounds();
        // Clip width is the thumb position minus the clip x, at least 0: clip x 0 and thumb 40.7
        // give width 40.
        g.reduceClipRegion (clip.getX(), clip.getY(), juce::jmax (0, (int) sliderPos - clip.getX()), clip.getHeight());
        g.setColour (darkenColour (iconColour));
        drawBoth();
    }
}

//==============================================================================
void RotarySliderLookAndFeelCustomMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Shift double-clicks belong to ResetSliderMouseListener, so only plain ones open the first
    // Label child's editor. The createSliderTextBox label ignores clicks on itself, so the slider
    // receives them.
    auto* slider = dynamic_cast<juce::Slider*> (event.eventComponent);
    if (slider == nullptr || event.mods.isShiftDown())
        return;
    for (auto* child : slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->showEditor();
            return;
        }
}

void ResetSliderMouseListener::attach (juce::Slider& slider, bool hasDefault, double defaultValue)
{
    // Ownership passes to the slider through the owned-object helper; the raw pointer is kept only
    // to register the mouse listener.
    auto listener = std::make_unique<ResetSliderMouseListener>();
    auto* raw = listener.get();
    ComponentOwnedObjectDeleteHelper<ResetSliderMouseListener>::attach (slider, std::move (listener));
    slider.addMouseListener (raw, false);
    // Without a default the property is a void var, which mouseDoubleClick treats as nothing to
    // reset.
    slider.getProperties().set (defaultValueProperty, hasDefault ? juce::var (defaultValue) : juce::var());
}

void ResetSliderMouseListener::mouseDoubleClick (const juce::MouseEvent& event)
{
    auto* slider = dynamic_cast<juce::Slider*> (event.eventComponent);
    if (slider == nullptr || ! event.mods.isShiftDown())
        return;
    const auto value = slider->getProperties()[defaultValueProperty];
    if (! value.isVoid())
        slider->setValue ((double) value, juce::sendNotificationAsync);
}

//==============================================================================
RotarySliderLookAndFeel::RotarySliderLookAndFeel (const DrawHelpers& helpers)
    : DrawHelperLookAndFeel (helpers), customMouseListener (std::make_unique<RotarySliderLookAndFeelCustomMouseListener>())
{
}

RotarySliderLookAndFeel::~RotarySliderLookAndFeel() = default;

// The knob is a min(W, H) square at the top-left; the text box is inset by 20% of H sideways and
// 23% of H vertically. W 120, H 100 give a 100 square and a text box (20, 23, 60, 54).
juce::Slider::SliderLayout RotarySliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const int W = slider.getWidth(), H = slider.getHeight();
    const int size = juce::jmin (W, H);
    const int dx = (int) (0.2 * H), dy = (int) (0.23 * H);
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, size, size };
    layout.textBoxBounds = { dx, dy, juce::jmax (0, size - 2 * dx), juce::jmax (0, size - 2 * dy) };
    return layout;
}

juce::Label* RotarySliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Zero border, centred text, and clicks on the label pass to the slider so the double-click
    // listeners see them.
    auto* label = new LabelWithoutTextEditorPopup();
    label->setBorderSize (juce::BorderSize<int> (0));
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setJustificationType (juce::Justification::centred);
    label->setInterceptsMouseClicks (false, true);
    return label;
}

void RotarySliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& config = drawHelpers.getConfiguration();
    const auto& S = slider.isEnabled() ? config.enabled : config.disabled;
    const auto& E = config.enabled;

    const int size = juce::jmin (width, height);
    // The square is one pixel smaller and offset by half a pixel so strokes land on pixel centres:
    // size 50 gives d 49, r 24.5 and cx = x + 25.
    const float d = (float) juce::jmax (0, size - 1);
    const juce::Rectangle<float> square ((float) x + 0.5f, (float) y + 0.5f, d, d);
    const float r = d / 2.0f;
    const float cx = (float) x + 0.5f + r, cy = (float) y + 0.5f + r;
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const bool hovered = slider.isMouseOver (false) && slider.isEnabled();

    juce::Path ring;
    // Inner ratio 0.7 hollows the pie into a ring; the arc and thumb use the same square and
    // ratio, so they lie on that ring.
    ring.addPieSegment (square, startAngle, endAngle, 0.7f);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillPath (ring);

    juce::Path arc;
    arc.addPieSegment (square, startAngle, angle, 0.7f);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillPath (arc);

    juce::Path thumb;
    // The thumb is a 0.05 radian sliver after the value angle, cut off at endAngle.
    thumb.addPieSegment (square, angle, juce::jmin (endAngle, angle + 0.05f), 0.7f);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillPath (thumb);

    const juce::Colour none (0x00000000u);
    // Shades the ring's inner edge: topShade up to 0.7 r, fading to transparent by 0.757 r.
    juce::ColourGradient inner (E.topShade, cx, cy, none, cx + r, cy, true);
    inner.addColour (0.7, E.topShade);
    inner.addColour (0.757, none);
    g.setGradientFill (inner);
    g.fillPath (ring);

    // Shades the outer edge: transparent up to 0.886 of the radius, reaching topShade at r + 1,
    // centred 2 px lower.
    juce::ColourGradient outer (none, cx, cy + 2.0f, E.topShade, cx + r + 1.0f, cy + 2.0f, true);
    outer.addColour (0.886, none);
    g.setGradientFill (outer);
    g.fillPath (ring);

    juce::Path outline;
    // The outline starts on the inner radius at startAngle, follows the outer arc and returns to
    // the inner radius at endAngle; the inner arc is not stroked. Angles run clockwise from 12
    // o'clock, hence sin for x and minus cos for y.
    outline.startNewSubPath (cx + 0.7f * r * std::sin (startAngle), cy - 0.7f * r * std::cos (startAngle));
    outline.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, false);
    outline.lineTo (cx + 0.7f * r * std::sin (endAngle), cy - 0.7f * r * std::cos (endAngle));
    // isMouseOver(false) ignores children such as the text box.
    g.setColour (hovered ? S.outlineOn : S.outlineHighlighted);
    g.strokePath (outline, juce::PathStrokeType (E.outlineThickness, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));

    g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
    // A void unit property converts to an empty string.
    g.drawText (slider.getProperties()[unitProperty].toString(),
                juce::Rectangle<float> (0.5f, 0.0f, (float) slider.getWidth(), (float) slider.getHeight()),
                juce::Justification (20), true);
}
} // namespace vantrel
