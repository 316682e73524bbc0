/*
 * Drives an EditableComboBox and its EditablePopupMenu inside a real desktop window with keys,
 * window-system mouse events and focus changes, checking opening, adding, deleting, closing and
 * teardown. SetUp puts the box with five items in a window and attaches a listener that logs each
 * refresh, save and delete and can refuse saves or deletions. Most tests open the popup as a key
 * press would, act on it, wait with pumpUntil for it to close, then read the box and the log.
 * ExternalFocusWatch flags the keyboard focus leaving for another program.
 */
#include "uikit/components/EditableComboBox.h"
#include "uikit/components/EditablePopupMenu.h"
#include "uikit/lookandfeel/ComboBoxLookAndFeel.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <utility>

#include <string>
#include <vector>

using namespace vantrel;
using testsupport::settleMessageThread;
using testsupport::pumpUntil;

namespace
{
// Each callback records its call as text. refreshItems also runs onRefresh when it is set, which
// lets a test refill the box or cancel the opening at that moment.
struct RecordingListener : EditableComboBox::Listener
{
    void refreshItems (EditableComboBox& box) override
    {
        calls.push_back ("refresh");
        if (onRefresh)
            onRefresh (box);
    }
    bool saveItem (EditableComboBox&, juce::String name) override
    {
        calls.push_back ("save:" + name.toStdString());
        return acceptSave;
    }
    bool deleteItem (EditableComboBox&, int index) override
    {
        calls.push_back ("delete:" + std::to_string (index));
        return acceptDelete;
    }

    std::vector<std::string> calls;
    std::function<void (EditableComboBox&)> onRefresh;
    // These are what saveItem and deleteItem answer; false refuses the change.
    bool acceptSave = true, acceptDelete = true;
};

// Notes when this program loses the keyboard focus to another program; the
// popup then rightly closes, so a test that needs the focus cannot go on.
// (The test runs on a display of its own: nothing else should take it.)
struct ExternalFocusWatch : juce::FocusChangeListener
{
    ExternalFocusWatch() { juce::Desktop::getInstance().addFocusChangeListener (this); }
    ~ExternalFocusWatch() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    // Only a move to no focused component counts, and only while watching says so. If any of this
    // program's windows still holds the focus, the focus stayed here.
    void globalFocusChanged (juce::Component* focused) override
    {
        if (focused != nullptr || ! watching || ! watching())
            return;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (juce::ComponentPeer::getPeer (i)->isFocused())
                return;
        lost = true;
    }

    std::function<bool()> watching;
    bool lost = false;
};

// Expands to a gtest assertion on the fixture's focusWatch, so it only compiles where that member
// is in scope.
#define ASSERT_FOCUS_KEPT() ASSERT_FALSE (focusWatch.lost) << "another program took the keyboard focus"

// A mouse button (the left one unless told) pressed or released at a point
// of a component, as the window system delivers it to the component's
// window; with no button, the mouse moving there.
void mouseButton (juce::Component& c, juce::Point<int> local, bool down,
                  juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
{
    // A failed assertion here returns from this helper only, not from the test that called it.
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The event goes in at the peer, in its top component's coordinates, so it takes the same path
    // as a real click.
    const auto position = peer->getComponent().getLocalPoint (&c, local).toFloat();
    // A release carries no button in the modifiers, and a plain move is reported the same way.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                            down ? juce::ModifierKeys (button) : juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
}

void clickAt (juce::Component& c, juce::Point<int> local)
{
    mouseButton (c, local, true);
    mouseButton (c, local, false);
}

int modalComponents()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

juce::MouseEvent mouseEventFor (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    // A single click at (0, 0) with the component as both the event component and the origin.
    // Tests pass it straight to mouseDown or mouseUp, skipping the window system.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, {}, now, 1, false);
}

class EditableComboBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Watch only while the popup exists; focus moving elsewhere at other times says nothing
        // about the popup.
        focusWatch.watching = [this] { return box.getPopup() != nullptr; };
        window.setBounds (100, 100, 300, 300);
        window.addToDesktop (0);
        window.setVisible (true);
        box.setBounds (10, 10, 120, 21);
        box.setLookAndFeel (&lookAndFeel);
        window.addAndMakeVisible (box);
        fill (5);
        box.addListener (&listener);
    }

