#include "model/plugin/StateChunk.h"

#include "model/plugin/LocaleFreeText.h"
#include "model/plugin/NameFold.h"
#include "model/settings/SafeXmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantrel::melvane::StateChunk
{
namespace
{
// The children of one element by tag, each tag folded once (NameFold): a
// host may hand over a chunk written by hand, and tags are compared without
// case in one way in every locale (the framework's own comparison follows
// the host's, which in a Turkic locale takes "MIDIINPUT" for another tag
// than "MidiInput"). Of several children of one tag, the first counts.
class Children
{
public:
    explicit Children (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
            if (auto tag = NameFold::fold (child->getTagName().toRawUTF8(), child->getTagName().getNumBytesAsUTF8()))
                byTag.emplace (std::move (*tag), child);
    }

    const juce::XmlElement* find (const juce::String& tag) const
    {
        const auto folded = NameFold::fold (tag.toRawUTF8(), tag.getNumBytesAsUTF8());
        if (! folded.has_value())
            return nullptr;
        const auto found = byTag.find (*folded);
        return found != byTag.end() ? found->second : nullptr;
    }

private:
    std::unordered_map<std::u32string, const juce::XmlElement*> byTag;
};

std::optional<juce::String> valueText (const Children& parent, const juce::String& tag)
{
    if (auto* child = parent.find (tag))
        if (child->hasAttribute ("currentValue"))
            return child->getStringAttribute ("currentValue");
    return std::nullopt;
}

std::optional<float> readFloat (const Children& parent, const juce::String& tag, double lo, double hi)
{
    if (auto text = valueText (parent, tag))
        if (auto v = parseReal (*text))
            if (*v >= lo && *v <= hi)
                return (float) *v;
    return std::nullopt;
}

std::optional<int> readInt (const Children& parent, const juce::String& tag, int lo, int hi)
{
    if (auto text = valueText (parent, tag))
        if (auto v = parseInteger (*text))
            if (*v >= lo && *v <= hi)
                return *v;
    return std::nullopt;
}

std::optional<bool> readBool (const Children& parent, const juce::String& tag)
{
    if (auto text = valueText (parent, tag))
        return parseFlag (*text);
    return std::nullopt;
}

bool versionIsReadable (const juce::String& v)
{
    // Same major version as the writer's; minor versions only add children.
    const auto major = v.upToFirstOccurrenceOf (".", false, false);
    return major.containsOnly ("0123456789") && major.isNotEmpty() && major.getIntValue() == 1;
}

// Ranges the plug-in itself produces (host parameter ranges, editor ranges).
constexpr double microtuningLimit = 50.0;
constexpr int maxPresetIndex = 1 << 20;
} // namespace

// Numbers are read without the C library's locale: a host that set a
// locale with a decimal comma would otherwise read "30.0" as 30 and stop
// at the dot (the writer writes '.', the framework's own number text).
// Blanks around a value are the one locale-free set of white space.
std::optional<double> parseReal (const juce::String& text)
{
    const auto t = LocaleFreeText::trim (text);
    if (t.isEmpty() || t.length() > 64)
        return std::nullopt;
    return LocaleFreeText::parseReal (t.toStdString());
}

std::optional<int> parseInteger (const juce::String& text)
{
    const auto t = LocaleFreeText::trim (text);
    if (t.isEmpty() || t.length() > 16)
        return std::nullopt;
    const auto v = LocaleFreeText::parseInteger (t.toStdString());
    if (! v.has_value() || *v < INT32_MIN || *v > INT32_MAX)
        return std::nullopt;
    return (int) *v;
}

// "1" and "0", and "true" and "false" without case, the case folded as the
// chunk's tags are (NameFold): the same verdict in every host. So "TRUE"
// and "falſe" (long s) are flags everywhere, as a UTF-8 host's own
// comparison took them; "fa1se" or a Cyrillic "е" nowhere.
std::optional<bool> parseFlag (const juce::String& text)
{
    const auto t = LocaleFreeText::trim (text);
    if (t == "1" || NameFold::same (t, "true"))
        return true;
    if (t == "0" || NameFold::same (t, "false"))
        return false;
    return std::nullopt;
}

std::optional<RestoredState> read (const juce::XmlElement& rootElement, int numScales)
{
    if (! NameFold::same (rootElement.getTagName(), rootTag) || ! versionIsReadable (rootElement.getStringAttribute ("version")))
        return std::nullopt;

    RestoredState s;
    const Children root (rootElement);
    s.sensitivity = readFloat (root, "Sensitivity", 0.0, 100.0);
    s.transients = readFloat (root, "Transients", 0.0, 150.0);
    s.smoothing = readFloat (root, "Smoothing", 0.0, 300.0);
    s.pitchCorrect = readFloat (root, "PitchCorrect", 0.0, 100.0);
    s.dryWet = readFloat (root, "DryWet", 0.0, 100.0);
    s.rootPitch = readInt (root, "RootPitch", 0, 11);
    s.transpose = readFloat (root, "Transpose", -24.0, 24.0);
    s.microtuningPreset = readInt (root, "MicrotuningPreset", -1, maxPresetIndex);

    for (int i = 0; i < 12; ++i)
    {
        const juce::String n (i);
        // The list copy is authoritative; the per-degree copy stands in for it.
        s.microtunings[(size_t) i] = readFloat (root, "Microtunings_" + n, -microtuningLimit, microtuningLimit);
        if (! s.microtunings[(size_t) i])
            s.microtunings[(size_t) i] = readFloat (root, "Microtuning" + n, -microtuningLimit, microtuningLimit);
        s.mapPoints[(size_t) i] = readInt (root, "MapPoint" + n, 0, 11);
        s.mapPointActive[(size_t) i] = readBool (root, "MapPointActivation" + n);
    }

    s.selectedView = readInt (root, "SelectedView", 0, 3);
    s.midiQuantizationRange = readInt (root, "MidiQuantizationRange", 1, 6);
    s.midiInputIsActive = readBool (root, "MidiInputIsActive");
    s.setMapPointParametersOnMidiInput = readBool (root, "SetMapPointParametersOnMidiInput");

    if (auto* midiElement = root.find ("MidiInput"))
    {
        const Children midi (*midiElement);
        if (auto* beforeElement = midi.find ("MappingBeforeMidiInput"))
        {
            const Children before (*beforeElement);
            for (int i = 0; i < 12; ++i)
                s.mappingBeforeMidiInput[(size_t) i] = readInt (before, "MapPoint" + juce::String (i), 0, 11);
        }
        s.outputScaleBeforeMidiInput = readInt (midi, "OutputScaleIndexBeforeMidiInput", -1, numScales - 1);
    }
    return s;
}

std::optional<RestoredState> read (const void* data, int sizeInBytes, int numScales)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;
    auto xml = SafeXmlReader::parseBinaryChunk (data, (size_t) sizeInBytes, maxNesting, (size_t) maxChunkBytes);
    if (xml == nullptr)
        return std::nullopt;
    return read (*xml, numScales);
}

