/*
 * Tests Panel, a component shown over an owner component, or on the desktop over its view when it
 * has no owner; it tracks that view as its anchor. The tests cover where show() places it,
 * dragging inside the parent, Escape and outside clicks, and removal when the view is hidden or
 * deleted. They also cover three ways to wait for a result: runModal's loop, showModal with a
 * blocker over the owner, and showModal taking the framework's modal state. TestPanel supplies the
 * view through getParentPeer and exposes close(). RecordingCallback writes into a shared Report
 * that outlives it, so a test can see when and how the callback was called and deleted.
 */
#include "uikit/components/Panel.h"

#include "support/MessageLoop.h"
#include "uikit/lookandfeel/vtlLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using vantrel::Panel;

namespace
{
// A panel whose view is given by the test and whose result can be set.
struct TestPanel : Panel
{
    // The view passed here is what getParentPeer returns, and the tests find it again as the
    // panel's anchor.
    TestPanel (juce::Rectangle<int> bounds, bool dismiss, bool modal, juce::Component* owner,
               juce::Component* view = nullptr, juce::ModalComponentManager::Callback* callback = nullptr)
        : Panel (bounds, callback, dismiss, modal, owner), view (view)
    {
    }
    juce::Component* getParentPeer() override { return view; }
    void finishWith (int r) { close (r); }
    juce::Component* view;
};

// An owner window on the (virtual) desktop.
struct Window
{
    // Puts a 400 by 300 top-level component at (100,100) on the desktop, so panels can be checked
    // in screen coordinates.
    Window()
    {
        top.setBounds (100, 100, 400, 300);
        top.addToDesktop (0);
        top.setVisible (true);
    }
    ~Window() { top.removeFromDesktop(); }
    juce::Component top;
};

// Builds an event at pos from the main mouse source, with c as both the event and the originating
// component, one click and the dragged flag set; downPos is the press position that drag handling
// measures from.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now, 1, true);
}

juce::KeyPress escape() { return juce::KeyPress (juce::KeyPress::escapeKey); }

// Runs the message loop until everything posted before the call has been
// delivered (the modal framework's clean-up included).
void deliverPosted()
{
    // The flag lives in a shared_ptr so the posted lambda can still write to it if the wait times
    // out and this function returns first.
    auto delivered = std::make_shared<bool> (false);
    // Messages run in the order they were posted, so by the time this one sets the flag,
    // everything posted before it has run.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    EXPECT_TRUE (testsupport::pumpUntil ([delivered] { return *delivered; }, 10000));
}

// Records what a panel's callback hears: each result it was called with, and
// whether its owner (the panel or the modal framework) deleted it.
struct Report
{
    std::vector<int> results;
    bool callbackDeleted = false;
};

struct RecordingCallback : juce::ModalComponentManager::Callback
{
    explicit RecordingCallback (std::shared_ptr<Report> r) : report (std::move (r)) {}
    // The Report is held through a shared_ptr, so it survives this destructor and can show that
    // the panel or the framework deleted the callback.
    ~RecordingCallback() override { report->callbackDeleted = true; }
    void modalStateFinished (int result) override { report->results.push_back (result); }
    std::shared_ptr<Report> report;
};
} // namespace

TEST (Panel, PlacementFollowsAreaOwnerAndInitialSize)
{
    juce::Component owner;
    owner.setSize (400, 300);

    struct Case
    {
        juce::Rectangle<int> initial, area, expected;
    };
    // In the second case, a 20 px wide panel in an area at x 10 with width 101 gives x = 10 + (101
    // - 20) / 2 = 50, and y = 10 + (51 - 10) / 2 = 30. With width 0 the owner's 400 by 300 gives
    // 190 and 145. The last case gives -1 + (1 - 21) / 2 = -11 and -1 + (1 - 11) / 2 = -6.
    const Case cases[] = {
        { { 0, 0, 200, 100 }, {}, { 100, 100, 200, 100 } },            // centred over the owner
        { { 0, 0, 20, 10 }, { 10, 10, 101, 51 }, { 50, 30, 20, 10 } },  // centred over the area
        { { 0, 0, 20, 10 }, { 10, 10, 0, 51 }, { 190, 145, 20, 10 } },  // an empty area counts as none
        { { 0, 0, 21, 11 }, { -1, -1, 1, 1 }, { -11, -6, 21, 11 } },    // halving truncates towards zero
    };
    for (const auto& c : cases)
    {
        TestPanel panel (c.initial, false, false, &owner);
        panel.show (c.area);
        EXPECT_EQ (panel.getBounds(), c.expected) << c.area.toString();
        EXPECT_EQ (panel.getParentComponent(), &owner);
        EXPECT_TRUE (panel.isVisible());
        EXPECT_TRUE (panel.isAlwaysOnTop());
    }
}

