// The plug-in state chunk: one element "melvanePlugin" in the framework's
// binary XML form, written from plain values by write() and parsed back from
// untrusted bytes by read().
//
// The bytes are screened by SafeXmlReader before the framework's parser sees
// them (no document type, no entities but the predefined ones, no nesting
// deeper than the four levels the writer uses, valid UTF-8 only).
//
// Every value is optional: a child that is missing, duplicated beyond its
// first occurrence, not a number, not finite or outside the range the
// plug-in itself can produce is left out (its setting stays as it is). A
// chunk that is not a state chunk of this plug-in (bad framing, another root
// element, another major version, larger than maxChunkBytes) gives nothing.
//
// Threads: pure functions; any thread. They allocate.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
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

// Everything the chunk holds, as the writer takes it.
struct SavedState
{
    float sensitivity = 50.0f, transients = 100.0f, smoothing = 46.0f, pitchCorrect = 0.0f, dryWet = 100.0f;
    int rootPitch = 0;
    float transpose = 0.0f;
    int microtuningPreset = -1;
    std::array<float, 12> microtunings {};
    int selectedView = 2;
    int midiQuantizationRange = 6;
    bool midiInputIsActive = true;
    bool setMapPointParametersOnMidiInput = true;
    std::array<int, 12> mapPoints {};             // target degree of each source degree
    std::array<bool, 12> mapPointActive {};
    std::array<int, 12> mappingBeforeMidiInput {};
    int outputScaleBeforeMidiInput = 0;
};

namespace StateChunk
{
inline constexpr const char* rootTag = "melvanePlugin";
inline constexpr const char* version = "1.3.5+efe5e06";
inline constexpr int maxChunkBytes = 1 << 20;
// Element levels of the chunk: root, "MidiInput", "MappingBeforeMidiInput", "MapPoint<n>".
inline constexpr int maxNesting = 4;

// The chunk's element, children in their fixed order.
std::unique_ptr<juce::XmlElement> toXml (const SavedState& state);
// toXml in the framework's binary XML form.
void write (const SavedState& state, juce::MemoryBlock& destination);

// Adds "MappingBeforeMidiInput" (twelve "MapPoint<n>" children) and
// "OutputScaleIndexBeforeMidiInput" to the element.
void writeMidiInput (juce::XmlElement& element, const std::array<int, 12>& mappingBefore, int outputScaleBefore);

// numScales: the scale-list size (OutputScaleIndexBeforeMidiInput may be
// -1 .. numScales - 1).
std::optional<RestoredState> read (const void* data, int sizeInBytes, int numScales);
std::optional<RestoredState> read (const juce::XmlElement& root, int numScales);

// Strict readers for attribute texts, the same in every locale: the whole
// text (surrounding blanks allowed, white space as LocaleFreeText tells it)
// must be the number, with '.' as the decimal sign; no NaN, no infinity. A
// flag is "1", "0", or "true" or "false" without case (folded as NameFold
// folds tags).
std::optional<double> parseReal (const juce::String& text);
std::optional<int> parseInteger (const juce::String& text);
std::optional<bool> parseFlag (const juce::String& text);
} // namespace StateChunk
} // namespace vantrel::melvane
