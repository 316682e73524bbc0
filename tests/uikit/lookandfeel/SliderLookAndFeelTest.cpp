/*
 * Paints the linear and rotary slider look-and-feels into transparent offscreen images and checks
 * layout rectangles and sampled pixel colours. It then drives the reset double-click through the
 * look-and-feel's mouse listener. LinearFixture gives every linear test the same 200 x 20 slider,
 * so every geometry number below follows from that size: the track is drawn from x 2 over 196
 * pixels, with thumb positions from 2 to 198. Pixels a paint leaves untouched keep alpha 0, which
 * several checks read as nothing drawn.
 */
#include "uikit/components/LabelWithoutTextEditorPopup.h"
#include "uikit/lookandfeel/SliderLookAndFeel.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace
{
juce::Image blank (int w, int h)
{
    // The last argument clears the image, so every pixel starts fully transparent.
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// A horizontal slider of 200 x 20 from 0 to 1 using the look-and-feel.
struct LinearFixture
{
    explicit LinearFixture (LinearSliderLookAndFeel& lf)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&lf);
        slider.setBounds (0, 0, 200, 20);
    }
    // Detaches the look-and-feel so the slider no longer refers to it once the test's
    // look-and-feel object, declared before the fixture, is destroyed after it.
    ~LinearFixture() { slider.setLookAndFeel (nullptr); }

    // sliderPos is a pixel position within the 2 to 198 thumb range, not a slider value. The
    // Graphics carries a bold 16 font before drawing.
    juce::Image paint (float sliderPos)
    {
        auto image = blank (200, 20);
        juce::Graphics g (image);
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        slider.getLookAndFeel().drawLinearSlider (g, 2, 0, 196, 20, sliderPos, 2.0f, 198.0f,
                                                  juce::Slider::LinearHorizontal, slider);
        return image;
    }

    juce::Slider slider;
};

// Compares each ARGB channel separately, so a pixel passes when no channel is off by more than the
// tolerance; blending and antialiasing make exact matches unreliable.
bool isColour (juce::Colour c, juce::uint32 expected, int tolerance = 2)
{
    const juce::Colour e (expected);
    return std::abs (c.getAlpha() - e.getAlpha()) <= tolerance && std::abs (c.getRed() - e.getRed()) <= tolerance
           && std::abs (c.getGreen() - e.getGreen()) <= tolerance && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
}

// Counts the pixels of the area that pass f; the area's right and bottom edges are exclusive.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& f)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (f (image.getPixelAt (x, y)))
                ++n;
    return n;
}

// Builds a two-click event at (0, 0) of c, with c as both the event and the originating component.
// The event is never dispatched, so callers hand it to listeners directly.
juce::MouseEvent doubleClickOn (juce::Component& c, bool shift)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods (shift ? juce::ModifierKeys::shiftModifier : 0);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, {}, now, 2, false);
}
} // namespace

TEST (LinearSliderLookAndFeel, LayoutAndTextAreas)
{
    LinearSliderLookAndFeel centred ({}, LinearSliderLookAndFeel::Style ("", true, 0.5f, {}, {}));
    LinearFixture f (centred);

    const auto layout = centred.getSliderLayout (f.slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (2, 0, 196, 20)) << "inset by the thumb width";
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());

    struct Case { float pos; juce::Rectangle<int> text; juce::Rectangle<int> bar; };
    // The inner track is the bounds inset by 1, (1, 1, 198, 18), and an origin of 0.5 puts the
    // origin at 1 + 0.5 × 198 = 100. The bar spans from the origin to the thumb; for example, 40
    // gives x 40 and width 60. The text takes the inner half away from the thumb, which is the
    // right half when the thumb sits at the origin.
    const Case cases[] = {
        { 100.0f, { 100, 1, 99, 18 }, { 100, 1, 0, 18 } },   // at the origin: empty bar
        { 150.0f, { 1, 1, 99, 18 }, { 100, 1, 50, 18 } },    // thumb right: text on the left half
        { 40.0f, { 100, 1, 99, 18 }, { 40, 1, 60, 18 } },    // thumb left: text on the right half
        { 120.5f, { 1, 1, 99, 18 }, { 100, 1, 20, 18 } },    // bar edge rounds half to even
    };
    for (const auto& c : cases)
    {
        const auto geometry = centred.getGeometry (f.slider, c.pos);
        EXPECT_EQ (geometry.inner, juce::Rectangle<int> (1, 1, 198, 18));
        EXPECT_FLOAT_EQ (geometry.origin, 100.0f);
        EXPECT_EQ (geometry.textArea, c.text) << "pos " << c.pos;
        EXPECT_EQ (geometry.bar, c.bar) << "pos " << c.pos;
    }

    // With the second Style argument false and an origin of -3, 1 - 3 × 198 falls left of the
    // track and is clamped to 1. A thumb at 120 then gives a bar 119 wide.
    LinearSliderLookAndFeel fromLeft ({}, LinearSliderLookAndFeel::Style ("", false, -3.0f, {}, {}));
    LinearFixture g (fromLeft);
    const auto geometry = fromLeft.getGeometry (g.slider, 120.0f);
    EXPECT_EQ (geometry.textArea, juce::Rectangle<int> (1, 1, 198, 18)) << "whole track";
    EXPECT_EQ (geometry.bar, juce::Rectangle<int> (1, 1, 119, 18)) << "origin clamped to the inner left edge";
}

