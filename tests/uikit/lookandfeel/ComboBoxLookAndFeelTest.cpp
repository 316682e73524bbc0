/*
 * Tests the combo box look and feel and its editable variant by painting into cleared ARGB images
 * and reading back single pixels, or by counting coloured pixels row by row to tell which way the
 * arrow points. Tests that need an open popup put a window on the desktop, press Return on the box
 * and pump the message loop until the popup appears, then press Escape and pump again until it is
 * gone. A test that installs the look and feel on a box clears it again before either is
 * destroyed, or hands it to the box through setOwnedLookAndFeel. The cases cover text box
 * geometry, placement-dependent corners and arrow direction, popup item size and drawing, menus of
 * other components, the edit buttons, scroll bar and editor, and use after the box is deleted.
 */
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/components/OwnedObjects.h"
#include "uikit/lookandfeel/ComboBoxLookAndFeel.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace vantrel;
using testsupport::pumpUntil;

namespace
{
// The true argument clears the image, so every pixel starts at alpha 0; the many "alpha 0"
// expectations depend on this.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// Paints the component and its children into an image of its own size. The true argument ignores
// the component's alpha level, so pixels come out at full strength.
juce::Image render (juce::Component& c)
{
    auto image = blank (c.getWidth(), c.getHeight());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Width of the coloured run of the arrow in its top and bottom rows.
struct ArrowRows { int top; int bottom; };

// For each row, counts the pixels from x0 + 2 to two short of the right edge that are nearly
// opaque (alpha above 200) and share the red channel of colour. It then returns the counts of the
// first and last such rows, skipping the three rows at each edge. A down arrow gives top > bottom
// and an up arrow top < bottom. If no row qualifies, it returns {0, 0}.
ArrowRows measureArrow (const juce::Image& image, int x0, juce::Colour colour)
{
    int first = -1, last = -1;
    juce::Array<int> widths;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        int n = 0;
        // Starting at x0 + 2 skips the separator column at x0, and stopping two short of the right
        // edge skips the box's right outline.
        for (int x = x0 + 2; x < image.getWidth() - 2; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 200 && image.getPixelAt (x, y).getRed() == colour.getRed())
                ++n;
        widths.add (n);
        // Rows within three pixels of the top and bottom are left out of first and last, so the
        // outline rows are never taken for the arrow.
        if (n > 0 && y > 2 && y < image.getHeight() - 3)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    if (first < 0)
        return { 0, 0 };
    return { widths[first], widths[last] };
}

// The same value that DrawHelpers gives for a highlighted outline that is not on.
constexpr juce::uint32 outlineHighlighted = 0xffa5a5a5u;
} // namespace

TEST (ComboBoxLookAndFeel, TextAndArrowGeometry)
{
    juce::ComboBox box;
    box.setBounds (0, 0, 100, 30);
    // The border given here comes back as the label's border size, as checked below.
    ComboBoxLookAndFeel lookAndFeel ({}, box, 0, juce::BorderSize<int> (1, 5, 1, 5));
    box.setLookAndFeel (&lookAndFeel);
    box.resized();

    // The caller owns the created label. hitTest being false means mouse clicks fall through the
    // text to the box.
    std::unique_ptr<juce::Label> label (lookAndFeel.createComboBoxTextBox (box));
    EXPECT_FALSE (label->hitTest (5, 5)) << "clicks on the text reach the box";
    lookAndFeel.positionComboBoxText (box, *label);
    // In a 100-wide box, the text takes x 0..76 and leaves the 23 pixels from x = 77 for the
    // arrow, which is the button area passed to drawComboBox below. The label starts one row down
    // and is 29 high.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 77, 29));
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (1, 5, 1, 5));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 24.0f);

    // A font set on the look and feel overrides the default height of 24 the next time the text is
    // positioned.
    lookAndFeel.setFont (juce::Font (13.0f));
    lookAndFeel.positionComboBoxText (box, *label);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);

    // A 10-wide box is narrower than the 23-pixel arrow area, so the width is clamped to 0 instead
    // of going negative.
    box.setBounds (0, 0, 10, 30);
    lookAndFeel.positionComboBoxText (box, *label);
    EXPECT_EQ (label->getWidth(), 0) << "narrower than the arrow";

    // The separator lies on x = 77.5 from the top to 29, in the outline colour.
    box.setBounds (0, 0, 100, 30);
    auto image = blank (100, 30);
    {
        juce::Graphics g (image);
        // Arguments after the size are: button not down, then the arrow button area x 77, y 0,
        // width 23, height 30.
        lookAndFeel.drawComboBox (g, 100, 30, false, 77, 0, 23, 30, box);
    }
    // Column 77 is fully in the outline colour while column 76 is untouched, so the separator is
    // exactly one pixel wide.
    EXPECT_EQ (image.getPixelAt (77, 15).getARGB(), 0xff666666u);
    EXPECT_EQ (image.getPixelAt (76, 15).getAlpha(), 0);
    const auto arrow = measureArrow (image, 77, juce::Colour (0xff666666u));
    EXPECT_GT (arrow.top, arrow.bottom) << "closed: the arrow points down";
    EXPECT_EQ (image.getPixelAt (0, 29).getAlpha(), 0) << "closed: all corners rounded";
    // With no popup open, the placement must read as unknown.
    EXPECT_EQ (lookAndFeel.getPopupPlacement(), ComboBoxLookAndFeel::placementUnknown);
    // Locals are destroyed in reverse order, so the look and feel dies before the box. Clearing it
    // here keeps the box from referring to it afterwards.
    box.setLookAndFeel (nullptr);
}

