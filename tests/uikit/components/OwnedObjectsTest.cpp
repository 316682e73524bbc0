/*
 * Tests that objects handed to a component through setOwnedLookAndFeel or
 * ComponentOwnedObjectDeleteHelper stay alive while the component does. They are deleted only once
 * the message loop runs after the component has gone. The tracked types flip a caller's bool in
 * their constructor and destructor, so a test can see when the deletion happens.
 */
#include "uikit/components/OwnedObjects.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
struct TrackedLookAndFeel : juce::LookAndFeel_V4
{
    explicit TrackedLookAndFeel (bool& alive) : alive (alive) { alive = true; }
    ~TrackedLookAndFeel() override { alive = false; }
    bool& alive;
};

struct TrackedListener : juce::MouseListener
{
    explicit TrackedListener (bool& alive) : alive (alive) { alive = true; }
    ~TrackedListener() override { alive = false; }
    bool& alive;
};
} // namespace

TEST (OwnedLookAndFeel, OutlivesItsComponentUntilTheMessageLoopRuns)
{
    bool alive = false;
    auto component = std::make_unique<juce::Component>();
    auto lookAndFeel = std::make_unique<TrackedLookAndFeel> (alive);
    auto* raw = lookAndFeel.get();
    vantrel::setOwnedLookAndFeel (*component, std::move (lookAndFeel));
    EXPECT_EQ (&component->getLookAndFeel(), raw);

    // Settling the message thread first shows that pending messages alone do not free the
    // look-and-feel while its component lives.
    testsupport::settleMessageThread();
    EXPECT_TRUE (alive) << "owned as long as the component lives";

    component.reset();
    EXPECT_TRUE (alive) << "still there right after the component";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! alive; }));
}

TEST (OwnedLookAndFeel, ComponentWithAnotherLookAndFeelIsResetAndBothOwnedGo)
{
    bool firstAlive = false, secondAlive = false;
    juce::LookAndFeel_V4 manual;
    auto parent = std::make_unique<juce::Component>();
    auto* child = new juce::Component();
    parent->addChildComponent (child);

    vantrel::setOwnedLookAndFeel (*child, std::make_unique<TrackedLookAndFeel> (firstAlive));
    // Both owned look-and-feels stay owned by the child, even after a second replaces the first
    // and a plain one then replaces both.
    vantrel::setOwnedLookAndFeel (*child, std::make_unique<TrackedLookAndFeel> (secondAlive));
    EXPECT_TRUE (firstAlive) << "a second owned look-and-feel does not free the first";
    child->setLookAndFeel (&manual);

    // Deleting the child directly, while it still sits in its parent, leaves both to be freed by
    // the message loop.
    delete child;
    EXPECT_TRUE (firstAlive && secondAlive);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! firstAlive && ! secondAlive; }));
}

TEST (OwnedObjects, MouseListenerIsDeletedAfterItsComponent)
{
    bool alive = false;
    auto component = std::make_unique<juce::Component>();
    auto listener = std::make_unique<TrackedListener> (alive);
    component->addMouseListener (listener.get(), false);
    // addMouseListener only keeps a pointer to the listener; attach hands ownership over, so the
    // listener is deleted after the component.
    vantrel::ComponentOwnedObjectDeleteHelper<juce::MouseListener>::attach (*component, std::move (listener));
    component.reset();
    EXPECT_TRUE (alive);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! alive; }));
}
