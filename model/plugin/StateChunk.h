// Reading the plug-in state chunk back: the element "melvanePlugin" that
// getStateInformation writes, parsed from untrusted bytes into plain values.
//
// Every value is optional: a child that is missing, duplicated beyond its
// first occurrence, not a number, not finite or outside the range the
// plug-in itself can produce is left out (its setting stays as it is). A
// chunk that is not a state chunk of this plug-in (bad framing, another root
// element, another major version, larger than maxChunkBytes) gives nothing.
//
// Threads: pure functions; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace vantrel::melvane
{
struct RestoredState
{
    std::optional<float> sensitivity, transients, smoothing, pitchCorrect, dryWet;
    std::optional<int> rootPitch;
    std::optional<float> transpose;
    std::optional<int> microtuningPreset;
    std::array<std::optional<float>, 12> microtunings;
    std::optional<int> selectedView;
    std::optional<int> midiQuantizationRange;
    std::optional<bool> midiInputIsActive;
    std::optional<bool> setMapPointParametersOnMidiInput;
    std::array<std::optional<int>, 12> mapPoints;         // target degree 0..11
    std::array<std::optional<bool>, 12> mapPointActive;
    std::array<std::optional<int>, 12> mappingBeforeMidiInput;
    std::optional<int> outputScaleBeforeMidiInput;
};

namespace StateChunk
{
inline constexpr const char* rootTag = "melvanePlugin";
inline constexpr const char* version = "1.3.5+efe5e06";
inline constexpr int maxChunkBytes = 1 << 20;

// numScales: the scale-list size (OutputScaleIndexBeforeMidiInput may be
// -1 .. numScales - 1).
std::optional<RestoredState> read (const void* data, int sizeInBytes, int numScales);
std::optional<RestoredState> read (const juce::XmlElement& root, int numScales);

// Strict number readers for attribute texts: the whole text (surrounding
// blanks allowed) must be the number; no NaN, no infinity.
std::optional<double> parseReal (const juce::String& text);
std::optional<int> parseInteger (const juce::String& text);
std::optional<bool> parseFlag (const juce::String& text);
} // namespace StateChunk
} // namespace vantrel::melvane
