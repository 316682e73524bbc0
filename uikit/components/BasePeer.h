// Marker base of every editor main view, and the search for it.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class BasePeer : public juce::Component
{
};

// With a component: the first ancestor (above the component itself) that is
// a BasePeer. Without one: the first BasePeer found in a desktop window that
// lies under the mouse pointer. Null when there is none.
BasePeer* findBasePeer (juce::Component* const& component);
} // namespace vantrel
