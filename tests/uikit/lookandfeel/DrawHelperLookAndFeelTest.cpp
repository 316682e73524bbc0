/*
 * Tests the colour shading helpers and four look-and-feel classes by drawing into cleared ARGB
 * images. Pixels are checked against the three outline colours declared below, which match the
 * plain, highlighted and on outlines that DrawHelpers gives. The cases cover rounding in lighten
 * and darken, the button outline and square connected corners, the text editor's optional
 * background text, icons chosen by connected edges, and the joined edges of a text editor paired
 * with a button.
 */
#include "uikit/lookandfeel/DrawHelperLookAndFeel.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace
{
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Compares only over a's size, so b must be at least as large. The images must match exactly,
// pixel for pixel.
bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

constexpr juce::uint32 outline = 0xff666666u, outlineHighlighted = 0xffa5a5a5u, outlineOn = 0xfff1f1f1u;
} // namespace

TEST (ShadeColours, LightenAndDarkenTruncateAndKeepAlpha)
{
    // The channels are truncated, not rounded, and alpha is kept as it is.
    EXPECT_EQ (lightenColour (juce::Colour (0x80000000u)).getARGB(), 0x80484848u); // 255 - 255 x 0.714.. = 72.86
    EXPECT_EQ (lightenColour (juce::Colour (0xff0a64ffu)).getARGB(), 0xff5090ffu);
    EXPECT_EQ (darkenColour (juce::Colour (0x40ffffffu)).getARGB(), 0x40b6b6b6u);   // 182.14
    EXPECT_EQ (darkenColour (juce::Colour (0xff0a6401u)).getARGB(), 0xff074700u);
}

TEST (ButtonLookAndFeel, OutlineFollowsToggleAndHighlightAndEdgesStaySquare)
{
    ButtonLookAndFeel lookAndFeel ({});
    juce::TextButton button;
    button.setBounds (0, 0, 40, 20);

    struct Case { bool on; bool highlighted; juce::uint32 expected; };
    for (const auto& c : { Case { false, false, outline }, Case { false, true, outlineHighlighted },
                           Case { true, true, outlineOn } })
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        auto image = blank (40, 20);
        juce::Graphics g (image);
        // The colour argument is red, but the centre stays transparent, so the outline colour
        // comes only from the toggle state and the highlight flag.
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, true);
        EXPECT_EQ (argb (image, 20, 19), c.expected) << "on " << c.on << " highlighted " << c.highlighted;
        EXPECT_EQ (image.getPixelAt (20, 10).getAlpha(), 0) << "the colour argument is ignored";
    }

    // Connecting the right edge squares the right-hand corners, so (39, 0) is fully opaque, while
    // the free left corner stays rounded.
    button.setConnectedEdges (juce::Button::ConnectedOnRight);
    auto image = blank (40, 20);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, {}, false, false);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "free corner rounded";
    EXPECT_EQ (image.getPixelAt (39, 0).getAlpha(), 255) << "connected corner square";
}

TEST (TextEditorLookAndFeel, BackgroundTextIsDrawnOverTheBoxOnlyWhenSet)
{
    juce::TextEditor editor;
    editor.setBounds (0, 0, 60, 24);
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff00ff00u));

    auto render = [&] (TextEditorLookAndFeel& lookAndFeel)
    {
        auto image = blank (60, 24);
        juce::Graphics g (image);
        lookAndFeel.fillTextEditorBackground (g, 60, 24, editor);
        return image;
    };

    // Without background text, the editor background must equal a plain enabled DrawHelpers box
    // with all edges free.
    TextEditorLookAndFeel plain ({}, {});
    auto expected = blank (60, 24);
    {
        juce::Graphics g (expected);
        DrawHelpers().drawBox (g, { 0.0f, 0.0f, 60.0f, 24.0f }, false, false, true, 0);
    }
    EXPECT_TRUE (imagesEqual (render (plain), expected)) << "only the box";

    TextEditorLookAndFeel withText ({}, "Name");
    const auto image = render (withText);
    int green = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            if (image.getPixelAt (x, y).getGreen() > 150 && image.getPixelAt (x, y).getRed() < 100)
                ++green;
    EXPECT_GT (green, 5) << "text drawn in the editor's text colour";
    // Column 6 must show no text in rows 0..4.
    for (int y = 0; y < 5; ++y)
        EXPECT_LT (image.getPixelAt (6, y).getGreen(), 150) << "text starts 5 pixels down";
}

