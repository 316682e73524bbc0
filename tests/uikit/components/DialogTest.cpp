/*
 * Tests Dialog, a panel with a title, a message and numbered buttons that sizes itself to its
 * texts, and is shown either centred inside an owner component or on the desktop. The cases check
 * the preferred and fitted size, button placement and spacing, clipping and the ellipsis when the
 * message cannot fit, keyboard focus, runModal results, and showMessage for several types. Window
 * puts a top component with the project look and feel on the desktop, giving the dialogs a real
 * owner.
 */
#include "uikit/components/Dialog.h"

#include "support/MessageLoop.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <gtest/gtest.h>

using vantrel::Dialog;

namespace
{
struct Window
{
    // The look and feel supplies the button colours checked below; the destructor detaches it
    // again before either member is destroyed.
    Window()
    {
        top.setLookAndFeel (&lf);
        top.setBounds (100, 100, 600, 400);
        top.addToDesktop (0);
        top.setVisible (true);
    }
    ~Window()
    {
        top.removeFromDesktop();
        top.setLookAndFeel (nullptr);
    }
    vantrel::vtlLookAndFeel lf;
    juce::Component top;
};
} // namespace

TEST (Dialog, ConstructionSetsTextsAndPreferredSize)
{
    Dialog dialog ("Title", "Message", Dialog::error, nullptr);
    EXPECT_EQ (dialog.getName(), "Dialog");
    EXPECT_EQ (dialog.getTitle().getText(), "Title");
    EXPECT_EQ (dialog.getText().getText(), "Message");
    EXPECT_EQ (dialog.getText().getJustification(), juce::Justification::centred);
    // (-20, -10, 240, 120) preferred; resized then fits the height to the texts.
    EXPECT_EQ (dialog.getBounds().withHeight (0), juce::Rectangle<int> (-20, -10, 240, 0));
    EXPECT_GT (dialog.getHeight(), 70);
    EXPECT_TRUE (dialog.isModalPanel());

    // Sixty repetitions of a five-character word need more than 240 pixels on one line, so the
    // width grows, but it stays within 1040.
    Dialog wide ("Title", juce::String::repeatedString ("wide ", 60), Dialog::information, nullptr);
    EXPECT_GT (wide.getWidth(), 240);
    EXPECT_LE (wide.getWidth(), 1040);
    EXPECT_TRUE (Dialog ("T", "", 0, nullptr).getText().getText().isEmpty());
}

TEST (Dialog, ButtonsSitCentredInEqualSlots)
{
    Window w;
    Dialog dialog ("T", "", Dialog::information, &w.top);
    auto* ok = dialog.addButton ("OK", 1);
    auto* no = dialog.addButton ("No", 0);
    EXPECT_EQ (ok->getComponentID(), "1");
    EXPECT_EQ (ok->findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff1f1f1u));
    dialog.show ({});
    // With 20 pixels taken off each side, the remaining 160 split into two 80-wide slots; a
    // 50-wide button centred in each sits at 20 + 15 = 35 and 100 + 15 = 115.
    ASSERT_EQ (dialog.getWidth(), 200);
    EXPECT_EQ (ok->getX(), 35);
    EXPECT_EQ (no->getX(), 115);
    EXPECT_EQ (ok->getWidth(), 50);
    EXPECT_EQ (ok->getHeight(), 21);
    EXPECT_EQ (ok->getBottom(), dialog.getHeight() - 10);
    dialog.close();
}