TEST (ComboBoxLookAndFeel, OpenPopupSquaresTheMeetingEdgeAndTurnsTheArrow)
{
    juce::Component window;
    window.setBounds (100, 100, 240, 400);
    // The window is put on the desktop so that screen bounds are real and the box's popup can
    // open.
    window.addToDesktop (0);
    window.setVisible (true);

    EditableComboBox box;
    EditableComboBoxLookAndFeel lookAndFeel ({}, box, 0, {});
    box.setLookAndFeel (&lookAndFeel);
    box.setBounds (20, 200, 100, 30);
    for (int i = 1; i <= 4; ++i)
        box.addItem ("Item " + juce::String (i), i);
    window.addAndMakeVisible (box);

    // Return opens the popup asynchronously. pumpUntil runs the message loop until the condition
    // holds and returns false if it never does, which stops the test.
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return box.getPopup() != nullptr; }));
    ASSERT_TRUE (box.isPopupActive());
    auto* popup = box.getPopup();

    // The popup is moved so that it touches the box first from below, then from above. The
    // placement is read back from the popup's position, not from how it was opened.
    for (int placement : { ComboBoxLookAndFeel::popupBelow, ComboBoxLookAndFeel::popupAbove })
    {
        const bool below = placement == ComboBoxLookAndFeel::popupBelow;
        // The popup opens below the box; moved above it, the look follows.
        const auto boxArea = box.getScreenBounds();
        // Placed above, the popup's top is the box's top minus the popup height, so its bottom
        // edge meets the box.
        popup->setTopLeftPosition (boxArea.getX(), below ? boxArea.getBottom() : boxArea.getY() - popup->getHeight());
        EXPECT_EQ (lookAndFeel.getPopupPlacement(), placement);

        // Below: the bottom-left pixel (0, 29) is in the highlighted outline, so it is square, and
        // the top-left pixel is transparent, so it is rounded. Above, the two swap.
        const auto image = render (box);
        // The edge that meets the popup keeps square corners.
        EXPECT_EQ (image.getPixelAt (0, below ? 29 : 0).getARGB(), outlineHighlighted) << "below " << below;
        EXPECT_EQ (image.getPixelAt (0, below ? 0 : 29).getAlpha(), 0) << "below " << below;
        // The arrow is measured in the highlighted outline colour, the colour it is expected to
        // take while the popup is open.
        const auto arrow = measureArrow (image, 77, juce::Colour (outlineHighlighted));
        if (below)
            EXPECT_LT (arrow.top, arrow.bottom) << "arrow points up, towards the open popup";
        else
            EXPECT_GT (arrow.top, arrow.bottom) << "arrow points down";

        // The popup's background is open on the side that meets the box.
        auto background = blank (100, 60);
        {
            juce::Graphics g (background);
            // The background reads the current placement from the box. The row that faces the box
            // stays transparent, and the far row is closed with the outline.
            lookAndFeel.drawPopupMenuBackground (g, 100, 60);
        }
        EXPECT_EQ (background.getPixelAt (50, below ? 0 : 59).getAlpha(), 0) << "open side";
        EXPECT_EQ (background.getPixelAt (50, below ? 59 : 0).getARGB(), outlineHighlighted) << "closed side";
    }

    // Overlapping the box, the placement is unknown: plain look.
    popup->setTopLeftPosition (box.getScreenPosition());
    EXPECT_EQ (lookAndFeel.getPopupPlacement(), ComboBoxLookAndFeel::placementUnknown);

    // The popup is closed, and its disappearance is awaited, before the look and feel is removed
    // from the box.
    popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return box.getPopup() == nullptr; }));
    box.setLookAndFeel (nullptr);
    window.removeFromDesktop();
}

