// Places the children of a layout section. Message thread only.
#pragma once

#include "uikit/layout/SizeConstraints.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::Layout
{
class Section;

class ArrangerBase
{
public:
    virtual ~ArrangerBase() = default;

    // The limits the children need together (only the four effective limits
    // of the result are meaningful).
    virtual SizeConstraints getMinimumSize (const juce::Array<Section*>& children) = 0;
    // Gives every child an area inside content.
    virtual void arrange (const juce::Array<Section*>& children, juce::Rectangle<int> content) = 0;
    // The size the children's content needs, laid side by side.
    virtual juce::Rectangle<int> getContentBounds (const juce::Array<Section*>& children) = 0;
};
} // namespace vantrel::Layout
