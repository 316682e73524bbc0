// A soft shadow around a component's rounded outline, painted by a separate
// click-through component ("Shadow") directly behind it, 40 pixels larger on
// every side. Follows the target's position, size, visibility, z-order and
// parent; the shadow component exists only while the target is showing and
// not empty. Destroy the effect before its target. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class DropShadowFX : public juce::ComponentListener
{
public:
    static constexpr int margin = 40;

    class ShadowWindow : public juce::Component
    {
    public:
        ShadowWindow (juce::Component& target, const juce::DropShadow& shadow);
        ~ShadowWindow() override;
        void paint (juce::Graphics& g) override;

    private:
        juce::WeakReference<juce::Component> target;
        juce::DropShadow shadow;
        juce::Point<int> shadowOffset { margin, margin };
    };

    explicit DropShadowFX (const juce::DropShadow& shadow);
    ~DropShadowFX() override;

    void setTarget (juce::Component* newTarget);
    juce::Component* getTarget() const noexcept { return target; }
    // The current shadow component, or null.
    juce::Component* getShadowComponent() const { return shadowWindow.get(); }

    void update();
    void updateParent();

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

private:
    void deleteShadow();

    juce::Component* target = nullptr;
    juce::DropShadow shadow;
    juce::WeakReference<juce::Component> shadowWindow;
    bool updating = false;
    juce::WeakReference<juce::Component> targetParent;
};
} // namespace vantrel