TEST (ProductInformationLookAndFeel, IconsFollowTheConnectedEdges)
{
    ProductInformationLookAndFeel lookAndFeel ({});
    ASSERT_TRUE (lookAndFeel.preferencesIcon.isValid());
    ASSERT_TRUE (lookAndFeel.helpIcon.isValid());
    EXPECT_EQ (lookAndFeel.preferencesIcon.getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (lookAndFeel.helpIcon.getBounds(), juce::Rectangle<int> (0, 0, 28, 28));

    // Connected on the right gives the preferences icon. Connected on the left, or not connected
    // at all, gives the help icon. Connected on both sides gives an invalid image.
    EXPECT_EQ (lookAndFeel.getIconForEdges (juce::Button::ConnectedOnRight).getPixelData(),
               lookAndFeel.preferencesIcon.getPixelData());
    EXPECT_EQ (lookAndFeel.getIconForEdges (juce::Button::ConnectedOnLeft).getPixelData(),
               lookAndFeel.helpIcon.getPixelData());
    EXPECT_EQ (lookAndFeel.getIconForEdges (0).getPixelData(), lookAndFeel.helpIcon.getPixelData());
    EXPECT_FALSE (lookAndFeel.getIconForEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight).isValid());

    // The icon is a mask in the outline colour.
    juce::TextButton button;
    button.setBounds (0, 0, 40, 40);
    button.setConnectedEdges (juce::Button::ConnectedOnRight);
    auto image = blank (40, 40);
    juce::Graphics g (image);
    // A highlighted, right-connected button draws the preferences icon as a mask in the
    // highlighted outline colour; more than 50 pixels of the 24 × 24 centre must have that colour.
    lookAndFeel.drawButtonBackground (g, button, {}, true, false);
    int iconPixels = 0;
    for (int y = 8; y < 32; ++y)
        for (int x = 8; x < 32; ++x)
            if (image.getPixelAt (x, y).getARGB() == outlineHighlighted)
                ++iconPixels;
    EXPECT_GT (iconPixels, 50);
}

TEST (TextEditorWithButtonLookAndFeel, JoinedEdgesAndOutlineStates)
{
    TextEditorWithButtonLookAndFeel lookAndFeel ({});

    juce::TextButton button;
    button.setBounds (0, 0, 30, 20);
    button.setToggleState (true, juce::dontSendNotification);
    auto b = blank (30, 20);
    {
        juce::Graphics g (b);
        // The button is on, yet its outline is the plain outline colour.
        lookAndFeel.drawButtonBackground (g, button, {}, false, false);
    }
    // The left side is where the button joins the editor: the corner is square and there is no
    // shading there.
    EXPECT_EQ (argb (b, 0, 0), outline) << "left corner square, never drawn on";
    EXPECT_EQ (b.getPixelAt (29, 0).getAlpha(), 0) << "right corner rounded";
    EXPECT_EQ (argb (b, 15, 19), outline);
    EXPECT_LT (b.getPixelAt (1, 10).getAlpha(), 8) << "no left shading";

    juce::TextEditor editor;
    editor.setBounds (0, 0, 60, 20);
    editor.setEnabled (false);
    auto e = blank (60, 20);
    {
        juce::Graphics g (e);
        // The editor mirrors the button: its right corner is square and its left corner rounded.
        // While disabled, it keeps the plain outline rather than an invisible one.
        lookAndFeel.fillTextEditorBackground (g, 60, 20, editor);
    }
    EXPECT_EQ (e.getPixelAt (59, 0).getAlpha(), 255) << "right corner square";
    EXPECT_NEAR (e.getPixelAt (59, 0).getRed(), 0x66, 2);
    EXPECT_EQ (e.getPixelAt (0, 0).getAlpha(), 0) << "left corner rounded";
    EXPECT_EQ (argb (e, 30, 19), outline) << "disabled editor keeps the plain outline";
}
