/*
 * Checks the embedded Roboto faces and the vtlLookAndFeel built on them. RobotoTypefaces maps a
 * font's style to one of five faces and decides whether a font is served at all.
 * getTypefaceForFont uses both, and falls back to the framework when a face is missing. The
 * remaining tests render into transparent images and sample pixels or rectangles. They cover
 * dialog icons and colours, popup menu items, combo box text, dialog title geometry, the product
 * name text, the logo animation and the about background.
 */
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <MelvaneBinaryData.h>
#include <gtest/gtest.h>

using vantrel::RobotoTypefaces;
using vantrel::vtlLookAndFeel;

TEST (RobotoTypefaces, StyleSelectionMatchesWholeNameIgnoringCase)
{
    struct Case { const char* style; RobotoTypefaces::Face face; };
    // Only a whole style name matches, in any letter case. Combined styles such as "Bold Italic"
    // or "Light Italic", plain "Italic" and an empty style all give regular.
    for (auto c : { Case { "Thin", RobotoTypefaces::thin }, Case { "LIGHT", RobotoTypefaces::light },
                    Case { "light", RobotoTypefaces::light }, Case { "Bold", RobotoTypefaces::bold },
                    Case { "medium", RobotoTypefaces::medium }, Case { "Regular", RobotoTypefaces::regular },
                    Case { "Bold Italic", RobotoTypefaces::regular }, Case { "Italic", RobotoTypefaces::regular },
                    Case { "", RobotoTypefaces::regular }, Case { "Light Italic", RobotoTypefaces::regular } })
        EXPECT_EQ (RobotoTypefaces::selectFace (c.style), c.face) << c.style;

    // The name must be exactly "Roboto": lower case or a longer family name is not served, while a
    // font given only a height, with the default name, is served.
    EXPECT_TRUE (RobotoTypefaces::servesFont (juce::Font ("Roboto", "Light", 14.0f)));
    EXPECT_TRUE (RobotoTypefaces::servesFont (juce::Font (14.0f)));
    EXPECT_FALSE (RobotoTypefaces::servesFont (juce::Font ("roboto", "Light", 14.0f)));
    EXPECT_FALSE (RobotoTypefaces::servesFont (juce::Font ("Roboto Condensed", "Light", 14.0f)));
}

TEST (RobotoTypefaces, OneDecodedSetIsSharedByAllLookAndFeels)
{
    vtlLookAndFeel first, second;
    for (auto* face : { first.thinTypeface.get(), first.lightTypeface.get(), first.regularTypeface.get(),
                        first.mediumTypeface.get(), first.boldTypeface.get() })
    {
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), "Roboto");
    }
    // Two look-and-feels hold the same typeface objects, so the faces are decoded once and shared.
    EXPECT_EQ (first.lightTypeface.get(), second.lightTypeface.get());
    EXPECT_EQ (first.boldTypeface->getStyle(), "Bold");
    EXPECT_EQ (first.thinTypeface->getStyle(), "Thin");
}

TEST (RobotoTypefaces, UndecodableDataGivesNoTypeface)
{
    const char garbage[] = "definitely not a font file";
    // Bytes that are not a font, and a null pointer with size 0, both give null rather than a
    // typeface.
    EXPECT_EQ (RobotoTypefaces::decodeTypeface (garbage, sizeof (garbage)), nullptr);
    EXPECT_EQ (RobotoTypefaces::decodeTypeface (nullptr, 0), nullptr);
}

