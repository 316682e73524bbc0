// Fading a component while the mouse is over it or while it is disabled.
// Both objects keep themselves alive as properties of their component, so
// callers only call attach. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
// Multiplies the alpha of the component's rendered image by a factor. Works
// for opaque components too, whose image the framework makes without alpha.
class HoverImageEffect : public juce::ImageEffectFilter,
                         public juce::ReferenceCountedObject
{
public:
    static constexpr const char* propertyName = "_Quelto_HoverImageEffect";

    explicit HoverImageEffect (float alphaFactor);
    ~HoverImageEffect() override;

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;
    float getAlphaFactor() const noexcept { return alphaFactor; }

    // Installs the component's effect (made with the factor on first use).
    static void attach (juce::Component& component, float alphaFactor);
    static HoverImageEffect* find (juce::Component& component);

private:
    float alphaFactor;
};

class HoverAndDisableStateEffectSetter : public juce::MouseListener,
                                         public juce::ComponentListener,
                                         public juce::ReferenceCountedObject
{
public:
    static constexpr const char* propertyName = "_Quelto_HoverAndDisableStateEffectSetter";

    HoverAndDisableStateEffectSetter (juce::Component& component, float alphaFactor);
    ~HoverAndDisableStateEffectSetter() override;

    // Installs a setter unless the component has one (the first factor stays).
    static void attach (juce::Component& component, float alphaFactor);
    static HoverAndDisableStateEffectSetter* find (juce::Component& component);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void componentEnablementChanged (juce::Component&) override;

    void update();
    float getAlphaFactor() const noexcept { return alphaFactor; }

private:
    juce::WeakReference<juce::Component> component;
    bool whenHovered = true;
    bool whenDisabled = true;
    float alphaFactor;
};
} // namespace vantrel
