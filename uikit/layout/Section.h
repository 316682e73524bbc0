// Node of the layout tree.
//
// A window is a tree of named sections. Each section has size limits, a
// margin, a padding, a justification, a visibility, an arranger that places
// its children, and optionally one component kept at the section's bounds.
// Every component of a tree is a child of the root section's component, in
// an order where a section's component lies behind those of its descendants.
//
// Message thread only.
#pragma once

#include "uikit/layout/LayoutMarkup.h"
#include "uikit/layout/SizeConstraints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vantrel::Layout
{
class ArrangerBase;

class Section : public juce::ComponentListener
{
public:
    // Dimension arguments: 0 width, 1 height.
    enum Dimension : int { width = 0, height = 1 };
    // Which limit a combined setter addresses.
    enum LimitKind : int { minimumLimit = 0, maximumLimit = 1 };

    using Callback = std::function<void (Section&)>;

    explicit Section (const juce::String& name);
    Section (const juce::String& name, juce::Component* component);
    ~Section() override;

    Section (const Section&) = delete;
    Section& operator= (const Section&) = delete;

    //==========================================================================
    // Tree
    Section* addSection (const juce::String& name);
    // Takes ownership of an existing section. A section that belongs to
    // another parent is moved over from it. Adding this section or one of its
    // ancestors is ignored (the argument is returned, not adopted).
    Section* addSection (Section* section);
    // A new child named after the component's ID (or name) that owns it.
    Section* addComponent (juce::Component* component);
    // Deletes the child and lays this section out again; a section that is
    // not a child is left alone.
    void removeSection (Section* child);
    void removeAllSections();

    juce::Array<Section*> getChildren() const;
    Section* getParent() const noexcept { return parent; }
    const juce::String& getName() const noexcept { return name; }

    // Names below the root joined by "/"; empty for a root.
    juce::String getPath() const;
    // Path lookup ("*" any depth, ".." parent); null when nothing matches.
    Section* findSection (const juce::String& path);
    // As findSection, and writes one line to the debug log on a miss.
    Section* getSection (const juce::String& path);

    //==========================================================================
    // Component
    juce::Component* setComponent (juce::Component* newComponent, bool owned);
    juce::Component* setComponent (juce::Component* newComponent) { return setComponent (newComponent, false); }
    // Releases the component to the caller (taken out of its parent).
    juce::Component* detachComponent();
    juce::Component* getComponent() const { return component.get(); }
    bool isComponentOwned() const noexcept { return ownsComponent; }
    void setComponentInset (const juce::BorderSize<int>& inset) { componentInset = inset; }
    void setComponentInset (int inset) { componentInset = juce::BorderSize<int> (inset); }
    const juce::BorderSize<int>& getComponentInset() const noexcept { return componentInset; }

    //==========================================================================
    // Pixel limits (none lays out)
    Section& setMinWidth (int v);
    Section& setMaxWidth (int v);
    Section& setWidth (int v);
    Section& setMinHeight (int v);
    Section& setMaxHeight (int v);
    Section& setHeight (int v);
    Section& setMinSize (int w, int h);
    Section& setMaxSize (int w, int h);
    Section& setSize (int w, int h);
    Section& setSizeLimit (int limitKind, int w, int h);
    Section& setLimit (int dimension, int limitKind, int v);

    // Relative limits, fractions of the parent's content size (at most 1)
    Section& setMinRelativeWidth (float v);
    Section& setMaxRelativeWidth (float v);
    Section& setRelativeWidth (float v);
    Section& setMinRelativeHeight (float v);
    Section& setMaxRelativeHeight (float v);
    Section& setRelativeHeight (float v);
    Section& setMinRelativeSize (float w, float h);
    Section& setMaxRelativeSize (float w, float h);
    Section& setRelativeSize (float w, float h);
    Section& setRelativeSizeLimit (int limitKind, float w, float h);
    Section& setRelativeLimit (int dimension, int limitKind, float v);

    bool hasRelativeSize (int dimension) const;
    Section& setSizeFromContent (bool value, int dimension);
    Section& setSizeFromContent (bool value);
    bool isWidthFromContent() const noexcept { return widthFromContent; }
    bool isHeightFromContent() const noexcept { return heightFromContent; }

    const SizeConstraints& getConstraints() const noexcept { return constraints; }

    //==========================================================================
    // Other fields (none lays out)
    void setMargin (const juce::BorderSize<int>& border) { margin = border; }
    const juce::BorderSize<int>& getMargin() const noexcept { return margin; }
    void setPadding (const juce::BorderSize<int>& border) { padding = border; }
    void setPadding (int all) { padding = juce::BorderSize<int> (all); }
    const juce::BorderSize<int>& getPadding() const noexcept { return padding; }
    juce::Justification getJustification() const noexcept { return justification; }
    void setJustification (juce::Justification j) { justification = j; }

    // Shows or hides the components of the subtree; does not lay out.
    void setVisibility (Visibility value);
    Visibility getVisibility() const noexcept { return visibility; }
    Visibility getEffectiveVisibility() const;
    bool isVisible() const { return getEffectiveVisibility() == Visibility::visible; }

    ArrangerBase* getArranger() const noexcept { return arranger.get(); }
    void setArranger (ArrangerBase* newArranger);
    void setVerticalArrangement (int spacerSize);
    void setHorizontalArrangement();

    // Run in ascending key order at the end of every layout of the section.
    std::map<int, Callback>& getCallbacks() noexcept { return callbacks; }

    //==========================================================================
    // Layout
    void setBounds (juce::Rectangle<int> area);
    const juce::Rectangle<int>& getBounds() const noexcept { return bounds; }
    void update();
    SizeConstraints getSizeConstraints() const;
    juce::Rectangle<int> getContentBounds() const;
    juce::Rectangle<int> getPreferredBounds() const;
    void applyRelativeSizes (juce::Rectangle<int> parentContent);
    void restoreAbsoluteSizes();

    //==========================================================================
    // Builds and configures this section's subtree from layout markup, then
    // lays the section out. Problems go to the debug log; nothing throws,
    // and nothing outside this subtree is touched.
    void applyMarkup (const std::string& text, const MarkupConstants& constants = {});
    void applyMarkup (const juce::String& text, const MarkupConstants& constants = {});
    void applyMarkup (const char* text, const MarkupConstants& constants = {})
    {
        applyMarkup (std::string (text != nullptr ? text : ""), constants);
    }

    //==========================================================================
    // juce::ComponentListener
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    void applyMinimum (int dimension, int v);
    void applyMaximum (int dimension, int v);
    void setRelative (int dimension, int limitKind, float v);
    void setContentFlags (bool value) { widthFromContent = heightFromContent = value; }

    bool isSelfOrAncestor (const Section* s) const;
    void adopt (Section* child);
    void attachToParent (Section* newParent);
    void reorderComponents();
    void collectFrontComponents (juce::Array<juce::Component*>& out) const;
    void showComponentsBySection();
    void releaseComponent();
    Section* lookup (const juce::String& path);

    juce::String name;
    SizeConstraints constraints;
    juce::BorderSize<int> padding;
    juce::BorderSize<int> margin;
    juce::Rectangle<int> bounds;
    std::unique_ptr<ArrangerBase> arranger;
    juce::Justification justification { juce::Justification::centred };
    bool widthFromContent = true;
    bool heightFromContent = true;
    Visibility visibility = Visibility::visible;
    Section* parent = nullptr;
    juce::OwnedArray<Section> children;
    juce::WeakReference<juce::Component> component;
    juce::BorderSize<int> componentInset;
    bool ownsComponent = false;
    std::map<int, Callback> callbacks;

    // True while this section itself moves its component, so that the
    // listener does not lay the section out a second time.
    bool placingComponent = false;
};
} // namespace vantrel::Layout
