// Lines the children of a section up in one row or column, with optional
// spacers, sharing the free space one pixel at a time. Message thread only.
#pragma once

#include "uikit/layout/ArrangerBase.h"

#include <memory>
#include <vector>

namespace vantrel::Layout
{
class BasicArranger : public ArrangerBase
{
public:
    enum Orientation : int { horizontal = 0, vertical = 1 };

    // Spacer placement flags.
    enum Placement : int
    {
        none = 0,
        inBetween = 1,
        before = 2,
        after = 4,
        beforeAndAfter = 6,
        all = 7
    };

    struct SpacerSize
    {
        int minimum = 0;
        int maximum = 0;
    };

    struct Settings
    {
        int orientation = vertical;
        int relativeToRemainingSpace = 0;
        SpacerSize childSpacerSize { 0, unlimitedSize };
        int childSpacerPlacement = none;
    };

    BasicArranger (int orientation, SpacerSize spacerSize, int placement);
    explicit BasicArranger (const Settings& settings);

    void setOrientation (int newOrientation) { orientation = newOrientation; }
    int getOrientation() const noexcept { return orientation; }
    int getChildSpacerPlacement() const noexcept { return childSpacerPlacement; }
    void setChildSpacerPlacement (int flags) { childSpacerPlacement = flags; }
    // Stores the minimum and max(minimum, maximum).
    void setChildSpacerSize (int minimum, int maximum);
    SpacerSize getChildSpacerSize() const noexcept { return childSpacerSize; }
    void setRelativeToRemainingSpace (bool value) { relativeToRemainingSpace = value ? 1 : 0; }
    bool isRelativeToRemainingSpace() const noexcept { return relativeToRemainingSpace != 0; }

    SizeConstraints getMinimumSize (const juce::Array<Section*>& children) override;
    void arrange (const juce::Array<Section*>& children, juce::Rectangle<int> content) override;
    juce::Rectangle<int> getContentBounds (const juce::Array<Section*>& children) override;

private:
    // The children with the spacers; the spacers live as long as the list.
    struct ItemList
    {
        juce::Array<Section*> items;
        std::vector<std::unique_ptr<Section>> spacers;
    };

    ItemList buildItems (const juce::Array<Section*>& children) const;
    std::unique_ptr<Section> makeSpacer() const;
    static SizeConstraints combine (const juce::Array<Section*>& items, int orientation);

    int orientation = vertical;
    int relativeToRemainingSpace = 0;
    SpacerSize childSpacerSize { 0, unlimitedSize };
    int childSpacerPlacement = none;
};
} // namespace vantrel::Layout