TEST (ComboBoxLookAndFeel, PopupItemsHighlightInsideTheOutlineAndTickedItemsAreBold)
{
    juce::ComboBox box;
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff0000ffu));
    box.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffffffffu));
    box.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffffu));
    ComboBoxLookAndFeel lookAndFeel ({}, box, 0, {});

    int w = 0, h = 0;
    // The returned height is the standard height that was passed in (19). The width comes out as
    // 38, which is 2 × 19 here, and the long text does not widen it.
    lookAndFeel.getIdealPopupMenuItemSize ("a very long text that is not measured", false, 19, w, h);
    EXPECT_EQ (h, 19);
    EXPECT_EQ (w, 38);

    auto draw = [&] (bool highlighted, bool ticked)
    {
        auto image = blank (80, 20);
        juce::Graphics g (image);
        g.setFont (juce::Font (14.0f));
        // Arguments: area, not a separator, active, highlighted, ticked, no sub-menu, text, no
        // shortcut, no icon, no text colour override.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 80, 20 }, false, true, highlighted, ticked, false, "Item",
                                       {}, nullptr, nullptr);
        return image;
    };

    const auto highlighted = draw (true, false);
    // The highlight fill runs from x = 1 to x = 78, leaving one pixel free on each side for the
    // popup's outline.
    EXPECT_EQ (highlighted.getPixelAt (0, 10).getAlpha(), 0) << "outline thickness left free";
    EXPECT_EQ (highlighted.getPixelAt (1, 10).getARGB(), 0xff0000ffu);
    EXPECT_EQ (highlighted.getPixelAt (79, 10).getAlpha(), 0);

    auto ink = [] (const juce::Image& image)
    {
        int sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    // Bold text must put more than 10% more alpha on the image than plain text. The integer form ×
    // 11 / 10 avoids floating point.
    EXPECT_GT (ink (draw (false, true)), ink (draw (false, false)) * 11 / 10) << "ticked text is bold";
}

