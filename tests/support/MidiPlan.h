// A plan of MIDI for the test host's bare host (`melvane-host burst
// --plan=<file>`), which hands a module whatever the plan says in whichever
// block, and what came back out of the module.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace testsupport
{
using MidiBytes = std::vector<juce::uint8>;

struct MidiPlan
{
    juce::String text;

    // An event of `block` at `frame`; raw: a VST3 host hands the bytes of a
    // system-exclusive message over as they are, its F0 and F7 among them.
    void add (int block, int frame, const MidiBytes& bytes, bool raw = false)
    {
        text << block << ' ' << frame << (raw ? " raw" : "");
        for (const auto b : bytes)
            text << ' ' << juce::String::toHexString ((int) b);
        text << '\n';
    }

    // The module suspended and resumed before `block`.
    void resume (int block) { text << block << " resume\n"; }

    bool write (const juce::File& file) const { return file.replaceWithText (text); }
};

// One event the module passed back to the host.
struct MidiOut
{
    int block = 0;
    int frame = 0;
    juce::String hex;   // its bytes, two lower-case digits each
};

inline std::vector<MidiOut> midiOutOf (const juce::var& json)
{
    std::vector<MidiOut> out;
    if (const auto* list = json["out"].getArray())
        for (const auto& e : *list)
            out.push_back ({ (int) e[0], (int) e[1], e[2].toString() });
    return out;
}

inline juce::String hexOf (const MidiBytes& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

// How many events of `block` (all blocks: -1) begin with the bytes given.
inline int countOut (const std::vector<MidiOut>& out, int block, const MidiBytes& start)
{
    const auto prefix = hexOf (start);
    return (int) std::count_if (out.begin(), out.end(), [&] (const MidiOut& e)
                                { return (block < 0 || e.block == block) && e.hex.startsWith (prefix); });
}
} // namespace testsupport
