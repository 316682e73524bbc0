/*
 * Fades a component by installing an image effect that scales the alpha of its rendered image.
 * Each object lives as a reference-counted property of its component, so a second attach finds the
 * first one instead of making another. The setter listens to enter, exit and enablement changes of
 * the component and its children, and update switches the effect on or off.
 */
#include "uikit/components/HoverEffects.h"

namespace vantrel
{
HoverImageEffect::HoverImageEffect (float factor) : alphaFactor (factor)
{
}

HoverImageEffect::~HoverImageEffect() = default;

void HoverImageEffect::applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha)
{
    if (! image.isValid())
        return;
    // An opaque component's image has no alpha channel to scale.
    if (! image.hasAlphaChannel())
        image = image.convertedToFormat (juce::Image::ARGB);
    // The framework passes the component's own alpha here, so with alpha 1 and a factor of 0.5
    // every pixel ends at half its former opacity.
    image.multiplyAllAlphas (alpha * alphaFactor);
    if (! g.isClipEmpty())
        g.drawImageAt (image, 0, 0);
}

HoverImageEffect* HoverImageEffect::find (juce::Component& component)
{
    return dynamic_cast<HoverImageEffect*> (component.getProperties()[propertyName].getObject());
}

void HoverImageEffect::attach (juce::Component& component, float factor)
{
    auto* effect = find (component);
    if (effect == nullptr)
    {
        effect = new HoverImageEffect (factor);
        // The property holds the reference that keeps the effect alive, since the component only
        // points to its effect and does not own it.
        component.getProperties().set (propertyName, juce::var (effect));
    }
    if (component.getComponentEffect() != effect)
    {
        component.setComponentEffect (effect);
        component.repaint();
    }
}

HoverAndDisableStateEffectSetter::HoverAndDisableStateEffectSetter (juce::Component& c, float factor)
    : component (&c), alphaFactor (factor)
{
    // True makes entering or leaving a child count too, matching the isMouseOver (true) test in
    // update.
    c.addMouseListener (this, true);
    c.addComponentListener (this);
}

HoverAndDisableStateEffectSetter::~HoverAndDisableStateEffectSetter()
{
    if (auto* c = component.get())
    {
        c->removeMouseListener (this);
        c->removeComponentListener (this);
    }
}

HoverAndDisableStateEffectSetter* HoverAndDisableStateEffectSetter::find (juce::Component& c)
{
    return dynamic_cast<HoverAndDisableStateEffectSetter*> (c.getProperties()[propertyName].getObject());
}

void HoverAndDisableStateEffectSetter::attach (juce::Component& c, float factor)
{
    if (find (c) != nullptr)
        return;
    // No update runs here, so a component that is already disabled or hovered fades only at its
    // next enter, exit or enablement change.
    c.getProperties().set (propertyName, juce::var (new HoverAndDisableStateEffectSetter (c, factor)));
}

void HoverAndDisableStateEffectSetter::mouseEnter (const juce::MouseEvent&) { update(); }
void HoverAndDisableStateEffectSetter::mouseExit (const juce::MouseEvent&) { update(); }
void HoverAndDisableStateEffectSetter::componentEnablementChanged (juce::Component&) { update(); }

void HoverAndDisableStateEffectSetter::update()
{
    auto* c = component.get();
    if (c == nullptr)
        return;
    const bool faded = (whenDisabled && ! c->isEnabled()) || (whenHovered && c->isMouseOver (true));
    if (faded)
    {
        HoverImageEffect::attach (*c, alphaFactor);
    }
    else if (c->getComponentEffect() != nullptr)
    {
        // This clears any effect the component has, so the fade stays installed only while the
        // component is disabled or hovered.
        c->setComponentEffect (nullptr);
        c->repaint();
    }
}
} // namespace vantrel
