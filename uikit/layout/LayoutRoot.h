// Hosts a layout tree on an existing component.
//
// The layout root owns the tree's root section and an inner layout
// component, which it keeps as a child of the host at the host's size; the
// sections' components live inside the layout component, so the host's own
// children are left alone. The tree's content hangs below the section
// "contentRoot". Message thread only.
#pragma once

#include "uikit/layout/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::Layout
{
class LayoutRoot : public juce::ComponentListener
{
public:
    LayoutRoot();
    ~LayoutRoot() override;

    LayoutRoot (const LayoutRoot&) = delete;
    LayoutRoot& operator= (const LayoutRoot&) = delete;

    // Detaches from the current host and attaches to the new one (or none).
    // The layout component takes the host's size at its next resize.
    void setHost (juce::Component* newHost);
    void setHost (juce::Component* newHost, bool debug);
    juce::Component* getHost() const { return host.get(); }

    Section* getContentRoot();
    Section& getRootSection() noexcept { return rootSection; }
    juce::Component& getLayoutComponent() noexcept { return layoutComponent; }

    // Replaces the content by a translucent box.
    void showDebugContent();
    // Replaces the content root's component by a box of that colour (none
    // for a transparent colour).
    void setDebugColour (juce::Colour colour);

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    static constexpr juce::uint32 debugColour = 0xb2000000;

private:
    juce::WeakReference<juce::Component> host;
    Section rootSection;
    juce::Component layoutComponent;
};

// An area given in screen coordinates (space 1) or already in the
// coordinates of the component it is used with (any other value).
struct TargetArea
{
    enum Space : int { local = 0, screen = 1 };

    juce::Rectangle<int> area;
    int space = local;

    juce::Rectangle<int> resolve (const juce::Component* component) const;
};
} // namespace vantrel::Layout
