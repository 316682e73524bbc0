/*
 * Tests Section in four areas: how its limit setters clamp values and keep each minimum and
 * maximum in order, and when children shape its size constraints. It also covers how setBounds
 * places its component and its children through margin, inset, padding and visibility, including
 * the layout callbacks and the reaction to resizing the component. The tree tests cover path
 * lookup, the stacking order of components under the root component, component ownership, and
 * adding or removing sections. Each test builds sections and stack components directly and then
 * reads constraints or bounds after setBounds or update. TrackedComponent counts deletions so that
 * ownership can be checked.
 */
#include "uikit/layout/Section.h"

#include "support/DebugLogCapture.h"

#include <gtest/gtest.h>

using namespace vantrel::Layout;

namespace
{
// Counts its deletion so that ownership mistakes show up as numbers.
struct TrackedComponent : juce::Component
{
    // deletions may be null, in which case the destructor counts nothing.
    explicit TrackedComponent (int* deletions = nullptr) : deleted (deletions) {}
    ~TrackedComponent() override
    {
        if (deleted != nullptr)
            ++*deleted;
    }
    int* deleted;
};
} // namespace

//==============================================================================
TEST (SectionLimits, PixelSettersClampAndKeepPairsOrdered)
{
    struct Case
    {
        // name labels the case, apply changes a fresh section, and minWidth and maxWidth are the
        // limits expected afterwards.
        const char* name;
        std::function<void (Section&)> apply;
        int minWidth, maxWidth;
    };
    const Case cases[] = {
        { "maximum of two million is unlimited", [] (Section& s) { s.setMaxWidth (2000000); }, 0, unlimitedSize },
        { "negative minimum becomes 0", [] (Section& s) { s.setMinWidth (-5); }, 0, unlimitedSize },
        { "negative maximum lowers the minimum", [] (Section& s) { s.setMaxWidth (-5); }, -5, -5 },
        { "fixed width of two million", [] (Section& s) { s.setWidth (2000000); }, unlimitedSize, unlimitedSize },
        { "minimum above the maximum raises it", [] (Section& s) { s.setMaxWidth (30).setMinWidth (50); }, 50, 50 },
        { "maximum below the minimum lowers it", [] (Section& s) { s.setMinWidth (50).setMaxWidth (20); }, 20, 20 },
        { "limit setter, width maximum", [] (Section& s) { s.setLimit (Section::width, Section::maximumLimit, 70); }, 0, 70 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Section s ("s");
        c.apply (s);
        const auto& k = s.getConstraints();
        EXPECT_EQ (k.minWidth, c.minWidth);
        EXPECT_EQ (k.maxWidth, c.maxWidth);
        // With no children, padding or margin, the absolute limits equal the ones just set.
        EXPECT_EQ (k.absoluteMinWidth, c.minWidth);
        EXPECT_EQ (k.absoluteMaxWidth, c.maxWidth);
        // A width setter must leave the height limits at their defaults.
        EXPECT_EQ (k.minHeight, 0);
        EXPECT_EQ (k.maxHeight, unlimitedSize);
    }
}

TEST (SectionLimits, RelativeSettersClampAtOneAndPixelSettersUnsetThem)
{
    Section s ("s");
    // 1.5 is clamped to 1 for both the relative minimum and maximum, while the pixel maximum stays
    // unlimited.
    s.setRelativeWidth (1.5f);
    EXPECT_EQ (s.getConstraints().minRelativeWidth, 1.0f);
    EXPECT_EQ (s.getConstraints().maxRelativeWidth, 1.0f);
    EXPECT_TRUE (s.hasRelativeSize (Section::width));
    EXPECT_FALSE (s.hasRelativeSize (Section::height));
    EXPECT_EQ (s.getConstraints().maxWidth, unlimitedSize);

    // A pixel minimum unsets only the relative minimum, which reads back as -1, while the relative
    // maximum stays 1.
    s.setMinWidth (10);
    EXPECT_EQ (s.getConstraints().minRelativeWidth, -1.0f);
    EXPECT_EQ (s.getConstraints().maxRelativeWidth, 1.0f);

    // The height minimum of -0.5 is stored as given and still counts as a relative height.
    s.setRelativeSize (0.8f, -0.5f);
    EXPECT_EQ (s.getConstraints().minRelativeHeight, -0.5f);
    EXPECT_TRUE (s.hasRelativeSize (Section::height));
}

TEST (SectionLimits, WidthSettersLetBothDimensionsFollowTheContentAndOthersDoNot)
{
    struct Case { const char* name; std::function<void (Section&)> apply; bool fromContent; };
    // In these cases each width setter leaves both isWidthFromContent and isHeightFromContent
    // true, even after setHeight turned them off. The height, minimum-size and relative-height
    // setters turn both off.
    const Case cases[] = {
        { "setHeight", [] (Section& s) { s.setHeight (20); }, false },
        { "setWidth after setHeight", [] (Section& s) { s.setHeight (20); s.setWidth (30); }, true },
        { "setMinSize", [] (Section& s) { s.setMinSize (1, 2); }, false },
        { "setRelativeWidth", [] (Section& s) { s.setSize (1, 1); s.setRelativeWidth (0.5f); }, true },
        { "setMaxRelativeHeight", [] (Section& s) { s.setMaxRelativeHeight (0.5f); }, false },
        { "setLimit on the width", [] (Section& s) { s.setHeight (3); s.setLimit (Section::width, Section::minimumLimit, 4); }, true },
        { "setRelativeLimit on the height", [] (Section& s) { s.setRelativeLimit (Section::height, Section::maximumLimit, 0.2f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Section s ("s");
        c.apply (s);
        EXPECT_EQ (s.isWidthFromContent(), c.fromContent);
        EXPECT_EQ (s.isHeightFromContent(), c.fromContent);
    }
}

TEST (SectionLimits, ContentFlagsDecideWhetherChildrenShapeTheLimits)
{
    Section s ("s");
    s.addSection ("child")->setSize (40, 30);
    // Padding (1, 2, 3, 4) adds 2 + 4 = 6 across and 1 + 3 = 4 down, and a margin of 5 adds 10
    // each way; so the width is 40 + 6 + 10 = 56 and the minimum height 30 + 4 + 10 = 44.
    s.setPadding (juce::BorderSize<int> (1, 2, 3, 4));
    s.setMargin (juce::BorderSize<int> (5));

    auto c = s.getSizeConstraints();
    EXPECT_EQ (c.minWidth, 40 + 6 + 10);
    EXPECT_EQ (c.maxWidth, 40 + 6 + 10);
    EXPECT_EQ (c.minHeight, 30 + 4 + 10);

    // setHeight (100) turns off both content flags, so the minimum height is 100 plus the margin
    // of 10, and the width falls back to the margin alone with no upper bound.
    s.setHeight (100);
    c = s.getSizeConstraints();
    EXPECT_EQ (c.minHeight, 110);
    EXPECT_EQ (c.minWidth, 10);
    EXPECT_EQ (c.maxWidth, unlimitedSize);

    // A collapsed section asks for no space at all.
    s.setVisibility (Visibility::collapsed);
    c = s.getSizeConstraints();
    EXPECT_EQ (c.minWidth, 0);
    EXPECT_EQ (c.maxWidth, 0);
    EXPECT_EQ (c.maxHeight, 0);
}

TEST (SectionLimits, NegativeSizesNeverReachAComponent)
{
    juce::Component root, a, b;
    Section frame ("frame", &root);
    frame.setHorizontalArrangement();
    frame.addSection ("a")->setComponent (&a);
    frame.addSection ("b")->setComponent (&b);
    // In the horizontal row, a gets a negative width and b a fixed 20.
    frame.findSection ("a")->setWidth (-5);
    frame.findSection ("b")->setWidth (20);

    const auto c = frame.findSection ("a")->getSizeConstraints();
    EXPECT_GE (c.minWidth, 0);
    EXPECT_GE (c.maxWidth, 0);

    // a ends with width 0, so b starts at x 0 and fills the frame's height of 10.
    frame.setBounds ({ 0, 0, 100, 10 });
    EXPECT_EQ (a.getWidth(), 0);
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 20, 10));

    // A margin larger than the area leaves the component empty, not negative.
    juce::Component squeezed;
    Section small ("small", &squeezed);
    // Margins of 10 on a 5 by 5 area would leave a negative size, and the checks below expect 0
    // instead.
    small.setMargin (juce::BorderSize<int> (10));
    small.setBounds ({ 0, 0, 5, 5 });
    EXPECT_EQ (squeezed.getWidth(), 0);
    EXPECT_EQ (squeezed.getHeight(), 0);
    EXPECT_GE (small.getSizeConstraints().maxWidth, small.getSizeConstraints().minWidth);
}

//==============================================================================
TEST (SectionLayout, MarginAndInsetPlaceTheComponent)
{
    juce::Component comp;
    Section s ("s", &comp);
    s.setMargin (juce::BorderSize<int> (2, 3, 4, 5));
    s.setBounds ({ 0, 0, 100, 50 });
    // Margin (2, 3, 4, 5) puts the component at x 3 and y 2, with width 100 - 3 - 5 = 92 and
    // height 50 - 2 - 4 = 44.
    EXPECT_EQ (comp.getBounds(), juce::Rectangle<int> (3, 2, 92, 44));

    // An inset of -3 grows the margin area by 3 on each side: (3 - 3, 2 - 3, 92 + 6, 44 + 6).
    s.setComponentInset (-3);
    s.setBounds ({ 0, 0, 100, 50 });
    EXPECT_EQ (comp.getBounds(), juce::Rectangle<int> (0, -1, 98, 50));

    // The inset does not change the children's area.
    auto* child = s.addSection ("child");
    s.setBounds ({ 0, 0, 100, 50 });
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (3, 2, 92, 44));
}

TEST (SectionLayout, PaddingShrinksTheChildrenAreaAndContentBoundsGrowByIt)
{
    Section s ("s");
    s.setPadding (juce::BorderSize<int> (1, 2, 3, 4));
    auto* child = s.addSection ("child");
    s.setBounds ({ 10, 10, 100, 50 });
    // Padding (1, 2, 3, 4) inside bounds at (10, 10) puts the child at (12, 11) with size 100 - 6
    // by 50 - 4.
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (12, 11, 94, 46));
    // The content bounds add the padding back to the children's area, which gives the original 100
    // by 50.
    EXPECT_EQ (s.getContentBounds().getWidth(), 94 + 6);
    EXPECT_EQ (s.getContentBounds().getHeight(), 46 + 4);
    EXPECT_EQ (s.getPreferredBounds(), juce::Rectangle<int> (10, 10, 100, 50));
}

