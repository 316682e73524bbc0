/*
 * Builds the scale catalogue once from a fixed table of names and patterns; index lookups give
 * empty values out of range, and searches return the first match or -1.
 */
#include "model/plugin/ScaleList.h"

#include <stdexcept>

namespace vantrel::melvane
{
namespace
{
struct BuiltInScale
{
    const char* name;
    const char* pattern;
};

// The order here fixes each scale's index, and every pattern has twelve characters; "major" sets
// bits 0, 2, 4, 5, 7, 9 and 11.
constexpr BuiltInScale builtInScales[] = {
    { "major", "101011010101" },
    { "dorian", "101101010110" },
    { "phrygian", "110101011010" },
    { "lydian", "101010110101" },
    { "mixolydian", "101011010110" },
    { "minor", "101101011010" },
    { "locrian", "110101101010" },
    { "harmonic", "101101011001" },
    { "gypsy I", "101100111001" },
    { "gypsy II", "110011011001" },
    { "chromatic", "111111111111" },
};
} // namespace

ScaleList::ScaleList()
{
    // parsePattern throws on a malformed pattern, so a bad table entry would make this constructor
    // throw.
    for (const auto& scale : builtInScales)
        entries.add ({ juce::String (scale.name), parsePattern (scale.pattern) });
}

juce::String ScaleList::getName (int index) const
{
    if (! juce::isPositiveAndBelow (index, entries.size()))
        return {};
    return entries.getReference (index).name;
}

std::bitset<12> ScaleList::getMask (int index) const noexcept
{
    if (! juce::isPositiveAndBelow (index, entries.size()))
        return {};
    return entries.getReference (index).steps;
}

int ScaleList::indexOfMask (const std::bitset<12>& steps) const noexcept
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).steps == steps)
            return i;
    return -1;
}

int ScaleList::indexOfName (const juce::String& name) const
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).name.equalsIgnoreCase (name))
            return i;
    return -1;
}

std::bitset<12> ScaleList::parsePattern (const std::string& pattern)
{
    // A shorter pattern leaves the upper steps clear; "1" alone gives just the root.
    if (pattern.size() > 12)
        throw std::invalid_argument ("scale pattern longer than twelve steps: " + pattern);

    std::bitset<12> steps;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        // Character i sets bit i, the reverse of the order in which std::bitset prints its bits.
        if (c == '1')
            steps.set (i);
        else if (c != '0')
            throw std::invalid_argument ("scale pattern holds a character other than 0 or 1: " + pattern);
    }
    return steps;
}
} // namespace vantrel::melvane