    void TearDown() override
    {
        // Listener and look-and-feel are detached first because members are destroyed in reverse
        // order. Both go before the box, which would still point at them.
        juce::PopupMenu::dismissAllActiveMenus();
        box.removeListener (&listener);
        box.setLookAndFeel (nullptr);
        window.removeFromDesktop();
    }

    void fill (int n)
    {
        // Item IDs start at 1 and equal index + 1, which the ID checks in the adding and deleting
        // tests count on.
        box.clear (juce::dontSendNotification);
        for (int i = 0; i < n; ++i)
            box.addItem ("Item " + juce::String (i), i + 1);
    }

    // Opens the popup as a key press on the box does.
    EditablePopupMenu* open()
    {
        // Return on the closed box requests the popup. The popup appears only after the message
        // loop runs, so the method waits for it.
        box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpUntil ([this] { return box.getPopup() != nullptr; });
        return box.getPopup();
    }

    bool waitUntilClosed()
    {
        return pumpUntil ([this] { return box.getPopup() == nullptr; });
    }

    static void click (juce::Button& b)
    {
        b.triggerClick();
        // Lets the click's follow-up messages run before the test reads any state.
        settleMessageThread();
    }

    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (int i = 0; i < box.getNumItems(); ++i)
            result.push_back (box.getItemId (i));
        return result;
    }

    ExternalFocusWatch focusWatch;
    juce::Component window;
    EditableComboBox box;
    // Declared after box, so box is already constructed when it is passed in here.
    EditableComboBoxLookAndFeel lookAndFeel { DrawHelpers(), box, 0, juce::BorderSize<int> (1, 5, 1, 5) };
    RecordingListener listener;
};
} // namespace

TEST_F (EditableComboBoxTest, PopupHeightFollowsTheExtentAndRowsTheBoxHeight)
{
    struct Case { int extent; int items; int expected; };
    // With extent -1 the height follows the rows: five items at 19 give 5 * 19 + 26 = 121, and no
    // items leave the fixed 26. An extent of 10 yields 0, and that case is never opened.
    for (const auto& c : { Case { 100, 5, 79 }, Case { -1, 5, 5 * 19 + 26 }, Case { -1, 0, 26 }, Case { 10, 5, 0 } })
    {
        box.setPopupExtent (c.extent);
        fill (c.items);
        EXPECT_EQ (box.getPopupHeight (19), c.expected) << "extent " << c.extent;
        if (c.expected == 0)
            continue; // a window cannot be 0 pixels high
        auto* popup = open();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getHeight(), c.expected) << "extent " << c.extent;
        EXPECT_EQ (popup->getWidth(), box.getWidth());
        // The popup opens directly under the box, 21 being the box's height.
        EXPECT_EQ (popup->getScreenPosition(), box.getScreenPosition().translated (0, 21));
        EXPECT_EQ (popup->getItemHeight(), 19);
        if (c.items > 0 && c.extent < 0)
        {
            EXPECT_EQ (popup->getRow (0)->getHeight(), 19);
            // Rows take the item height passed in, while the add button takes the box's height of
            // 21.
            EXPECT_EQ (popup->getAddButton().getHeight(), 21);
        }
        popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (waitUntilClosed());
    }
}

