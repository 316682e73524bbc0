// The per-user settings file: its options and the one-time move from the
// maker's folder into the product folder.
//
// Threads: message thread or the thread that builds a processor; no shared
// state.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vantrel
{
// Moves the file of oldOptions to the place of newOptions when only the old
// one exists (creating the new folder first). Never overwrites, never
// throws; a failed move leaves both places as they were.
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions);

namespace melvane
{
// The settings options: folder "vantrel/Melvane" for the current location,
// "vantrel" for the former one.
juce::PropertiesFile::Options getSettingsOptions (bool newLocation);
} // namespace melvane
} // namespace vantrel