TEST (vtlLookAndFeel, TypefaceForFontPicksTheEmbeddedFaces)
{
    vtlLookAndFeel lf;
    struct Case { juce::Font font; juce::Typeface* expected; };
    // Style matching follows selectFace, so "Bold Italic" falls to regular. The default sans-serif
    // name counts as Roboto, so it picks thin for "Thin".
    for (const auto& c : { Case { juce::Font ("Roboto", "LIGHT", 14.0f), lf.lightTypeface.get() },
                           Case { juce::Font ("Roboto", "Bold Italic", 14.0f), lf.regularTypeface.get() },
                           Case { juce::Font ("Roboto", "Medium", 14.0f), lf.mediumTypeface.get() },
                           Case { juce::Font (14.0f), lf.regularTypeface.get() },
                           Case { juce::Font (juce::Font::getDefaultSansSerifFontName(), "Thin", 9.0f), lf.thinTypeface.get() } })
        EXPECT_EQ (lf.getTypefaceForFont (c.font).get(), c.expected) << c.font.getTypefaceName() << " " << c.font.getTypefaceStyle();

    const auto other = lf.getTypefaceForFont (juce::Font ("roboto", "Light", 14.0f));
    EXPECT_NE (other.get(), lf.lightTypeface.get()) << "the name is compared with case";

    // A face that failed to decode falls back to the framework's choice.
    lf.lightTypeface = nullptr;
    EXPECT_NE (lf.getTypefaceForFont (juce::Font ("Roboto", "Light", 14.0f)), nullptr);
}

TEST (vtlLookAndFeel, IconsAndColours)
{
    vtlLookAndFeel lf;
    struct Case { int type; int w, h; };
    // Types 0 to 2 give icons, with type 1 wider at 56 x 48; type 3 gives an invalid image.
    for (auto c : { Case { 0, 48, 48 }, Case { 1, 56, 48 }, Case { 2, 48, 48 } })
    {
        const auto icon = lf.getDialogIcon (c.type);
        ASSERT_TRUE (icon.isValid()) << c.type;
        EXPECT_EQ (icon.getWidth(), c.w);
        EXPECT_EQ (icon.getHeight(), c.h);
    }
    EXPECT_FALSE (lf.getDialogIcon (3).isValid());

    EXPECT_EQ (lf.findColour (vtlLookAndFeel::backgroundColourId).getARGB(), 0xff363636u);
    EXPECT_EQ (lf.findColour (juce::Label::textColourId).getARGB(), 0xffa5d2ffu);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0x00ffffffu);

    const char garbage[] = "no png";
    // loadPngImage gives an invalid image for non-PNG bytes and for null with size 0.
    EXPECT_FALSE (vantrel::loadPngImage (garbage, sizeof (garbage)).isValid());
    EXPECT_FALSE (vantrel::loadPngImage (nullptr, 0).isValid());
    ASSERT_NE (lf.getLogo(), nullptr);
}