TEST_F (EditableComboBoxTest, RefreshRunsBeforeEachOpeningAndOnlyOnePopupOpens)
{
    // Each refresh refills the box with round + 1 items, so the row count shows that the refresh
    // ran before the popup was built.
    int round = 0;
    listener.onRefresh = [&] (EditableComboBox& b)
    {
        b.clear (juce::dontSendNotification);
        for (int i = 0; i <= round; ++i)
            b.addItem ("Fresh " + juce::String (i), i + 1);
    };

    for (round = 0; round < 2; ++round)
    {
        auto* popup = open();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (box.getNumItems(), round + 1);
        EXPECT_NE (popup->getRow (round), nullptr);
        EXPECT_EQ (popup->getRow (round + 1), nullptr);

        box.showPopup();
        settleMessageThread();
        EXPECT_EQ (box.getPopup(), popup) << "a second request while open does nothing";

        popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (waitUntilClosed());
    }
    // Two openings give exactly two refreshes, so the ignored second request refreshed nothing.
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "refresh" }));
}

TEST_F (EditableComboBoxTest, AddingANameAppendsSelectsAndCloses)
{
    box.setSelectedItemIndex (1, juce::dontSendNotification);
    auto* popup = open();
    ASSERT_NE (popup, nullptr);

    popup->startAdding();
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::addingMode);
    EXPECT_TRUE (popup->getAddButton().getToggleState());
    EXPECT_EQ (popup->getNameEditor().getHeight(), 19);
    // The editor is one row high and sits at y = 5 * 19 = 95.
    EXPECT_EQ (popup->getNameEditor().getY(), 5 * 19) << "under the last row";

    popup->getNameEditor().setText ("Mine");
    popup->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitUntilClosed());
    ASSERT_FOCUS_KEPT();
    settleMessageThread();

    EXPECT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getItemText (5), "Mine");
    // The new item gets ID 6, one above the highest, and replaces index 1 as the selection.
    EXPECT_EQ (box.getItemId (5), 6);
    EXPECT_EQ (box.getSelectedItemIndex(), 5);
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "save:Mine" }));
}

TEST_F (EditableComboBoxTest, AddedItemGetsAnUnusedIdWhenIdsHaveGaps)
{
    box.clear (juce::dontSendNotification);
    box.addItem ("A", 1);
    box.addItem ("B", 3);
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    popup->startAdding();
    popup->getNameEditor().setText ("C");
    popup->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitUntilClosed());
    ASSERT_FOCUS_KEPT();
    settleMessageThread();
    // With IDs 1 and 3 taken, the new ID is 4; the gap at 2 is not filled.
    EXPECT_EQ (ids(), (std::vector<int> { 1, 3, 4 }));
    EXPECT_EQ (box.getText(), "C");
}

TEST_F (EditableComboBoxTest, EmptyNameKeepsTheFieldOpenAndAddAgainCancels)
{
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    click (popup->getAddButton());
    ASSERT_FOCUS_KEPT();
    ASSERT_EQ (box.getPopup(), popup);
    // This is the height with the name field shown. It is compared after cancelling to see the
    // field's row of 19 given back.
    const int grownHeight = popup->getItemsHost().getHeight();

    popup->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settleMessageThread();
    ASSERT_FOCUS_KEPT();
    ASSERT_EQ (box.getPopup(), popup);
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::addingMode) << "field stays open";
    // Return with an empty name saves nothing, so no save call appears in the log checked at the
    // end.
    EXPECT_FALSE (popup->getAddButton().getToggleState()) << "Add drawn off";

    click (popup->getAddButton());
    settleMessageThread();
    ASSERT_FOCUS_KEPT();
    ASSERT_EQ (box.getPopup(), popup) << "cancelling keeps the popup open";
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::normalMode);
    EXPECT_FALSE (popup->getAddButton().getToggleState());
    EXPECT_EQ (popup->getNameEditor().getParentComponent(), nullptr) << "field closed";
    EXPECT_EQ (popup->getItemsHost().getHeight(), grownHeight - 19);
    EXPECT_EQ (box.getNumItems(), 5);

    popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh" }));
}

