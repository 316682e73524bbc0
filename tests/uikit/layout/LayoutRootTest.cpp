/*
 * Checks how a LayoutRoot puts its layout component into a host component and keeps it sized to
 * that host. It also checks that re-hosting, clearing the host or destroying the root takes the
 * layout component out of the old host. Other tests cover the debug mode that swaps the content
 * for a coloured box, and the log line written when the content section is missing. The last test
 * checks how TargetArea turns a screen or local rectangle into a component's coordinates. Every
 * test builds plain juce::Components on the stack and reads bounds, parents and names back.
 */
#include "uikit/layout/LayoutRoot.h"

#include "support/DebugLogCapture.h"
#include "uikit/components/ColoredBox.h"

#include <gtest/gtest.h>

using namespace vantrel::Layout;

TEST (LayoutRoot, HostsTheLayoutComponentAndFollowsTheHostSize)
{
    // The host's name feeds the layout component's name, checked below as
    // "Editor::LayoutComponent".
    juce::Component host ("Editor");
    // The host already has a child before the root attaches, so index 1 at the check below shows
    // the layout component is added above it.
    juce::Component hostOwnChild;
    host.addAndMakeVisible (hostOwnChild);
    host.setSize (10, 10);

    LayoutRoot root;
    root.setHost (&host);
    auto& layout = root.getLayoutComponent();
    EXPECT_EQ (layout.getParentComponent(), &host);
    EXPECT_EQ (host.getIndexOfChildComponent (&layout), 1); // on top, the host's child stays
    EXPECT_EQ (layout.getName(), "Editor::LayoutComponent");
    EXPECT_TRUE (layout.isVisible());

    auto* content = root.getContentRoot();
    ASSERT_NE (content, nullptr);
    juce::Component control;
    // A section below the content root hands its component to the layout component, not to the
    // host.
    content->addSection ("Control")->setComponent (&control);
    EXPECT_EQ (control.getParentComponent(), &layout);

    // The resize reaches the layout component, the content root and the Control section, and each
    // fills the whole 200 by 120 because nothing here sets margins or padding.
    host.setSize (200, 120);
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 200, 120));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 200, 120));
    EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (0, 0, 200, 120));

    host.setTopLeftPosition (5, 5); // a move is no resize
    EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 200, 120));

    // Moving to another host leaves the first one clean.
    juce::Component other;
    // Re-hosting leaves the first host with only its own child, and the name is rebuilt from the
    // unnamed new host as "::LayoutComponent".
    root.setHost (&other);
    EXPECT_EQ (host.getNumChildComponents(), 1);
    EXPECT_EQ (layout.getParentComponent(), &other);
    EXPECT_EQ (layout.getName(), "::LayoutComponent");
    // Resizing the old host no longer reaches the layout component, so it keeps the width of 200
    // from the earlier resize.
    host.setSize (50, 50);
    EXPECT_EQ (layout.getWidth(), 200);

    // A null host takes the layout component out of the second host as well.
    root.setHost (nullptr);
    EXPECT_EQ (other.getNumChildComponents(), 0);
}

TEST (LayoutRoot, DestroyingItDetachesFromTheHost)
{
    juce::Component host;
    {
        LayoutRoot root;
        root.setHost (&host);
        EXPECT_EQ (host.getNumChildComponents(), 1);
    }
    EXPECT_EQ (host.getNumChildComponents(), 0);
    host.setSize (20, 20); // no listener is left behind
}

TEST (LayoutRoot, DebugContentReplacesTheContentByATranslucentBox)
{
    juce::Component host;
    LayoutRoot root;
    auto* content = root.getContentRoot();
    // The nested sections exist only to show that debug mode drops the whole old subtree, leaving
    // a single child named "Content".
    content->addSection ("Old")->addSection ("Deeper");

    juce::Component viewOwned; // attached by a view, not owned
    content->setComponent (&viewOwned);

    // The second argument switches debug content on while hosting.
    root.setHost (&host, true);
    auto children = content->getChildren();
    ASSERT_EQ (children.size(), 1);
    EXPECT_EQ (children[0]->getName(), "Content");
    EXPECT_FALSE (content->isWidthFromContent());
    EXPECT_FALSE (content->isHeightFromContent());
    EXPECT_EQ (viewOwned.getParentComponent(), nullptr); // released, not deleted

    auto* box = dynamic_cast<vantrel::ColoredBox*> (content->getComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (content->isComponentOwned());
    EXPECT_EQ (box->findColour (box->colourId), juce::Colour (0xb2000000));

    root.setDebugColour (juce::Colours::red);
    box = dynamic_cast<vantrel::ColoredBox*> (content->getComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (box->colourId), juce::Colours::red);

    // A fully transparent debug colour leaves the content root with no component at all.
    root.setDebugColour (juce::Colours::transparentBlack);
    EXPECT_EQ (content->getComponent(), nullptr);
}

TEST (LayoutRoot, MissingContentRootIsLogged)
{
    LayoutRoot root;
    // Emptying the root section removes 'contentRoot', so getContentRoot returns null and logs the
    // failed path.
    root.getRootSection().removeAllSections();
    // The capture starts after the removal, so only the lookup's message is compared.
    testsupport::DebugLogCapture log;
    EXPECT_EQ (root.getContentRoot(), nullptr);
    EXPECT_EQ (log.text(), "vantrel::Layout::Section: path 'contentRoot' could not be found!\n");
}

TEST (TargetArea, ResolvesScreenAreasIntoTheComponent)
{
    juce::Component top, middle, inner;
    top.setBounds (0, 0, 400, 400);
    middle.setBounds (30, 40, 200, 200);
    inner.setBounds (5, 6, 50, 50);
    top.addChildComponent (middle);
    middle.addChildComponent (inner);

    const juce::Rectangle<int> area (100, 100, 10, 20);
    // A screen area is mapped through the offsets of middle and inner, as getLocalArea from the
    // screen does, a local area comes back unchanged, and a null component returns the area
    // untouched even for the screen kind.
    EXPECT_EQ ((TargetArea { area, TargetArea::screen }.resolve (&inner)),
               inner.getLocalArea (nullptr, area));
    EXPECT_EQ ((TargetArea { area, TargetArea::local }.resolve (&inner)), area);
    EXPECT_EQ ((TargetArea { area, TargetArea::screen }.resolve (nullptr)), area);
}
