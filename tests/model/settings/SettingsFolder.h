// A settings file in a fresh temporary folder; every PropertiesFile opened
// on it stands for one plug-in instance.
#pragma once

#include "model/settings/MicrotuningPresets.h"
#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include "support/UniqueTempFolder.h"

namespace testsupport
{
struct SettingsFolder
{
    SettingsFolder() { folder.createDirectory(); }
    ~SettingsFolder() { folder.deleteRecursively(); }

    std::unique_ptr<juce::PropertiesFile> open (bool writable = true) const
    {
        auto options = vantrel::melvane::getSettingsOptions (true);
        options.doNotSave = ! writable;
        return std::make_unique<vantrel::melvane::OpenedSettings> (file, options);
    }

    // Writes a raw settings value as a hand edit would leave it.
    void writeValue (const juce::String& text) const
    {
        auto s = open();
        s->setValue (vantrel::melvane::MicrotuningPresets::settingsKey, text);
        ASSERT_FALSE (s->needsToBeSaved());
    }

    juce::String readValue() const { return open()->getValue (vantrel::melvane::MicrotuningPresets::settingsKey); }

    juce::File folder { createUniqueTempFolder ("melvane-presets") };
    juce::File file { folder.getChildFile ("Melvane.settings") };
};
} // namespace testsupport