TEST_F (EditableComboBoxTest, RefusedAdditionLeavesTheItemsAlone)
{
    // saveItem returns false. The popup still closes, but the box keeps its five items and the
    // selection at index 2.
    listener.acceptSave = false;
    box.setSelectedItemIndex (2, juce::dontSendNotification);
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    popup->startAdding();
    popup->getNameEditor().setText ("Refused");
    popup->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitUntilClosed());
    settleMessageThread();
    EXPECT_EQ (box.getNumItems(), 5);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "save:Refused" }));
}

TEST_F (EditableComboBoxTest, DeletingRenumbersAndKeepsTheSelection)
{
    struct Case { int selected; int deleted; bool accept; int itemsAfter; int selectedAfter; };
    // For example, deleting index 1 with index 3 selected leaves 4 items and moves the selection
    // to 2. The IDs are renumbered 1 to 4, so index 1 now holds Item 2.
    const Case cases[] = {
        { 3, 1, true, 4, 2 },   // selection after the deleted item shifts down
        { 0, 1, true, 4, 0 },   // selection before it stays
        { 2, 2, true, 4, -1 },  // the selected item itself: nothing selected
        { 3, 1, false, 5, 3 },  // refused: nothing changes
    };

    for (const auto& c : cases)
    {
        fill (5);
        listener.calls.clear();
        listener.acceptDelete = c.accept;
        box.setSelectedItemIndex (c.selected, juce::dontSendNotification);

        auto* popup = open();
        ASSERT_NE (popup, nullptr);
        click (popup->getDeleteButton());
        ASSERT_EQ (popup->getMode(), EditablePopupMenu::deletingMode);
        // Deleting mode must show the row's delete button before the test can click it.
        EXPECT_TRUE (popup->getRow (c.deleted)->getDeleteButton().isVisible());

        click (popup->getRow (c.deleted)->getDeleteButton());
        ASSERT_TRUE (waitUntilClosed());
        settleMessageThread();

        const auto context = "deleting " + std::to_string (c.deleted) + " with " + std::to_string (c.selected);
        EXPECT_EQ (box.getNumItems(), c.itemsAfter) << context;
        EXPECT_EQ (box.getSelectedItemIndex(), c.selectedAfter) << context;
        EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "delete:" + std::to_string (c.deleted) }))
            << context;
        if (c.accept)
        {
            EXPECT_EQ (ids(), (std::vector<int> { 1, 2, 3, 4 })) << context;
            EXPECT_EQ (box.getItemText (c.deleted), "Item " + juce::String (c.deleted + 1)) << context;
        }
    }
}

TEST_F (EditableComboBoxTest, ReadOnlyRowsOfferNoDeletionAndLabelsDoNotSelectWhileDeleting)
{
    // Indices 0 and 1 are read-only, so in deleting mode only rows 2 to 4 get a delete button, and
    // in normal mode no row shows one.
    box.setReadOnlyItems ({ 0, 1 });
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (popup->getRow (i)->getDeleteButton().isVisible()) << "row " << i << " before deleting";

    click (popup->getDeleteButton());
    for (int i = 0; i < 5; ++i)
    {
        auto* row = popup->getRow (i);
        EXPECT_EQ (row->getDeleteButton().isVisible(), i >= 2) << "row " << i;
        if (i >= 2)
        {
            EXPECT_EQ (row->getDeleteButton().getWidth(), 16);
            EXPECT_EQ (row->getDeleteButton().getRight(), row->getWidth()) << "at the row's right end";
        }
    }

    auto& label = popup->getRow (0)->getLabel();
    // Calls mouseUp on the label directly, so the result does not depend on where the label lies
    // on screen.
    label.mouseUp (mouseEventFor (label));
    settleMessageThread();
    EXPECT_EQ (box.getPopup(), popup) << "a label click while deleting does nothing";

    click (popup->getDeleteButton());
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::normalMode);
    EXPECT_FALSE (popup->getRow (3)->getDeleteButton().isVisible());

    label.mouseUp (mouseEventFor (label));
    ASSERT_TRUE (waitUntilClosed());
    settleMessageThread();
    EXPECT_EQ (box.getSelectedItemIndex(), 0) << "in normal mode a label click selects";
}

