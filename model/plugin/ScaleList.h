// The catalogue of the eleven scales offered as input and output scales.
//
// Threads: built on the message thread; afterwards read-only, so any thread
// may read it. getMask, indexOfMask and size allocate nothing and take no
// lock; getName returns a shared copy of the stored text (no allocation).
#pragma once

#include <juce_core/juce_core.h>

#include <bitset>
#include <string>

namespace vantrel::melvane
{
// One scale: its display name and the steps above the root it holds
// (bit i set when the step i semitones above the root belongs to it).
struct ScaleEntry
{
    juce::String name;
    std::bitset<12> steps;
};

class ScaleList
{
public:
    ScaleList();

    int size() const noexcept { return entries.size(); }

    // The name at the index; empty text outside 0 .. size-1.
    juce::String getName (int index) const;

    // The step set at the index; the empty set outside 0 .. size-1.
    std::bitset<12> getMask (int index) const noexcept;

    // Index of the first scale whose step set equals the given one, or -1.
    int indexOfMask (const std::bitset<12>& steps) const noexcept;

    // Index of the first scale whose name equals the text ignoring case, or -1.
    int indexOfName (const juce::String& name) const;

    // Reads a pattern of "1" and "0" characters, the first character being
    // the root (bit 0). Throws std::invalid_argument for any other character
    // or for more than twelve characters; the empty text gives the empty set.
    static std::bitset<12> parsePattern (const std::string& pattern);

private:
    juce::Array<ScaleEntry> entries;
};
} // namespace vantrel::melvane
