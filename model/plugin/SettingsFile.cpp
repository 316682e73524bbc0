#include "model/plugin/SettingsFile.h"

#include "model/plugin/FileStatus.h"
#include "model/plugin/SettingsFileScreen.h"
#include "model/plugin/SettingsFileWriter.h"

namespace vantrel
{
void migrateSettingsFile (const juce::PropertiesFile::Options& oldOptions,
                          const juce::PropertiesFile::Options& newOptions)
{
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();

    if (oldFile.getFullPathName().isEmpty() || ! oldFile.exists())
        return;
    if (newFile.getFullPathName().isNotEmpty() && newFile.exists())
        return;
    if (newFile.getFullPathName().isEmpty())
        return;

    // A folder made by a host run as root goes to the user, as every file
    // made for the user does.
    if (melvane::FileStatus::makeFolder (newFile.getParentDirectory()) != 0)
        return;
    oldFile.moveFileTo (newFile);
}

namespace melvane
{
juce::PropertiesFile::Options getSettingsOptions (bool newLocation)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Melvane";
    options.filenameSuffix = "settings";
    options.folderName = newLocation ? "vantrel/Melvane" : "vantrel";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

void SettingsFile::setStorageParameters (const juce::PropertiesFile::Options& newOptions)
{
    userSettings.reset();
    options = newOptions;
    hasOptions = newOptions.applicationName.isNotEmpty();
}

juce::PropertiesFile* SettingsFile::getUserSettings()
{
    if (userSettings == nullptr && hasOptions)
    {
        // The framework reads the file as soon as it opens it.
        const auto contents = SettingsFileScreen::read (getFile());
        lastVerdict = contents.verdict;
        lastError = contents.error;
        if (contents.isReadable())
            userSettings = std::make_unique<OpenedSettings> (options);
    }
    return userSettings.get();
}
} // namespace melvane
} // namespace vantrel
