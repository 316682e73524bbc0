// Where a combo box's popup menu opens: in a host component (typically the
// editor), optionally inside an always-on-top layer that covers the part of
// the host above or below the box. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
struct PopupParent
{
    juce::Component* component = nullptr;
    bool useHiddenLayer = false;
};

// The popup area inside the host for a box whose bounds in the host's
// coordinates are boxInHost: the part above and including the box when
// there is more room above, else the part below it; grown by the border.
juce::Rectangle<int> getPopupLayerBounds (juce::Rectangle<int> hostBounds, juce::Rectangle<int> boxInHost,
                                          int borderSize);

// Sets the options' parent component (a new layer, the host, or the box's
// top-level component) and the preferred popup direction.
juce::PopupMenu::Options adjustPopupMenuOptions (juce::PopupMenu::Options options, juce::Component& box,
                                                 PopupParent parent);
} // namespace vantrel
