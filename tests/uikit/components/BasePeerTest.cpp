#include "uikit/components/BasePeer.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using vantrel::BasePeer;
using vantrel::findBasePeer;

TEST (FindBasePeer, WalksUpFromTheComponentsParent)
{
    juce::Component outer;
    BasePeer peer;
    juce::Component panel, button;
    outer.addChildComponent (peer);
    peer.addChildComponent (panel);
    panel.addChildComponent (button);

    juce::Component* from = &button;
    EXPECT_EQ (findBasePeer (from), &peer);

    juce::Component* itself = &peer; // the component itself is not tested
    EXPECT_EQ (findBasePeer (itself), nullptr);

    juce::Component* outside = &outer;
    EXPECT_EQ (findBasePeer (outside), nullptr);

    // Nested peers: the nearest one wins.
    BasePeer innerPeer;
    panel.addChildComponent (innerPeer);
    juce::Component deep;
    innerPeer.addChildComponent (deep);
    juce::Component* fromDeep = &deep;
    EXPECT_EQ (findBasePeer (fromDeep), &innerPeer);
}

namespace
{
// A desktop window holding a main view somewhere below it.
struct EditorWindow : juce::Component
{
    explicit EditorWindow (juce::Rectangle<int> screenArea)
    {
        addAndMakeVisible (wrapper);
        wrapper.addAndMakeVisible (peer);
        setBounds (screenArea);
        wrapper.setBounds (getLocalBounds());
        peer.setBounds (getLocalBounds());
        addToDesktop (0);
        setVisible (true);
    }
    ~EditorWindow() override { removeFromDesktop(); }

    juce::Component wrapper;
    BasePeer peer;
};

struct PeerDocument : juce::DocumentWindow
{
    PeerDocument() : DocumentWindow ("doc", juce::Colours::black, 0)
    {
        setContentNonOwned (&peer, false);
        setBounds (600, 500, 100, 100);
        setVisible (true);
    }
    BasePeer peer;
};

bool moveMouseTo (juce::Point<int> p)
{
    juce::Desktop::setMousePosition (p);
    return testsupport::pumpUntil ([p] { return juce::Desktop::getMousePosition() == p; });
}
} // namespace

TEST (FindBasePeer, DesktopScanPrefersTheWindowUnderThePointer)
{
    EditorWindow first ({ 100, 100, 200, 150 });
    EditorWindow second ({ 400, 100, 200, 150 });
    // Until both windows are on the display where they were put.
    EXPECT_TRUE (testsupport::pumpUntil ([&] {
        return first.isShowing() && second.isShowing()
            && first.peer.getScreenBounds() == juce::Rectangle<int> (100, 100, 200, 150)
            && second.peer.getScreenBounds() == juce::Rectangle<int> (400, 100, 200, 150);
    }));
    testsupport::settleMessageThread();

    juce::Component* none = nullptr;

    ASSERT_TRUE (moveMouseTo ({ 450, 150 })) << "the display does not move the pointer";
    EXPECT_EQ (findBasePeer (none), &second.peer);

    ASSERT_TRUE (moveMouseTo ({ 150, 120 }));
    EXPECT_EQ (findBasePeer (none), &first.peer);

    ASSERT_TRUE (moveMouseTo ({ 300, 100 })); // right edge of the first window is outside it
    EXPECT_EQ (findBasePeer (none), nullptr);

    ASSERT_TRUE (moveMouseTo ({ 900, 900 }));
    EXPECT_EQ (findBasePeer (none), nullptr);

    // A window whose content is a main view is taken wherever the pointer is.
    PeerDocument document;
    testsupport::settleMessageThread();
    EXPECT_EQ (findBasePeer (none), &document.peer);
}