TEST (SectionLayout, VisibilityHidesComponentsAndCollapseGivesNoSpace)
{
    juce::Component root, a, b, inner;
    Section tree ("tree", &root);
    auto* sa = tree.addSection ("a");
    sa->setComponent (&a);
    auto* innerSection = sa->addSection ("inner");
    innerSection->setComponent (&inner);
    tree.addSection ("b")->setComponent (&b);
    // With no arrangement set, a and b are stacked top to bottom, each 50 high.
    tree.setBounds ({ 0, 0, 100, 100 });
    EXPECT_TRUE (inner.isVisible());

    sa->setVisibility (Visibility::hidden);
    EXPECT_FALSE (a.isVisible());
    // The inner section's own setting is still visible, yet its effective visibility follows the
    // hidden parent.
    EXPECT_FALSE (inner.isVisible()); // visible inside a hidden parent
    EXPECT_EQ (innerSection->getEffectiveVisibility(), Visibility::hidden);
    tree.update();
    // A hidden section keeps its space after a new layout, so b stays at y 50.
    EXPECT_EQ (b.getY(), 50); // hidden keeps its space

    sa->setVisibility (Visibility::collapsed);
    tree.update();
    // Collapsed, a gets zero size and b takes the whole 100 by 100.
    EXPECT_EQ (sa->getBounds().getWidth(), 0);
    EXPECT_EQ (sa->getBounds().getHeight(), 0);
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    // Making a visible again shows a and inner without a further update.
    sa->setVisibility (Visibility::visible);
    EXPECT_TRUE (a.isVisible());
    EXPECT_TRUE (inner.isVisible());
}

