/*
 * Pixel tests for the editor's button styles. Each style's apply function sets connected-edge
 * flags and a look-and-feel on plain buttons. drawBackground calls the look-and-feel directly, so
 * the hover state can be forced without a real mouse, and the tests compare chosen pixels with the
 * shared outline and box-fill colours. Besides the view-selector icons, the tests cover the
 * direction of the up/down arrows and the microtuning button's toggle, corners and icon.
 */
#include "editor/ComponentFactory.h"
#include "editor/ControlStyles.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;
using editortest::argb;
using editortest::renderComponent;

namespace
{
// The outline colours for a button that is off, off and hovered, or on. Icon pixels take these
// colours.
constexpr juce::uint32 outline = 0xff666666u, outlineHighlighted = 0xffa5a5a5u, outlineOn = 0xfff1f1f1u;
constexpr juce::uint32 boxFill = 0xff363636u;

// Draws only the button background onto a transparent image of the button's size. No expected
// pixel uses the red colour passed in.
juce::Image drawBackground (juce::Button& button, bool mouseOver)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.getLookAndFeel().drawButtonBackground (g, button, juce::Colours::red, mouseOver, false);
    return image;
}
} // namespace

// 30 x 23 buttons: icon area from x 5.4 and y 6, 19.2 x 11.
TEST (ViewSelectorStyle, SegmentsShowTheirViewIcons)
{
    juce::TextButton simple ("simple"), normal ("normal"), advanced ("advanced");
    ViewSelectorStyle::apply (simple, normal, advanced);
    // These use juce's connected-edge flags (left 1, right 2, top 4, bottom 8): simple joins on
    // the right, normal on both sides, advanced on the left, so the three form one row of
    // segments.
    EXPECT_EQ (simple.getConnectedEdgeFlags(), 2);
    EXPECT_EQ (normal.getConnectedEdgeFlags(), 3);
    EXPECT_EQ (advanced.getConnectedEdgeFlags(), 1);

    // A pixel, and whether it should be icon ink in the state's outline colour (true) or box fill
    // (false).
    struct Probe { int x, y; bool icon; };
    struct Case { const char* what; juce::TextButton& button; std::vector<Probe> probes; };
    const Case cases[] = {
        { "simple: a thin bar", simple, { { 15, 7, true }, { 15, 12, false }, { 6, 7, false } } },
        { "normal: one block", normal, { { 15, 7, true }, { 15, 16, true }, { 6, 12, false }, { 24, 12, false } } },
        { "advanced: block and side column", advanced, { { 6, 12, true }, { 18, 12, true }, { 20, 12, false }, { 23, 12, true } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.button.setSize (30, 23);
        struct State { bool on; bool over; juce::uint32 colour; };
        for (const auto& s : { State { false, false, outline }, State { false, true, outlineHighlighted }, State { true, false, outlineOn } })
        {
            c.button.setToggleState (s.on, juce::dontSendNotification);
            const auto image = drawBackground (c.button, s.over);
            for (const auto& p : c.probes)
                EXPECT_EQ (argb (image, p.x, p.y), p.icon ? s.colour : boxFill) << p.x << "," << p.y << " on " << s.on;
        }
        // Turns the button back off so the check on `normal` below starts from the off state.
        c.button.setToggleState (false, juce::dontSendNotification);
    }

    // Too short for an icon: only the box is drawn.
    normal.setSize (30, 12);
    juce::Image expected (juce::Image::ARGB, 30, 12, true);
    {
        juce::Graphics g (expected);
        // 3 is normal's connected-edge flags. The expected image is a plain box with the same
        // edges and no icon.
        ComponentFactory::createEditorDrawHelpers().drawBox (g, { 0.0f, 0.0f, 30.0f, 12.0f }, false, false, true, 3);
    }
    const auto image = drawBackground (normal, false);
    // ASSERT stops at the first differing pixel instead of reporting all 360.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ (argb (image, x, y), argb (expected, x, y)) << x << "," << y;
}

TEST (UpDownButtonsStyle, ArrowsPointAwayFromEachOtherInTheirColours)
{
    juce::TextButton up, down;
    UpDownButtonsStyle::apply (up, down);
    // 10 is right plus bottom and 6 is right plus top, so the two buttons stack with their shared
    // edges square.
    EXPECT_EQ (up.getConnectedEdgeFlags(), 10);
    EXPECT_EQ (down.getConnectedEdgeFlags(), 6);

    // Width of the arrow's ink in a row: the rows of a triangle widen
    // towards its base.
    auto inkWidth = [] (const juce::Image& image, int y)
    {
        int n = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            n += argb (image, x, y) == boxFill ? 1 : 0;
        return n;
    };

    for (auto* button : { &up, &down })
    {
        button->setSize (24, 20);
        for (bool over : { false, true })
        {
            const auto image = drawBackground (*button, over);
            EXPECT_EQ (argb (image, 2, 10), over ? 0xff737373u : 0xff525252u);
            const int upper = inkWidth (image, 7), lower = inkWidth (image, 12);
            // The up arrow is narrower at row 7 than at row 12, so it points up. The down arrow is
            // the reverse.
            EXPECT_TRUE (button == &up ? upper < lower : upper > lower) << upper << " " << lower;
        }
    }
    // Connected corners (right, and bottom or top) are square; free ones rounded.
    const auto upImage = drawBackground (up, false);
    EXPECT_LT (upImage.getPixelAt (0, 0).getAlpha(), 128);
    EXPECT_GE (upImage.getPixelAt (23, 0).getAlpha(), 250);
    EXPECT_GE (upImage.getPixelAt (0, 19).getAlpha(), 250);
}

TEST (MicrotuningButtonStyle, TogglesOnClickAndLightensWhenOn)
{
    juce::TextButton button ("Microtuning");
    MicrotuningButtonStyle::apply (button);
    EXPECT_TRUE (button.getClickingTogglesState());
    button.setSize (40, 30);

    const auto off = renderComponent (button);
    // The toggle does not happen at once, so the message loop is run until the button reports on.
    button.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return button.getToggleState(); }));
    const auto on = renderComponent (button);

    // Off: only the top-right corner is rounded; on: all square.
    EXPECT_LT (off.getPixelAt (39, 0).getAlpha(), 128);
    for (auto [x, y] : { std::pair (0, 0), std::pair (0, 29), std::pair (39, 29) })
        EXPECT_GE (off.getPixelAt (x, y).getAlpha(), 250) << x << "," << y;
    for (auto [x, y] : { std::pair (0, 0), std::pair (39, 0), std::pair (0, 29), std::pair (39, 29) })
        EXPECT_GE (on.getPixelAt (x, y).getAlpha(), 250) << x << "," << y;

    // Box fill below the shading, beside the icon (a 36-pixel icon is
    // halved to 18 to fit the 29-pixel area).
    EXPECT_EQ (argb (off, 5, 25), boxFill);
    EXPECT_EQ (argb (on, 5, 25), 0xff575757u);

    // The icon is a mask in the outline colour of the state.
    auto count = [] (const juce::Image& image, juce::uint32 colour)
    {
        int n = 0;
        for (int y = 1; y < 29; ++y)
            for (int x = 1; x < 39; ++x)
                n += argb (image, x, y) == colour ? 1 : 0;
        return n;
    };
    EXPECT_GT (count (on, outlineOn), 20);
    EXPECT_GT (count (off, outline), 20);
    // An off button never uses the on outline colour, so the icon's colour follows the state.
    EXPECT_EQ (count (off, outlineOn), 0);
}