TEST (Panel, WithoutOwnerItIsCentredOverItsViewOnTheDesktop)
{
    Window w;
    auto panel = std::make_unique<TestPanel> (juce::Rectangle<int> (0, 0, 100, 50), false, false, nullptr, &w.top);
    panel->show ({});
    EXPECT_TRUE (panel->isOnDesktop());
    // The window sits at (100,100) with size 400 by 300, so centring a 100 by 50 panel gives 100 +
    // 150 = 250 and 100 + 125 = 225 on screen.
    EXPECT_EQ (panel->getScreenBounds(), juce::Rectangle<int> (250, 225, 100, 50));
    EXPECT_EQ (panel->getAnchor(), &w.top);
    EXPECT_EQ (panel->getName(), "Panel");
    EXPECT_FALSE (panel->isOpaque());
}

TEST (Panel, DraggingStaysInsideTheParent)
{
    juce::Component parent;
    parent.setSize (300, 300);
    TestPanel panel ({ 0, 0, 100, 50 }, false, false, &parent);
    panel.show ({});
    // Centred in the 300 by 300 parent: (300 - 100) / 2 = 100 and (300 - 50) / 2 = 125.
    ASSERT_EQ (panel.getPosition(), juce::Point<int> (100, 125));

    // The down position (10.4, 10.6) rounds to (10, 11), so the drag to (60, 31) moves the panel
    // by (50, 20), from (100, 125) to (150, 145).
    panel.mouseDown (mouseAt (panel, { 10.4f, 10.6f }, { 10.4f, 10.6f }));
    panel.mouseDrag (mouseAt (panel, { 60.0f, 31.0f }, { 10.4f, 10.6f }));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (150, 145)) << "moved by the mouse minus the rounded start";

    // The far drag is clamped so that the right edge stays at 300 (x = 200) and the top edge at 0.
    panel.mouseDrag (mouseAt (panel, { 500.0f, -500.0f }, { 10.4f, 10.6f }));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (200, 0, 100, 50)) << "clamped at the right and top edges";

    // A panel wider than its parent shrinks to the parent's width.
    panel.setBounds (0, 0, 400, 50);
    panel.mouseDown (mouseAt (panel, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    panel.mouseDrag (mouseAt (panel, { 50.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 50));

    // No dragging once the panel is on its way out.
    panel.detachFromAnchor();
    panel.mouseDrag (mouseAt (panel, { 100.0f, 100.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 50));
}

TEST (Panel, EscapeClosesOnlyAModalPanelButIsAlwaysConsumed)
{
    Window w;
    TestPanel plain ({ 0, 0, 100, 50 }, false, false, &w.top);
    plain.show ({});
    // A non-modal panel stays up but still returns true for Escape, and also for any other key
    // such as 'a'.
    EXPECT_TRUE (plain.keyPressed (escape()));
    EXPECT_TRUE (plain.isVisible());
    EXPECT_TRUE (plain.keyPressed (juce::KeyPress ('a')));

    // The modal panel is made with new and watched through a SafePointer, because dismissal
    // deletes it and the pointer then turns null.
    juce::Component::SafePointer<Panel> modal (new TestPanel ({ 0, 0, 100, 50 }, false, true, &w.top));
    modal->show ({});
    EXPECT_TRUE (modal->isCurrentlyModal());
    EXPECT_TRUE (modal->keyPressed (escape()));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return modal == nullptr; }, 10000)) << "deleted when dismissed";
}

TEST (Panel, OutsideClickBringsToFrontOrDismisses)
{
    Window w;
    juce::Component::SafePointer<Panel> keep (new TestPanel ({ 0, 0, 100, 50 }, false, true, &w.top));
    keep->show ({});
    juce::Component sibling;
    w.top.addAndMakeVisible (sibling);
    // The always-on-top sibling, brought to the front, pushes the panel off the top slot; the next
    // assert confirms this before the outside click is simulated.
    sibling.setAlwaysOnTop (true);
    sibling.toFront (false);
    ASSERT_NE (w.top.getChildComponent (w.top.getNumChildComponents() - 1), keep.getComponent());
    keep->inputAttemptWhenModal();
    ASSERT_NE (keep, nullptr);
    EXPECT_EQ (w.top.getIndexOfChildComponent (keep), w.top.getNumChildComponents() - 1) << "back to the front";
    // close() on this modal panel leads to its deletion later, through the message loop.
    keep->close();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return keep == nullptr; }, 10000));

    juce::Component::SafePointer<Panel> dismissable (new TestPanel ({ 0, 0, 100, 50 }, true, true, &w.top));
    dismissable->show ({});
    // dismissable is built with the dismiss flag, so an outside click deletes it at once instead
    // of bringing it forward.
    dismissable->inputAttemptWhenModal();
    EXPECT_EQ (dismissable, nullptr) << "deleted at once";
    // Flushes anything posted during that deletion before the window goes away.
    deliverPosted();
}