// Menus of other components drawn in the box's look (a text field's own
// right-click menu opens with the framework's plain options, no standard
// item height): rows of the list's height, as wide as their texts; the
// box's own menu keeps the height its options give.
TEST (ComboBoxLookAndFeel, OtherMenusGetRowsOfTheListsHeight)
{
    juce::ComboBox box;
    ComboBoxLookAndFeel lookAndFeel ({}, box, 0, {});
    // The row height used when the box is too low to give one: the menu font height × 1.3,
    // rounded.
    const auto frameworkRow = juce::roundToInt (lookAndFeel.getPopupMenuFont().getHeight() * 1.3f);
    const juce::PopupMenu::Options plain;
    const auto ofTheBox = juce::PopupMenu::Options().withTargetComponent (&box).withStandardItemHeight (25);

    struct Case
    {
        const char* what;
        int boxHeight;
        const juce::PopupMenu::Options* options;
        bool separator;
        int height;
    };
    const Case cases[] = {
        { "field's menu, text", 21, &plain, false, 19 },
        { "field's menu, separator", 21, &plain, true, 9 },
        { "field's menu, box too low for a row", 2, &plain, false, frameworkRow },
        { "box's own menu", 21, &ofTheBox, false, 25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        box.setSize (120, c.boxHeight);
        int w = 0, h = 0;
        // Plain options carry the framework's default standard height, and the box's own options
        // carry 25. The expected heights in the table come back from these together with the box
        // height.
        lookAndFeel.getIdealPopupMenuItemSizeWithOptions ("Select All", c.separator, c.options->getStandardItemHeight(),
                                                          w, h, *c.options);
        EXPECT_EQ (h, c.height);
        if (c.options == &plain && ! c.separator)
            EXPECT_GT (w, 2 * h + juce::Font (14.0f).getStringWidth ("Select All") / 2) << "as wide as the text";
    }
}

// They are drawn in the box's colours: a closed box filled with its menu
// background, their texts in its menu text colour, disabled items dimmed.
TEST (ComboBoxLookAndFeel, OtherMenusAreDrawnInTheBoxsColours)
{
    juce::ComboBox box;
    box.setSize (120, 21);
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000u));
    box.setColour (juce::PopupMenu::textColourId, juce::Colour (0xff9c9c9cu));
    ComboBoxLookAndFeel lookAndFeel ({}, box, 0, {});
    const juce::PopupMenu::Options plain;

    auto background = blank (60, 40);
    {
        juce::Graphics g (background);
        // With plain options, the background is filled with the box's menu background colour at
        // the centre, and something is drawn on the top row too, unlike the box's own popup when
        // it sits below the box.
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 60, 40, plain);
    }
    EXPECT_EQ (background.getPixelAt (30, 20).getARGB(), 0xff000000u);
    EXPECT_GT (background.getPixelAt (30, 0).getAlpha(), 0) << "closed at the top as well";

    const auto textInk = [&] (bool enabled)
    {
        auto image = blank (80, 19);
        juce::Graphics g (image);
        juce::PopupMenu::Item item ("Paste");
        item.isEnabled = enabled;
        // Only the item's enabled flag differs between the two calls, so any difference in ink
        // comes from the dimming.
        lookAndFeel.drawPopupMenuItemWithOptions (g, { 0, 0, 80, 19 }, false, item, plain);
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 0)
                {
                    // (Partly covered pixels lose some precision.)
                    if (p.getAlpha() > 64)
                        EXPECT_NEAR (p.getRed(), 0x9c, 8) << x << "," << y;
                    // Equal red, green and blue channels mean every drawn pixel is a shade of the
                    // grey text colour, with no other colour mixed in.
                    EXPECT_TRUE (p.getRed() == p.getGreen() && p.getGreen() == p.getBlue());
                    ink += p.getAlpha();
                }
        return ink;
    };
    EXPECT_GT (textInk (true), 0);
    // A disabled item must put less than half the alpha of an enabled one on the image.
    EXPECT_LT (textInk (false), textInk (true) / 2) << "disabled items dimmed";
}

