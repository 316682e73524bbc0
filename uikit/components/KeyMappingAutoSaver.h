// Writes a key-mapping set into the user's settings whenever it changes.
// Like every write of a settings file, under the file's lock, from the file
// as it is now (read through the screen: a file that fails is not
// overwritten), and with a checked write that leaves the file as it was
// when any byte does not reach the disk or the file would not be read back.
// Message thread only; a change may wait for the file's lock.
#pragma once

#include "model/settings/SettingsFileWriter.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel
{
class KeyMappingAutoSaver : public juce::ChangeListener
{
public:
    KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties);
    ~KeyMappingAutoSaver() override;

    // Saves the differences from the default mappings under "KeyMapping".
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Whether the last change was written (false also without a settings file).
    bool wasLastChangeSaved() const noexcept { return lastChangeSaved; }
    // How the last write went (notSaved when none was tried: no settings
    // file, its lock or its reading refused).
    const melvane::SettingsFileWriter::Result& getLastResult() const noexcept { return lastResult; }

    static constexpr const char* settingsKey = "KeyMapping";

private:
    juce::KeyPressMappingSet& mappingSet;
    juce::ApplicationProperties& applicationProperties;
    bool lastChangeSaved = false;
    melvane::SettingsFileWriter::Result lastResult { melvane::SettingsFileWriter::Outcome::notSaved };
};
} // namespace vantrel
