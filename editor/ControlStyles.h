// Looks of particular buttons of the editor. Each style gives every button
// its own look-and-feel (owned by the button) that draws the whole button
// in drawButtonBackground and no text: the view selector's three segments
// with their view icons, the small up and down arrow buttons, and the
// Microtuning button with its icon. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::melvane
{
// The simple, normal and advanced view buttons read as one segmented
// control: a thin bar, a block and a block with a narrow side block.
struct ViewSelectorStyle
{
    static void apply (juce::Button& simple, juce::Button& normal, juce::Button& advanced);
};

// A pair of small buttons stacked on the right of a value: the upper one
// points up, the lower one down.
struct UpDownButtonsStyle
{
    static void apply (juce::Button& up, juce::Button& down);
};

// The Microtuning button: flips its toggle state on click; on, its box is
// lighter and square-cornered.
struct MicrotuningButtonStyle
{
    static void apply (juce::Button& button);
};
} // namespace vantrel::melvane
