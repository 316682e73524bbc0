/*
 * Keeps a layout tree attached to a host component. The constructor creates the "contentRoot"
 * child and binds the root section to an inner layout component. setHost moves that component and
 * a resize listener from one host to another, and componentMovedOrResized keeps the inner
 * component at the host's full size. For debugging, the content root's component can be swapped
 * for a coloured box; the replaced component is deleted only if the section owned it.
 */
#include "uikit/layout/LayoutRoot.h"

#include "uikit/components/ColoredBox.h"

namespace vantrel::Layout
{
LayoutRoot::LayoutRoot()
    : rootSection ("LayoutRoot")
{
    layoutComponent.setName ("::LayoutComponent");
    rootSection.addSection ("contentRoot");
    // The root section follows the layout component's size.
    rootSection.setComponent (&layoutComponent, false);
}

LayoutRoot::~LayoutRoot()
{
    // Detaching from the host first takes the layout component out of it and stops the listener,
    // while both members still exist.
    setHost (nullptr);
    // The root section lets go of the layout component before either dies.
    rootSection.detachComponent();
}

void LayoutRoot::setHost (juce::Component* newHost)
{
    // host is a weak reference, so a host that is already deleted reads as null and nothing is
    // removed from it.
    if (auto* current = host.get())
    {
        current->removeChildComponent (&layoutComponent);
        current->removeComponentListener (this);
    }
    host = newHost;
    if (newHost != nullptr)
    {
        newHost->addAndMakeVisible (layoutComponent);
        newHost->addComponentListener (this);
        layoutComponent.setName (newHost->getName() + "::LayoutComponent");
    }
}

void LayoutRoot::setHost (juce::Component* newHost, bool debug)
{
    if (debug)
        showDebugContent();
    setHost (newHost);
}

Section* LayoutRoot::getContentRoot()
{
    return rootSection.getSection ("contentRoot");
}

void LayoutRoot::showDebugContent()
{
    if (auto* content = getContentRoot())
    {
        content->removeAllSections();
        content->setSizeFromContent (false);
        content->addSection ("Content");
    }
    setDebugColour (juce::Colour (debugColour));
}

void LayoutRoot::setDebugColour (juce::Colour colour)
{
    auto* content = getContentRoot();
    if (content == nullptr)
        return;

    // Only a component the content root owned is deleted; one attached by a
    // view belongs to the view.
    const bool owned = content->isComponentOwned();
    // The old component is detached before the new box goes in. It is deleted afterwards, and only
    // if it was owned.
    auto* old = content->detachComponent();

    // A colour with zero alpha leaves the content root with no component at all.
    if (colour.getAlpha() != 0)
        content->setComponent (new ColoredBox (colour), true);

    if (owned)
        delete old;
}

void LayoutRoot::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Moves are ignored because the layout component always sits at (0, 0) of the host. Only the
    // host's own resizes are followed.
    if (wasResized && &component == host.get())
        layoutComponent.setBounds (0, 0, component.getWidth(), component.getHeight());
}

juce::Rectangle<int> TargetArea::resolve (const juce::Component* component) const
{
    // Local areas, and any area without a component, come back unchanged. A null source in
    // getLocalArea means screen coordinates.
    if (space != screen || component == nullptr)
        return area;
    return component->getLocalArea (nullptr, area);
}
} // namespace vantrel::Layout
