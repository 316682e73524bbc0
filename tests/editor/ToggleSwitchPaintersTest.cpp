/*
 * Tests the switch, vertical-switch and toggle-box painters by rendering each into an offscreen
 * image and probing individual pixels and the ink extent of regions. The helpers turn a painter
 * into an image, read one pixel's colour, find the most opaque pixel of an area, and find which
 * columns hold any ink. Other tests check `ToggleSwitchColours::resolve`, the table-driven lookup
 * that picks a colour for each role from the button, then its look-and-feel, then a default.
 * Expected colours are exact ARGB values, so any change to defaults, geometry or anti-aliasing
 * shows up here.
 */
#include "editor/GuiConstants.h"
#include "editor/ToggleSwitchPainters.h"
#include "uikit/components/ToggleButton.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;
using vantrel::Components::ToggleButton;

namespace
{
// `accent` is the text fallback passed to `resolve` and the expected default text colour of the
// horizontal switch. `white` is the default knob colour and `outlineGrey` the default outline
// colour.
constexpr juce::uint32 accent = 0xffa5d2ffu, white = 0xffffffffu, outlineGrey = 0xff9c9c9cu;

juce::Image render (ToggleButton::PaintFunction paint, juce::Button& button)
{
    // The final `true` clears the image to fully transparent, so every pixel the painter leaves
    // untouched reads alpha 0, which the "nothing drawn here" checks rely on.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    paint (g, button, button, false);
    return image;
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// The most opaque pixel of an area (the inside of a glyph), and whether the
// area has any ink at all.
juce::uint32 solidestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts from fully transparent colour 0 and replaces it only on a strictly higher alpha, so
    // the first of equally opaque pixels wins and an inkless area returns 0.
    juce::Colour best (0u);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best.getARGB();
}

// Columns of an area that hold ink.
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    int first = -1, last = -1;
    // Scans column by column; the `break` stops at the first inked pixel of a column, since one is
    // enough to mark it. For example, ink only in columns 5 and 9 yields the range 5..10, length
    // 5.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // An area with no ink gives an empty range, so `getLength()` is 0 and the "no ink" checks can
    // test that.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

// Component properties give the painter a corner radius of 4 and a shadow width of 5. The 5 is
// what the "shadow 5 pixels deep" checks below measure.
struct FactoryToggle : ToggleButton
{
    FactoryToggle (juce::String on, juce::String off, int w, int h) : ToggleButton (paintSwitch, on, off)
    {
        getProperties().set (vtl::roundedOutlineCornerRadiusInPx, 4.0);
        getProperties().set (vtl::ShadowWidthInPxId, 5.0);
        setSize (w, h);
    }
};
} // namespace

// 120 x 30: texts in (0..30) and (90..120); track (36, 6, 48, 18); inner
// width 44, knob 18 wide: x 38..56 off, 64..82 on.
TEST (PaintSwitch, DefaultLookOfAFactoryToggle)
{
    FactoryToggle button ("on", "off", 120, 30);

    const auto off = render (paintSwitch, button);
    const auto offInk = inkColumns (off, { 0, 0, 30, 30 });
    // With the off text right-aligned in 0..30, its last ink column reaches 29. A start above 0
    // shows the text does not fill the whole quarter.
    EXPECT_GE (offInk.getEnd(), 29) << "off text right-aligned in the left quarter";
    EXPECT_GT (offInk.getStart(), 0);
    EXPECT_EQ (solidestPixel (off, { 0, 0, 30, 30 }), accent);
    EXPECT_TRUE (inkColumns (off, { 90, 0, 30, 30 }).getLength() > 0);
    EXPECT_LE (inkColumns (off, { 90, 0, 30, 30 }).getStart(), 91) << "on text left-aligned in the right quarter";

    // Row 23 is the bottom edge of the track, whose top is 6 and height 18.
    EXPECT_EQ (argb (off, 60, 23), outlineGrey) << "track outline";
    EXPECT_EQ (off.getPixelAt (60, 30 - 1).getAlpha(), 0) << "nothing below the track";
    EXPECT_EQ (off.getPixelAt (73, 20).getAlpha(), 0) << "transparent track fill";
    EXPECT_GT (off.getPixelAt (73, 8).getAlpha(), 0) << "inner shadow at the top";
    EXPECT_LE (juce::Colour (argb (off, 73, 8)).getBrightness(), 0.1f) << "dark shadow";
    // The track's top is at y 6, so y 8 lies inside the 5-pixel shadow and y 12 lies past it.
    EXPECT_EQ (off.getPixelAt (73, 12).getAlpha(), 0) << "shadow 5 pixels deep";
    EXPECT_GT (off.getPixelAt (37, 15).getAlpha(), 0) << "side shadow";
    EXPECT_EQ (off.getPixelAt (42, 20).getAlpha(), 255) << "knob";
    EXPECT_EQ (argb (off, 47, 15), white) << "knob left when off";

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = render (paintSwitch, button);
    EXPECT_EQ (argb (on, 73, 15), white) << "knob right when on";
    EXPECT_EQ (on.getPixelAt (47, 15).getAlpha(), 0);
    // With the knob moved to 64..82, the area x 42..58, y 12..20 is track interior more than 5
    // pixels from the top and left edges. It must stay empty.
    EXPECT_EQ (inkColumns (on, { 42, 12, 16, 8 }).getLength(), 0) << "no shadow beyond 5 pixels";
}

