/*
 * Lays out a section's children in a single line, horizontal or vertical, with optional spacer
 * sections before, between or after them. Each call builds a temporary item list that owns its
 * spacers. combine adds the item limits along the line and takes the largest across it. arrange
 * resolves relative limits, shares the free length pixel by pixel up to each item's maximum, then
 * packs the items from the start and justifies each across the line. Only real children receive
 * bounds, and their absolute limits are restored at the end.
 */
#include "uikit/layout/BasicArranger.h"

#include "uikit/layout/Section.h"

#include <algorithm>
#include <vector>

namespace vantrel::Layout
{
BasicArranger::BasicArranger (int orientationToUse, SpacerSize spacerSize, int placement)
    : orientation (orientationToUse), childSpacerPlacement (placement)
{
    setChildSpacerSize (spacerSize.minimum, spacerSize.maximum);
}

// Takes the spacer size as given, without the raise that setChildSpacerSize applies.
BasicArranger::BasicArranger (const Settings& settings)
    : orientation (settings.orientation),
      relativeToRemainingSpace (settings.relativeToRemainingSpace),
      childSpacerSize (settings.childSpacerSize),
      childSpacerPlacement (settings.childSpacerPlacement)
{
}

void BasicArranger::setChildSpacerSize (int minimum, int maximum)
{
    // A maximum below the minimum is raised to it, so (8, 4) becomes (8, 8).
    childSpacerSize = { minimum, std::max (minimum, maximum) };
}

std::unique_ptr<Section> BasicArranger::makeSpacer() const
{
    auto spacer = std::make_unique<Section> (juce::String());
    // A spacer has no arranger, and its length along the line runs from the spacer minimum to the
    // spacer maximum.
    spacer->setArranger (nullptr);
    spacer->setMinSize (childSpacerSize.minimum, childSpacerSize.minimum);
    spacer->setMaxSize (childSpacerSize.maximum, childSpacerSize.maximum);
    // Cross-axis limits 0; setWidth leaves both content flags true, setHeight
    // both false.
    if (orientation == vertical)
        spacer->setWidth (0);
    else
        spacer->setHeight (0);
    spacer->setBounds ({ 0, 0, childSpacerSize.minimum, childSpacerSize.minimum });
    return spacer;
}

BasicArranger::ItemList BasicArranger::buildItems (const juce::Array<Section*>& children) const
{
    ItemList list;
    list.items = children;

    // The spacers are owned by list.spacers, so the raw pointers in items stay valid only while
    // the list lives.
    auto insertSpacer = [&] (int index)
    {
        list.spacers.push_back (makeSpacer());
        list.items.insert (index, list.spacers.back().get());
    };

    if ((childSpacerPlacement & after) != 0)
        insertSpacer (list.items.size());

    // Walking backwards, a spacer goes before each non-collapsed child except the first, so A, B,
    // C become A, s, B, s, C. The position is found with indexOf, so the earlier trailing spacer
    // does not disturb it, and the leading spacer is inserted last at the fixed index 0.
    if ((childSpacerPlacement & inBetween) != 0)
        for (int i = children.size() - 1; i >= 1; --i)
            if (children.getUnchecked (i)->getEffectiveVisibility() != Visibility::collapsed)
                insertSpacer (list.items.indexOf (children.getUnchecked (i)));

    if ((childSpacerPlacement & before) != 0)
        insertSpacer (0);

    return list;
}

SizeConstraints BasicArranger::combine (const juce::Array<Section*>& items, int orientation)
{
    SizeConstraints result;
    // Starts from zero instead of the type's defaults, so an empty list gives all-zero limits.
    result.minWidth = result.maxWidth = result.minHeight = result.maxHeight = 0;
    result.absoluteMinWidth = result.absoluteMaxWidth = result.absoluteMinHeight = result.absoluteMaxHeight = 0;

    const bool horizontalLine = orientation == horizontal;
    int& mainMin = horizontalLine ? result.minWidth : result.minHeight;
    int& mainMax = horizontalLine ? result.maxWidth : result.maxHeight;
    int& crossMin = horizontalLine ? result.minHeight : result.minWidth;
    int& crossMax = horizontalLine ? result.maxHeight : result.maxWidth;

    for (auto* item : items)
    {
        const auto c = item->getSizeConstraints();
        const int itemMainMin = horizontalLine ? c.minWidth : c.minHeight;
        const int itemMainMax = horizontalLine ? c.maxWidth : c.maxHeight;
        const int itemCrossMin = horizontalLine ? c.minHeight : c.minWidth;
        const int itemCrossMax = horizontalLine ? c.maxHeight : c.maxWidth;

        // Along the line, minima and maxima add up, the maximum is capped at unlimitedSize and it
        // never falls below the minimum. Widths 10..20 and 5..30 give 15..50, and heights 4..8 and
        // 6..6 give 6..8.
        mainMin += itemMainMin;
        mainMax = std::min (mainMax + itemMainMax, unlimitedSize);
        mainMax = std::max (mainMax, mainMin);

        crossMin = std::max (crossMin, itemCrossMin);
        crossMax = std::max (crossMax, itemCrossMax);
        crossMax = std::max (crossMax, crossMin);
    }
    return result;
}

SizeConstraints BasicArranger::getMinimumSize (const juce::Array<Section*>& children)
{
    const auto list = buildItems (children);
    // Spacers count toward the limits like any child.
    return combine (list.items, orientation);
}

juce::Rectangle<int> BasicArranger::getContentBounds (const juce::Array<Section*>& children)
{
    const auto list = buildItems (children);
    juce::Rectangle<int> r;
    for (auto* item : list.items)
    {
        if (item->getEffectiveVisibility() == Visibility::collapsed)
            continue;

        // Each visible item's content size is placed at the running end of the union; horizontally
        // it moves to x equal to the current width. Zero-size items are skipped, and the first
        // non-empty item starts the union.
        auto b = item->getContentBounds();
        b.setPosition (orientation == horizontal ? juce::Point<int> (r.getWidth(), 0)
                                                 : juce::Point<int> (0, r.getHeight()));
        if (b.getWidth() <= 0 || b.getHeight() <= 0)
            continue;
        r = r.isEmpty() ? b : r.getUnion (b);
    }
    return r;
}

void BasicArranger::arrange (const juce::Array<Section*>& children, juce::Rectangle<int> content)
{
    // An empty child list returns before any spacer is made, whatever the placement.
    if (children.isEmpty())
        return;

    const auto list = buildItems (children);
    const auto& items = list.items;
    const int n = items.size();
    const bool horizontalLine = orientation == horizontal;

    // Area the relative limits refer to.
    auto relativeArea = content;
    // With relativeToRemainingSpace set, relative limits refer to the length left after
    // subtracting the minima of items that have no relative limit on the main axis. For example,
    // 300 wide with fixed minima 40 and 60 leaves 200. remaining never drops below zero.
    if (relativeToRemainingSpace != 0)
    {
        int remaining = horizontalLine ? relativeArea.getWidth() : relativeArea.getHeight();
        for (auto* item : items)
        {
            const auto& own = item->getConstraints();
            const bool noRelative = horizontalLine
                                        ? (own.minRelativeWidth == -1.0f && own.maxRelativeWidth == -1.0f)
                                        : (own.minRelativeHeight == -1.0f && own.maxRelativeHeight == -1.0f);
            if (! noRelative)
                continue;
            const auto c = item->getSizeConstraints();
            remaining -= std::min (remaining, horizontalLine ? c.minWidth : c.minHeight);
        }
        if (horizontalLine)
            relativeArea.setWidth (remaining);
        else
            relativeArea.setHeight (remaining);
    }

    // Every item, spacers included, gets its relative limits applied against relativeArea before
    // the line's limits are read.
    for (auto* item : items)
        item->applyRelativeSizes (relativeArea);

    // Targets of the whole line.
    const auto line = combine (items, orientation);
    auto targetFor = [] (int size, int minimum, int maximum)
    {
        // Clamps the content size to the line's limits: 250 against 100..200 gives 200, and 50
        // gives 100, in which case the items overrun the content.
        return size < minimum ? minimum : std::min (size, maximum);
    };
    const int targetWidth = targetFor (content.getWidth(), line.minWidth, line.maxWidth);
    const int targetHeight = targetFor (content.getHeight(), line.minHeight, line.maxHeight);
    const int mainTarget = horizontalLine ? targetWidth : targetHeight;
    const int crossTarget = horizontalLine ? targetHeight : targetWidth;

    std::vector<int> mainSize ((size_t) n), mainMin ((size_t) n), mainMax ((size_t) n), crossMax ((size_t) n);
    int sum = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto c = items.getUnchecked (i)->getSizeConstraints();
        mainMin[(size_t) i] = horizontalLine ? c.minWidth : c.minHeight;
        mainMax[(size_t) i] = horizontalLine ? c.maxWidth : c.maxHeight;
        crossMax[(size_t) i] = horizontalLine ? c.maxHeight : c.maxWidth;
        // Each item starts at its main-axis minimum; only the gap up to mainTarget is shared out.
        mainSize[(size_t) i] = mainMin[(size_t) i];
        sum += mainMin[(size_t) i];
    }

