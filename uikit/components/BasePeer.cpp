/*
 * Finds the BasePeer for a component by walking up its parents, or for the mouse pointer by
 * scanning the desktop's top-level components in order. A ResizableWindow whose content component
 * is a BasePeer wins outright, with no mouse test. Otherwise the window's first BasePeer in
 * pre-order is taken, but only if its screen bounds contain the pointer.
 */
#include "uikit/components/BasePeer.h"

namespace vantrel
{
namespace
{
// Pre-order: each component is tested before its children.
BasePeer* findInSubtree (juce::Component& component)
{
    if (auto* peer = dynamic_cast<BasePeer*> (&component))
        return peer;
    for (auto* child : component.getChildren())
        if (auto* peer = findInSubtree (*child))
            return peer;
    return nullptr;
}

// The top-level component itself is not tested; only the subtrees of its children are.
BasePeer* firstCandidate (juce::Component& topLevel)
{
    for (auto* child : topLevel.getChildren())
        if (auto* peer = findInSubtree (*child))
            return peer;
    return nullptr;
}
} // namespace

BasePeer* findBasePeer (juce::Component* const& component)
{
    if (component != nullptr)
    {
        for (auto* p = component->getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* peer = dynamic_cast<BasePeer*> (p))
                return peer;
    }
    else
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto mouse = desktop.getMousePosition();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* topLevel = desktop.getComponent (i);
            if (topLevel == nullptr)
                continue;

            if (auto* window = dynamic_cast<juce::ResizableWindow*> (topLevel))
                if (auto* peer = dynamic_cast<BasePeer*> (window->getContentComponent()))
                    return peer;

            // Only the first candidate per window meets the mouse test; if it lies outside, later
            // BasePeers in that window are not tried.
            if (auto* candidate = firstCandidate (*topLevel))
                if (candidate->getScreenBounds().contains (mouse))
                    return candidate;
        }
    }
    return nullptr;
}
} // namespace vantrel
