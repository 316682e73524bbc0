/*
 * Keeps a click-through shadow component sized and stacked directly behind a target component, and
 * creates, moves or deletes it as the target changes. DropShadowFX listens to both the target and
 * the target's parent. Every callback leads into update(), which deletes, creates or repositions
 * the ShadowWindow. The shadow lives in the target's parent, or as its own desktop window when the
 * target is on the desktop, and is enlarged by margin on every side. ShadowWindow paints the
 * target's rounded outline shifted by that margin, so the painted shape lines up with the target.
 */
#include "uikit/components/DropShadowFX.h"

namespace vantrel
{
DropShadowFX::ShadowWindow::ShadowWindow (juce::Component& t, const juce::DropShadow& s)
    : juce::Component ("Shadow"), target (&t), shadow (s)
{
    setInterceptsMouseClicks (false, false);
    setVisible (true);
}

DropShadowFX::ShadowWindow::~ShadowWindow() = default;

void DropShadowFX::ShadowWindow::paint (juce::Graphics& g)
{
    auto* t = target.get();
    if (t == nullptr)
        return;
    juce::Path path;
    path.addRoundedRectangle (0.0f, 0.0f, (float) t->getWidth(), (float) t->getHeight(), 6.0f, 6.0f,
                              true, true, true, true);
    // With margin 40 and a 200×80 target at (100, 50), the window spans (60, 10, 280, 160) and
    // this path sits at (40, 40) inside it, exactly over the target.
    path.applyTransform (juce::AffineTransform::translation ((float) shadowOffset.x, (float) shadowOffset.y));
    shadow.drawForPath (g, path);
}

DropShadowFX::DropShadowFX (const juce::DropShadow& s) : shadow (s)
{
}

DropShadowFX::~DropShadowFX()
{
    if (target != nullptr)
        target->removeComponentListener (this);
    target = nullptr;
    if (auto* parent = targetParent.get())
        parent->removeComponentListener (this);
    targetParent = nullptr;
    // Leaves update() blocked for the rest of the object's life, so no callback reached while the
    // shadow is being deleted can build a new one.
    updating = true;
    deleteShadow();
}

void DropShadowFX::setTarget (juce::Component* newTarget)
{
    if (newTarget == target)
        return;
    if (target != nullptr)
        target->removeComponentListener (this);
    target = newTarget;
    updateParent();
    if (target != nullptr)
    {
        target->removeComponentListener (this); // listen once
        target->addComponentListener (this);
    }
    update();
}

void DropShadowFX::updateParent()
{
    if (auto* parent = targetParent.get())
        parent->removeComponentListener (this);
    targetParent = target != nullptr ? target->getParentComponent() : nullptr;
    if (auto* parent = targetParent.get())
    {
        parent->removeComponentListener (this);
        // The parent is watched as well, so changes among its children, which can restack siblings
        // over the shadow, reach update().
        parent->addComponentListener (this);
    }
}

void DropShadowFX::deleteShadow()
{
    if (auto* window = shadowWindow.get())
        delete window;
    shadowWindow = nullptr;
}

void DropShadowFX::update()
{
    if (updating)
        return;
    // Adding or moving the shadow window fires this listener's callbacks again (the parent's
    // children change); the guard turns those re-entrant calls into no-ops.
    const juce::ScopedValueSetter<bool> guard (updating, true);

    if (target == nullptr)
    {
        deleteShadow();
        return;
    }

    if (! (target->isShowing() && target->getWidth() > 0 && target->getHeight() > 0))
    {
        deleteShadow();
        return;
    }

    const bool onDesktop = target->isOnDesktop();
    auto* parent = target->getParentComponent();

    // A shadow left in a former parent (or on the desktop) is made again.
    if (auto* existing = shadowWindow.get())
        if (onDesktop ? ! existing->isOnDesktop() : existing->getParentComponent() != parent)
            deleteShadow();

    if (shadowWindow.get() == nullptr)
    {
        auto* window = new ShadowWindow (*target, shadow);
        shadowWindow = window;
        if (onDesktop)
        {
            // The 1×1 bounds at the target's screen position give the window a place before its
            // peer exists; the real bounds are set below.
            window->setBounds (target->getScreenX(), target->getScreenY(), 1, 1);
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                                  | juce::ComponentPeer::windowIgnoresKeyPresses);
        }
        else if (parent != nullptr)
        {
            parent->addAndMakeVisible (window);
            window->toBehind (target);
        }
    }

    auto* window = shadowWindow.get();
    // Desktop shadows are placed in screen coordinates and child shadows in the parent's, matching
    // where each window lives.
    const auto b = onDesktop ? target->getScreenBounds() : target->getBounds();
    window->setBounds (b.getX() - margin, b.getY() - margin, juce::jmax (b.getWidth() + 2 * margin, 0),
                       juce::jmax (b.getHeight() + 2 * margin, 0));
    // Repeated on every update, so a target brought to the front still has its shadow directly
    // behind it.
    window->toBehind (target);
}

void DropShadowFX::componentMovedOrResized (juce::Component& c, bool, bool)
{
    if (&c == target)
        update();
}

void DropShadowFX::componentBroughtToFront (juce::Component& c)
{
    if (&c == target)
        update();
}

void DropShadowFX::componentVisibilityChanged (juce::Component& c)
{
    if (&c == target)
        update();
}

// Not filtered by component: it fires for the parent as well as the target, since any change among
// the children can disturb the stacking.
void DropShadowFX::componentChildrenChanged (juce::Component&)
{
    update();
}

void DropShadowFX::componentParentHierarchyChanged (juce::Component& c)
{
    if (&c != target)
        return;
    // Rebinds the parent listener first, so update() then finds and moves the shadow into the new
    // parent.
    updateParent();
    update();
}
} // namespace vantrel