TEST (SectionLayout, CallbacksRunInKeyOrderAfterEachLayout)
{
    Section s ("s");
    juce::StringArray calls;
    // Key 2 is added before key 1 but still runs second, and it sees the width of 30, so the
    // callbacks run after the bounds are set.
    s.getCallbacks()[2] = [&] (Section& sec) { calls.add ("2:" + juce::String (sec.getBounds().getWidth())); };
    s.getCallbacks()[1] = [&] (Section&) { calls.add ("1"); };
    s.setBounds ({ 0, 0, 30, 10 });
    EXPECT_EQ (calls.joinIntoString (","), "1,2:30");
}

TEST (SectionLayout, ResizingTheComponentLaysOutAgainAndMovingDoesNot)
{
    juce::Component comp;
    Section s ("s", &comp);
    s.setMargin (juce::BorderSize<int> (1));
    auto* child = s.addSection ("child");
    int layouts = 0;
    s.getCallbacks()[0] = [&] (Section&) { ++layouts; };

    s.setBounds ({ 0, 0, 50, 50 });
    EXPECT_EQ (layouts, 1); // placing the component does not lay out twice

    // Resizing the component lays out again, and the section's bounds are derived back by adding
    // the margin of 1: (10, 10, 80, 40). The child gets the area inside the margin.
    comp.setBounds (11, 11, 78, 38);
    EXPECT_EQ (layouts, 2);
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (10, 10, 80, 40));
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (11, 11, 78, 38));

    // A pure move triggers no layout and leaves the section's bounds as they were.
    comp.setTopLeftPosition (30, 30);
    EXPECT_EQ (layouts, 2);
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (10, 10, 80, 40));
}