    // Share the free space one pixel at a time, item after item in turn.
    std::vector<bool> candidate ((size_t) n, true);
    int candidates = n;
    // The cursor starts at n, so the first step lands on item 0.
    int cursor = n;
    int idleSteps = 0;
    while (sum < mainTarget && candidates > 0)
    {
        cursor = (cursor + 1) % n;
        const auto i = (size_t) cursor;
        if (! candidate[i])
            continue;

        bool holdBack = false;
        // An item still at a positive minimum waits while it is strictly larger than every other
        // item, which lets smaller ones catch up. With minima 30 and 10, item 0 waits until item 1
        // reaches 30, and then both grow in turn.
        if (mainMin[i] > 0 && mainSize[i] <= mainMin[i] && candidates >= 2)
        {
            holdBack = true;
            for (size_t j = 0; j < (size_t) n && holdBack; ++j)
                if (j != i && mainSize[j] >= mainSize[i])
                    holdBack = false;
        }

        if (holdBack)
        {
            // Safety net: a full round without any change ends the loop.
            if (++idleSteps > 2 * n)
                break;
            continue;
        }

        // Any step that grows or retires an item resets the idle count.
        idleSteps = 0;
        if (mainSize[i] < mainMax[i])
        {
            ++mainSize[i];
            ++sum;
        }
        else
        {
            // An item at its maximum leaves the sharing; once all have left, the rest of the
            // length stays unused.
            candidate[i] = false;
            --candidates;
        }
    }

