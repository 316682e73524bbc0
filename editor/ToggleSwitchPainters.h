// The paint functions of the product's toggle buttons
// (vantrel::Components::ToggleButton): a horizontal switch, a vertical
// switch and a box that shows the text of the current state.
//
// Every colour comes from the colour ids below, looked up on the button,
// then on its look-and-feel, then a fallback; an "off" id falls back to its
// "on" id and then to the common one. A disabled button is drawn with every
// colour at half brightness. Texts, typeface and box metrics come from the
// button's properties (see GuiConstants.h). The painters change no state.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::melvane
{
enum ToggleSwitchColourIds
{
    commonTextColourId = 0x200000,
    commonFillColourId = 0x200001,
    commonOutlineColourId = 0x200002,
    commonShadowColourId = 0x200003,

    toggleTextColourId = 0x200100,
    toggleFillColourId = 0x200101,
    toggleOutlineColourId = 0x200102,
    toggleOutlineHighlightedColourId = 0x200103, // box outline under the mouse
    toggleShadowColourId = 0x200104,
    toggleTextOffColourId = 0x200105,
    toggleFillOffColourId = 0x200106,
    toggleOutlineOffColourId = 0x200107,
    toggleOutlineHighlightedOffColourId = 0x200108,
    toggleShadowOffColourId = 0x200109,

    verticalKnobColourId = 0x200201,
    verticalKnobOffColourId = 0x200202,

    knobColourId = 0x200301,
    knobOffColourId = 0x200302
};

// Horizontal switch: the off text left of a rounded track, the on text
// right of it; the knob sits left when off and right when on.
void paintSwitch (juce::Graphics& g, juce::Button& button, juce::Button& sameButton, bool pressed);

// Vertical switch at the left edge (knob at the top when on); the on text
// top-left and the off text bottom-left beside it, when there is room.
void paintVerticalSwitch (juce::Graphics& g, juce::Button& button, juce::Button& sameButton, bool pressed);

// A box over the whole button showing the text of the current state.
void paintToggleBox (juce::Graphics& g, juce::Button& button, juce::Button& sameButton, bool pressed);

namespace ToggleSwitchColours
{
// The colour roles of the painters.
enum Role { text, fill, outline, outlineUnderMouse, shadow, knob, verticalKnob };

// The colour a painter uses for a role in the given state, dimmed when the
// button is disabled. textFallback is the default text colour of the
// painter (paintSwitch differs from the other two).
juce::Colour resolve (juce::Button& button, Role role, bool on, juce::Colour textFallback);
} // namespace ToggleSwitchColours
} // namespace vantrel::melvane