TEST (EditableComboBoxLookAndFeel, EditButtonsScrollBarAndEditorBackground)
{
    juce::ComboBox box;
    box.setColour (EditableComboBox::addButtonColourId, juce::Colour (0xff00c000u));
    box.setColour (EditableComboBox::deleteButtonColourId, juce::Colour (0xffc00000u));
    DrawHelpers helpers;
    helpers.getConfiguration().enabled.fill = juce::Colour (0xff404040u);
    // The look and feel is built from helpers whose enabled fill is set. Buttons that are off are
    // expected in that fill, and buttons that are on in the box's add or delete colour.
    EditableComboBoxLookAndFeel lookAndFeel (helpers, box, 0, {});

    juce::DrawableButton button ("add", juce::DrawableButton::ImageRaw);
    button.setBounds (0, 0, 40, 21);

    struct Case { int kind; bool on; juce::uint32 fill; juce::uint32 icon; };
    const Case cases[] = {
        { EditableComboBoxLookAndFeel::addButtonKind, true, 0xff00c000u, 0xff000000u },
        { EditableComboBoxLookAndFeel::deleteButtonKind, true, 0xffc00000u, 0xffffffffu },
        { EditableComboBoxLookAndFeel::addButtonKind, false, 0xff404040u, 0xff000000u },
        { EditableComboBoxLookAndFeel::deleteButtonKind, false, 0xff404040u, 0xff000000u },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        auto image = blank (40, 21);
        {
            juce::Graphics g (image);
            lookAndFeel.drawEditButton (g, button, c.kind);
        }
        // The add button's drawn area starts at x = 3 and the delete button's at x = 1. Its centre
        // is taken as x0 + 18, y 9, the middle of a 36 × 19 area; for add that is (21, 9).
        const int x0 = c.kind == EditableComboBoxLookAndFeel::addButtonKind ? 3 : 1;
        const int cx = x0 + 36 / 2, cy = 19 / 2;
        EXPECT_EQ (image.getPixelAt (x0 + 2, 2).getARGB(), c.fill) << "kind " << c.kind << " on " << c.on;
        // Four pixels right of the centre lies on the horizontal bar of both icons. Four pixels
        // above the centre is in the icon colour only for the plus.
        EXPECT_EQ (image.getPixelAt (cx + 4, cy).getARGB(), c.icon) << "horizontal bar, kind " << c.kind;
        const bool plus = image.getPixelAt (cx, cy - 4).getARGB() == c.icon;
        EXPECT_EQ (plus, c.kind == EditableComboBoxLookAndFeel::addButtonKind) << "Add shows a plus, Delete a minus";
        EXPECT_EQ (image.getPixelAt (x0 + 2, 20).getAlpha(), 0) << "bottom two rows left free";
    }
    // After drawing, the look and feel's configuration stack is back at its single element.
    EXPECT_EQ (lookAndFeel.getDrawHelpers().getStackSize(), 1);

    // Scroll bar: a vertical thumb inset by 2, nothing for a horizontal bar.
    juce::ScrollBar bar (true);
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff202020u));
    auto image = blank (8, 50);
    {
        juce::Graphics g (image);
        // With isScrollbarVertical false, nothing is drawn for the thumb. The arguments after the
        // bounds are vertical, thumb start 10, thumb size 20, mouse over, mouse down.
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 8, 50, false, 10, 20, false, false);
    }
    EXPECT_EQ (image.getPixelAt (4, 15).getAlpha(), 0);
    {
        juce::Graphics g (image);
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 8, 50, true, 10, 20, false, false);
    }
    // In an 8-wide vertical bar, the thumb covers columns 2..5, two pixels in from each side. It
    // starts at y = 10, so row 9 stays empty.
    EXPECT_EQ (image.getPixelAt (1, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 15).getARGB(), 0xff202020u);
    EXPECT_EQ (image.getPixelAt (5, 15).getARGB(), 0xff202020u);
    EXPECT_EQ (image.getPixelAt (6, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (4, 9).getAlpha(), 0);
    {
        juce::Graphics g (image);
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 8, 50, true, 10, 20, true, false);
    }
    // With the mouse over, the thumb is drawn in the lightened thumb colour.
    EXPECT_EQ (image.getPixelAt (3, 15).getARGB(), lightenColour (juce::Colour (0xff202020u)).getARGB());

    juce::TextEditor editor;
    editor.setBounds (0, 0, 30, 10);
    auto e = blank (30, 10);
    {
        juce::Graphics g (e);
        lookAndFeel.fillTextEditorBackground (g, 30, 10, editor);
        lookAndFeel.drawTextEditorOutline (g, 30, 10, editor);
    }
    // Both corners show the configured fill, so the editor's background and outline together form
    // a square box in that colour.
    EXPECT_EQ (e.getPixelAt (0, 0).getARGB(), 0xff404040u);
    EXPECT_EQ (e.getPixelAt (29, 9).getARGB(), 0xff404040u);
}