TEST (LinearSliderLookAndFeel, TextOverTheBarTakesTheContrastingColour)
{
    struct Case { juce::uint32 bar; juce::uint32 overBar; };
    // A light bar takes black text and a dark bar takes white; the red text colour appears only
    // where the text is off the bar.
    for (const auto& c : { Case { 0xffe0e0e0u, 0xff000000u }, Case { 0xff202060u, 0xffffffffu } })
    {
        // An origin of 0 puts the bar from x 1 to the thumb at 100, so the long text runs across
        // both the bar and the empty track.
        LinearSliderLookAndFeel lookAndFeel ({}, LinearSliderLookAndFeel::Style ("MMMMMMMMMMMM", false, 0.0f, {}, {}));
        LinearFixture f (lookAndFeel);
        f.slider.setColour (juce::Slider::trackColourId, juce::Colour (c.bar));
        f.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffff0000u));
        const auto image = f.paint (100.0f);

        // overBar lies inside the bar (x 3 to 98) and besideBar lies right of the thumb. A
        // tolerance of 8 lets antialiased glyph edges still count.
        const juce::Rectangle<int> overBar (3, 4, 95, 12), besideBar (103, 4, 94, 12);
        EXPECT_GT (countPixels (image, overBar, [&] (juce::Colour p) { return isColour (p, c.overBar, 8); }), 20)
            << "text over the bar, bar " << juce::String::toHexString ((int) c.bar);
        EXPECT_EQ (countPixels (image, overBar, [] (juce::Colour p) { return isColour (p, 0xffff0000u, 8); }), 0);
        EXPECT_GT (countPixels (image, besideBar, [] (juce::Colour p) { return isColour (p, 0xffff0000u, 8); }), 20)
            << "text beside the bar keeps its colour";
        EXPECT_TRUE (isColour (image.getPixelAt (50, 17), c.bar)) << "bar filled below the text";
    }
}

TEST (LinearSliderLookAndFeel, DisabledSliderFadesBarAndThumb)
{
    LinearSliderLookAndFeel lookAndFeel ({}, LinearSliderLookAndFeel::Style ("", false, 0.0f, {}, {}));
    LinearFixture f (lookAndFeel);
    f.slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff2080ffu));
    f.slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffffu));

    const auto enabled = f.paint (100.0f);
    EXPECT_TRUE (isColour (enabled.getPixelAt (50, 12), 0xff2080ffu));
    EXPECT_TRUE (isColour (enabled.getPixelAt (100, 12), 0xffffffffu)) << "thumb line";
    EXPECT_EQ (enabled.getPixelAt (150, 12).getAlpha(), 0) << "no bar right of the thumb";

    f.slider.setEnabled (false);
    const auto disabled = f.paint (100.0f);
    const auto bar = disabled.getPixelAt (50, 12);
    // When disabled, bar and thumb drop to about 0x33 alpha, and the bar loses most of its
    // saturation while keeping its hue.
    EXPECT_NEAR (bar.getAlpha(), 0x33, 1);
    EXPECT_NEAR (bar.getSaturation(), 0.1f, 0.03f);
    EXPECT_NEAR (bar.getHue(), juce::Colour (0xff2080ffu).getHue(), 0.02f);
    EXPECT_NEAR (disabled.getPixelAt (100, 12).getAlpha(), 0x33, 1) << "thumb";
}