TEST (Panel, RemovedWhenItsViewIsHiddenOrDeleted)
{
    Window w;
    {
        juce::Component::SafePointer<Panel> panel (new TestPanel ({ 0, 0, 100, 50 }, false, true, nullptr, &w.top));
        panel->show ({});
        EXPECT_EQ (panel->getAnchor(), &w.top);
        // Hiding the anchor view deletes the panel at once; the view is then shown again and
        // posted messages are flushed before the next block.
        w.top.setVisible (false);
        EXPECT_EQ (panel, nullptr);
        w.top.setVisible (true);
        deliverPosted();
    }
    {
        auto view = std::make_unique<juce::Component>();
        view->setBounds (0, 0, 50, 50);
        view->addToDesktop (0);
        view->setVisible (true);
        juce::Component::SafePointer<Panel> panel (
            new TestPanel ({ 0, 0, 100, 50 }, false, false, nullptr, view.get()));
        panel->show ({});
        // Deleting the view takes the desktop panel with it at once.
        view.reset();
        EXPECT_EQ (panel, nullptr);
    }
}

TEST (Panel, RunModalReturnsTheStoredResult)
{
    Window w;
    TestPanel panel ({ 0, 0, 100, 50 }, false, false, &w.top, &w.top);
    // The result is set from a posted message, so it runs inside runModal's loop and ends it with
    // 7.
    juce::MessageManager::callAsync ([&] { panel.finishWith (7); });
    EXPECT_EQ (panel.runModal ({}), 7);

    TestPanel escaped ({ 0, 0, 100, 50 }, false, true, &w.top, &w.top);
    juce::MessageManager::callAsync ([&] { escaped.keyPressed (escape()); });
    EXPECT_EQ (escaped.runModal ({}), 0);
    EXPECT_FALSE (escaped.isCurrentlyModal());
}

TEST (Panel, RunModalEndsWhenItsViewGoesAwayOrOnOutsideDismissal)
{
    Window w;
    juce::Component view;
    view.setBounds (0, 0, 50, 50);
    view.addToDesktop (0);
    view.setVisible (true);

    // The caller owns the panel: the loop ends with 0 and the panel survives.
    TestPanel anchorHidden ({ 0, 0, 100, 50 }, false, true, &w.top, &view);
    juce::MessageManager::callAsync ([&] { view.setVisible (false); });
    EXPECT_EQ (anchorHidden.runModal ({}), 0);
    // The hidden view ends the loop with 0 and leaves the panel closing but alive, because the
    // panel is a local.
    EXPECT_TRUE (anchorHidden.isClosing());

    TestPanel outside ({ 0, 0, 100, 50 }, true, true, &w.top, &w.top);
    // With the dismiss flag, an outside click made inside the loop ends it with 0.
    juce::MessageManager::callAsync ([&] { outside.inputAttemptWhenModal(); });
    EXPECT_EQ (outside.runModal ({}), 0);
    view.removeFromDesktop();
}

// showModal makes any panel modal over its owner without waiting and
// without the framework's modal state; the callback hears the result once,
// from the message loop, and the panel is deleted, however it went.
TEST (Panel, ShowModalReturnsAtOnceAndReportsTheResultOnce)
{
    Window w;
    struct Case
    {
        const char* how;
        int result;
        bool deletedAtOnce;
    };
    // The cases differ in how the panel ends. Closed with 7, it lingers until the message loop
    // deletes it; a hidden or deleted view deletes it at once. In all three, the callback hears
    // one result and is deleted later.
    const Case cases[] = {
        { "closed with a result", 7, false },
        { "view hidden", 0, true },
        { "view deleted", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        auto view = std::make_unique<juce::Component>();
        w.top.addAndMakeVisible (*view);
        view->setBounds (0, 0, 50, 50);
        auto report = std::make_shared<Report>();
        juce::Component::SafePointer<TestPanel> panel (
            new TestPanel ({ 0, 0, 100, 50 }, false, false, &w.top, view.get()));
        // The panel takes the callback made with new; the Report is shared, so it survives the
        // callback's deletion.
        panel->showModal ({}, new RecordingCallback (report));
        ASSERT_TRUE (panel->isUp());
        EXPECT_EQ (panel->getParentComponent(), &w.top);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the framework's modal state stays free";

        // Everything else of the owner is behind the blocker; a click there
        // keeps the panel up and in front.
        ASSERT_NE (panel->getBlocker(), nullptr);
        // The blocker is hit at (10,10), outside the panel, while the panel's own centre still
        // finds the panel, so the blocker lies between the owner's other children and the panel.
        EXPECT_EQ (w.top.getComponentAt (10, 10), panel->getBlocker());
        EXPECT_EQ (w.top.getComponentAt (panel->getBounds().getCentre()), panel.getComponent());
        panel->getBlocker()->mouseDown (mouseAt (*panel->getBlocker(), { 10.0f, 10.0f }, { 10.0f, 10.0f }));
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isUp());
        EXPECT_TRUE (panel->keyPressed (escape()));
        EXPECT_TRUE (panel->isUp()) << "Escape closes only a panel built modal";

        if (juce::String (c.how) == "closed with a result")
            panel->finishWith (7);
        else if (juce::String (c.how) == "view hidden")
            view->setVisible (false);
        else
            view.reset();
        EXPECT_EQ (panel == nullptr, c.deletedAtOnce);
        EXPECT_TRUE (report->results.empty()) << "the callback runs later, from the message loop";
        // The test can only look under (10,10) while the view still exists. It should find the
        // view if it is visible and the owner itself if not, which shows the blocker was removed.
        if (view != nullptr)
            EXPECT_EQ (w.top.getComponentAt (10, 10), view->isVisible() ? view.get() : &w.top) << "the blocker has gone";

        EXPECT_TRUE (testsupport::pumpUntil ([&] { return report->callbackDeleted; }, 10000));
        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (report->results, std::vector<int> { c.result });
    }
}