// Over an owner the dialog lies wholly inside it, centred, buttons
// included: 200 wide while its texts fit the owner's height, wider when they
// do not, and its message cut short with an ellipsis when even the owner's
// width is not enough. A path is broken where it is too wide for a line.
TEST (Dialog, OverAnOwnerItLiesWhollyInsideItCentred)
{
    Window w;
    const auto manyWords = juce::String::repeatedString ("many words ", 80);
    const auto path = "/" + juce::String::repeatedString ("a-folder-with-a-long-name/", 12)
                      + juce::String::repeatedString ("x", 60) + "/Melvane.settings";
    struct Case
    {
        const char* what;
        int ownerWidth, ownerHeight;
        juce::String message;
        juce::StringArray buttons;
        bool wider, whole;
    };
    // wider says whether the width must exceed 200; whole says whether the shown message must
    // equal the given one once line breaks are ignored.
    const Case cases[] {
        { "short", 600, 400, "Short", { "OK" }, false, true },
        { "a path", 600, 400, "Settings file:\n" + path, { "OK" }, false, true },
        { "long", 600, 400, manyWords, { "OK" }, true, true },
        { "too long for the owner", 600, 400, juce::String::repeatedString ("line\n", 400), { "OK" }, true, false },
        { "long over a small owner", 250, 150, manyWords, { "Open website", "Cancel" }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component owner;
        owner.setBounds (0, 0, c.ownerWidth, c.ownerHeight);
        w.top.addAndMakeVisible (owner);
        Dialog dialog ("Title", c.message, Dialog::error, &owner);
        for (int i = 0; i < c.buttons.size(); ++i)
            dialog.addButton (c.buttons[i], 1 - i);
        dialog.show ({});

        ASSERT_EQ (dialog.getParentComponent(), &owner);
        EXPECT_TRUE (owner.getLocalBounds().contains (dialog.getBounds())) << dialog.getBounds().toString();
        EXPECT_LE (dialog.getBounds().getCentre().getDistanceFrom (owner.getLocalBounds().getCentre()), 1.5f);
        for (int i = 0; i < dialog.getNumButtons(); ++i)
        {
            const auto button = dialog.getButton (i)->getBounds();
            EXPECT_TRUE (dialog.getLocalBounds().contains (button)) << button.toString();
            if (i > 0)
                EXPECT_FALSE (button.intersects (dialog.getButton (i - 1)->getBounds()));
        }
        EXPECT_EQ (dialog.getWidth() > 200, c.wider) << dialog.getWidth();

        // The message, as laid out, fits between the title and the buttons.
        const auto* layout = dialog.getTextLayout();
        EXPECT_GT (layout->getNumLines(), 0);
        EXPECT_LE (layout->getWidth(), (float) dialog.getWidth() - 40.0f);
        EXPECT_LE (layout->getHeight(), dialog.getMessageArea().getHeight());
        const auto shown = dialog.getShownText().getText();
        // Line breaks are removed on both sides because layout may break a path or a long word
        // across lines; only dropped text or an ellipsis makes the strings differ.
        EXPECT_EQ (shown.removeCharacters ("\n") == c.message.removeCharacters ("\n"), c.whole) << shown;
        if (! c.whole)
            EXPECT_TRUE (shown.endsWith ("...")) << shown;
        dialog.close();
        w.top.removeChildComponent (&owner);
    }
}

// An owner that shrinks while the dialog is up (a plug-in editor switched
// to a smaller view) still holds it whole, buttons included.
TEST (Dialog, StaysInsideAnOwnerThatShrinks)
{
    Window w;
    juce::Component owner;
    owner.setBounds (0, 0, 474, 453);
    w.top.addAndMakeVisible (owner);
    Dialog dialog ("Title", juce::String::repeatedString ("many words ", 40), Dialog::error, &owner);
    auto* ok = dialog.addButton ("OK", 1);
    dialog.show ({});
    // The width shrinks first and then the height; each check follows setSize directly, so the
    // dialog has to follow the owner's resize by itself.
    for (const auto size : { juce::Rectangle<int> (393, 453), juce::Rectangle<int> (393, 127) })
    {
        owner.setSize (size.getWidth(), size.getHeight());
        EXPECT_TRUE (owner.getLocalBounds().contains (dialog.getBounds())) << dialog.getBounds().toString();
        EXPECT_TRUE (dialog.getLocalBounds().contains (ok->getBounds())) << ok->getBounds().toString();
        EXPECT_LE (dialog.getTextLayout()->getHeight(), dialog.getMessageArea().getHeight());
    }
    dialog.close();
}

// On the desktop (no owner) a long message grows downwards, at most to the
// display's height.
TEST (Dialog, OnTheDesktopALongMessageIsClippedToTheDisplay)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    Dialog shortOne ("T", "Short", Dialog::information, nullptr);
    Dialog longOne ("T", juce::String::repeatedString ("many words ", 80), Dialog::information, nullptr);
    // A longer message keeps the same top edge and grows only downwards.
    EXPECT_EQ (longOne.getY(), shortOne.getY());
    EXPECT_GT (longOne.getHeight(), shortOne.getHeight() + 50);
    Dialog huge ("T", juce::String::repeatedString ("line\n", 400), Dialog::information, nullptr);
    // Four hundred lines cannot fit, so the height is capped at the height of the primary
    // display's user area.
    EXPECT_EQ (huge.getHeight(), display->userArea.getHeight()) << "clipped to the display";
}