//==============================================================================
TEST (SectionTree, PathsAndLookups)
{
    Section root ("root");
    auto* main = root.addSection ("Main");
    auto* items = main->addSection ("Items");
    // "**" here is a plain child name, used to show that it is matched literally.
    auto* starStar = main->addSection ("**");
    auto* firstB = root.addSection ("B");
    // The second B, the only one with a C, is reached only by lookups that go past the first B.
    auto* secondB = root.addSection ("B");
    auto* c = secondB->addSection ("C");
    auto* deepB = items->addSection ("B");
    auto* deepC = deepB->addSection ("C");

    EXPECT_EQ (items->getPath(), "Main/Items");
    // The root's own name is not part of any path, so its path is empty.
    EXPECT_EQ (root.getPath(), "");

    struct Case { const char* path; Section* from; Section* expected; };
    // Leading or trailing slashes are ignored. "*" searches depth first from the starting section
    // and includes that section itself, ".." above the root fails, and "**" matches only a child
    // literally named so.
    const Case cases[] = {
        { "", &root, &root },
        { "/", &root, &root },
        { "/Main/", &root, main },
        { "Main/Items", &root, items },
        { "B/C", &root, nullptr },              // the first B is taken, and it has no C
        { "*/Items", &root, items },
        { "*/B/C", &root, deepC },              // depth first: the B below Items is met first
        { "*/Main", main, main },
        { "..", items, main },
        { "../..", items, &root },
        { "../Items", items, items },
        { "..", &root, nullptr },
        { "**", main, starStar },
        { "**", &root, nullptr },
        { "Missing", &root, nullptr },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.path);
        EXPECT_EQ (k.from->findSection (k.path), k.expected);
    }
    // firstB and c are only built for the tree shape, so they are marked unused.
    juce::ignoreUnused (firstB, c);
}

