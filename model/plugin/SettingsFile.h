// The per-user settings file: its options, the one-time move from the
// maker's folder into the product folder, and the processor's holder of the
// open file.
//
// Threads: the free functions on the message thread or the thread that
// builds a processor (no shared state); SettingsFile on the message thread
// once built.
#pragma once

#include "model/plugin/SettingsFileScreen.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace vantrel
{
// Moves the file of oldOptions to the place of newOptions when only the old
// one exists (creating the new folder first). Only "no such file" is
// missing: whatever is at the new place (a link to nothing included), or a
// status that cannot be read, leaves the old file where it is, and so does
// a new folder that cannot be made. Never overwrites, never throws, never
// reads the file; a failed move leaves both places as they were.
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions);

namespace melvane
{
// The settings options: folder "vantrel/Melvane" for the current location,
// "vantrel" for the former one. No framework process lock: changes that
// must not be lost take a SettingsFileLock around reload, change and write.
juce::PropertiesFile::Options getSettingsOptions (bool newLocation);

// The user's settings file of one processor. Only the per-user file is
// opened (there are no settings common to all users), and only after
// SettingsFileScreen has accepted it: a file that fails is neither loaded
// nor written, and is looked at again at the next request, so that a file
// mended meanwhile is used. Building the holder reads nothing. (The screen
// and the framework's loading read the file one after the other: a file
// replaced in between is loaded unscreened once; every later reading of
// the presets goes through the screen alone.) The open settings are an
// OpenedSettings, written through SettingsFileWriter only.
class SettingsFile
{
public:
    SettingsFile() = default;

    // Before anything has asked for the settings (the processor's
    // constructor): an open file is closed.
    void setStorageParameters (const juce::PropertiesFile::Options& newOptions);

    // The open settings; opens them when the file passes the screen. Null
    // while it does not (or no options were given).
    juce::PropertiesFile* getUserSettings();

    juce::File getFile() const { return options.getDefaultFile(); }
    const juce::PropertiesFile::Options& getOptions() const noexcept { return options; }
    // The screen's verdict on the file when it was last looked at (accepted
    // once it is open).
    SettingsFileScreen::Verdict getLastVerdict() const noexcept { return lastVerdict; }
    // The system's error number when the file could not be read then (0 otherwise).
    int getLastError() const noexcept { return lastError; }

private:
    juce::PropertiesFile::Options options;
    bool hasOptions = false;
    SettingsFileScreen::Verdict lastVerdict = SettingsFileScreen::Verdict::missing;
    int lastError = 0;
    std::unique_ptr<juce::PropertiesFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
} // namespace melvane
} // namespace vantrel
