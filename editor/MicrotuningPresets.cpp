#include "editor/MicrotuningPresets.h"

#include "model/plugin/SafeXmlReader.h"
#include "model/plugin/SettingsFileLock.h"
#include "model/plugin/SettingsFileScreen.h"

#include <cmath>

namespace vantrel::melvane
{
namespace
{
constexpr const char* presetTag = "Preset";
constexpr const char* nameAttribute = "Name";
constexpr int maximumNesting = 32;

juce::String tuningAttribute (int degree)
{
    return "Tuning" + juce::String (degree);
}

MicrotuningPreset readPreset (const juce::XmlElement& e)
{
    MicrotuningPreset p;
    p.name = e.getStringAttribute (nameAttribute);
    p.user = true;
    for (int d = 0; d < MicrotuningPreset::numDegrees; ++d)
    {
        const auto attribute = tuningAttribute (d);
        if (e.hasAttribute (attribute))
            p.cents[(size_t) d] = MicrotuningPresets::limitCents (e.getDoubleAttribute (attribute));
    }
    return p;
}

// The children that are presets: every element, whatever its tag (text
// between them is not a preset).
juce::Array<juce::XmlElement*> presetElements (const juce::XmlElement& root)
{
    juce::Array<juce::XmlElement*> elements;
    for (auto* child : root.getChildIterator())
        if (! child->isTextElement())
            elements.add (child);
    return elements;
}

void appendUserPresets (const juce::XmlElement& root, std::vector<MicrotuningPreset>& list)
{
    for (auto* child : presetElements (root))
        list.push_back (readPreset (*child));
}

// Text between elements is no preset and is not kept: the framework's
// single-line writer, which stores the value, fails on an element that
// follows text.
void removeTextNodes (juce::XmlElement& e)
{
    for (auto* child = e.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->isTextElement())
            e.removeChildElement (child, true);
        else
            removeTextNodes (*child);
        child = next;
    }
}

MicrotuningPreset builtIn (const char* name, std::array<float, MicrotuningPreset::numDegrees> cents)
{
    MicrotuningPreset p;
    p.name = name;
    p.user = false;
    p.cents = cents;
    return p;
}
} // namespace

bool MicrotuningPreset::isSameAs (const MicrotuningPreset& other) const
{
    return user == other.user && name == other.name && cents == other.cents;
}

MicrotuningPresets::MicrotuningPresets (juce::PropertiesFile* settingsFile)
    : settings (settingsFile), lastPresets (getBuiltIns())
{
}

const std::vector<MicrotuningPreset>& MicrotuningPresets::getBuiltIns()
{
    static const std::vector<MicrotuningPreset> builtIns {
        builtIn ("equal", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }),
        builtIn ("pure", { 0, 11.7f, 3.9f, 15.6f, -14, -2, -9.8f, 2, 13.7f, -16, 17.6f, -12 }),
        builtIn ("mean tone", { 0, 17.5f, -7, 10.5f, -14, 3.5f, -21, -3.5f, 14, -10.5f, 7, -17.5f }),
        builtIn ("pythagorean", { 0, -10, 4, -6, 8, -2, -12, 2, -8, 6, -4, 10 }),
        builtIn ("werckmeister", { 0, -10, -8, -6, -10, -2, -12, -4, -8, -12, -4, -8 }),
        builtIn ("kirnberger", { 0, -10, -7, -6, -14, -2, -10, -3, -8, -10, -4, -12 }),
    };
    return builtIns;
}

float MicrotuningPresets::limitCents (double cents) noexcept
{
    if (! std::isfinite (cents))
        return 0.0f;
    return (float) juce::jlimit ((double) -maximumCents, (double) maximumCents, cents);
}

MicrotuningPresets::StoredValue MicrotuningPresets::readStoredElement (std::unique_ptr<juce::XmlElement>& element) const
{
    element.reset();
    const auto text = settings->getValue (settingsKey);
    if (text.trim().isEmpty())
        return StoredValue::absent;
    if (text.length() > maximumStoredLength)
        return StoredValue::unreadable;
    // Users edit this file: it is read as outside input.
    const auto utf8 = text.toStdString();
    element = SafeXmlReader::parse (utf8.data(), utf8.size(), maximumNesting);
    return element != nullptr ? StoredValue::readable : StoredValue::unreadable;
}