// The popup is an ordinary window: nothing is in the framework's modal
// state while it is open, and it sees the clicks outside it itself.
TEST_F (EditableComboBoxTest, EscapeOutsideClicksAndFocusLossCloseWithoutChangingTheSelection)
{
    juce::TextEditor elsewhere;
    elsewhere.setBounds (10, 200, 100, 20);
    window.addAndMakeVisible (elsewhere);

    enum Way { escapeOnPopup, escapeOnBox, escapeInField, clickOutside, clickOnAnotherControl, focusElsewhere };
    for (auto way : { escapeOnPopup, escapeOnBox, escapeInField, clickOutside, clickOnAnotherControl, focusElsewhere })
    {
        box.setSelectedItemIndex (3, juce::dontSendNotification);
        box.grabKeyboardFocus(); // as a click on it leaves it
        auto* popup = open();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (modalComponents(), 0) << "way " << way;
        EXPECT_FALSE (elsewhere.isCurrentlyBlockedByAnotherModalComponent());

        switch (way)
        {
            case escapeOnPopup:
                // handleKeyPress on the peer delivers Escape as the window system would, to
                // whatever in the popup's window has the focus.
                EXPECT_TRUE (popup->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
                break;
            case escapeOnBox: // the box kept the keyboard focus
                EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
                break;
            case escapeInField:
                popup->startAdding();
                popup->getNameEditor().setText ("not kept");
                popup->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
            case clickOutside:
                // (250, 250) is in the window but below and to the right of both the box and the
                // popup.
                clickAt (window, { 250, 250 });
                EXPECT_TRUE (popup->isClosing()) << "closed at once";
                break;
            case clickOnAnotherControl:
                clickAt (elsewhere, { 5, 5 });
                EXPECT_TRUE (popup->isClosing()) << "closed at once";
                break;
            case focusElsewhere:
                elsewhere.grabKeyboardFocus();
                break;
        }

        ASSERT_TRUE (waitUntilClosed()) << "way " << way;
        settleMessageThread();
        EXPECT_EQ (box.getPopup(), nullptr) << "not reopened, way " << way;
        EXPECT_FALSE (box.isPopupActive()) << "way " << way;
        EXPECT_EQ (box.getSelectedItemIndex(), 3) << "way " << way;
        EXPECT_EQ (box.getNumItems(), 5);
    }
    // Whichever of the six ways closed the popup, no save or delete was called; only refreshes
    // appear in the log.
    for (const auto& call : listener.calls)
        EXPECT_EQ (call, "refresh");
}

// A click on the box while its popup is open closes the popup once the box
// has had the click, and never opens it again: not when the button comes
// up after the popup has gone either. The next click opens it. A click
// inside the popup keeps it open.
TEST_F (EditableComboBoxTest, ClickOnTheBoxClosesThePopupWithoutOpeningItAgain)
{
    struct Case
    {
        const char* where;
        juce::Point<int> at;
        bool holdUntilClosed;
    };
    // (30, 10) hits the box's text, and (115, 10) hits the right end of the 120-wide box, where
    // the arrow is drawn.
    const Case cases[] = { { "text", { 30, 10 }, false },
                           { "text", { 30, 10 }, true },
                           { "arrow", { 115, 10 }, false },
                           { "arrow", { 115, 10 }, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.where) + (c.holdUntilClosed ? ", held until closed" : ", quick click"));
        box.setSelectedItemIndex (2, juce::dontSendNotification);
        clickAt (box, c.at);
        ASSERT_TRUE (pumpUntil ([this] { return box.getPopup() != nullptr; }));
        auto* popup = box.getPopup();
        settleMessageThread();

        // A click on the popup itself, away from any row or button, must not count as a click
        // outside.
        clickAt (*popup, { popup->getWidth() / 2, 1 }); // its top margin
        settleMessageThread();
        ASSERT_EQ (box.getPopup(), popup) << "a click inside keeps it open";

        // A press on the box while the popup is open: the popup waits until the box has handled
        // the press before closing.
        mouseButton (box, c.at, true);
        EXPECT_EQ (box.getPopup(), popup) << "closing on the box is deferred";
        // In the held cases the popup is already gone when the button comes up, which is when a
        // release could otherwise reopen it.
        if (c.holdUntilClosed)
            ASSERT_TRUE (waitUntilClosed());
        mouseButton (box, c.at, false);
        ASSERT_TRUE (waitUntilClosed());
        settleMessageThread();
        EXPECT_EQ (box.getPopup(), nullptr) << "not opened again";
        EXPECT_FALSE (box.isPopupOpenOrPending());
        EXPECT_FALSE (box.isPopupActive());
        EXPECT_EQ (box.getSelectedItemIndex(), 2);
    }
    // One refresh per case shows the popup opened once per case and never again on a release.
    EXPECT_EQ (listener.calls.size(), std::size (cases)) << "one opening per case";
}