TEST (EditableComboBoxLookAndFeel, PaintsThePopupButtonsOfItsBox)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 200);
    window.addToDesktop (0);
    window.setVisible (true);

    EditableComboBox box;
    box.setColour (EditableComboBox::deleteButtonColourId, juce::Colour (0xffc00000u));
    box.setBounds (10, 10, 120, 21);
    box.addItem ("one", 1);
    // setOwnedLookAndFeel gives the box ownership of the look and feel, so the test does not have
    // to clear it.
    setOwnedLookAndFeel (box, std::make_unique<EditableComboBoxLookAndFeel> (DrawHelpers(), box, 0,
                                                                             juce::BorderSize<int>()));
    window.addAndMakeVisible (box);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return box.getPopup() != nullptr; }));
    auto* popup = box.getPopup();
    // The popup's background colour is transparent and the popup is not opaque, so what lies
    // behind it shows through where nothing is drawn.
    EXPECT_TRUE (popup->getLookAndFeel().findColour (juce::PopupMenu::backgroundColourId).isTransparent());
    EXPECT_FALSE (popup->isOpaque());

    // The click is handled on the message thread, so the thread is allowed to settle before the
    // toggle state is read.
    popup->getDeleteButton().triggerClick();
    testsupport::settleMessageThread();
    ASSERT_TRUE (popup->getDeleteButton().getToggleState());
    const auto image = render (popup->getDeleteButton());
    // Rendering the popup's delete button through its own look and feel must reach drawEditButton,
    // which fills it with the box's delete colour.
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xffc00000u) << "active Delete through the adapter";

    popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return box.getPopup() == nullptr; }));
    window.removeFromDesktop();
}

TEST (ComboBoxLookAndFeel, OutlivingItsBoxIsSafe)
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setBounds (0, 0, 100, 20);
    auto owned = std::make_unique<EditableComboBoxLookAndFeel> (DrawHelpers(), *box, 0, juce::BorderSize<int>());
    // The raw pointer is kept for use after ownership has moved to the box. It is only used while
    // alive shows that the object still exists.
    auto* lookAndFeel = owned.get();
    // The weak reference becomes null once the look and feel is deleted, which lets the test watch
    // the deferred deletion.
    juce::WeakReference<juce::LookAndFeel> alive (lookAndFeel);
    setOwnedLookAndFeel (*box, std::move (owned));

    box.reset();
    // Deleting the box does not delete its look and feel right away. The look and feel then
    // reports no box and no placement.
    ASSERT_NE (alive.get(), nullptr) << "deletion is deferred";
    EXPECT_EQ (lookAndFeel->getComboBox(), nullptr);
    EXPECT_EQ (lookAndFeel->getPopupPlacement(), ComboBoxLookAndFeel::placementUnknown);

    auto image = blank (60, 40);
    juce::Graphics g (image);
    // Drawing calls must still run with no box: background, a ticked highlighted item, and an
    // active delete button.
    lookAndFeel->drawPopupMenuBackground (g, 60, 40);
    lookAndFeel->drawPopupMenuItem (g, { 0, 0, 60, 20 }, false, true, true, true, false, "x", {}, nullptr, nullptr);
    juce::DrawableButton button ("add", juce::DrawableButton::ImageRaw);
    button.setBounds (0, 0, 20, 20);
    button.setToggleState (true, juce::dontSendNotification);
    lookAndFeel->drawEditButton (g, button, EditableComboBoxLookAndFeel::deleteButtonKind);

    // The look and feel is only deleted once the message loop runs.
    EXPECT_TRUE (pumpUntil ([&] { return alive.get() == nullptr; })) << "deleted once the message loop runs";
}