    // Placement along the line.
    int pos = 0;
    for (int i = 0; i < n; ++i)
    {
        auto* item = items.getUnchecked (i);
        const int mainExtent = std::max (0, mainSize[(size_t) i]);
        // The cross size is the item's maximum capped at the line's cross target, so a narrower
        // item can be justified inside the content.
        const int crossExtent = std::max (0, std::min (crossMax[(size_t) i], crossTarget));

        juce::Rectangle<int> r;
        const auto flags = item->getJustification().getFlags();
        if (horizontalLine)
        {
            r = { content.getX() + pos, content.getY(), mainExtent, crossExtent };
            // Only the justification flags across the line are read; without them the item sits at
            // the top edge (or the left edge in a vertical line). Centring 20 in 50 gives an
            // offset of 15.
            if ((flags & juce::Justification::verticallyCentred) != 0)
                r.translate (0, (content.getHeight() - crossExtent) / 2);
            else if ((flags & juce::Justification::bottom) != 0)
                r.translate (0, content.getHeight() - crossExtent);
        }
        else
        {
            r = { content.getX(), content.getY() + pos, crossExtent, mainExtent };
            if ((flags & juce::Justification::horizontallyCentred) != 0)
                r.translate ((content.getWidth() - crossExtent) / 2, 0);
            else if ((flags & juce::Justification::right) != 0)
                r.translate (content.getWidth() - crossExtent, 0);
        }

        // Items are packed from the start, so any unshared length stays at the end of the line.
        pos += mainExtent;

        // Spacers are in items but not in children, so they get no bounds.
        if (children.contains (item))
            item->setBounds (r);
    }

    // Only real children undo their relative limits here; the spacers are dropped with the list.
    for (auto* child : children)
        child->restoreAbsoluteSizes();
}
} // namespace vantrel::Layout