TEST (SectionTree, StarSearchStopsAtTheFirstMatchingNameOfALevel)
{
    // The first child named B has no C: the search ends there with nothing,
    // although A/B/C exists further on.
    Section root ("root");
    root.addSection ("B");
    root.addSection ("A")->addSection ("B")->addSection ("C");
    // The lookup enters the first B, finds no C there and gives up, although A/B/C exists further
    // on.
    EXPECT_EQ (root.findSection ("*/B/C"), nullptr);

    // A failed search inside a subtree lets the parent go on with its next
    // child.
    Section other ("other");
    other.addSection ("A")->addSection ("B");
    auto* c = other.addSection ("B")->addSection ("C");
    EXPECT_EQ (other.findSection ("*/B/C"), c);
}

TEST (SectionTree, MissingPathWritesOneDebugLine)
{
    Section root ("root");
    auto* main = root.addSection ("Main");
    auto* items = main->addSection ("Items");

    testsupport::DebugLogCapture log;
    // Unlike findSection, a failed getSection writes a line, naming the starting path when the
    // search did not start at the root. A successful lookup writes nothing.
    EXPECT_EQ (root.getSection ("Nowhere/x"), nullptr);
    EXPECT_EQ (items->getSection ("Cancel"), nullptr);
    EXPECT_EQ (root.getSection ("Main"), main);

    const std::vector<std::string> expected {
        "vantrel::Layout::Section: path 'Nowhere/x' could not be found!",
        "vantrel::Layout::Section: path 'Cancel' could not be found, starting from 'Main/Items'!",
    };
    EXPECT_EQ (log.lines(), expected);
}

TEST (SectionTree, ComponentsAreChildrenOfTheRootComponentInTreeOrder)
{
    juce::Component rootComp;
    Section root ("root");
    auto* a = root.addSection ("a");
    auto* a1 = a->addSection ("a1");
    auto* a2 = a->addSection ("a2");
    auto* b = root.addSection ("b");

    juce::Component ca, ca1, ca2, cb;
    a1->setComponent (&ca1);
    b->setComponent (&cb);
    a2->setComponent (&ca2);
    a->setComponent (&ca); // attached last, must still lie behind a1 and a2
    // Until the root section has a component, attached components have no parent.
    EXPECT_EQ (rootComp.getNumChildComponents(), 0);

    // Giving the root its component now parents all four in tree order, with each section's
    // component placed behind the components of its descendants.
    root.setComponent (&rootComp); // the root gets its component last
    ASSERT_EQ (rootComp.getNumChildComponents(), 4);
    for (auto* c : { &ca, &ca1, &ca2, &cb })
        EXPECT_EQ (c->getParentComponent(), &rootComp);
    EXPECT_LT (rootComp.getIndexOfChildComponent (&ca), rootComp.getIndexOfChildComponent (&ca1));
    EXPECT_LT (rootComp.getIndexOfChildComponent (&ca), rootComp.getIndexOfChildComponent (&ca2));

    // Attached after the root has its component.
    juce::Component late;
    // A component attached after the root has its component is parented at once and stacked above
    // the earlier ones.
    a2->addSection ("late")->setComponent (&late);
    EXPECT_EQ (late.getParentComponent(), &rootComp);
    EXPECT_GT (rootComp.getIndexOfChildComponent (&late), rootComp.getIndexOfChildComponent (&ca2));

    // Replacing a section's component puts the new one behind its descendants.
    juce::Component replacement;
    // The old component ca is taken out, and the replacement goes behind every descendant's
    // component, late included.
    a->setComponent (&replacement);
    EXPECT_EQ (ca.getParentComponent(), nullptr);
    EXPECT_LT (rootComp.getIndexOfChildComponent (&replacement), rootComp.getIndexOfChildComponent (&ca1));
    EXPECT_LT (rootComp.getIndexOfChildComponent (&replacement), rootComp.getIndexOfChildComponent (&late));

    root.detachComponent();
}