TEST (Dialog, SmallestNumberGetsTheFocusAndButtonsEndTheLoop)
{
    Window w;
    Dialog dialog ("Save?", "", Dialog::warning, &w.top);
    auto* yes = dialog.addButton ("Yes", 2);
    auto* cancel = dialog.addButton ("Cancel", 0);
    // The queued callback runs once runModal has entered its loop, so focus and child order are
    // checked while the dialog is up.
    juce::MessageManager::callAsync ([&]
    {
        // Cancel has number 0, the smallest, so it gets the focus and is expected to be the last
        // child, although it was added second.
        EXPECT_TRUE (cancel->hasKeyboardFocus (false));
        EXPECT_EQ (dialog.getIndexOfChildComponent (cancel), dialog.getNumChildComponents() - 1);
        yes->triggerClick();
    });
    EXPECT_EQ (dialog.runModal ({}), 2);

    Dialog other ("Save?", "", Dialog::warning, &w.top);
    other.addButton ("Yes", 2);
    auto* zero = other.addButton ("Cancel", 0);
    juce::MessageManager::callAsync ([&] { zero->triggerClick(); });
    // The result is the clicked button's number, even when that number is 0.
    EXPECT_EQ (other.runModal ({}), 0);
}

TEST (Dialog, ShowMessageOfEveryTypeShowsTheTextAndCanBeClosed)
{
    Window w;
    for (int type : { 0, 1, 2, 7 })
    {
        // The SafePointer turns null once the dialog deletes itself after its button is clicked,
        // which is what pumpUntil waits for.
        juce::Component::SafePointer<Dialog> dialog (Dialog::showMessage ("Title", "Some message text", type, &w.top));
        ASSERT_NE (dialog, nullptr);
        // Modal over its owner alone: the framework's modal state stays free.
        EXPECT_TRUE (dialog->isUp());
        EXPECT_EQ (dialog->getParentComponent(), &w.top);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        ASSERT_EQ (dialog->getNumButtons(), 1);
        EXPECT_EQ (dialog->getButton (0)->getButtonText(), "OK");
        EXPECT_GT (dialog->getTextLayout()->getNumLines(), 0);

        // The message is painted between the title and the button row.
        const auto withText = dialog->createComponentSnapshot (dialog->getLocalBounds());
        // A dialog with the same bounds and button but no message serves as the reference; more
        // than 20 differing pixels show that the text was painted.
        Dialog blank ("Title", "", type, &w.top);
        blank.addButton ("OK", 1);
        blank.setBounds (dialog->getBounds());
        const auto withoutText = blank.createComponentSnapshot (blank.getLocalBounds());
        int differing = 0;
        for (int y = 0; y < withText.getHeight(); ++y)
            for (int x = 0; x < withText.getWidth(); ++x)
                differing += withText.getPixelAt (x, y) != withoutText.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 20) << "type " << type;

        dialog->getButton (0)->triggerClick();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return dialog == nullptr; })) << "type " << type;
    }

    juce::Component::SafePointer<Dialog> escaped (Dialog::showMessage ("T", "M", 1, &w.top));
    // Escape closes a shown message dialog just as its button does.
    escaped->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return escaped == nullptr; }));
}
