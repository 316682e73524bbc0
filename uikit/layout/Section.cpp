/*
 * Implements the layout section tree. Each section owns its children, may show one component
 * (owned or borrowed), and keeps size limits that its arranger reads when placing children.
 * setBounds is the central path: it stores the area, places the component inside margin and
 * componentInset, lets the arranger place the children inside padding, and then runs the
 * callbacks. A component that resizes itself feeds back into setBounds through
 * componentMovedOrResized. Components are parented to the component of the tree's root section,
 * and reorderComponents puts a section's component behind the first components found below it.
 */
#include "uikit/layout/Section.h"

#include "uikit/layout/BasicArranger.h"

#include <algorithm>
#include <vector>

namespace vantrel::Layout
{
namespace
{
// Any value at or above 1000000 is treated as unlimitedSize.
int clampToUnlimited (int v) { return v >= 1000000 ? unlimitedSize : v; }

// Grows the four effective limits by a border: maxima capped at the
// unlimited size, minima at least 0.
void growLimits (SizeConstraints& c, const juce::BorderSize<int>& border)
{
    const int dx = border.getLeftAndRight();
    const int dy = border.getTopAndBottom();
    c.minWidth = std::max (0, c.minWidth + dx);
    c.maxWidth = std::min (unlimitedSize, c.maxWidth + dx);
    c.minHeight = std::max (0, c.minHeight + dy);
    c.maxHeight = std::min (unlimitedSize, c.maxHeight + dy);
}

juce::Rectangle<int> growRect (juce::Rectangle<int> r, const juce::BorderSize<int>& border)
{
    return { r.getX() - border.getLeft(), r.getY() - border.getTop(),
             r.getWidth() + border.getLeftAndRight(), r.getHeight() + border.getTopAndBottom() };
}

// The result can have a negative size; callers that set component bounds pass it through
// nonNegativeSize.
juce::Rectangle<int> reduceRect (juce::Rectangle<int> r, const juce::BorderSize<int>& border)
{
    return { r.getX() + border.getLeft(), r.getY() + border.getTop(),
             r.getWidth() - border.getLeftAndRight(), r.getHeight() - border.getTopAndBottom() };
}

juce::Rectangle<int> nonNegativeSize (juce::Rectangle<int> r)
{
    return r.withSize (std::max (0, r.getWidth()), std::max (0, r.getHeight()));
}

// Splits at "/" after stripping leading and trailing slashes; consecutive
// separators give empty tokens.
std::vector<juce::String> splitPath (const juce::String& path)
{
    // "/a//b/" is stripped to "a//b" and gives "a", "", "b". A path made only of slashes gives no
    // tokens.
    std::vector<juce::String> tokens;
    int start = 0, end = path.length();
    while (start < end && path[start] == '/')
        ++start;
    while (end > start && path[end - 1] == '/')
        --end;
    if (start == end)
        return tokens;

    int tokenStart = start;
    for (int i = start; i <= end; ++i)
    {
        if (i == end || path[i] == '/')
        {
            tokens.push_back (path.substring (tokenStart, i));
            tokenStart = i + 1;
        }
    }
    return tokens;
}

// Rebuilds a path from the token at index from onwards. An index past the end gives an empty
// string.
juce::String joinTokens (const std::vector<juce::String>& tokens, size_t from)
{
    juce::String joined;
    for (size_t i = from; i < tokens.size(); ++i)
    {
        if (i > from)
            joined << "/";
        joined << tokens[i];
    }
    return joined;
}
} // namespace

//==============================================================================
Section::Section (const juce::String& sectionName)
    : name (sectionName),
      arranger (std::make_unique<BasicArranger> (BasicArranger::vertical,
                                                  BasicArranger::SpacerSize { 0, unlimitedSize },
                                                  BasicArranger::none))
{
}

Section::Section (const juce::String& sectionName, juce::Component* comp)
    : Section (sectionName)
{
    // A component passed to this constructor is borrowed, never owned.
    setComponent (comp, false);
}

Section::~Section()
{
    // The component is released first, which takes it off its parent and the listener list and
    // deletes it if owned. After that come the callbacks, then the children together with their
    // subtrees, and last the arranger.
    releaseComponent();
    callbacks.clear();
    children.clear (true);
    arranger.reset();
}

void Section::releaseComponent()
{
    if (auto* comp = component.get())
    {
        comp->removeComponentListener (this);
        if (auto* p = comp->getParentComponent())
            p->removeChildComponent (comp);
        component = nullptr;
        // The pointer is cleared before an owned component is deleted.
        if (ownsComponent)
            delete comp;
    }
    component = nullptr;
    ownsComponent = false;
}

//==============================================================================
bool Section::isSelfOrAncestor (const Section* s) const
{
    // Starts at this section, so a section counts as its own ancestor.
    for (auto* p = this; p != nullptr; p = p->parent)
        if (p == s)
            return true;
    return false;
}

Section* Section::addSection (const juce::String& childName)
{
    auto* child = new Section (childName);
    adopt (child);
    return child;
}

Section* Section::addSection (Section* section)
{
    // Adopting this section or one of its ancestors would close a loop in the tree. Such a section
    // is returned unchanged.
    if (section == nullptr || isSelfOrAncestor (section))
        return section;

    // A section has one owner: take it away from its current parent first.
    if (auto* oldParent = section->parent)
    {
        // A section that is already a child stays where it is; nothing is re-laid out.
        if (oldParent == this)
            return section;
        // Passing false removes the section without deleting it, so ownership passes to this
        // section in adopt.
        oldParent->children.removeObject (section, false);
        section->parent = nullptr;
    }

    adopt (section);
    return section;
}

Section* Section::addComponent (juce::Component* comp)
{
    juce::String childName;
    if (comp != nullptr)
        childName = comp->getComponentID().isNotEmpty() ? comp->getComponentID() : comp->getName();

    auto* child = new Section (childName);
    if (comp != nullptr)
        child->setComponent (comp, true);
    adopt (child);
    return child;
}

void Section::adopt (Section* child)
{
    children.add (child);
    child->attachToParent (this);
    // A section with an empty area has not been laid out yet. Its first setBounds will place the
    // new child, so no layout happens here.
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        setBounds (bounds);
}

void Section::removeSection (Section* child)
{
    if (child == nullptr || ! children.contains (child))
        return;

    // The component leaves its parent before removeObject deletes the child section.
    if (auto* comp = child->getComponent())
        if (auto* p = comp->getParentComponent())
            p->removeChildComponent (comp);

    children.removeObject (child, true);

    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        setBounds (bounds);
}

void Section::removeAllSections()
{
    // The children are deleted and each one releases its component, but no re-layout happens here.
    children.clear (true);
}

juce::Array<Section*> Section::getChildren() const
{
    juce::Array<Section*> result;
    for (auto* c : children)
        result.add (c);
    return result;
}

juce::String Section::getPath() const
{
    // A root section has an empty path. The names below the root are joined, so the grandchild b
    // under a reads "a/b".
    if (parent == nullptr)
        return {};

    juce::StringArray names;
    for (auto* s = this; s->parent != nullptr; s = s->parent)
        names.insert (0, s->name);
    return names.joinIntoString ("/");
}

Section* Section::findSection (const juce::String& path)
{
    return lookup (path);
}

Section* Section::lookup (const juce::String& path)
{
    const auto tokens = splitPath (path);
    if (tokens.empty())
        return this;

    if (tokens.size() == 2 && tokens[0] == "*" && tokens[1] == name)
        return this;

    if (tokens[0] == "..")
        return parent != nullptr ? parent->lookup (joinTokens (tokens, 1)) : nullptr;

    if (tokens[0] == "*")
    {
        const juce::String wanted = tokens.size() > 1 ? tokens[1] : juce::String();
        for (auto* child : children)
        {
            if (child->name == wanted)
                return child->lookup (joinTokens (tokens, 2));
            if (auto* found = child->lookup (path))
                return found;
        }
        return nullptr;
    }

    // With duplicate names, only the child added first is ever followed.
    for (auto* child : children)
        if (child->name == tokens[0])
            return child->lookup (joinTokens (tokens, 1));

    return nullptr;
}

Section* Section::getSection (const juce::String& path)
{
    // Same as findSection, but a miss is written to the debug log.
    if (auto* found = findSection (path))
        return found;

    juce::String line;
    line << "vantrel::Layout::Section: path '" << path << "' could not be found";
    if (parent != nullptr)
        line << ", starting from '" << getPath() << "'";
    line << "!";
    juce::Logger::outputDebugString (line);
    return nullptr;
}

//==============================================================================
void Section::attachToParent (Section* newParent)
{
    // Parents the component under the tree root's component. This is skipped when the component is
    // the root's own, is already its child, or contains the root's component. The recursion then
    // moves the components of the whole subtree under the new root.
    parent = newParent;

    auto* comp = component.get();
    if (comp != nullptr && newParent != nullptr)
    {
        auto* root = newParent;
        while (root->parent != nullptr)
            root = root->parent;

        auto* rootComponent = root->component.get();
        if (rootComponent != nullptr && rootComponent != comp && comp->getParentComponent() != rootComponent
            && ! comp->isParentOf (rootComponent))
        {
            rootComponent->addAndMakeVisible (comp);
        }
    }

    for (auto* child : children)
        child->attachToParent (this);
}

void Section::collectFrontComponents (juce::Array<juce::Component*>& out) const
{
    // Each branch stops at the first component found going down. A child with a component hides
    // the components of its own descendants.
    for (auto* child : children)
    {
        if (auto* comp = child->component.get())
            out.add (comp);
        else
            child->collectFrontComponents (out);
    }
}

void Section::reorderComponents()
{
    auto* comp = component.get();
    if (comp == nullptr)
        return;

    auto* container = comp->getParentComponent();
    if (container == nullptr)
        return;

    juce::Array<juce::Component*> fronts;
    collectFrontComponents (fronts);

    // Only siblings of the section's component can be ordered against it.
    juce::Component* rearmost = nullptr;
    // In the container the lowest child index is drawn rearmost, so the smallest index is the one
    // to go behind.
    int rearmostIndex = std::numeric_limits<int>::max();
    for (auto* c : fronts)
    {
        if (c->getParentComponent() != container)
            continue;
        const int index = container->getIndexOfChildComponent (c);
        if (index < rearmostIndex)
        {
            rearmostIndex = index;
            rearmost = c;
        }
    }

    // toBehind places the component just behind the rearmost sibling, and so behind all the
    // collected components in the same container.
    if (rearmost != nullptr && rearmost != comp)
        comp->toBehind (rearmost);
}

juce::Component* Section::setComponent (juce::Component* newComponent, bool owned)
{
    // Ownership is read before detachComponent clears it.
    const bool oldWasOwned = ownsComponent;
    auto* old = detachComponent();

    component = newComponent;

    if (newComponent != nullptr)
    {
        // The flag stops componentMovedOrResized from feeding this placement back into setBounds.
        placingComponent = true;
        // Bounds of 100x50 with a margin of 5 and an inset of 2 on each side put the component at
        // offset (7, 7) with a size of 86x36.
        newComponent->setBounds (nonNegativeSize (reduceRect (reduceRect (bounds, margin), componentInset)));
        placingComponent = false;
        newComponent->addComponentListener (this);
        // The component is parented under the root. A section with no parent leaves the component
        // where it is.
        attachToParent (parent);
        ownsComponent = owned;
        reorderComponents();
    }

    // Passing the owned component again keeps it alive.
    if (oldWasOwned && old != nullptr && old != newComponent)
        delete old;

    return newComponent;
}

juce::Component* Section::detachComponent()
{
    // The component is returned but never deleted here. A caller that knew it was owned must
    // delete it.
    auto* comp = component.get();
    if (comp != nullptr)
    {
        comp->removeComponentListener (this);
        if (auto* p = comp->getParentComponent())
            p->removeChildComponent (comp);
    }
    component = nullptr;
    ownsComponent = false;
    return comp;
}

//==============================================================================
void Section::applyMinimum (int dimension, int v)
{
    // Negative minima become 0, and the maximum is raised if it is lower. The absolute copies let
    // restoreAbsoluteSizes undo relative limits, and -1 marks the relative minimum as unset.
    // setMinWidth(200) with a maximum of 100 gives 200..200.
    v = std::max (v, 0);
    if (dimension == width)
    {
        constraints.minWidth = v;
        constraints.maxWidth = std::max (constraints.maxWidth, v);
        constraints.absoluteMinWidth = v;
        constraints.absoluteMaxWidth = std::max (constraints.absoluteMaxWidth, v);
        constraints.minRelativeWidth = -1.0f;
    }
    else
    {
        constraints.minHeight = v;
        constraints.maxHeight = std::max (constraints.maxHeight, v);
        constraints.absoluteMinHeight = v;
        constraints.absoluteMaxHeight = std::max (constraints.absoluteMaxHeight, v);
        constraints.minRelativeHeight = -1.0f;
    }
}

void Section::applyMaximum (int dimension, int v)
{
    // Values of 1000000 or more become unlimitedSize, and the minimum is lowered if it is higher.
    // setMaxWidth(50) with a minimum of 80 gives 50..50.
    v = clampToUnlimited (v);
    if (dimension == width)
    {
        constraints.maxWidth = v;
        constraints.minWidth = std::min (constraints.minWidth, v);
        constraints.absoluteMaxWidth = v;
        constraints.absoluteMinWidth = std::min (constraints.absoluteMinWidth, v);
        constraints.maxRelativeWidth = -1.0f;
    }
    else
    {
        constraints.maxHeight = v;
        constraints.minHeight = std::min (constraints.minHeight, v);
        constraints.absoluteMaxHeight = v;
        constraints.absoluteMinHeight = std::min (constraints.absoluteMinHeight, v);
        constraints.maxRelativeHeight = -1.0f;
    }
}

Section& Section::setMinWidth (int v)  { applyMinimum (width, v); setContentFlags (true); return *this; }
Section& Section::setMaxWidth (int v)  { applyMaximum (width, v); setContentFlags (true); return *this; }
// The minimum is set first and then the maximum, so both end up equal to v.
Section& Section::setWidth (int v)     { applyMinimum (width, v); applyMaximum (width, v); setContentFlags (true); return *this; }
Section& Section::setMinHeight (int v) { applyMinimum (height, v); setContentFlags (false); return *this; }
Section& Section::setMaxHeight (int v) { applyMaximum (height, v); setContentFlags (false); return *this; }
Section& Section::setHeight (int v)    { applyMinimum (height, v); applyMaximum (height, v); setContentFlags (false); return *this; }

Section& Section::setMinSize (int w, int h)
{
    applyMinimum (width, w);
    applyMinimum (height, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setMaxSize (int w, int h)
{
    applyMaximum (width, w);
    applyMaximum (height, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setSize (int w, int h)
{
    applyMinimum (width, w);
    applyMinimum (height, h);
    applyMaximum (width, w);
    applyMaximum (height, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setSizeLimit (int limitKind, int w, int h)
{
    // Any limitKind other than maximumLimit is treated as a minimum.
    return limitKind == maximumLimit ? setMaxSize (w, h) : setMinSize (w, h);
}

Section& Section::setLimit (int dimension, int limitKind, int v)
{
    if (limitKind == maximumLimit)
        applyMaximum (dimension, v);
    else
        applyMinimum (dimension, v);
    setContentFlags (dimension == width);
    return *this;
}

void Section::setRelative (int dimension, int limitKind, float v)
{
    // Values are capped at 1 but not raised. A negative value reads as unset, both in
    // applyRelativeSizes and in restoreAbsoluteSizes.
    v = std::min (v, 1.0f);
    if (dimension == width)
        (limitKind == maximumLimit ? constraints.maxRelativeWidth : constraints.minRelativeWidth) = v;
    else
        (limitKind == maximumLimit ? constraints.maxRelativeHeight : constraints.minRelativeHeight) = v;
}

Section& Section::setMinRelativeWidth (float v)  { setRelative (width, minimumLimit, v); setContentFlags (true); return *this; }
Section& Section::setMaxRelativeWidth (float v)  { setRelative (width, maximumLimit, v); setContentFlags (true); return *this; }
Section& Section::setRelativeWidth (float v)
{
    setRelative (width, minimumLimit, v);
    setRelative (width, maximumLimit, v);
    setContentFlags (true);
    return *this;
}
Section& Section::setMinRelativeHeight (float v) { setRelative (height, minimumLimit, v); setContentFlags (false); return *this; }
Section& Section::setMaxRelativeHeight (float v) { setRelative (height, maximumLimit, v); setContentFlags (false); return *this; }
Section& Section::setRelativeHeight (float v)
{
    setRelative (height, minimumLimit, v);
    setRelative (height, maximumLimit, v);
    setContentFlags (false);
    return *this;
}

Section& Section::setMinRelativeSize (float w, float h)
{
    setRelative (width, minimumLimit, w);
    setRelative (height, minimumLimit, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setMaxRelativeSize (float w, float h)
{
    setRelative (width, maximumLimit, w);
    setRelative (height, maximumLimit, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setRelativeSize (float w, float h)
{
    setRelative (width, minimumLimit, w);
    setRelative (height, minimumLimit, h);
    setRelative (width, maximumLimit, w);
    setRelative (height, maximumLimit, h);
    setContentFlags (false);
    return *this;
}

Section& Section::setRelativeSizeLimit (int limitKind, float w, float h)
{
    return limitKind == maximumLimit ? setMaxRelativeSize (w, h) : setMinRelativeSize (w, h);
}

Section& Section::setRelativeLimit (int dimension, int limitKind, float v)
{
    setRelative (dimension, limitKind, v);
    setContentFlags (dimension == width);
    return *this;
}

bool Section::hasRelativeSize (int dimension) const
{
    // Only the exact -1 sentinel counts as unset here.
    if (dimension == width)
        return constraints.minRelativeWidth != -1.0f || constraints.maxRelativeWidth != -1.0f;
    return constraints.minRelativeHeight != -1.0f || constraints.maxRelativeHeight != -1.0f;
}

Section& Section::setSizeFromContent (bool value, int dimension)
{
    (dimension == width ? widthFromContent : heightFromContent) = value;
    return *this;
}

Section& Section::setSizeFromContent (bool value)
{
    setContentFlags (value);
    return *this;
}

//==============================================================================
void Section::setVisibility (Visibility value)
{
    // The components of the whole subtree are refreshed, because descendants inherit a hidden or
    // collapsed state.
    if (value == visibility)
        return;
    visibility = value;
    showComponentsBySection();
}

void Section::showComponentsBySection()
{
    if (auto* comp = component.get())
        comp->setVisible (isVisible());
    for (auto* child : children)
        child->showComponentsBySection();
}

Visibility Section::getEffectiveVisibility() const
{
    // The nearest non-visible setting on the way up wins. A hidden section under a collapsed
    // parent reads as hidden.
    for (auto* s = this; s != nullptr; s = s->parent)
        if (s->visibility != Visibility::visible)
            return s->visibility;
    return Visibility::visible;
}

void Section::setArranger (ArrangerBase* newArranger)
{
    // The previous arranger is deleted; the section owns the new one.
    arranger.reset (newArranger);
}

void Section::setVerticalArrangement (int spacerSize)
{
    // The spacer's minimum and maximum are both spacerSize, and spacers go only between children.
    setArranger (new BasicArranger (BasicArranger::vertical, { spacerSize, spacerSize }, BasicArranger::inBetween));
}

void Section::setHorizontalArrangement()
{
    setArranger (new BasicArranger (BasicArranger::horizontal, { 0, 0 }, BasicArranger::inBetween));
}

//==============================================================================
void Section::setBounds (juce::Rectangle<int> area)
{
    // A collapsed section keeps its position at zero size and touches neither its component nor
    // its children, but its callbacks still run.
    if (getEffectiveVisibility() == Visibility::collapsed)
    {
        bounds = { area.getX(), area.getY(), 0, 0 };
    }
    else
    {
        bounds = area;
        const auto inner = reduceRect (area, margin);

        if (auto* comp = component.get())
        {
            comp->setVisible (isVisible());
            const auto target = nonNegativeSize (reduceRect (inner, componentInset));
            if (comp->getBounds() != target)
            {
                // ScopedValueSetter restores the flag's previous value when the guard goes out of
                // scope.
                const juce::ScopedValueSetter<bool> guard (placingComponent, true);
                comp->setBounds (target);
            }
        }

        if (arranger != nullptr)
        {
            auto content = inner;
            // Padding applies only when there are children.
            if (! children.isEmpty())
                content = reduceRect (content, padding);
            arranger->arrange (getChildren(), nonNegativeSize (content));
        }
    }

    // A callback may change the map; run over a copy.
    const auto toRun = callbacks;
    for (auto& entry : toRun)
        if (entry.second)
            entry.second (*this);
}

void Section::update()
{
    // With a component, the area is rebuilt from the component's current bounds plus inset and
    // margin. Without one, the preferred size is used at the current position.
    if (auto* comp = component.get())
        setBounds (growRect (growRect (comp->getBounds(), componentInset), margin));
    else
        setBounds (getPreferredBounds());
}

SizeConstraints Section::getSizeConstraints() const
{
    SizeConstraints result;
    if (getEffectiveVisibility() == Visibility::collapsed)
    {
        // A collapsed section claims no space; not even its margin is added.
        result.minWidth = result.maxWidth = result.minHeight = result.maxHeight = 0;
        return result;
    }

    result.minWidth = constraints.minWidth;
    result.maxWidth = constraints.maxWidth;
    result.minHeight = constraints.minHeight;
    result.maxHeight = constraints.maxHeight;

    // Content limits are consulted only when some dimension follows its content and there are
    // children to arrange.
    if ((widthFromContent || heightFromContent) && arranger != nullptr && ! children.isEmpty())
    {
        auto content = arranger->getMinimumSize (getChildren());
        growLimits (content, padding);

        auto merge = [] (bool fromContent, int ownMin, int ownMax, int contentMin, int contentMax,
                         int& outMin, int& outMax)
        {
            if (fromContent)
            {
                // Own limits 0..500 with content 120..300 give 120..300. An own minimum of 400
                // with a content maximum of 300 gives 300..300, since the minimum never passes the
                // maximum.
                outMax = std::min (ownMax, contentMax);
                outMin = std::min (std::max (ownMin, contentMin), outMax);
            }
            else
            {
                outMin = std::max (ownMin, 0);
                outMax = std::min (ownMax, unlimitedSize);
                outMin = std::min (outMin, outMax);
            }
        };

        merge (widthFromContent, constraints.minWidth, constraints.maxWidth,
               content.minWidth, content.maxWidth, result.minWidth, result.maxWidth);
        merge (heightFromContent, constraints.minHeight, constraints.maxHeight,
               content.minHeight, content.maxHeight, result.minHeight, result.maxHeight);
    }

    // The margin is added to all limits after the merge.
    growLimits (result, margin);

    // A negative limit (a negative width set through the setters) never
    // reaches an arranger: the maximum is at least the minimum, which is at
    // least 0.
    result.maxWidth = std::max (result.maxWidth, result.minWidth);
    // A maximum below the minimum is raised to it.
    result.maxHeight = std::max (result.maxHeight, result.minHeight);
    return result;
}

juce::Rectangle<int> Section::getContentBounds() const
{
    juce::Rectangle<int> r (0, 0, bounds.getWidth(), bounds.getHeight());
    // The arranger's content area is grown by the margin here and by the padding below. Without an
    // arranger or children, the current size is used.
    if (arranger != nullptr && ! children.isEmpty())
        r = growRect (arranger->getContentBounds (getChildren()), margin);
    if (! children.isEmpty())
        r = growRect (r, padding);
    return r;
}

juce::Rectangle<int> Section::getPreferredBounds() const
{
    const auto content = getContentBounds();
    return { bounds.getX(), bounds.getY(), content.getWidth(), content.getHeight() };
}

void Section::applyRelativeSizes (juce::Rectangle<int> area)
{
    // An empty area leaves every limit as it is.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const float w = (float) area.getWidth();
    const float h = (float) area.getHeight();
    auto& c = constraints;

    if (c.minRelativeWidth >= 0.0f)
        c.minWidth = std::min (juce::roundToInt (w * c.minRelativeWidth), c.maxWidth);
    if (c.maxRelativeWidth >= 0.0f)
        c.maxWidth = std::max (juce::roundToInt (w * c.maxRelativeWidth), c.minWidth);
    if (c.minRelativeHeight >= 0.0f)
        c.minHeight = std::min (juce::roundToInt (h * c.minRelativeHeight), c.maxHeight);
    if (c.maxRelativeHeight >= 0.0f)
        c.maxHeight = std::max (juce::roundToInt (h * c.maxRelativeHeight), c.minHeight);
}

void Section::restoreAbsoluteSizes()
{
    auto& c = constraints;
    // Each relative limit in use falls back to its absolute value, and the other bound is adjusted
    // to keep min <= max.
    if (c.maxRelativeWidth >= 0.0f)
    {
        c.maxWidth = c.absoluteMaxWidth;
        c.minWidth = std::min (c.minWidth, c.maxWidth);
    }
    if (c.minRelativeWidth >= 0.0f)
    {
        c.minWidth = c.absoluteMinWidth;
        c.maxWidth = std::max (c.maxWidth, c.minWidth);
    }
    if (c.maxRelativeHeight >= 0.0f)
    {
        c.maxHeight = c.absoluteMaxHeight;
        c.minHeight = std::min (c.minHeight, c.maxHeight);
    }
    if (c.minRelativeHeight >= 0.0f)
    {
        c.minHeight = c.absoluteMinHeight;
        c.maxHeight = std::max (c.maxHeight, c.minHeight);
    }
}

//==============================================================================
void Section::componentMovedOrResized (juce::Component& comp, bool, bool wasResized)
{
    // Only resizes of this section's own component are followed. Resizes made by setBounds itself
    // are skipped, since placingComponent is set while it runs.
    if (! wasResized || placingComponent || &comp != component.get())
        return;
    setBounds (growRect (growRect (comp.getBounds(), componentInset), margin));
}

void Section::componentParentHierarchyChanged (juce::Component& comp)
{
    // addAndMakeVisible shows a newly parented component, so the section's visibility is applied
    // again here.
    if (&comp == component.get() && comp.getParentComponent() != nullptr)
        comp.setVisible (isVisible());
}

void Section::componentBeingDeleted (juce::Component& comp)
{
    if (&comp == component.get())
    {
        comp.removeComponentListener (this);
        // The deleted component is no longer owned, so no later release or replacement deletes it
        // again.
        ownsComponent = false;
    }
}
} // namespace vantrel::Layout