TEST (SectionTree, OwnershipOfComponents)
{
    int deletions = 0;
    {
        Section s ("s");
        auto* owned = new TrackedComponent (&deletions);
        // true hands ownership of the component to the section.
        s.setComponent (owned, true);

        // Passing the owned component again keeps it.
        EXPECT_EQ (s.setComponent (owned, true), owned);
        EXPECT_EQ (deletions, 0);
        EXPECT_EQ (s.getComponent(), owned);

        // Replacing it deletes it.
        TrackedComponent notOwned;
        // The default is not owned, so only the old owned component is deleted.
        s.setComponent (&notOwned);
        EXPECT_EQ (deletions, 1);

        // A detached component belongs to the caller.
        EXPECT_EQ (s.detachComponent(), &notOwned);
        EXPECT_EQ (s.getComponent(), nullptr);

        // A component deleted elsewhere is forgotten.
        auto* shortLived = new TrackedComponent (&deletions);
        s.setComponent (shortLived, true);
        delete shortLived;
        // After the component is deleted from outside, the section reports no component and no
        // ownership.
        EXPECT_EQ (s.getComponent(), nullptr);
        EXPECT_FALSE (s.isComponentOwned());
        // The count is reset so that only viaAdd's deletion is checked at the end.
        deletions = 0;

        auto* viaAdd = new TrackedComponent (&deletions);
        viaAdd->setComponentID ("Button");
        // addComponent makes a child section named after the component ID and owning the
        // component; a null component gives a child with an empty name.
        auto* child = s.addComponent (viaAdd);
        EXPECT_EQ (child->getName(), "Button");
        EXPECT_TRUE (child->isComponentOwned());
        EXPECT_EQ (s.addComponent (nullptr)->getName(), "");
    }
    EXPECT_EQ (deletions, 1); // the owned component died with its section
}

TEST (SectionTree, AddingAndRemovingSections)
{
    juce::Component rootComp, control;
    Section root ("root", &rootComp);
    auto* a = root.addSection ("a");
    auto* b = root.addSection ("b");
    auto* bc = b->addSection ("bc");
    bc->setComponent (&control);

    // Adding a section to itself or below itself is ignored.
    EXPECT_EQ (bc->addSection (&root), &root);
    EXPECT_EQ (b->addSection (b), b);
    EXPECT_EQ (root.getParent(), nullptr);
    EXPECT_EQ (b->getChildren().size(), 1);

    // A section owned elsewhere moves over instead of getting two owners.
    EXPECT_EQ (a->addSection (bc), bc);
    EXPECT_EQ (bc->getParent(), a);
    EXPECT_EQ (b->getChildren().size(), 0);
    EXPECT_EQ (a->getChildren().size(), 1);
    EXPECT_EQ (control.getParentComponent(), &rootComp);

    // Removing a section that is not a child leaves it alone.
    root.removeSection (bc);
    EXPECT_EQ (control.getParentComponent(), &rootComp);
    EXPECT_EQ (a->getChildren().size(), 1);

    // Removing a child deletes it and takes its component out.
    root.setBounds ({ 0, 0, 100, 100 });
    root.removeSection (a);
    EXPECT_EQ (control.getParentComponent(), nullptr);
    EXPECT_EQ (root.getChildren().size(), 1);
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    // A new child of a laid-out section is laid out at once.
    auto* c = root.addSection ("c");
    // b and c now share the 100 pixels from top to bottom, so c is 50 high.
    EXPECT_EQ (c->getBounds().getHeight(), 50);

    root.detachComponent();
}