TEST (vtlLookAndFeel, PopupMenuItemsDrawOnlyTheirContent)
{
    vtlLookAndFeel lf;
    lf.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    lf.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::yellow);

    juce::Image separator (juce::Image::ARGB, 200, 16, true);
    {
        juce::Graphics g (separator);
        lf.drawPopupMenuItem (g, { 0, 0, 200, 16 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // The separator is a one-pixel white line in the text colour at y 4, from x 4 to 191. The
    // probes just outside its ends, above and below it, and lower down all stay transparent.
    EXPECT_EQ (separator.getPixelAt (4, 4), juce::Colours::white);
    EXPECT_EQ (separator.getPixelAt (191, 4), juce::Colours::white);
    for (auto p : { juce::Point<int> (3, 4), { 192, 4 }, { 10, 3 }, { 10, 5 }, { 100, 8 } })
        EXPECT_EQ (separator.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

    // A highlighted plain item: text only (no background), in the highlighted
    // colour, left-aligned from x = 4.
    juce::Image item (juce::Image::ARGB, 200, 16, true);
    {
        juce::Graphics g (item);
        g.setFont (7.0f);
        lf.drawPopupMenuItem (g, { 0, 0, 200, 16 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    }
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const auto c = item.getPixelAt (x, y);
            // Every drawn pixel must lie between x 4 and 39, so no highlight background fills the
            // row. A zero blue channel after making the pixel opaque means yellow text rather than
            // white.
            if (c.getAlpha() == 0)
                continue;
            ++drawn;
            EXPECT_TRUE (x >= 4 && x < 40) << x << "," << y;
            EXPECT_EQ (c.withAlpha (1.0f).getBlue(), 0) << "yellow text";
        }
    EXPECT_GT (drawn, 0);
}

TEST (vtlLookAndFeel, ComboBoxTextPlacementAndFont)
{
    vtlLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setBounds (0, 0, 100, 24);
    std::unique_ptr<juce::Label> label (lf.createComboBoxTextBox (box));
    EXPECT_TRUE (label->getBorderSize().getTop() == 0 && label->getBorderSize().getLeft() == 0);
    lf.positionComboBoxText (box, *label);
    // In a 100 x 24 box the label is 82 wide, leaving an 18-pixel strip on the right, and it sits
    // 1 below the top. Its font height is 19.2, which is 0.8 of the box height.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 82, 23));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 19.2f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffa5d2ffu);

    box.setBounds (0, 0, 10, 24); // narrower than the arrow strip
    lf.positionComboBoxText (box, *label);
    // A box 10 wide would give a width of 10 - 18 = -8; the width comes out as 0 instead.
    EXPECT_EQ (label->getWidth(), 0);
    box.setLookAndFeel (nullptr);
}

TEST (vtlLookAndFeel, DialogTitleAndTextAreaGeometry)
{
    vtlLookAndFeel lf;
    const auto info = lf.getDialogIcon (0);

    // Title 19 high beside the 48 x 48 icon (drawn 24 x 24) in a 200-wide dialog.
    auto g1 = vtlLookAndFeel::getDialogTitleGeometry (200, 100, info, 19.0f);
    // The 48 x 48 icon is drawn 24 x 24 at the margins of 20 and 10. The title starts at 20 + 24 =
    // 44, ends 20 from the right (width 136), and sits 2 below the icon top.
    EXPECT_EQ (g1.iconPosition, juce::Point<float> (20, 10));
    EXPECT_EQ (g1.titleArea, juce::Rectangle<float> (44, 12, 136, 19));

    // A title taller than the icon: the icon moves down instead.
    auto g2 = vtlLookAndFeel::getDialogTitleGeometry (200, 100, info, 40.0f);
    // A 40-high title starts at the top margin, and the icon is centred against it: 10 + (40 - 24)
    // / 2 = 18.
    EXPECT_EQ (g2.iconPosition, juce::Point<float> (20, 18));
    EXPECT_EQ (g2.titleArea, juce::Rectangle<float> (44, 10, 136, 40));

    auto g3 = vtlLookAndFeel::getDialogTitleGeometry (200, 100, juce::Image(), 19.0f);
    // Without an icon the title takes the whole width between the 20-pixel margins: 200 - 40 =
    // 160.
    EXPECT_EQ (g3.titleArea, juce::Rectangle<float> (20, 10, 160, 19));

    juce::Component dialog;
    dialog.setSize (200, 100);
    // The text area starts at 23 plus half the icon width. That gives 23 + 56 / 2 = 51 for type 1,
    // 23 + 48 / 2 = 47 for type 0, and 23 for type 7, which has no icon. The area ends 20 from the
    // right and spans y 10 to 90.
    EXPECT_EQ (lf.getDialogTextArea (dialog, 1), juce::Rectangle<int> (51, 10, 129, 80));
    EXPECT_EQ (lf.getDialogTextArea (dialog, 0), juce::Rectangle<int> (47, 10, 133, 80));
    EXPECT_EQ (lf.getDialogTextArea (dialog, 7), juce::Rectangle<int> (23, 10, 157, 80));
    dialog.setSize (10, 10);
    // A 10 x 10 dialog clamps the width and height to 0 rather than letting them go negative.
    EXPECT_EQ (lf.getDialogTextArea (dialog, 1), juce::Rectangle<int> (51, 10, 0, 0));

    // The drawn title uses the laid-out height.
    juce::AttributedString title;
    title.append ("Title", juce::Font (16.0f), juce::Colours::white);
    juce::TextLayout layout;
    // The layout uses the same maximum width the drawn title gets, so its height matches the one
    // drawDialogTitle lays out.
    layout.createLayout (title, vtlLookAndFeel::getDialogTitleMaxWidth (200, info), 10000000.0f);
    juce::Image canvas (juce::Image::ARGB, 200, 100, true);
    dialog.setSize (200, 100);
    juce::Graphics g (canvas);
    EXPECT_EQ (lf.drawDialogTitle (g, dialog, 0, title),
               vtlLookAndFeel::getDialogTitleGeometry (200, 100, info, layout.getHeight()).titleArea);
    // (32, 22) lies inside the 24 x 24 icon drawn from (20, 10).
    EXPECT_GT (canvas.getPixelAt (32, 22).getAlpha(), 0) << "icon drawn at half size";
}

TEST (vtlLookAndFeel, ProductNameSplitsAtTheFirstCapital)
{
    struct Case { const char* name; int index; };
    // Returns the index of the first capital, the string length when there is none, and 0 for an
    // empty string.
    for (auto c : { Case { "melVane", 3 }, Case { "melvane", 7 }, Case { "Melvane", 0 }, Case { "", 0 } })
        EXPECT_EQ (vantrel::findFirstCapital (c.name), c.index) << c.name;
    // Characters beyond ASCII are classified safely and counted as characters.
    EXPECT_EQ (vantrel::findFirstCapital (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xc3\xbfX")), 3);
    EXPECT_EQ (vantrel::findFirstCapital (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac")), 2);

    const auto layout = vantrel::createProductNameText ("About", "melVane");
    ASSERT_EQ (layout.getNumLines(), 1);
    juce::StringArray runs;
    const juce::String full = "About melVane";
    for (auto* run : layout.getLine (0).runs)
        runs.add (full.substring (run->stringRange.getStart(), run->stringRange.getEnd()));
    // The runs are the prefix, then a space with the text before the capital, then the text from
    // the capital on.
    EXPECT_EQ (runs.joinIntoString ("|"), "About| mel|Vane");
}

TEST (vtlLookAndFeel, LogoAnimationAndVersionLine)
{
    vtlLookAndFeel lf;
    auto* sequence = new ImageSequence();
    lf.setLogoAnimation (sequence);
    lf.setLogoAnimation (sequence); // the held sequence itself: kept, not deleted
    EXPECT_EQ (lf.getLogoAnimation(), sequence);
    lf.setLogoAnimation (std::make_unique<ImageSequence>());
    EXPECT_NE (lf.getLogoAnimation(), nullptr);

    auto* version = lf.getBuildInformationLayout();
    ASSERT_NE (version, nullptr);
    // The build information layout is made once, and the same object is returned on later calls;
    // it has two lines.
    EXPECT_EQ (lf.getBuildInformationLayout(), version);
    EXPECT_EQ (version->getNumLines(), 2);

    vantrel::ProductInformation info { "Melvane", "1.3.5+efe5e06", "https://example.invalid", "", "" };
    lf.setProductInformation (info);
    EXPECT_EQ (lf.getProductInformation().versionText, "1.3.5+efe5e06");

    // The about background draws without faults, with and without content.
    vantrel::UnityBackgroundComponent background (vantrel::createProductNameText ("About", "Melvane"));
    background.setSize (300, 300);
    juce::Image canvas (juce::Image::ARGB, 300, 300, true);
    juce::Graphics g (canvas);
    lf.drawUnityBackground (g, background, true);
    // The logo sits in (169, 225, 101, 41): 30 pixels from the right edge,
    // its bottom 34 pixels above the bottom edge.
    int inLogoArea = 0, rightOfIt = 0;
    // Only the right half, from x 150, is scanned. Nothing may be drawn at x 270 or beyond, and
    // more than 50 pixels must fall inside the logo rectangle.
    for (int y = 0; y < 300; ++y)
        for (int x = 150; x < 300; ++x)
            if (canvas.getPixelAt (x, y).getAlpha() != 0)
            {
                inLogoArea += juce::Rectangle<int> (169, 225, 101, 41).contains (x, y) ? 1 : 0;
                rightOfIt += x >= 270 ? 1 : 0;
            }
    EXPECT_GT (inLogoArea, 50);
    EXPECT_EQ (rightOfIt, 0);
}