//==============================================================================
void writeMidiInput (juce::XmlElement& element, const std::array<int, 12>& mappingBefore, int outputScaleBefore)
{
    auto* mappingElement = element.createNewChildElement ("MappingBeforeMidiInput");
    for (int i = 0; i < 12; ++i)
        mappingElement->createNewChildElement ("MapPoint" + juce::String (i))
            ->setAttribute ("currentValue", juce::String (mappingBefore[(size_t) i]));

    element.createNewChildElement ("OutputScaleIndexBeforeMidiInput")
        ->setAttribute ("currentValue", juce::String (outputScaleBefore));
}

std::unique_ptr<juce::XmlElement> toXml (const SavedState& s)
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("version", version);

    // Floats are written widened to double as the framework writes a double
    // attribute (50 is written "50.0"), with '.' whatever the locale; ints in
    // decimal, flags as "1" or "0".
    const auto addFloat = [&root] (const juce::String& tag, float v)
    {
        root->createNewChildElement (tag)->setAttribute ("currentValue", juce::String (LocaleFreeText::formatReal ((double) v)));
    };
    const auto addInt = [&root] (const juce::String& tag, int v)
    {
        root->createNewChildElement (tag)->setAttribute ("currentValue", v);
    };
    const auto addBool = [&root] (const juce::String& tag, bool v)
    {
        root->createNewChildElement (tag)->setAttribute ("currentValue", v ? "1" : "0");
    };

    addFloat ("Sensitivity", s.sensitivity);
    addFloat ("Transients", s.transients);
    addFloat ("Smoothing", s.smoothing);
    addFloat ("PitchCorrect", s.pitchCorrect);
    addFloat ("DryWet", s.dryWet);
    addInt ("RootPitch", s.rootPitch);
    addFloat ("Transpose", s.transpose);
    addInt ("MicrotuningPreset", s.microtuningPreset);
    for (int i = 0; i < 12; ++i)
        addFloat ("Microtunings_" + juce::String (i), s.microtunings[(size_t) i]);
    addInt ("SelectedView", s.selectedView);
    addInt ("MidiQuantizationRange", s.midiQuantizationRange);
    addBool ("MidiInputIsActive", s.midiInputIsActive);
    addBool ("SetMapPointParametersOnMidiInput", s.setMapPointParametersOnMidiInput);

    for (int j = 0; j < 12; ++j)
    {
        const juce::String n (j);
        addInt ("MapPoint" + n, s.mapPoints[(size_t) j]);
        addBool ("MapPointActivation" + n, s.mapPointActive[(size_t) j]);
        addFloat ("Microtuning" + n, s.microtunings[(size_t) j]);
    }

    writeMidiInput (*root->createNewChildElement ("MidiInput"), s.mappingBeforeMidiInput, s.outputScaleBeforeMidiInput);
    return root;
}

void write (const SavedState& state, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary (*toXml (state), destination);
}
} // namespace vantrel::melvane::StateChunk