// Without an owner there is nothing to block: the panel takes the
// framework's modal state instead, with the same callback.
TEST (Panel, ShowModalWithoutOwnerTakesTheFrameworksModalState)
{
    Window w;
    auto report = std::make_shared<Report>();
    juce::Component::SafePointer<TestPanel> panel (
        new TestPanel ({ 0, 0, 100, 50 }, false, false, nullptr, &w.top));
    // With no owner, showModal puts the panel on the desktop and makes it the currently modal
    // component.
    panel->showModal ({}, new RecordingCallback (report));
    EXPECT_TRUE (panel->isOnDesktop());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), panel.getComponent());
    EXPECT_TRUE (panel->isUp());
    panel->finishWith (4);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return report->callbackDeleted; }, 10000));
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (report->results, std::vector<int> { 4 });
}

// A callback the panel never handed to the modal framework goes with the
// panel, or with its replacement, uncalled.
TEST (Panel, OwnsItsCallbackUntilItIsHandedOver)
{
    Window w;
    auto unused = std::make_shared<Report>();
    // Deleting a panel that was never shown deletes its constructor callback without calling it.
    delete new TestPanel ({ 0, 0, 100, 50 }, false, false, nullptr, nullptr, new RecordingCallback (unused));
    EXPECT_TRUE (unused->callbackDeleted);

    auto replaced = std::make_shared<Report>();
    auto used = std::make_shared<Report>();
    juce::Component::SafePointer<TestPanel> panel (
        new TestPanel ({ 0, 0, 100, 50 }, false, false, &w.top, &w.top, new RecordingCallback (replaced)));
    // Passing a new callback to showModal deletes the one from the constructor at once, uncalled.
    panel->showModal ({}, new RecordingCallback (used));
    EXPECT_TRUE (replaced->callbackDeleted);
    panel->finishWith (3);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return used->callbackDeleted; }, 10000));
    EXPECT_TRUE (replaced->results.empty());
    EXPECT_EQ (used->results, std::vector<int> { 3 });
}

TEST (Panel, ShowOnMessageThreadFromAnotherThread)
{
    juce::Component owner;
    owner.setSize (400, 300);
    TestPanel panel ({ 0, 0, 200, 100 }, false, false, &owner);
    // showOnMessageThread is called on another thread, and the panel appears only once the message
    // loop runs. The test therefore pumps until the owner is its parent, then expects the same
    // centred position (100,100) as the first placement case.
    juce::Thread::launch ([&] { panel.showOnMessageThread(); });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return panel.getParentComponent() == &owner; }));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (100, 100));
}

TEST (Panel, PaintsThePanelBackgroundOfItsLookAndFeel)
{
    vantrel::vtlLookAndFeel lf;
    juce::Component owner;
    owner.setSize (400, 300);
    owner.setLookAndFeel (&lf);
    {
        TestPanel panel ({ 0, 0, 200, 100 }, false, false, &owner);
        // The panel picks up its owner's look-and-feel. A pixel at the centre of its snapshot that
        // is not transparent shows that the look-and-feel's panel background was painted.
        EXPECT_EQ (&panel.getLookAndFeel(), &lf);
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        EXPECT_GT (image.getPixelAt (100, 50).getAlpha(), 0);
    }
    owner.setLookAndFeel (nullptr);
}
