/*
 * Checks how a combo box's popup menu gets its parent. getPopupLayerBounds picks the side of the
 * host with more room around the box. adjustPopupMenuOptions adds a child with ID "HiddenLayer"
 * and those bounds to the host, and points the options at it. Later tests pump the message loop,
 * because the layer deletes itself by a posted call once its last child or its host is gone.
 */
#include "uikit/lookandfeel/PopupParent.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using vantrel::PopupParent;

namespace
{
// Searches direct children only and returns the first whose ID is "HiddenLayer", or null when none
// matches.
juce::Component* findLayer (juce::Component& host)
{
    for (auto* child : host.getChildren())
        if (child->getComponentID() == "HiddenLayer")
            return child;
    return nullptr;
}

struct Editor
{
    Editor()
    {
        editor.setBounds (0, 0, 400, 300);
        editor.addAndMakeVisible (box);
    }
    juce::Component editor;
    juce::ComboBox box;
};
} // namespace

TEST (PopupParent, LayerCoversTheSideOfTheHostWithMoreRoom)
{
    const juce::Rectangle<int> host (0, 0, 400, 300);
    // The box runs from y 200 to 220, leaving 200 above and 80 below. The layer therefore runs
    // from the host top to the box bottom (0 to 220), and the border of 2 grows it on every side.
    EXPECT_EQ (vantrel::getPopupLayerBounds (host, { 10, 200, 100, 20 }, 2), juce::Rectangle<int> (-2, -2, 404, 224));
    // The box runs from y 40 to 60, leaving 40 above and 240 below. The layer therefore runs from
    // the box bottom at 60 down to 300, and then grows by 2.
    EXPECT_EQ (vantrel::getPopupLayerBounds (host, { 10, 40, 100, 20 }, 2), juce::Rectangle<int> (-2, 58, 404, 244));
    // Here there are 140 pixels on each side, and a tie goes below; a border of 0 leaves the
    // bounds unexpanded.
    EXPECT_EQ (vantrel::getPopupLayerBounds (host, { 10, 140, 100, 20 }, 0), juce::Rectangle<int> (0, 160, 400, 140))
        << "equal room: below";
}

TEST (PopupParent, OptionsGetLayerAndDirection)
{
    using Direction = juce::PopupMenu::Options::PopupDirection;
    struct Case { int boxY; juce::Rectangle<int> area; Direction direction; };
    for (auto c : { Case { 200, { 0, 0, 400, 220 }, Direction::upwards },
                    Case { 40, { 0, 60, 400, 240 }, Direction::downwards } })
    {
        Editor e;
        e.box.setBounds (10, c.boxY, 100, 20);
        // The expected bounds grow by the look-and-feel's popup border size rather than by a fixed
        // number.
        const int b = e.box.getLookAndFeel().getPopupMenuBorderSize();
        const auto options = vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), e.box, { &e.editor, true });
        auto* layer = findLayer (e.editor);
        ASSERT_NE (layer, nullptr);
        EXPECT_EQ (options.getParentComponent(), layer);
        EXPECT_EQ (layer->getBounds(), c.area.expanded (b));
        EXPECT_TRUE (layer->isAlwaysOnTop());
        EXPECT_EQ (options.getPreferredPopupDirection(), c.direction);
        // Deleting the layer removes it from the editor's children before the Editor leaves scope,
        // without waiting on the message loop.
        delete layer;
    }
}

TEST (PopupParent, WithoutLayerOrHostTheParentIsHostOrTopLevel)
{
    Editor e;
    e.box.setBounds (10, 40, 100, 20);
    auto options = vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), e.box, { &e.editor, false });
    EXPECT_EQ (options.getParentComponent(), &e.editor);
    EXPECT_EQ (findLayer (e.editor), nullptr);

    // A null host falls back to the box's top-level component, which is the editor here.
    options = vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), e.box, { nullptr, true });
    EXPECT_EQ (options.getParentComponent(), &e.editor) << "the box's top-level component";

    juce::ComboBox loose;
    loose.setBounds (0, 0, 50, 20);
    // A box with no parent is its own top-level component, so it becomes the parent.
    options = vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), loose, {});
    EXPECT_EQ (options.getParentComponent(), &loose);
    EXPECT_EQ (options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::downwards);
}

TEST (PopupParent, LayerDeletesItselfAfterItsLastChildIsDeleted)
{
    Editor e;
    e.box.setBounds (10, 200, 100, 20);
    vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), e.box, { &e.editor, true });
    auto* layer = findLayer (e.editor);
    ASSERT_NE (layer, nullptr);
    juce::Component::SafePointer<juce::Component> watch (layer);

    auto popup = std::make_unique<juce::Component>();
    layer->addAndMakeVisible (popup.get());
    // Removing a child alone does not delete the layer; deleting the child does.
    layer->removeChildComponent (popup.get()); // only removed: the layer stays
    testsupport::settleMessageThread();
    ASSERT_NE (watch.getComponent(), nullptr);

    popup.reset();
    EXPECT_NE (watch.getComponent(), nullptr) << "deletion is posted, not immediate";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return watch.getComponent() == nullptr; }));
    EXPECT_EQ (findLayer (e.editor), nullptr);
}

TEST (PopupParent, LayerGoesWithItsHost)
{
    auto e = std::make_unique<Editor>();
    e->box.setBounds (10, 200, 100, 20);
    vantrel::adjustPopupMenuOptions (juce::PopupMenu::Options(), e->box, { &e->editor, true });
    juce::Component::SafePointer<juce::Component> watch (findLayer (e->editor));
    ASSERT_NE (watch.getComponent(), nullptr);
    e.reset();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return watch.getComponent() == nullptr; }));
}
