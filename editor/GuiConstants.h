// The constants the editor's views share: the colour palette, the product
// texts, the ids of the host parameters and bindings, the twelve pitch-class
// names and the property identifiers the toolkit's painters read.
//
// All are initialised before any code of the plug-in runs and never change;
// they may be read from any thread.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vantrel::melvane
{
namespace Palette
{
inline const juce::Colour background { 0xff363636u };
inline const juce::Colour backgroundDark { 0xff2e2e2eu };
inline const juce::Colour grey { 0xff9c9c9cu };
inline const juce::Colour nearWhite { 0xfff1f1f1u };
inline const juce::Colour lightGrey { 0xffd3d3d3u };
inline const juce::Colour greySecondary { 0xff9c9c9cu };
inline const juce::Colour accentAlpha25 { 0x40a5d2ffu };
inline const juce::Colour blueGreyAlpha10 { 0x1a7e8e9eu };
inline const juce::Colour cellLit { 0xffa5d2ffu }; // the accent
inline const juce::Colour cellWhite { 0xff4d4d4du };
inline const juce::Colour cellBlack { 0xff303030u };
inline const juce::Colour cellOutlineLit { 0xfff1f1f1u };
inline const juce::Colour cellOutlineHovered { 0xffd1d1d1u };
inline const juce::Colour cellOutlineHoveredColumn { 0xffa5a5a5u };
inline const juce::Colour cellOutlineDiagonal { 0xff7e8e9eu };
inline const juce::Colour cellOutlineWhite { 0xff666666u };
inline const juce::Colour cellOutlineBlack { 0xff4d4d4du };
inline const juce::Colour keyHighlighted { 0xffc3c3c3u };
inline const juce::Colour keyWhite { 0xff9c9c9cu };
inline const juce::Colour keyBlack { 0xff4d4d4du };
inline const juce::Colour keyBar { 0xffa5d2ffu };
inline const juce::Colour keyBarHighlighted { 0xfff1f1f1u };
inline const juce::Colour keyText { background };
inline const juce::Colour keyTextOnBlack { 0xffd8d8d8u };
} // namespace Palette

// Product texts.
inline const juce::String productName { "Melvane" };
inline const juce::String versionText { "1.3.5+efe5e06" };
inline const juce::String productFileName { productName };
inline const juce::String productNamePart1 { "Me" };
inline const juce::String productNamePart2 { "lvane" };
inline const juce::String websiteAddress { "https://www.vantrel.com/melvane" };
inline const juce::String websiteText { productFileName + " website" };
inline const juce::String manualFileName { productFileName + "_manual.pdf" };
inline const juce::String manualAddress { "https://www.vantrel.com/melvane/" + manualFileName };
inline const juce::String sampleRateWarningText { "Please choose \n a sampling frequency \nabove " + juce::String (11025) + "Hz\n" };
inline const juce::String simpleViewText { "Switch to simple view" };
inline const juce::String normalViewText { "Switch to normal view" };
inline const juce::String advancedViewText { "Switch to advanced view" };

// Ids of the host parameters and of the plug-in state's values. "MapPoint"
// is the prefix of the twelve map-point parameters, followed by 0..11.
inline const juce::String sensitivityId { "Sensitivity" };
inline const juce::String transientsId { "Transients" };
inline const juce::String smoothingId { "Smoothing" };
inline const juce::String pitchCorrectId { "PitchCorrect" };
inline const juce::String dryWetId { "DryWet" };
inline const juce::String rootPitchId { "RootPitch" };
inline const juce::String transposeId { "Transpose" };
inline const juce::String inputScaleId { "InputScale" };
inline const juce::String outputScaleId { "OutputScale" };
inline const juce::String mapPointId { "MapPoint" };
inline const juce::String mapPointActivationId { "MapPointActivation" };

// Pitch-class names indexed by pitch class (C = 0); a name with "#" is a
// black key.
inline const std::array<juce::String, 12> pitchClassNames { "C", "C#", "D", "D#", "E", "F",
                                                            "F#", "G", "G#", "A", "A#", "B" };

inline bool isBlackKey (int pitchClass)
{
    return pitchClassNames[(size_t) (((pitchClass % 12) + 12) % 12)].containsChar ('#');
}
} // namespace vantrel::melvane

// Component properties read by the toggle painters and set by the component
// factory and the toggle button.
namespace vtl
{
// Typeface name and style of a toggle button's texts.
inline const juce::Identifier FontNameId { "vtl::FontNameId" };
inline const juce::Identifier FontTypefaceNameId { "vtl::FontTypefaceNameId" };
// Corner radius of a rounded outline and width of the inner shadow, pixels.
inline const juce::Identifier roundedOutlineCornerRadiusInPx { "vtl::roundedOutlineCornerRadiusInPx" };
inline const juce::Identifier ShadowWidthInPxId { "vtl::ShadowWidthInPxId" };
// Texts shown for the on and the off state of a toggle button.
inline const juce::Identifier OnTextId { "vtl::OnTextId" };
inline const juce::Identifier OffTextId { "vtl::OffTextId" };
} // namespace vtl