TEST_F (EditableComboBoxTest, ArrowAndReturnKeysAreSwallowedByThePopup)
{
    box.setSelectedItemIndex (2, juce::dontSendNotification);
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    // Keys reach the popup through its window, or through the box when the
    // box kept the keyboard focus.
    for (auto key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
    {
        EXPECT_TRUE (popup->getPeer()->handleKeyPress (juce::KeyPress (key)));
        EXPECT_TRUE (box.keyPressed (juce::KeyPress (key)));
    }
    EXPECT_FALSE (popup->keyPressed (juce::KeyPress ('a')));
    settleMessageThread();
    EXPECT_EQ (box.getPopup(), popup);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::normalMode);
}

TEST_F (EditableComboBoxTest, OpeningShowsTheSelectedRow)
{
    fill (20);
    for (int selected : { -1, 0, 7, 19 })
    {
        if (selected >= 0)
            box.setSelectedItemIndex (selected, juce::dontSendNotification);
        else
            box.setSelectedId (0, juce::dontSendNotification);

        auto* popup = open();
        ASSERT_NE (popup, nullptr);
        auto& viewport = popup->getViewport();
        ASSERT_GT (viewport.getViewHeight(), 19);
        ASSERT_LT (viewport.getViewHeight(), 19 * 20);
        if (selected >= 0)
        {
            const auto row = popup->getRow (selected)->getBounds();
            const auto visible = viewport.getViewArea();
            EXPECT_TRUE (visible.contains (row)) << "row " << selected << " at " << row.toString().toStdString()
                                                 << ", visible " << visible.toString().toStdString();
        }
        else
        {
            EXPECT_EQ (viewport.getViewPositionY(), 0);
        }
        popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (waitUntilClosed());
    }
}

// The popup goes at once with its box (the editor closing, or the
// processor going first), whether it is opening, open or about to report
// its end; nothing that was pending touches either afterwards.
TEST (EditableComboBox, PopupGoesAtOnceWithItsBox)
{
    juce::Component window;
    window.setBounds (50, 50, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    // Counts desktop windows so the test can see the popup's own window come and go.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();

    enum Stage { pending, open, ending };
    for (auto stage : { pending, open, ending })
    {
        SCOPED_TRACE (stage);
        RecordingListener listener;
        auto box = std::make_unique<EditableComboBox>();
        box->setBounds (0, 0, 100, 21);
        box->addItem ("one", 1);
        box->addItem ("two", 2);
        window.addAndMakeVisible (*box);
        box->addListener (&listener);
        // In the pending stage the popup has been requested, but the box goes before the message
        // loop builds it.
        box->showPopup();
        juce::Component::SafePointer<EditablePopupMenu> popup;
        if (stage != pending)
        {
            ASSERT_TRUE (pumpUntil ([&] { return box->getPopup() != nullptr; }));
            popup = box->getPopup();
            EXPECT_EQ (modalComponents(), 0);
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1);
            if (stage == ending)
                popup->select (1);
        }

        box.reset();
        // A SafePointer that is empty right after reset shows the popup was deleted together with
        // the box, not later.
        EXPECT_EQ (popup, nullptr) << "gone at once";
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
        settleMessageThread();
        // Refresh runs only as the popup is built, so the pending stage logs none.
        EXPECT_EQ (listener.calls.size(), stage == pending ? 0u : 1u) << "the pending opening found no box";
    }
    window.removeFromDesktop();
}