TEST (LinearSliderLookAndFeel, ConverterFormatsTheValueWithTheSuffix)
{
    LinearSliderLookAndFeel lookAndFeel ({}, new NumericStringConverter<double> ("ct", 1, true, 6),
                                         LinearSliderLookAndFeel::Style ("caption", true, 0.5f, {}, {}));
    LinearFixture f (lookAndFeel);
    f.slider.setRange (-50.0, 50.0);
    f.slider.setTextValueSuffix (" ct");

    // After each paint the Style text holds the converter's output for the current value: 12.5
    // shows with a sign and one decimal, and -3.25 comes out as -3.2.
    f.slider.setValue (12.5, juce::dontSendNotification);
    f.paint (125.0f);
    EXPECT_EQ (lookAndFeel.getStyle().text, "+12.5 ct");

    f.slider.setValue (-3.25, juce::dontSendNotification);
    f.paint (90.0f);
    EXPECT_EQ (lookAndFeel.getStyle().text, "-3.2 ct");

    LinearSliderLookAndFeel caption ({}, LinearSliderLookAndFeel::Style ("Amount", false, 0.0f, {}, {}));
    LinearFixture g (caption);
    g.paint (50.0f);
    EXPECT_EQ (caption.getStyle().text, "Amount") << "without a converter the caption stays";
}

TEST (LinearSliderLookAndFeel, IconsAreMasksLighterBeyondTheThumbAndDarkerOverTheBar)
{
    juce::Image icon (juce::Image::ARGB, 10, 10, true);
    icon.clear (icon.getBounds(), juce::Colours::white);
    DrawHelpers helpers;
    // The icon is pure white, so its drawn colour comes from the helpers' enabled fill, grey here.
    // That fill is darkened over the bar and lightened beyond the thumb.
    helpers.getConfiguration().enabled.fill = juce::Colour (0xff808080u);
    LinearSliderLookAndFeel lookAndFeel (helpers, LinearSliderLookAndFeel::Style ("", false, 0.0f, icon, icon));
    LinearFixture f (lookAndFeel);
    f.slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff0000ffu));

    const auto image = f.paint (100.0f);
    const auto darker = darkenColour (juce::Colour (0xff808080u)).getARGB();
    const auto lighter = lightenColour (juce::Colour (0xff808080u)).getARGB();
    // With origin 0 the bar covers x 1 to 100, so the left icon at x 5 to 14 lies on it, while the
    // sampled point of the right icon at x 190 does not.
    EXPECT_TRUE (isColour (image.getPixelAt (10, 10), darker)) << "left icon lies over the bar";
    EXPECT_TRUE (isColour (image.getPixelAt (190, 10), lighter)) << "right icon beyond the thumb";
    EXPECT_FALSE (isColour (image.getPixelAt (20, 10), darker)) << "icon is 10 pixels wide from x = 5";
}

TEST (RotarySliderLookAndFeel, LayoutAndValueTextBox)
{
    RotarySliderLookAndFeel lookAndFeel ({});
    juce::Slider slider;
    slider.setBounds (0, 0, 50, 50);
    const auto layout = lookAndFeel.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 50, 50));
    // A 50 x 50 knob gets the value box (10, 11, 30, 28); a wider 80 x 50 slider keeps a 50 x 50
    // square at its left.
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (10, 11, 30, 28));

    slider.setBounds (0, 0, 80, 50);
    EXPECT_EQ (lookAndFeel.getSliderLayout (slider).sliderBounds, juce::Rectangle<int> (0, 0, 50, 50));

    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff123456u));
    std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));
    ASSERT_NE (dynamic_cast<LabelWithoutTextEditorPopup*> (label.get()), nullptr);
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff123456u);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    // The label itself ignores clicks, but its children, the text editor among them once it is
    // open, receive them.
    bool self = true, children = false;
    label->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    label->setBounds (0, 0, 40, 20);
    label->showEditor();
    ASSERT_NE (label->getCurrentTextEditor(), nullptr);
    EXPECT_FALSE (label->getCurrentTextEditor()->isPopupMenuEnabled());
}

