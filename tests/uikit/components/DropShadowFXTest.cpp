/*
 * Puts a top-level window on the desktop so its children are showing, then attaches a DropShadowFX
 * to one child. The checks cover a click-through shadow component that the effect creates in the
 * child's parent, keeps one place behind the child and sizes around it. The shadow is deleted when
 * the child hides, becomes empty or the effect is destroyed, and is replaced when the child moves
 * to a new parent.
 */
#include "uikit/components/DropShadowFX.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using vantrel::DropShadowFX;

namespace
{
// A window on the desktop (Xvfb) so that its children are showing.
struct Window
{
    Window()
    {
        top.setBounds (100, 100, 400, 300);
        top.addToDesktop (0);
        top.setVisible (true);
        top.addAndMakeVisible (other);
        other.setBounds (0, 0, 10, 10);
        top.addAndMakeVisible (panel);
        panel.setBounds (50, 60, 200, 100);
    }
    ~Window() { top.removeFromDesktop(); }
    juce::Component top, other, panel;
};

// A shadow with radius 4 and no offset, shared by every test.
juce::DropShadow panelShadow() { return juce::DropShadow (juce::Colour (0x90000000u), 4, {}); }
} // namespace

TEST (DropShadowFX, ShadowSitsBehindTheTargetAndFollowsIt)
{
    Window w;
    ASSERT_TRUE (w.panel.isShowing());
    DropShadowFX fx (panelShadow());
    fx.setTarget (&w.panel);

    auto* shadow = fx.getShadowComponent();
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (shadow->getName(), "Shadow");
    EXPECT_EQ (shadow->getParentComponent(), &w.top);
    // Here the shadow reaches 40 pixels past the panel on each side, so (50, 60, 200, 100) grows
    // to (10, 20, 280, 180). After the move below, (70, 80, 100, 50) grows the same way to (30,
    // 40, 180, 130).
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (10, 20, 280, 180));
    // An index one below the panel's means the shadow is the sibling drawn just before it.
    EXPECT_EQ (w.top.getIndexOfChildComponent (shadow) + 1, w.top.getIndexOfChildComponent (&w.panel));
    bool self = true, children = true;
    shadow->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "click-through";

    w.panel.setBounds (70, 80, 100, 50);
    EXPECT_EQ (shadow->getBounds(), juce::Rectangle<int> (30, 40, 180, 130));

    // Another child brought to front: the shadow is put back behind the panel.
    w.other.toFront (false);
    EXPECT_EQ (w.top.getIndexOfChildComponent (shadow) + 1, w.top.getIndexOfChildComponent (&w.panel));

    // The shadow paints around the rounded outline only.
    const auto image = shadow->createComponentSnapshot (shadow->getLocalBounds());
    // In the shadow's own coordinates, (39, 80) is parent point (69, 120), one pixel left of the
    // moved panel's edge at x = 70.
    EXPECT_GT (image.getPixelAt (39, 80).getAlpha(), 0) << "just outside the outline";
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "far from it";
}

TEST (DropShadowFX, HidingDeletesAndShowingRecreates)
{
    Window w;
    DropShadowFX fx (panelShadow());
    fx.setTarget (&w.panel);
    // The SafePointer shows whether the first shadow component was deleted, not just detached.
    juce::Component::SafePointer<juce::Component> first (fx.getShadowComponent());
    ASSERT_NE (first.getComponent(), nullptr);

    w.panel.setVisible (false);
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (fx.getShadowComponent(), nullptr);

    w.panel.setVisible (true);
    ASSERT_NE (fx.getShadowComponent(), nullptr);

    // Zero width makes the target empty, which removes the shadow just as hiding does.
    w.panel.setSize (0, 100);
    EXPECT_EQ (fx.getShadowComponent(), nullptr) << "an empty target has no shadow";
}

TEST (DropShadowFX, MovesWithTheTargetToANewParent)
{
    Window w;
    juce::Component other;
    other.setBounds (0, 0, 300, 300);
    w.top.addAndMakeVisible (other);
    DropShadowFX fx (panelShadow());
    fx.setTarget (&w.panel);
    juce::Component::SafePointer<juce::Component> first (fx.getShadowComponent());

    // Moving the panel into other replaces the shadow with a new one created inside other.
    other.addAndMakeVisible (w.panel);
    auto* shadow = fx.getShadowComponent();
    ASSERT_NE (shadow, nullptr);
    EXPECT_EQ (first.getComponent(), nullptr) << "the old shadow is gone";
    EXPECT_EQ (shadow->getParentComponent(), &other);
    EXPECT_EQ (other.getIndexOfChildComponent (shadow) + 1, other.getIndexOfChildComponent (&w.panel));

    // The effect listens to the new parent: a new child there re-places the shadow.
    juce::Component late;
    other.addAndMakeVisible (late);
    EXPECT_EQ (other.getIndexOfChildComponent (shadow) + 1, other.getIndexOfChildComponent (&w.panel));
}

TEST (DropShadowFX, DestroyingTheEffectDeletesItsShadow)
{
    Window w;
    juce::Component::SafePointer<juce::Component> shadow;
    {
        DropShadowFX fx (panelShadow());
        fx.setTarget (&w.panel);
        shadow = fx.getShadowComponent();
        ASSERT_NE (shadow.getComponent(), nullptr);
    }
    EXPECT_EQ (shadow.getComponent(), nullptr);
    w.panel.setBounds (0, 0, 20, 20); // no listener left behind
}