TEST (ButtonDrawableAdapter, PaintsWithTheDefaultsWithoutTheInterface)
{
    juce::DrawableButton button ("add", juce::DrawableButton::ImageRaw);
    button.setClickingTogglesState (true);
    // drawAddButton belongs to the combo box's LookAndFeelMethods, which the button's
    // look-and-feel does not implement, so the adapter must paint with its defaults.
    ButtonDrawableAdapter::apply (button, &EditableComboBox::LookAndFeelMethods::drawAddButton);
    button.setBounds (0, 0, 20, 10);

    for (bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 20, 10, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, true);
        // The centre pixel has one fixed colour when the button is off and another when it is on.
        EXPECT_EQ (image.getPixelAt (10, 5).getARGB(), on ? 0xff0000ffu : 0xff808080u);
    }
}

// No focused component while the popup's own window holds the keyboard
// focus (it takes it when it opens) is no focus leaving: the popup stays.
// Once its window has lost the focus too, it closes.
TEST_F (EditableComboBoxTest, NoFocusedComponentClosesThePopupOnlyWhenItsWindowLostTheFocus)
{
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    // The display may be slow to give the focus, so the wait allows up to 5000 ms.
    popup->getPeer()->grabFocus();
    ASSERT_TRUE (pumpUntil ([popup] { return popup->getPeer()->isFocused(); }, 5000))
        << "the display gives the popup's window no focus";

    // Calls the focus handler directly with no component, as a focus change to no component would.
    popup->globalFocusChanged (nullptr);
    settleMessageThread();
    ASSERT_EQ (box.getPopup(), popup);

    window.getPeer()->grabFocus();
    ASSERT_TRUE (pumpUntil ([this] { return window.getPeer()->isFocused(); }));
    popup->globalFocusChanged (nullptr);
    EXPECT_TRUE (waitUntilClosed());
}

// A listener that has something to say first keeps the popup closed this
// time; the box does not count it as open, so the next opening works.
TEST_F (EditableComboBoxTest, AListenerCanKeepThePopupClosedOnce)
{
    bool cancel = true;
    listener.onRefresh = [&cancel] (EditableComboBox& b)
    {
        // std::exchange returns true once and leaves false behind, so only the first refresh
        // cancels the opening.
        if (std::exchange (cancel, false))
            b.cancelOpening();
    };
    // Unlike open(), this starts the opening from a mouse press. Once the listener cancels it, the
    // box must not stay marked as pending or active.
    box.mouseDown (mouseEventFor (box)); // a click counts the popup as open from here on
    settleMessageThread();
    EXPECT_EQ (box.getPopup(), nullptr);
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_FALSE (box.isPopupOpenOrPending());
    EXPECT_NE (open(), nullptr);
    // Both refreshes are logged: the cancelled opening and the later one that did open.
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "refresh" }));
}

namespace
{
// The item of the framework's menu window with this text (null when none).
juce::Component* menuItem (juce::Component& menu, const juce::String& text)
{
    // Compares each child's accessibility title with the text.
    for (auto* item : menu.getChildren())
        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return item;
    return nullptr;
}
} // namespace