TEST (PaintSwitch, WithoutTextsTheTrackSpansTheWidthLessATenthEachSide)
{
    // A tenth of 100 is 10 on each side, so the outline lies in columns 10 and 89 and columns 9
    // and 90 stay clear.
    FactoryToggle button ({}, {}, 100, 20); // track (10, 4, 80, 12)
    const auto image = render (paintSwitch, button);
    EXPECT_EQ (argb (image, 10, 10), outlineGrey);
    EXPECT_EQ (argb (image, 89, 10), outlineGrey);
    EXPECT_EQ (image.getPixelAt (9, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (90, 10).getAlpha(), 0);
}

TEST (PaintSwitch, DisabledButtonDrawsEveryColourAtHalfBrightness)
{
    FactoryToggle button ("on", "off", 120, 30);
    button.setEnabled (false);
    const auto image = render (paintSwitch, button);
    // The expected values halve the enabled colours: white 0xff becomes 0x80, and the outline grey
    // 0x9c (156) becomes 0x4e (78).
    EXPECT_EQ (argb (image, 47, 15), 0xff808080u) << "knob";
    EXPECT_EQ (argb (image, 60, 23), 0xff4e4e4eu) << "outline";
    EXPECT_EQ (solidestPixel (image, { 0, 0, 30, 30 }), juce::Colour (accent).withMultipliedBrightness (0.5f).getARGB());
    EXPECT_NE (solidestPixel (image, { 0, 0, 30, 30 }), accent);
}

// Which colour each role takes: the button's own ids first, then its
// look-and-feel's, in list order, else the painter's default.
TEST (ToggleSwitchColours, ResolutionOrderPerStateAndRole)
{
    using namespace ToggleSwitchColours;
    // One lookup per case: the ids set on the button and on its look-and-feel, the role and toggle
    // state asked for, and the ARGB value `resolve` must return.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, juce::uint32>> onButton, onLookAndFeel;
        Role role;
        bool on;
        juce::uint32 expected;
    };
    const juce::uint32 red = 0xffff0000u, green = 0xff00ff00u, blue = 0xff0000ffu;
    const Case cases[] = {
        { "text default", {}, {}, text, false, accent },
        { "off text id only while off", { { toggleTextOffColourId, red } }, {}, text, false, red },
        { "off text id ignored while on", { { toggleTextOffColourId, red } }, {}, text, true, accent },
        { "text id serves both states (off)", { { toggleTextColourId, green } }, {}, text, false, green },
        { "text id serves both states (on)", { { toggleTextColourId, green } }, {}, text, true, green },
        { "common text is the last fallback", { { commonTextColourId, blue } }, {}, text, false, blue },
        { "an earlier id of the look-and-feel wins", { { commonTextColourId, blue } }, { { toggleTextColourId, green } }, text, true, green },
        { "the button wins for the same id", { { toggleTextColourId, blue } }, { { toggleTextColourId, green } }, text, true, blue },
        { "look-and-feel id list order", {}, { { commonFillColourId, blue }, { toggleFillColourId, red } }, fill, true, red },
        { "fill default transparent", {}, {}, fill, true, 0x00ffffffu },
        { "outline default", {}, {}, outline, false, outlineGrey },
        { "outline under mouse has no common id", { { commonOutlineColourId, red } }, {}, outlineUnderMouse, true, outlineGrey },
        { "outline under mouse off", { { toggleOutlineHighlightedColourId, red } }, {}, outlineUnderMouse, false, red },
        { "shadow default", {}, {}, shadow, true, 0xff171817u },
        { "shadow off id", { { toggleShadowOffColourId, red }, { commonShadowColourId, blue } }, {}, shadow, false, red },
        { "knob default", {}, {}, knob, true, white },
        { "knob off id", { { knobOffColourId, red } }, {}, knob, false, red },
        { "vertical knob ignores the horizontal ids", { { knobColourId, red } }, {}, verticalKnob, true, white },
        { "vertical knob", { { verticalKnobColourId, green } }, {}, verticalKnob, false, green },
    };

    for (const auto& c : cases)
    {
        // A fresh look-and-feel and button per case keep colours set by one case from leaking into
        // the next.
        juce::LookAndFeel_V4 lookAndFeel;
        ToggleButton button (paintSwitch, "on", "off");
        button.setLookAndFeel (&lookAndFeel);
        for (auto [id, colour] : c.onButton)
            button.setColour (id, juce::Colour (colour));
        for (auto [id, colour] : c.onLookAndFeel)
            lookAndFeel.setColour (id, juce::Colour (colour));
        // `accent` is passed as the fallback, which is why the text cases with no ids expect it.
        // The other roles' defaults differ from it, so those come from the painter.
        EXPECT_EQ (resolve (button, c.role, c.on, juce::Colour (accent)).getARGB(), c.expected) << c.what;
        // Detaches the look-and-feel from the button before both go out of scope at the end of the
        // iteration.
        button.setLookAndFeel (nullptr);
    }
}