std::vector<MicrotuningPreset> MicrotuningPresets::getPresets()
{
    auto list = getBuiltIns();
    if (settings != nullptr)
    {
        try
        {
            // A file that fails the screen is not read at all: the built-ins
            // only, whatever was read before.
            std::unique_ptr<juce::XmlElement> element;
            if (SettingsFileScreen::reload (*settings) && readStoredElement (element) == StoredValue::readable)
                appendUserPresets (*element, list);
        }
        catch (...)
        {
            // What was gathered so far is the list.
        }
    }
    lastPresets = list;
    hasRead = true;
    return list;
}

bool MicrotuningPresets::loadForChange (std::unique_ptr<juce::XmlElement>& element)
{
    // Changing the settings as last read would write back a stale list and
    // drop what other instances stored since; a file that cannot be read now
    // must not be overwritten at all.
    if (! SettingsFileScreen::reload (*settings))
        return false;
    switch (readStoredElement (element))
    {
        case StoredValue::unreadable:
            return false;
        case StoredValue::absent:
            element = std::make_unique<juce::XmlElement> (settingsKey);
            return true;
        case StoredValue::readable:
            removeTextNodes (*element); // nesting is limited by the reading check
            return true;
    }
    return false;
}

bool MicrotuningPresets::store (const juce::XmlElement& element)
{
    auto& s = *settings;
    const juce::ScopedLock sl (s.getLock());
    const bool hadValue = s.containsKey (settingsKey);
    const auto previous = s.getValue (settingsKey);
    const bool wasPending = s.needsToBeSaved();

    s.setValue (settingsKey, &element);
    if (s.saveIfNeeded())
        return true;

    // Not written: the settings go back to what the file holds, so that a
    // later write of another setting cannot store this change after all,
    // nor overwrite what other instances stored meanwhile.
    if (hadValue)
        s.getAllProperties().set (settingsKey, previous);
    else
        s.getAllProperties().remove (settingsKey);
    s.setNeedsToBeSaved (wasPending);
    return false;
}

void MicrotuningPresets::remember (const juce::XmlElement* element)
{
    auto list = getBuiltIns();
    if (element != nullptr)
        appendUserPresets (*element, list);
    lastPresets = std::move (list);
    hasRead = true;
}

bool MicrotuningPresets::savePreset (const juce::String& name,
                                     const std::array<float, MicrotuningPreset::numDegrees>& cents)
{
    if (name.isEmpty() || settings == nullptr)
        return false;
    return changeStoredPresets ([&] (juce::XmlElement& element)
    {
        auto* preset = element.createNewChildElement (presetTag);
        preset->setAttribute (nameAttribute, name);
        for (int d = 0; d < MicrotuningPreset::numDegrees; ++d)
            preset->setAttribute (tuningAttribute (d), (double) cents[(size_t) d]);
        return true;
    });
}

bool MicrotuningPresets::deletePreset (int index)
{
    if (settings == nullptr)
        return false;
    if (! hasRead)
        getPresets();
    const auto list = lastPresets;
    return deletePreset (list, index);
}

bool MicrotuningPresets::deletePreset (const std::vector<MicrotuningPreset>& list, int index)
{
    if (settings == nullptr || index < 0 || index >= (int) list.size())
        return false;
    const auto& wanted = list[(size_t) index];
    if (! wanted.user)
        return false;

    int occurrence = 0;
    for (int i = 0; i < index; ++i)
        if (list[(size_t) i].isSameAs (wanted))
            ++occurrence;

    return changeStoredPresets ([&] (juce::XmlElement& element)
    {
        juce::Array<juce::XmlElement*> matches;
        for (auto* child : presetElements (element))
            if (readPreset (*child).isSameAs (wanted))
                matches.add (child);
        if (matches.isEmpty())
            return false; // already gone

        element.removeChildElement (matches[juce::jmin (occurrence, matches.size() - 1)], true);
        return true;
    });
}

bool MicrotuningPresets::changeStoredPresets (const std::function<bool (juce::XmlElement&)>& change)
{
    try
    {
        // Reload, change and write as one step for every process and
        // instance that shares the file: a change made between this reload
        // and this write would be lost. No lock, no change.
        SettingsFileLock lock (settings->getFile());
        if (! lock.lock())
            return false;
        std::unique_ptr<juce::XmlElement> element;
        if (! loadForChange (element) || ! change (*element) || ! store (*element))
            return false;
        remember (element.get());
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace vantrel::melvane
