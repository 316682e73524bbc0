// Finding elements of a drawable tree with path patterns, recolouring the
// visible fills and strokes below an element and adding blurred shadows
// behind its paths. Message thread only.
//
// Patterns: "" never matches; "*" always; "**" always and, as a segment,
// any number of levels; "!p" matches when the element's descriptor in the
// form of p differs from p; "[type]" a run-time class; "{name}" a
// component name; anything else a component ID.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <typeinfo>

namespace vantrel
{
enum class DrawableDescriptorForm
{
    type,
    name,
    id,
    automatic
};

// "[class]" from the run-time type information.
juce::String getTypePattern (const std::type_info& type);

template <typename DrawableClass>
juce::String getTypePattern()
{
    return getTypePattern (typeid (DrawableClass));
}

juce::String getDrawableDescriptor (const juce::Drawable& element, DrawableDescriptorForm form);
DrawableDescriptorForm getPatternForm (const juce::String& pattern);
bool matchesPattern (const juce::String& pattern, const juce::Drawable& element);
juce::Array<juce::Drawable*> findMatchingChildren (const juce::String& pattern, const juce::Drawable& element);
juce::Array<juce::Drawable*> findDrawables (const juce::StringArray& segments, juce::Drawable& start);

// Gives every visible fill and stroke of the shapes below (and including)
// the root the colour; invisible fills stay as they are.
void setDrawableColour (juce::Drawable& root, juce::Colour colour);

// Adds a blurred shadow behind every path below the root (as the root's
// backmost children). A fully transparent shadow adds nothing.
void addDrawableShadows (juce::Drawable& root, const juce::DropShadow& shadow);
} // namespace vantrel