// The name field's own right-click menu is a window that the field opens
// (the framework's menu, in the framework's modal state): a click on it is
// no click outside the popup. Paste chosen there lands in the field, the
// popup stays open with the name typed so far, and Return adds the name.
TEST_F (EditableComboBoxTest, TheNameFieldsOwnMenuKeepsThePopupOpen)
{
    auto* popup = open();
    ASSERT_NE (popup, nullptr);
    click (popup->getAddButton());
    ASSERT_FOCUS_KEPT();
    auto& field = popup->getNameEditor();
    ASSERT_TRUE (field.isShowing());
    // Types part of a name first, so the test can show that the paste adds to it and the popup
    // keeps the text.
    field.insertTextAtCaret ("My ");
    juce::SystemClipboard::copyTextToClipboard ("preset");

    const juce::Point<int> inField (field.getWidth() - 4, field.getHeight() / 2);
    // A right-button press followed by a release with no button, near the right edge of the field
    // and halfway down.
    mouseButton (field, inField, true, juce::ModifierKeys::rightButtonModifier);
    mouseButton (field, inField, false);
    // Records when the menu opened, so the test can wait past the menu's start-up delay.
    const auto menuOpened = juce::Time::getMillisecondCounter();
    ASSERT_EQ (modalComponents(), 1) << "the field opened its menu";
    auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_TRUE (menu != nullptr && menu->isOnDesktop());
    auto* paste = menuItem (*menu, "Paste");
    ASSERT_NE (paste, nullptr);
    // Its rows are as high as the list's, in a window that shows them all.
    EXPECT_EQ (paste->getHeight(), popup->getItemHeight());
    EXPECT_GE (paste->getWidth(), 2 * popup->getItemHeight());
    EXPECT_GE (menu->getHeight(), 5 * popup->getItemHeight());

    // The framework's menu takes no button release in its first quarter of
    // a second (a release that only ends the click that opened it).
    pumpUntil ([menuOpened] { return juce::Time::getMillisecondCounter() > menuOpened + 300; });
    ASSERT_FOCUS_KEPT();
    ASSERT_EQ (box.getPopup(), popup);
    ASSERT_FALSE (popup->isClosing());

    // Onto Paste and a click on it, as the window system reports it (the
    // menu reads the buttons' state from the framework's record of it).
    const auto onPaste = paste->getLocalBounds().getCentre();
    // These two calls move the pointer, with no button held, from one row above onto Paste.
    mouseButton (*paste, onPaste.translated (0, -paste->getHeight()), false);
    mouseButton (*paste, onPaste, false);
    auto& buttons = juce::ModifierKeys::currentModifiers;
    // The press is bracketed by setting and then clearing the left button in the global modifier
    // record.
    buttons = buttons.withFlags (juce::ModifierKeys::leftButtonModifier);
    mouseButton (*paste, onPaste, true);
    buttons = buttons.withoutMouseButtons();
    mouseButton (*paste, onPaste, false);

    const bool pasted = pumpUntil ([&] { return box.getPopup() != popup || field.getText() == "My preset"; });
    // Fails only when nothing was pasted, the popup is still open and the clipboard no longer
    // holds the copied text, which means another program changed the clipboard.
    ASSERT_FALSE (! pasted && box.getPopup() == popup && juce::SystemClipboard::getTextFromClipboard() != "preset")
        << "another program took the clipboard";
    // The field has the keyboard focus again: typing goes on there.
    const bool focusBack = pumpUntil ([&] { return box.getPopup() != popup || field.hasKeyboardFocus (false); });
    settleMessageThread();
    ASSERT_FOCUS_KEPT();
    ASSERT_EQ (box.getPopup(), popup) << "the popup stays open";
    EXPECT_FALSE (popup->isClosing());
    EXPECT_EQ (modalComponents(), 0) << "the menu has gone";
    EXPECT_EQ (popup->getMode(), EditablePopupMenu::addingMode);
    EXPECT_EQ (field.getText(), "My preset");
    EXPECT_TRUE (focusBack);

    // Return in the field now saves the whole pasted name and closes the popup.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "refresh", "save:My preset" }));
}