TEST (RotarySliderLookAndFeel, ArcAndThumbAtBothEnds)
{
    RotarySliderLookAndFeel lookAndFeel ({});
    juce::Slider slider;
    slider.setBounds (0, 0, 301, 301);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0000ffu));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff00ff00u));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffff0000u));

    const float start = -2.5f, end = 2.5f;
    // Paints a 301 x 301 knob whose arc runs from -2.5 to 2.5 radians; pos is the value as a
    // proportion from 0 to 1.
    auto paint = [&] (float pos)
    {
        auto image = blank (301, 301);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 301, 301, pos, start, end, slider);
        return image;
    };
    // A point in the middle of the ring (radius 0.85 r, away from the shades)
    // at an angle clockwise from 12 o'clock.
    auto ringPixel = [] (const juce::Image& image, float angle)
    {
        // The centre is 150.5 and the radius is 0.85 × 150 = 127.5. Because the angle is clockwise
        // from 12 o'clock and screen y grows downward, sin gives the x offset and -cos gives the y
        // offset.
        const float r = 150.0f * 0.85f;
        return image.getPixelAt ((int) std::lround (150.5f + r * std::sin (angle)),
                                 (int) std::lround (150.5f - r * std::cos (angle)));
    };
    // True when the given channel (0 red, 1 green, 2 blue) is above 150 and both other channels
    // are below 60.
    auto mostly = [] (juce::Colour c, int channel)
    {
        const int v[] = { c.getRed(), c.getGreen(), c.getBlue() };
        return v[channel] > 150 && v[(channel + 1) % 3] < 60 && v[(channel + 2) % 3] < 60;
    };

    // At value 0 the red thumb sits at the arc start, and the rest of the ring is the blue
    // background.
    const auto atStart = paint (0.0f);
    EXPECT_TRUE (mostly (ringPixel (atStart, start + 0.025f), 0)) << "thumb just after the start";
    EXPECT_TRUE (mostly (ringPixel (atStart, 0.0f), 2)) << "no value arc";
    EXPECT_TRUE (mostly (ringPixel (atStart, end - 0.1f), 2));

    // At value 1 the green arc covers the whole ring and the thumb at the end is not red. Angle
    // 3.1 lies beyond 2.5, in the undrawn gap.
    const auto atEnd = paint (1.0f);
    EXPECT_TRUE (mostly (ringPixel (atEnd, 0.0f), 1)) << "arc over the whole ring";
    EXPECT_TRUE (mostly (ringPixel (atEnd, end - 0.025f), 1)) << "thumb empty at the end";
    EXPECT_TRUE (mostly (ringPixel (atEnd, start + 0.025f), 1));
    EXPECT_EQ (ringPixel (atEnd, 3.1f).getAlpha(), 0) << "gap at the bottom";

    // At rest the rim is drawn in the highlighted outline colour.
    const auto rim = atEnd.getPixelAt (150, 0);
    EXPECT_TRUE (isColour (rim, 0xffa5a5a5u, 40)) << rim.toString();
}

TEST (SliderMouseListeners, ShiftDoubleClickResetsAndPlainDoubleClickOpensTheEditor)
{
    RotarySliderLookAndFeel lookAndFeel ({});
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 10.0);
    slider.setBounds (0, 0, 50, 50);
    // The look-and-feel's listener opens the value editor; attach stores the default value 0 in
    // the slider's defaultValue property, as the next line checks.
    slider.addMouseListener (lookAndFeel.getCustomMouseListener(), false);
    ResetSliderMouseListener::attach (slider, true, 0.0);
    EXPECT_EQ ((double) slider.getProperties()["defaultValue"], 0.0);

    juce::Label* valueBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            valueBox = l;
    ASSERT_NE (valueBox, nullptr);

    // Every mouse listener of the slider hears the double-click.
    ResetSliderMouseListener probe;
    // The event goes by hand to the look-and-feel's listener and to probe, a separate
    // ResetSliderMouseListener that is never attached. Probe resets from the slider's defaultValue
    // property. Settling the message thread lets posted work finish before the checks.
    auto doubleClick = [&] (juce::Component& target, bool shift, juce::MouseListener& reset)
    {
        const auto e = doubleClickOn (target, shift);
        lookAndFeel.getCustomMouseListener()->mouseDoubleClick (e);
        reset.mouseDoubleClick (e);
        testsupport::settleMessageThread();
    };

    slider.setValue (5.0, juce::dontSendNotification);
    doubleClick (slider, true, probe);
    EXPECT_EQ (slider.getValue(), 0.0) << "Shift + double-click resets";
    EXPECT_FALSE (valueBox->isBeingEdited());

    slider.setValue (5.0, juce::dontSendNotification);
    doubleClick (slider, false, probe);
    EXPECT_EQ (slider.getValue(), 5.0);
    EXPECT_TRUE (valueBox->isBeingEdited()) << "a plain double-click opens the value editor";
    valueBox->hideEditor (true);

    juce::Component other;
    doubleClick (other, true, probe);
    doubleClick (other, false, probe);
    EXPECT_EQ (slider.getValue(), 5.0) << "not a slider: ignored";

    slider.getProperties().set ("defaultValue", juce::var());
    doubleClick (slider, true, probe);
    EXPECT_EQ (slider.getValue(), 5.0) << "no default value: nothing";

    slider.setLookAndFeel (nullptr);
}