// 30 high: track 12 wide; inner 8 x 26, knob 10 high: y 2..12 on, 18..28 off.
TEST (PaintVerticalSwitch, KnobAndTextsBesideTheTrack)
{
    ToggleButton button (paintVerticalSwitch, "on", "off");
    button.setSize (100, 30);
    const auto off = render (paintVerticalSwitch, button);
    // Knob pixels sit in column 6, the middle of the 12-wide track. Off puts the knob in the lower
    // half (y 23) and leaves the upper half (y 7) empty.
    EXPECT_EQ (argb (off, 6, 23), white);
    EXPECT_EQ (off.getPixelAt (6, 7).getAlpha(), 0);
    EXPECT_GT (inkColumns (off, { 13, 0, 87, 12 }).getLength(), 0) << "on text top-left";
    EXPECT_GT (inkColumns (off, { 13, 18, 87, 12 }).getLength(), 0) << "off text bottom-left";
    // The track takes columns 0..11 and the texts start after a further 5-pixel gap, so no ink
    // appears before column 17.
    EXPECT_GE (inkColumns (off, { 12, 0, 88, 30 }).getStart(), 17) << "a 5-pixel gap after the track";
    EXPECT_EQ (solidestPixel (off, { 13, 0, 87, 30 }), white) << "vertical texts default to white";

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = render (paintVerticalSwitch, button);
    EXPECT_EQ (argb (on, 6, 7), white);
    EXPECT_EQ (on.getPixelAt (6, 23).getAlpha(), 0);

    // Room beside the track is width minus 12: 18 for width 30 and 30 for width 42. Neither
    // exceeds the height of 30, so no text may be drawn.
    for (int width : { 30, 42 }) // the room right of the track is not wider than the height
    {
        button.setSize (width, 30);
        EXPECT_EQ (inkColumns (render (paintVerticalSwitch, button), { 13, 0, width - 13, 30 }).getLength(), 0) << width;
    }
}

TEST (PaintToggleBox, FillFromTheLookAndFeelAndTextOfTheState)
{
    // The fill is set on the look-and-feel only, so the painter must reach it through the
    // look-and-feel to get this exact value.
    constexpr juce::uint32 fill = 0xff203040u;
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.setColour (commonFillColourId, juce::Colour (fill));
    ToggleButton button (paintToggleBox, "ON", "OFF");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (80, 30);

    // Columns whose pixels in the text band differ from the fill, and
    // whether any of them is the text colour.
    auto text = [&] (const juce::Image& image, bool& white)
    {
        int first = -1, last = -1;
        white = false;
        // Only the inner band x 2..77, y 8..21 is scanned, which keeps the outline out of the
        // comparison.
        for (int x = 2; x < 78; ++x)
            for (int y = 8; y < 22; ++y)
                if (argb (image, x, y) != fill)
                {
                    white = white || argb (image, x, y) == 0xffffffffu;
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return juce::Range<int> (first, last + 1);
    };

    const auto off = render (paintToggleBox, button);
    EXPECT_EQ (argb (off, 40, 27), fill) << "fill below the text";
    // The bottom row, y 29, carries the outline in its default grey.
    EXPECT_EQ (argb (off, 40, 29), outlineGrey);
    bool offWhite = false, onWhite = false;
    const auto offInk = text (off, offWhite);

    button.setToggleState (true, juce::dontSendNotification);
    const auto onInk = text (render (paintToggleBox, button), onWhite);
    EXPECT_TRUE (offWhite && onWhite);
    EXPECT_GT (offInk.getLength(), onInk.getLength()) << "\"OFF\" is wider than \"ON\"";
    // The start plus the end of the ink equals twice its midpoint. A sum near 80 puts the text's
    // centre near x 40, the middle of the 80-wide button.
    EXPECT_NEAR (offInk.getStart() + offInk.getEnd(), 80, 3) << "centred";
    EXPECT_NEAR (onInk.getStart() + onInk.getEnd(), 80, 3) << "centred";
    button.setLookAndFeel (nullptr);
}
