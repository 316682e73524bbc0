// Size limits of a layout section and its visibility.
#pragma once

namespace vantrel::Layout
{
// Largest size any limit stores; stands for "unlimited".
inline constexpr int unlimitedSize = 999999;

// Size limits in pixels. The effective limits are what an arrangement uses;
// they equal the absolute ones except while relative limits are applied.
// Relative limits are fractions of the parent's content size, -1 = unset.
struct SizeConstraints
{
    int minWidth = 0;
    int maxWidth = unlimitedSize;
    int minHeight = 0;
    int maxHeight = unlimitedSize;

    int absoluteMinWidth = 0;
    int absoluteMaxWidth = unlimitedSize;
    int absoluteMinHeight = 0;
    int absoluteMaxHeight = unlimitedSize;

    float minRelativeWidth = -1.0f;
    float maxRelativeWidth = -1.0f;
    float minRelativeHeight = -1.0f;
    float maxRelativeHeight = -1.0f;
};

// visible also means "as the parent": the effective visibility is the first
// non-zero value on the section or its ancestors.
enum Visibility : int
{
    visible = 0,
    hidden = 1,    // component hidden, space kept
    collapsed = 2  // component hidden, no space
};
} // namespace vantrel::Layout
